/*
 * Builds the setting values a folder passes to the hosts. The off-limits list comes from the
 * scopes in the extensions' manifests and, for an untrusted folder, from the catalog; it is an
 * input when a folder's values are asked for. Filtering comes after the merge with the profile's
 * values, so a listed key is dropped whichever side it came from.
 */
#include "app/hosts/workspace_values.hpp"

#include "app/hosts/extension_catalog.hpp"
#include "app/hosts/vscode_manifest.hpp"
#include "app/settings/project_settings.hpp"
#include "base/json_members.hpp"

namespace app::hosts {

using base::json::Value;

namespace {

// Walks the members with `prefix` as the dotted name of the object they are in. With "a.b" listed,
// {"a": {"b": 1, "c": 2}} is above the key at "a"; the inner call drops "a.b" and keeps "a.c",
// which gives {"a": {"c": 2}}.
Value strip(const Value& values, std::span<const std::string> restricted, const std::string& prefix)
{
    Value out = Value::object();
    for (const auto& [name, value] : values.items()) {
        std::string full = prefix.empty() ? name : prefix + "." + name;
        bool off_limits = false;
        bool above = false;
        for (const std::string& key : restricted) {
            // The added dot keeps matches to whole name parts: a listed "a.b" covers "a.b.c" but
            // not "a.bc".
            if (full == key || full.starts_with(key + "."))
                off_limits = true;
            else if (key.starts_with(full + "."))
                above = true;
        }
        if (off_limits)
            continue;
        if (above) {
            // A dotted name above a listed key carries it inside: only its other members stay.
            if (value.is_object())
                out[name] = strip(value, restricted, full);
            // A plain value above a listed key, such as "a": 1 with "a.b" listed, is dropped
            // whole.
            continue;
        }
        out[name] = value;
    }
    return out;
}

} // namespace

Value contributed_configuration(const std::vector<HostExtension>& installed, std::vector<std::string>* scoped_to_user)
{
    Value defaults = Value::object();
    for (const auto& extension : installed) {
        const auto& manifest = extension.package_json;
        auto contributes = manifest.find("contributes");
        if (contributes == manifest.end() || !contributes->is_object())
            continue;
        auto configuration = contributes->find("configuration");
        if (configuration == contributes->end())
            continue;
        std::vector<Value> blocks;
        if (configuration->is_array())
            blocks.assign(configuration->begin(), configuration->end());
        else
            blocks.push_back(*configuration);
        for (const auto& block : blocks) {
            auto properties = block.is_object() ? block.find("properties") : block.end();
            if (!block.is_object() || properties == block.end() || !properties->is_object())
                continue;
            for (const auto& [key, schema] : properties->items()) {
                if (!schema.is_object())
                    continue;
                // When two extensions contribute the same key, the default of the later one wins.
                if (schema.contains("default"))
                    defaults[key] = schema["default"];
                auto scope = base::json::string_member(schema, "scope");
                if (scoped_to_user && scope && (*scope == "machine" || *scope == "application"))
                    scoped_to_user->push_back(key);
            }
        }
    }
    return defaults;
}

std::vector<std::string> workspace_off_limits_keys(const std::vector<HostExtension>& installed, const ExtensionCatalog* catalog,
                                                   bool trusted)
{
    std::vector<std::string> keys;
    contributed_configuration(installed, &keys);
    if (catalog && !trusted)
        keys.insert(keys.end(), catalog->restricted_settings.begin(), catalog->restricted_settings.end());
    return keys;
}

Value without_restricted_keys(const Value& values, std::span<const std::string> restricted)
{
    if (!values.is_object() || restricted.empty())
        return values;
    return strip(values, restricted, "");
}

std::optional<Value> workspace_values_for_folder(const std::filesystem::path& folder, const Value* profile_values,
                                                 std::span<const std::string> off_limits)
{
    // Two levels: an empty outer result ends the call with none, while an empty inner one means no
    // folder values, so the profile's values stand alone, or an empty object without them.
    auto file = settings::read_workspace_settings(folder);
    if (!file)
        return std::nullopt;
    std::optional<Value> base;
    if (profile_values && profile_values->is_object())
        base = *profile_values;
    Value values = *file ? settings::merge_configuration_objects(base, **file) : base.value_or(Value::object());
    // Language blocks ("[python]": {...}) hold the same keys one level down.
    for (auto& [name, value] : values.items())
        if (name.starts_with("[") && value.is_object())
            value = without_restricted_keys(value, off_limits);
    // The blocks needed their own pass: from the top, a key inside one would read "[python].a.b"
    // and not match a listed "a.b".
    return without_restricted_keys(values, off_limits);
}

} // namespace app::hosts
