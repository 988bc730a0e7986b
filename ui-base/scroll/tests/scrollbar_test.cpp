/*
 * Checks scrollbar behaviour without opening a window: thumb geometry, pointer mapping, visibility
 * and fades, refresh throttling, and the handle that ties a bar to a list. The frame tests go
 * through Bars, which keeps one state, option set, theme and input across calls to prepaint, so
 * what a frame returns depends on the frames before it. Time is passed in as an instant, so a test
 * steps through a fade by naming milliseconds and never sleeps. A test scrolls by changing the
 * input's offset between two frames; hover and drag are written straight into the state.
 */
#include "ui-base/scroll/scrollbar.hpp"
#include "ui-base/scroll/scrollbar_element.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace ui_base::scrollbar;
using gui::px;

// Instants are distances from a default-constructed one, so at(0s) is the common origin and
// at(-10s) lies before it, which a test below uses to age the last scroll.
gui::Instant at(gui::Duration d) { return gui::Instant {} + d; }

TEST(ScrollbarGeometry, ThumbLengthInsetTravelAndPosition)
{
    struct Case {
        const char* name;
        float viewport, content, track, reserve, offset;
        float length, travel, position;
    };
    // How the first row adds up with inset 4: the thumb's share of the track is 1000 * 1000 / 4000
    // = 250, less the inset at both ends gives 242. Travel is 1000 - 250 = 750, and half of the
    // 3000 px scroll range puts the thumb at 4 + 375 = 379. In the second row the share would be
    // 0.1 px, so the minimum of 48 applies: 48 - 8 = 40, with 100 - 48 = 52 left to travel.
    const Case cases[] = {
        { "quarter", 1000, 4000, 1000, 0, -1500, 242, 750, 379 },
        { "minimum", 100, 100000, 100, 0, 0, 40, 52, 4 },
        { "positive offset pins the start", 1000, 4000, 1000, 0, 200, 242, 750, 4 },
        { "past the end pins the end", 1000, 4000, 1000, 0, -9000, 242, 750, 754 },
        { "corner reserve", 1000, 2000, 1000, 16, 0, 484, 492, 4 },
        { "track shorter than the minimum", 100, 1000, 30, 0, 0, 22, 0, 4 },
    };
    for (const auto& c : cases) {
        auto g = thumb_geometry(0, c.track, c.reserve, c.viewport, c.content, 4, 48);
        EXPECT_FLOAT_EQ(g.length, c.length) << c.name;
        EXPECT_FLOAT_EQ(g.travel, c.travel) << c.name;
        EXPECT_FLOAT_EQ(thumb_position(g, c.offset), c.position) << c.name;
        EXPECT_FLOAT_EQ(g.max_scroll, c.content - c.viewport) << c.name;
    }
}

TEST(ScrollbarGeometry, PointerMapsBackToTheOffsetAndClampsAtTheEnds)
{
    auto g = thumb_geometry(0, 1000, 0, 1000, 4000, 4, 48);
    // The inverse of the first table row: (379 - 4) / 750 of the 3000 px range is 1500, negated
    // because offsets run from 0 down to -3000.
    EXPECT_FLOAT_EQ(*offset_from_pointer(g, 379, 0), -1500);
    EXPECT_FLOAT_EQ(*offset_from_pointer(g, -50, 0), 0);
    EXPECT_FLOAT_EQ(*offset_from_pointer(g, 5000, 0), -3000);
    // The content overflows by half a pixel, but a minimum of 200 on a 100 px track leaves the
    // thumb no travel. There is then nothing to divide by, and the result is empty rather than an
    // offset.
    auto full = thumb_geometry(0, 100, 0, 100, 100.5f, 4, 200);
    EXPECT_FALSE(offset_from_pointer(full, 50, 0));
}

