// The scrollable area on the test platform: wheel scrolling through the bounce wrapper, the
// overlay scrollbar's fade and drag, and the horizontal strip's mouse-wheel rule.
#include "ui-components/scroll/scrollable.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "gui/platform/test/test_app_context.hpp"
#include "gui/window.hpp"

namespace {

using namespace ui_components::scroll;
using namespace std::chrono_literals;
using gui::px;

struct Page {
    std::function<gui::AnyElement(gui::Window&, gui::App&)> build;
    gui::AnyElement render(gui::Window& window, gui::Context<Page>& cx) { return build(window, cx); }
};

struct Harness {
    gui::TestAppContext cx;
    gui::Entity<Page> view;
    gui::TestWindow window;

    explicit Harness(std::function<gui::AnyElement(gui::Window&, gui::App&)> build)
        : view(cx.new_entity<Page>([&](auto&) { return Page { std::move(build) }; }))
        , window(cx.open_window(options(), [this](gui::Window&, gui::App&) { return view; }))
    {
    }
    static gui::WindowOptions options()
    {
        gui::WindowOptions o;
        o.bounds = gui::Bounds<gui::Pixels> { {}, { px(300), px(300) } };
        return o;
    }
    void redraw()
    {
        view.update(cx, [](Page&, gui::Context<Page>& c) { c.notify(); });
        cx.run_until_parked();
    }
    gui::ScrollHandle handle(const std::string& id) { return *Scrollable::handle_of(window.window(), id); }
    // The painted vertical thumb: the 6 px wide quad at the right edge of the 200 px box.
    std::optional<gui::Bounds<gui::Pixels>> thumb()
    {
        for (const auto& p : window.scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p))
                if (q->bounds.size.width.value == 6 && q->bounds.left().value > 180)
                    return q->bounds;
        return std::nullopt;
    }
};

gui::AnyElement rows_box(bool bounce = false)
{
    auto content = gui::v_flex().w(px(200)).h(px(200));
    for (int i = 0; i < 20; ++i)
        content.child(gui::div().h(px(30)).flex_shrink_0());
    return gui::AnyElement(
        gui::div().size_full().child(gui::AnyElement(v_scrollable(std::move(content)).id("list").bounce(bounce))));
}

TEST(Scrollable, WheelScrollsHardToTheEndAndTheBarsFadeAfterTwoSeconds)
{
    Harness h([](gui::Window&, gui::App&) { return rows_box(); });
    EXPECT_FALSE(h.thumb()); // nothing scrolled yet: hidden
    auto handle = h.handle("list");
    EXPECT_EQ(handle.max_offset().y.value, 400);

    h.window.simulate_mouse_move({ px(50), px(50) });
    h.window.simulate_scroll({ px(50), px(50) }, gui::ScrollDelta::pixels(px(0), px(-100)));
    h.redraw();
    EXPECT_EQ(handle.offset().y.value, -100);
    h.cx.advance_clock(400ms); // fade in
    h.redraw();
    auto thumb = h.thumb();
    ASSERT_TRUE(thumb);
    // Viewport 200 of 600 on a 200 px track: 66.7 long, 133.3 of travel, a quarter of the way.
    EXPECT_NEAR(thumb->top().value, 4 + 0.25f * (200 - 200.0f / 3), 0.01);
    EXPECT_NEAR(thumb->size.height.value, 200.0f / 3 - 8, 0.01);

    h.window.simulate_mouse_move({ px(10), px(250) }); // the pointer rests elsewhere
    h.cx.advance_clock(1500ms);
    h.redraw();
    EXPECT_TRUE(h.thumb()); // still within the two seconds
    h.cx.advance_clock(1s); // the hide timer fired and the fade ran out
    h.redraw();
    h.cx.advance_clock(400ms);
    h.redraw();
    EXPECT_FALSE(h.thumb());

    for (int i = 0; i < 30; ++i)
        h.window.simulate_scroll({ px(50), px(50) }, gui::ScrollDelta::lines(0, -3));
    h.redraw();
    EXPECT_EQ(handle.offset().y.value, -400); // no bounce: a hard stop
}

