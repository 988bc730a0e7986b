// Opening and saving the profile's `settings.json`: the tolerant load with its
// repairs, the whole-record and trust-only writers, and the rule every profile
// mutation follows. Used by the profile workspace and by every feature that changes
// the user's settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "app/settings/model.hpp"
#include "base/result.hpp"

namespace app::settings {

// One line for the application log: (channel, text); the source is "ostrel".
using LogLine = std::function<void(std::string_view channel, std::string_view text)>;

// What the load found. `problem` is set when the file exists but does not read as
// settings: the defaults are in use and the writers leave that file alone, so that
// nothing the user wrote is lost; the program can tell the user why.
struct LoadedSettings {
    Settings settings;
    std::optional<base::Error> problem;
};

// Reads, repairs and trust-normalises the profile settings; never fails. A missing
// file gives the defaults; nothing is created.
LoadedSettings load_settings_file(const std::filesystem::path& path, const LogLine& log, std::uint64_t now);
LoadedSettings load_settings_file(const std::filesystem::path& path, const LogLine& log);

// Replaces the file with the whole record (unique temporary file, fsync, rename).
// Refuses, leaving the file as it is, when the file exists but does not read as
// settings, since replacing it would drop everything the user wrote there.
base::Result<void> write_settings_json(const std::filesystem::path& target, const Settings& record);

// Rewrites only `trusted_folders` and `trust_usage` in the existing file; every other
// key keeps its value and place. "Expected a settings object" for a non-object file.
base::Result<void> save_trust_settings(const Settings& record, const std::filesystem::path& target);

// The check before the editor saves the profile file ("Invalid settings.json").
base::Result<void> check_settings_text(std::string_view text);

// The profile's shared settings record and its revision, as the profile workspace
// keeps them.
struct ProfileSettings {
    std::filesystem::path path;
    Settings settings;
    std::uint64_t revision { 0 };
    std::optional<base::Error> load_problem;
};

// The rule of every profile mutation: change a clone, normalise its trust lists,
// write it whole; on success the clone becomes the shared record and the revision
// goes up; on failure nothing changes and the error is returned for the caller's
// titled notice.
base::Result<void> mutate_profile_settings(ProfileSettings& profile, std::uint64_t now,
                                           const std::function<void(Settings&)>& change);

// Records that `used_path` (the active window's location, or none) was visited:
// refreshes the trust lists in memory and, when they changed, re-reads the file and
// rewrites its trust keys. An error is for the "Workspace Trust" notice; the shared
// record keeps its in-memory refresh then.
base::Result<void> record_trusted_usage(ProfileSettings& profile, std::uint64_t now,
                                        const std::optional<std::filesystem::path>& used_path);

} // namespace app::settings
