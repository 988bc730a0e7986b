// Parser behaviour the oracle comparisons do not pin down: the reference table, label
// matching and the options that switch constructs off.
#include <gtest/gtest.h>

#include "text/markdown/entities.hpp"
#include "text/markdown/parser.hpp"

using namespace text::markdown;

TEST(MarkdownReferences, NamedAndNumericReferencesDecode)
{
    struct Case {
        std::string_view text;
        std::optional<std::string_view> value;
        size_t length;
    };
    const Case cases[] = {
        { "&amp;", "&", 5 },
        { "&copy;x", "\xC2\xA9", 6 },
        { "&ngE;", "\xE2\x89\xA7\xCC\xB8", 5 },  // two code points
        { "&#35;", "#", 5 },
        { "&#X22;", "\"", 6 },
        { "&#0;", "\xEF\xBF\xBD", 4 },            // zero becomes the replacement character
        { "&#xD800;", "\xEF\xBF\xBD", 8 },        // so does a surrogate
        { "&#12345678;", std::nullopt, 0 },       // too many digits
        { "&nosuchname;", std::nullopt, 0 },
        { "&amp", std::nullopt, 0 },
    };
    for (const auto& c : cases) {
        auto ref = match_character_reference(c.text);
        ASSERT_EQ(ref.has_value(), c.value.has_value()) << c.text;
        if (ref) {
            EXPECT_EQ(ref->value, *c.value) << c.text;
            EXPECT_EQ(ref->length, c.length) << c.text;
        }
    }
}

TEST(MarkdownReferences, LabelsCompareWithCollapsedSpaceAndFoldedCase)
{
    EXPECT_EQ(normalize_label("  Foo \n\t BAR "), "foo bar");
    EXPECT_EQ(normalize_label("\xE1\xBA\x9E"), normalize_label("SS"));  // capital sharp s
    EXPECT_EQ(normalize_label("\xC3\x84rger"), normalize_label("\xC3\xA4RGER"));
}

TEST(MarkdownOptions, SwitchedOffConstructsStayText)
{
    ParseOptions plain;
    plain.gfm = false;
    plain.math = false;
    plain.html = false;
    auto tree = parse("a ~b~ $c$ <span>d</span> www.e.com\n", plain);
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->children.size(), 1u);
    const Node& p = tree->children[0];
    ASSERT_EQ(p.children.size(), 1u);
    EXPECT_EQ(p.children[0].type, NodeType::Text);
    EXPECT_EQ(p.children[0].value, "a ~b~ $c$ <span>d</span> www.e.com");

    ParseOptions with_frontmatter;
    with_frontmatter.frontmatter = true;
    auto fm = parse("+++\na = 1\n+++\n# T\n", with_frontmatter);
    ASSERT_TRUE(fm);
    ASSERT_EQ(fm->children.size(), 2u);
    EXPECT_EQ(fm->children[0].type, NodeType::Toml);
    EXPECT_EQ(fm->children[0].value, "a = 1");
    auto no_fm = parse("+++\na = 1\n+++\n", ParseOptions {});
    ASSERT_TRUE(no_fm);
    EXPECT_EQ(no_fm->children[0].type, NodeType::Paragraph);
}
