// The launch of the UI application: the component library, the key bindings (built-in,
// the command table's defaults and the user's `keybindings.json`), the profile workspace,
// the start location argument applied to the saved sessions, and one window per session.
#pragma once

#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/window_session.hpp"
#include "app/state/workspace.hpp"
#include "base/result.hpp"
#include "gui/keymap.hpp"

namespace gui {
class App;
class TextSystem;
}

namespace app::startup {

struct UserBinding {
    std::string key;
    std::string command;
    std::optional<std::string> context;
};

// Strict JSON: an array of objects with string `key` and `command` and an optional string
// (or null) `context`; other members are ignored. Anything else fails the whole file.
base::Result<std::vector<UserBinding>> parse_keybindings(std::string_view text);

// A binding that runs the command `id`; built-in text that does not parse stops the program.
gui::KeyBinding command_binding(std::string_view keystrokes, std::string_view id, std::optional<std::string_view> context);
// None when the keystrokes or the context (default `FilePane`) do not parse.
std::optional<gui::KeyBinding> user_binding_to_key_binding(const UserBinding& binding);

// The user's bindings from `keybindings.json`: none when it cannot be read; one line
// "Cannot read keybindings: …" on `errors` when it does not parse.
std::vector<gui::KeyBinding> read_user_bindings(const std::filesystem::path& file, std::FILE* errors);

// The six registration calls, in order; later calls win over earlier ones.
std::vector<std::vector<gui::KeyBinding>> key_binding_calls(const std::filesystem::path& keybindings_file,
                                                            std::FILE* errors);

bool session_has_draft_tab(const state::WindowSession& session);

// A provider path opens in the left pane (which becomes active); a folder in both panes.
void apply_location_argument(state::WindowSession& session, const std::string& location);

// What the start-up prepares on other threads while GTK connects to the display: the
// text system (fontconfig reads its caches) and the profile workspace (settings and the
// state database). Each is handed to the UI thread once and used only there.
struct PreparedStart {
    std::future<std::shared_ptr<gui::TextSystem>> text_system;
    std::future<state::WorkspaceHandle> workspace;
};

std::future<std::shared_ptr<gui::TextSystem>> prepare_text_system();
// Only once the display is there: a run that cannot show a window leaves the profile alone.
std::future<state::WorkspaceHandle> prepare_workspace(const std::filesystem::path& config_dir);

// The launch callback of the application; without `prepared` everything is made here.
void bootstrap_application(const std::filesystem::path& config_dir, const std::optional<std::string>& location,
                           gui::App& app, PreparedStart* prepared = nullptr);

} // namespace app::startup
