/*
 * Carries one edit of a setting from typed text to storage. Text is parsed and checked against the
 * schema, then build_setting_value widens a change of one property or list item to the setting's
 * whole value, because the store writes whole values. Throughout, an absent value means removal,
 * which is distinct from a JSON null. The last two functions write to the user's profile and to a
 * workspace file.
 */
#include "app/settings/setting_commit.hpp"

#include "app/settings/project_settings.hpp"

#include <algorithm>

namespace app::settings {

using base::Result;
using json::Value;

namespace {

// Removes `name` the way the stored objects do: the last member takes its place.
void swap_remove(Value& object, const std::string& name)
{
    // Works on a copied member list: removing b from a, b, c, d gives a, d, c. An unknown name
    // leaves the object as it was.
    std::vector<std::pair<std::string, Value>> members;
    for (auto it = object.begin(); it != object.end(); ++it)
        members.emplace_back(it.key(), it.value());
    auto found = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == name; });
    if (found == members.end())
        return;
    // Skipped when the match is already last, which would move the element onto itself.
    if (std::next(found) != members.end())
        *found = std::move(members.back());
    members.pop_back();
    Value out = Value::object();
    for (auto& [key, value] : members)
        out[key] = std::move(value);
    object = std::move(out);
}

bool is_non_negative_integer(const Value& v)
{
    // Unsigned values are accepted first, so the signed read is not used for numbers too large for
    // it. A number stored as floating point fails, even a whole one.
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

} // namespace

bool value_matches_type(const Value& value, std::string_view type)
{
    if (type == configuration_json_type_name(value))
        return true;
    // An integer may go by another type name, so "integer" is tested separately. A number stored
    // as floating point does not match.
    return type == "integer" && value.is_number_integer();
}

Result<Value> parse_setting_input(std::string_view text, const Value& schema)
{
    const Value* type = schema.is_object() && schema.contains("type") ? &schema.at("type") : nullptr;
    // For a plain string setting the text is the value: 12 becomes the string "12", and typed
    // quotes are kept. Other types, including a list of types that contains "string", need JSON,
    // so a string must be quoted there.
    if (type && type->is_string() && type->get_ref<const std::string&>() == "string")
        return Value(std::string(text));
    Value value = TRY(json::parse(text));
    if (type) {
        bool ok = true;
        if (type->is_string()) {
            ok = value_matches_type(value, type->get_ref<const std::string&>());
        } else if (type->is_array()) {
            // One matching entry of the type list is enough; an empty list accepts nothing.
            ok = false;
            for (const Value& t : *type)
                if (t.is_string() && value_matches_type(value, t.get_ref<const std::string&>()))
                    ok = true;
        }
        if (!ok)
            return base::fail("Expected " + TRY(json::write(*type, json::Style::Compact)));
    }
    // Bounds are inclusive and compared as doubles. They apply even when the schema names no type,
    // and a bound that is not a number is ignored.
    if (value.is_number()) {
        double v = value.get<double>();
        auto bound = [&](const char* name) -> std::optional<double> {
            if (schema.is_object() && schema.contains(name) && schema.at(name).is_number())
                return schema.at(name).get<double>();
            return std::nullopt;
        };
        auto minimum = bound("minimum");
        auto maximum = bound("maximum");
        if ((minimum && v < *minimum) || (maximum && v > *maximum))
            return base::fail("Value is outside the allowed range");
    }
    return value;
}