// The content is exactly as wide as the area and four times as high, so by default only the
// vertical axis can scroll. Tests change the fields between frames; frame() overwrites only
// input.now.
struct Bars {
    ScrollbarState state { at(0s) };
    ScrollbarOptions options {};
    ScrollbarSettings theme {};
    PrepaintInput input { .area = { { px(0), px(0) }, { px(300), px(200) } },
        .offset = {},
        .content = { px(300), px(800) } };

    PrepaintOutput frame(gui::Duration t)
    {
        input.now = at(t);
        return prepaint(state, options, theme, input);
    }
};

TEST(Scrollbar, ScrollingModeHidesTwoSecondsAfterTheLastScroll)
{
    Bars bars;
    bars.theme.fade_in = 300ms;
    bars.theme.fade_out = 500ms;
    auto first = bars.frame(0ms);
    ASSERT_EQ(first.axes.size(), 1u); // no horizontal bar: the content is not wider
    EXPECT_EQ(first.axes[0].axis, ScrollbarAxis::Vertical);
    EXPECT_FALSE(first.visible);
    EXPECT_FALSE(first.hide_timer);

    // The fade-in starts at this frame, so 250ms is 150 of 300 ms and gives opacity 0.5, and 400ms
    // is its end. The idle delay counts from here too: 100ms + 2s = 2100ms.
    bars.input.offset.y = px(-100); // a programmatic scroll wakes the bars too
    auto woke = bars.frame(100ms);
    EXPECT_TRUE(woke.visible);
    EXPECT_TRUE(woke.request_animation_frame);
    ASSERT_TRUE(woke.hide_timer);
    EXPECT_EQ(*woke.hide_timer, 2s);
    EXPECT_FLOAT_EQ(bars.frame(250ms).axes[0].opacity, 0.5f);
    auto shown = bars.frame(400ms);
    EXPECT_FLOAT_EQ(shown.axes[0].opacity, 1);
    EXPECT_FALSE(shown.request_animation_frame);
    EXPECT_FALSE(shown.hide_timer); // one timer is pending already

    // No real timer runs in the test, so it clears the pending flag by hand before stepping to the
    // frame in which the bar starts to hide.
    bars.state.hide_timer_pending = false; // the timer fired
    auto hiding = bars.frame(2100ms);
    EXPECT_FALSE(hiding.visible);
    EXPECT_TRUE(hiding.request_animation_frame);
    // Half of the 500 ms fade-out has passed, and easing in by the cube gives 0.5^3 = 0.125 of the
    // way, so the bar is still mostly opaque.
    EXPECT_FLOAT_EQ(bars.frame(2350ms).axes[0].opacity, 1 - 0.125f); // eases in
    auto gone = bars.frame(2600ms);
    EXPECT_FLOAT_EQ(gone.axes[0].opacity, 0);
    EXPECT_FALSE(gone.request_animation_frame);
}

TEST(Scrollbar, VisibilityByModeHoverAndDrag)
{
    struct Case {
        const char* name;
        ScrollbarShow mode;
        bool hovered, dragging, scrolled_recently;
        bool visible;
    };
    const Case cases[] = {
        { "scrolling idle", ScrollbarShow::Scrolling, false, false, false, false },
        { "scrolling after scroll", ScrollbarShow::Scrolling, false, false, true, true },
        { "scrolling hover on a hidden bar", ScrollbarShow::Scrolling, true, false, false, false },
        { "scrolling drag", ScrollbarShow::Scrolling, false, true, false, true },
        { "hover mode hovered", ScrollbarShow::Hover, true, false, false, true },
        { "hover mode elsewhere", ScrollbarShow::Hover, false, false, false, false },
        { "always", ScrollbarShow::Always, false, false, false, true },
    };
    for (const auto& c : cases) {
        Bars bars;
        bars.options.show = c.mode;
        // This frame records the starting offset of 0, so that moving to -10 afterwards counts as
        // a scroll. The second frame comes 5 s later, past the two-second delay, which leaves the
        // hover, the drag or the new scroll as the only reason for a bar to show outside the
        // always mode.
        bars.frame(0s);
        if (c.hovered)
            bars.state.track_hovered = ScrollbarAxis::Vertical;
        if (c.dragging)
            bars.state.dragging = ScrollbarAxis::Vertical;
        if (c.scrolled_recently)
            bars.input.offset.y = px(-10);
        EXPECT_EQ(bars.frame(5s).visible, c.visible) << c.name;
    }
}

