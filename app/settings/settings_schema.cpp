/*
 * Builds JSON Schema documents as JSON values: one for the profile settings record, one for a
 * configuration object made from registry keys, and a combined one in which the second replaces
 * two members of the first. Small builders return schema fragments, record() joins them into
 * objects, and Definitions keeps the named ones so that fragments hold only references to them.
 * Defaults come mostly from a default Settings record written to JSON. The finishing passes run
 * last over the profile document, because record() may put keywords beside a reference that
 * draft-07 would ignore there.
 */
#include "app/settings/settings_schema.hpp"

#include "base/fatal.hpp"

#include <functional>
#include <map>

#include "app/settings/model.hpp"

namespace app::settings {

using json::Value;

namespace {

Value type(std::string_view name)
{
    Value v = Value::object();
    v["type"] = std::string(name);
    return v;
}

Value boolean() { return type("boolean"); }
Value string() { return type("string"); }

Value f32()
{
    Value v = type("number");
    v["format"] = "float";
    return v;
}

// Only the lower bound is enforced: `format` names the width, and no `maximum` is set.
Value unsigned_integer(std::string_view format)
{
    Value v = type("integer");
    v["format"] = std::string(format);
    v["minimum"] = 0;
    return v;
}

Value list(Value items)
{
    Value v = type("array");
    v["items"] = std::move(items);
    return v;
}

// Equal `minItems` and `maxItems` make the length exactly two, with one schema for both items.
Value pair(Value items)
{
    Value v = list(std::move(items));
    v["minItems"] = 2;
    v["maxItems"] = 2;
    return v;
}

// With no `properties` declared, `additionalProperties` applies to every member, which makes the
// object a map from free keys to `values`.
Value map(Value values)
{
    Value v = type("object");
    v["additionalProperties"] = std::move(values);
    return v;
}

// The schema `true` accepts any value, so members are unrestricted in both name and type.
Value free_object() { return map(true); }

Value enumeration(std::initializer_list<std::string_view> names)
{
    Value v = type("string");
    Value list = Value::array();
    for (auto n : names)
        list.push_back(std::string(n));
    v["enum"] = std::move(list);
    return v;
}

// An optional value: composite schemas gain a null alternative, plain ones a null type.
Value optional(Value schema)
{
    // Composites are handled before `type`, because a null type written beside a reference would
    // not widen what the reference accepts. So `{"$ref": R}` becomes `{"anyOf": [{"$ref": R},
    // {"type": "null"}]}`, while string() becomes `{"type": ["string", "null"]}`.
    for (const char* composite : { "$ref", "allOf", "anyOf", "oneOf", "if" })
        if (schema.contains(composite))
            return Value::object({ { "anyOf", Value::array({ std::move(schema), type("null") }) } });
    if (schema.contains("type")) {
        Value& t = schema["type"];
        if (t.is_string())
            t = Value::array({ t, "null" });
        else if (t.is_array())
            t.push_back("null");
    }
    // An `enum` lists the only values allowed, so null has to be added here as well; the widened
    // type alone would still reject it.
    if (schema.contains("enum") && schema["enum"].is_array())
        schema["enum"].push_back(nullptr);
    return schema;
}

// Definitions by name in the order generation meets them; a short name already taken
// by another type gets the first free numbered suffix.
class Definitions {
public:
    // Returns a reference and runs `build` only the first time a `type_id` is seen. The id decides
    // identity and the short name only the spelling, so two types may ask for the same short name.
    // The order of calls therefore decides which one gets the suffix, and reordering them renames
    // definitions.
    Value reference(std::string_view type_id, std::string_view short_name, const std::function<Value()>& build)
    {
        auto known = m_names.find(std::string(type_id));
        if (known == m_names.end()) {
            std::string name(short_name);
            for (int n = 2; m_document.contains(name); ++n)
                name = std::string(short_name) + std::to_string(n);
            // The name is registered before `build` runs, so a nested request for the same type
            // finds it. Iterators of std::map survive insertions, so `known` stays usable after
            // `build` has added other types.
            known = m_names.emplace(std::string(type_id), name).first;
            m_document[name] = Value::object(); // before building, so recursion ends in a reference
            m_document[name] = build();
        }
        return Value::object({ { "$ref", "#/definitions/" + known->second } });
    }

