/*
 * Tests the slider from its state outwards: stepping, snapping and positions on a bare
 * `SliderState`, then the elements that feed it touches, mouse presses and accessibility actions.
 * `Fixture` owns the state and collects the events it emits. `WindowFixture` adds a window whose
 * view builds a slider on that same state. The helpers that change something run the app until it
 * is parked before they return, so a test can read the value and the events straight after.
 * Positions mean something only once the bar has a recorded size, either from `record_bar` or from
 * a drawn frame.
 */
#include "ui-base/widgets/slider.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/context.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/selection/selection_element.hpp"

using namespace ui_base::slider;

namespace {

// The subscription captures `this`, so a fixture has to stay where it was built. Members are
// destroyed in reverse order: the subscription goes before the state and the event list, and the
// app context goes last.
struct Fixture {
    gui::TestAppContext cx;
    std::vector<SliderEvent> events;
    gui::Entity<SliderState> state;
    gui::Subscription subscription;

    explicit Fixture(SliderState initial)
    {
        state = cx.new_entity<SliderState>([&](auto&) { return std::move(initial); });
        subscription = cx.app().subscribe<SliderEvent>(
            state, [this](gui::Entity<SliderState>, const SliderEvent& e, gui::App&) { events.push_back(e); });
    }
    // Runs `fn` inside an entity update, which supplies the context that the state's methods need
    // to emit events.
    template <typename F> void run(F fn)
    {
        state.update(cx.app(), [&](SliderState& s, gui::Context<SliderState>& c) { fn(s, c); });
        cx.run_until_parked();
    }
    // Two steps: `key_delta` turns the key into a signed amount without touching the state, then
    // `step_by` applies it. The ASSERT returns from this helper only, so the calling test goes on
    // after an unknown key.
    void key(std::string_view key, bool horizontal = true, bool rtl = false)
    {
        auto delta = key_delta(key, state.read(cx.app()), horizontal, rtl);
        ASSERT_TRUE(delta) << key;
        run([&](auto& s, auto& c) { s.step_by(*delta, c); });
    }
    float value() const { return state.read(cx.app()).moved_value(); }
};

// The bar starts at x = 10, not 0, so a position has to be taken relative to it: `at(60)` on
// `bar(100)` is 50 px in, half of the bar.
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
    // Right-to-left flips "right" only on a horizontal slider: 49 there, 51 on a vertical one.
    // With step 0 an arrow moves 1% of the range and a page key 10%: on 0..200 that is 2 and 20,
    // so 50 becomes 52 and 70. Home and End go to the bounds.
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
    // A key the slider does not know gives no delta, which differs from a delta of zero.
    EXPECT_FALSE(key_delta("x", SliderState(), true, false));
    EXPECT_FLOAT_EQ(SliderState().min(0).step(10).snap(15), 20);
    // Ties go up on both sides of zero: −15 is halfway between −20 and −10 and gives −10, where
    // rounding away from zero would give −20.
    EXPECT_FLOAT_EQ(SliderState().min(-100).step(10).snap(-15), -10);
}

TEST(Slider, KeyStepsEmitOnlyOnChange)
{
    Fixture f(SliderState().min(0).max(100).step(1).range(20, 80));
    // On a range, keys move the end thumb here, and Home takes it only as far as the start thumb
    // at 20, not to the minimum 0.
    f.key("home");
    EXPECT_EQ(f.state.read(f.cx.app()).value(), SliderValue(Range { 20, 20 }));
    ASSERT_EQ(f.events.size(), 2u);
    EXPECT_EQ(f.events[0].kind, SliderEvent::Kind::Change);
    // A key press has no release to wait for, so the step commits at once, after its Change.
    EXPECT_EQ(f.events[1].kind, SliderEvent::Kind::Commit);
    // The end thumb already stands at 20, so this step changes nothing and emits nothing.
    f.key("home");
    EXPECT_EQ(f.events.size(), 2u);
    f.key("end");
    EXPECT_FLOAT_EQ(f.value(), 100);
}

