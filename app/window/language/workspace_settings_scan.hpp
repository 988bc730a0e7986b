// The workspace settings of the folders the window uses, read again in the background while
// the window runs: a folder whose `.vscode/settings.json` changed since it was read (edited by
// another program) has its new settings applied, so the language servers and extension hosts
// hear of them; a file that no longer reads is reported as "Invalid Workspace Settings". Only
// trusted folders are read: the settings of an untrusted folder reach no server.
#pragma once

#include <any>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "app/operations/configuration_poll.hpp"
#include "gui/time.hpp"

namespace gui {
class Window;
}

namespace app::window {

class Ostrel;

inline constexpr std::string_view invalid_workspace_settings_title = "Invalid Workspace Settings";
// The pause between the end of one scan and the start of the next.
inline constexpr std::chrono::milliseconds workspace_settings_scan_pause { 450 };

struct WorkspaceSettingsScan {
    // When the next scan starts; none while one runs. The window's first frame starts one.
    std::optional<gui::Instant> deadline { gui::Instant {} };
    // What each folder's settings file was like when it was last read.
    std::map<std::filesystem::path, operations::SettingsFingerprint> stamps;
};

// The payload of the `WorkspaceSettingsScanned` app events: the folders whose file changed.
struct WorkspaceSettingsScanned {
    std::vector<operations::WorkspaceSettingsChange> changes;
};

// The trusted folders the window uses: the workspace folders of its open editors and the
// folder its extension hosts work in.
std::set<std::filesystem::path> workspace_settings_folders(const Ostrel& ostrel);

// Frame duty: once the deadline has passed, forgets the folders no longer in use and starts
// the background scan of the others.
void schedule_workspace_settings_scan(Ostrel& ostrel, gui::Instant now);

// The handler of `WorkspaceSettingsScanned`: the next scan's deadline, then each changed
// folder's settings applied or reported.
void handle_workspace_settings_scanned(Ostrel& ostrel, std::any payload, gui::Window& window);

} // namespace app::window
