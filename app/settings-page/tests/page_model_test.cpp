/*
 * Checks the page's model without a window: how registry keys fall into sections, how a search is
 * parsed, how the category tree answers keys and which rows the body lists. Most tests start from
 * the fixed registry of `sample_registry` and pass it with the page's state to free functions.
 * Entries and rows are plain results, so a test asks for them again after each change of state.
 */
#include <gtest/gtest.h>

#include "app/settings-page/page_model.hpp"

namespace {

using app::settings::ConfigurationProperty;
using app::settings::ConfigurationRegistry;
using app::settings_page::SettingsSection;
using Kind = SettingsSection::Kind;
namespace json = base::json;

SettingsSection top(Kind kind) { return { kind, {}, {} }; }

// A registry with a few built-in keys of each page and two extensions.
ConfigurationRegistry sample_registry(std::size_t editor_keys = 3)
{
    ConfigurationRegistry r;
    // A key without a source counts as the program's own; one with a source belongs to that
    // extension. The category then tells the extension's main page from its sub-sections: `Alpha`
    // equals the source, `Alpha › Lint` does not.
    auto add = [&](std::string key, std::string category, std::string title, std::optional<std::string> source,
                   json::Value schema = json::Value::object()) {
        r.properties[key] = ConfigurationProperty { std::move(category), std::move(title), std::move(source), std::move(schema) };
    };
    // Numbering from 100 keeps the names three digits wide, so text order and number order agree
    // up to the 59 keys the limit test asks for (`k100` to `k158`).
    for (std::size_t i = 0; i < editor_keys; ++i)
        add("editor.k" + std::to_string(100 + i), "Text Editor", "Key " + std::to_string(i), std::nullopt);
    add("editor.tabSize", "Text Editor", "Tab Size", std::nullopt,
        json::Value::object({ { "description", "The number of spaces a Tab is equal to." } }));
    add("files.hotExit", "Files", "Hot Exit", std::nullopt, json::Value::object({ { "scope", "application" } }));
    add("update.mode", "Application Updates", "Mode", std::nullopt);
    add("git.autofetch", "Git", "Autofetch", std::nullopt, json::Value::object({ { "scope", "machine" } }));
    add("zeta.one", "Zeta", "One", "Zeta");
    add("alpha.fmt", "Alpha \u203A Formatting", "Format", "Alpha");
    add("alpha.lint", "Alpha \u203A Lint", "Lint", "Alpha");
    add("alpha.main", "Alpha", "Main", "Alpha");
    r.revision = 7;
    return r;
}

TEST(SettingsPageModel, SectionsHaveTitlesIdsAndPlaces)
{
    struct Case {
        SettingsSection section;
        const char* title;
        const char* id;
    };
    const Case cases[] = {
        { top(Kind::Git), "Git", "Git" },
        { top(Kind::Editor), "Text Editor", "Editor" },
        { SettingsSection::extension("Py \"x\"\\"), "Py \"x\"\\", "Extension(\"Py \\\"x\\\"\\\\\")" },
        { SettingsSection::section("Alpha", "Alpha \u203A Lint"), "Lint", "Section(\"Alpha\", \"Alpha \u203A Lint\")" },
        { SettingsSection::section("Alpha", "Other"), "Other", "Section(\"Alpha\", \"Other\")" },
        { SettingsSection::extension("a\tb\n\x01"), "a\tb\n\x01", "Extension(\"a\\tb\\n\\u{1}\")" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.section.title(), c.title);
        EXPECT_EQ(c.section.id_form(), c.id);
    }

    // Built-in keys are grouped by category, so `Files` lands on the editor page along with `Text
    // Editor`. For extension keys the source names the extension, and a category that differs from
    // it makes a sub-section.
    ConfigurationRegistry r = sample_registry();
    EXPECT_EQ(app::settings_page::section_of_property(r.properties.at("files.hotExit")), top(Kind::Editor));
    EXPECT_EQ(app::settings_page::section_of_property(r.properties.at("update.mode")), top(Kind::Updates));
    EXPECT_EQ(app::settings_page::section_of_property(r.properties.at("git.autofetch")), top(Kind::Git));
    EXPECT_EQ(app::settings_page::section_of_property(r.properties.at("alpha.main")), SettingsSection::extension("Alpha"));
    EXPECT_EQ(app::settings_page::section_of_property(r.properties.at("alpha.fmt")),
              SettingsSection::section("Alpha", "Alpha \u203A Formatting"));
}

TEST(SettingsPageModel, QueryParsing)
{
    struct Case {
        const char* search;
        const char* text;
        std::optional<std::string> language;
    };
    // Runs of spaces collapse, and lower-casing reaches past ASCII. An empty `@lang:` still counts
    // as the first one: it gives no language, and the later `@lang:rust` is dropped from the text
    // rather than used.
    const Case cases[] = {
        { "  Tab  SIZE ", "tab size", std::nullopt },
        { "@lang:rust", "", "rust" },
        { "@lang: font @lang:rust", "font", std::nullopt }, // only the first counts
        { "@ID:Editor.TabSize", "@id:editor.tabsize", std::nullopt },
        { "ÄPFEL", "äpfel", std::nullopt },
    };
    for (const Case& c : cases) {
        auto q = app::settings_page::parse_settings_query(c.search);
        EXPECT_EQ(q.text, c.text) << c.search;
        EXPECT_EQ(q.language, c.language) << c.search;
    }
}

TEST(SettingsPageModel, CategoryTreeAndItsKeys)
{
    ConfigurationRegistry r = sample_registry();
    std::set<SettingsSection> expanded;
    auto names = [](const std::vector<app::settings_page::CategoryEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries)
            out.push_back(std::string(e.depth, '.') + e.section.title() + (e.expandable ? "+" : ""));
        return out;
    };
    // The flag is the workspace scope, which leaves out the program's own page and the updates.
    // Extensions is listed when the registry has extension keys, hence its absence for the empty
    // registry.
    auto entries = app::settings_page::category_entries(r, false, expanded);
    EXPECT_EQ(names(entries), (std::vector<std::string> { "Ostrel", "Text Editor", "Application Updates", "Git", "Extensions+" }));
    EXPECT_EQ(names(app::settings_page::category_entries(r, true, expanded)),
              (std::vector<std::string> { "Text Editor", "Git", "Extensions+" }));
    EXPECT_EQ(names(app::settings_page::category_entries(ConfigurationRegistry {}, false, expanded)),
              (std::vector<std::string> { "Ostrel", "Text Editor", "Application Updates", "Git" }));

