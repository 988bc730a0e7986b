#include "app/operations/configuration_poll.hpp"

#include "app/settings/project_settings.hpp"

namespace app::operations {

namespace fs = std::filesystem;

SettingsFingerprint settings_fingerprint(const fs::path& path)
{
    auto state = core::file_state(path, core::FollowLinks::Yes);
    if (!state)
        return state.error().code();
    return core::FileFingerprint::of(*state);
}

std::vector<WorkspaceSettingsChange> workspace_settings_changes(const std::vector<WatchedWorkspaceFolder>& folders)
{
    std::vector<WorkspaceSettingsChange> changes;
    for (const auto& watched : folders) {
        auto path = settings::workspace_settings_path(watched.folder);
        SettingsFingerprint now = path ? settings_fingerprint(*path) : SettingsFingerprint(core::FsCode::Einval);
        if (watched.recorded && *watched.recorded == now)
            continue;
        changes.push_back({ watched, now, settings::read_workspace_settings(watched.folder) });
    }
    return changes;
}

} // namespace app::operations
