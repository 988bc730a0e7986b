/*
 * Checks the speed ramp near the edges of a range, then the life of the repeating scroll task on a
 * test clock. The tick callback adds the speed to a shared total, so each expected total counts
 * the ticks that ran.
 */
#include "ui-base/scroll/auto_scroll.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "gui/context.hpp"
#include "gui/platform/test/test_app_context.hpp"

namespace {

using namespace std::chrono_literals;
using namespace ui_base::auto_scroll;

// The range starts at 100 and is 500 long, so the zones begin at 116 and 584. At 590 the pointer
// is 6 px in: 6 / 96 * 52 + 12 = 15.25. The sign is negative at the start edge.
TEST(EdgeScrollSpeed, ZonesAndRamp)
{
    struct Case {
        float p;
        EdgeSpeed expected;
    };
    const Case cases[] = {
        { 590, { true, 6.0f / 96 * 52 + 12 } }, // 15.25 per tick
        { 800, { true, 64 } }, // saturates 96 px past the zone start
        { 584, { false, 0 } }, // the inner line itself is outside
        { 116, { false, 0 } },
        { 300, { false, 0 } },
        { 100, { true, -(16.0f / 96 * 52 + 12) } },
        { -500, { true, -64 } },
    };
    for (const auto& c : cases) {
        auto got = edge_scroll_speed(c.p, 100, 500);
        EXPECT_EQ(got.in_zone, c.expected.in_zone) << c.p;
        EXPECT_FLOAT_EQ(got.speed, c.expected.speed) << c.p;
    }
    // Just 0.1 px into the zone the speed is already about -12.05, so the ramp starts at 12 and
    // not at 0.
    auto near_start = edge_scroll_speed(115.9f, 100, 500);
    EXPECT_TRUE(near_start.in_zone);
    EXPECT_LT(near_start.speed, -12);
    EXPECT_GT(near_start.speed, -12.1);
}

TEST(AutoScroll, TicksEvery16MsUntilThePointerComesBackOrTheOwnerGoes)
{
    gui::TestAppContext cx;
    auto scrolled = std::make_shared<float>(0);
    auto owner_alive = std::make_shared<bool>(true);
    auto tick = [scrolled, owner_alive](float speed, gui::App&) {
        if (!*owner_alive)
            return false;
        *scrolled += speed;
        return true;
    };
    AutoScroll scroll;
    cx.update([&](gui::App& app) { scroll.update(true, 10, app, tick); });
    EXPECT_TRUE(scroll.running());
    cx.advance_clock(15ms);
    EXPECT_EQ(*scrolled, 0);
    cx.advance_clock(1ms);
    EXPECT_EQ(*scrolled, 10);
    cx.update([&](gui::App& app) { scroll.update(true, -4, app, tick); }); // same task, new speed
    // Two ticks at -4 take the total from 10 to 2.
    cx.advance_clock(32ms);
    EXPECT_EQ(*scrolled, 2);

    cx.update([&](gui::App& app) { scroll.update(false, 0, app, tick); });
    EXPECT_FALSE(scroll.running());
    cx.advance_clock(100ms);
    EXPECT_EQ(*scrolled, 2);

    cx.update([&](gui::App& app) { scroll.update(true, 1, app, tick); });
    cx.advance_clock(16ms);
    EXPECT_EQ(*scrolled, 3);
    *owner_alive = false;
    // The callback returns false on this tick, which ends the task without a call to update.
    cx.advance_clock(16ms);
    EXPECT_FALSE(scroll.running());
    *owner_alive = true;
    cx.update([&](gui::App& app) { scroll.update(true, 1, app, tick); }); // restarts after the end
    cx.advance_clock(16ms);
    EXPECT_EQ(*scrolled, 4);
    stop(scroll);
    cx.advance_clock(50ms);
    EXPECT_EQ(*scrolled, 4);
}

} // namespace
