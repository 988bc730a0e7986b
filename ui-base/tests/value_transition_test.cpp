// The animated value's worked numbers: reversals take only the way already travelled, other
// changes the full duration, a wait holds the start value, reduced motion jumps.
#include <gtest/gtest.h>

#include "ui-base/motion/transition.hpp"

using namespace std::chrono_literals;

namespace ui_base::motion {
namespace {

gui::Instant at(gui::Duration d) { return gui::Instant { d }; }

TransitionSpec linear(gui::Duration d, TimingOffset offset = {})
{
    return { .offset = offset, .duration = d, .easing = Easing::linear() };
}

ValueTransition at_rest(float v, const TransitionSpec& spec) { return { spec, at(0ms), spec.duration, v, v, v, 1 }; }

TEST(ValueTransitionWorkedNumbers, ReversalsTakeTheWayAlreadyTravelled)
{
    auto spec = linear(180ms);
    auto v = at_rest(20, spec);
    bool frame = true;
    EXPECT_EQ(v.step(spec, at(0ms), false, 20, frame), 20);
    EXPECT_FALSE(frame);

    EXPECT_EQ(v.step(spec, at(0ms), false, 44, frame), 20);
    EXPECT_TRUE(frame);
    EXPECT_NEAR(v.step(spec, at(90ms), false, 44, frame), 32, 1e-4);
    EXPECT_NEAR(v.step(spec, at(45ms), false, 44, frame), 26, 1e-4);

    // At a quarter (shown 26) back to 20: 26 → 20 over a quarter of the time.
    EXPECT_NEAR(v.step(spec, at(45ms), false, 20, frame), 26, 1e-4);
    EXPECT_EQ(v.origin, 44);
    EXPECT_NEAR(v.leg_scale, 0.25f, 1e-6);
    EXPECT_EQ(v.leg_duration, 45ms);
    // Halfway back (shown 23) forward to 44 again: r = |1 − 0.25 + 0.5 × 0.25| = 0.875.
    EXPECT_NEAR(v.step(spec, at(67500us), false, 20, frame), 23, 1e-4);
    float shown = v.step(spec, at(67500us), false, 44, frame);
    EXPECT_NEAR(v.leg_scale, 0.875f, 1e-6);
    EXPECT_EQ(v.leg_duration, 157500us);
    EXPECT_EQ(v.from, shown);
    EXPECT_EQ(v.step(spec, at(67500us + 157500us), false, 44, frame), 44);
    EXPECT_FALSE(frame);
}

TEST(ValueTransitionWorkedNumbers, FullDurationUnlessReversing)
{
    auto spec = linear(180ms);
    auto v = at_rest(0, spec);
    bool frame = false;
    v.step(spec, at(0ms), false, 100, frame);
    v.step(spec, at(90ms), false, 50, frame); // neither the end nor the origin
    EXPECT_EQ(v.leg_duration, 180ms);
    v.step(spec, at(1s), false, 75, frame);
    v.step(spec, at(2s), false, 50, frame); // the old origin, but the leg had finished
    EXPECT_EQ(v.leg_duration, 180ms);
    EXPECT_EQ(v.leg_scale, 1);
}

TEST(ValueTransitionWorkedNumbers, WaitHoldsTheStartValueWhileAskingForFrames)
{
    auto spec = linear(100ms, { TimingOffset::Kind::Delay, 100ms });
    auto v = at_rest(0, spec);
    bool frame = false;
    EXPECT_EQ(v.step(spec, at(0ms), false, 10, frame), 0);
    EXPECT_TRUE(frame);
    EXPECT_EQ(v.step(spec, at(50ms), false, 10, frame), 0);
    EXPECT_TRUE(frame);
    EXPECT_NEAR(v.step(spec, at(150ms), false, 10, frame), 5, 1e-4);
}

TEST(ValueTransitionWorkedNumbers, ReducedMotionAndZeroDurationJump)
{
    auto spec = linear(180ms);
    auto v = at_rest(0, spec);
    bool frame = true;
    EXPECT_EQ(v.step(spec, at(1ms), true, 10, frame), 10);
    EXPECT_FALSE(frame);
    EXPECT_EQ(v.leg_start, at(1ms));
    v.step(spec, at(5ms), true, 10, frame);
    EXPECT_EQ(v.leg_start, at(1ms)); // the same target writes nothing
    auto ignoring = spec;
    ignoring.ignore_reduced_motion = true;
    EXPECT_EQ(v.step(ignoring, at(5ms), true, 20, frame), 10);
    EXPECT_TRUE(frame);
    EXPECT_EQ(v.step(linear(0ms), at(6ms), false, 30, frame), 30);
}

} // namespace
} // namespace ui_base::motion
