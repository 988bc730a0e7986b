// The layout of a paragraph of text, chips and images: visual lines at a wrap width, empty
// lines, image scaling and centring, trailing spaces, the per-width cache, and the hit
// testing that selection and links read.
#include <gtest/gtest.h>

#include "ui-base/text/inline_flow.hpp"

using namespace ui_base::text;

namespace {

// A paragraph built item by item; text() and image() return the same Flow, so calls chain in
// reading order. Layout leaves the builder in place, so one Flow can be laid out at several
// widths.
struct Flow {
    gui::TextSystem ts { gui::FontSet::Pinned };
    FlowInput input;
    Flow()
    {
        // The heights expected below rest on these values: a line of text is 20 px tall, its
        // middle is at y = 10, and a font_scale of 0.875 gives 14 px.
        input.style.font_family = "DejaVu Sans";
        input.style.font_size = gui::px(16);
        input.style.line_height = gui::px(20);
    }
    Flow& text(std::string t, std::vector<InlineStyleRun> runs = {}, std::vector<FlowLink> links = {})
    {
        FlowItem item;
        item.text = std::move(t);
        item.runs = std::move(runs);
        item.links = std::move(links);
        input.items.push_back(std::move(item));
        return *this;
    }
    Flow& image(float w, float h)
    {
        FlowItem item;
        item.kind = FlowItem::Kind::Image;
        // Taken before the push, so it is the position the new size is about to fill; after the
        // push it would point one past it.
        item.index = input.image_sizes.size();
        input.image_sizes.push_back(gui::Size<gui::Pixels> { gui::px(w), gui::px(h) });
        input.items.push_back(std::move(item));
        return *this;
    }
    InlineFlowLayout layout(std::optional<float> wrap) { return layout_inline_flow(input, wrap, ts); }
};

// Cuts the laid-out lines back out of the text by their byte offsets. Those count through all
// items joined together, so the items are joined first, with an image standing as the single byte
// "#".
std::vector<std::string> line_texts(const Flow& f, const InlineFlowLayout& l)
{
    std::string all;
    for (const auto& item : f.input.items)
        all += item.kind == FlowItem::Kind::Text ? item.text : std::string("#");
    std::vector<std::string> out;
    for (const auto& line : l.lines)
        out.push_back(all.substr(line.start, line.end - line.start));
    return out;
}

} // namespace

TEST(InlineFlow, BreaksHardAndSoftLines)
{
    struct Case {
        std::string text;
        std::optional<float> wrap;
        std::vector<std::string> lines;
        size_t empty_lines;
    };
    // A newline belongs to no line: "one\n\ntwo" gives 0..3, an empty range and 5..8. A soft wrap
    // drops nothing: "alpha " is 0..6, "beta " 6..11 and "gamma" 11..16, with the space left on
    // the line it ends.
    const Case cases[] = {
        { "one\n\ntwo", 500.f, { "one", "", "two" }, 1 },
        { "one\n\ntwo", std::nullopt, { "one", "", "two" }, 1 },
        { "alpha beta gamma", std::nullopt, { "alpha beta gamma" }, 0 },
        // The wrapper decides where plain text wraps; every line keeps at least a grapheme.
        { "alpha beta gamma", 80.f, { "alpha ", "beta ", "gamma" }, 0 },
        { "abc", 1.f, { "a", "b", "c" }, 0 },
    };
    for (const auto& c : cases) {
        Flow f;
        f.text(c.text);
        auto l = f.layout(c.wrap);
        EXPECT_EQ(line_texts(f, l), c.lines) << c.text;
        EXPECT_EQ(l.empty_lines.size(), c.empty_lines) << c.text;
        for (const auto& e : l.empty_lines)
            EXPECT_EQ(e.bounds.size.height.value, 20.f);
        // Empty lines count in full, so "one\n\ntwo" is 60 px tall.
        EXPECT_EQ(l.size.height.value, 20.f * c.lines.size()) << c.text;
    }
}

