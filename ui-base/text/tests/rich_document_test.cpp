// The rich document model: shared block lists, source maps, style merging, empty items.
#include <gtest/gtest.h>

#include "ui-base/text/rich_document.hpp"

using namespace ui_base::text;

TEST(RichDocument, SharedBlockListIsCopiedOnFirstChange)
{
    RichNodes blocks;
    blocks.push_back(DividerNode { Span { 0, 3 } });
    RichDocument a("---", std::move(blocks));
    // Copying a document shares the list; the copy of the list is made by mutable_blocks() just
    // before the push, so `a` keeps its single block.
    RichDocument b = a;
    b.mutable_blocks().push_back(BreakNode { Span { 3, 4 } });
    EXPECT_EQ(a.blocks().size(), 1u);
    EXPECT_EQ(b.blocks().size(), 2u);
    // Unshared now: a change does not copy again.
    const RichNodes* before = &b.blocks();
    // The first change gave `b` a list of its own, so this one must work in place and the address
    // taken above must still hold.
    b.mutable_blocks().pop_back();
    EXPECT_EQ(before, &b.blocks());
}

TEST(RichDocument, ExactSegmentsThatContinueMergeAndInexactOnesKeepThemApart)
{
    SourceMap map;
    // A segment reads text start, text end, source start, source end, exact. The second push
    // begins where this one ends in both text (2) and source (12), so the two become one.
    map.push({ 0, 2, 10, 12, true });
    map.push({ 2, 4, 12, 14, true });
    ASSERT_EQ(map.segments().size(), 1u);
    EXPECT_EQ(map.segments()[0], (SourceSegment { 0, 4, 10, 14, true }));
    // One text byte stands for five source bytes here. It touches its neighbours on both sides,
    // yet neither exact segment may join with it, because offsets inside it do not map byte for
    // byte.
    map.push({ 4, 5, 14, 19, false });
    map.push({ 5, 6, 19, 20, true });
    EXPECT_EQ(map.segments().size(), 3u);
    // Exact segments add the distance from their start: 10 + (1 - 0) = 11.
    EXPECT_EQ(map.source_of(1), 11u);
    EXPECT_EQ(map.source_of(4), 14u);
    // Ends are exclusive, so 6, the end of the last segment, maps to nothing.
    EXPECT_FALSE(map.source_of(6));
}

TEST(RichDocument, MergingAPlainStyleKeepsLinkAndHighlightAndOrsFlags)
{
    RunStyle inner;
    inner.link = LinkTarget { "https://a", std::nullopt, std::nullopt };
    inner.highlight = colour_from_rgb(0xFE, 0xF0, 0x8A);
    inner.italic = true;
    RunStyle outer;
    outer.bold = true;
    RunStyle merged = inner;
    // `outer` has neither link nor highlight; an unset field in the argument must not clear the
    // one already there.
    merged.merge(outer);
    EXPECT_EQ(merged.link, inner.link);
    EXPECT_EQ(merged.highlight, inner.highlight);
    EXPECT_TRUE(merged.bold && merged.italic);
    // An enclosing link wins over the inner one.
    RunStyle link_outer;
    link_outer.link = LinkTarget { "https://b", std::nullopt, std::nullopt };
    merged.merge(link_outer);
    EXPECT_EQ(merged.link->url, "https://b");
}

TEST(RichDocument, ItemEmptinessAndWholeItemStyle)
{
    InlineItem image;
    // An item with an object but no text still counts as content.
    image.object = InlineImage { "a.png", std::nullopt, std::nullopt, std::nullopt, std::nullopt };
    EXPECT_FALSE(image.empty());
    EXPECT_TRUE(InlineItem {}.empty());

    InlineItem text;
    text.text = "abc";
    RunStyle bold;
    bold.bold = true;
    // The item has no runs yet, so applying a style has to create one.
    text.apply_style(bold);
    ASSERT_EQ(text.runs.size(), 1u);
    RunStyle italic;
    italic.italic = true;
    text.apply_style(italic);  // merged into the run that covers the whole text
    ASSERT_EQ(text.runs.size(), 1u);
    EXPECT_TRUE(text.runs[0].style.bold && text.runs[0].style.italic);
}

TEST(RichDocument, ShiftingMovesEverySpanAndSourceMap)
{
    ListItemNode item;
    item.span = Span { 0, 9 };
    item.task_marker = Span { 2, 5 };
    ParagraphNode p;
    p.content.span = Span { 6, 9 };
    InlineItem t;
    t.text = "abc";
    // Text offsets 0 to 3 count within the item, while 6 to 9 are positions in the document
    // source; the shift is checked on the source start, 6 + 100 = 106.
    t.source_map.push({ 0, 3, 6, 9, true });
    p.content.items.push_back(t);
    item.children.push_back(std::move(p));
    RichNode node(std::move(item));
    node.shift_spans(100);
    const auto* shifted = node.as<ListItemNode>();
    EXPECT_EQ(shifted->span, (Span { 100, 109 }));
    EXPECT_EQ(shifted->task_marker, (Span { 102, 105 }));
    const auto* para = shifted->children[0].as<ParagraphNode>();
    EXPECT_EQ(para->content.span, (Span { 106, 109 }));
    EXPECT_EQ(para->content.items[0].source_map.segments()[0].source_start, 106u);
}
