// The scroll bounce in observing mode on the test platform: an overflow area scrolls itself,
// and the bounce only stretches when a touchpad pushes past an end, stops for a mouse wheel,
// and swallows the coasting after fingers that rested and lifted.
#include "ui-base/scroll/scroll_bounce.hpp"

#include <gtest/gtest.h>

#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/window.hpp"
#include "ui-base/scroll/scrollbar_element.hpp"

namespace ui_base::scroll_bounce {
namespace {

using namespace std::chrono_literals;
using gui::px;

// A 200 px area over 600 px of rows that scrolls itself, inside an observing bounce.
struct Page {
    gui::ScrollHandle handle;
    bool bounce { true };
    gui::AnyElement render(gui::Window&, gui::Context<Page>&)
    {
        auto content = gui::v_flex().id("content").flex_shrink_0();
        for (int i = 0; i < 20; ++i)
            content.child(gui::div().h(px(30)).flex_shrink_0());
        auto area
            = gui::div().id("area").w(px(200)).h(px(200)).flex().flex_col().overflow_y_scroll().track_scroll(handle);
        area.child(gui::AnyElement(std::move(content)));
        return gui::AnyElement(gui::div().size_full().child(gui::AnyElement(
            ScrollBounce("bounce", scrollbar::scrollbar_handle(handle), gui::AnyElement(std::move(area)))
                .bounce(bounce)
                .drive_handle(false))));
    }
};

struct Harness {
    gui::TestAppContext cx;
    gui::Entity<Page> view { cx.new_entity<Page>([](auto&) { return Page {}; }) };
    gui::TestWindow window { open() };

    gui::TestWindow open()
    {
        gui::WindowOptions o;
        o.bounds = gui::Bounds<gui::Pixels> { {}, { px(300), px(300) } };
        return cx.open_window(o, [this](gui::Window&, gui::App&) { return view; });
    }
    gui::ScrollHandle handle() { return view.read(cx).handle; }
    // How far the bounce shifts the area.
    float displacement() { return window.find("area").bounds.origin.y.value; }
    void scroll(float dy, gui::TouchPhase phase = gui::TouchPhase::Moved, bool momentum = false)
    {
        window.simulate_scroll({ px(50), px(50) }, gui::ScrollDelta::pixels(px(0), px(dy)), phase, momentum);
        cx.run_until_parked();
    }
};

TEST(ScrollBounceObserving, TheChildScrollsItselfAndAPushPastTheTopBouncesBack)
{
    Harness h;
    h.window.simulate_mouse_move({ px(50), px(50) });
    h.scroll(-50, gui::TouchPhase::Started);
    EXPECT_EQ(h.handle().offset().y.value, -50); // the area scrolled, nothing stretched
    EXPECT_EQ(h.displacement(), 0);
    h.scroll(50);
    EXPECT_EQ(h.handle().offset().y.value, 0);

    // At the top a push down goes nowhere in the area: the bounce takes it.
    h.scroll(80);
    EXPECT_EQ(h.handle().offset().y.value, 0);
    float pushed = h.displacement();
    EXPECT_GT(pushed, 1);
    EXPECT_LT(pushed, 36);
    // Released at once: it springs back to rest on its own frames.
    h.cx.advance_clock(50ms);
    h.cx.run_until_parked();
    EXPECT_LT(h.displacement(), pushed);
    h.cx.advance_clock(1s);
    h.cx.run_until_parked();
    EXPECT_EQ(h.displacement(), 0);
}

TEST(ScrollBounceObserving, WhileDisplacedTheBandAbsorbsTheFingersFirst)
{
    Harness h;
    h.window.simulate_mouse_move({ px(50), px(50) });
    h.scroll(0, gui::TouchPhase::Started);
    h.scroll(80);
    ASSERT_GT(h.displacement(), 0);
    // Fingers moving back up first undo the stretch; only the rest scrolls the area.
    h.scroll(-2000);
    EXPECT_EQ(h.displacement(), 0);
    EXPECT_LT(h.handle().offset().y.value, 0);
    EXPECT_GE(h.handle().offset().y.value, -400);
}

TEST(ScrollBounceObserving, AMouseWheelStopsTheBounceAtOnce)
{
    Harness h;
    h.window.simulate_mouse_move({ px(50), px(50) });
    h.scroll(80, gui::TouchPhase::Started);
    ASSERT_GT(h.displacement(), 0);
    h.window.simulate_scroll({ px(50), px(50) }, gui::ScrollDelta::lines(0, -1));
    h.cx.run_until_parked();
    EXPECT_EQ(h.displacement(), 0);
    EXPECT_LT(h.handle().offset().y.value, 0); // the wheel scrolled the area itself
}

TEST(ScrollBounceObserving, CoastingAfterRestingFingersIsSwallowedUntilAPause)
{
    Harness h;
    h.window.simulate_mouse_move({ px(50), px(50) });
    h.scroll(-100, gui::TouchPhase::Started);
    ASSERT_EQ(h.handle().offset().y.value, -100);
    // Fingers land without moving and lift: the momentum that follows does not scroll.
    h.scroll(0, gui::TouchPhase::Started);
    h.scroll(-3); // a slight drift still scrolls
    h.scroll(0, gui::TouchPhase::Ended);
    EXPECT_EQ(h.handle().offset().y.value, -103);
    h.scroll(-40, gui::TouchPhase::Moved, true);
    EXPECT_EQ(h.handle().offset().y.value, -103);
    // After a 250 ms pause events scroll again.
    h.cx.advance_clock(300ms);
    h.scroll(-40, gui::TouchPhase::Started);
    EXPECT_EQ(h.handle().offset().y.value, -143);
}

TEST(ScrollBounceObserving, DisabledOrReducedMotionNeverStretches)
{
    for (bool reduced : { false, true }) {
        Harness h;
        if (reduced)
            h.cx.update([](gui::App& app) { app.set_reduced_motion(true); });
        else
            h.view.update(h.cx, [](Page& p, gui::Context<Page>& c) { p.bounce = false, c.notify(); });
        h.cx.run_until_parked();
        h.window.simulate_mouse_move({ px(50), px(50) });
        h.scroll(80, gui::TouchPhase::Started);
        EXPECT_EQ(h.displacement(), 0) << reduced;
        h.scroll(-50);
        EXPECT_EQ(h.handle().offset().y.value, -50) << reduced;
    }
}

} // namespace
} // namespace ui_base::scroll_bounce
