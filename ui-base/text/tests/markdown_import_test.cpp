// Markdown into rich blocks: alerts, the math repair, tables, task markers, code source
// maps, inline HTML styling and source maps of text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui-base/text/export.hpp"
#include "ui-base/text/format/markdown.hpp"
#include "ui-base/text/tests/same_blocks.hpp"

using namespace ui_base::text;
using namespace ui_base::text::format;

namespace {

// Null options mean the defaults, and base is the offset at which the text starts in a larger
// source. Failure is recorded with EXPECT, since ASSERT returns without a value and so fits only
// void functions.
RichNodes import(std::string_view text, std::shared_ptr<RichImportOptions> options = nullptr, size_t base = 0)
{
    auto blocks = import_markdown(text, options ? options : default_import_options(), base);
    EXPECT_TRUE(blocks);
    return blocks ? std::move(*blocks) : RichNodes {};
}

// The result refers into the node, so the imported blocks must be kept in a variable while it is
// used. The static empty content gives a node of another type something to return.
const InlineContent& paragraph(const RichNode& node)
{
    const auto* p = node.as<ParagraphNode>();
    EXPECT_TRUE(p);
    static InlineContent none;
    return p ? p->content : none;
}

// Adds nothing to its base; the tests need only some kind to register under a name.
struct NoteKind : AlertKind {};

} // namespace

TEST(MarkdownImport, DollarAmountsStayTextWhileAFormulaStaysMath)
{
    // The two dollar signs could enclose "5 and *then* " as a formula. The asterisks missing from
    // the plain text show that the emphasis was parsed after all.
    auto prices = import("It costs $5 and *then* $10.\n");
    EXPECT_EQ(paragraph(prices[0]).plain_text(), "It costs $5 and then $10.");
    auto formula = import("Area $x^2 + y$ here\n");
    EXPECT_EQ(paragraph(formula[0]).plain_text(), "Area $x^2 + y$ here");
    // The repaired nodes keep positions in the whole source: "then" maps to its bytes.
    const auto& items = paragraph(prices[0]).items;
    bool found = false;
    for (const auto& item : items) {
        size_t at = item.text.find("then");
        if (at != std::string::npos) {
            found = true;
            // The source offset is 17, while "then" stands at 16 in the plain text, because the
            // opening asterisk is not rendered.
            EXPECT_EQ(item.source_map.source_of(at), std::string_view("It costs $5 and *then* $10.\n").find("then"));
        }
    }
    // Without this, the loop would pass when no item contains the word.
    EXPECT_TRUE(found);
}

TEST(MarkdownImport, AlertsAreRecognisedOnlyForRegisteredMarkersOnTheirOwnLine)
{
    auto options = default_import_options();
    options->alert_kinds["note"] = std::make_shared<NoteKind>();
    struct Case {
        std::string_view text;
        bool alert;
    };
    // The marker matches in either case. It is refused with text after it, with an escaped
    // bracket, with a name that is not registered, and in a nested quote, where it belongs to the
    // inner quote and not to the outer block tested here.
    const Case cases[] = {
        { "> [!NOTE]\n> Body\n", true },
        { "> [!note]\n> Body\n", true },
        { "> [!NOTE] more\n> Body\n", false },
        { "> \\[!NOTE]\n> Body\n", false },
        { "> [!TIP]\n> Body\n", false },
        { "> > [!NOTE]\n> > Body\n", false },
    };
    for (const auto& c : cases) {
        auto blocks = import(c.text, options);
        ASSERT_EQ(blocks.size(), 1u) << c.text;
        const auto* alert = blocks[0].as<AlertNode>();
        EXPECT_EQ(alert != nullptr, c.alert) << c.text;
        if (alert && c.alert) {
            EXPECT_EQ(alert->kind, "note");
            ASSERT_EQ(alert->children.size(), 1u);
            EXPECT_EQ(paragraph(alert->children[0]).plain_text(), "Body");
            // The span stops before the final newline: the first text has 17 bytes and its alert
            // covers 0..16.
            EXPECT_EQ(alert->span, (Span { 0, c.text.size() - 1 }));
        }
    }
}

