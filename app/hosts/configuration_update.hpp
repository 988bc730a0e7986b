// The command host's configuration-update replies: an extension changed a setting of the
// workspace folder ("update_configuration") or of the user ("update_user_configuration"),
// sent as {"type", "id", "directory", "update"}. The window applies the update and answers
// the request id.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/project_settings.hpp"
#include "app/settings/settings_json.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace app::hosts {

enum class ConfigurationScope { Workspace, User };

struct ConfigurationUpdate {
    ConfigurationScope scope { ConfigurationScope::Workspace };
    std::uint64_t id { 0 };
    std::optional<std::filesystem::path> directory;
    base::json::Value update;
};

// Which member of the reply a name is; names are recognised exactly, so "Directory" is
// none of them and is skipped like any other member.
enum class ConfigurationUpdateField { Id, Directory, Update, Other };
ConfigurationUpdateField configuration_update_field(std::string_view name);

// Reads one reply from its JSON text (or the same text as bytes). `id` and `update` are
// required; `directory` may be absent or null.
base::Result<ConfigurationUpdate> read_configuration_update(std::string_view text);
base::Result<ConfigurationUpdate> read_configuration_update(std::span<const std::uint8_t> bytes);

// The edit an update names ({"key", "language", "value", "remove"}, as command and language
// hosts send it): a key that is missing or no text reads as empty, which the write refuses;
// no value, or "remove" true, removes the key.
settings::SettingEdit setting_edit_of(const base::json::Value& update);

// An extension's update of its workspace folder's settings, checked and written the same for
// every host: {"values": the folder's settings after the write, over the kept values and
// without the keys off limits} once written, else {"error": text}.
base::json::Value write_workspace_update(const base::json::Value& update, const std::optional<std::filesystem::path>& folder,
                                         const base::json::Value* kept, const std::vector<std::string>& off_limits);

// What an update of the user's settings gets when its key or language override names none.
inline constexpr std::string_view invalid_setting_address = "Invalid setting key or language";

// An extension's update of the user's settings, written into the profile's settings file:
// {} once written, else {"error": text}. A key that is empty or a language block, or a
// language that is empty or holds "[" or "]", writes nothing.
base::json::Value write_user_update(const base::json::Value& update, settings::ProfileSettings& profile, std::uint64_t now);

} // namespace app::hosts
