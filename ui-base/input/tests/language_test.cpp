// The language registry: names resolved case-insensitively, the defaults every unknown name
// gets, the block patterns, and a replaced provider.
#include "ui-base/input/language.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/input/tests/input_fixture.hpp"

namespace lang = ui_base::input::language;

TEST(Languages, DefaultProviderGivesTheDefaultsByLowerCaseName)
{
    gui::TestAppContext cx;
    auto languages = lang::Languages::global(cx.app());
    // Compares the handles themselves, so a second call has to hand back the same registry, not an
    // equal one.
    EXPECT_EQ(languages, lang::Languages::global(cx.app())) << "one registry per application";
    EXPECT_EQ(languages->provider()->normalize_name("JSON"), "json");
    // The umlauts take two bytes each in UTF-8, so lowering the ASCII letters alone would not
    // pass.
    EXPECT_EQ(languages->provider()->normalize_name("ÄÖÜ-Script"), "äöü-script");
    auto settings = languages->lookup("Rust");
    // Settings are shared pointers, so this asks for the very same object; an equal copy would
    // fail.
    EXPECT_EQ(settings, lang::default_settings());
    EXPECT_EQ(settings->brackets.size(), 3u);
    // Joining the openers in order lets one comparison check the number of pairs, their characters
    // and their sequence.
    std::string opens;
    for (const auto& pair : settings->auto_close_pairs) {
        opens += pair.open;
        EXPECT_EQ(pair.not_in, (std::vector { lang::SyntaxContextKind::String, lang::SyntaxContextKind::Comment }));
    }
    EXPECT_EQ(opens, "([{\"'");
    EXPECT_EQ(settings->close_before, ";:.,=}])>");
    EXPECT_FALSE(settings->indent_rules);
    // Null here means that the provider has no syntax knowledge, so callers have to cope without a
    // context source.
    EXPECT_EQ(languages->provider()->syntax_context_for("rust"), nullptr);
}

TEST(Languages, BlockPatterns)
{
    const auto& rules = lang::default_indent_rules();
    EXPECT_EQ(&rules, &lang::default_indent_rules()) << "compiled once";
    struct Case {
        const char* text;
        bool increase, decrease;
    };
    // Blanks after an opener or before a closer do not matter, a bracket closed on its own line
    // does not indent, and a closer that follows other text does not outdent.
    const Case cases[] = {
        { "def f():", true, false },
        { "items = [  ", true, false },
        { "call(x)", false, false },
        { "  }", false, true },
        { "])", false, true },
        { "x = 1  # }", false, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rules.increase->matches(c.text), c.increase) << c.text;
        EXPECT_EQ(rules.decrease->matches(c.text), c.decrease) << c.text;
    }
}

TEST(Languages, ReplacedProviderAnswersFromItsTable)
{
    gui::TestAppContext cx;
    auto languages = lang::Languages::global(cx.app());
    lang::LanguageSettings plain;
    plain.brackets.clear();
    // The key is in lower case because "TEXT" below is normalized before the table is searched.
    std::map<std::string, lang::SharedSettings, std::less<>> table { { "text",
        std::make_shared<const lang::LanguageSettings>(plain) } };
    auto fallback = std::make_shared<const lang::LanguageSettings>();
    auto provider = std::make_shared<lang::TableProvider>(std::move(table), fallback);
    // Held weakly on purpose: a shared pointer kept here would itself keep the old provider alive,
    // and expired() could not become true.
    std::weak_ptr<const lang::LanguageSettingsProvider> previous = languages->provider();
    languages->set_provider(provider);
    EXPECT_TRUE(previous.expired()) << "the previous provider is dropped";
    EXPECT_TRUE(languages->lookup("TEXT")->brackets.empty());
    // "go" is not in the table, so the fallback object itself comes back.
    EXPECT_EQ(languages->lookup("go"), fallback);
}

