// Semantic token replies decoded against real texts: the packed stream walked into rows and
// character columns (with the tokens that do not fit skipped or ending the walk), the host's
// form with its own legend, selector scores, and the styles of colour and scope rules.
#include <gtest/gtest.h>

#include "app/editor/semantic_tokens.hpp"
#include "textmate/theme.hpp"

namespace app::editor {
namespace {

using language::Json;
namespace theme = ui_components::theme;

// Three colours that differ from each other and from those the rules below use, so a result shows
// which source it came from.
const gui::Hsla type_color = gui::rgb(0x112233);
const gui::Hsla variable_color = gui::rgb(0x445566);
const gui::Hsla keyword_color = gui::rgb(0x778899);

// Gives a style to three names only. The lookups are dereferenced unchecked, so each name used
// here has to exist in SyntaxColors.
theme::SyntaxColors syntax()
{
    theme::SyntaxColors colors;
    colors.styles[*theme::SyntaxColors::index_of("type")] = theme::ThemeStyle { type_color, std::nullopt, std::nullopt };
    colors.styles[*theme::SyntaxColors::index_of("variable")] = theme::ThemeStyle { variable_color, std::nullopt, std::nullopt };
    colors.styles[*theme::SyntaxColors::index_of("keyword")] = theme::ThemeStyle { keyword_color, std::nullopt, std::nullopt };
    return colors;
}

SemanticDecoderInput input(std::string text)
{
    SemanticDecoderInput in;
    in.text = ::text::Rope(text);
    // Tokens refer to these lists by number: types 0 to 3 are "class", "variable", "unknownType"
    // and "keyword". Modifiers are a bit set, so 1 means "readonly" and 2 means "declaration".
    // Reordering either list changes the meaning of the numbers in the tests below.
    in.legend = language::SemanticTokensLegend { { "class", "variable", "unknownType", "keyword" }, { "readonly", "declaration" } };
    in.language = "typescript";
    in.syntax = syntax();
    return in;
}

// A decoded position without its style. The end column is exclusive, and both columns count
// characters, not UTF-16 units.
struct Token {
    std::uint32_t row, start, end;
    bool operator==(const Token&) const = default;
};

std::vector<Token> tokens_of(const DecodedSemanticTokens& decoded)
{
    std::vector<Token> out;
    for (const auto& entry : decoded.highlights)
        out.push_back({ entry.start_row, entry.start_column, entry.end_column });
    return out;
}

TEST(SemanticTokensDecoding, TheStreamBecomesRowsAndCharacterColumnsSkippingWhatDoesNotFit)
{
    struct Case {
        const char* what;
        std::string text;
        // Five numbers per token: row delta, column delta, length, type and modifiers. The column
        // delta counts from the previous token's start on the same row, and from column 0 once the
        // row changes. In the first case columns 4 and 4 + 4 = 8 are on row 0, then 4 on row 1.
        std::vector<std::uint32_t> data;
        std::vector<Token> expected;
    };
    // A skipped token still moves the position: in "abcdef" the first two tokens are dropped at
    // columns 0 and 1, and the third lands on 1 + 1 = 2. In the surrogate case the emoji fills
    // UTF-16 units 1 and 2, so a token of length 2 at 1 becomes characters 1 to 2, while one
    // starting at unit 2 is inside the pair.
    const Case cases[] = {
        { "relative rows and columns", "let a = b;\nlet c;", { 0, 4, 1, 1, 0, 0, 4, 1, 1, 0, 1, 4, 1, 0, 0 }, { { 0, 4, 5 }, { 0, 8, 9 }, { 1, 4, 5 } } },
        { "a row past the end ends the walk", "ab\ncd", { 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 5, 0, 1, 1, 0, 0, 1, 1, 1, 0 }, { { 0, 0, 1 }, { 1, 1, 2 } } },
        { "length 0 and a type outside the legend are skipped", "abcdef", { 0, 0, 0, 1, 0, 0, 1, 1, 4, 0, 0, 1, 1, 1, 0 }, { { 0, 2, 3 } } },
        { "a token past the row's end is skipped", "abc\nd", { 0, 1, 5, 1, 0, 1, 0, 1, 1, 0 }, { { 1, 0, 1 } } },
        { "a surrogate pair: inside it skipped, across it in characters", "a\xF0\x9F\x98\x80" "b", { 0, 0, 1, 1, 0, 0, 1, 2, 1, 0, 0, 1, 1, 1, 0 }, { { 0, 0, 1 }, { 0, 1, 2 } } },
        { "a type whose style resolves to nothing is dropped", "abc", { 0, 0, 1, 2, 0, 0, 1, 1, 1, 0 }, { { 0, 1, 2 } } },
    };
    for (const auto& c : cases) {
        auto decoded = decode_semantic_tokens(input(c.text), Json { { "data", c.data } });
        // There are three outcomes: an error, a success holding nothing, and a success holding
        // tokens. The first test is for the error, the second for the empty success.
        ASSERT_TRUE(decoded && *decoded) << c.what;
        EXPECT_EQ(tokens_of(**decoded), c.expected) << c.what;
    }
}

TEST(SemanticTokensDecoding, RepliesOfTheWrongShapeAreErrorsAndNullIsNothing)
{
    auto in = input("abc");
    auto null = decode_semantic_tokens(in, Json());
    ASSERT_TRUE(null);
    EXPECT_FALSE(*null);
    // Two numbers too many refuse the whole reply; the complete token in front of them is not
    // kept.
    auto seven = decode_semantic_tokens(in, Json { { "data", { 0, 0, 1, 1, 0, 0, 1 } } });
    ASSERT_FALSE(seven);
    EXPECT_EQ(seven.error().message(), "Length is not divisible by 5");
    EXPECT_FALSE(decode_semantic_tokens(in, Json { { "resultId", "1" } }));
    // The stream's numbers are unsigned, so a negative delta is an error, not a step back.
    EXPECT_FALSE(decode_semantic_tokens(in, Json { { "data", { -1, 0, 1, 1, 0 } } }));
    auto empty = decode_semantic_tokens(in, Json { { "data", Json::array() } });
    // An empty stream is still an answer with zero tokens, unlike null, which yields no result at
    // all.
    ASSERT_TRUE(empty && *empty);
    EXPECT_TRUE((*empty)->highlights.empty());
    // The positional form [resultId, data].
    auto positional = decode_semantic_tokens(in, Json::array({ "r", { 0, 0, 1, 1, 0 } }));
    ASSERT_TRUE(positional && *positional);
    EXPECT_EQ(tokens_of(**positional), (std::vector<Token> { { 0, 0, 1 } }));

    // The language host's form carries its own legend and language; without a legend it fails.
    in.legend.reset();
    auto no_legend = decode_semantic_tokens(in, Json { { "data", { 0, 0, 1, 0, 0 } } });
    ASSERT_FALSE(no_legend);
    EXPECT_EQ(no_legend.error().message(), "missing field `legend`");
    // The input still says "typescript", so this rule can match only if the reply's "rust"
    // replaces it. "thing" likewise exists only in the reply's legend, at index 0.
    in.color_rules.push_back({ settings::parse_semantic_token_selector("thing:rust"), "#ff0000" });
    auto host = decode_semantic_tokens(in, Json { { "language", "rust" }, { "legend", { { "tokenTypes", { "thing" } }, { "tokenModifiers", Json::array() } } },
                                                 { "data", { 0, 1, 2, 0, 0 } } });
    ASSERT_TRUE(host && *host);
    ASSERT_EQ(tokens_of(**host), (std::vector<Token> { { 0, 1, 3 } }));
    EXPECT_EQ((*host)->styles.at((*host)->highlights[0].name)->color, gui::rgb(0xff0000));
}

TEST(SemanticTokensDecoding, SelectorsScoreByTypeDepthModifiersAndLanguage)
{
    // Candidates run from the token's own type to its super types. A type match is worth 100, less
    // 1 for each step along that list; each modifier the selector names adds 100 and a language
    // adds 10. "variable.readonly" gives 100 + 100 = 200, and "class" as second candidate gives
    // 99.
    auto score = [](const char* key, std::vector<std::string> candidates, std::vector<std::string> modifiers, const char* language) {
        return match_semantic_selector(settings::parse_semantic_token_selector(key), candidates, modifiers, language);
    };
    std::vector<std::string> variable { "variable" };
    EXPECT_EQ(score("variable.readonly", variable, { "readonly" }, "typescript"), 200u);
    EXPECT_EQ(score("variable", variable, { "readonly" }, "typescript"), 100u);
    // The "*" matches any type but earns nothing for it, so the 100 comes from the modifier alone.
    EXPECT_EQ(score("*.readonly", variable, { "readonly" }, "typescript"), 100u);
    EXPECT_EQ(score("variable:typescript", variable, {}, "typescript"), 110u);
    EXPECT_EQ(score("variable:typescript", variable, {}, "javascript"), std::nullopt);
    // A modifier or language the selector asks for must be there, or there is no match at all. A
    // modifier the token has beyond those does no harm, as "variable" on a readonly token shows
    // above.
    EXPECT_EQ(score("variable.readonly", variable, {}, "typescript"), std::nullopt);
    EXPECT_EQ(score("class", { "myClass", "class" }, {}, "typescript"), 99u);
    EXPECT_EQ(score("function", variable, {}, "typescript"), std::nullopt);
}

TEST(SemanticTokensDecoding, StylesComeFromTheBuiltInMapSuperTypesScopesAndColourRules)
{
    // Decodes a single one-character token and returns its style, or nothing if the token was
    // dropped. The input is taken by value, so callers can go on changing theirs between calls.
    auto style_of = [](SemanticDecoderInput in, std::uint32_t type, std::uint32_t modifiers) -> std::optional<gui::HighlightStyle> {
        auto decoded = decode_semantic_tokens(in, Json { { "data", { 0, 0, 1, type, modifiers } } });
        EXPECT_TRUE(decoded && *decoded);
        // An ASSERT macro returns without a value and cannot be used in a lambda that returns one,
        // so the failure is recorded above and the dereference avoided here.
        if (!decoded || !*decoded || (*decoded)->highlights.empty())
            return std::nullopt;
        return (*decoded)->styles.at((*decoded)->highlights[0].name);
    };
    // "class" is drawn as a type; an unknown type through its super type.
    EXPECT_EQ(style_of(input("x"), 0, 0)->color, type_color);
    auto in = input("x");
    // Resolves in two steps: "unknownType" to its super type "class", which is then drawn as
    // "type".
    in.super_types["unknownType"] = "class";
    EXPECT_EQ(style_of(in, 2, 0)->color, type_color);

    // An extension's scope for a selector wins over the base style.
    in = input("x");
    // No style is set for "keyword.control" in full, so it falls back to its shorter name
    // "keyword". With modifiers 0 the selector does not match and the variable's own style stays.
    in.scope_rules.push_back({ settings::parse_semantic_token_selector("variable.readonly"), { "keyword.control" } });
    EXPECT_EQ(style_of(in, 1, 1)->color, keyword_color);
    EXPECT_EQ(style_of(in, 1, 0)->color, variable_color);
    // The colour theme's token rules come first: a scope stack of the scope's words, the most
    // specific rule of the deepest scope.
    auto theme = textmate::Theme::load(R"({"tokenColors": [{"scope": "meta.x keyword", "settings": {"foreground": "#123456"}},
        {"scope": "keyword", "settings": {"foreground": "#654321"}}]})");
    ASSERT_TRUE(theme);
    in.textmate_theme = *theme;
    in.scope_rules.back().scopes = { "meta.x keyword.control" };
    EXPECT_EQ(style_of(in, 1, 1)->color, gui::rgb(0x123456));
    // The scopes are tried in order. "entity.none" meets no rule, so "keyword.control" decides,
    // and without a "meta.x" parent only the plain "keyword" rule fits.
    in.scope_rules.back().scopes = { "entity.none", "keyword.control" };
    EXPECT_EQ(style_of(in, 1, 1)->color, gui::rgb(0x654321));
    // Nothing in the token theme: the syntax style of the scope.
    in.scope_rules.back().scopes = { "string.quoted" };
    EXPECT_NE(style_of(in, 1, 1)->color, gui::rgb(0x654321));

