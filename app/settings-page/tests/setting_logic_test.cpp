/*
 * Checks the page's free functions on small hand-written schemas and settings, with no window or
 * settings file. Most tests walk a table of cases and print the failing input beside the result.
 * The Markdown test chains two functions: plain text is taken from the already linked text, so
 * that a reference reads as the title of its setting.
 */
#include <gtest/gtest.h>

#include "app/settings-page/setting_logic.hpp"

namespace {

namespace json = base::json;
using app::settings_page::EditorForm;

json::Value parse(const char* text) { return json::parse(text).value(); }

TEST(SettingLogic, BuiltinSectionsMatchEveryWordOfTheSearch)
{
    using V = std::vector<std::size_t>;
    struct Case {
        const char* search;
        V sections;
    };
    // The numbers are places in a list of eleven built-in sections, so the table changes with that
    // list. An empty search has no word that could fail and returns them all; `size font` needs
    // both words in any order and keeps only 8 of the 7 and 8 that `font` finds.
    const Case cases[] = {
        { "", V { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } },
        { "font", V { 7, 8 } },
        { "size font", V { 8 } },
        { "vscode.node", V { 1 } },
        { "hidden files", V { 4 } },
        { "pane", V { 6 } },
        { "auto", V { 0 } },
        { "nothing-here", V {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::settings_page::matching_builtin_sections(c.search), c.sections) << c.search;
}

TEST(SettingLogic, SourceTextSaysWhereTheValueComesFrom)
{
    app::settings::ConfigurationRegistry registry;
    registry.default_sources["git.enabled"] = "Git";
    registry.restricted_keys = { "git.autofetch" };
    app::settings::Settings profile;
    profile.vscode.configuration = parse(R"({"editor.tabSize": 2, "[rust]": {"editor.tabSize": 4}})");
    profile.vscode.workspaces["/w"] = parse(R"({"files.exclude": {}})");
    using Address = app::settings::SettingAddress;
    struct Case {
        Address target;
        bool workspace, restricted, stored;
        const char* text;
    };
    // Being restricted wins over a stored value. It covers the listed key and the keys below it,
    // split at a dot: `git.autofetch.period` is ignored, but `git.autofetchx` only shares letters
    // and reads as a workspace override.
    const Case cases[] = {
        { { "git.enabled", {}, {} }, false, false, false, "Default from Git" },
        { { "x.unknown", {}, {} }, false, false, false, "No default" },
        { { "editor.tabSize", "/w", {} }, true, false, false, "User override" }, // no Reset: nothing stored here
        { { "files.exclude", "/w", {} }, true, false, false, "Inherited from profile workspace settings" },
        { { "git.autofetch", "/w", {} }, true, true, true, "Ignored in Restricted Mode" },
        { { "git.autofetch.period", "/w", {} }, true, true, true, "Ignored in Restricted Mode" },
        { { "git.autofetchx", "/w", {} }, true, true, true, "Workspace override" },
        { { "editor.tabSize", {}, "rust" }, false, false, true, "User override" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::settings_page::setting_source_text(registry, profile, c.target, c.workspace, c.restricted, c.stored),
                  c.text)
            << c.target.key;
}

TEST(SettingLogic, EditorFormFollowsTheSchema)
{
    struct Case {
        const char* schema;
        std::optional<const char*> value;
        EditorForm form;
        bool plain_boolean;
    };
    // The present value decides as well as the schema: with only `a` declared, `{"a": true}` gets
    // the object form, while `{"b": true}` holds an undeclared member and goes to settings.json.
    // So do a string where a list is expected, an empty enum and a union of types.
    const Case cases[] = {
        { R"({"type": "string"})", std::nullopt, EditorForm::Scalar, false },
        { R"({"type": "boolean"})", std::nullopt, EditorForm::Scalar, true },
        { R"({"type": "boolean", "enum": [true, false]})", std::nullopt, EditorForm::Scalar, false },
        { R"({"type": "string", "enum": []})", std::nullopt, EditorForm::EditInSettingsJson, false },
        { R"({"type": ["string", "null"]})", std::nullopt, EditorForm::EditInSettingsJson, false },
        { R"({"type": "object", "properties": {"a": {"type": "boolean"}}})", R"({"a": true})", EditorForm::Object, false },
        { R"({"type": "object", "properties": {"a": {"type": "boolean"}}})", R"({"b": true})", EditorForm::EditInSettingsJson, false },
        { R"({"type": "array", "items": {"type": "string"}})", R"(["x"])", EditorForm::List, false },
        { R"({"type": "array", "items": {"type": "object"}})", R"([{}])", EditorForm::EditInSettingsJson, false },
        { R"({"type": "array", "items": {"type": "string"}})", R"("x")", EditorForm::EditInSettingsJson, false },
    };
    for (const Case& c : cases) {
        std::optional<json::Value> value;
        if (c.value)
            value = parse(*c.value);
        EXPECT_EQ(app::settings_page::choose_editor(parse(c.schema), value), c.form) << c.schema;
        EXPECT_EQ(app::settings_page::is_plain_boolean(parse(c.schema)), c.plain_boolean) << c.schema;
    }
}

TEST(SettingLogic, ChoiceOptionsLabelsAndKeys)
{
    // The arrays run beside `enum` by index and may be shorter or hold null. Label 1 is null, so
    // the value 2 is shown; label 2 is missing, so `on` is. Description 0 has a null Markdown
    // entry and falls back to `empty`, description 1 prefers Markdown to `x`, and index 3 has
    // neither.
    auto schema = parse(R"({"enum": ["", 2, "on", "off"], "enumItemLabels": ["None", null],
                            "markdownEnumDescriptions": [null, "**two**"], "enumDescriptions": ["empty", "x", "yes"]})");
    auto options = app::settings_page::choice_options(schema);
    ASSERT_EQ(options.size(), 4u);
    EXPECT_EQ(options[0].label, "None");
    EXPECT_EQ(options[1].label, "2");
    EXPECT_EQ(options[2].label, "on");
    EXPECT_EQ(options[0].description, "empty");
    EXPECT_FALSE(options[0].is_markdown);
    EXPECT_EQ(options[1].description, "**two**");
    EXPECT_TRUE(options[1].is_markdown);
    EXPECT_EQ(options[3].description, "");
    // An empty string without a label is shown as a pair of quotes, so that the option is not
    // blank.
    EXPECT_EQ(app::settings_page::choice_options(parse(R"({"enum": [""]})"))[0].label, "\"\"");

    EXPECT_EQ(app::settings_page::choice_button_text(options, json::Value(2), false), "2");
    EXPECT_EQ(app::settings_page::choice_button_text(options, json::Value("other"), false), "other");
    EXPECT_EQ(app::settings_page::choice_button_text(options, std::nullopt, false), "Select\u2026");
    EXPECT_EQ(app::settings_page::choice_button_text(options, std::nullopt, true), "Add item\u2026");

    using app::settings_page::choice_menu_key;
    // With four options the highlight stops at 0 and 3 instead of wrapping, and a key the menu
    // does not know gives no result.
    EXPECT_EQ(choice_menu_key("up", 0, 4)->highlighted, 0u);
    EXPECT_EQ(choice_menu_key("down", 3, 4)->highlighted, 3u);
    EXPECT_EQ(choice_menu_key("end", 0, 4)->highlighted, 3u);
    EXPECT_TRUE(choice_menu_key("space", 2, 4)->confirm);
    EXPECT_TRUE(choice_menu_key("escape", 2, 4)->close);
    EXPECT_FALSE(choice_menu_key("a", 2, 4));
}

TEST(SettingLogic, ElementIdsOfTargets)
{
    using app::settings::SettingTarget;
    SettingTarget whole { { "editor.tabSize", {}, {} }, SettingTarget::Whole {} };
    SettingTarget member { { "files.exclude", {}, {} }, SettingTarget::Property { "**/.git" } };
    SettingTarget item { { "files.list", {}, {} }, SettingTarget::ListItem { json::Value::array(), 3 } };
    EXPECT_EQ(app::settings_page::setting_element_id(whole), "setting-editor.tabSize");
    EXPECT_EQ(app::settings_page::setting_element_id(member), "setting-files.exclude/**/.git");
    EXPECT_EQ(app::settings_page::setting_element_id(item), "setting-files.list/3");
}

TEST(SettingLogic, SettingReferencesInMarkdownBecomeLinksAndPlainTextDropsMarkup)
{
    using app::settings_page::link_setting_references;
    using app::settings_page::markdown_plain_text;
    // The brackets in the title would be read as part of the link's own syntax, so the linked text
    // must carry them escaped.
    auto title_of = [](std::string_view key) -> std::optional<std::string> {
        if (key == "editor.tabSize")
            return "Editor: Tab [Size]";
        return std::nullopt;
    };
    struct Case {
        const char* markdown;
        const char* linked;
        const char* plain;
    };
    // Only a known key between two hashes becomes a link, with or without backticks; the heading
    // case has no closing hash, and a code block is left alone. Plain text then drops marks,
    // addresses and tags, and joins lines with a space.
    const Case cases[] = {
        { "See `#editor.tabSize#`.", "See [Editor: Tab \\[Size\\]](<#editor.tabSize>).", "See Editor: Tab [Size]." },
        { "See #editor.tabSize# too", "See [Editor: Tab \\[Size\\]](<#editor.tabSize>) too", "See Editor: Tab [Size] too" },
        { "Unknown `#other.key#` stays", "Unknown `#other.key#` stays", "Unknown #other.key# stays" },
        { "# Heading #editor.tabSize", "# Heading #editor.tabSize", "Heading #editor.tabSize" },
        { "```\n#editor.tabSize#\n```\nafter", "```\n#editor.tabSize#\n```\nafter", "#editor.tabSize# after" },
        { "**Bold** and [a link](https://example.com) and <b>html</b>",
          "**Bold** and [a link](https://example.com) and <b>html</b>", "Bold and a link and html" },
        { "- one\n- two", "- one\n- two", "one two" },
    };
    for (const Case& c : cases) {
        std::string linked = link_setting_references(c.markdown, title_of);
        EXPECT_EQ(linked, c.linked) << c.markdown;
        EXPECT_EQ(markdown_plain_text(linked), c.plain) << c.markdown;
    }
    EXPECT_EQ(app::settings_page::setting_link_key("#editor.tabSize"), "editor.tabSize");
    // Refused are an empty key, a fragment of a web address, a key with a space and a key without
    // its hash.
    for (const char* url : { "#", "https://x/#a", "#a b", "editor.tabSize" })
        EXPECT_EQ(app::settings_page::setting_link_key(url), std::nullopt) << url;
}

} // namespace
