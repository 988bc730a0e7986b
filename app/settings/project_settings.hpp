// Workspace settings: `<folder>/.vscode/settings.json` located and guarded, read as
// JSON with comments, and edited one key at a time without losing comments or layout;
// the answer to the extension hosts' configuration updates; finding or inserting a
// setting in a settings file's text for the editor to reveal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace app::settings {

namespace json = base::json;

// One settings edit; as request parameters: "key", "language", "value", "remove".
struct SettingEdit {
    std::string key;
    std::optional<std::string> language;
    json::Value value;
    bool remove { false };
};

// `<folder>/.vscode/settings.json`, refusing a `.vscode` or file that resolves
// outside the folder ("Workspace settings resolve outside {folder}").
base::Result<std::filesystem::path> workspace_settings_path(const std::filesystem::path& folder);

// The file's text, or none when it does not exist.
base::Result<std::optional<std::string>> read_settings_text(const std::filesystem::path& folder);

// Leading byte-order marks dropped, JSON with comments, must be an object.
base::Result<json::Value> parse_settings_object(std::string_view text);

base::Result<std::optional<json::Value>> read_workspace_settings(const std::filesystem::path& folder);

// The workspace folder above `start`: the first of `start` and its ancestors holding an entry
// ".git" or a regular file ".vscode/settings.json". Neither `home` nor the root folder is
// looked at unless it is `start` itself; an absent `start` has none.
std::optional<std::filesystem::path> find_workspace_root(const std::filesystem::path& start, const std::filesystem::path& home);

// A copy of `base` (an empty object when none) with each member of `overrides`
// deep-merged in.
json::Value merge_configuration_objects(const std::optional<json::Value>& base, const json::Value& overrides);

// Applies one edit to the folder's settings file and returns its configuration
// after the edit. Holds the process-wide settings-edit lock; writes only when the
// configuration changed, and fails rather than overwrite a file that changed since
// it was read.
base::Result<json::Value> write_setting_value(const SettingEdit& edit, const std::filesystem::path& folder);

// The answer to "ostrel/updateConfiguration": {"values": merged} or {"error": text}.
json::Value update_workspace_setting(const SettingEdit& edit, const std::optional<std::filesystem::path>& folder,
                                     const std::optional<json::Value>& base_configuration,
                                     const std::vector<std::string>& restricted_keys);

// Where to put the caret on one setting in a settings file's text: an insertion to
// make when the member path is missing, and the byte range to select afterwards.
struct RevealPlan {
    struct Insertion {
        std::size_t offset { 0 };
        std::string text;
    };
    std::optional<Insertion> insertion;
    std::size_t select_begin { 0 };
    std::size_t select_end { 0 };
};

// Finds `key_path` (member names from the root) in `text`, or plans the insertion of
// the missing members with `default_value`. Offsets are into `text` as given.
base::Result<RevealPlan> reveal_setting_in_settings_json(std::string_view text,
                                                         const std::vector<std::string>& key_path,
                                                         const json::Value& default_value);

} // namespace app::settings
