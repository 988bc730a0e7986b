/*
 * Checks the settings registry through its public functions: how titles are made from keys, what
 * the built-in sections hold, how extensions add properties and defaults, and how one value is
 * resolved for a language through the user and workspace layers. JSON goes in as text through `j`
 * and comes back as text through `compact`, so an expectation covers a value's type as well as its
 * content. Tests that need a registry build their own and pass it to functions that change it, so
 * the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include "app/settings/configuration.hpp"

namespace {

using app::settings::ConfigurationRegistry;
namespace json = base::json;

json::Value j(std::string_view text) { return json::parse(text).value(); }
// A string keeps its quotes here, which is why text is expected as R"("onExit")" while a number is
// expected as "4".
std::string compact(const json::Value& v) { return json::write(v, json::Style::Compact).value(); }

TEST(Configuration, HumanizeKeySegment)
{
    // A new word starts where a lower-case letter or digit meets a capital ("b2C" gives "B2 C")
    // and at the last capital of a run before a lower-case letter ("HTMLParser" gives "HTML
    // Parser"). Dashes, underscores and spaces separate words, and a run of them gives one space.
    // A slash does not separate, so only the first letter of "js/ts" is raised.
    const std::pair<std::string_view, std::string_view> cases[] = {
        { "tabSize", "Tab Size" }, { "HTMLParser", "HTML Parser" }, { "b2C", "B2 C" }, { "my-ext", "My Ext" },
        { "js/ts", "Js/ts" },      { "snake_case key", "Snake Case Key" }, { "", "" },  { "éclairÉtoile", "Éclair Étoile" },
        { "ABC", "ABC" },          { "x--y", "X Y" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(app::settings::humanize_key_segment(in), out) << in;
}

TEST(Configuration, BuiltInSections)
{
    ConfigurationRegistry r = app::settings::builtin_configuration_schema();
    // A new built-in setting changes both counts here and the one in EachBuiltInRegistryIsItsOwn.
    // A null default, like that of `editor.defaultFormatter`, is still an entry.
    EXPECT_EQ(r.properties.size(), 29u);
    EXPECT_EQ(r.defaults.size(), 29u);
    // Defaults keep the order of registration: sorted by key, the "editor." settings would come
    // before "files.hotExit".
    EXPECT_EQ(r.defaults.begin().key(), "files.hotExit");
    EXPECT_EQ(r.default_sources.at("files.hotExit"), "Files");
    EXPECT_EQ(r.default_sources.at("editor.tabSize"), "Text Editor");
    // The whole set is compared, so a further restricted built-in has to be added here as well.
    EXPECT_EQ(r.restricted_keys, (std::set<std::string> { "editor.typescriptProvider", "git.autofetch" }));
    for (const auto& [key, property] : r.properties)
        EXPECT_FALSE(property.source_title) << key;

    // The leading segment goes when the section already says it ("files.hotExit" becomes "Hot
    // Exit") and otherwise stays, as in "Workbench: Editor Associations". "Check Interval (hours)"
    // cannot come from its key, so a title given in the schema wins over the derived one.
    const std::pair<std::string_view, std::string_view> titles[] = {
        { "files.hotExit", "Hot Exit" },
        { "files.encoding", "Encoding" },
        { "ostrel.updateIntervalHours", "Check Interval (hours)" },
        { "workbench.editorAssociations", "Workbench: Editor Associations" },
        { "editor.inlayHints.enabled", "Inlay Hints: Enabled" },
        { "editor.semanticHighlighting.enabled", "Semantic Highlighting: Enabled" },
        { "js/ts.inlayHints.variableTypes.enabled", "Js/ts: Inlay Hints: Variable Types: Enabled" },
    };
    for (const auto& [key, title] : titles)
        EXPECT_EQ(r.properties.at(std::string(key)).title, title);
    EXPECT_EQ(r.properties.at("git.autofetch").category, "Git");
    EXPECT_TRUE(r.defaults["ostrel.updateIntervalHours"].is_number_integer());
    EXPECT_EQ(compact(r.defaults["extensions.allowed"]), R"({"*":true})");
    EXPECT_TRUE(r.defaults["editor.defaultFormatter"].is_null());
}

// Every caller registers into a registry of its own: what one adds never shows in the next,
// and each has a revision of its own for the views that cache by it.
TEST(Configuration, EachBuiltInRegistryIsItsOwn)
{
    ConfigurationRegistry first = app::settings::builtin_configuration_schema();
    // Taken before the registration and the edit below, so that the second registry is compared
    // with both the starting and the current revision of the first.
    std::uint64_t before = first.revision;
    app::settings::register_configuration(first, "ext", "My Ext",
        j(R"({"properties": {"ext.size": {"type": "number", "default": 3}}})"));
    first.defaults["files.hotExit"] = "off";
    ConfigurationRegistry second = app::settings::builtin_configuration_schema();
    EXPECT_FALSE(second.properties.contains("ext.size"));
    EXPECT_EQ(second.properties.size(), 29u);
    EXPECT_EQ(compact(second.defaults["files.hotExit"]), R"("onExit")");
    EXPECT_NE(second.revision, before);
    EXPECT_NE(second.revision, first.revision);
    EXPECT_NE(app::settings::builtin_configuration_schema().revision, second.revision);
}

TEST(Configuration, RegisteringContributions)
{
    // A contribution may be one section or an array of sections; an array of one must give the
    // same category and title as the bare object.
    ConfigurationRegistry single;
    app::settings::register_configuration(single, "ext", "My Ext",
                                j(R"({"title": "My Ext", "properties": {"ext.fooBar": {"type": "integer"}}})"));
    ConfigurationRegistry one_of_array;
    app::settings::register_configuration(one_of_array, "ext", "My Ext",
                                j(R"([{"title": "My Ext", "properties": {"ext.fooBar": {"type": "integer"}}}])"));
    EXPECT_EQ(single.properties.at("ext.fooBar").category, one_of_array.properties.at("ext.fooBar").category);
    EXPECT_EQ(single.properties.at("ext.fooBar").title, "Foo Bar");
    EXPECT_EQ(one_of_array.properties.at("ext.fooBar").title, "Foo Bar");
    // With no default in the schema, the type supplies one: 0 for an integer here, false for the
    // boolean `second.c` below.
    EXPECT_EQ(compact(single.defaults["ext.fooBar"]), "0");
    EXPECT_EQ(single.properties.at("ext.fooBar").source_title, "My Ext");

    ConfigurationRegistry r;
    // Three sections in one call. The last has a string where its properties should be and is
    // passed over without losing the others; a title of spaces counts as no title.
    app::settings::register_configuration(r, "ext", "My Ext", j(R"([
        {"id": "first", "title": "General", "properties": {"first.a.b": {"type": ["string", "null"], "restricted": true},
                                                           "first.n": {"default": null, "title": "   "}}},
        {"id": "second", "title": "Advanced", "properties": {"second.c": {"type": "boolean", "title": "Custom"}}},
        {"properties": "not an object"}
    ])"));
    EXPECT_EQ(r.properties.at("first.a.b").category, "My Ext \u203A General");
    // The section's id "first" is dropped from "first.a.b", and the segments left are joined with
    // a colon.
    EXPECT_EQ(r.properties.at("first.a.b").title, "A: B");
    // A list of types implies no default, so the key is absent. `first.n` differs: its null was
    // written out and is kept as an entry.
    EXPECT_FALSE(r.defaults.contains("first.a.b"));
    EXPECT_TRUE(r.restricted_keys.contains("first.a.b"));
    EXPECT_TRUE(r.defaults.contains("first.n"));
    EXPECT_EQ(r.properties.at("first.n").title, "N");
    EXPECT_EQ(r.properties.at("second.c").title, "Custom");
    EXPECT_EQ(r.properties.at("second.c").category, "My Ext \u203A Advanced");

    // A later registration replaces the record but keeps an earlier default it cannot replace.
    app::settings::register_configuration(r, "ext", "My Ext", j(R"({"properties": {"second.c": {"description": "d"}}})"));
    // The new record has neither type nor default, so the false that came from the boolean type
    // stays.
    EXPECT_EQ(compact(r.defaults["second.c"]), "false");
    // This section has no id to drop from the key, and the title "Custom" went with the replaced
    // record.
    EXPECT_EQ(r.properties.at("second.c").title, "Second: C");

    // The section's name is dropped only as a whole segment before a dot. A key equal to it keeps
    // its word, and "editorX" merely begins with the same letters.
    EXPECT_EQ(app::settings::configuration_property_title("editor", json::Value(), "editor"), "Editor");
    EXPECT_EQ(app::settings::configuration_property_title("editorX.y", json::Value(), "editor"), "Editor X: Y");
}

TEST(Configuration, DeepMergeAndDefaultsGate)
{
    json::Value a = j(R"({"a": {"b": 1, "c": 2}})");
    // Objects merge member by member: `b` becomes 3 and `c` keeps its 2.
    app::settings::merge_json(a, j(R"({"a": {"b": 3}})"));
    EXPECT_EQ(compact(a), R"({"a":{"b":3,"c":2}})");
    json::Value l = j(R"({"a": [1, 2]})");
    // Arrays are replaced whole: [1, 2] overlaid with [3] gives [3], not [3, 2].
    app::settings::merge_json(l, j(R"({"a": [3], "n": {"x": 1}})"));
    EXPECT_EQ(compact(l), R"({"a":[3],"n":{"x":1}})");

    ConfigurationRegistry r = app::settings::builtin_configuration_schema();
    // Defaults from extensions are refused for these keys, restricted or not. An unknown key is
    // let through, since it may be the extension's own.
    for (const char* refused : { "git.autofetch", "editor.typescriptProvider", "editor.formatOnSave", "files.hotExit",
                                 "ostrel.shell" })
        EXPECT_FALSE(app::settings::allows_configuration_default(r, refused)) << refused;
    EXPECT_TRUE(app::settings::allows_configuration_default(r, "editor.tabSize"));
    EXPECT_TRUE(app::settings::allows_configuration_default(r, "unknown.key"));

    // One call covers each outcome: a refused key keeps its old default, a refused key inside
    // "[python]" is cut out while the rest of the block stays, "[go]" is left with nothing and
    // gets no entry, and "[rust]" is no object and is dropped.
    app::settings::apply_configuration_defaults(r, "Ext", j(R"({
        "editor.tabSize": 4, "files.hotExit": "off", "ext.newKey": [1],
        "[python]": {"editor.tabSize": 8, "editor.formatOnSave": true}, "[go]": {"ostrel.shell": "x"}, "[rust]": 3,
        "workbench.editorAssociations": {"*.x": "v"}})"));
    EXPECT_EQ(compact(r.defaults["editor.tabSize"]), "4");
    EXPECT_EQ(compact(r.defaults["files.hotExit"]), R"("onExit")");
    EXPECT_EQ(compact(r.defaults["[python]"]), R"({"editor.tabSize":8})");
    EXPECT_FALSE(r.defaults.contains("[go]"));
    EXPECT_FALSE(r.defaults.contains("[rust]"));
    EXPECT_EQ(r.override_keys, std::set<std::string> { "[python]" });
    EXPECT_EQ(r.default_sources.at("editor.tabSize"), "Ext");
    // A key nobody registered gets a property whose type is read off the default: [1] makes it an
    // array.
    EXPECT_EQ(compact(r.properties.at("ext.newKey").schema), R"({"type":"array"})");
    EXPECT_EQ(r.properties.at("ext.newKey").title, "Ext: New Key");
    EXPECT_EQ(compact(r.defaults["workbench.editorAssociations"]), R"({"*.x":"v"})");
}

TEST(Configuration, EffectiveValuesThroughLayersAndLanguageBlocks)
{
    ConfigurationRegistry r = app::settings::builtin_configuration_schema();
    json::Value user = j(R"({"editor.tabSize": 4, "[python]": {"editor.tabSize": 8}, "ostrel.shell": "/bin/zsh"})");
    auto tab = [&](const json::Value* ws, std::optional<std::string> lang) {
        auto v = app::settings::effective_configuration(r, "editor.tabSize", user, ws, true, lang);
        return v ? compact(*v) : "none";
    };
    // Within the user's layer the "[python]" block (8) beats the plain value (4); a language
    // without a block falls back to the plain one.
    EXPECT_EQ(tab(nullptr, "python"), "8");
    EXPECT_EQ(tab(nullptr, "plaintext"), "4");
    EXPECT_EQ(tab(nullptr, std::nullopt), "4");
    json::Value ws = j(R"({"[javascript][python]": {"editor.tabSize": 6}, "editor.tabSize": 3})");
    EXPECT_EQ(tab(&ws, "python"), "6"); // a later layer wins over the user's own block
    EXPECT_EQ(tab(&ws, "javascript"), "6");
    EXPECT_EQ(tab(&ws, std::nullopt), "3");

    // Within one layer, a block for several languages comes before the language's own block.
    json::Value shared = j(R"({"[python]": {"editor.tabSize": 8}, "[javascript][python]": {"editor.tabSize": 6}})");
    // Although the shared block is written second, it is applied first: 6, then 8 from the
    // language's own block. The order in the text does not decide.
    EXPECT_EQ(compact(*app::settings::effective_configuration(r, "editor.tabSize", shared, nullptr, true, "python")), "8");

    // The workspace value is ignored even with the flag true, so for this key it is the setting
    // itself that rules the workspace out.
    json::Value app_ws = j(R"({"ostrel.shell": "/bin/evil"})");
    EXPECT_EQ(compact(*app::settings::effective_configuration(r, "ostrel.shell", user, &app_ws, true, std::nullopt)),
              R"("/bin/zsh")");

    // The same restricted setting is written twice, dotted and nested. With the flag false both
    // must be dropped, which leaves the built-in false; asking for the parent "git" returns the
    // nested object without that member. With the flag true the dotted value wins over the nested
    // "all".
    json::Value git_ws = j(R"({"git.autofetch": true, "git": {"autofetch": "all", "autofetchPeriod": 5}})");
    EXPECT_EQ(compact(*app::settings::effective_configuration(r, "git.autofetch", json::Value::object(), &git_ws, false,
                                                    std::nullopt)),
              "false");
    EXPECT_EQ(compact(*app::settings::effective_configuration(r, "git", json::Value::object(), &git_ws, false, std::nullopt)),
              R"({"autofetchPeriod":5})");
    EXPECT_EQ(compact(*app::settings::effective_configuration(r, "git.autofetch", json::Value::object(), &git_ws, true,
                                                    std::nullopt)),
              "true");
    // A key with no value in any layer and no default gives an empty result, not a JSON null.
    EXPECT_FALSE(app::settings::effective_configuration(r, "nobody.has", user, nullptr, true, std::nullopt));
}

TEST(Configuration, ContributionText)
{
    // Text wrapped in percent signs is a placeholder and counts as missing, as do a lone "%", an
    // empty string and a number. An object gives the text of its `value`.
    json::Value m = j(R"({"a": "%displayName%", "b": {"value": "Real"}, "c": "", "d": "%", "e": "Plain", "f": 3})");
    EXPECT_FALSE(app::settings::localised_text(m, "a"));
    EXPECT_EQ(app::settings::localised_text(m, "b"), "Real");
    EXPECT_FALSE(app::settings::localised_text(m, "c"));
    EXPECT_FALSE(app::settings::localised_text(m, "d"));
    EXPECT_FALSE(app::settings::localised_text(m, "f"));
    EXPECT_FALSE(app::settings::localised_text(m, "missing"));
    // Lines follow the order of the names asked for, not that of the JSON, and a name without text
    // is skipped.
    EXPECT_EQ(app::settings::describe_fields(m, { "key", "e", "b" }), (std::vector<std::string> { "e: Plain", "b: Real" }));
    EXPECT_EQ(app::settings::elements_of(j("[1, 2]")).size(), 2u);
    // Anything but an array stands as a single element, so even an empty object counts as one.
    EXPECT_EQ(app::settings::elements_of(j("{}")).size(), 1u);
    EXPECT_EQ(app::settings::humanize_identifier("iconThemes"), "Icon Themes");
    EXPECT_EQ(app::settings::humanize_identifier("commands"), "Commands");

    // The type ends at the first dot, modifiers follow between dots, and the language comes after
    // the colon. An empty selector gives an empty type rather than a failure.
    EXPECT_EQ(app::settings::parse_semantic_token_selector("variable.readonly.static:java"),
              (app::settings::SemanticTokenSelector { "variable", { "readonly", "static" }, "java" }));
    EXPECT_EQ(app::settings::parse_semantic_token_selector("type"), (app::settings::SemanticTokenSelector { "type", {}, std::nullopt }));
    EXPECT_EQ(app::settings::parse_semantic_token_selector(""), (app::settings::SemanticTokenSelector { "", {}, std::nullopt }));
}

} // namespace
