// Re-reading `settings.json` when it changes on disk: a file watcher on the
// configuration folder tells the UI thread, which loads the file again. Settings that
// read replace the profile's record (its revision goes up, every window re-applies them
// in its next frame); a file that does not read changes nothing and keeps the user's
// text, and the windows say why once.
#pragma once

#include "app/state/workspace.hpp"

namespace gui {
class App;
}

namespace app::window {

// Loads the profile file again; true when the profile's record changed.
bool reload_profile_settings(state::ProfileWorkspace& workspace);

// Starts watching; the watcher lives as long as the application.
void watch_settings_file(gui::App& app, const state::WorkspaceHandle& workspace);

} // namespace app::window
