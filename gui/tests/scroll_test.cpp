/*
 * Checks the scroll arithmetic of ScrollHandle without a window: each test feeds it a viewport, a
 * content size and child bounds through update_layout and then reads the offset. Offsets are zero
 * at the start and negative further on, down to viewport size minus content size. Requests to
 * scroll to something wait for the next update_layout, while set_offset and apply_wheel take
 * effect at once.
 */
#include <gtest/gtest.h>

#include "gui/scroll.hpp"

namespace {

using gui::px;
using gui::ScrollAxes;
using gui::ScrollDelta;
using gui::ScrollHandle;
using gui::TouchPhase;

gui::Bounds<gui::Pixels> rect(float x, float y, float w, float h) { return { { px(x), px(y) }, { px(w), px(h) } }; }

// A 100 x 200 viewport over 40 rows of 20 px (800 px of content).
std::vector<gui::Bounds<gui::Pixels>> rows()
{
    std::vector<gui::Bounds<gui::Pixels>> out;
    for (int i = 0; i < 40; ++i)
        out.push_back(rect(0, static_cast<float>(20 * i), 100, 20));
    return out;
}

// A handle laid out once, at offset 0. Its lowest offset is 200 - 800 = -600. The viewport starts
// at (10, 10) but the rows count from 0, so rows are in content coordinates.
ScrollHandle list()
{
    ScrollHandle h;
    h.update_layout(rect(10, 10, 100, 200), { px(100), px(800) }, rows());
    return h;
}

TEST(ScrollHandle, DeferredRequestsApplyAtTheNextLayout)
{
    struct Case {
        const char* what;
        float start;
        std::function<void(ScrollHandle&)> request;
        // Each request moves as little as it can. Row 15 spans 300 to 320, so its bottom meets the
        // viewport's at 200 - 320 = -120; row 2 lies above, so its top meets the viewport's at
        // -40. Row 6 is already in view at -100, and row 99 does not exist, so both leave the
        // offset alone. The rect ends at 420: 200 - 420 = -220.
        float offset;
    } cases[] = {
        { "row below", 0, [](ScrollHandle& h) { h.scroll_to_item(15); }, -120 },
        { "row visible", -100, [](ScrollHandle& h) { h.scroll_to_item(6); }, -100 },
        { "row above", -300, [](ScrollHandle& h) { h.scroll_to_item(2); }, -40 },
        { "missing row", -30, [](ScrollHandle& h) { h.scroll_to_item(99); }, -30 },
        { "bottom", 0, [](ScrollHandle& h) { h.scroll_to_bottom(); }, -600 },
        { "top", -300, [](ScrollHandle& h) { h.scroll_to_top(); }, 0 },
        { "offset past the end", 0, [](ScrollHandle& h) { h.scroll_to_offset({ px(0), px(-5000) }); }, -600 },
        { "rect", 0, [](ScrollHandle& h) { h.scroll_to_bounds(rect(0, 390, 10, 30)); }, -220 },
    };
    for (const auto& c : cases) {
        auto h = list();
        h.set_offset({ px(0), px(c.start) });
        c.request(h);
        EXPECT_EQ(h.offset().y.value, c.start) << c.what << ": waits for the layout";
        auto element_side = h; // copies share one state
        element_side.update_layout(rect(10, 10, 100, 200), { px(100), px(800) }, rows());
        EXPECT_EQ(h.offset().y.value, c.offset) << c.what;
    }
    auto h = list();
    EXPECT_EQ(h.max_offset(), (gui::Point<gui::Pixels> { px(0), px(600) }));
    EXPECT_EQ(h.content_size(), (gui::Size<gui::Pixels> { px(100), px(800) }));
    // 3 px short of the end at -600: not at the bottom exactly, but within a tolerance of 4.
    h.set_offset_y(-597);
    EXPECT_FALSE(h.is_at_bottom());
    EXPECT_TRUE(h.is_at_bottom(px(4)));
    h.set_offset({ px(0), px(-5000) });
    EXPECT_EQ(h.offset().y.value, -600) << "kept in range once laid out";
    ScrollHandle tall;
    tall.update_layout(rect(0, 0, 100, 200), { px(100), px(1e6) }, {});
    tall.set_offset_y(-123456.25);
    EXPECT_EQ(tall.offset_y(), -123456.25);
}

// apply_wheel returns whether the offset changed, so that a caller can hand an unused event on to
// an outer scroller. Lines are turned into pixels by the line height given: 2 x 18 = 36.
TEST(ScrollHandle, WheelScrollsWithinRangeAndPassesOnAtTheEnds)
{
    auto h = list();
    auto wheel = [](ScrollDelta d, TouchPhase phase = TouchPhase::Moved) {
        return gui::ScrollWheelEvent { {}, d, {}, phase };
    };
    EXPECT_TRUE(h.apply_wheel(wheel(ScrollDelta::lines(0, -2)), px(18), ScrollAxes::Vertical));
    EXPECT_EQ(h.offset().y.value, -36);
    // Asks for 90 px up with just 36 left: the offset stops at 0 and the event still counts as
    // used.
    EXPECT_TRUE(h.apply_wheel(wheel(ScrollDelta::lines(0, 5)), px(18), ScrollAxes::Vertical));
    EXPECT_EQ(h.offset().y.value, 0) << "stops at the top";
    EXPECT_FALSE(h.apply_wheel(wheel(ScrollDelta::lines(0, 1)), px(18), ScrollAxes::Vertical)) << "at the top";
    EXPECT_FALSE(h.apply_wheel(wheel(ScrollDelta::pixels(px(-30), px(0))), px(18), ScrollAxes::Vertical));

    // A strip 300 px wide in a 100 px viewport.
    ScrollHandle strip;
    strip.update_layout(rect(0, 0, 100, 20), { px(300), px(20) }, {});
    // By default a vertical wheel moves a strip that scrolls sideways; with KeepComponents, below,
    // the vertical delta stays vertical and finds nothing to scroll.
    EXPECT_TRUE(strip.apply_wheel(wheel(ScrollDelta::lines(0, -1)), px(18), ScrollAxes::Horizontal));
    EXPECT_EQ(strip.offset().x.value, -18);
    EXPECT_FALSE(strip.apply_wheel(
        wheel(ScrollDelta::lines(0, -1)), px(18), ScrollAxes::Horizontal, gui::WheelAxisMapping::KeepComponents));

    // Touchpad: the gesture locks to its dominant axis until it ends.
    ScrollHandle both;
    both.update_layout(rect(0, 0, 100, 100), { px(500), px(500) }, {});
    gui::ScrollGestureState gesture;
    // The larger part, -10 vertically, picks the axis, and the -2 is dropped. The next event is
    // mostly sideways, yet adds just its -5: -10 - 5 = -15.
    both.apply_wheel(wheel(ScrollDelta::pixels(px(-2), px(-10)), TouchPhase::Started), px(18), ScrollAxes::Both,
        gui::WheelAxisMapping::KeepComponents, &gesture);
    both.apply_wheel(wheel(ScrollDelta::pixels(px(-30), px(-5))), px(18), ScrollAxes::Both,
        gui::WheelAxisMapping::KeepComponents, &gesture);
    EXPECT_EQ(both.offset(), (gui::Point<gui::Pixels> { px(0), px(-15) }));
    both.apply_wheel(wheel(ScrollDelta::pixels(px(0), px(0)), TouchPhase::Ended), px(18), ScrollAxes::Both,
        gui::WheelAxisMapping::KeepComponents, &gesture);
    EXPECT_FALSE(gesture.locked_axis());
    // Started after the lock was released, the same delta now picks the horizontal axis, so y
    // stays at -15.
    both.apply_wheel(wheel(ScrollDelta::pixels(px(-30), px(-5)), TouchPhase::Started), px(18), ScrollAxes::Both,
        gui::WheelAxisMapping::KeepComponents, &gesture);
    EXPECT_EQ(both.offset(), (gui::Point<gui::Pixels> { px(-30), px(-15) }));
}

} // namespace
