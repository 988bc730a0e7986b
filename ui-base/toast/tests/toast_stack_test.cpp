/*
 * Tests the toast stack at two levels: the pure layout, inset and visibility arithmetic, then a
 * rendered stack in a test window. The motion test opens the stack collapsed, expands it through
 * its shared state and samples it midway and after settling. It runs with and without reduced
 * motion, which must end in the same place.
 */
#include "ui-base/toast/toast_stack.hpp"

#include <gtest/gtest.h>

#include "gui/platform/test/test_app_context.hpp"

using ui_base::toast::StackAnchor;
using ui_base::toast::toast_stack_layout;

TEST(ToastStackLayout, OffsetsForBothAnchors)
{
    struct Case {
        StackAnchor anchor;
        std::vector<float> heights;
        float collapsed_height, expanded_height;
        std::vector<float> collapsed, expanded;
    };
    // Peek and gap are both 14. Collapsed, the height is the largest of 28 + 60, 14 + 80 and 70,
    // so the middle card sets 94; expanded, 210 of cards plus two gaps give 238. Bottom offsets
    // are also measured from the top of the box: the newest card sits at 94 - 70 = 24 collapsed
    // and 238 - 70 = 168 expanded.
    const Case cases[] = {
        { StackAnchor::Top, { 60, 80, 70 }, 94, 238, { 28, 14, 0 }, { 178, 84, 0 } },
        { StackAnchor::Bottom, { 60, 80, 70 }, 94, 238, { 6, 0, 24 }, { 0, 74, 168 } },
        { StackAnchor::Top, { 50 }, 50, 50, { 0 }, { 0 } },
        { StackAnchor::Bottom, { 50 }, 50, 50, { 0 }, { 0 } },
        { StackAnchor::Top, {}, 0, 0, {}, {} },
    };
    for (const auto& c : cases) {
        auto layout = toast_stack_layout(c.heights, 14, 14, c.anchor);
        EXPECT_EQ(layout.collapsed_height, c.collapsed_height);
        EXPECT_EQ(layout.expanded_height, c.expanded_height);
        EXPECT_EQ(layout.collapsed_offsets, c.collapsed);
        EXPECT_EQ(layout.expanded_offsets, c.expanded);
    }
}

TEST(ToastStackLayout, OlderChildrenNarrowAndFadeBeyondTheVisibleCount)
{
    using ui_base::toast::toast_inset;
    using ui_base::toast::toast_visibility;
    // Five children, max 3 visible, width 400: newer counts 4 3 2 1 0.
    const float width = 400;
    // Narrowing stops at max - 1 = 2 steps, so cards with 2, 3 or 4 newer ones share an inset of 2
    // x 0.05 x 0.5 x 400 = 20 px a side.
    EXPECT_FLOAT_EQ(toast_inset(4, 3, 0.05f, width), 2 * 0.05f * 0.5f * width);
    EXPECT_FLOAT_EQ(toast_inset(3, 3, 0.05f, width), 2 * 0.05f * 0.5f * width);
    EXPECT_FLOAT_EQ(toast_inset(2, 3, 0.05f, width), 2 * 0.05f * 0.5f * width);
    EXPECT_FLOAT_EQ(toast_inset(1, 3, 0.05f, width), 0.05f * 0.5f * width);
    EXPECT_FLOAT_EQ(toast_inset(0, 3, 0.05f, width), 0);
    // A card shows while fewer than 3 are newer, so the one with exactly 3 is already hidden.
    EXPECT_EQ(toast_visibility(4, 3, false), 0);
    EXPECT_EQ(toast_visibility(3, 3, false), 0);
    EXPECT_EQ(toast_visibility(2, 3, false), 1);
    EXPECT_EQ(toast_visibility(4, 3, true), 1);
    // A maximum of 0 behaves as 1.
    EXPECT_EQ(toast_visibility(1, 0, false), 0);
    EXPECT_EQ(toast_visibility(0, 0, false), 1);
    EXPECT_FLOAT_EQ(toast_inset(3, 0, 0.05f, width), 0);
}

// Three cards of 60, 80 and 70 pixels, top-anchored; the test flips `hovered` by hand.
struct StackView {
    // Kept in the view because each render builds a new ToastStack, while measured heights and
    // hover must last from one frame to the next.
    std::shared_ptr<ui_base::toast::ToastStackState> state = std::make_shared<ui_base::toast::ToastStackState>();

    gui::AnyElement render(gui::Window& window, gui::Context<StackView>& cx)
    {
        auto card = [](float h) { return gui::AnyElement(gui::div().w_full().h(gui::px(h))); };
        return gui::AnyElement(gui::div().w(gui::px(400)).child(ui_base::toast::ToastStack("stack", state)
                                                                   .placement(0)
                                                                   .child("a", card(60))
                                                                   .child("b", card(80))
                                                                   .child("c", card(70))
                                                                   .render(window, cx)));
    }
};

TEST(ToastStackMotion, SpringsCarryTheCardsAndReducedMotionJumps)
{
    using namespace std::chrono_literals;
    for (bool reduced : { false, true }) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        gui::TestAppContext cx;
        cx.app().set_reduced_motion(reduced);
        gui::Entity<StackView> view;
        auto window = cx.open_window([&](gui::Window&, gui::App& app) {
            // The entity is also stored outside the callback so that the test can change its state
            // later.
            view = app.new_entity<StackView>([](auto&) { return StackView {}; });
            return view;
        });
        // Cards have no known height in the first frame, so this covers both measuring them and
        // letting the springs settle.
        cx.advance_clock(2s);
        // Settled collapsed: the newest in front, the older ones peeking out 14 px apart.
        auto top = [&](const char* id) { return window.find(id).bounds.origin.y.value; };
        EXPECT_EQ(window.find("stack").bounds.size.height.value, 94);
        EXPECT_EQ(top("a"), 28);
        EXPECT_EQ(top("c"), 0);
        // One newer card means one step: 10 px off each side, leaving 380.
        EXPECT_FLOAT_EQ(window.find("b").bounds.size.width.value, 400 - 2 * 0.05f * 0.5f * 400);

        view.update(cx.app(), [](StackView& v, gui::Context<StackView>& vcx) {
            v.state->hovered = true;
            // Setting the flag directly bypasses the mouse handler, which would have asked for the
            // redraw itself.
            vcx.notify();
        });
        // Long enough to draw a frame, too short for the springs to arrive.
        cx.advance_clock(50ms);
        float height = window.find("stack").bounds.size.height.value;
        float a = top("a");
        if (reduced) {
            EXPECT_EQ(height, 238);
            EXPECT_EQ(a, 178);
        } else {
            // On the way: neither where it was nor where it goes.
            EXPECT_GT(height, 94);
            EXPECT_LT(height, 238);
            EXPECT_GT(a, 28);
            EXPECT_LT(a, 178);
        }
        cx.advance_clock(2s);
        EXPECT_EQ(window.find("stack").bounds.size.height.value, 238);
        EXPECT_EQ(top("a"), 178);
        EXPECT_EQ(top("b"), 84);
        EXPECT_EQ(window.find("b").bounds.size.width.value, 400);
        // A settled stack asks for no more frames.
        auto frames = window.frame_count();
        cx.advance_clock(1s);
        EXPECT_EQ(window.frame_count(), frames);
    }
}