TEST(MarkdownImport, TableRowsAreCutToTheColumnsButShortRowsStay)
{
    auto blocks = import("| a | b | c |\n|---|:-:|--:|\n| 1 | 2 | 3 | 4 |\n| x | y |\n");
    const auto* table = blocks[0].as<TableNode>();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->alignments,
              (std::vector<ColumnAlign> { ColumnAlign::None, ColumnAlign::Center, ColumnAlign::Right }));
    // The header is row 0 and the delimiter line is not a row. The row of four cells is cut to
    // three, but the row of two is not padded, so code that reads cells by column must check each
    // row's size.
    ASSERT_EQ(table->rows.size(), 3u);
    EXPECT_EQ(table->rows[1].size(), 3u);
    EXPECT_EQ(table->rows[2].size(), 2u);
    EXPECT_EQ(table->rows[2][1].content.plain_text(), "y");
}

TEST(MarkdownImport, TaskItemsCarryTheirMarkerSpan)
{
    std::string_view text = "- [x] done\n- [ ] open\n- plain\n";
    // With a base of 100, the first marker at bytes 2..5 becomes 102..105. The second line starts
    // at byte 11, so its marker at 13..16 becomes 113..116.
    auto blocks = import(text, nullptr, 100);
    const auto* list = blocks[0].as<ListNode>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->items.size(), 3u);
    const auto* done = list->items[0].as<ListItemNode>();
    EXPECT_EQ(done->checked, Checked::Checked);
    EXPECT_EQ(done->task_marker, (Span { 102, 105 }));
    const auto* open = list->items[1].as<ListItemNode>();
    EXPECT_EQ(open->checked, Checked::Unchecked);
    EXPECT_EQ(open->task_marker, (Span { 113, 116 }));
    const auto* plain = list->items[2].as<ListItemNode>();
    EXPECT_EQ(plain->checked, Checked::None);
    EXPECT_FALSE(plain->task_marker);
    EXPECT_EQ(list->span, (Span { 100, 100 + text.size() - 1 }));
}

TEST(MarkdownImport, CodeBlocksMapTheirCodeToTheLinesBetweenTheFences)
{
    struct Case {
        std::string_view text;
        std::string code;
        size_t code_start;  // source offset of the code's first byte
    };
    // The offsets skip what comes before the code: "```js x\n" is 8 bytes, "````\n" is 5 and the
    // indent is 4. The newline that ends the code is not part of it.
    const Case cases[] = {
        { "```js x\nlet a;\n```\n", "let a;", 8 },
        // Opened with four backticks and "closed" with three: no closing fence.
        { "````\nabc\n```\n", "abc\n```", 5 },
        { "    indented\n", "indented", 4 },
    };
    for (const auto& c : cases) {
        auto blocks = import(c.text);
        const auto* code = blocks[0].as<CodeBlockNode>();
        ASSERT_TRUE(code) << c.text;
        EXPECT_EQ(code->code, c.code);
        EXPECT_EQ(code->source_map.source_of(0), c.code_start) << c.text;
        // The shared state has to start out with the same text as the code field.
        EXPECT_EQ(*code->code_state, c.code);
    }
    auto fenced = import("```js x\nlet a;\n```\n");
    // The info string splits at the space: the first word is the language, the rest is the meta.
    EXPECT_EQ(fenced[0].as<CodeBlockNode>()->language, "js");
    EXPECT_EQ(fenced[0].as<CodeBlockNode>()->meta, "x");
}