    // right expands, right again goes to the first child; left goes to the parent.
    SettingsSection selected = top(Kind::Extensions);
    // The key function changes `expanded` itself but only reports a new selection, as an index.
    // That index is looked up in the rebuilt entries, which works as long as one key does not both
    // toggle an entry and move the selection.
    auto key = [&](const char* k) {
        auto out = app::settings_page::category_tree_key(k, entries, selected, expanded);
        entries = app::settings_page::category_entries(r, false, expanded);
        if (out.select)
            selected = entries[*out.select].section;
        return out.consumed;
    };
    EXPECT_TRUE(key("right"));
    EXPECT_EQ(selected, top(Kind::Extensions));
    EXPECT_TRUE(key("right"));
    EXPECT_EQ(selected, SettingsSection::extension("Alpha"));
    EXPECT_TRUE(key("enter")); // toggles Alpha open
    EXPECT_EQ(names(entries), (std::vector<std::string> { "Ostrel", "Text Editor", "Application Updates", "Git",
                                                         "Extensions+", ".Alpha+", "..Formatting", "..Lint", ".Zeta" }));
    // With Alpha open the list has nine entries and Alpha is at index 5: `down` goes to 6, `left`
    // returns to the parent at 5 and `end` goes to 8.
    EXPECT_TRUE(key("down"));
    EXPECT_EQ(selected, SettingsSection::section("Alpha", "Alpha \u203A Formatting"));
    EXPECT_TRUE(key("left"));
    EXPECT_EQ(selected, SettingsSection::extension("Alpha"));
    EXPECT_TRUE(key("end"));
    EXPECT_EQ(selected, SettingsSection::extension("Zeta"));
    EXPECT_TRUE(key("down")); // stays on the last
    EXPECT_EQ(selected, SettingsSection::extension("Zeta"));
    EXPECT_FALSE(key("right")); // not expandable: the key goes on
    EXPECT_TRUE(key("home"));
    EXPECT_TRUE(key("up"));
    EXPECT_EQ(selected, top(Kind::Ostrel));
    EXPECT_TRUE(key("left")); // a collapsed top entry stays selected
    EXPECT_EQ(selected, top(Kind::Ostrel));
    EXPECT_FALSE(key("x"));
}

std::vector<std::string> keys_of(const app::settings_page::BodyRows& rows)
{
    std::vector<std::string> out;
    for (const auto& row : rows.rows)
        out.push_back((row.header ? "[" + *row.header + "] " : "") + row.key);
    return out;
}