    // Moves the definitions out, so it must come after the last reference() call.
    Value take() { return std::move(m_document); }

private:
    // Type id to the definition name chosen for it.
    std::map<std::string, std::string> m_names;
    // Definition name to schema; it also serves as the set of names already taken.
    Value m_document = Value::object();
};

// A record's schema from its fields in order.
struct Field {
    Field(std::string name, Value schema, std::optional<Value> default_value = std::nullopt,
          std::optional<std::string> description = std::nullopt, bool required = false)
        : name(std::move(name)), schema(std::move(schema)), default_value(std::move(default_value)),
          description(std::move(description)), required(required)
    {
    }
    std::string name;
    Value schema;
    // None leaves the `default` keyword out, whereas a JSON null writes `"default": null`.
    std::optional<Value> default_value;
    std::optional<std::string> description;
    bool required;
};

// Without `deny_unknown` no `additionalProperties` is written, so members not listed in `fields`
// are accepted.
Value record(std::vector<Field> fields, bool deny_unknown, std::optional<std::string> description = std::nullopt)
{
    Value v = type("object");
    if (description)
        v["description"] = *description;
    if (deny_unknown)
        v["additionalProperties"] = false;
    Value properties = Value::object();
    Value required = Value::array();
    for (Field& f : fields) {
        Value schema = std::move(f.schema);
        // The field's schema may be a bare reference. The description and default are still
        // written beside it here, and finish() later moves the reference into `allOf`.
        if (f.description)
            schema["description"] = *f.description;
        if (f.default_value)
            schema["default"] = std::move(*f.default_value);
        properties[f.name] = std::move(schema);
        if (f.required)
            required.push_back(f.name);
    }
    v["properties"] = std::move(properties);
    // The keyword is left out when no field is required.
    if (!required.empty())
        v["required"] = std::move(required);
    return v;
}

// A key that the written defaults leave out gives none, and so a property without a `default`.
std::optional<Value> member_of(const Value& written, const std::string& key)
{
    if (written.contains(key))
        return written.at(key);
    return std::nullopt;
}

// The draft-07 finishing passes, over every schema object.
void finish(Value& schema)
{
    // Arrays are entered for lists of schemas such as `anyOf`; plain strings, as in `enum` or
    // `required`, fall through the object check below unchanged.
    if (schema.is_array()) {
        for (Value& item : schema)
            finish(item);
        return;
    }
    if (!schema.is_object())
        return;
    // This keyword and `prefixItems` are newer than draft-07, which spells them
    // `additionalProperties` and the array form of `items`. An `additionalProperties` already
    // present is overwritten.
    if (schema.contains("unevaluatedProperties")) {
        schema["additionalProperties"] = schema["unevaluatedProperties"];
        schema.erase("unevaluatedProperties");
    }
    // Draft-07 readers ignore keywords beside `$ref`, so a default or description there would be
    // lost. `{"$ref": R, "default": []}` becomes `{"default": [], "allOf": [{"$ref": R}]}`. A lone
    // `$ref` stays as it is, which also keeps the new `allOf` entry from being wrapped again.
    if (schema.contains("$ref") && schema.size() > 1) {
        Value reference = Value::object({ { "$ref", schema["$ref"] } });
        schema.erase("$ref");
        if (!schema.contains("allOf"))
            schema["allOf"] = Value::array();
        schema["allOf"].push_back(std::move(reference));
    }
    if (schema.contains("prefixItems")) {
        schema["items"] = schema["prefixItems"];
        schema.erase("prefixItems");
    }
    // Comes after the rewrites so that schemas moved to another keyword are visited in their new
    // place.
    for (auto it = schema.begin(); it != schema.end(); ++it)
        finish(it.value());
}

} // namespace

Value settings_schema_document() { return settings_schema_document(default_home_folder()); }

// `home` affects only the defaults written into the schema, not its structure.
Value settings_schema_document(const std::filesystem::path& home)
{
    const Value written = Settings::defaults(home).to_json();
    // The `vscode` and `updates` members must be present in the written defaults. Both references
    // point into `written`, which lives until the function returns.
    const Value& vscode_written = written.at("vscode");
    const Value& updates_written = vscode_written.at("updates");
    Definitions defs;

    // Each named type below is registered as its statement runs, so the order of these statements
    // fixes the definition names.
    auto toolbar = defs.reference("toolbar::Settings", "Settings", [&] {
        Value display = defs.reference("toolbar::Display", "Display", [] {
            return enumeration({ "icons", "icons-and-text", "labels-below", "text", "hidden" });
        });
        return record({ { "display", display, written["toolbar"]["display"] },
                        { "layouts", map(list(string())), written["toolbar"]["layouts"],
                          "Ordered command IDs. \"|\" separates groups, \"*\" adds flexible space and \"@panel\" "
                          "inserts the contextual group." } },
                      false);
    });
    auto theme_source = defs.reference("vscode_theme::ThemeSource", "ThemeSource", [] {
        return record({ { "path", string(), std::nullopt, std::nullopt, true },
                        { "root", string(), std::nullopt, std::nullopt, true },
                        { "label", optional(string()) },
                        { "mode", optional(string()) } },
                      true);
    });
    auto presentation = defs.reference("Presentation", "Presentation", [] {
        Value v = enumeration({ "brief", "icons", "details", "columns" });
        v["description"] = "Presentation is independent for each pane. Brief retains the original layout.";
        return v;
    });
    // The short name is already taken by the pane type above, so this definition is called
    // "Presentation2".
    auto viewer = defs.reference("viewer_presentation::Presentation", "Presentation", [] {
        return enumeration({ "auto", "text", "hex", "dump", "media", "extension", "archive" });
    });
    // The schema of a saved location contains itself. The function object is declared empty first
    // so that the lambda below can refer to it, and it must be assigned before saved_location() is
    // first called.
    std::function<Value()> saved_location_schema;
    auto saved_location = [&] { return defs.reference("SavedLocation", "SavedLocation", saved_location_schema); };
    saved_location_schema = [&] {
        auto required_object = [](std::vector<std::pair<std::string, Value>> members) {
            std::vector<Field> fields;
            for (auto& [name, schema] : members)
                fields.push_back({ name, std::move(schema), std::nullopt, std::nullopt, true });
            return record(std::move(fields), false);
        };
        // The alternatives overlap: an object with `format`, `source` and `member` also satisfies
        // the last one, since unknown members are not denied. That is fine under `anyOf`, but
        // `oneOf` would reject such a value. The inner saved_location() calls return a plain
        // reference, because the type is already registered while this runs.
        Value any = Value::array();
        any.push_back(string());
        any.push_back(required_object({ { "format", string() }, { "source", saved_location() }, { "member", string() } }));
        any.push_back(required_object(
            { { "uri", defs.reference("ProviderPath", "ProviderPath", [] { return string(); }) } }));
        any.push_back(required_object({ { "archive", string() }, { "member", string() } }));
        any.push_back(required_object({ { "source", saved_location() }, { "member", string() } }));
        return Value::object({ { "anyOf", std::move(any) } });
    };
    auto location_ref = saved_location();
    // Defaults for a single entry come from a fresh TrustUsage, as the schema describes one value
    // of the map and not the map itself.
    auto trust_usage = defs.reference("TrustUsage", "TrustUsage", [] {
        TrustUsage defaults;
        return record({ { "last_used", unsigned_integer("uint64"), defaults.last_used },
                        { "follow_definitions", boolean(), defaults.follow_definitions },
                        { "added_from", optional(string()) } },
                      false);
    });
    auto profile = defs.reference("remote::Profile", "Profile", [&] {
        auto protocol = defs.reference("remote::Protocol", "Protocol",
                                       [] { return enumeration({ "ftp", "webdav", "smb", "s3" }); });
        std::vector<Field> fields { { "protocol", protocol, std::nullopt, std::nullopt, true },
                                    { "name", string(), std::nullopt, std::nullopt, true } };
        // These may be omitted and then count as empty strings, unlike `credentialId`, which may
        // be null and has no default.
        for (const char* name : { "endpoint", "root", "user", "share", "region", "awsProfile" })
            fields.push_back({ name, string(), Value("") });
        fields.push_back({ "credentialId", optional(string()) });
        return record(std::move(fields), true);
    });
    // The VS Code section and its update preferences go by their full type names.
    auto vscode = defs.reference("VSCodeSettings", vscode_settings_definition, [&] {
        // Requested inside the builder, so the outer names are reserved first even though the
        // innermost schema is finished first.
        auto preferences = defs.reference("updates::Preferences", "ostrel::updates::Preferences", [&] {
            auto policy = defs.reference("updates::Policy", "ostrel::updates::Policy", [&] {
                auto decision = defs.reference("updates::Decision", "ostrel::updates::Decision",
                                               [] { return enumeration({ "ask", "allow", "keep" }); });
                // The explicit null is written as the default of `automatic`; passing none would
                // drop the keyword.
                return record({ { "automatic", optional(boolean()), Value(nullptr) }, { "runtime", decision, Value("ask") } },
                              false);
            });
            return record({ { "check", boolean(), updates_written["check"] },
                            { "automatic", boolean(), updates_written["automatic"] },
                            { "interval_hours", unsigned_integer("uint32"), updates_written["interval_hours"] },
                            { "extensions", map(policy), updates_written["extensions"] } },
                          false);
        });
        // `updates` carries its whole default object here, in addition to the defaults on the
        // single members of its own definition.
        return record({ { "node", optional(string()), member_of(vscode_written, "node") },
                        { "updates", preferences, updates_written },
                        { "node_mirror", optional(string()), member_of(vscode_written, "node_mirror") },
                        { "locale", optional(string()), member_of(vscode_written, "locale") },
                        { "enabled", list(string()), member_of(vscode_written, "enabled") },
                        { "configuration", free_object(), member_of(vscode_written, "configuration") },
                        { "workspaces", map(free_object()), member_of(vscode_written, "workspaces") } },
                      true);
    });

    auto d = [&](const char* key) { return member_of(written, key); };
    // Fields whose key is absent from the written defaults get no `default`. Keys missing from
    // this list are rejected by the schema, so a new setting has to be added here too.
    std::vector<Field> root {
        { "toolbar", toolbar, d("toolbar") },
        { "theme", string(), d("theme") },
        { "color_theme", optional(theme_source), d("color_theme") },
        { "icon_theme", optional(string()), d("icon_theme") },
        { "icon_theme_id", optional(string()), d("icon_theme_id") },
        { "show_hidden", boolean(), d("show_hidden") },
        { "brief", boolean(), d("brief") },
        { "presentations", optional(pair(presentation)), d("presentations") },
        { "viewer_presentations", map(viewer), d("viewer_presentations"),
          std::string("Preferred read-only viewer for each file extension or extensionless filename.") },
        { "ui_font_family", optional(string()), d("ui_font_family") },
        { "font_size", f32(), d("font_size") },
        { "left", list(location_ref), d("left") },
        { "right", list(location_ref), d("right") },
        { "left_active", unsigned_integer("uint64"), d("left_active") },
        { "right_active", unsigned_integer("uint64"), d("right_active") },
        { "active_pane", unsigned_integer("uint64"), d("active_pane") },
        { "panel_split", f32(), d("panel_split") },
        { "terminal_height", f32(), d("terminal_height") },
        { "archive_password_cache_minutes", unsigned_integer("uint64"), d("archive_password_cache_minutes") },
        { "confirm_run_programs", boolean(), d("confirm_run_programs"),
          "Ask before Enter opens a program, script, installer or link file." },
        { "trusted_folders", list(string()), d("trusted_folders"),
          "Folders whose code language servers and VS Code extensions may run,\nfor example build scripts. "
          "Subfolders are trusted too." },
        { "trust_usage", map(trust_usage), d("trust_usage"),
          "Last use and optional definition navigation policy for each explicit folder grant." },
        { "pathAliases", map(string()), d("pathAliases") },
        { "remote_connections", list(profile), d("remote_connections") },
        { "vscode", vscode, d("vscode") },
    };

    Value document = record(std::move(root), true);
    document["title"] = "Settings";
    document["$schema"] = "http://json-schema.org/draft-07/schema#";
    // All references have been made by now, and the definitions are attached before finish() so
    // that it rewrites them as well.
    Value definitions = defs.take();
    if (!definitions.empty())
        document["definitions"] = std::move(definitions);
    finish(document);
    return document;
}

// Escapes the name as a JSON Pointer segment. Working character by character keeps the "~" of an
// escape from being escaped again: "a/b~c" gives "#/definitions/a~1b~0c".
std::string definition_reference(std::string_view name)
{
    std::string out = "#/definitions/";
    for (char c : name) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

// Describes one configuration object: the registry's keys at the top level, and the same keys
// again inside language blocks. The blocks share one definition, stored under `name`.
Value settings_json_schema(const ConfigurationRegistry& registry, const std::vector<std::string>& extension_languages,
    bool workspace_scope, std::string_view name)
{
    Value properties = Value::object();
    for (const auto& [key, property] : registry.properties) {
        // Bracketed registry keys are language blocks; blocks get the shared reference below
        // instead of a schema of their own.
        if (key.starts_with("["))
            continue;
        // Machine and application settings are left out of a workspace schema, so they are
        // rejected there. A key with no `scope`, or one that is not a string, stays in.
        if (workspace_scope && property.schema.is_object()) {
            auto scope = property.schema.find("scope");
            if (scope != property.schema.end() && scope->is_string() && (*scope == "machine" || *scope == "application"))
                continue;
        }
        properties[key] = property.schema;
    }
    // Copies `properties` before the language blocks and `$schema` are added, so neither is
    // accepted inside a language block.
    Value definition = Value::object({ { "type", "object" }, { "properties", properties }, { "additionalProperties", false } });
    Value reference = Value::object({ { "$ref", definition_reference(name) } });
    static constexpr const char* builtin_languages[] = { "json", "jsonc", "rust", "go", "typescript", "javascript", "python", "c",
        "csharp", "typescriptreact", "javascriptreact", "yaml", "toml", "markdown", "css", "perl", "shellscript", "plaintext" };
    for (const char* language : builtin_languages)
        properties["[" + std::string(language) + "]"] = reference;
    // A language also in the built-in list is simply assigned the same reference again.
    for (const auto& language : extension_languages)
        properties["[" + language + "]"] = reference;
    // Has to be listed, since `additionalProperties` is false and would otherwise reject the key.
    properties["$schema"] = Value::object({ { "type", "string" }, { "format", "uri-reference" } });
    Value out = Value::object();
    out["type"] = "object";
    out["properties"] = std::move(properties);
    out["additionalProperties"] = false;
    // Accepts blocks for unlisted languages and for several at once, such as "[c][cpp]"; "[]" does
    // not match, as each bracket needs at least one character.
    out["patternProperties"] = Value::object({ { "^(\\[[^\\[\\]]+\\])+$", reference } });
    // The key is the plain name; only the reference to it is escaped.
    out["definitions"] = Value::object({ { std::string(name), std::move(definition) } });
    return out;
}

Value profile_settings_schema(const ConfigurationRegistry& registry, const std::vector<std::string>& extension_languages,
    const std::filesystem::path& home)
{
    Value schema = settings_schema_document(home);
    if (!schema.is_object())
        base::fatal("Settings schema is JSON");
    // The two sections need separate definitions, "configurationLanguage" and
    // "workspacesLanguage", because the workspace one leaves some keys out.
    for (const auto& [section, workspace_scope] : { std::pair { "configuration", false }, std::pair { "workspaces", true } }) {
        std::string name = std::string(section) + "Language";
        Value language = settings_json_schema(registry, extension_languages, workspace_scope, name);
        // A reference starting with "#/" resolves from the root of the whole document, so the
        // language definition has to be copied up here; the one nested inside `language` would not
        // be found.
        schema["definitions"][name] = language["definitions"][name];
        Value& vscode = schema["definitions"][std::string(vscode_settings_definition)]["properties"];
        // Replaces the free-form schema, including its default. `configuration` is one such
        // object, while `workspaces` maps each key to one.
        vscode[section] = workspace_scope ? Value::object({ { "type", "object" }, { "additionalProperties", language } }) : language;
    }
    return schema;
}

} // namespace app::settings
