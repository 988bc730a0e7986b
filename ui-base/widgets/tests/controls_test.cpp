/*
 * Drives checkboxes, buttons and progress bars in a test window with simulated input and checks
 * what their owner and the accessibility tree see. The callbacks wired in a view's render write
 * into the view entity, and the tests read the counts back from there. After changing a view, a
 * test has to notify and run until parked, or it would look at the previous frame. The last test
 * compares painted backgrounds instead of counters.
 */
#include "ui-base/widgets/controls.hpp"

#include <gtest/gtest.h>

#include "gui/elements/interactive.hpp"
#include "gui/platform/test/test_app_context.hpp"

using namespace ui_base::controls;

namespace {

// A checkbox in a given state, a disabled button above a press catcher, and a button.
struct View {
    Checked checked { Checked::Indeterminate };
    // The values passed to the checkbox's callback, in order. The callback does not write
    // `checked`, which is what lets the tests show that storing is the owner's part.
    std::vector<bool> reported;
    int presses_beneath { 0 };
    int clicks { 0 };
    int keyboard_clicks { 0 };
    RoleSetting role {};

    gui::AnyElement render(gui::Window& window, gui::Context<View>& cx)
    {
        // The callbacks hold a weak handle, so the elements do not keep their own view alive; an
        // update may then fail, and its result is discarded.
        auto self = cx.weak_entity();
        auto box = [](float x) { return gui::div().absolute().left(gui::px(x)).top(gui::px(0)).size(gui::px(20)); };
        // Occupies the same square as the disabled button and comes before it among the children,
        // so it lies beneath and counts the presses the button lets through.
        auto catcher = gui::interactive(gui::AnyElement(box(40)))
                           .on_mouse([self](const gui::PlatformInput& e, bool over, gui::DispatchContext& c) {
                               if (std::holds_alternative<gui::MouseDownEvent>(e) && over
                                   && c.phase() == gui::DispatchPhase::Bubble)
                                   (void)self.update(*c.app(), [](View& v, auto&) { ++v.presses_beneath; });
                           });
        return gui::AnyElement(
            gui::div()
                .size_full()
                .child(Checkbox("check-updates")
                           .style(box(0).style())
                           .checked(checked)
                           .label("Check for updates")
                           .role(role)
                           .on_click([self](bool value, const auto&, gui::Window&, gui::App& app) {
                               (void)self.update(app, [&](View& v, auto&) { v.reported.push_back(value); });
                           })
                           .render(window, cx.app()))
                .child(gui::AnyElement(std::move(catcher)))
                .child(Button("disabled").style(box(40).style()).disabled(true).render(window, cx.app()))
                .child(Button("enabled")
                           .style(box(80).style())
                           .on_click([self](const gui::ClickEvent& e, gui::Window&, gui::App& app) {
                               (void)self.update(app, [&](View& v, auto&) {
                                   ++v.clicks;
                                   // Adds 1 for a keyboard click and 0 for a pointer click, while
                                   // `clicks` counts both.
                                   v.keyboard_clicks += e.is_keyboard();
                               });
                           })
                           .render(window, cx.app())));
    }
};

// The centre of the 20 px box whose left edge is x: at(40) is the point (50, 10).
gui::Point<gui::Pixels> at(float x) { return { gui::px(x + 10), gui::px(10) }; }

} // namespace

