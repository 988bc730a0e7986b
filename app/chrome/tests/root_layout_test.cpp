// Window content bounds, pane widths and the splitter's drag rule.
#include <gtest/gtest.h>

#include "app/chrome/root_layout.hpp"

namespace {

using namespace app::chrome;

// Pins down the arithmetic of the window's layout: the content rectangle left by the decorations,
// the two pane widths for a split fraction, and the fraction that a splitter drag yields. The
// tables build on one another, since a drag works within the content bounds and keeps to the same
// pane minimum as the widths. None of it needs a window.
TEST(RootLayout, ContentBoundsFollowTheDecorations)
{
    gui::Size<gui::Pixels> viewport { gui::Pixels(1200), gui::Pixels(800) };
    struct Case {
        DecorationState decorations;
        ContentBounds expected;
    };
    DecorationState tiled_own_title { true, { true, true, true, true }, std::nullopt, true };
    DecorationState untiled_own_title { true, { false, false, false, false }, std::nullopt, true };
    // A custom inset of 10 takes 11 from each untiled side, so 1200 becomes 1200 - 22 = 1178.
    DecorationState custom_inset { true, { false, false, false, false }, 10.0f, false };
    const Case cases[] = {
        { DecorationState {}, { 0, 0, 1200, 800 } },
        { tiled_own_title, { 0, 34, 1200, 766 } },
        { untiled_own_title, { 21, 55, 1158, 724 } },
        { custom_inset, { 11, 11, 1178, 778 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(window_content_bounds(viewport, c.decorations), c.expected);
    // Insets larger than the viewport leave a size of 0, not a negative one: 30 - 42 and 40 - 76
    // both end at 0.
    EXPECT_EQ(window_content_bounds({ gui::Pixels(30), gui::Pixels(40) }, untiled_own_title), (ContentBounds { 21, 55, 0, 0 }));
}

TEST(RootLayout, EachPaneKeepsItsMinimumWhileTheWindowIsWideEnough)
{
    struct Case {
        float width;
        float split;
        float left;
        float right;
    };
    // The splitter takes 17, so 1000 leaves 983. A split of 0.1 would give 98.3 on the left, which
    // is raised to the minimum of 260, leaving 723. At 400 the remaining 383 can't hold two
    // minimums, so the panes share it equally whatever the split.
    const Case cases[] = {
        { 1000, 0.1f, 260, 723 },
        { 1000, 0.5f, 491.5f, 491.5f },
        { 1000, 0.99f, 723, 260 },
        { 400, 0.1f, 191.5f, 191.5f },
        { 400, 0.9f, 191.5f, 191.5f },
        { 10, 0.5f, 0, 0 },
    };
    for (const Case& c : cases) {
        auto widths = panel_widths(c.width, c.split);
        EXPECT_FLOAT_EQ(widths.left, c.left) << c.width << " " << c.split;
        EXPECT_FLOAT_EQ(widths.right, c.right) << c.width << " " << c.split;
    }
}

TEST(RootLayout, SplitterDragsSnapToTheMiddleAndStopAtTheMinimum)
{
    ContentBounds wide { 21, 55, 1000, 700 };
    float available = 983;
    // The middle is at 21 + 500; 7 to the right and 8 to the left both snap to exactly 0.5.
    EXPECT_EQ(split_for_drag(21 + 500 + 7, wide), 0.5f);
    EXPECT_EQ(split_for_drag(21 + 500 - 8, wide), 0.5f);
    // The pointer holds the splitter by its centre, so half its width, 8.5, comes off: 291.5 / 983
    // is about 0.297.
    EXPECT_FLOAT_EQ(*split_for_drag(21 + 300, wide), (300 - 8.5f) / available);
    EXPECT_FLOAT_EQ(*split_for_drag(0, wide), 260 / available);
    EXPECT_FLOAT_EQ(*split_for_drag(5000, wide), 1 - 260 / available);
    // Too narrow for two minimum panes: drags are ignored.
    EXPECT_EQ(split_for_drag(100, ContentBounds { 0, 0, 400, 300 }), std::nullopt);
    // 537 - 17 = 520 is exactly two minimums of 260, which leaves no room to move; one pixel more
    // and drags count.
    EXPECT_EQ(split_for_drag(100, ContentBounds { 0, 0, 537, 300 }), std::nullopt);
    EXPECT_TRUE(split_for_drag(100, ContentBounds { 0, 0, 538, 300 }).has_value());
}

} // namespace
