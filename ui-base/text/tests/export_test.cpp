// Export of rich blocks as plain text and Markdown, the inline Markdown writer's nesting,
// and the link and image policy of the view.
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "ui-base/text/export.hpp"
#include "ui-base/text/format/markdown.hpp"
#include "ui-base/text/links.hpp"

using namespace ui_base::text;

namespace {

RunStyle style(bool bold, bool italic = false)
{
    RunStyle s;
    s.bold = bold;
    s.italic = italic;
    return s;
}

// A failed import records a failure through EXPECT_TRUE and yields an empty list, so the calling
// test goes on without dereferencing an empty result; ASSERT_TRUE could not be used in a function
// that returns a value.
RichNodes import(std::string_view md)
{
    auto blocks = format::import_markdown(md, default_import_options(), 0);
    EXPECT_TRUE(blocks);
    return blocks ? *blocks : RichNodes {};
}

} // namespace

TEST(InlineMarkdownWriter, SharedMarksOpenOnceAroundAdjacentSegments)
{
    struct Case {
        std::vector<std::pair<std::string, RunStyle>> segments;
        std::string markdown;
    };
    // The colour is arbitrary: the expected "==<u>h</u>==" has no place for it, so only the
    // presence of a highlight shows in the Markdown.
    RunStyle highlight_underline;
    highlight_underline.highlight = colour_from_rgb(1, 2, 3);
    highlight_underline.underline = true;
    // Both links have the URL "u" and differ only in title. Two segments with link_a merge into
    // one link, while link_a followed by link_b must stay two, so the title counts when links are
    // compared.
    RunStyle link_a;
    link_a.link = LinkTarget { "u", std::nullopt, std::string("t") };
    RunStyle link_b;
    link_b.link = LinkTarget { "u", std::nullopt, std::string("other") };
    // In the second case bold opens once before "x", italic opens inside it for "y", and both
    // close at the end: "*" and then "**" give the three stars of "**x*y***". A styled segment
    // with empty text must leave no bare marks behind.
    const Case cases[] = {
        { { { "a ", {} }, { "b", style(true) }, { " c", {} } }, "a **b** c" },
        { { { "x", style(true) }, { "y", style(true, true) } }, "**x*y***" },
        { { { "both", style(true, true) } }, "***both***" },
        { { { "h", highlight_underline } }, "==<u>h</u>==" },
        { { { "one", link_a }, { "two", link_a } }, "[onetwo](u \"t\")" },
        { { { "one", link_a }, { "two", link_b } }, "[one](u \"t\")[two](u \"other\")" },
        { { { "", style(true) } }, "" },
    };
    // Each case gets its own writer, because marks stay open from one push to the next until
    // finish() closes them.
    for (const auto& c : cases) {
        InlineMarkdownWriter v;
        for (const auto& [text, s] : c.segments) {
            if (s == RunStyle {})
                v.push_plain(text);
            else
                v.push_styled(text, s);
        }
        EXPECT_EQ(v.finish(), c.markdown);
    }
    EXPECT_EQ(image_markdown(InlineImage { "a.png", std::nullopt, std::nullopt, std::nullopt, std::nullopt }),
              "![](a.png)");
}