TEST(Slider, PointerPositionsAndThumbs)
{
    Fixture f(SliderState().min(0).max(100).step(1).range(20, 80));
    // `set_from_position` and `thumb_for` measure against this bar, so it is recorded first.
    f.run([](auto& s, auto&) { s.record_bar(bar(100)); });
    // The midpoint between the thumbs belongs to the end thumb.
    EXPECT_EQ(f.state.read(f.cx.app()).thumb_for(at(60), true, false), 0);
    // `at(59)` is 49 px into the bar, just nearer to 20 than to 80. Index 0 is the end thumb and
    // index 1 the start thumb.
    EXPECT_EQ(f.state.read(f.cx.app()).thumb_for(at(59), true, false), 1);
    // Far beyond the bar's right end at 110, so the fraction is held at 1 and the value at 100.
    f.run([](auto& s, auto& c) { s.set_from_position(0, at(500), true, false, c); });
    EXPECT_FLOAT_EQ(f.value(), 100);
    // The start thumb may reach the end thumb but not pass it; both now stand at 100.
    f.run([](auto& s, auto& c) { s.set_from_position(1, at(500), true, false, c); });
    EXPECT_EQ(f.state.read(f.cx.app()).value(), SliderValue(Range { 100, 100 }));
    // A move that changes nothing still emits Change; only a release commits.
    auto before = f.events.size();
    f.run([](auto& s, auto& c) { s.set_from_position(1, at(500), true, false, c); });
    EXPECT_EQ(f.events.size(), before + 1);
    f.run([](auto& s, auto& c) { s.release(c); });
    EXPECT_EQ(f.events.back().kind, SliderEvent::Kind::Commit);

    // On a logarithmic scale, halfway along is the geometric middle: `at(60)` is fraction 0.5, and
    // 1 × 1000^0.5 ≈ 31.62. Step 0 leaves the value unsnapped.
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
    // No `record_bar` came before this, so the bar has no width to divide by. The press must leave
    // the value, the events and the dragging flag as they were.
    f.run([](auto& s, auto& c) { s.set_from_position(0, at(40), true, false, c); });
    EXPECT_FLOAT_EQ(f.value(), 30);
    EXPECT_FALSE(std::isnan(f.state.read(f.cx.app()).end_fraction()));
    EXPECT_TRUE(f.events.empty());
    EXPECT_FALSE(f.state.read(f.cx.app()).dragging());
}

namespace {

// A horizontal slider 200 px wide at the window's top left: the bar spans x 0..200.
struct SliderView {
    gui::Entity<SliderState> state;
    bool disabled { false };
    // Observes `state` on behalf of the view and is destroyed with it.
    gui::Subscription watch {};

    // The three parts nest as indicator in track in slider and share one state entity. Each is 20
    // px high, so y = 10 is on the slider and y = 300 is not.
    gui::AnyElement render(gui::Window&, gui::Context<SliderView>&)
    {
        auto bar = slider_indicator(state, gui::div().w_full().h(gui::px(20)));
        auto track = slider_track(state, gui::div().w_full().h(gui::px(20)).child(std::move(bar)), true, disabled);
        return gui::AnyElement(gui::div().size_full().child(slider(
            state, gui::div().w(gui::px(200)).h(gui::px(20)).child(std::move(track)), true, disabled, {}, "Volume")));
    }
};

// The base is built first, so `state` exists when the window creates its root view from it.
// `window` must stay declared before `view`, whose initializer reads the window's root.
struct WindowFixture : Fixture {
    gui::TestWindow window;
    gui::Entity<SliderView> view;

    explicit WindowFixture(SliderState initial, bool disabled = false)
        : Fixture(std::move(initial))
        , window(cx.open_window([&](gui::Window&, gui::App& app) {
            return app.new_entity<SliderView>([&](gui::Context<SliderView>& c) {
                // As an owner does: a changed state renders the view again.
                auto watch = c.observe(state, [](SliderView&, gui::Entity<SliderState>, auto& vc) { vc.notify(); });
                return SliderView { state, disabled, std::move(watch) };
            });
        }))
        , view(*window.root<SliderView>())
    {
        // Lays the bar out, without which the first touch or press would be ignored.
        window.draw();
        cx.run_until_parked();
    }
    // `start_x` is where the touch began and `x` where it is now. `sequence` tells one finger's
    // events from another's.
    void touch(gui::TouchPhase phase, float start_x, float x, float y = 10, std::uint64_t sequence = 1)
    {
        window.simulate_event(
            gui::TouchEvent { sequence, phase, { gui::px(start_x), gui::px(y) }, { gui::px(x), gui::px(y) } });
        cx.run_until_parked();
    }
    // Index of the single slider node in the tree of the last rendered frame. `at(0)` throws if
    // there is none, rather than reading past the end.
    std::size_t node() const
    {
        auto nodes = window.window().input().rendered_accessibility_tree().find(gui::AccessibleRole::Slider);
        EXPECT_EQ(nodes.size(), 1u);
        return nodes.at(0);
    }
    bool act(gui::AccessibleAction action, std::optional<double> argument = {})
    {
        // Looked up again for each action, because a redraw after the previous one may have built
        // a new tree.
        std::size_t index = node();
        auto done = window.update(
            [&](gui::Window& w, gui::App&) { return w.input().perform_accessible_action(index, action, argument); });
        cx.run_until_parked();
        // False if the action was refused, and also if the window update gave no result.
        return done && *done;
    }
    std::vector<SliderEvent::Kind> kinds() const
    {
        std::vector<SliderEvent::Kind> out;
        for (const auto& e : events)
            out.push_back(e.kind);
        return out;
    }
};

using K = SliderEvent::Kind;

} // namespace