TEST(Scrollbar, HoverKeepsAShowingBarAfterTheDelay)
{
    Bars bars;
    bars.frame(0s);
    bars.input.offset.y = px(-10);
    bars.frame(100ms);
    // The bar is already showing when the hover begins, unlike the hidden bar in the table above,
    // which a hover does not bring up. Without the hover it would have gone about two seconds
    // after the scroll at 100ms.
    bars.state.thumb_hovered = ScrollbarAxis::Vertical;
    auto later = bars.frame(10s);
    EXPECT_TRUE(later.visible);
    EXPECT_EQ(later.axes[0].style_state, StyleState::ThumbHovered);
    EXPECT_FLOAT_EQ(later.axes[0].thumb.size.width.value, 8); // the hovered thumb is thicker
}

TEST(Scrollbar, ReversingAFadeContinuesFromWhereItIsInLessTime)
{
    Bars bars;
    bars.theme.fade_in = 400ms;
    bars.theme.fade_out = 400ms;
    bars.theme.slide_while_showing = true;
    bars.frame(0s);
    bars.input.offset.y = px(-10);
    bars.frame(1s); // starts showing and sliding in
    // Halfway through 400 ms the opacity is linear at 0.5, while the slide eases out: 1 - 0.5^3 =
    // 0.875.
    auto half = bars.frame(1200ms).axes[0];
    EXPECT_FLOAT_EQ(half.opacity, 0.5f);
    EXPECT_FLOAT_EQ(half.slide, 0.875f);
    bars.state.last_scrolled_at = at(-10s); // as if the idle delay had passed
    // The time is the same as in the frame before, so a change in opacity here could only come
    // from the reversal itself. The way back is 0.5 for opacity and 0.875 for the slide; the
    // longer one sets the duration, 0.875 * 400 = 350 ms, so the fade ends at 1550ms.
    auto reversed = bars.frame(1200ms).axes[0];
    EXPECT_FLOAT_EQ(reversed.opacity, 0.5f); // no jump
    EXPECT_EQ(bars.state.opacity.duration, 350ms); // scaled by the farther channel's distance
    EXPECT_FLOAT_EQ(bars.frame(1550ms).axes[0].opacity, 0);

    // Without the slide rule the bar shows in place, so hiding it slides the full way.
    Bars in_place;
    in_place.theme.fade_in = in_place.theme.fade_out = 400ms;
    in_place.frame(0s);
    in_place.input.offset.y = px(-10);
    in_place.frame(1s);
    EXPECT_FLOAT_EQ(in_place.frame(1200ms).axes[0].slide, 1);
}

TEST(Scrollbar, AlwaysModeIgnoresTheThemeDurations)
{
    Bars bars;
    bars.options.show = ScrollbarShow::Always;
    bars.theme.fade_in = 1s;
    // The very first frame is already fully opaque despite the one-second fade-in, and it asks for
    // no further frames.
    auto out = bars.frame(0s);
    EXPECT_FLOAT_EQ(out.axes[0].opacity, 1);
    EXPECT_FALSE(out.request_animation_frame);
}

