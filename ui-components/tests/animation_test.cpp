/*
 * Checks the numbers behind the animations without opening a window: the easing curve, tweens
 * applied to a style, loading frames of the bar and the circle, ring geometry with its arc paths,
 * and bar sizes. The tests call plain functions and compare what they return.
 */
#include "ui-components/animation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ui-components/progress.hpp"
#include "ui-components/spinner.hpp"

namespace ui_components {
namespace {

TEST(AnimationTest, EaseInOut)
{
    struct Case {
        float t, eased;
    };
    // The halves mirror each other: 2 x 0.25 x 0.25 = 0.125 at t = 0.25, and 1 - 0.125 = 0.875 at
    // t = 0.75.
    for (Case c : { Case { 0, 0 }, { 0.25f, 0.125f }, { 0.5f, 0.5f }, { 0.75f, 0.875f }, { 1, 1 } })
        EXPECT_FLOAT_EQ(ease_in_out(c.t), c.eased) << c.t;
    // An eased value and that of the mirrored time add up to 1, so the curve speeds up and slows
    // down alike.
    for (float t = 0; t <= 1; t += 0.05f)
        EXPECT_NEAR(ease_in_out(t) + ease_in_out(1 - t), 1, 1e-5) << t;
}

TEST(AnimationTest, Tweens)
{
    // Each tween is a property number, a from and a to. Halfway, the two tops give 15 and -4 and
    // the last entry 4 + 0.5 x (8 - 4) = 6, which is the value expected.
    std::vector<Tween> tweens { { 2, 0, 1 }, { 0, 10, 20 }, { 3, 100, 200 }, { 0, 0, -8 }, { 99, 4, 8 } };
    struct Case {
        float p, opacity, top, width;
    };
    for (Case c : { Case { 0, 0, 4, 100 }, { 0.5f, 0.5f, 6, 150 }, { 1, 1, 8, 200 } }) {
        gui::StyleRefinement style;
        style.inset.left = gui::px(3);
        apply_tweens(style, tweens, c.p);
        EXPECT_FLOAT_EQ(*style.opacity, c.opacity);
        // The unknown property (99) moves the top inset and, being last, wins over both tops.
        EXPECT_EQ(style.inset.top, gui::Length(gui::px(c.top)));
        EXPECT_EQ(style.size.width, gui::Length(gui::px(c.width)));
        EXPECT_EQ(style.inset.left, gui::Length(gui::px(3))); // untouched
    }
    gui::StyleRefinement untouched;
    apply_tweens(untouched, {}, 0.5f);
    EXPECT_TRUE(untouched.is_empty());
}

TEST(AnimationTest, LoadingFrames)
{
    // The lead is 1 minus the eased progress: 1 - 0.125 = 0.875 here and 1 - 0.875 = 0.125 at
    // 0.75.
    auto q = progress_loading_frame(0.25f);
    EXPECT_FLOAT_EQ(q.trail, 0);
    EXPECT_FLOAT_EQ(q.lead, 0.875f);
    auto three = progress_loading_frame(0.75f);
    EXPECT_FLOAT_EQ(three.trail, 0.5f);
    EXPECT_FLOAT_EQ(three.lead, 0.125f);
    auto arc = circle_loading_frame(0.75f);
    EXPECT_FLOAT_EQ(arc.end, 87.5f);
    EXPECT_FLOAT_EQ(arc.start, 50);

    // The spinner turns clockwise: a quarter turn maps right (1, 0) to down (0, 1).
    auto m = spinner_frame(0.25f);
    EXPECT_NEAR(m[0] * 1 + m[2] * 0, 0, 1e-6);
    EXPECT_NEAR(m[1] * 1 + m[3] * 0, 1, 1e-6);
}

TEST(AnimationTest, RingGeometryAndArcs)
{
    struct Case {
        float w, h, inner, outer;
    };
    // These cases fit an outer radius of half the shorter side and a thickness of 15% of the
    // width, at most 5: 2.4, 5 (from 6) and 3.
    for (Case c : { Case { 16, 16, 5.6f, 8 }, { 40, 40, 15, 20 }, { 20, 12, 3, 6 } }) {
        auto ring = ring_geometry({ { gui::px(0), gui::px(0) }, { gui::px(c.w), gui::px(c.h) } });
        EXPECT_NEAR(ring.inner, c.inner, 1e-5);
        EXPECT_NEAR(ring.outer, c.outer, 1e-5);
    }
    gui::Bounds<gui::Pixels> b { { gui::px(0), gui::px(0) }, { gui::px(16), gui::px(16) } };
    constexpr float pi = std::numbers::pi_v<float>;
    // No path comes back for an empty segment or for an outer radius of 0.
    EXPECT_FALSE((ArcSegment { 0, 0, 0, 0 }.path(gui::black(), 5.6f, 8, b)));
    EXPECT_FALSE((ArcSegment { 50, 0, pi, 0 }.path(gui::black(), 5.6f, 0, b)));
    auto half = ArcSegment { 50, 0, pi, 0 }.path(gui::black(), 5.6f, 8, b);
    ASSERT_TRUE(half);
    // From twelve o'clock on the outer edge, clockwise to six o'clock.
    EXPECT_NEAR(half->commands[0].to.x.value, 8, 1e-3); // a half turn keeps the hair of a gap
    EXPECT_NEAR(half->commands[0].to.y.value, 0, 1e-3);
    EXPECT_EQ(half->commands[1].kind, gui::PathCommand::Kind::Arc);
    EXPECT_NEAR(half->commands[1].end_angle - half->commands[1].start_angle, pi, 1e-3); // clockwise
    EXPECT_LT(half->commands[3].end_angle, half->commands[3].start_angle); // the inner edge back
    EXPECT_TRUE((ArcSegment { 100, 0, 2 * pi, 0 }.path(gui::black(), 5.6f, 8, b)));
}

TEST(AnimationTest, BarMetrics)
{
    struct Case {
        ComponentSize size;
        float radius_setting, height, radius;
    };
    // The radius is the setting held to half the height: min(6, 4 / 2) = 2, while a setting of 0
    // stays 0.
    for (Case c : { Case { ComponentSize::xsmall(), 6, 4, 2 }, { ComponentSize::large(), 6, 10, 5 },
             { ComponentSize::custom(12), 6, 12, 6 }, { ComponentSize::custom(12), 0, 12, 0 } }) {
        auto m = progress_bar_metrics(c.size, c.radius_setting);
        EXPECT_EQ(m.height, c.height);
        EXPECT_EQ(m.radius, c.radius);
    }
}

} // namespace
} // namespace ui_components
