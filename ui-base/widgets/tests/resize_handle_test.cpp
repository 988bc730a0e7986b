/*
 * Checks the resize handle at three depths: the bare transitions of its interaction state, the
 * bounds of its strip, and a whole drag in a test window. The first test calls the static
 * functions on a local state, with no window. The other two render `Area`, which builds a handle
 * whose callbacks write into shared storage held by the view, so a test can read afterwards what
 * the handle reported. A window must draw before its bounds, pixels or recorded states mean
 * anything.
 */
#include "ui-base/widgets/resize_handle.hpp"

#include <gtest/gtest.h>

using namespace ui_base::resizable;
using H = HandleInteraction;

TEST(ResizeHandle, InteractionStates)
{
    H s = H::Idle;
    // The checked results are true where the call changed the state and false where it stayed, as
    // for the Idle cases at the end.
    EXPECT_TRUE(ResizeHandle::on_move(s, true, false, false));
    EXPECT_EQ(s, H::Hovered);
    EXPECT_TRUE(ResizeHandle::on_press(s, true));
    EXPECT_EQ(s, H::Pressed);
    // A press and a release without moving never drags.
    EXPECT_TRUE(ResizeHandle::on_release(s, true));
    EXPECT_EQ(s, H::Hovered);

    ResizeHandle::on_press(s, true);
    // From Pressed, a move turns the press into a drag although its first flag, which gave Hovered
    // above, is false here.
    ResizeHandle::on_move(s, false, true, false);
    EXPECT_EQ(s, H::Dragging);
    // Released outside the window: the first move back in, button up, ends it.
    EXPECT_TRUE(ResizeHandle::on_move(s, true, false, true));
    // The ending move leaves Idle, not Hovered, though its first flag is the one that gave Hovered
    // from Idle.
    EXPECT_EQ(s, H::Idle);
    EXPECT_FALSE(ResizeHandle::on_move(s, false, false, false));
    // A press is taken straight from Idle, with no hover before it, and leaving drops it again.
    ResizeHandle::on_press(s, true);
    EXPECT_TRUE(ResizeHandle::on_exit(s));
    EXPECT_EQ(s, H::Idle);
    EXPECT_FALSE(ResizeHandle::on_press(s, false));
}

#include "gui/platform/test/test_app_context.hpp"

namespace {

// The drag's payload, looked up by its type. The area passes 1 where the default is 0, so the test
// can tell the owner's value from a default one.
struct PanelResize {
    int panel { 0 };
};

// What follows the pointer while a handle is dragged.
struct DragPicture {
    gui::AnyElement render(gui::Window&, gui::Context<DragPicture>&)
    {
        return gui::AnyElement(gui::div().size(gui::px(10)));
    }
};

// A 200 × 100 area at (50, 50) with one handle over an edge.
struct Area {
    bool horizontal { true };
    HandlePlacement placement { HandlePlacement::Centered };
    // Written by the handle's callbacks, which run while the area renders or handles input.
    std::shared_ptr<std::vector<H>> seen { std::make_shared<std::vector<H>>() };
    // The drag callback holds a copy of the outer pointer, so its write reaches this same optional
    // after `render` has returned. Empty until a drag starts.
    std::shared_ptr<std::optional<gui::Point<gui::Pixels>>> drag_started_at {
        std::make_shared<std::optional<gui::Point<gui::Pixels>>>()
    };

    gui::AnyElement render(gui::Window& window, gui::Context<Area>& cx)
    {
        auto handle
            = ResizeHandle("panel-resize", horizontal, placement)
                  .drag(PanelResize { 1 },
                      [started = drag_started_at](gui::Point<gui::Pixels> at, gui::Window&, gui::App& app) {
                          *started = at;
                          return gui::AnyView(app.new_entity<DragPicture>([](auto&) { return DragPicture {}; }));
                      })
                  // Records the states it is drawn in and leaves the drawing to the default line.
                  .visual([seen = seen](bool, HandlePlacement, H state) -> std::optional<gui::AnyElement> {
                      seen->push_back(state);
                      return std::nullopt;
                  })
                  .render(window, cx.app());
        return gui::AnyElement(gui::div().size_full().child(gui::div()
                                                                .absolute()
                                                                .left(gui::px(50))
                                                                .top(gui::px(50))
                                                                .w(gui::px(200))
                                                                .h(gui::px(100))
                                                                .child(std::move(handle))));
    }
};

} // namespace