TEST(InlineFlow, EmptyParagraphHasNothing)
{
    Flow f;
    // An item with no text yields no line at all, unlike the empty line between two newlines,
    // which takes 20 px.
    f.text("");
    auto l = f.layout(100.f);
    EXPECT_TRUE(l.fragments.empty());
    EXPECT_TRUE(l.empty_lines.empty());
    // The layout reports no wrap width although 100 was passed in.
    EXPECT_FALSE(l.wrap_width);
    EXPECT_EQ(l.size.width.value, 0.f);
    EXPECT_EQ(l.size.height.value, 0.f);
}

TEST(InlineFlow, TrailingSpacesDoNotWidenTheLayout)
{
    Flow a, b;
    // At 500 px neither text wraps, so a difference in width could come only from the three
    // spaces.
    a.text("word   ");
    b.text("word");
    EXPECT_FLOAT_EQ(a.layout(500.f).size.width.value, b.layout(500.f).size.width.value);
}

TEST(InlineFlow, ImagesScaleToTheWrapWidthAndCentreOnTheLine)
{
    Flow f;
    // At a wrap width of 200 the scale is 200 / 400 = 0.5, which takes the height from 100 to 50
    // and keeps the proportions.
    f.image(400, 100);
    auto wrapped = f.layout(200.f);
    ASSERT_EQ(wrapped.fragments.size(), 1u);
    EXPECT_FLOAT_EQ(wrapped.fragments[0].image_size.width.value, 200.f);
    EXPECT_FLOAT_EQ(wrapped.fragments[0].image_size.height.value, 50.f);
    EXPECT_FLOAT_EQ(wrapped.size.height.value, 50.f); // the line grows to the image
    // The same Flow without a wrap width gives the full 400 again, so the earlier scaling did not
    // alter the size held in the input.
    auto free = f.layout(std::nullopt);
    EXPECT_FLOAT_EQ(free.fragments[0].image_size.width.value, 400.f);

    Flow small; // a 10 px image sits inside the 20 px line, centred on its middle
    small.text("x").image(10, 10);
    auto l = small.layout(500.f);
    ASSERT_EQ(l.fragments.size(), 2u);
    const auto& img = l.fragments[1].bounds;
    EXPECT_FLOAT_EQ(l.size.height.value, 20.f);
    // Top plus half of the image's 10 px is its middle, expected at half of the 20 px line; the
    // top therefore lies near 5, give or take 0.75 for rounding.
    EXPECT_NEAR(img.top().value + 5.f, 10.f, 0.75f);
}

TEST(InlineFlow, BoxedRunsGetChipsWithoutTheirOwnBackground)
{
    Flow f;
    InlineStyleRun code;
    // Offsets are bytes and the end is exclusive: 4..8 covers "code" in "see code here".
    code.start = 4, code.end = 8, code.font_scale = 0.875f, code.font_family = "DejaVu Sans Mono";
    // The background alone makes this a boxed run, as box is left unset; the unwrapped width test
    // below does the reverse.
    code.highlight.background_color = gui::Hsla { 0, 0, 0.9f, 1 };
    f.text("see code here", { code });
    auto l = f.layout(500.f);
    int chips = 0;
    for (const auto& frag : l.fragments)
        if (frag.chip) {
            ++chips;
            EXPECT_EQ(frag.text, "code");
            EXPECT_EQ(frag.chip->background, code.highlight.background_color);
            // The colour has moved to the chip. Left on the run as well, it would be there for a
            // painter to fill twice.
            EXPECT_FALSE(frag.runs.front().highlight.background_color);
            // The default edges are 4 px on either side.
            EXPECT_NEAR(frag.chip->bounds.size.width.value, frag.shaped->width.value + 8.f, 0.01f);
        }
    // The checks in the loop run only for fragments with a chip, so without this count a layout
    // with no chips would pass.
    EXPECT_EQ(chips, 1);
}

