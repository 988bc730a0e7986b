// What the commands of several rooms use: a room's handler chained onto the one a command had
// before, a location revealed on the other side, and the file under a pane's cursor.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "app/commands/dispatcher.hpp"
#include "app/panels/model.hpp"
#include "gui/context.hpp"

namespace app::panels {
struct FolderEntry;
}

namespace app::window {

class Ostrel;

// The title of the error when a file does not open, in an editor or a viewer.
inline constexpr std::string_view could_not_open_title = "Could Not Open File";

// A file that does not open under that title: one too large for the text editor says so in a
// card of the notification list, which holds neither the keys nor the window; any other
// failure is a notice.
void report_open_failure(Ostrel& ostrel, const base::Error& error);

// Runs `mine`; when it did not take the command, the handler `id` had before.
commands::CommandHandler chain_command(const commands::EntryPoints& entries, std::string_view id,
                                       std::function<bool(commands::CommandHost&)> mine);

// The other side shows the folder that holds `location`, with its cursor on it (or on its
// name once the listing lands).
void reveal_in_other_side(Ostrel& ostrel, std::size_t side, const panels::PanelLocation& location,
                          gui::Context<Ostrel>& cx);

// The file entry under the cursor of the folder view `pane` shows; none for a folder, ".." or
// a pane without a folder view.
const panels::FolderEntry* cursor_file_entry(Ostrel& ostrel, std::size_t pane);
// The local file under the cursor of the folder view `pane` shows; none for a folder, "..",
// a file elsewhere or a pane without a folder view.
std::optional<std::filesystem::path> cursor_local_file(Ostrel& ostrel, std::size_t pane);
// The file under the cursor when it is a member of an archive.
std::optional<panels::PanelLocation> cursor_archive_member(Ostrel& ostrel, std::size_t pane);

} // namespace app::window
