/*
 * Checks the overscroll band without a window: stretching, re-anchoring, spring-back and launch,
 * then the tracker that estimates velocity from timed samples. Times are offsets from a default
 * instant and steps are passed in by hand, so no clock is involved.
 */
#include "ui-base/scroll/overscroll.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace ui_base::overscroll;

gui::Instant at(gui::Duration d) { return gui::Instant {} + d; }

TEST(Overscroll, RubberBandGrowsSlowlyAndNeverPassesTheLimit)
{
    Overscroll o;
    o.begin_stretch(600);
    EXPECT_FLOAT_EQ(o.size, 600);
    o.stretch(100);
    // The unlimited pull of about 7.41 px is bent by tanh towards the 36 px limit, giving 7.30.
    EXPECT_NEAR(o.displacement(), 36 * std::tanh(7.5f / 1.0125f / 36), 1e-4);
    EXPECT_NEAR(o.displacement(), 7.30, 0.01);
    o.stretch(1e9f);
    EXPECT_LE(o.displacement(), 36.0f);

    Overscroll unbounded;
    unbounded.config.limit.reset();
    unbounded.begin_stretch(600);
    unbounded.stretch(100);
    EXPECT_NEAR(unbounded.displacement(), 7.5f / 1.0125f, 1e-4);
}

TEST(Overscroll, ReanchoringKeepsTheDisplacementOnScreen)
{
    Overscroll o;
    o.raw = 20; // springing at 20 px
    o.size = 600;
    o.begin_stretch(900);
    EXPECT_FLOAT_EQ(o.size, 600); // a displaced band keeps the size it was measured against
    // Raw travel is not shown one to one while stretching, so starting a stretch must convert it
    // to keep the 20 px.
    EXPECT_NEAR(o.displacement(), 20, 1e-3);
}

TEST(Overscroll, StretchBackPastTheEdgeGivesTheRestBack)
{
    Overscroll o;
    o.begin_stretch(600);
    EXPECT_EQ(o.stretch(30), 0);
    // Of the 50 px back, 30 undo the stretch and the remaining 20 are returned for the caller to
    // scroll.
    EXPECT_EQ(o.stretch(-50), -20);
    EXPECT_EQ(o.raw, 0);
}

TEST(Overscroll, ReleasedBandDecaysAndSnapsToRest)
{
    Overscroll o;
    o.raw = 30;
    o.release(0);
    EXPECT_NEAR(o.velocity, -12.5f * 30, 0.01);
    float t = 0;
    const float dt = 1.0f / 240;
    while (o.step(dt))
        t += dt;
    // Exponential decay alone would only approach zero, so exact equality holds only because the
    // band snaps to rest.
    EXPECT_EQ(o.raw, 0);
    EXPECT_NEAR(t, 0.47, 0.03);

    Overscroll sample;
    sample.raw = 30;
    sample.release(0);
    sample.step(0.1f);
    EXPECT_NEAR(sample.raw, 30 * std::exp(-1.25f) * (1 + 0.0f), 0.5); // (x0 + b t) e^-wt with b = 0
}

TEST(Overscroll, BounceLaunchIsCappedSoThePeakStaysAtTheLimit)
{
    Overscroll o;
    o.raw = 0.0f;
    o.release(3100); // 0.31 x 10,000 px/s of momentum
    // From rest the spring follows v t e^-wt, which peaks at v / (w e). A 36 px peak at w = 12.5
    // therefore allows about 1223 px/s, and 3100 is cut to that.
    EXPECT_NEAR(o.velocity, 36 * std::exp(1.0f) * 12.5f, 2.0);
    float peak = 0;
    while (o.step(1.0f / 1000))
        peak = std::max(peak, o.raw);
    EXPECT_NEAR(peak, 36, 0.1);
    EXPECT_LE(peak, 36.01f);

    Overscroll no_spring;
    // With a zero period there is no spring, so release goes straight to rest.
    no_spring.config.period = {};
    no_spring.raw = 10;
    no_spring.release(100);
    EXPECT_EQ(no_spring.raw, 0);
    EXPECT_EQ(no_spring.velocity, 0);
}

TEST(OverscrollTracker, VelocityFromRecentSamplesOnly)
{
    OverscrollTracker t;
    t.note_input(at(0ms));
    t.record(10, at(0ms));
    EXPECT_FLOAT_EQ(t.velocity, 600); // one sample: per frame at 60 Hz
    t.note_input(at(10ms));
    t.record(10, at(10ms));
    t.note_input(at(20ms));
    t.record(10, at(20ms));
    // The first sample only opens the interval: the later two add up to 20 px over 20 ms, or 1000
    // px/s.
    EXPECT_NEAR(t.velocity, 20 / 0.020f, 0.1);

    t.record(-5, at(30ms)); // the other sign starts over
    EXPECT_EQ(t.samples.size(), 1u);
    EXPECT_FLOAT_EQ(t.velocity, -300);

    t.record(-5, at(100ms)); // older than 50 ms drops out
    EXPECT_EQ(t.samples.size(), 1u);

    t.note_input(at(400ms)); // a pause of 250 ms or more forgets the gesture
    EXPECT_EQ(t.velocity, 0);
    EXPECT_TRUE(t.samples.empty());
    EXPECT_FALSE(t.last_sample);
}

TEST(OverscrollTracker, ResetKeepsTheConfiguration)
{
    OverscrollTracker t;
    t.overscroll.config.limit = 10;
    t.overscroll.raw = 5;
    t.velocity = 3;
    t.last_step = at(1s);
    // Only the motion is cleared; the changed limit must survive.
    t.reset();
    EXPECT_EQ(t.overscroll.config.limit, 10);
    EXPECT_EQ(t.overscroll.raw, 0);
    EXPECT_EQ(t.velocity, 0);
    EXPECT_FALSE(t.last_step);
}

} // namespace
