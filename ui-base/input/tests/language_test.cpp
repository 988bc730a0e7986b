// The language registry: names resolved case-insensitively, the defaults every unknown name
// gets, the block patterns, and a replaced provider.
#include "ui-base/input/language.hpp"

#include <gtest/gtest.h>

#include "gui/platform/test/test_app_context.hpp"

namespace lang = ui_base::input::language;

TEST(Languages, DefaultProviderGivesTheDefaultsByLowerCaseName)
{
    gui::TestAppContext cx;
    auto languages = lang::Languages::global(cx.app());
    EXPECT_EQ(languages, lang::Languages::global(cx.app())) << "one registry per application";
    EXPECT_EQ(languages->provider()->normalize_name("JSON"), "json");
    EXPECT_EQ(languages->provider()->normalize_name("ÄÖÜ-Script"), "äöü-script");
    auto settings = languages->lookup("Rust");
    EXPECT_EQ(settings, lang::default_settings());
    EXPECT_EQ(settings->brackets.size(), 3u);
    std::string opens;
    for (const auto& pair : settings->auto_close_pairs) {
        opens += pair.open;
        EXPECT_EQ(pair.not_in, (std::vector { lang::SyntaxContextKind::String, lang::SyntaxContextKind::Comment }));
    }
    EXPECT_EQ(opens, "([{\"'");
    EXPECT_EQ(settings->close_before, ";:.,=}])>");
    EXPECT_FALSE(settings->indent_rules);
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
    std::map<std::string, lang::SharedSettings, std::less<>> table { { "text",
        std::make_shared<const lang::LanguageSettings>(plain) } };
    auto fallback = std::make_shared<const lang::LanguageSettings>();
    auto provider = std::make_shared<lang::TableProvider>(std::move(table), fallback);
    std::weak_ptr<const lang::LanguageSettingsProvider> previous = languages->provider();
    languages->set_provider(provider);
    EXPECT_TRUE(previous.expired()) << "the previous provider is dropped";
    EXPECT_TRUE(languages->lookup("TEXT")->brackets.empty());
    EXPECT_EQ(languages->lookup("go"), fallback);
}
