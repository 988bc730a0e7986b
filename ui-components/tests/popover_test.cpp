// The styled popover: anchors and their mirror, the arrow's geometry (clamped away from the
// corners, shrunk on short edges), the distance from the trigger, and open and close by the
// trigger, Escape and a press outside with the open-change callback, controlled or not.
#include "ui-components/popover.hpp"

#include <gtest/gtest.h>

#include "gui/assets.hpp"
#include "gui/context.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/window_input.hpp"
#include "ui-base/selection/text_selection.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/init.hpp"

namespace ui_components {
namespace {

using gui::px;
using B = gui::Bounds<gui::Pixels>;
// Takes position then size, so far edges are sums: box(0, 30, 200, 100) ends at x 200 and y 130.
B box(float x, float y, float w, float h) { return { { px(x), px(y) }, { px(w), px(h) } }; }

// Each pair is checked from its first anchor only: mirrored it must give the second, and with the
// flag off it must come back unchanged. The centred top and bottom anchors are their own mirror.
TEST(PopoverGeometry, MirrorSwapsLeftAndRight)
{
    using A = PopoverAnchor;
    const std::pair<A, A> cases[] = { { A::TopLeft, A::TopRight }, { A::BottomRight, A::BottomLeft },
        { A::LeftCenter, A::RightCenter }, { A::TopCenter, A::TopCenter }, { A::BottomCenter, A::BottomCenter } };
    for (auto [from, to] : cases) {
        EXPECT_EQ(mirror_anchor(from, true), to);
        EXPECT_EQ(mirror_anchor(from, false), from);
    }
}

// The tip lies one arrow size beyond the popover's edge: a top at 30 gives y 24, a bottom at 100
// gives y 106. Along the edge it follows the trigger, at x 50 for its left side or x 100 for the
// middle of 80 to 120. A trigger starting at -100 would pull it off the popover, so it stops at 6
// + 6 = 12.
TEST(PopoverGeometry, ArrowPointsAtTheTriggerAwayFromTheCorners)
{
    struct Case {
        const char* what;
        B popover;
        B trigger;
        PopoverAnchor placement;
        float tip_x, tip_y, half_width;
    };
    // Arrow size 6, radius 6.
    const Case cases[] = {
        { "below, at the trigger's left", box(0, 30, 200, 100), box(50, 0, 40, 20), PopoverAnchor::TopLeft, 50, 24, 6 },
        { "a wide trigger: kept r + h from the corner", box(0, 30, 200, 100), box(-100, 0, 400, 20),
            PopoverAnchor::TopLeft, 12, 24, 6 },
        { "above, centred", box(0, 0, 200, 100), box(80, 110, 40, 20), PopoverAnchor::BottomCenter, 100, 106, 6 },
        { "a short edge: half the edge, tip in the middle", box(0, 30, 8, 100), box(0, 0, 40, 20),
            PopoverAnchor::TopRight, 4, 24, 4 },
        { "to the trigger's right", box(50, 0, 100, 100), box(0, 40, 40, 20), PopoverAnchor::LeftCenter, 44, 50, 6 },
        { "to the trigger's left", box(0, 0, 100, 100), box(110, 40, 40, 20), PopoverAnchor::RightCenter, 106, 50, 6 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = popover_arrow(c.popover, c.trigger, c.placement, 6, 6);
        EXPECT_FLOAT_EQ(a.tip.x.value, c.tip_x);
        EXPECT_FLOAT_EQ(a.tip.y.value, c.tip_y);
        // The base runs along one edge, so one of the two differences is zero and the sum is the
        // base's length for horizontal and vertical edges alike.
        float spread = std::abs(a.base_end.x.value - a.base_start.x.value) + std::abs(a.base_end.y.value - a.base_start.y.value);
        EXPECT_FLOAT_EQ(spread, 2 * c.half_width);
    }
    // The eraser spans the base less one pixel at each end, two pixels across the edge.
    auto a = popover_arrow(box(0, 30, 200, 100), box(50, 0, 40, 20), PopoverAnchor::TopLeft, 6, 6);
    // With the tip at x 50 and a half width of 6 the base runs from 44 to 56. One pixel less at
    // each end leaves 45 to 55, and the two pixels across straddle the top edge at y 30, from 29
    // to 31.
    EXPECT_EQ(a.border_eraser, box(45, 29, 10, 2));
}

struct View {
    // Empty leaves the open state to the popover; a held false is still passed on and forces it
    // closed.
    std::optional<bool> controlled;
    bool arrow { true };
    std::vector<bool> changes;
    gui::AnyElement render(gui::Window& window, gui::Context<View>& cx)
    {
        // The callback gets a weak handle, so the popover's closure does not keep the view alive.
        auto self = cx.weak_entity();
        Popover p("popover-test");
        std::move(p)
            .trigger(Button("popover-trigger").label("Open").w(px(40)).h(px(20)))
            .arrow(arrow)
            .content([](gui::Window&, auto&) { return gui::AnyElement(gui::div().id("popover-body").w(px(100)).h(px(40))); })
            .on_open_change([self](bool open, gui::Window&, gui::App& app) {
                (void)self.update(app, [&](View& v, auto&) { v.changes.push_back(open); });
            });
        if (controlled)
            std::move(p).open(*controlled);
        return gui::AnyElement(gui::v_flex().size_full().items_start().padding(px(20)).child(std::move(p).render(window, cx.app())));
    }
};

struct PopoverFixture : ::testing::Test {
    // Members are destroyed in reverse order, so the window and the entity handles go before the
    // app context they came from.
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    std::optional<gui::Entity<View>> view;
    std::optional<gui::Entity<ui_base::text_selection::WindowSelectionState>> selection_state;
    void open(View initial)
    {
        cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(icon_assets()));
        cx.update([](gui::App& app) { init(app); });
        // The view is created inside the window's build callback, which moves `initial` out and
        // therefore can serve only one call.
        window.emplace(cx.open_window([&](gui::Window&, gui::App& app) {
            view = app.new_entity<View>([&](auto&) { return std::move(initial); });
            return *view;
        }));
        draw();
    }
    // Pending work runs before the frame is drawn, so lookups after this see elements that reflect
    // the last input.
    void draw()
    {
        cx.run_until_parked();
        window->draw();
    }
    const View& v() { return view->read(cx.app()); }
};

TEST_F(PopoverFixture, OpensBesideTheTriggerAndClosesOnEscapeOrOutsidePress)
{
    open(View {});
    selection_state = *window->update(
        [](gui::Window& w, gui::App& app) { return ui_base::text_selection::WindowSelectionState::for_window(w, app); });
    ASSERT_FALSE(window->try_find("popover-body"));
    // A copy of the bounds, which stays usable for the second click after later frames have
    // replaced the elements.
    auto trigger = window->find("popover-trigger").bounds;
    window->simulate_click(trigger.center());
    draw();
    ASSERT_TRUE(window->try_find("popover-body"));
    // An arrow and no gap: 0.375 rem + 0.25 rem away at a 16 px rem.
    auto content = window->find("popover-content").bounds;
    EXPECT_FLOAT_EQ(content.top().value, trigger.bottom().value + 10);
    EXPECT_FLOAT_EQ(content.left().value, trigger.left().value);
    // Presses on the content leave the window's text selection alone.
    const auto& selection = selection_state->read(cx.app());
    // Either list may hold the region, and it must match the content's bounds exactly; an
    // overlapping region does not count.
    bool exempt = false;
    for (const auto* list : { &selection.hitbox_regions, &selection.rendered_hitbox_regions })
        for (const auto& region : *list)
            exempt = exempt || region.bounds == content;
    EXPECT_TRUE(exempt);

    window->simulate_click(window->find("popover-body").bounds.center());
    draw();
    EXPECT_TRUE(window->try_find("popover-body"));
    window->simulate_keystrokes("escape");
    draw();
    EXPECT_FALSE(window->try_find("popover-body"));

    window->simulate_click(trigger.center());
    draw();
    // Far from both the small trigger near the top left and the content below it, so this counts
    // as an outside press.
    window->simulate_click({ px(600), px(500) });
    draw();
    EXPECT_FALSE(window->try_find("popover-body"));
    // Two opens by click, one close by Escape and one by the outside press. The click on the body
    // adds no entry.
    EXPECT_EQ(v().changes, (std::vector<bool> { true, false, true, false }));
}

TEST_F(PopoverFixture, ControlledFlagIsImposedSilently)
{
    open(View { .controlled = true, .arrow = false, .changes = {} });
    ASSERT_TRUE(window->try_find("popover-body"));
    auto trigger = window->find("popover-trigger").bounds;
    // Without the arrow only the 0.25 rem gap remains, 4 px instead of 10.
    EXPECT_FLOAT_EQ(window->find("popover-content").bounds.top().value, trigger.bottom().value + 4);
    EXPECT_TRUE(v().changes.empty());
    // Escape still reports the wish to close, once. The view only records it and leaves its own
    // flag at true.
    window->simulate_keystrokes("escape");
    draw();
    EXPECT_EQ(v().changes, std::vector<bool> { false });
}

} // namespace
} // namespace ui_components