TEST(SettingsPageModel, BodyListsWhatTheSectionOrQuerySelects)
{
    ConfigurationRegistry r = sample_registry();
    app::settings_page::HaystackCache cache;
    app::settings_page::SettingsPage page;
    // Captures the page and the cache by reference, so a later `select_section` or `set_scope`
    // takes effect in the next call, and the calls share one cache.
    auto rows = [&](const char* search) {
        return app::settings_page::body_rows(r, app::settings_page::parse_settings_query(search), page, true, cache);
    };

    auto ostrel = rows("");
    EXPECT_TRUE(ostrel.rows.empty());
    EXPECT_TRUE(ostrel.builtin_rows);

    (void)page.select_section(top(Kind::Editor), true);
    EXPECT_EQ(keys_of(rows("")), (std::vector<std::string> { "editor.k100", "editor.k101", "editor.k102", "editor.tabSize", "files.hotExit" }));
    EXPECT_FALSE(rows("").builtin_rows);

    // Words in any order, inside longer words, over key, category, title and description.
    EXPECT_EQ(keys_of(rows("spaces TAB")), (std::vector<std::string> { "editor.tabSize" }));
    EXPECT_TRUE(rows("spaces TAB").builtin_rows);
    EXPECT_EQ(keys_of(rows("@id:EDITOR.TABSIZE")), (std::vector<std::string> { "editor.tabSize" }));
    // `@id:` takes the whole remaining text as the key, so a further word makes it match nothing.
    EXPECT_TRUE(rows("@id:editor.tabsize more").rows.empty());
    // A language alone is a query without words: it passes all 11 sample keys although Editor is
    // selected, and leaves out the built-in rows.
    auto lang = rows("@lang:rust");
    EXPECT_EQ(lang.passing, r.properties.size());
    EXPECT_FALSE(lang.builtin_rows);

    // The grouped view of the extensions, with headers for categories other than the page's.
    (void)page.select_section(SettingsSection::extension("Alpha"), true);
    // Order follows the category, not the key: `alpha.main` comes first although its key sorts
    // last of the three.
    EXPECT_EQ(keys_of(rows("")), (std::vector<std::string> { "alpha.main", "[Alpha \u203A Formatting] alpha.fmt",
                                                             "[Alpha \u203A Lint] alpha.lint" }));
    (void)page.select_section(top(Kind::Extensions), true);
    EXPECT_EQ(keys_of(rows("")), (std::vector<std::string> { "[Alpha] alpha.main", "[Alpha \u203A Formatting] alpha.fmt",
                                                             "[Alpha \u203A Lint] alpha.lint", "[Zeta] zeta.one" }));

    // The workspace scope drops machine and application keys; the haystacks were built once.
    page.workspace_folder = "/w";
    page.set_scope(true);
    auto ws = rows("a");
    for (const auto& row : ws.rows)
        EXPECT_TRUE(row.key != "files.hotExit" && row.key != "git.autofetch") << row.key;
    EXPECT_TRUE(app::settings_page::body_rows(r, app::settings_page::parse_settings_query(""), page, false, cache).restricted);
    EXPECT_EQ(cache.rebuilds(), 1u);
    r.revision = 8;
    // Called for its effect on the cache: the changed revision makes it build the haystacks a
    // second time, where all the searches above shared the first build.
    rows("a");
    EXPECT_EQ(cache.rebuilds(), 2u);
}

TEST(SettingsPageModel, VisibleLimitAndPageEvents)
{
    ConfigurationRegistry r = sample_registry(61 - 2); // with editor.tabSize and files.hotExit: 61 rows
    app::settings_page::HaystackCache cache;
    app::settings_page::SettingsPage page;
    // The second argument says whether the search is empty, and the result whether the caller has
    // a search text to clear: nothing here, but true for the Git call below.
    EXPECT_FALSE(page.select_section(top(Kind::Editor), true));
    auto body = app::settings_page::body_rows(r, {}, page, true, cache);
    EXPECT_EQ(body.rows.size(), 60u);
    // `rows` stops at the limit while `passing` counts on, which is how a caller can tell that one
    // more row exists.
    EXPECT_EQ(body.passing, 61u);
    page.show_more();
    EXPECT_EQ(app::settings_page::body_rows(r, {}, page, true, cache).rows.size(), 61u);

    page.editor_open = true;
    page.search_changed();
    EXPECT_EQ(page.visible_limit, 60u);
    EXPECT_FALSE(page.editor_open);
    EXPECT_TRUE(page.select_section(top(Kind::Git), false)); // a search text is cleared

    // Switching to the workspace from the program's own page lands on the editor page;
    // from Updates it stays, although the tree no longer lists it.
    (void)page.select_section(top(Kind::Ostrel), true);
    page.set_scope(true);
    EXPECT_EQ(page.selected, top(Kind::Editor));
    page.set_scope(false);
    (void)page.select_section(top(Kind::Updates), true);
    page.set_scope(true);
    EXPECT_EQ(page.selected, top(Kind::Updates));
}

} // namespace
