// The animated value's worked numbers: reversals take only the way already travelled, other
// changes the full duration, a wait holds the start value, reduced motion jumps.
#include <gtest/gtest.h>

#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/window.hpp"
#include "ui-base/motion/transition.hpp"

using namespace std::chrono_literals;

namespace ui_base::motion {
namespace {

gui::Instant at(gui::Duration d) { return gui::Instant { d }; }

TransitionSpec linear(gui::Duration d, TimingOffset offset = {})
{
    return { .offset = offset, .duration = d, .easing = Easing::linear() };
}

ValueTransition<float> at_rest(float v, const TransitionSpec& spec) { return { spec, at(0ms), spec.duration, v, v, v, 1 }; }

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

namespace ui_base::motion {
namespace {

// A view that shows a length and an opacity animated under one id, as the text area's resize
// handle does, and records what each frame showed.
struct Indicator {
    float length_target { 20 };
    float opacity_target { 0.35f };
    std::vector<std::pair<float, float>> shown;
    gui::AnyElement render(gui::Window& window, gui::Context<Indicator>& cx)
    {
        TransitionSpec spec = linear(180ms);
        gui::Pixels length = ValueTransition<gui::Pixels>::animate_to(
            resize_indicator_length_id, spec, window, cx.app(), gui::px(length_target));
        float opacity = ValueTransition<float>::animate_to(
            resize_indicator_length_id, spec, window, cx.app(), opacity_target);
        shown.emplace_back(length.value, opacity);
        return gui::AnyElement(gui::div().size_full());
    }
};

TEST(ValueTransitionInWindow, PixelAndFloatInstancesAnimateUnderOneIdAndStopAskingForFrames)
{
    gui::TestAppContext cx;
    auto view = cx.new_entity<Indicator>([](auto&) { return Indicator {}; });
    auto window = cx.open_window([&](gui::Window&, gui::App&) { return view; });
    auto last = [&] { return view.read(cx).shown.back(); };
    EXPECT_EQ(last(), std::make_pair(20.0f, 0.35f)); // created at rest: no frame asked for

    view.update(cx, [](Indicator& i, gui::Context<Indicator>& c) {
        i.length_target = 44;
        i.opacity_target = 0.9f;
        c.notify();
    });
    cx.run_until_parked();
    auto frames = window.frame_count();
    cx.advance_clock(90ms);
    cx.run_until_parked();
    EXPECT_GT(window.frame_count(), frames); // the running leg keeps asking for frames
    EXPECT_NEAR(last().first, 32, 1e-3);
    EXPECT_NEAR(last().second, 0.625f, 1e-5);

    cx.advance_clock(90ms);
    cx.run_until_parked();
    EXPECT_EQ(last(), std::make_pair(44.0f, 0.9f));
    frames = window.frame_count();
    cx.advance_clock(100ms);
    cx.run_until_parked();
    EXPECT_EQ(window.frame_count(), frames); // finished: nothing more is drawn
}

} // namespace
} // namespace ui_base::motion
