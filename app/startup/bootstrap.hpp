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

#include "app/commands/keybindings.hpp"
#include "app/state/window_session.hpp"
#include "app/state/workspace.hpp"
#include "base/result.hpp"
#include "gui/keymap.hpp"

namespace gui {
class App;
class TextSystem;
}

namespace app::startup {

// The keymap's batches and the user's file are the command layer's.
using commands::command_binding;
using commands::key_binding_calls;
using commands::parse_keybindings;
using commands::read_user_bindings;
using commands::user_binding_to_key_binding;
using commands::UserBinding;

bool session_has_draft_tab(const state::WindowSession& session);

// A provider path opens in the left pane (which becomes active); a folder in both panes.
void apply_location_argument(state::WindowSession& session, const std::string& location);

// What the start-up prepares on other threads while GTK connects to the display: the
// text system (fontconfig reads its caches), the profile workspace (settings and the
// state database), the built-in themes and settings schema. The first two are handed to
// the UI thread once and used only there.
// The text system comes with the codicon font registered (`codicons_error`: why it was not), so
// the first frame does not register it and throw away what it had shaped.
struct PreparedText {
    std::shared_ptr<gui::TextSystem> system;
    // Why the icon font of quick input did not register; none when it did.
    std::optional<base::Error> codicons_error {};
};

struct PreparedStart {
    std::future<PreparedText> text_system;
    std::future<state::WorkspaceHandle> workspace;
    // Nothing waits for it: what the UI thread needs of it before it is done, it waits for there.
    std::future<void> themes;
};

std::future<PreparedText> prepare_text_system();
// Only once the display is there: a run that cannot show a window leaves the profile alone.
std::future<state::WorkspaceHandle> prepare_workspace(const std::filesystem::path& config_dir);
// Parses and resolves the built-in themes, which the first window's theme is made from, and
// makes the other built-in tables its first frame reads (the settings' schema, the default
// indentation patterns).
std::future<void> prepare_themes();

// Hands the icons the first window's first frame draws to the thread that loads the SVG
// library, to be read there once it is ready (`gui::read_svgs_ahead`).
void prepare_first_frame_icons();

// The launch callback of the application; without `prepared` everything is made here.
void bootstrap_application(const std::filesystem::path& config_dir, const std::optional<std::string>& location,
                           gui::App& app, PreparedStart* prepared = nullptr);

} // namespace app::startup