TEST(MarkdownImport, InlineHtmlStyleTagsPairWithDepth)
{
    // The first closing tag ends only the inner pair. Were depth not counted, it would end the
    // outer one too and "three" would lose its bold.
    auto bold = import("<b>one <b>two</b> three</b> four\n");
    const auto& items = paragraph(bold[0]).items;
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(paragraph(bold[0]).plain_text(), "one two three four");
    // Every enclosed word is bold; "four" is not.
    const auto& item = items[0];
    // Runs are half-open byte ranges. A word that is not found gives npos, which lies in no run,
    // so the check fails for a missing word as well.
    auto bold_at = [&](size_t offset) {
        for (const auto& run : item.runs)
            if (offset >= run.start && offset < run.end && run.style.bold)
                return true;
        return false;
    };
    EXPECT_TRUE(bold_at(item.text.find("one")));
    EXPECT_TRUE(bold_at(item.text.find("three")));

    auto mark = import("<mark style=\"background-color: blue\">hi</mark>\n");
    const auto& mark_item = paragraph(mark[0]).items[0];
    ASSERT_FALSE(mark_item.runs.empty());
    // The name "blue" comes out as 3B82F6, not as the pure 0000FF of CSS.
    EXPECT_EQ(mark_item.runs[0].style.highlight, colour_from_rgb(0x3B, 0x82, 0xF6));

    // A tag with no partner styles nothing and stays as literal text.
    auto unclosed = import("<mark>hi\n");
    EXPECT_EQ(paragraph(unclosed[0]).plain_text(), "<mark>hi");
}

TEST(MarkdownImport, ImageReferencesUseTheFirstDefinition)
{
    // Labels are compared without regard to case, so [a] and [A] define the same one and the
    // earlier address wins.
    auto blocks = import("![pic][a]\n\n[a]: /first\n[A]: /second\n");
    const auto& items = paragraph(blocks[0]).items;
    ASSERT_EQ(items.size(), 1u);
    ASSERT_TRUE(items[0].object);
    EXPECT_EQ(items[0].object->url, "/first");
    EXPECT_EQ(items[0].object->alt, "pic");
    // A reference with no definition keeps its source characters as text.
    auto missing = import("![pic][nowhere]\n");
    EXPECT_EQ(paragraph(missing[0]).plain_text(), "![pic][nowhere]");
}

TEST(MarkdownImport, TextWhitespaceAndSourceMaps)
{
    // A line break inside a paragraph becomes one space, and the two bytes of CRLF count as one
    // break.
    auto crlf = import("a\r\nb\n");
    EXPECT_EQ(paragraph(crlf[0]).plain_text(), "a b");
    std::string_view amp = "x &amp; y\n";
    auto blocks = import(amp);
    const auto& item = paragraph(blocks[0]).items[0];
    EXPECT_EQ(item.text, "x & y");
    // The ampersand maps to all five bytes of its reference.
    bool whole = false;
    // The rendered byte 2..3 comes from source 2..7. Such a segment is not exact, as its offsets
    // cannot be matched byte for byte.
    for (const auto& seg : item.source_map.segments())
        if (seg.rendered_start == 2 && seg.rendered_end == 3)
            whole = seg.source_start == 2 && seg.source_end == 7 && !seg.exact;
    EXPECT_TRUE(whole);
    // Spaces written as references are trimmed at the start of a paragraph, but those inside code
    // survive: one before the code and two within it make the three expected.
    auto leading = import("&#32;&#32;lead `  code`\n");
    EXPECT_EQ(paragraph(leading[0]).plain_text(), "lead   code");
}

TEST(MarkdownImport, LinkReferencesKeepTheirIdentifierAndFootnotesShowTheirLabel)
{
    auto blocks = import("[text][Ref] and note[^n]\n\n[ref]: /url\n[^n]: The note\n");
    const auto& items = paragraph(blocks[0]).items;
    ASSERT_FALSE(items.empty());
    const auto& runs = items[0].runs;
    ASSERT_FALSE(runs.empty());
    ASSERT_TRUE(runs[0].style.link);
    // Unlike an image, a link is not given its address here. It keeps the identifier in lower
    // case, "ref" for [Ref], and the address stays in the definition node.
    EXPECT_EQ(runs[0].style.link->url, "");
    EXPECT_EQ(runs[0].style.link->reference, "ref");
    EXPECT_EQ(paragraph(blocks[0]).plain_text(), "text and note[n]");
    const auto* definition = blocks[1].as<DefinitionNode>();
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->url, "/url");
    // The footnote's text becomes an ordinary paragraph with its label put in front.
    EXPECT_EQ(paragraph(blocks[2]).plain_text(), "[n]: The note");
}