TEST(Slider, TouchMovesTheValueAndItsEndCommits)
{
    WindowFixture f(SliderState().min(0).max(100).step(1).value(0));
    // 50 of 200 px is a quarter of the bar, so the value is 25. The touch sets the value as it
    // starts, without waiting for a move.
    f.touch(gui::TouchPhase::Started, 50, 50);
    EXPECT_FLOAT_EQ(f.value(), 25);
    EXPECT_TRUE(f.state.read(f.cx.app()).dragging());
    f.touch(gui::TouchPhase::Moved, 50, 100);
    EXPECT_FLOAT_EQ(f.value(), 50);
    f.touch(gui::TouchPhase::Ended, 50, 100);
    EXPECT_EQ(f.kinds(), (std::vector<K> { K::Change, K::Change, K::Commit }));
    EXPECT_FALSE(f.state.read(f.cx.app()).dragging());
    // The end of the touch also forgets its thumb, so later moves of the same sequence find
    // nothing to act on.
    EXPECT_FALSE(f.state.read(f.cx.app()).touch_thumb());

    // Moves of a sequence nobody tracks, and touches that begin off the track, do nothing.
    f.events.clear();
    f.touch(gui::TouchPhase::Moved, 50, 150);
    f.touch(gui::TouchPhase::Started, 50, 50, 300);
    f.touch(gui::TouchPhase::Moved, 50, 150, 300);
    EXPECT_FLOAT_EQ(f.value(), 50);
    EXPECT_TRUE(f.events.empty());

    // A new sequence replaces one still tracked: the old one commits first.
    f.touch(gui::TouchPhase::Started, 20, 20);
    f.touch(gui::TouchPhase::Started, 180, 180, 10, 2);
    // Change to 10 by the first touch, its Commit when the second one starts, then Change to 90 by
    // the second.
    EXPECT_EQ(f.kinds(), (std::vector<K> { K::Change, K::Commit, K::Change }));
    EXPECT_FLOAT_EQ(f.value(), 90);
    // Events of the dropped sequence are not its own any more.
    f.touch(gui::TouchPhase::Moved, 20, 40);
    EXPECT_FLOAT_EQ(f.value(), 90);
}

