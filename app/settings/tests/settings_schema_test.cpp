/*
 * Pins down the JSON schemas generated for the settings files. The fixture tests build the whole
 * settings document and compare parts of it with exact text, so a change to a setting's type,
 * default, description or member order shows up here. The later tests build schemas from the
 * configuration registry instead, for a folder, for a user and for a whole profile, and look at
 * which keys and definitions each carries.
 */
#include <gtest/gtest.h>

#include "app/settings/settings_schema.hpp"

namespace {

namespace json = base::json;

// Comparing written text instead of values also pins member order and number spelling: a font_size
// default written as 13 would not match the expected 13.0.
std::string compact(const json::Value& v) { return json::write(v, json::Style::Compact).value(); }

// GoogleTest makes a new fixture for each test, so each one builds its own document and none sees
// changes made by another.
class SettingsSchema : public ::testing::Test {
protected:
    // The folder passed here comes back as the default of "left", so the expected text in
    // PropertySchemas has to change with it.
    json::Value doc = app::settings::settings_schema_document("/home/builder");
    const json::Value& property(const char* name) { return doc["properties"][name]; }
    const json::Value& definition(const char* name) { return doc["definitions"][name]; }
};

TEST_F(SettingsSchema, RootShape)
{
    std::vector<std::string> members;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        members.push_back(it.key());
    EXPECT_EQ(members, (std::vector<std::string> { "type", "additionalProperties", "properties", "title", "$schema",
                                                   "definitions" }));
    EXPECT_EQ(doc["additionalProperties"], false);
    EXPECT_EQ(doc["$schema"], "http://json-schema.org/draft-07/schema#");
    // With nothing required, an empty settings object is valid; with additionalProperties false, a
    // misspelt key at the root is not.
    EXPECT_FALSE(doc.contains("required"));
    // Adding or removing a setting changes this count, even when it has no entry in the tables
    // below.
    EXPECT_EQ(doc["properties"].size(), 25u);
    // This setting is spelt in camel case, pathAliases, unlike its snake case neighbours;
    // PropertySchemas checks that spelling.
    EXPECT_FALSE(doc["properties"].contains("path_aliases"));
    for (auto it = doc["properties"].begin(); it != doc["properties"].end(); ++it)
        EXPECT_FALSE(it.value().contains("title")) << it.key();
}

TEST_F(SettingsSchema, DefinitionNamesInTheOrderMet)
{
    std::vector<std::string> names;
    for (auto it = doc["definitions"].begin(); it != doc["definitions"].end(); ++it)
        names.push_back(it.key());
    // A definition comes before those it refers to: toolbar leads to Settings, whose display leads
    // to Display. A second type with the same short name gets a number, hence Presentation2, while
    // the ostrel:: names stay qualified.
    EXPECT_EQ(names, (std::vector<std::string> { "Settings", "Display", "ThemeSource", "Presentation", "Presentation2",
                                                 "SavedLocation", "ProviderPath", "TrustUsage", "Profile", "Protocol",
                                                 "ostrel::vscode::VSCodeSettings", "ostrel::updates::Preferences",
                                                 "ostrel::updates::Policy", "ostrel::updates::Decision" }));
    // The name list alone would still pass if the two Presentation types swapped places; the enum
    // here and the description below tell which is which.
    EXPECT_EQ(compact(definition("Presentation2")["enum"]), R"(["auto","text","hex","dump","media","extension","archive"])");
    EXPECT_EQ(definition("Presentation")["description"],
              "Presentation is independent for each pane. Brief retains the original layout.");
}

TEST_F(SettingsSchema, PropertySchemas)
{
    // Draft-07 ignores members beside a $ref, so a reference with a default is wrapped in allOf,
    // as for toolbar. A nullable plain type widens its type list, as for icon_theme, while a
    // nullable reference needs anyOf, as for color_theme. In these raw strings \n is a backslash
    // and an n, just as JSON writes a line break.
    const std::pair<const char*, std::string_view> cases[] = {
        { "toolbar", R"({"default":{"display":"icons","layouts":{}},"allOf":[{"$ref":"#/definitions/Settings"}]})" },
        { "theme", R"({"type":"string","default":"ayu"})" },
        { "color_theme", R"({"anyOf":[{"$ref":"#/definitions/ThemeSource"},{"type":"null"}]})" },
        { "icon_theme", R"({"type":["string","null"],"default":null})" },
        { "presentations",
          R"({"type":["array","null"],"items":{"$ref":"#/definitions/Presentation"},"minItems":2,"maxItems":2,"default":null})" },
        { "viewer_presentations",
          R"({"type":"object","additionalProperties":{"$ref":"#/definitions/Presentation2"},"description":"Preferred read-only viewer for each file extension or extensionless filename."})" },
        { "font_size", R"({"type":"number","format":"float","default":13.0})" },
        { "left", R"({"type":"array","items":{"$ref":"#/definitions/SavedLocation"},"default":["/home/builder"]})" },
        { "active_pane", R"({"type":"integer","format":"uint64","minimum":0,"default":0})" },
        { "trusted_folders",
          R"({"type":"array","items":{"type":"string"},"description":"Folders whose code language servers and VS Code extensions may run,\nfor example build scripts. Subfolders are trusted too."})" },
        { "pathAliases", R"({"type":"object","additionalProperties":{"type":"string"}})" },
    };
    for (const auto& [name, schema] : cases)
        EXPECT_EQ(compact(property(name)), schema) << name;
    EXPECT_EQ(compact(property("vscode")["allOf"]), R"([{"$ref":"#/definitions/ostrel::vscode::VSCodeSettings"}])");
    // The 12 here is also the default of interval_hours in the Preferences definition, checked in
    // DefinitionSchemas; the two must agree.
    EXPECT_EQ(compact(property("vscode")["default"]["updates"]),
              R"({"check":true,"automatic":true,"interval_hours":12,"extensions":{}})");
}

TEST_F(SettingsSchema, DefinitionSchemas)
{
    EXPECT_EQ(compact(definition("ThemeSource")["required"]), R"(["path","root"])");
    EXPECT_EQ(definition("ThemeSource")["additionalProperties"], false);
    EXPECT_EQ(compact(definition("Profile")["required"]), R"(["protocol","name"])");
    EXPECT_EQ(compact(definition("Profile")["properties"]["awsProfile"]), R"({"type":"string","default":""})");
    // credentialId is not in the required list above either, so a profile may leave it out and the
    // schema names no value to stand in.
    EXPECT_FALSE(definition("Profile")["properties"]["credentialId"].contains("default"));
    // Unlike ThemeSource, this definition accepts missing and unknown members alike.
    EXPECT_FALSE(definition("TrustUsage").contains("required"));
    EXPECT_FALSE(definition("TrustUsage").contains("additionalProperties"));
    // Draft-07 does not define the format uint64, so it is the minimum of 0 that makes a validator
    // reject -1.
    EXPECT_EQ(compact(definition("TrustUsage")["properties"]["last_used"]),
              R"({"type":"integer","format":"uint64","minimum":0,"default":0})");
    EXPECT_EQ(compact(definition("Settings")["properties"]["display"]),
              R"({"default":"icons","allOf":[{"$ref":"#/definitions/Display"}]})");
    // Read as a value, not through compact, so the quotes around the symbols are compared without
    // JSON escapes.
    EXPECT_EQ(definition("Settings")["properties"]["layouts"]["description"],
              "Ordered command IDs. \"|\" separates groups, \"*\" adds flexible space and \"@panel\" inserts the "
              "contextual group.");
    EXPECT_EQ(compact(definition("ostrel::updates::Policy")["properties"]["automatic"]), R"({"type":["boolean","null"],"default":null})");
    EXPECT_EQ(compact(definition("ostrel::updates::Policy")["properties"]["runtime"]),
              R"({"default":"ask","allOf":[{"$ref":"#/definitions/ostrel::updates::Decision"}]})");
    EXPECT_EQ(compact(definition("ostrel::updates::Preferences")["properties"]["interval_hours"]),
              R"({"type":"integer","format":"uint32","minimum":0,"default":12})");
    const auto& vscode = definition("ostrel::vscode::VSCodeSettings")["properties"];
    EXPECT_EQ(compact(vscode["configuration"]), R"({"type":"object","additionalProperties":true,"default":{}})");
    // Open only at the inner level: {"a":{"b":1}} is valid, {"a":1} is not.
    EXPECT_EQ(compact(vscode["workspaces"]),
              R"({"type":"object","additionalProperties":{"type":"object","additionalProperties":true}})");
    EXPECT_FALSE(vscode["locale"].contains("default"));
    EXPECT_EQ(compact(vscode["updates"]["allOf"]), R"([{"$ref":"#/definitions/ostrel::updates::Preferences"}])");
    // A misspelt member ("nodeMirror") is reported by the schema, though reading ignores it.
    EXPECT_EQ(definition("ostrel::vscode::VSCodeSettings")["additionalProperties"], false);
    EXPECT_FALSE(vscode.contains("nodeMirror"));
    // The definition refers to itself through source, so locations can nest. Its object forms are
    // not closed, so one with format, source and member also fits the last form, which asks only
    // for source and member; anyOf accepts that double match where oneOf would refuse it.
    EXPECT_EQ(compact(definition("SavedLocation")),
              R"({"anyOf":[{"type":"string"},)"
              R"({"type":"object","properties":{"format":{"type":"string"},"source":{"$ref":"#/definitions/SavedLocation"},"member":{"type":"string"}},"required":["format","source","member"]},)"
              R"({"type":"object","properties":{"uri":{"$ref":"#/definitions/ProviderPath"}},"required":["uri"]},)"
              R"({"type":"object","properties":{"archive":{"type":"string"},"member":{"type":"string"}},"required":["archive","member"]},)"
              R"({"type":"object","properties":{"source":{"$ref":"#/definitions/SavedLocation"},"member":{"type":"string"}},"required":["source","member"]}]})");
}

} // namespace

namespace {

using app::settings::builtin_configuration_schema;
using app::settings::settings_json_schema;

TEST(SettingsJsonSchema, FolderSchemaLeavesOutMachineAndApplicationSettings)
{
    auto registry = builtin_configuration_schema();
    auto folder = settings_json_schema(registry, { "zig" }, true, "language");
    auto user = settings_json_schema(registry, { "zig" }, false, "configurationLanguage");
    const auto& folder_keys = folder["definitions"]["language"]["properties"];
    EXPECT_FALSE(folder_keys.contains("files.hotExit"));
    // Shows that the folder schema drops particular keys and is not simply empty.
    EXPECT_TRUE(folder_keys.contains("files.encoding"));
    EXPECT_TRUE(user["definitions"]["configurationLanguage"]["properties"].contains("files.hotExit"));
    EXPECT_EQ(folder["definitions"]["language"]["additionalProperties"], false);
    EXPECT_EQ(folder["additionalProperties"], false);
    // Language blocks: the built-in 18 and the extensions' ids by name, any run of blocks by pattern.
    for (const char* block : { "[python]", "[plaintext]", "[zig]" })
        EXPECT_EQ(folder["properties"][block], json::Value({ { "$ref", "#/definitions/language" } })) << block;
    EXPECT_FALSE(folder["properties"].contains("[python"));
    // As a regular expression, this takes one or more bracketed names: "[python][zig]" matches,
    // "[python" and "[]" do not.
    EXPECT_EQ(folder["patternProperties"].begin().key(), "^(\\[[^\\[\\]]+\\])+$");
    // The root is closed, so without this entry a file naming its own schema would be reported for
    // it.
    EXPECT_EQ(folder["properties"]["$schema"], json::Value({ { "type", "string" }, { "format", "uri-reference" } }));
    // JSON Pointer escaping: "~" becomes "~0" and "/" becomes "~1". The tilde has to go first, or
    // the "~1" made from a slash would turn into "~01".
    EXPECT_EQ(app::settings::definition_reference("a~b/c"), "#/definitions/a~0b~1c");
}

TEST(SettingsJsonSchema, ProfileSchemaCarriesTheRegistryUnderVscode)
{
    // Here configuration and workspaces carry the registry's settings, where the plain document
    // above accepts any member.
    auto schema = app::settings::profile_settings_schema(builtin_configuration_schema(), {}, "/home/builder");
    const auto& vscode = schema["definitions"]["ostrel::vscode::VSCodeSettings"]["properties"];
    EXPECT_EQ(vscode["configuration"]["definitions"]["configurationLanguage"]["type"], "object");
    EXPECT_EQ(vscode["workspaces"]["type"], "object");
    EXPECT_TRUE(vscode["workspaces"]["additionalProperties"]["definitions"].contains("workspacesLanguage"));
    // A reference starting with "#/definitions/" resolves from the document root, so the nested
    // definitions must be present there too. Their different names keep the configuration and
    // workspaces variants from overwriting each other.
    EXPECT_TRUE(schema["definitions"].contains("configurationLanguage"));
    EXPECT_TRUE(schema["definitions"].contains("workspacesLanguage"));
    EXPECT_EQ(schema["$schema"], "http://json-schema.org/draft-07/schema#");
}

} // namespace
