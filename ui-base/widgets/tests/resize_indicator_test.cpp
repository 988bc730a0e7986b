// The resize handle's indicator: targets by level, the pill it draws, retargeting mid-rise,
// and a rendered handle that animates toward its level and then stops asking for frames.
#include <gtest/gtest.h>

#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/window.hpp"
#include "ui-base/motion/transition.hpp"
#include "ui-base/theme/theme.hpp"
#include "ui-base/widgets/resize_indicator.hpp"

using namespace std::chrono_literals;
using namespace ui_base::resizable;

TEST(ResizeIndicator, LevelsPillsAndRadius)
{
    EXPECT_EQ(indicator_target(0), (IndicatorTarget { 0, 0 }));
    EXPECT_EQ(indicator_target(1), (IndicatorTarget { 20, 0.35f }));
    EXPECT_EQ(indicator_target(2), (IndicatorTarget { 28, 0.6f }));
    EXPECT_EQ(indicator_target(3), (IndicatorTarget { 44, 0.9f }));
    // Level 0 at rest: the line alone.
    EXPECT_FALSE(indicator_bar(0, 0, 6));
    EXPECT_FALSE(indicator_bar(0.5f, 1, 6));
    // An easing that overshoots draws at full opacity; radius 0 gives square ends.
    EXPECT_EQ(indicator_bar(44, 1.2f, 6), (IndicatorBar { 44, 1, 9999 }));
    EXPECT_EQ(indicator_bar(20, -0.1f, 0), (IndicatorBar { 20, 0, 0 }));
}

TEST(ResizeIndicator, ALowerLevelMidRiseRetargetsFromTheShownLength)
{
    ui_base::motion::TransitionSpec spec { {}, 200ms, ui_base::motion::Easing::linear(), false };
    ui_base::motion::ValueTransition<float> length { spec, gui::Instant { 0ms }, spec.duration, 0, 0, 0, 1 };
    bool frame = false;
    length.step(spec, gui::Instant { 0ms }, false, indicator_target(3).length, frame);
    float mid = length.step(spec, gui::Instant { 100ms }, false, indicator_target(3).length, frame);
    EXPECT_NEAR(mid, 22, 0.5);
    // Down to level 1: the next frame starts from about 22, not from 44 or 20.
    float after = length.step(spec, gui::Instant { 101ms }, false, indicator_target(1).length, frame);
    EXPECT_NEAR(after, 22, 1);
    EXPECT_TRUE(frame);
}

namespace {

struct Handle {
    std::uint8_t level { 0 };
    gui::AnyElement render(gui::Window& window, gui::Context<Handle>& cx)
    {
        return gui::AnyElement(gui::div().size_full().child(
            render_resize_indicator("split", true, 2, level, window, cx.app())));
    }
};

} // namespace

TEST(ResizeIndicator, RenderedHandleAnimatesAndThenRests)
{
    gui::TestAppContext cx;
    cx.update([](gui::App& app) {
        auto theme = ui_base::theme::Theme::defaults();
        theme.motion.transitions[0] = { 150ms, ui_base::motion::Easing::linear() };
        ui_base::theme::Theme::set_global(app, theme);
    });
    auto view = cx.new_entity<Handle>([](auto&) { return Handle {}; });
    auto window = cx.open_window([&](gui::Window&, gui::App&) { return view; });
    cx.run_until_parked();
    view.update(cx, [](Handle& h, gui::Context<Handle>& c) {
        h.level = 3;
        c.notify();
    });
    cx.run_until_parked();
    auto frames = window.frame_count();
    cx.advance_clock(50ms);
    cx.run_until_parked();
    EXPECT_GT(window.frame_count(), frames);  // still moving: frames are asked for
    cx.advance_clock(2s);
    cx.run_until_parked();
    auto rested = window.frame_count();
    cx.advance_clock(500ms);
    cx.run_until_parked();
    EXPECT_EQ(window.frame_count(), rested);  // at rest: no more frames
}