TEST(Checkbox, ReportsTheNextValueAndLeavesStoringToTheOwner)
{
    gui::TestAppContext cx;
    auto window = cx.open_window(
        [](gui::Window&, gui::App& app) { return app.new_entity<View>([](auto&) { return View {}; }); });
    auto view = *window.root<View>();
    window.simulate_click(at(0));
    // Plays the owner's part: the first click, from indeterminate, reported true, and only this
    // update makes the box checked. The second click therefore reports false.
    view.update(cx.app(), [](View& v, gui::Context<View>& c) {
        v.checked = Checked::Checked;
        c.notify();
    });
    cx.run_until_parked();
    window.simulate_click(at(0));
    EXPECT_EQ(view.read(cx.app()).reported, (std::vector<bool> { true, false }));

    const auto& tree = window.window().input().rendered_accessibility_tree();
    auto boxes = tree.find(gui::AccessibleRole::Checkbox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(tree.node(boxes[0]).name, "Check for updates");
    // Still on after the second click reported false, since nobody stored that value.
    EXPECT_EQ(tree.node(boxes[0]).toggled, gui::Toggled::On);

    // With the role set to none, the checkbox should no longer be found under its role after the
    // next render.
    view.update(cx.app(), [](View& v, gui::Context<View>& c) {
        v.role = { RoleSetting::Kind::None };
        c.notify();
    });
    cx.run_until_parked();
    EXPECT_TRUE(window.window().input().rendered_accessibility_tree().find(gui::AccessibleRole::Checkbox).empty());
}

TEST(Button, ADisabledButtonSwallowsPressesAndAnEnabledOneClicks)
{
    gui::TestAppContext cx;
    auto window = cx.open_window(
        [](gui::Window&, gui::App& app) { return app.new_entity<View>([](auto&) { return View {}; }); });
    auto view = *window.root<View>();
    window.simulate_click(at(40));
    // The click landed on both squares, so zero means the disabled button kept the press from the
    // catcher.
    EXPECT_EQ(view.read(cx.app()).presses_beneath, 0);
    window.simulate_click(at(80));
    EXPECT_EQ(view.read(cx.app()).clicks, 1);
    // A release elsewhere is no click.
    window.simulate_mouse_down(at(80));
    // The release is at x = 310, outside all the boxes, which run from 0 to 100.
    window.simulate_mouse_up(at(300));
    EXPECT_EQ(view.read(cx.app()).clicks, 1);
    auto buttons = window.window().input().rendered_accessibility_tree().find(gui::AccessibleRole::Button);
    // The disabled button is counted too: it ignores clicks but stays in the accessibility tree.
    EXPECT_EQ(buttons.size(), 2u);
}

TEST(Progress, IndeterminateHasBoundsButNoValue)
{
    // Holds one bar without a value and one at 140, found in that order as nodes 0 and 1.
    struct P {
        gui::AnyElement render(gui::Window&, gui::Context<P>&)
        {
            return gui::AnyElement(gui::div()
                                       .child(progress(gui::div().size(gui::px(10)), ProgressValue {}, "Copying"))
                                       .child(progress(gui::div().size(gui::px(10)), ProgressValue::determinate(140))));
        }
    };
    gui::TestAppContext cx;
    auto window
        = cx.open_window([](gui::Window&, gui::App& app) { return app.new_entity<P>([](auto&) { return P {}; }); });
    const auto& tree = window.window().input().rendered_accessibility_tree();
    auto nodes = tree.find(gui::AccessibleRole::ProgressIndicator);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(tree.node(nodes[0]).min_value, 0);
    EXPECT_EQ(tree.node(nodes[0]).max_value, 100);
    EXPECT_FALSE(tree.node(nodes[0]).numeric_value);
    // 140 lies above the maximum of 100 and is passed on as given, not clamped.
    EXPECT_EQ(tree.node(nodes[1]).numeric_value, 140);
}

TEST(Button, EnterAndSpaceClickTheFocusedControl)
{
    gui::TestAppContext cx;
    auto window = cx.open_window(
        [](gui::Window&, gui::App& app) { return app.new_entity<View>([](auto&) { return View {}; }); });
    auto view = *window.root<View>();
    // Focus moves inside a window update, and the pending work must then run before keys are sent.
    auto focus_next = [&] {
        (void)window.update([](gui::Window& w, gui::App&) { w.input().focus_next(); });
        cx.run_until_parked();
    };
    // The checkbox first; it reports the next value and the owner keeps it indeterminate.
    focus_next();
    window.simulate_keystrokes("space enter");
    // Two true values, not true then false: the box is still indeterminate at the second key
    // because the view never stored the first answer.
    EXPECT_EQ(view.read(cx.app()).reported, (std::vector<bool> { true, true }));

    // The disabled button is skipped; the enabled one clicks on Enter, and on Space once released.
    focus_next();
    window.simulate_keystrokes("enter");
    EXPECT_EQ(view.read(cx.app()).keyboard_clicks, 1);
    window.simulate_key_down(*gui::Keystroke::parse("space"));
    // The count is still the 1 from Enter: Space down alone must not click.
    EXPECT_EQ(view.read(cx.app()).clicks, 1);
    window.simulate_event(gui::KeyUpEvent { *gui::Keystroke::parse("space") });
    cx.run_until_parked();
    EXPECT_EQ(view.read(cx.app()).keyboard_clicks, 2);
    // With a modifier the key is left to the key bindings; a held Enter does not repeat.
    window.simulate_keystrokes("shift-enter ctrl-space");
    // The second argument marks the key press as a repeat, as when Enter is held down.
    window.simulate_key_down(*gui::Keystroke::parse("enter"), true);
    EXPECT_EQ(view.read(cx.app()).clicks, 2);
    // Focus has left the checkbox, so its list must not have grown either.
    EXPECT_EQ(view.read(cx.app()).reported.size(), 2u);
}

namespace {

// A button with every interaction style, inside a group.
struct StyledButton {
    // The two 30 px buttons share the group "row" but react differently: one to the pointer over
    // itself, the other only to the state of the group.
    gui::AnyElement render(gui::Window& window, gui::Context<StyledButton>& cx)
    {
        auto fill = [](std::uint32_t rgb) { return gui::refinement().bg(gui::rgb(rgb)); };
        return gui::AnyElement(gui::div().id("row").group("row").w(gui::px(200)).h(gui::px(40)).child(
            Button("styled")
                .style(gui::div().size(gui::px(30)).bg(gui::rgb(0x000000)).style())
                .hover(fill(0x00ff00))
                .active(fill(0x0000ff))
                .render(window, cx.app())).child(
            Button("grouped")
                .style(gui::div().size(gui::px(30)).bg(gui::rgb(0x000000)).style())
                .group_hover("row", fill(0x111111))
                .group_active("row", fill(0x222222))
                .render(window, cx.app())));
    }
};

} // namespace

TEST(Button, InteractionStylesFollowThePointer)
{
    gui::TestAppContext cx;
    auto window = cx.open_window(
        [](gui::Window&, gui::App& app) { return app.new_entity<StyledButton>([](auto&) { return StyledButton {}; }); });
    auto fill = [&](const char* id) { return window.find(id).style.background; };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::uint32_t styled, grouped;
    };
    // Inside the first button and outside the second, so a change in the second can come only
    // through the group.
    const gui::Point<gui::Pixels> on_styled { gui::px(10), gui::px(10) };
    // The order matters: each step starts from the pointer state the previous one left. A press
    // shows the active fill although the pointer still hovers, and the release returns to the
    // hover fill.
    const Step steps[] = {
        { "at rest", [] {}, 0x000000, 0x000000 },
        { "hover", [&] { window.simulate_mouse_move(on_styled); }, 0x00ff00, 0x111111 },
        { "press", [&] { window.simulate_mouse_down(on_styled); }, 0x0000ff, 0x222222 },
        { "release", [&] { window.simulate_mouse_up(on_styled); }, 0x00ff00, 0x111111 },
        { "leave", [&] { window.simulate_mouse_move({ gui::px(300), gui::px(300) }); }, 0x000000, 0x000000 },
    };
    for (const auto& s : steps) {
        s.act();
        // The styles are read from the rendered elements, so the frame caused by the action has to
        // be finished first.
        cx.run_until_parked();
        EXPECT_EQ(fill("styled"), gui::Fill(gui::rgb(s.styled))) << s.what;
        EXPECT_EQ(fill("grouped"), gui::Fill(gui::rgb(s.grouped))) << s.what;
    }
}
