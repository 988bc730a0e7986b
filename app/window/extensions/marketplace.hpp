// The window's side of the Extensions page (F11): the page record, the workers of its jobs
// (registry search, details with the README, feature scans, installs from the registry,
// uninstalls, version lists), whose answers are applied on the UI thread, its body inside
// the modal surface and its keys. Installs and uninstalls go through app/packages; a chosen
// release of an installed extension goes to the profile's update queue.
#pragma once

#include <any>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dialogs/marketplace_page.hpp"
#include "app/window/core/dialog_focus.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/executor.hpp"
#include "gui/scroll.hpp"

namespace gui {
struct Keystroke;
}

namespace app::commands {
class EntryPoints;
}

namespace app::window {

class Ostrel;
struct PageMedia;

struct MarketplaceWindow {
    dialogs::MarketplacePage page;
    std::optional<gui::Task<void>> debounce; // dropping it cancels the pending search
    gui::ScrollHandle results_scroll;
    gui::ScrollHandle details_scroll;
    // The Extensions dialog asks for the path of a VSIX file in its field.
    bool choosing_vsix { false };
    gui::ScrollHandle log_scroll; // of the Extension Logs dialog
    DialogFocus dialog_focus; // of the Extensions dialog's controls
    std::uint64_t log_revision { 0 }; // of the log store, when the dialog last followed it
    // Pictures, icons and the README's video, loaded by the media loader; made on first use.
    std::shared_ptr<PageMedia> media;
    // The policy's organization marketplace and allowed marketplaces the page was made under;
    // under others it starts anew.
    std::optional<std::pair<std::optional<std::string>, std::optional<std::vector<std::string>>>> marketplaces;
};

inline constexpr gui::Duration marketplace_debounce = std::chrono::milliseconds(300);

bool marketplace_page_open(const Ostrel& ostrel);
// An install from the registry or of a VSIX file (its file being chosen included) runs.
bool extension_install_running(const Ostrel& ostrel);
// The "extensions" command and the panel menu's "Browse extensions…".
void open_extensions_page(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// "Ostrel extensions…": the maker's marketplace from its first page.
void open_maker_extensions(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// The shown page follows a change of the installed extensions or of the update record.
void refresh_extensions_page(Ostrel& ostrel, gui::Context<Ostrel>& cx);
// The installed view narrowed to the extensions with an update ("Updates Available").
void show_available_updates(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// An edit of the modal field while the page shows.
void marketplace_query_changed(Ostrel& ostrel, gui::Context<Ostrel>& cx);
// Up and Down move the selection through the results, Enter searches for the field's text.
bool marketplace_key_down(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx);
// The page's body for the modal surface; empty while another kind shows.
std::function<std::vector<gui::AnyElement>(gui::AnyElement field)> marketplace_body(Ostrel& ostrel, gui::Window& window,
                                                                                    gui::Context<Ostrel>& cx);
// The surface closed: icon images and README media go, the rest of the page stays.
void release_page_resources(Ostrel& ostrel);
void fill_marketplace_entry_points(commands::EntryPoints& entries);

// Whether the enabled list of the settings names the extension (ASCII case ignored).
bool enabled_in_profile(const Ostrel& ostrel, std::string_view id);
// The built-in TypeScript package runs unless its marker lies in the extensions folder (or the
// folder cannot be examined); its switch removes or writes the marker, not the enabled list.
inline constexpr std::string_view builtin_typescript_id = "ostrelfm.typescript";
bool builtin_typescript_disabled(const Ostrel& ostrel);
void set_builtin_typescript_enabled(Ostrel& ostrel, bool enable);
// Adds the extension to the enabled list or takes it out; false (with the notice "Could Not
// Update Extension Settings") when settings.json could not be written.
bool toggle_extension_enabled(Ostrel& ostrel, const std::string& id, gui::Window& window);
// Installs a VSIX file the user named on a worker; the page's activity is `InstallingFile`
// until it answers.
// Applies a marketplace job's result (a MarketplaceResult app event) in the frame.
void handle_marketplace_result(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx);

void install_local_vsix(Ostrel& ostrel, std::filesystem::path file, gui::Context<Ostrel>& cx);

} // namespace app::window
