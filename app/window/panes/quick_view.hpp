// Quick view and quick edit: Ctrl+F3 shows the file under the cursor in a preview tab of
// the other pane that follows the cursor from then on (a picture or a video in its viewer,
// any other file read-only in the editor; a folder or ".." shows nothing), and Ctrl+F4
// opens the file for editing in the other pane, going back to this tab when it closes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>

#include "app/commands/dispatcher.hpp"
#include "app/state/pane_model.hpp"
#include "gui/context.hpp"

namespace app::window {

class Ostrel;

// What each following preview tab was last pointed at (none: no file under the cursor).
struct WindowQuickView {
    std::map<std::uint64_t, std::optional<std::filesystem::path>> shown;
};

// The local file under the cursor of the folder view `pane` shows; none for a folder, "..",
// a file elsewhere or a pane without a folder view.
std::optional<std::filesystem::path> cursor_local_file(Ostrel& ostrel, std::size_t pane);
// The file under the cursor when it is a member of an archive.
std::optional<panels::PanelLocation> cursor_archive_member(Ostrel& ostrel, std::size_t pane);
// Points every preview tab that follows the other pane's active tab at the file under that
// pane's cursor when it changed; true when one moved on.
bool sync_preview_tabs(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// "Select a file to preview", "Loading preview…", or why the file does not show.
gui::AnyElement render_preview_tab(const state::PreviewContent& preview, gui::App& app);
// "quick-view" and "quick-edit".
void fill_quick_view_entry_points(commands::EntryPoints& entries);

} // namespace app::window