TEST(Scrollbar, BothAxesReserveTheCornerAndPlacementMovesTheBars)
{
    Bars bars;
    // Both lengths now exceed the 300 by 200 area, so two bars appear, the horizontal one first in
    // axes. Code that takes axes[0] for the vertical bar holds only while the content is no wider
    // than the area.
    bars.input.content = { px(900), px(800) };
    bars.options.placement.value = 3; // left and top
    auto out = bars.frame(0s);
    ASSERT_EQ(out.axes.size(), 2u);
    const auto& h = out.axes[0];
    const auto& v = out.axes[1];
    EXPECT_EQ(h.axis, ScrollbarAxis::Horizontal);
    EXPECT_EQ(h.track.origin.y.value, 0);
    EXPECT_EQ(v.track.origin.x.value, 0);
    EXPECT_FLOAT_EQ(h.geometry.start, 16); // starts after the vertical bar on the left
    // Thumb, both insets and travel together fill the track that is left after the 16 px corner,
    // 284 px.
    EXPECT_FLOAT_EQ(h.geometry.length + 2 * h.geometry.inset + h.geometry.travel, 300 - 16);
    EXPECT_FLOAT_EQ(v.thumb.origin.x.value, 4); // the inset from the outer (left) edge
    EXPECT_FLOAT_EQ(v.thumb_hit.size.width.value, 16);
    EXPECT_FLOAT_EQ(v.thumb.size.width.value, 6);
}

TEST(Scrollbar, DragRefreshesAreThrottled)
{
    ScrollbarState state { at(0s) };
    // At 120 refreshes a second the interval is about 8.33 ms. The call at 10ms is past it and
    // refreshes; at 12ms only 2 ms have gone, so about 6.33 ms remain to wait. At 14ms that
    // deferred refresh is still outstanding, so a further one is not asked for.
    EXPECT_EQ(throttle_refresh(state, at(10ms), 120).kind, ThrottleDecision::Kind::Refresh);
    auto second = throttle_refresh(state, at(12ms), 120);
    EXPECT_EQ(second.kind, ThrottleDecision::Kind::Defer);
    EXPECT_NEAR(std::chrono::duration<double>(second.wait).count(), 1.0 / 120 - 0.002, 1e-6);
    EXPECT_EQ(throttle_refresh(state, at(14ms), 120).kind, ThrottleDecision::Kind::Nothing);
}

// The list's bar reads and moves the list's own offset, and measures the content from the
// owner's three lengths.
TEST(Scrollbar, AListsHandleSharesTheListsOffsetAndCombinesItsLengths)
{
    gui::ScrollHandle inner;
    ListScrollbarHandle handle(inner);
    struct Case {
        gui::Size<gui::Pixels> whole, inset, extra, content;
    };
    auto size = [](float w, float h) { return gui::Size<gui::Pixels> { gui::px(w), gui::px(h) }; };
    // Content is whole minus inset plus extra on both axes: in the last row 300 - 20 + 8 = 288 and
    // 2000 - 48 + 120 = 2072.
    const Case cases[] = {
        { size(300, 2000), size(0, 0), size(0, 0), size(300, 2000) },
        { size(300, 2000), size(20, 48), size(0, 0), size(280, 1952) },
        { size(300, 2000), size(20, 48), size(8, 120), size(288, 2072) },
    };
    for (const Case& c : cases) {
        handle.set_lengths(c.whole, c.inset, c.extra);
        EXPECT_EQ(handle.content_size(), c.content);
    }
    // Writing through one handle and reading through the other, in both directions, shows that the
    // offset is shared and not copied at construction. Starting and ending a drag must leave both
    // the offset and the last lengths alone.
    handle.set_offset({ gui::px(0), gui::px(-140) });
    EXPECT_EQ(inner.offset().y.value, -140) << "the list's handle holds what the bar set";
    inner.set_offset({ gui::px(0), gui::px(-60) });
    EXPECT_EQ(handle.offset().y.value, -60) << "the bar reads what the list scrolled to";
    handle.start_drag();
    handle.end_drag();
    EXPECT_EQ(inner.offset().y.value, -60);
    EXPECT_EQ(handle.content_size(), cases[2].content);
}

} // namespace
