// The Extensions dialog (F11): everything that extends the program on one page (installing
// from a VSIX file, the way to the marketplace page and to the logs, the built-in archive
// backends and features, the program's own extensions, the installed VS Code extensions with
// their switch, the problems of the last scan) and the Extension Logs dialog beside it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"

namespace gui {
struct Keystroke;
}

namespace app::commands {
class EntryPoints;
}

namespace app::window {

class Ostrel;

// The built-in features the dialog lists, with their commands (title, command id).
struct BundledFeature {
    std::string_view name;
    std::vector<std::pair<std::string_view, std::string_view>> commands;
};
const std::vector<BundledFeature>& bundled_features();

bool extensions_overview_open(const Ostrel& ostrel);
void open_extensions_overview(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
void open_extension_logs(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// Frame duty while the Extension Logs dialog shows: true when the log store changed since the
// last look (the dialog is drawn again); a list scrolled to within 4 px of its end keeps
// showing the end, one the user scrolled up stays where it is.
bool follow_extension_logs(Ostrel& ostrel);
// "Install from VSIX…": the policy first, then the desktop's open-file dialog asks for the file.
void install_from_vsix_file(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// The file dialog's answer: a chosen file is installed, a cancelled dialog leaves no activity
// and no notice, and where the desktop has no dialog the Extensions dialog's field takes the
// file's path.
void on_vsix_file_chosen(Ostrel& ostrel, base::Result<std::optional<std::vector<std::filesystem::path>>> answer,
                         gui::Window& window, gui::Context<Ostrel>& cx);

// The bodies and footers of both dialogs; empty while another kind shows.
std::function<std::vector<gui::AnyElement>(gui::AnyElement field)> extensions_overview_body(Ostrel& ostrel, gui::Window& window,
                                                                                            gui::Context<Ostrel>& cx);
std::function<std::vector<gui::AnyElement>()> extensions_overview_footer(Ostrel& ostrel, gui::Window& window,
                                                                         gui::Context<Ostrel>& cx);
// Enter takes the typed VSIX path, Escape gives up choosing one.
bool extensions_overview_key_down(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window,
                                  gui::Context<Ostrel>& cx);

} // namespace app::window
