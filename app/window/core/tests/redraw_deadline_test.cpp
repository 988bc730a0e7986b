// The scheduled redraw on the test platform's virtual clock.
#include <gtest/gtest.h>

#include "app/window/core/redraw_deadline.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"

namespace {

using namespace std::chrono_literals;
using app::window::RedrawDeadline;

struct Counter {
    RedrawDeadline deadline;
    int redraws { 0 };
    gui::AnyElement render(gui::Window&, gui::Context<Counter>&)
    {
        ++redraws;
        return gui::AnyElement(gui::div());
    }
};

TEST(RedrawDeadline, AnEarlierDeadlineWinsAndAStaleTaskDoesNothing)
{
    gui::TestAppContext cx;
    auto counter = cx.new_entity<Counter>([](auto&) { return Counter {}; });
    auto window = cx.open_window([counter](gui::Window&, gui::App&) { return counter; });
    window.draw();
    // Opening the window may already have rendered the entity, so the later checks count from this
    // baseline and not from zero.
    int drawn = counter.read(cx.app()).redraws;
    auto schedule = [&](gui::Duration in) {
        counter.update(cx.app(), [&](Counter& c, gui::Context<Counter>& context) {
            app::window::schedule_redraw_at(c, context, &Counter::deadline, cx.now(), cx.now() + in);
        });
    };
    schedule(5s);
    schedule(2s); // earlier: a second task
    schedule(3s); // later than the pending one: nothing
    EXPECT_EQ(counter.read(cx.app()).deadline.pending(), cx.now() + 2s);
    // At 2 s the second task takes the deadline, which clears it, and the following draw renders
    // exactly once more.
    cx.advance_clock(2s);
    window.draw();
    EXPECT_EQ(counter.read(cx.app()).redraws, drawn + 1);
    EXPECT_FALSE(counter.read(cx.app()).deadline.pending());
    cx.advance_clock(3s); // the 5 s task finds another deadline
    window.draw();
    EXPECT_EQ(counter.read(cx.app()).redraws, drawn + 1);

    // Without a window, schedule just tells whether a new task is needed: true for 2 s on an empty
    // deadline, false for 5 s because 2 s comes sooner. take accepts the pending time alone, so
    // the refused 5 s leaves 2 s in place for the last call.
    RedrawDeadline plain;
    EXPECT_TRUE(plain.schedule(base::Instant {} + 2s));
    EXPECT_FALSE(plain.schedule(base::Instant {} + 5s)); // one task only
    EXPECT_FALSE(plain.take(base::Instant {} + 5s));
    EXPECT_TRUE(plain.take(base::Instant {} + 2s));
}

} // namespace