TEST(Slider, AssistiveTechnologySeesTheValueAndSteps)
{
    WindowFixture f(SliderState().min(0).max(100).step(5).value(30));
    // Refers into the rendered tree, so it is read before the actions below cause new frames. The
    // last check fetches the node again.
    const auto& n = f.window.window().input().rendered_accessibility_tree().node(f.node());
    EXPECT_EQ(n.name, "Volume");
    EXPECT_EQ(n.numeric_value, 30);
    EXPECT_EQ(n.min_value, 0);
    EXPECT_EQ(n.max_value, 100);
    EXPECT_EQ(n.step, 5);
    EXPECT_EQ(n.orientation, gui::Axis::Horizontal);

    EXPECT_TRUE(f.act(gui::AccessibleAction::Increment));
    EXPECT_FLOAT_EQ(f.value(), 35);
    EXPECT_TRUE(f.act(gui::AccessibleAction::Decrement));
    EXPECT_FLOAT_EQ(f.value(), 30);
    // Set value snaps to the step and stays within the bounds.
    EXPECT_TRUE(f.act(gui::AccessibleAction::SetValue, 57.4));
    // 57.4 lies 2.4 from 55 and 2.6 from 60, so it snaps down.
    EXPECT_FLOAT_EQ(f.value(), 55);
    EXPECT_TRUE(f.act(gui::AccessibleAction::SetValue, 1000));
    EXPECT_FLOAT_EQ(f.value(), 100);
    // Four actions, each a Change with its own Commit, as there is no release to follow.
    EXPECT_EQ(f.kinds(),
        (std::vector<K> { K::Change, K::Commit, K::Change, K::Commit, K::Change, K::Commit, K::Change, K::Commit }));
    // NaN, infinity and a missing argument are refused, not clamped like the 1000 above.
    EXPECT_FALSE(f.act(gui::AccessibleAction::SetValue, std::nan("")));
    EXPECT_FALSE(f.act(gui::AccessibleAction::SetValue, INFINITY));
    EXPECT_FALSE(f.act(gui::AccessibleAction::SetValue));
    // The node shows the new value from the next frame on.
    EXPECT_EQ(f.window.window().input().rendered_accessibility_tree().node(f.node()).numeric_value, 100);

    WindowFixture off(SliderState().min(0).max(100).step(1).value(30), true);
    // A disabled slider offers no actions, and it also refuses one that is sent regardless.
    EXPECT_TRUE(off.window.window().input().rendered_accessibility_tree().node(off.node()).actions.empty());
    EXPECT_FALSE(off.act(gui::AccessibleAction::Increment));
    off.touch(gui::TouchPhase::Started, 50, 50);
    EXPECT_FLOAT_EQ(off.value(), 30);
}

// A press on the bar is the slider's own: the window's text selection must not start from it.
TEST(Slider, APressOnTheBarIsNoTextSelectionPress)
{
    WindowFixture f(SliderState().min(0).max(100).step(1).value(0));
    // The counter-check: x = 300 is right of the 200 px slider, so this press is left for text
    // selection. It is released before the next press starts.
    f.window.simulate_mouse_down({ gui::px(300), gui::px(10) });
    EXPECT_FALSE(ui_base::text_selection::press_consumed(f.cx.app()));
    f.window.simulate_mouse_up({ gui::px(300), gui::px(10) });
    f.window.simulate_mouse_down({ gui::px(100), gui::px(10) });
    EXPECT_TRUE(ui_base::text_selection::press_consumed(f.cx.app()));
    EXPECT_FLOAT_EQ(f.value(), 50);
}

// Two sliders, one above the other: dragging the first moves only the first.
TEST(Slider, ASecondSliderIgnoresTheDragsOfTheFirst)
{
    struct Two {
        gui::Entity<SliderState> top, bottom;
        gui::AnyElement render(gui::Window&, gui::Context<Two>&)
        {
            auto one = [](gui::Entity<SliderState> s) {
                auto bar = slider_indicator(s, gui::div().w_full().h(gui::px(20)));
                auto track = slider_track(s, gui::div().w_full().h(gui::px(20)).child(std::move(bar)), true, false);
                return slider(s, gui::div().w(gui::px(200)).h(gui::px(20)).child(std::move(track)), true, false);
            };
            return gui::AnyElement(gui::div().flex_col().child(one(top)).child(one(bottom)));
        }
    };
    gui::TestAppContext cx;
    // Both sliders start at 10, so a drag taken by the wrong one would show in its value.
    auto make = [&] { return cx.new_entity<SliderState>([](auto&) { return SliderState().min(0).max(100).step(1).value(10); }); };
    auto top = make(), bottom = make();
    auto window = cx.open_window(
        [&](gui::Window&, gui::App& app) { return app.new_entity<Two>([&](auto&) { return Two { top, bottom }; }); });
    window.draw();
    // Pressed on the top bar, dragged down across the bottom one.
    window.simulate_drag({ gui::px(40), gui::px(10) }, { gui::px(160), gui::px(30) });
    // The release at x = 160 gives 160 / 200 = 80. Its y = 30 lies over the second slider, at
    // 20..40, which would also read 80 if it took the drag.
    EXPECT_FLOAT_EQ(top.read(cx.app()).moved_value(), 80);
    EXPECT_FLOAT_EQ(bottom.read(cx.app()).moved_value(), 10);
    // The release ends the drag although the pointer has left the slider it began on.
    EXPECT_FALSE(top.read(cx.app()).dragging());
}