TEST(ResizeHandle, StripGeometryFollowsAxisAndPlacement)
{
    struct Case {
        bool horizontal;
        HandlePlacement placement;
        float x, y, w, h; // relative to the area
    };
    // Start and End strips are 5 px thick and lie inside the area: 200 − 5 = 195 and 100 − 5 = 95.
    // A centred strip is 9 px, from −4 to 5, which is the edge's own pixel at 0 with 4 px on each
    // side.
    std::vector<Case> cases = {
        { true, HandlePlacement::Start, 0, 0, 5, 100 },
        { true, HandlePlacement::End, 195, 0, 5, 100 },
        { true, HandlePlacement::Centered, -4, 0, 9, 100 },
        { false, HandlePlacement::Start, 0, 0, 200, 5 },
        { false, HandlePlacement::End, 0, 95, 200, 5 },
        { false, HandlePlacement::Centered, 0, -4, 200, 9 },
    };
    for (const auto& c : cases) {
        gui::TestAppContext cx;
        auto window = cx.open_window([&](gui::Window&, gui::App& app) {
            return app.new_entity<Area>([&](auto&) { return Area { c.horizontal, c.placement }; });
        });
        auto b = window.find("panel-resize").bounds;
        // Bounds are in window coordinates, so the area's origin is added: the centred horizontal
        // case starts at x = 50 − 4 = 46.
        EXPECT_EQ(
            b, (gui::Bounds<gui::Pixels> { { gui::px(50 + c.x), gui::px(50 + c.y) }, { gui::px(c.w), gui::px(c.h) } }))
            << c.horizontal << " " << int(c.placement);
    }
}

TEST(ResizeHandle, PressDragsWithTheOwnersPayloadAndView)
{
    gui::TestAppContext cx;
    auto window = cx.open_window(
        [](gui::Window&, gui::App& app) { return app.new_entity<Area>([](auto&) { return Area {}; }); });
    auto area = *window.root<Area>();
    const auto& input = window.window().input();
    // On the line itself: 4 px across and 30 px down the centred strip, which starts at (46, 50).
    gui::Point<gui::Pixels> on { gui::px(50), gui::px(80) };

    // The visual gave nothing, so the default one-pixel line shows, darker while pressed.
    auto line = [&] {
        // Draws first so that the picture shows the state left by the events just simulated.
        window.draw();
        return window.render(gui::white()).pixel(50, 80).r;
    };
    EXPECT_NEAR(line(), 0.898f, 0.01f);
    // Still inside the strip, which reaches x = 55, but white: the strip is wider than what it
    // draws.
    EXPECT_NEAR(window.render(gui::white()).pixel(52, 80).r, 1.0f, 0.01f);
    window.simulate_mouse_move(on);
    window.simulate_mouse_down(on);
    EXPECT_NEAR(line(), 0.639f, 0.01f);
    // The drag is active from the press on, before a move. ASSERT stops the test here, as the next
    // check dereferences the payload.
    ASSERT_TRUE(input.active_drag<PanelResize>());
    EXPECT_EQ(input.active_drag<PanelResize>()->panel, 1);
    EXPECT_EQ(*area.read(cx.app()).drag_started_at, on);
    ASSERT_TRUE(input.drag_preview());
    window.simulate_mouse_move({ gui::px(120), gui::px(90) }, gui::MouseButton::Left);
    // The preview keeps the grab point under the pointer: the press was 4 px into the strip.
    EXPECT_EQ(input.drag_preview_origin(), (gui::Point<gui::Pixels> { gui::px(116), gui::px(60) }));
    window.simulate_mouse_up({ gui::px(120), gui::px(90) });
    // The visual records a state only when the handle renders, so the release needs a frame before
    // it shows up.
    window.draw();
    EXPECT_EQ(area.read(cx.app()).seen->back(), H::Idle);
    auto& seen = *area.read(cx.app()).seen;
    for (H s : { H::Hovered, H::Pressed, H::Dragging })
        EXPECT_NE(std::find(seen.begin(), seen.end(), s), seen.end()) << int(s);

    // Released outside the window: the first move back in, button up, ends the drag.
    window.simulate_mouse_down(on);
    window.simulate_mouse_move({ gui::px(120), gui::px(90) }, gui::MouseButton::Left);
    // The exit ends this drag by itself, with the button still held. The move back in with the
    // button up is the second round below.
    window.simulate_event(gui::MouseExitEvent { { gui::px(-5), gui::px(90) }, gui::MouseButton::Left });
    EXPECT_FALSE(input.has_active_drag());
    window.simulate_mouse_down(on);
    window.simulate_mouse_move({ gui::px(120), gui::px(90) }, gui::MouseButton::Left);
    window.simulate_mouse_move({ gui::px(130), gui::px(90) });
    EXPECT_FALSE(input.has_active_drag());
    window.draw();
    EXPECT_EQ(area.read(cx.app()).seen->back(), H::Idle);
}
