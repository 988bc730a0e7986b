/*
 * Keeps the profile's settings in step with their file: a watcher on its folder posts a reload to
 * the UI thread, which takes over the new record, or keeps the old one and notes the load problem.
 * Windows are redrawn only when the reload reports a change. The app holds the watcher, which
 * keeps it alive.
 */
#include "app/window/core/settings_watcher.hpp"

#include <memory>

#include "app/settings/settings_json.hpp"
#include "core/file_watcher.hpp"
#include "gui/context.hpp"

namespace app::window {

bool reload_profile_settings(state::ProfileWorkspace& workspace)
{
    auto& profile = workspace.settings();
    auto log = workspace.log_channel();
    auto loaded = app::settings::load_settings_file(profile.path, [&](std::string_view channel, std::string_view text) {
        state::log_channel_line(state::open_log_channel(workspace.logs(), "ostrel", std::string(channel)), text);
    });
    // Problems are compared by their text, so a file that stays broken in the same way causes no
    // further redraw.
    bool problem_changed = loaded.problem.has_value() != profile.load_problem.has_value()
        || (loaded.problem && profile.load_problem && loaded.problem->chain() != profile.load_problem->chain());
    if (loaded.problem) {
        // The record in use stays: the defaults of an unreadable file are not the user's.
        profile.load_problem = std::move(loaded.problem);
        return problem_changed;
    }
    profile.load_problem.reset();
    // An event that leaves the values equal does not raise the revision.
    if (loaded.settings == profile.settings)
        return problem_changed;
    profile.settings = std::move(loaded.settings);
    ++profile.revision;
    return true;
}

namespace {

struct SettingsWatcher {
    std::shared_ptr<core::FileWatcher> watcher;
};

} // namespace

void watch_settings_file(gui::App& app, const state::WorkspaceHandle& workspace)
{
    std::filesystem::path path = workspace.borrow()->settings_path();
    std::string name = path.filename().string();
    auto watcher = std::make_shared<core::FileWatcher>(
        [poster = app.poster(), workspace, name](const std::string&, core::ChangeKind, const std::optional<std::string>& entry) {
            // An event without a name may concern the settings file, so it reloads too.
            if (entry && *entry != name)
                return;
            // The handle is copied and used only on the UI thread.
            poster.post([workspace](gui::App& a) {
                if (reload_profile_settings(*workspace.borrow_mut()))
                    a.refresh_windows();
            });
        });
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // Watching the folder also catches a save that replaces the file by renaming.
    watcher->watch_path("settings", path.parent_path());
    app.set(SettingsWatcher { std::move(watcher) });
}

} // namespace app::window