TEST(Scrollable, TouchpadPullsPastTheTopAndSpringsBack)
{
    Harness h([](gui::Window&, gui::App&) { return rows_box(true); });
    auto content_top = [&] { return h.window.find("content").bounds.top().value; };
    h.window.simulate_mouse_move({ px(50), px(50) });
    h.window.simulate_scroll({ px(50), px(50) }, gui::ScrollDelta::pixels(px(0), px(40)), gui::TouchPhase::Started);
    h.cx.advance_clock(10ms);
    h.window.simulate_scroll({ px(50), px(50) }, gui::ScrollDelta::pixels(px(0), px(40)));
    h.redraw();
    float pulled = content_top();
    EXPECT_GT(pulled, 0); // the content follows the fingers past the top, with resistance
    EXPECT_LT(pulled, 36);
    EXPECT_EQ(h.handle("list").offset().y.value, 0);
    h.window.simulate_scroll({ px(50), px(50) }, gui::ScrollDelta::pixels(px(0), px(0)), gui::TouchPhase::Ended);
    h.redraw();
    for (int i = 0; i < 60; ++i) {
        h.cx.advance_clock(16ms);
        h.redraw();
    }
    EXPECT_EQ(content_top(), 0); // sprung back

    // With reduced motion the same gesture stops hard at the top.
    h.cx.app().set_reduced_motion(true);
    h.redraw();
    h.window.simulate_scroll({ px(50), px(50) }, gui::ScrollDelta::pixels(px(0), px(40)), gui::TouchPhase::Started);
    h.window.simulate_scroll({ px(50), px(50) }, gui::ScrollDelta::pixels(px(0), px(40)));
    h.redraw();
    EXPECT_EQ(content_top(), 0);
}

TEST(Scrollable, DraggingTheThumbAndClickingTheTrack)
{
    Harness h([](gui::Window&, gui::App&) { return rows_box(); });
    auto handle = h.handle("list");
    h.window.simulate_scroll({ px(50), px(50) }, gui::ScrollDelta::pixels(px(0), px(-1)));
    h.cx.advance_clock(400ms);
    h.redraw();
    ASSERT_TRUE(h.thumb());

    gui::Point<gui::Pixels> grab { px(192), px(20) };
    h.window.simulate_mouse_move(grab);
    h.window.simulate_mouse_down(grab);
    float start = handle.offset().y.value;
    h.window.simulate_mouse_move({ px(192), px(70) }, gui::MouseButton::Left);
    // 50 px of 133.3 px travel moves three eighths of the 400 px range, from where it was.
    EXPECT_NEAR(handle.offset().y.value, start - 150, 0.5);
    h.window.simulate_mouse_move({ px(192), px(900) }, gui::MouseButton::Left);
    EXPECT_EQ(handle.offset().y.value, -400); // pinned at the end
    h.window.simulate_mouse_up({ px(192), px(900) });
    h.redraw();

    // A press on the track away from the thumb centres the thumb on the pointer.
    h.window.simulate_mouse_move({ px(192), px(100) });
    h.window.simulate_mouse_down({ px(192), px(100) });
    h.window.simulate_mouse_up({ px(192), px(100) });
    float travel = 200 - 200.0f / 3;
    float f = (100 - 4 - (200.0f / 3 - 8) / 2) / travel;
    EXPECT_NEAR(handle.offset().y.value, -f * 400, 0.5);
}

TEST(Scrollable, MouseWheelScrollsAHorizontalStripSidewaysThenThePage)
{
    gui::ScrollHandle page;
    Harness h([&](gui::Window&, gui::App&) {
        auto strip = gui::h_flex().w(px(200)).h(px(40));
        for (int i = 0; i < 10; ++i)
            strip.child(gui::div().w(px(50)).h(px(40)).flex_shrink_0());
        auto column = gui::v_flex().id("page").size_full().overflow_y_scroll().track_scroll(page);
        column.child(gui::AnyElement(h_scrollable(std::move(strip)).id("strip")));
        column.child(gui::div().h(px(1000)).flex_shrink_0());
        return gui::AnyElement(std::move(column));
    });
    auto strip = h.handle("page/strip");
    EXPECT_EQ(strip.max_offset().x.value, 300);
    h.window.simulate_mouse_move({ px(20), px(20) });
    h.window.simulate_scroll({ px(20), px(20) }, gui::ScrollDelta::lines(0, -10));
    h.redraw();
    float moved = -strip.offset().x.value;
    EXPECT_GT(moved, 0);
    EXPECT_EQ(page.offset().y.value, 0);
    for (int i = 0; i < 40; ++i)
        h.window.simulate_scroll({ px(20), px(20) }, gui::ScrollDelta::lines(0, -10));
    h.redraw();
    EXPECT_EQ(strip.offset().x.value, -300);
    EXPECT_LT(page.offset().y.value, 0); // at the strip's end the page scrolls on
}

} // namespace
