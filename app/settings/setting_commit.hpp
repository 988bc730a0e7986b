// Committing setting edits: the typed text of an inline editor checked against the
// key's schema, the new whole value of a key built from a member or list-item edit,
// and the write into the user configuration or a folder's `.vscode/settings.json`.
// The settings page and its editors call these; the window supplies the storage
// through `SettingStore`, and the running language servers and extension hosts hear
// of workspace changes through `ConfigurationSubscribers`.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/settings/configuration.hpp"
#include "app/settings/settings_json.hpp"
#include "base/json.hpp"

namespace app::settings {

// Where one value is stored: the user configuration (no folder) or a folder's
// workspace settings, optionally inside a language block.
struct SettingAddress {
    std::string key;
    std::optional<std::filesystem::path> folder;
    std::optional<std::string> language;
};

// What one setting editor changes.
struct SettingTarget {
    struct Whole { };
    struct Property {
        std::string name;
    };
    // `snapshot` is the effective list as the row showed it.
    struct ListItem {
        json::Value snapshot;
        std::size_t index { 0 };
    };

    SettingAddress address;
    std::variant<Whole, Property, ListItem> part;
};

// The window's side of a commit.
class SettingStore {
public:
    virtual ~SettingStore() = default;
    // The value stored exactly at the address (no merging, no defaults).
    virtual std::optional<json::Value> stored_setting_value(const SettingAddress& address) const = 0;
    // The effective value at the address (defaults, user, workspace, language blocks).
    virtual std::optional<json::Value> effective_setting_value(const SettingAddress& address) const = 0;
    virtual const ConfigurationRegistry& configuration_registry() const = 0;
    // Stores the value (none removes the key).
    virtual base::Result<void> write_configuration_value(const SettingAddress& address,
                                                         const std::optional<json::Value>& value)
        = 0;
};

// Language servers and extension hosts that take a folder's merged configuration when
// its workspace settings change; the language client implements it.
class ConfigurationSubscribers {
public:
    virtual ~ConfigurationSubscribers() = default;
    virtual void folder_configuration_changed(const std::filesystem::path& folder, const json::Value& merged) = 0;
};

// Whether `value` is of JSON type `type`; "integer" takes integers only (3.0 is not one).
bool value_matches_type(const json::Value& value, std::string_view type);

// The inline editor's text as the key's value: kept as text for "string" settings,
// otherwise read as JSON and checked against "type", "minimum" and "maximum".
base::Result<json::Value> parse_setting_input(std::string_view text, const json::Value& schema);

// The key's new whole value after the edit (none removes the key).
base::Result<std::optional<json::Value>> build_setting_value(const SettingTarget& target,
                                                             const std::optional<json::Value>& value,
                                                             const SettingStore& store);

// Builds the new whole value and writes it through the store.
base::Result<void> apply_setting_edit(SettingStore& store, const SettingTarget& target,
                                      const std::optional<json::Value>& value);

// Commits the inline editor: parse, check, apply. The editor shows the error's outermost
// message and stays open on failure.
base::Result<void> commit_setting_input(SettingStore& store, const SettingTarget& target, const json::Value& schema,
                                        std::string_view text);

// The user half of writing a configuration value: in a clone of the profile settings,
// set or remove the key in `vscode.configuration` (inside the language block when one
// is named), normalise, write, and on success replace the shared record.
base::Result<void> write_user_configuration_value(ProfileSettings& profile, const SettingAddress& address,
                                                  const std::optional<json::Value>& value, std::uint64_t now);

// The workspace half: edits the folder's settings file and returns its new
// configuration; when it differs from `previous`, the subscribers get the user
// configuration merged with it.
base::Result<json::Value> write_workspace_configuration_value(const SettingAddress& address,
                                                              const std::optional<json::Value>& value,
                                                              const std::optional<json::Value>& previous,
                                                              const json::Value& user_configuration,
                                                              ConfigurationSubscribers* subscribers);

} // namespace app::settings