    // Colour rules from the lowest score to the highest; a later rule wins a tie.
    in = input("x");
    // On a readonly variable these score 200, 100, 100 and 100. They apply as blue, red, the bold
    // rule, then green, each overwriting only what it sets, so green and the bold weight both
    // remain.
    in.color_rules = {
        { settings::parse_semantic_token_selector("variable.readonly"), "#00ff00" },
        { settings::parse_semantic_token_selector("variable"), "#0000ff" },
        { settings::parse_semantic_token_selector("*.readonly"), "#ff0000" },
        { settings::parse_semantic_token_selector("variable"), Json { { "foreground", "not a colour" }, { "bold", true } } },
    };
    auto readonly = style_of(in, 1, 1);
    EXPECT_EQ(readonly->color, gui::rgb(0x00ff00));
    EXPECT_EQ(readonly->font_weight, gui::FontWeight { 700 });
    EXPECT_FALSE(readonly->font_style) << "a rule with only bold changes only the weight";
    auto plain = style_of(in, 1, 0);
    EXPECT_EQ(plain->color, gui::rgb(0x0000ff)) << "an unparsable colour is ignored, the rule's flags still apply";

    // Unlike the single "bold" flag, a fontStyle string settles all the flags at once: "italic"
    // also sets the weight to 400 and leaves underline and strikethrough off.
    in.color_rules = { { settings::parse_semantic_token_selector("variable"), Json { { "fontStyle", "italic" } } } };
    auto italic = style_of(in, 1, 0);
    EXPECT_EQ(italic->font_style, gui::FontStyle::Italic);
    EXPECT_EQ(italic->font_weight, gui::FontWeight { 400 });
    EXPECT_FALSE(italic->underline);
    EXPECT_FALSE(italic->strikethrough);
    in.color_rules = { { settings::parse_semantic_token_selector("variable"), Json { { "fontStyle", "underline strikethrough" } } } };
    auto lined = style_of(in, 1, 0);
    ASSERT_TRUE(lined->underline && lined->strikethrough);
    EXPECT_EQ(lined->underline->shape, gui::UnderlineShape::Straight);
}

} // namespace
} // namespace app::editor