TEST(InlineFlow, CacheKeepsTheSixLayoutsUsedLast)
{
    Flow f;
    f.text("some words to lay out");
    InlineFlowCache cache;
    auto first = measure_inline_flow(&f.input, cache, 100.f, f.ts);
    EXPECT_EQ(measure_inline_flow(&f.input, cache, 100.f, f.ts), first);
    // With 100 already held, these five widths fill the cache to its six entries without dropping
    // one.
    for (float w : { 110.f, 120.f, 130.f, 140.f, 150.f })
        measure_inline_flow(&f.input, cache, w, f.ts);
    EXPECT_EQ(cache.size(), 6u);
    // This use makes 100 the newest and leaves 110 the oldest. Without it, 160 would push out 100
    // instead.
    EXPECT_EQ(measure_inline_flow(&f.input, cache, 100.f, f.ts), first); // used last again
    measure_inline_flow(&f.input, cache, 160.f, f.ts);                  // drops 110
    EXPECT_EQ(cache.find(100.f), first);
    EXPECT_FALSE(cache.find(110.f));
    // The width is one the cache does not hold, so the call cannot be answered from it and needs
    // the input. The death test runs the call in a child process, which leaves this cache as it
    // was.
    EXPECT_DEATH(measure_inline_flow(nullptr, cache, 170.f, f.ts), "set by request_layout");
}

TEST(InlineFlow, HitTestingFindsOffsetsRectsAndLinks)
{
    Flow f;
    FlowLink link;
    // Bytes 6..10 are "here".
    link.start = 6, link.end = 10, link.target.url = "https://example.com";
    f.text("go to here now", {}, { link });
    auto l = f.layout(std::nullopt);
    auto caret = l.caret_for_offset(6);
    // One pixel right of the caret is still nearer to offset 6 than to 7; y = 10 is the middle of
    // the only line.
    EXPECT_EQ(l.offset_for_point({ caret.left() + gui::px(1), gui::px(10) }), 6u);
    // Points beyond either end of the line clamp to its ends: 0 on the left, 14, the length of the
    // text, on the right.
    EXPECT_EQ(l.offset_for_point({ gui::px(-5), gui::px(10) }), 0u);
    EXPECT_EQ(l.offset_for_point({ gui::px(5000), gui::px(10) }), 14u);
    auto rects = l.range_rects(6, 10);
    // One rectangle, because the range lies on a single line, and it starts where the caret for
    // offset 6 stands.
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_FLOAT_EQ(rects[0].left().value, caret.left().value);
    const FlowLink* hit = l.link_at({ caret.left() + gui::px(3), gui::px(10) });
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->target.url, "https://example.com");
    EXPECT_FALSE(l.link_at({ gui::px(1), gui::px(10) }));
}

namespace {

// A table measures its cells with `unwrapped_text_width`: it must come to what the flow lays
// out without wrapping, bold, code chips and line breaks included.
TEST(InlineFlow, TheUnwrappedWidthIsTheWidthTheFlowLaysOutWithoutWrapping)
{
    InlineStyleRun bold;
    bold.start = 0, bold.end = 4;
    bold.highlight.font_weight = gui::FontWeight { 700 };
    InlineStyleRun code;
    // 5..9 is "code" in "call code() here"; the parentheses stay outside the box, in the plain
    // font.
    code.start = 5, code.end = 9;
    code.font_scale = 0.875f;
    code.font_family = "DejaVu Sans Mono";
    // A default box with no background: its edges add to the width, so the measurement has to
    // include them.
    code.box = InlineBoxStyle {};
    struct Case {
        const char* name;
        std::string text;
        std::vector<InlineStyleRun> runs;
    };
    const Case cases[] = {
        { "plain", "some plain words", {} },
        { "bold", "Bold and plain", { bold } },
        { "code", "call code() here", { code } },
        { "two lines", "short\na much longer second line", {} },
    };
    for (const auto& c : cases) {
        Flow f;
        f.text(c.text, c.runs);
        float laid_out = f.layout(std::nullopt).size.width.value;
        // The 16 must equal the font size set in Flow, or the two widths would differ by scale.
        // For the text with a line break both sides give the width of the longer line, not the
        // sum.
        float measured = unwrapped_text_width(c.text, c.runs, f.input.style, 16, f.ts);
        EXPECT_NEAR(measured, laid_out, 0.5f) << c.name;
        EXPECT_GT(measured, 0) << c.name;
    }
}

} // namespace
