// The tab strip's follow, glide and suspension states over time.
#include <gtest/gtest.h>

#include "app/chrome/tab_strip.hpp"

namespace {

using namespace app::chrome;
using namespace std::chrono_literals;

TEST(TabStrip, RevealMovesAsLittleAsPossible)
{
    struct Case {
        TabSpan tab;
        float current;
        float expected;
    };
    const Case cases[] = {
        { { 100, 200 }, 0, 0 },     // already shown
        { { 100, 200 }, 150, 100 }, // left of the viewport: aligned left
        { { 500, 600 }, 0, 300 },   // right of it: aligned right
        { { 0, 50 }, 80, 0 },
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(reveal_offset(c.tab, 300, c.current), c.expected);
}

TEST(TabStrip, FollowsSuspendsOnTheWheelAndGlidesBackAfterTheResume)
{
    TabStripState state;
    base::Instant t { 10s };
    TabSpan tab { 500, 600 };
    // First render: valid, following (reveal directly).
    auto step = update_tab_strip(state, 3, 30, tab, 300, 0, t);
    EXPECT_TRUE(step.reveal);
    EXPECT_TRUE(state.valid);
    // The wheel suspends; renders leave the strip alone.
    suspend_tab_strip(state);
    step = update_tab_strip(state, 3, 30, tab, 300, 0, t);
    EXPECT_FALSE(step.reveal);
    EXPECT_FALSE(step.offset);
    // Leaving the bar starts the resume once; coming back drops it.
    EXPECT_TRUE(tab_bar_pointer_left(state));
    EXPECT_FALSE(tab_bar_pointer_left(state));
    tab_bar_pointer_entered(state);
    EXPECT_TRUE(tab_bar_pointer_left(state));
    // The resume glides from the current offset to the target over 0.22 s, easing out.
    resume_tab_strip(state, 0, t);
    step = update_tab_strip(state, 3, 30, tab, 300, 0, t + 110ms);
    ASSERT_TRUE(step.offset);
    EXPECT_TRUE(step.animating);
    EXPECT_NEAR(*step.offset, 300 * (1 - 0.125), 0.5);
    step = update_tab_strip(state, 3, 30, tab, 300, *step.offset, t + 300ms);
    ASSERT_TRUE(step.offset);
    EXPECT_FALSE(step.animating);
    EXPECT_FLOAT_EQ(*step.offset, 300);
    // Then following again.
    EXPECT_TRUE(update_tab_strip(state, 3, 30, tab, 300, 300, t + 400ms).reveal);
}

TEST(TabStrip, AnotherActiveTabEndsTheSuspension)
{
    TabStripState state;
    base::Instant t { 1s };
    update_tab_strip(state, 0, 1, TabSpan { 0, 100 }, 300, 0, t);
    suspend_tab_strip(state);
    ASSERT_TRUE(tab_bar_pointer_left(state));
    // A click on another tab: the record resets and the new tab is revealed.
    auto step = update_tab_strip(state, 2, 5, TabSpan { 400, 500 }, 300, 0, t);
    EXPECT_TRUE(step.reveal);
    EXPECT_FALSE(state.suspended);
    EXPECT_FALSE(state.resume_pending);
}

TEST(TabStrip, TheTabUnderThePointerCountsTheStripsScroll)
{
    // Three 100 px tabs in a 150 px viewport that starts at window x 40.
    const std::vector<TabSpan> tabs { { 0, 100 }, { 100, 200 }, { 200, 300 } };
    struct Case {
        float scrolled;
        float x;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        { 0, 40, 0 },              // the strip's left edge
        { 0, 150, 1 },
        { 0, 30, std::nullopt },   // left of the strip
        { 0, 190, std::nullopt },  // right of the viewport, though tab 2 lies there in content
        { 120, 50, 1 },            // scrolled: content x 130
        { 120, 185, 2 },
        { 200, 150, std::nullopt }, // past the last tab
    };
    for (const Case& c : cases)
        EXPECT_EQ(tab_under_pointer(tabs, 40, 150, c.scrolled, c.x), c.expected) << c.scrolled << " " << c.x;
}

} // namespace
