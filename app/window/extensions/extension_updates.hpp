// The window's side of extension updates: the profile's one update record (made on first use
// from the stored cache), the frame's poll of its driver with what only a window knows (its
// settings, its command host and language documents, the state database, the themes it
// shows), the two commands, and the Node.js prompt's panel in the lower right corner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/packages/update_state.hpp"
#include "app/settings/model.hpp"
#include "gui/context.hpp"

namespace app::commands {
class EntryPoints;
}

namespace app::window {

class Ostrel;

// User configuration keys naming the registries' HTTPS origins instead of the build's.
inline constexpr const char* public_registry_key = "ostrel.extensionRegistryUrl";
inline constexpr const char* maker_marketplace_key = "ostrel.makerMarketplaceUrl";

// Applies those keys of the settings before any registry request.
void follow_registry_settings(const settings::Settings& settings);

struct WindowExtensionUpdates {
    std::uint64_t shown_revision { 0 };
};

// The profile's record, shared by every window of the process.
packages::ExtensionUpdateState& extension_update_state(Ostrel& ostrel);

// The frame duty; true when the window must draw again.
bool run_extension_updates(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// The update preferences changed (`before` are the old ones): the queued and prepared updates
// that the new preferences no longer allow leave the profile's record.
void follow_update_preferences(Ostrel& ostrel, const settings::updates::Preferences& before);

// "Check for Updates" and "Update All Extensions".
void check_extension_updates(Ostrel& ostrel, bool update_all, gui::Window& window, gui::Context<Ostrel>& cx);
// The page's "Apply and Restart Extensions".
void apply_extension_updates_now(Ostrel& ostrel, gui::Context<Ostrel>& cx);

// One release the user picked on the Extensions page ("Update to…", Install of an installed
// extension, a version of "Install Another Version…"): queued as a requested update.
void update_extension_from_page(Ostrel& ostrel, const app::state::Entry& entry, gui::Context<Ostrel>& cx);
// An uninstalled extension leaves the profile's update record, which is stored again.
void forget_uninstalled_extension(Ostrel& ostrel, const std::string& id);

// "check-extension-updates" and "update-all-extensions".
void fill_extension_update_entry_points(commands::EntryPoints& entries);

// Whether the window shows the Node.js prompt's panel (no overlay hides it).
bool node_update_prompt_showing(Ostrel& ostrel);
// The Node.js prompt's panel when the window shows one.
std::optional<gui::AnyElement> render_node_update_prompt(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// Answers the prompt in this window (the panel's buttons, and the palette's entries).
void answer_node_update_prompt(Ostrel& ostrel, packages::NodeDecision decision, bool disable, gui::Window& window,
                               gui::Context<Ostrel>& cx);


} // namespace app::window