TEST(Languages, ContributedConfigurationsReplaceTheDefaultsKeyByKey)
{
    using nlohmann::json;
    auto opens = [](const lang::LanguageSettings& s) {
        std::string out;
        for (const auto& p : s.auto_close_pairs)
            out += p.open;
        return out;
    };
    auto bracket_opens = [](const lang::LanguageSettings& s) {
        std::string out;
        for (const auto& [open, close] : s.brackets)
            out += open;
        return out;
    };
    struct Case {
        const char* name;
        json configuration;
        // A readable bracket list without closing pairs leaves the pairs empty, while close_before
        // keeps its default. With "brackets" of the wrong type, the pairs keep their defaults too.
        std::string brackets, pairs, close_before;
        // Whether each pattern is present after loading, not whether it matches some line.
        bool increase, decrease;
    } cases[] = {
        { "not an object: the defaults", json::array(), "([{", "([{\"'", ";:.,=}])>", false, false },
        { "one bracket pair and no pairs to close", json::parse(R"j({"brackets": [["<", ">"]]})j"), "<", "", ";:.,=}])>", false, false },
        { "unreadable elements are skipped", json::parse(R"j({"brackets": [["("], {"open": "["}, {"open": "{", "close": "}"}, 5]})j"), "{", "",
            ";:.,=}])>", false, false },
        { "pairs and the characters they close before", json::parse(R"j({"autoClosingPairs": [{"open": "`", "close": "`"}, ["(", ")"]], "autoCloseBefore": " ;"})j"),
            "([{", "`(", " ;", false, false },
        { "members of other types are ignored", json::parse(R"j({"brackets": "()", "autoCloseBefore": 3, "indentationRules": []})j"), "([{",
            "([{\"'", ";:.,=}])>", false, false },
        { "a pattern that does not compile is left out", json::parse(R"j({"indentationRules": {"increaseIndentPattern": "(", "decreaseIndentPattern": "^\\s*\\}"}})j"),
            "([{", "([{\"'", ";:.,=}])>", false, true },
        { "none compiling gives no rules", json::parse(R"j({"indentationRules": {"increaseIndentPattern": "[", "decreaseIndentPattern": 1}})j"),
            "([{", "([{\"'", ";:.,=}])>", false, false },
    };
    for (const auto& c : cases) {
        auto s = lang::settings_from_configuration(c.configuration);
        EXPECT_EQ(bracket_opens(*s), c.brackets) << c.name;
        EXPECT_EQ(opens(*s), c.pairs) << c.name;
        EXPECT_EQ(s->close_before, c.close_before) << c.name;
        // The rules are tested before the pattern inside them, so missing rules and rules lacking
        // this pattern both read as false.
        EXPECT_EQ(s->indent_rules && s->indent_rules->increase, c.increase) << c.name;
        EXPECT_EQ(s->indent_rules && s->indent_rules->decrease, c.decrease) << c.name;
    }
    auto scoped = lang::settings_from_configuration(json::parse(R"j({"autoClosingPairs": [{"open": "'", "close": "'", "notIn": ["string", "regex", "comment"]}]})j"));
    // "regex" has no counterpart in the result: it is dropped, and the names around it are kept in
    // order.
    EXPECT_EQ(scoped->auto_close_pairs.at(0).not_in, (std::vector { lang::SyntaxContextKind::String, lang::SyntaxContextKind::Comment }));

    // A pattern that backtracks without end stops at its limits instead of hanging the editor.
    auto slow = lang::settings_from_configuration(json::parse(R"j({"indentationRules": {"increaseIndentPattern": "^(a+)+$"}})j"));
    // The clock starts after the pattern is compiled, so the two seconds cover both searches. The
    // final "!" rules out a match, and the nested repeats can split 40 letters in 2^39 ways, which
    // an unlimited search would try.
    auto started = std::chrono::steady_clock::now();
    // Here a search stopped at its limit looks the same as no match; a caller that must tell them
    // apart needs try_find.
    EXPECT_FALSE(slow->indent_rules->increase->find(std::string(40, 'a') + "!"));
    EXPECT_FALSE(slow->indent_rules->increase->try_find(std::string(40, 'a') + "!")) << "the limit is reported to those who ask";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(Languages, AnInputResolvesItsSettingsOverrideFirstAndItsContextWithoutALanguageIsCode)
{
    input_test::InputWindow<ui_base::input::state::TextareaState> input;
    auto& app = input.cx().app();
    EXPECT_EQ(input.state().language_settings(app), nullptr) << "a plain text area has none";
    input.update([](auto& s, auto&, auto&) { s.set_mode(ui_base::input::mode::CodeEditorSetting { .language = "Rust" }); });
    EXPECT_EQ(input.state().language_settings(app), lang::default_settings());
    auto own = lang::settings_from_configuration(nlohmann::json::parse(R"j({"brackets": [["<", ">"]]})j"));
    input.update([&](auto& s, auto&, auto&) { s.set_language_settings(own); });
    EXPECT_EQ(input.state().language_settings(app), own) << "the override wins";
    input.set("let s = \"|x\";");
    // The caret mark is not part of the text, so byte 10 is the closing quote, right after the x
    // at 9. Even within a string literal the answer is Code, since no syntax source exists.
    EXPECT_EQ(input.state().syntax_context_at(::text::ByteCount(10), app), lang::SyntaxContextKind::Code) << "the default provider knows no syntax";
}

// The builder form names the code editor's language while the state is made; an input of
// another kind keeps none.
TEST(Languages, TheLanguageBuilderNamesTheCodeEditorsLanguage)
{
    input_test::InputWindow<ui_base::input::state::TextareaState> input;
    // Empty in two cases: the mode is not a code editor, or it is one with no language named.
    auto language_of = [&]() -> std::optional<std::string> {
        const auto* editor = std::get_if<ui_base::input::mode::CodeEditorSetting>(&input.state().mode());
        return editor ? editor->language : std::nullopt;
    };
    // The move is only a cast that allows the builder call; the result is discarded, and the
    // checks read the state still held by the window.
    input.update([](auto& s, auto&, auto&) { (void)std::move(s).language("Rust"); });
    EXPECT_EQ(language_of(), std::nullopt) << "a text area has no language";
    // The mode has to come first: a text area ignores the name, and setting a fresh mode
    // afterwards would leave it without a language.
    input.update([](auto& s, auto&, auto&) {
        s.set_mode(ui_base::input::mode::CodeEditorSetting {});
        (void)std::move(s).language("Rust");
    });
    // The name is kept as written; lower-casing belongs to the lookup, not to the stored mode.
    EXPECT_EQ(language_of(), "Rust");
    EXPECT_EQ(input.state().language_settings(input.cx().app()), lang::default_settings());
}
