/*
 * Drives transition_progress and step_transition with fixed times and a linear curve, so that the
 * expected values follow by plain arithmetic. The step tests start from a record at rest and pass
 * the same record through successive calls, which rewrite it when the target changes. The order of
 * the calls therefore matters: a later expectation rests on the leg that the earlier calls left
 * behind.
 */
#include "ui-base/motion.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace ui_base::motion {
namespace {

gui::Instant at(gui::Duration d) { return gui::Instant { d }; }

TransitionSpec linear(gui::Duration d, TransitionDelay delay = {})
{
    return { .delay = delay, .duration = d, .curve = theme::Easing::linear() };
}

TEST(TransitionProgressTest, Delays)
{
    struct Case {
        TransitionDelay delay;
        gui::Duration elapsed;
        TransitionStatus status;
        float t;
    };
    // A wait is taken off the elapsed time and a lead-in is added to it: (150 − 100) / 200 = 0.25
    // and (50 + 50) / 200 = 0.5.
    const Case cases[] = {
        { TransitionDelay::wait(100ms), 50ms, TransitionStatus::Waiting, 0 },
        { TransitionDelay::wait(100ms), 150ms, TransitionStatus::Running, 0.25f },
        { TransitionDelay::lead_in(50ms), 50ms, TransitionStatus::Running, 0.5f },
        { TransitionDelay::lead_in(50ms), 150ms, TransitionStatus::Finished, 1 },
        { {}, 200ms, TransitionStatus::Finished, 1 },
    };
    for (const auto& c : cases) {
        auto p = transition_progress(c.delay, c.elapsed, 200ms);
        EXPECT_EQ(p.status, c.status);
        EXPECT_NEAR(p.t, c.t, 1e-6);
    }
    // With no duration the transition is finished at once, and no 0 / 0 progress comes into it.
    EXPECT_EQ(transition_progress({}, 0ms, 0ms).status, TransitionStatus::Finished);
}

// The worked numbers: 20 → 44 over 0.18 s, reversed at a quarter, reversed again halfway back.
TEST(ValueTransitionTest, ReversalsTakeTheWayAlreadyTravelled)
{
    auto spec = linear(180ms);
    auto record = ValueTransitionRecord::at_rest(20, spec, at(0ms));
    auto r = step_transition(record, spec, 20, at(0ms), false);
    EXPECT_EQ(r.value, 20);
    EXPECT_FALSE(r.wants_frame);

    r = step_transition(record, spec, 44, at(0ms), false);
    EXPECT_EQ(r.value, 20);
    EXPECT_TRUE(r.wants_frame);
    r = step_transition(record, spec, 44, at(90ms), false);
    EXPECT_NEAR(r.value, 32, 1e-4);
    // The clock goes back from 90 ms to 45 ms here, which works because the value comes from the
    // time since the leg's start: 20 + 24 × 0.25 = 26.
    r = step_transition(record, spec, 44, at(45ms), false);
    EXPECT_NEAR(r.value, 26, 1e-4);

    // At a quarter (shown 26) back to 20: 26 → 20 over a quarter of the time.
    r = step_transition(record, spec, 20, at(45ms), false);
    EXPECT_NEAR(r.value, 26, 1e-4);
    EXPECT_EQ(record.origin, 44);
    EXPECT_NEAR(record.scale, 0.25f, 1e-6);
    EXPECT_EQ(record.duration, 45ms);
    // Halfway back (shown 23) forward to 44 again: r = |1 − 0.25 + 0.5 × 0.25| = 0.875.
    r = step_transition(record, spec, 20, at(67500us), false);
    EXPECT_NEAR(r.value, 23, 1e-4);
    r = step_transition(record, spec, 44, at(67500us), false);
    EXPECT_NEAR(record.scale, 0.875f, 1e-6);
    EXPECT_EQ(record.duration, 157500us);
    EXPECT_EQ(record.from, r.value);
    r = step_transition(record, spec, 44, at(67500us + 157500us), false);
    EXPECT_EQ(r.value, 44);
    EXPECT_FALSE(r.wants_frame);
}

TEST(ValueTransitionTest, FullDurationUnlessReversing)
{
    auto spec = linear(180ms);
    // A target that is neither the end nor the origin takes the full duration.
    auto record = ValueTransitionRecord::at_rest(0, spec, at(0ms));
    step_transition(record, spec, 100, at(0ms), false);
    // At 90 ms the value shown is already 50, yet a leg towards 50 still gets the full 180 ms.
    step_transition(record, spec, 50, at(90ms), false);
    EXPECT_EQ(record.duration, 180ms);
    // After the segment finished, returning to the old origin is a full transition too.
    step_transition(record, spec, 75, at(1s), false);
    // The leg from 50 to 75 ended at 1.18 s, so going back to 50 is not a reversal.
    step_transition(record, spec, 50, at(2s), false);
    EXPECT_EQ(record.duration, 180ms);
    EXPECT_EQ(record.scale, 1);
}

TEST(ValueTransitionTest, WaitKeepsTheStartValueWhileAskingForFrames)
{
    auto spec = linear(100ms, TransitionDelay::wait(100ms));
    auto record = ValueTransitionRecord::at_rest(0, spec, at(0ms));
    auto r = step_transition(record, spec, 10, at(0ms), false);
    EXPECT_EQ(r.value, 0);
    EXPECT_TRUE(r.wants_frame);
    r = step_transition(record, spec, 10, at(50ms), false);
    EXPECT_EQ(r.value, 0);
    EXPECT_TRUE(r.wants_frame);
    // 100 ms of waiting leave 50 ms of the 100 ms leg, half of the way to 10.
    r = step_transition(record, spec, 10, at(150ms), false);
    EXPECT_NEAR(r.value, 5, 1e-4);
}

TEST(ValueTransitionTest, ReducedMotionAndZeroDurationJump)
{
    auto spec = linear(180ms);
    auto record = ValueTransitionRecord::at_rest(0, spec, at(0ms));
    auto r = step_transition(record, spec, 10, at(1ms), true);
    EXPECT_EQ(r.value, 10);
    EXPECT_FALSE(r.wants_frame);
    // A jump still records its start time, which the repeated call below must leave alone.
    EXPECT_EQ(record.started_at, at(1ms));
    r = step_transition(record, spec, 10, at(5ms), true);
    EXPECT_EQ(record.started_at, at(1ms)); // the same target writes nothing
    auto ignoring = spec;
    ignoring.ignore_reduced_motion = true;
    // The spec's flag outweighs the reduced-motion argument, so the leg starts from 10 instead of
    // jumping.
    r = step_transition(record, ignoring, 20, at(5ms), true);
    EXPECT_EQ(r.value, 10);
    EXPECT_TRUE(r.wants_frame);
    r = step_transition(record, linear(0ms), 30, at(6ms), false);
    EXPECT_EQ(r.value, 30);
}

} // namespace
} // namespace ui_base::motion
