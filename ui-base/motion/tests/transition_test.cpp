/*
 * Checks easing curves, iteration timing, springs, value transitions and enter/exit presence
 * against values worked out by hand. Time is passed in as durations and instants counted from a
 * default start, so no test waits or reads a clock. The transition and presence tests carry one
 * object through a series of steps, so the order of their calls matters.
 */
#include "ui-base/motion/transition.hpp"

#include <gtest/gtest.h>

using namespace ui_base::motion;
using namespace std::chrono_literals;

// Runs curves through one table with a tolerance that suits expected values rounded to four
// places, then checks clamping and the errors of the checked factories.
TEST(Easing, Table)
{
    struct Case {
        const char* name;
        Easing easing;
        float t;
        float expected;
    };
    // For steps, 0.99 with four end jumps falls in the fourth step, 3 / 4 = 0.75, while a start
    // jump already shows 1 / 4 at 0. Three steps with both jumps give (1 + 1) / 4 = 0.5 at the
    // middle. One step without jumps is expected to return its input, as is an empty stop list.
    // The overshooting curve reaches 0.375 * 1.5 * 2 + 0.125 = 1.25.
    std::vector<Case> cases = {
        { "ease", Easing::ease(), 0.5f, 0.8024f },
        { "ease-in", Easing::ease_in(), 0.5f, 0.3154f },
        { "ease-out", Easing::ease_out(), 0.5f, 0.6846f },
        { "ease-in-out", Easing::ease_in_out(), 0.5f, 0.5f },
        { "linear above", Easing::linear(), 1.3f, 1.0f },
        { "linear below", Easing::linear(), -0.2f, 0.0f },
        { "steps 4 end at 0.5", Easing::steps(4, StepPosition::JumpEnd), 0.5f, 0.5f },
        { "steps 4 end at 0.99", Easing::steps(4, StepPosition::JumpEnd), 0.99f, 0.75f },
        { "steps 4 start at 0", Easing::steps(4, StepPosition::JumpStart), 0.0f, 0.25f },
        { "steps 1 none", Easing::steps(1, StepPosition::JumpNone), 0.37f, 0.37f },
        { "steps 3 both", Easing::steps(3, StepPosition::JumpBoth), 0.5f, 0.5f },
        { "stops rising", Easing::linear_stops({ { 0, 0 }, { 0.5f, 1 }, { 1, 0 } }), 0.25f, 0.5f },
        { "stops falling", Easing::linear_stops({ { 0, 0 }, { 0.5f, 1 }, { 1, 0 } }), 0.75f, 0.5f },
        { "below the first stop", Easing::linear_stops({ { 0.2f, 0.4f }, { 1, 1 } }), 0.1f, 0.4f },
        { "no stops", Easing::linear_stops({}), 0.3f, 0.3f },
        { "overshooting bezier", Easing::bezier_constant(0.3f, 1.5f, 0.7f, 1.5f), 0.5f, 1.25f },
        { "ease-in-out cubic", Easing::custom(ui_base::theme::ease_in_out_cubic), 0.25f, 0.0625f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.easing.apply(c.t), c.expected, 1e-3) << c.name;
    // The same curve gives 1.25 through apply(), so this shows the upper limit at work.
    EXPECT_FLOAT_EQ(Easing::bezier_constant(0.3f, 1.5f, 0.7f, 1.5f).apply_clamped(0.5f), 1.0f);
    EXPECT_EQ(Easing::checked_steps(0, StepPosition::JumpNone).error(), EasingError::InvalidStepCount);
    EXPECT_EQ(Easing::checked_cubic_bezier(1.2f, 0, 0.5f, 1).error(), EasingError::InvalidBezierX);
    // A NaN control value has its own error, apart from an x outside 0 to 1.
    EXPECT_EQ(Easing::checked_cubic_bezier(0.2f, NAN, 0.5f, 1).error(), EasingError::InvalidBezierControlPoint);
    EXPECT_EQ(Easing::checked_linear_stops({ { 0.5f, 0 }, { 0.2f, 1 } }).error(), EasingError::InvalidLinearStops);
}

TEST(Timing, AlternatingIterations)
{
    // 1250 ms lies a quarter into the second pass, which runs backward, hence 0.75. The third pass
    // runs forward again, so the finished value is 1 and the last index, counted from zero, is 2.
    Timing timing { {}, 3, 1s, Easing::linear(), Direction::Alternate };
    auto running = timing.sample(1250ms);
    EXPECT_TRUE(running.running);
    EXPECT_NEAR(running.value, 0.75f, 1e-5);
    auto done = timing.sample(3s);
    EXPECT_FALSE(done.running);
    EXPECT_FLOAT_EQ(done.value, 1.0f);
    EXPECT_EQ(done.last_iteration, 2u);

    Timing delayed { { TimingOffset::Kind::Delay, 500ms }, 1, 1s, Easing::linear(), Direction::Reverse };
    // During the delay a reversed timing holds its starting value, 1. At 750 ms, 250 ms of it have
    // run, which gives 0.75.
    EXPECT_FLOAT_EQ(delayed.sample(100ms).value, 1.0f);
    EXPECT_NEAR(delayed.sample(750ms).value, 0.75f, 1e-5);
    EXPECT_EQ(Timing::progress({}, 1s, 250ms).phase, Timing::Phase::Running);
    EXPECT_EQ(Timing::progress({ TimingOffset::Kind::Delay, 1s }, 1s, 250ms).phase, Timing::Phase::NotStarted);
    // A zero duration counts as finished even at time zero.
    EXPECT_EQ(Timing::progress({}, 0s, 0s).phase, Timing::Phase::Finished);
}

TEST(Spring, ParametersAndClosedFormSteps)
{
    SpringConfig config { 1s, 0.5f };
    auto p = spring_params(config);
    float omega = 2 * 3.14159265f;
    // With a period of 1 s, omega is 2 pi. Stiffness is omega squared, and damping is 2 * 0.5 *
    // omega, which is omega itself.
    EXPECT_NEAR(p.stiffness, omega * omega, 1e-3);
    EXPECT_NEAR(p.damping, omega, 1e-4);
    EXPECT_FLOAT_EQ(p.mass, 1);
    // Every regime converges to the target; none overshoots when critically or over damped.
    for (float ratio : { 0.5f, 1.0f, 2.0f }) {
        auto params = spring_params({ 200ms, ratio });
        SpringState s { 0, 0 };
        float peak = 0;
        // 200 steps of 5 ms cover one second, five periods of the 200 ms spring. At ratio 0.5 the
        // overshoot is about 16 percent, well above the 1.1 checked below; the 1.0001 bound leaves
        // room for rounding.
        for (int i = 0; i < 200; ++i) {
            s = spring_step(params, s, 1, 0.005f);
            peak = std::max(peak, s.position);
        }
        EXPECT_NEAR(s.position, 1, 1e-3) << ratio;
        if (ratio >= 1)
            EXPECT_LE(peak, 1.0001f) << ratio;
        else
            EXPECT_GT(peak, 1.1f) << ratio;
    }
    // Stepping twice by dt equals stepping once by 2·dt.
    auto params = spring_params({ 300ms, 0.7f });
    // Starts with a velocity of 2, so the comparison covers the velocity term as well as the pull
    // toward the target.
    auto once = spring_step(params, { 0, 2 }, 1, 0.1f);
    auto twice = spring_step(params, spring_step(params, { 0, 2 }, 1, 0.05f), 1, 0.05f);
    EXPECT_NEAR(once.position, twice.position, 1e-4);
    EXPECT_NEAR(once.velocity, twice.velocity, 1e-3);
    // With -1 the spring is not settled even when it rests exactly on the target; with 0.01 a
    // position 0.005 away is close enough.
    EXPECT_FALSE(spring_settled(params, -1, { 1, 0 }, 1));
    EXPECT_TRUE(spring_settled(params, 0.01f, { 1.005f, 0 }, 1));
    EXPECT_EQ(config.with_epsilon(0).error().message(), "spring epsilon must be finite and greater than zero");
}

TEST(ValueTransition, AReversalTakesOnlyTheWayBack)
{
    // At rest at 0. The first step with target 1 opens the leg, so it still shows 0 but asks for a
    // frame.
    ValueTransition<float> v { {}, {}, {}, 0, 0, 0, 1 };
    TransitionSpec spec { {}, 300ms, Easing::ease_in_out() };
    gui::Instant t0 {};
    bool frame = false;
    EXPECT_FLOAT_EQ(v.step(spec, t0, false, 1, frame), 0);
    EXPECT_TRUE(frame);
    EXPECT_NEAR(v.step(spec, t0 + 150ms, false, 1, frame), 0.5f, 1e-3);
    v.step(spec, t0 + 150ms, false, 0, frame);
    // Turning back halfway leaves half the distance, so the leg takes 150 of the 300 ms and ends
    // at 300 ms on the test's clock.
    EXPECT_EQ(v.leg_duration, 150ms);
    EXPECT_NEAR(v.step(spec, t0 + 300ms, false, 0, frame), 0, 1e-5);
    // The same variable was true after the first step, so this also shows that step() writes false
    // into it.
    EXPECT_FALSE(frame);
    // Any other target takes the whole duration.
    v.step(spec, t0 + 400ms, false, 0.7f, frame);
    // The value rests at 0 by now, so going to 0.7 is a fresh start and not a reversal.
    EXPECT_EQ(v.leg_duration, 300ms);
    // Reduced motion jumps; a spec that ignores it still animates.
    EXPECT_FLOAT_EQ(v.step(spec, t0 + 410ms, true, 0.2f, frame), 0.2f);
    EXPECT_FALSE(frame);
    spec.ignore_reduced_motion = true;
    v.step(spec, t0 + 420ms, true, 0.9f, frame);
    EXPECT_TRUE(frame);
}

TEST(Presence, EntersExitsAndReversesMidway)
{
    auto easing = Easing::linear();
    gui::Instant t0 {};
    // Starts out entering at t0 with a 200 ms leg, so 100 ms later the linear value is 0.5.
    auto p = PresenceState::start(t0, 200ms, true);
    bool frame = false;
    auto v = p.step(true, 200ms, easing, t0 + 100ms, false, frame);
    EXPECT_EQ(v.phase, PresencePhase::Entering);
    EXPECT_NEAR(v.value, 0.5f, 1e-5);
    v = p.step(false, 200ms, easing, t0 + 100ms, false, frame);
    EXPECT_EQ(v.phase, PresencePhase::Exiting);
    // Leaving at 0.5 needs only half of the 200 ms, so the exit is over at 200 ms.
    EXPECT_EQ(p.leg_duration, 100ms);
    v = p.step(false, 200ms, easing, t0 + 200ms, false, frame);
    EXPECT_EQ(v.phase, PresencePhase::Exited);
    EXPECT_FLOAT_EQ(v.value, 0);
    // With reduced motion on, the re-entry is complete in the same step and needs no further
    // frame.
    v = p.step(true, 200ms, easing, t0 + 300ms, true, frame);
    EXPECT_EQ(v.phase, PresencePhase::Entered);
    EXPECT_FALSE(frame);
}
