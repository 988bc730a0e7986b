// Theme rule matching on small rule lists: which rule styles a scope stack, attribute by
// attribute.
#include <gtest/gtest.h>

#include "textmate/theme.hpp"

namespace textmate {
namespace {

std::vector<std::string_view> stack_of(const std::vector<std::string>& names)
{
    return { names.begin(), names.end() };
}

TEST(TextMateTheme, RulesAreRankedByDepthSegmentsParentsAndOrder)
{
    // Rules as the conversion hands them over: the theme's last rule first.
    auto theme = Theme::load(R"({"tokenColors": [
        {"scope": "string", "settings": {"foreground": "#111111"}},
        {"scope": "string.quoted", "settings": {"foreground": "#222222"}},
        {"scope": "meta.block string", "settings": {"foreground": "#333333"}},
        {"scope": "source.ts > string.quoted.single", "settings": {"foreground": "#444444"}},
        {"scope": "comment - comment.block.documentation", "settings": {"foreground": "#555555", "fontStyle": "italic"}},
        {"scope": "comment", "settings": {"foreground": "#666666", "fontStyle": "bold underline"}},
        {"scope": ["keyword, storage"], "settings": {"foreground": "#777777"}},
        {"scope": "keyword.control", "settings": {"fontStyle": ""}},
        {"scope": "keyword", "settings": {"foreground": "#888888", "fontStyle": "strikethrough"}},
        {"scope": "variable", "settings": {"foreground": "red", "background": "#12345678"}},
        {"settings": {"foreground": "#abcdef", "background": "#fedcba"}}
    ]})");
    ASSERT_TRUE(theme) << theme.error().message();
    EXPECT_TRUE((*theme)->has_rules());
    EXPECT_EQ((*theme)->defaults().foreground, "#abcdef");
    EXPECT_EQ((*theme)->defaults().background, "#fedcba");
    struct Case {
        std::vector<std::string> stack;
        ThemeStyle style;
    } cases[] = {
        { { "source.js", "string.quoted.double.js" }, { "#222222", {}, {} } },
        { { "source.js", "string.unquoted" }, { "#111111", {}, {} } },
        // A parent selector is more specific than the same scope alone, but fewer dot
        // segments in the last scope still lose.
        { { "source.js", "meta.block", "string.unquoted" }, { "#333333", {}, {} } },
        { { "source.js", "meta.block", "string.quoted" }, { "#222222", {}, {} } },
        { { "source.ts", "string.quoted.single.ts" }, { "#444444", {}, {} } },
        { { "source.ts", "meta.block", "string.quoted.single.ts" }, { "#222222", {}, {} } },
        // The deepest entry wins over any specificity above it.
        { { "source.js", "string.quoted.double", "meta.embedded" }, { "#222222", {}, {} } },
        { { "source.js", "string.quoted", "variable.other" }, { "#222222", "#12345678", {} } },
        // Exclusions refuse the rule; the earlier of two equal rules wins.
        { { "source.js", "comment.line" }, { "#555555", {}, font_italic } },
        { { "source.js", "comment.block.documentation" }, { "#666666", {}, font_bold | font_underline } },
        { { "source.js", "keyword.operator" }, { "#777777", {}, font_strikethrough } },
        { { "source.js", "storage.type" }, { "#777777", {}, {} } },
        // An empty font style is a plain style that hides the less specific one.
        { { "source.js", "keyword.control.flow" }, { "#777777", {}, std::uint8_t(0) } },
        { { "source.js", "entity.name" }, { {}, {}, {} } },
        { {}, { {}, {}, {} } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.stack));
        auto style = (*theme)->style(stack_of(c.stack));
        EXPECT_EQ(style.foreground, c.style.foreground);
        EXPECT_EQ(style.background, c.style.background);
        EXPECT_EQ(style.font_style, c.style.font_style);
    }
}

TEST(TextMateTheme, MalformedThemesAreRefusedAndEmptyOnesHaveNoRules)
{
    EXPECT_FALSE(Theme::load("[]"));
    EXPECT_FALSE(Theme::load(R"({"tokenColors": 3})"));
    EXPECT_FALSE(Theme::load(R"({"tokenColors": [3]})"));
    auto empty = Theme::load(R"({"tokenColors": [{"settings": {"foreground": "#000"}}, {"scope": "x"}]})");
    ASSERT_TRUE(empty);
    EXPECT_FALSE((*empty)->has_rules());
    EXPECT_EQ((*empty)->defaults().foreground, "#000");
}

} // namespace
} // namespace textmate
