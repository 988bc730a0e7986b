// Parser behaviour the oracle comparisons do not pin down: the reference table, label
// matching and the options that switch constructs off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "text/markdown/entities.hpp"
#include "text/markdown/parser.hpp"
#include "text/markdown/tests/mdast_json.hpp"

using namespace text::markdown;

// Each row gives a source text and what a match at its start should yield. The length counts
// source bytes from the ampersand through the semicolon, so "&copy;x" gives 6 and leaves the x
// alone.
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
        // Stops at a mismatch, because the checks below read *c.value whenever ref is set, which
        // is only allowed when the row has a value too.
        ASSERT_EQ(ref.has_value(), c.value.has_value()) << c.text;
        if (ref) {
            EXPECT_EQ(ref->value, *c.value) << c.text;
            EXPECT_EQ(ref->length, c.length) << c.text;
        }
    }
}

// Outer space goes, each inner run of spaces, tabs and line breaks becomes one space, and case is
// folded, so labels match by comparing the normalized strings.
TEST(MarkdownReferences, LabelsCompareWithCollapsedSpaceAndFoldedCase)
{
    EXPECT_EQ(normalize_label("  Foo \n\t BAR "), "foo bar");
    // Case folding, not lowercasing: the capital sharp s folds to "ss", while its lowercase form
    // is a single letter that does not equal a folded "SS".
    EXPECT_EQ(normalize_label("\xE1\xBA\x9E"), normalize_label("SS"));  // capital sharp s
    // A \x escape takes in all hex digits that follow it, so a word that goes on with a to f would
    // need its literal split.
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
    // A construct that was still recognised would cut the line into several children, so one Text
    // child holding the whole source line shows that all of them stayed off.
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
    // Without the option the opening +++ is plain paragraph text, which also pins that the default
    // leaves frontmatter off.
    auto no_fm = parse("+++\na = 1\n+++\n", ParseOptions {});
    ASSERT_TRUE(no_fm);
    EXPECT_EQ(no_fm->children[0].type, NodeType::Paragraph);
}

namespace {

// Walks the whole tree and notes in problem a node whose offsets are reversed or run past the
// source. Later faults overwrite earlier ones, and an empty string means none. Nodes without a
// position are passed over, but their children are still checked.
void check_positions(const Node& node, size_t size, std::string& problem)
{
    if (node.position) {
        const auto& p = *node.position;
        if (p.start.offset > p.end.offset || p.end.offset > size)
            problem = std::string(node_type_name(node.type)) + " " + std::to_string(p.start.offset) + "-" +
                      std::to_string(p.end.offset);
    }
    for (const auto& c : node.children)
        check_positions(c, size, problem);
}

} // namespace

TEST(MarkdownRobustness, ArbitraryMixesOfMarkupParseWithPositionsInsideTheSource)
{
    // A fixed seed: the same documents on every run.
    const std::string_view pieces[] = { "*", "_", "~", "`", "$", "[", "]", "(", ")", "<", ">", "!", "\\", "&amp;",
                                        "&#", "#", "-", "+", "1.", "|", ":", "{", "}", "\"", "'", " ", "  ", "\t",
                                        "\n", "\r\n", "\n\n", "a", "word", "www.", "http://", "@", ".", "^", "=",
                                        "---", "```", "<div>", "</b>", "<X>", "\xC3\xA4", "\xE4\xB8\xAD" };
    uint32_t seed = 12345;
    auto next = [&]() {
        // A linear congruential step that wraps at 32 bits. The lowest bits of such a sequence
        // repeat after very few steps, so bits 8 to 23 are used instead.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    ParseOptions variants[3];
    variants[1].frontmatter = true;
    variants[2].mdx = true;
    variants[2].html = false;
    for (int doc = 0; doc < 1500; ++doc) {
        std::string text;
        int n = 1 + next() % 40;
        for (int i = 0; i < n; ++i)
            text += pieces[next() % std::size(pieces)];
        for (const auto& options : variants) {
            auto tree = parse(text, options);
            if (!tree)
                continue;  // MDX may reject a document; it must not crash
            std::string problem;
            check_positions(*tree, text.size(), problem);
            ASSERT_TRUE(problem.empty()) << problem << " in " << ::testing::PrintToString(text);
        }
    }
}

// A long source parsed in pieces on threads gives the tree of one parse: definitions used in
// other pieces, lists, quotes, tables and footnotes across the cuts, positions included.
TEST(MarkdownSplit, PiecesGiveTheTreeOfOneParse)
{
    namespace fs = std::filesystem;
    // A file that cannot be opened reads as an empty string, which the skip below relies on.
    auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    std::string spec = read(fs::path(OSTREL_NODE_MODULES) / "commonmark-spec/spec.txt");
    if (spec.empty())
        GTEST_SKIP() << "npm commonmark-spec is not installed";
    // Read raw, with the %%%% separator lines left in as text. The blank line between the two
    // files keeps a paragraph at the end of one from running into the other.
    std::string corpus = read(fs::path(OSTREL_MARKDOWN_TESTS) / "corpus.md") + "\n\n" +
                         read(fs::path(OSTREL_MARKDOWN_TESTS) / "corpus_gfm.md");
    // References whose definitions come in a later piece, and one defined twice.
    std::string references = "[early] and [late][] and [^note]\n\n[early]: /first\n\n";
    // [late] and [^note] are used at the very start and defined at the very end, so a piece that
    // knew only its own definitions would leave them as text.
    std::string tail = "\n\n[late]: /late \"Late\"\n\n[early]: /second\n\n[^note]: Noted.\n";
    ParseOptions frontmatter;
    frontmatter.frontmatter = true;
    ParseOptions mdx;
    mdx.mdx = true;
    mdx.html = false;
    std::string mdx_text;
    for (int i = 0; i < 20; ++i)
        mdx_text += "<Note>\n\n# Hi {x}\n\n</Note>\n\nInline <Chip /> and <>fragment</> {1 + {2}}.\n\n"
                    "<Card title=\"T\">\n  Text *inside* a card.\n\n  - item\n</Card>\n\n";
    struct Case {
        const char* name;
        std::string text;
        ParseOptions options;
    };
    const Case cases[] = {
        { "spec", references + spec + tail, {} },
        { "corpus", references + corpus + corpus + tail, {} },
        { "frontmatter", "---\ntitle: x\n---\n" + references + corpus + tail, frontmatter },
        { "mdx", mdx_text, mdx },
    };
    for (const auto& c : cases) {
        auto whole = parse(c.text, c.options);
        ASSERT_TRUE(whole) << c.name;
        auto expected = text::markdown::testing::to_json(*whole);
        for (unsigned parts : { 2u, 3u, 16u }) {
            ParseOptions split = c.options;
            split.split = ParseSplit { 1, parts, parts };
            auto tree = parse(c.text, split);
            ASSERT_TRUE(tree) << c.name;
            // Both sides come straight from to_json, so their number types agree and no round trip
            // through text is needed, unlike a comparison with parsed JSON.
            ASSERT_EQ(text::markdown::testing::first_difference(text::markdown::testing::to_json(*tree), expected), "") << c.name << " in " << parts;
        }
    }
}
