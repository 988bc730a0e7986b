/*
 * Turns a host's configuration-update text into a checked record, and its update member into a
 * setting edit that is written to the workspace folder or the user's profile. The reader checks
 * the envelope only and keeps the update as raw JSON; setting_edit_of interprets it later, for
 * both writers. The writers report failure as an error member in the returned JSON.
 */
#include "app/hosts/configuration_update.hpp"

#include <array>

#include <fmt/format.h>

#include "app/hosts/workspace_values.hpp"
#include "app/settings/setting_commit.hpp"
#include "base/json_members.hpp"

namespace app::hosts {

namespace json = base::json;

ConfigurationUpdateField configuration_update_field(std::string_view name)
{
    if (name == "id")
        return ConfigurationUpdateField::Id;
    if (name == "directory")
        return ConfigurationUpdateField::Directory;
    if (name == "update")
        return ConfigurationUpdateField::Update;
    return ConfigurationUpdateField::Other;
}

base::Result<ConfigurationUpdate> read_configuration_update(std::string_view text)
{
    auto node = TRY(json::parse_document(text));
    auto reader = TRY(json::ObjectReader::open(node, "ConfigurationUpdate"));
    const json::Node* type = TRY(reader.find("type"));
    if (!type)
        return base::fail(json::error_at(node.at, "missing field `type`"));
    // The names stand in the order of the ConfigurationScope enumerators, Workspace then User;
    // keep the two lists in step.
    static constexpr std::array<std::string_view, 2> types { "update_configuration", "update_user_configuration" };
    ConfigurationScope scope {};
    TRY(json::decode_enum(*type, scope, types));

    ConfigurationUpdate out;
    out.scope = scope;
    // Indexed by ConfigurationUpdateField: Id 0, Directory 1, Update 2. Other would be 3, past the
    // end, so it is skipped before the lookup. The pointers refer into node, which must outlive
    // them.
    const json::Node* seen[3] = { nullptr, nullptr, nullptr };
    for (const json::Member& member : node.members) {
        auto field = configuration_update_field(member.key);
        if (field == ConfigurationUpdateField::Other)
            continue;
        auto& slot = seen[static_cast<int>(field)];
        if (slot)
            return base::fail(json::error_at(member.at, fmt::format("duplicate field `{}`", member.key)));
        slot = &member.value;
    }
    // Duplicates and missing members are reported before any value is decoded, so a repeated id
    // fails even if both values are valid.
    if (!seen[0])
        return base::fail(json::error_at(node.at, "missing field `id`"));
    if (!seen[2])
        return base::fail(json::error_at(node.at, "missing field `update`"));
    TRY(json::decode(*seen[0], out.id));
    if (seen[1])
        TRY(json::decode(*seen[1], out.directory));
    out.update = json::to_value(*seen[2]);
    return out;
}

base::Result<ConfigurationUpdate> read_configuration_update(std::span<const std::uint8_t> bytes)
{
    return read_configuration_update(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

settings::SettingEdit setting_edit_of(const json::Value& update)
{
    settings::SettingEdit edit;
    // An update that is no object becomes a removal with an empty key.
    if (!update.is_object()) {
        edit.remove = true;
        return edit;
    }
    edit.key = json::string_member(update, "key").value_or("");
    edit.language = json::string_member(update, "language");
    auto remove = update.find("remove");
    // A null value still counts as present: {"value": null} sets null, while {} removes. A
    // "remove" that is not a boolean is ignored, so {"value": 1, "remove": "yes"} sets 1.
    edit.remove = !update.contains("value") || (remove != update.end() && remove->is_boolean() && remove->get<bool>());
    if (!edit.remove)
        edit.value = update["value"];
    return edit;
}

json::Value write_workspace_update(const json::Value& update, const std::optional<std::filesystem::path>& folder,
                                   const json::Value* kept, const std::vector<std::string>& off_limits)
{
    json::Value result = settings::update_workspace_setting(setting_edit_of(update), folder,
                                                            kept ? std::optional<json::Value>(*kept) : std::nullopt, off_limits);
    if (result.contains("values"))
        result["values"] = without_restricted_keys(result["values"], off_limits);
    return result;
}

json::Value write_user_update(const json::Value& update, settings::ProfileSettings& profile, std::uint64_t now)
{
    settings::SettingEdit edit = setting_edit_of(update);
    // The bracket test turns away whole language blocks such as "[python]"; an override for one
    // language comes through the language member instead.
    bool key_ok = !edit.key.empty() && edit.key.front() != '[';
    bool language_ok = !edit.language || (!edit.language->empty() && edit.language->find_first_of("[]") == std::string::npos);
    if (!key_ok || !language_ok)
        return json::Value { { "error", invalid_setting_address } };
    settings::SettingAddress address { edit.key, std::nullopt, edit.language };
    // An empty optional asks for removal, which keeps it distinct from writing a JSON null.
    auto written = settings::write_user_configuration_value(profile, address,
        edit.remove ? std::nullopt : std::optional<json::Value>(edit.value), now);
    return written ? json::Value::object() : json::Value { { "error", written.error().chain() } };
}

} // namespace app::hosts
