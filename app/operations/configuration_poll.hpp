// The background look at configuration files the user may edit outside the program:
// the `.vscode/settings.json` of each workspace folder a window watches. One run tells
// which folders' files changed since they were read (by their metadata fingerprint) and
// brings their new settings, or the reason they do not read. Runs off the UI thread and
// touches no window state; the window applies the result.
#pragma once

#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "core/file_state.hpp"
#include "core/fs_error.hpp"

namespace app::operations {

// A file's fingerprint, or the kind of error its metadata gave.
using SettingsFingerprint = std::variant<core::FileFingerprint, core::FsCode>;

SettingsFingerprint settings_fingerprint(const std::filesystem::path& path);

struct WatchedWorkspaceFolder {
    std::filesystem::path folder;
    std::optional<SettingsFingerprint> recorded; // none: never read
};

struct WorkspaceSettingsChange {
    WatchedWorkspaceFolder watched;
    SettingsFingerprint fingerprint;
    // The new settings, none when the file is gone, or why they do not read.
    base::Result<std::optional<base::json::Value>> settings;
};

// The folders whose settings file changed, in the order given; untouched ones are left out.
std::vector<WorkspaceSettingsChange> workspace_settings_changes(const std::vector<WatchedWorkspaceFolder>& folders);

} // namespace app::operations