TEST(MarkdownImport, ArbitraryAndMalformedInputImportsAndExports)
{
    // A fixed seed; pieces include malformed UTF-8 (a stray continuation byte, a cut
    // three-byte sequence), which files opened in the Markdown view may well contain.
    const std::string_view pieces[] = { "*", "_", "~", "`", "$", "[", "]", "(", ")", "<b>", "</b>", "<mark>", "!",
                                        "\\", "&amp;", "#", "- ", "1. ", "|", "---", "```", " ", "\n", "\r\n",
                                        "\n\n", "a", "word", "www.x.com", "> ", "[ ] ", "\x80", "\xE4\xB8",
                                        "\xC3\xA4", "[^1]", "[^1]: n", "[r]: /u" };
    // A small generator with a fixed start, so each run builds the same documents. Unsigned
    // overflow wraps by definition, and the shift discards the lowest bits, which repeat soonest
    // in a generator of this kind.
    uint32_t seed = 99;
    auto next = [&]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    auto options = default_import_options();
    for (int doc = 0; doc < 800; ++doc) {
        std::string text;
        int n = 1 + next() % 30;
        for (int i = 0; i < n; ++i)
            text += pieces[next() % std::size(pieces)];
        auto blocks = import_markdown(text, options, 0);
        ASSERT_TRUE(blocks) << ::testing::PrintToString(text);
        for (const auto& b : *blocks) {
            // Not every block needs a span, but with a base of 0 one that has it may not end past
            // the text.
            if (auto span = b.span()) {
                EXPECT_LE(span->end, text.size());
            }
        }
        (void)export_markdown(*blocks);
    }
}

// A long source's blocks converted in pieces on threads are those of one walk: alerts,
// definitions used from other pieces, code maps and spans included; the import splits a
// long source by default and gives the same.
TEST(MarkdownImport, BlocksConvertedInPiecesAreThoseOfOneWalk)
{
    // Binary mode keeps line endings as they are in the file, so offsets count its real bytes.
    auto read = [](const char* name) {
        std::ifstream in(std::filesystem::path(OSTREL_MARKDOWN_TESTS) / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    std::string corpus = read("corpus.md") + "\n\n" + read("corpus_gfm.md");
    ASSERT_FALSE(corpus.empty());
    // The first paragraph uses a label defined only at the very end, and "early" is defined at
    // both ends. A piece must therefore see definitions from other pieces, and the first in the
    // whole source must still win.
    std::string text = "![logo][late] and [early]\n\n[early]: /first\n\n";
    // Repeats the corpus up to at least 600 * 1024 = 614400 bytes, with an alert after each copy
    // so that alerts are spread through the source.
    while (text.size() < (600u << 10))
        text += corpus + "\n\n> [!NOTE]\n> Noted.\n\n";
    text += "\n\n[late]: /logo.png\n\n[early]: /second\n";
    auto options = default_import_options();
    options->alert_kinds["note"] = std::make_shared<NoteKind>();
    auto tree = md::parse(text, markdown_parse_options(*options));
    ASSERT_TRUE(tree);
    // Converts the same parsed tree each time, so a difference can come only from the split of the
    // conversion. The base offset of 5 would expose a piece that left it out or added it twice.
    auto convert = [&](md::ParseSplit split) {
        MarkdownContext context;
        context.source = text;
        context.base_offset = 5;
        context.options = options;
        context.split = split;
        return convert_markdown_root(*tree, context);
    };
    // An empty split is the single walk that the others are compared with.
    RichNodes whole = convert({});
    for (unsigned parts : { 2u, 5u, 16u })
        EXPECT_TRUE(ui_base::text::testing::same_nodes(convert({ 1, parts, parts }), whole)) << parts << " pieces";

    // The import's own split (the parse's and the conversion's) against one walk of both.
    md::ParseOptions one = markdown_parse_options(*options);
    one.split = {};
    auto unsplit = md::parse(text, one);
    ASSERT_TRUE(unsplit);
    // The split is left at its default here, so parse and conversion both run as one walk; source,
    // options and base offset are those given to the import below.
    MarkdownContext context;
    context.source = text;
    context.base_offset = 5;
    context.options = options;
    RichNodes expected = convert_markdown_root(*unsplit, context);
    auto imported = import_markdown(text, options, 5);
    ASSERT_TRUE(imported);
    EXPECT_TRUE(ui_base::text::testing::same_nodes(*imported, expected));
}
