#include "ui-base/widgets/slider.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/platform/test/test_app_context.hpp"

using namespace ui_base::slider;

namespace {

struct Fixture {
    gui::TestAppContext cx;
    std::vector<SliderEvent> events;
    gui::Entity<SliderState> state;
    gui::Subscription subscription;

    explicit Fixture(SliderState initial)
    {
        state = cx.new_entity<SliderState>([&](auto&) { return std::move(initial); });
        subscription = cx.app().subscribe<SliderEvent>(state,
            [this](gui::Entity<SliderState>, const SliderEvent& e, gui::App&) { events.push_back(e); });
    }
    template <typename F>
    void run(F fn)
    {
        state.update(cx.app(), [&](SliderState& s, gui::Context<SliderState>& c) { fn(s, c); });
        cx.run_until_parked();
    }
    void key(std::string_view key, bool horizontal = true, bool rtl = false)
    {
        auto delta = key_delta(key, state.read(cx.app()), horizontal, rtl);
        ASSERT_TRUE(delta) << key;
        run([&](auto& s, auto& c) { s.step_by(*delta, c); });
    }
    float value() const { return state.read(cx.app()).moved_value(); }
};

gui::Bounds<gui::Pixels> bar(float w) { return { { gui::px(10), gui::px(0) }, { gui::px(w), gui::px(10) } }; }
gui::Point<gui::Pixels> at(float x) { return { gui::px(x), gui::px(5) }; }

} // namespace

TEST(Slider, KeysStepSnapAndMirror)
{
    struct Case {
        float min, max, step, start;
        const char* key;
        bool horizontal, rtl;
        float expected;
    };
    std::vector<Case> cases = {
        { 0, 100, 1, 50, "right", true, false, 51 },
        { 0, 100, 1, 50, "right", true, true, 49 },
        { 0, 100, 1, 50, "right", false, true, 51 },
        { 0, 200, 0, 50, "up", true, false, 52 },
        { 0, 200, 0, 50, "pageup", true, false, 70 },
        { 0, 100, 1, 50, "home", true, false, 0 },
        { 0, 100, 1, 50, "end", true, false, 100 },
        { 0, 100, 10, 10, "pagedown", true, false, 0 },
    };
    for (const auto& c : cases) {
        Fixture f(SliderState().min(c.min).max(c.max).step(c.step).value(c.start));
        f.key(c.key, c.horizontal, c.rtl);
        EXPECT_FLOAT_EQ(f.value(), c.expected) << c.key << " rtl " << c.rtl;
    }
    EXPECT_FALSE(key_delta("x", SliderState(), true, false));
    EXPECT_FLOAT_EQ(SliderState().min(0).step(10).snap(15), 20);
    EXPECT_FLOAT_EQ(SliderState().min(-100).step(10).snap(-15), -10);
}

TEST(Slider, KeyStepsEmitOnlyOnChange)
{
    Fixture f(SliderState().min(0).max(100).step(1).range(20, 80));
    f.key("home");
    EXPECT_EQ(f.state.read(f.cx.app()).value(), SliderValue(Range { 20, 20 }));
    ASSERT_EQ(f.events.size(), 2u);
    EXPECT_EQ(f.events[0].kind, SliderEvent::Kind::Change);
    EXPECT_EQ(f.events[1].kind, SliderEvent::Kind::Commit);
    f.key("home");
    EXPECT_EQ(f.events.size(), 2u);
    f.key("end");
    EXPECT_FLOAT_EQ(f.value(), 100);
}

TEST(Slider, PointerPositionsAndThumbs)
{
    Fixture f(SliderState().min(0).max(100).step(1).range(20, 80));
    f.run([](auto& s, auto&) { s.record_bar(bar(100)); });
    // The midpoint between the thumbs belongs to the end thumb.
    EXPECT_EQ(f.state.read(f.cx.app()).thumb_for(at(60), true, false), 0);
    EXPECT_EQ(f.state.read(f.cx.app()).thumb_for(at(59), true, false), 1);
    f.run([](auto& s, auto& c) { s.set_from_position(0, at(500), true, false, c); });
    EXPECT_FLOAT_EQ(f.value(), 100);
    f.run([](auto& s, auto& c) { s.set_from_position(1, at(500), true, false, c); });
    EXPECT_EQ(f.state.read(f.cx.app()).value(), SliderValue(Range { 100, 100 }));
    // A move that changes nothing still emits Change; only a release commits.
    auto before = f.events.size();
    f.run([](auto& s, auto& c) { s.set_from_position(1, at(500), true, false, c); });
    EXPECT_EQ(f.events.size(), before + 1);
    f.run([](auto& s, auto& c) { s.release(c); });
    EXPECT_EQ(f.events.back().kind, SliderEvent::Kind::Commit);

    Fixture log(SliderState().min(1).max(1000).step(0).scale(SliderScale::Logarithmic).value(1));
    log.run([](auto& s, auto& c) {
        s.record_bar(bar(100));
        s.set_from_position(0, at(60), true, false, c);
    });
    EXPECT_NEAR(log.value(), 31.62f, 0.01f);
}

// A press before the bar was laid out used to divide by its zero width and store NaN.
TEST(Slider, PressesBeforeTheBarHasASizeAreIgnored)
{
    Fixture f(SliderState().min(0).max(100).step(1).value(30));
    f.run([](auto& s, auto& c) { s.set_from_position(0, at(40), true, false, c); });
    EXPECT_FLOAT_EQ(f.value(), 30);
    EXPECT_FALSE(std::isnan(f.state.read(f.cx.app()).end_fraction()));
    EXPECT_TRUE(f.events.empty());
    EXPECT_FALSE(f.state.read(f.cx.app()).dragging());
}