TEST(Export, WholeDocumentsRoundTripAsMarkdown)
{
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // Round trip means the same structure, not the same bytes: "_and_" comes back as "*and*", a
    // plain "---" column as ":--", and the final line feed is dropped. The nested list keeps three
    // spaces, the width of its parent's "4. " marker.
    const Case cases[] = {
        { "Some **bold _and_ italic** text\n", "Some **bold *and* italic** text" },
        { "3. a\n4. b\n   - nested\n", "3. a\n4. b\n   - nested" },
        { "- [ ]\n  - child\n", "- [ ]\n  - child" },
        // Paragraphs of a quote follow each other line by line; an empty line is quoted bare.
        { "> one\n>\n> two\n", "> one\n> two" },
        { "> ```\n> a\n>\n> b\n> ```\n", "> ```\n> a\n>\n> b\n> ```" },
        { "```js\nx\n```\n", "```js\nx\n```" },
        { "# Title\n\npara\n", "# Title\n\npara" },
        // A pipe inside a cell is escaped so the row keeps its cells.
        { "| a | b |\n|---|--:|\n| x\\|y | z |\n", "| a | b |\n| :-- | --: |\n| x\\|y | z |" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(export_markdown(import(c.in)), c.out) << c.in;
}

TEST(Export, TableCellsEscapeThePipeAndExtraColumnsGetDefaultAlignment)
{
    // Built by hand rather than imported, so the cell text holds a bare pipe that the export
    // itself has to escape.
    TableNode table;
    // One alignment for two columns: the second falls back to ":--" in the delimiter row.
    table.alignments = { ColumnAlign::Center };
    for (int r = 0; r < 2; ++r) {
        std::vector<TableCell> row;
        for (std::string text : { "a|b", "c" }) {
            TableCell cell;
            InlineItem item;
            item.text = text;
            cell.content.items.push_back(item);
            row.push_back(std::move(cell));
        }
        table.rows.push_back(std::move(row));
    }
    // The first row is written as the head, with the delimiter row after it. Plain text below has
    // no delimiter row, leaves the pipe unescaped and joins cells with a space.
    std::string md = export_block(RichNode(table), ExportMode::SelectedMarkdown, ExportSelection::all());
    EXPECT_EQ(md, "| a\\|b | c |\n| :-: | :-- |\n| a\\|b | c |\n");
    std::string plain = export_block(RichNode(table), ExportMode::FullPlain, {});
    EXPECT_EQ(plain, "a|b c\na|b c\n\n");
}

TEST(Links, OnlyWebAndMailGoToThePlatformOpener)
{
    struct Case {
        std::string_view url;
        HasLinkHook hook;
        LinkAction action;
    };
    // Schemes match whatever their case. A hook takes precedence over the scheme check, so even a
    // file: link goes to the owner.
    const Case cases[] = {
        { "https://example.com", HasLinkHook::No, LinkAction::PlatformOpener },
        { "HTTP://example.com", HasLinkHook::No, LinkAction::PlatformOpener },
        { "mailto:a@b.c", HasLinkHook::No, LinkAction::PlatformOpener },
        { "file:///etc/passwd", HasLinkHook::No, LinkAction::Nothing },
        { "javascript:alert(1)", HasLinkHook::No, LinkAction::Nothing },
        { "relative/path", HasLinkHook::No, LinkAction::Nothing },
        { "file:///x", HasLinkHook::Yes, LinkAction::OwnerHook },
    };
    for (const auto& c : cases)
        EXPECT_EQ(link_action(c.url, c.hook), c.action) << c.url;
    // The address is the same in both calls; only the presence of a loader decides.
    EXPECT_EQ(image_show("https://x/a.png", HasImageLoader::No), ImageShow::AltText);
    EXPECT_EQ(image_show("https://x/a.png", HasImageLoader::Yes), ImageShow::OwnerLoader);
}

namespace {

// A selection over top-level paragraphs: block index → byte range of its plain text.
ExportSelection paragraphs(const RichNodes& blocks, std::map<size_t, std::pair<size_t, size_t>> ranges)
{
    ExportSelection es;
    // Paragraphs are recognised by address, not by equal text, so the export must run on this same
    // list and not on a copy. The list is captured by reference and has to outlive the selection;
    // the ranges are copied in.
    es.content = [&blocks, ranges](const InlineContent& c) -> std::optional<ExportSelection::Range> {
        for (const auto& [i, r] : ranges)
            if (const auto* p = blocks[i].as<ParagraphNode>(); p && &p->content == &c)
                return r;
        // No range means not selected, which also covers paragraphs nested in other blocks, since
        // only top-level ones are compared.
        return std::nullopt;
    };
    es.code = [](const CodeBlockNode&) { return std::nullopt; };
    return es;
}

} // namespace

TEST(SelectionExport, CopyFormatsKeepTheSourceBetweenTheEndsAndMarkdownOnlyWhenMixed)
{
    // The uneven blanks in the middle paragraph show whether it was copied from the source or
    // written anew from its runs.
    const std::string source = "Alpha *one* two.\n\nMiddle  `code`   **kept** as written.\n\nOmega **bold** end.\n";
    RichNodes blocks = import(source);
    // Stops here on a wrong count, as the cases index blocks 0 to 2.
    ASSERT_EQ(blocks.size(), 3u);
    // Ranges may run past the end of the text and then stop there: "Alpha one two." has 14 bytes,
    // so { 6, 16 } below selects "one two.".
    constexpr size_t all = std::numeric_limits<size_t>::max();
    struct Case {
        const char* name;
        std::map<size_t, std::pair<size_t, size_t>> ranges;
        CopyFormat format;
        bool markdown_content;
        std::string expected;
    };
    // Offsets count plain text, without marks: in "Omega bold end." the range { 6, 10 } is "bold".
    // Uniformly bold text copies without stars, and { 0, 10 } mixes styles and becomes "Omega
    // **bold**". Two paragraphs count as mixed even when both selected parts are plain, hence the
    // blank line between them.
    const Case cases[] = {
        { "three whole paragraphs as Markdown: the middle one as written", { { 0, { 0, all } }, { 1, { 0, all } }, { 2, { 0, all } } },
            CopyFormat::Markdown, true, "Alpha *one* two.\n\nMiddle  `code`   **kept** as written.\n\nOmega **bold** end." },
        { "middle of one paragraph to the middle of the next", { { 0, { 6, 16 } }, { 1, { 0, 6 } } }, CopyFormat::Markdown, true,
            "*one* two.\n\nMiddle" },
        { "as plain text", { { 0, { 6, 16 } }, { 1, { 0, 6 } } }, CopyFormat::Plain, true, "one two.\nMiddle" },
        { "mixed format, all plain inside one paragraph", { { 2, { 0, 5 } } }, CopyFormat::MarkdownWhenMixed, true, "Omega" },
        { "mixed format, all bold inside one paragraph", { { 2, { 6, 10 } } }, CopyFormat::MarkdownWhenMixed, true, "bold" },
        { "mixed format, part bold and part plain", { { 2, { 0, 10 } } }, CopyFormat::MarkdownWhenMixed, true, "Omega **bold**" },
        { "mixed format over two paragraphs", { { 0, { 0, 5 } }, { 1, { 0, 6 } } }, CopyFormat::MarkdownWhenMixed, true, "Alpha\n\nMiddle" },
        { "HTML content always copies plain text", { { 2, { 0, 10 } } }, CopyFormat::Markdown, false, "Omega bold" },
        { "nothing selected", {}, CopyFormat::Markdown, true, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(export_selection(blocks, source, c.format, c.markdown_content, paragraphs(blocks, c.ranges)), c.expected) << c.name;
}