Result<std::optional<Value>> build_setting_value(const SettingTarget& target, const std::optional<Value>& value,
                                                 const SettingStore& store)
{
    // The value passes through unchanged, and none asks the store to remove the setting.
    if (std::holds_alternative<SettingTarget::Whole>(target.part))
        return value;

    if (const auto* property = std::get_if<SettingTarget::Property>(&target.part)) {
        // Starts from the stored value, not the effective one, so properties that come from
        // elsewhere, such as defaults, are not copied into the user's settings.
        auto stored = store.stored_setting_value(target.address);
        Value object = stored && stored->is_object() ? *stored : Value::object();
        if (value)
            object[property->name] = *value;
        else
            swap_remove(object, property->name);
        // Removing the last property removes the setting: stored {"a":1} without "a" becomes none
        // instead of {}.
        if (object.empty())
            return std::optional<Value>();
        return std::optional<Value>(std::move(object));
    }

    const auto& item = std::get<SettingTarget::ListItem>(target.part);
    // An index means something just for the list it was taken from. If the effective list no
    // longer equals the snapshot, the edit is refused, as it could hit a different item.
    auto current = store.effective_setting_value(target.address);
    if (!current || !json::equal(*current, item.snapshot))
        return base::fail("The list changed. Reopen the item to edit its current value.");
    if (!item.snapshot.is_array())
        return base::fail("Expected a list");
    Value list = item.snapshot;
    if (!value) {
        if (item.index >= list.size())
            return base::fail("This item no longer exists");
        // With three items, indexes 0 to 2 can be erased or replaced, 3 appends, and larger ones
        // fail. Removal at index 3 fails too, as no item is there yet.
        list.erase(item.index);
    } else if (item.index == list.size()) {
        list.push_back(*value);
    } else if (item.index < list.size()) {
        list[item.index] = *value;
    } else {
        return base::fail("This item no longer exists");
    }
    // The schema is looked up at commit time, so an edit to a setting that has since left the
    // registry fails.
    const auto& properties = store.configuration_registry().properties;
    auto property = properties.find(target.address.key);
    if (property == properties.end())
        return base::fail("This setting is no longer installed");
    const Value& schema = property->second.schema;
    // A limit that is negative, fractional or not a number is treated as absent.
    auto limit = [&](const char* name) -> std::optional<std::uint64_t> {
        if (schema.is_object() && schema.contains(name) && is_non_negative_integer(schema.at(name)))
            return schema.at(name).get<std::uint64_t>();
        return std::nullopt;
    };
    auto min_items = limit("minItems");
    auto max_items = limit("maxItems");
    // Checks the list after the edit, so removing an item can fail on "minItems" just as adding
    // one can fail on "maxItems".
    if ((min_items && list.size() < *min_items) || (max_items && list.size() > *max_items))
        return base::fail("List length is outside the allowed range");
    if (schema.is_object() && schema.contains("uniqueItems") && schema.at("uniqueItems") == true) {
        // Compares each item with those before it, so the new value is checked wherever it landed.
        // A duplicate that was already there also blocks the edit.
        for (std::size_t i = 0; i < list.size(); ++i)
            for (std::size_t k = 0; k < i; ++k)
                if (json::equal(list[i], list[k]))
                    return base::fail("List items must be unique");
    }
    return std::optional<Value>(std::move(list));
}

Result<void> apply_setting_edit(SettingStore& store, const SettingTarget& target, const std::optional<Value>& value)
{
    // A refused value returns here, before the store is written.
    auto whole = TRY(build_setting_value(target, value, store));
    return store.write_configuration_value(target.address, whole);
}

Result<void> commit_setting_input(SettingStore& store, const SettingTarget& target, const Value& schema,
                                  std::string_view text)
{
    // Typed input always yields a value, so this path cannot remove a setting; for a type that
    // accepts it, "null" is passed on as JSON null.
    Value value = TRY(parse_setting_input(text, schema));
    return apply_setting_edit(store, target, value);
}

Result<void> write_user_configuration_value(ProfileSettings& profile, const SettingAddress& address,
                                            const std::optional<Value>& value, std::uint64_t now)
{
    return mutate_profile_settings(profile, now, [&](Settings& settings) {
        // The pointer starts at the root configuration and moves to the language block when there
        // is one, so the write below serves both. A root that is not an object is replaced by an
        // empty one.
        Value* object = &settings.vscode.configuration;
        if (!object->is_object())
            *object = Value::object();
        if (address.language) {
            std::string block = "[" + *address.language + "]";
            // A block that is not an object is the user's own text; it stays as it is.
            if (object->contains(block) && !(*object)[block].is_object())
                return;
            if (!object->contains(block))
                (*object)[block] = Value::object();
            object = &(*object)[block];
        }
        if (value)
            (*object)[address.key] = *value;
        else
            swap_remove(*object, address.key);
    });
}

Result<Value> write_workspace_configuration_value(const SettingAddress& address, const std::optional<Value>& value,
                                                  const std::optional<Value>& previous, const Value& user_configuration,
                                                  ConfigurationSubscribers* subscribers)
{
    if (!address.folder)
        return base::fail("No local workspace folder");
    // The null is filler for a removal, where the flag decides. A real JSON null arrives with the
    // flag off and is written.
    SettingEdit edit { address.key, address.language, value.value_or(Value(nullptr)), !value.has_value() };
    Value configuration = TRY(write_setting_value(edit, *address.folder));
    // Without a previous configuration the result counts as changed. Subscribers are told after
    // the write has succeeded, and get the user's configuration with the workspace's merged over
    // it rather than the workspace part alone.
    bool changed = !previous || !json::equal(*previous, configuration);
    if (changed && subscribers)
        subscribers->folder_configuration_changed(*address.folder,
                                                  merge_configuration_objects(user_configuration, configuration));
    return configuration;
}

} // namespace app::settings
