/*
 * Drives focus traps with simulated Tab keys in a test window, then a tooltip overlay with a
 * simulated clock. The trap tests share a fixture whose view has one field outside the traps, two
 * inside one trap and a second trap with no fields. Each test gives focus a starting place, sends
 * keys or evicts, and asks the window which handle is focused. The tooltip test needs no window:
 * it updates the overlay entity directly and advances the clock between calls.
 */
#include "ui-base/overlay/focus_trap.hpp"

#include <gtest/gtest.h>

#include "gui/context.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/overlay/tooltip.hpp"
#include "ui-base/root/init.hpp"
#include "ui-base/root/root.hpp"

using namespace ui_base;
using namespace std::chrono_literals;

namespace {

// Field "a" outside, fields "b" and "c" inside a trap, and an empty trap.
struct Fields {
    // Filled at the first render and kept, so a handle the test holds still names the same field
    // after a redraw. Index 0 is outside the traps, 1 and 2 are inside.
    std::vector<gui::FocusHandle> handles;
    std::optional<gui::FocusHandle> trap;
    std::optional<gui::FocusHandle> empty_trap;

    gui::AnyElement field(std::size_t i)
    {
        return gui::AnyElement(gui::interactive(gui::AnyElement(gui::div().size(gui::px(20)))).track_focus(handles[i]));
    }
    gui::AnyElement render(gui::Window&, gui::Context<Fields>& cx)
    {
        // Creating handles on every render would leave focus on a handle that no element tracks
        // any more.
        if (handles.empty()) {
            for (int i = 0; i < 3; ++i)
                handles.push_back(cx.app().focus_handle());
            trap = cx.app().focus_handle();
            empty_trap = cx.app().focus_handle();
            // The trap containers can hold focus but are not tab stops, so Tab lands on the fields
            // and not on the boxes around them.
            trap->set_tab_stop(false);
            empty_trap->set_tab_stop(false);
        }
        focus_trap::FocusTrap inner(gui::div().child(field(1)).child(field(2)), "trap", *trap);
        focus_trap::FocusTrap empty(gui::div().size(gui::px(10)), "empty", *empty_trap);
        return gui::AnyElement(gui::div()
                                   .child(field(0))
                                   .child(gui::AnyElement(std::move(inner)))
                                   .child(gui::AnyElement(std::move(empty))));
    }
};

struct Fixture {
    gui::TestAppContext cx;
    gui::Entity<Fields> fields;
    // Declared last because its initialiser runs open, which uses cx and assigns fields; both must
    // already be constructed.
    gui::TestWindow window { open(cx) };

    gui::TestWindow open(gui::TestAppContext& c)
    {
        c.update([](gui::App& app) { init(app); });
        return c.open_window([this](gui::Window& w, gui::App& app) {
            fields = app.new_entity<Fields>([](auto&) { return Fields {}; });
            return root::Root::create(gui::AnyView(fields), w, app);
        });
    }
    void focus(const gui::FocusHandle& h)
    {
        window.update([&](gui::Window& w, gui::App&) { w.input().focus(h); });
        cx.run_until_parked();
    }
    // Needs a view that has rendered once, since the handles do not exist before that.
    gui::FocusHandle handle(std::size_t i) { return fields.read(cx.app()).handles[i]; }
    bool focused(const gui::FocusHandle& h)
    {
        return *window.update([&](gui::Window& w, gui::App&) { return w.input().is_focused(h); });
    }
};

} // namespace

TEST(FocusTrap, TabCyclesInsideTheTrapThatHoldsFocus)
{
    Fixture f;
    f.focus(f.handle(1));
    f.window.simulate_keystrokes("tab");
    EXPECT_TRUE(f.focused(f.handle(2)));
    // Field 2 is the last stop in the trap, so Tab wraps to field 1. Shift-Tab then wraps the
    // other way, from 1 back to 2.
    f.window.simulate_keystrokes("tab");
    EXPECT_TRUE(f.focused(f.handle(1)));
    f.window.simulate_keystrokes("shift-tab");
    EXPECT_TRUE(f.focused(f.handle(2)));
}

TEST(FocusTrap, OutsideEveryTrapTabIsThePlainMove)
{
    Fixture f;
    f.focus(f.handle(0));
    // Focus starts outside, so the trap does not hold it back and Tab walks into field 1, the next
    // stop in the window.
    f.window.simulate_keystrokes("tab");
    EXPECT_TRUE(f.focused(f.handle(1)));
    // Nothing focused: Tab moves into the window.
    f.window.update([](gui::Window& w, gui::App&) { w.input().blur(); });
    f.window.simulate_keystrokes("tab");
    EXPECT_TRUE(f.focused(f.handle(0)));
}

TEST(FocusTrap, ATrapWithoutTabStopsKeepsFocusOnItself)
{
    Fixture f;
    // This trap has no field to move to. Focus has to stay on its own handle instead of leaving
    // for field 0.
    f.focus(*f.fields.read(f.cx.app()).empty_trap);
    f.window.simulate_keystrokes("tab");
    EXPECT_TRUE(f.focused(*f.fields.read(f.cx.app()).empty_trap));
}

TEST(FocusTrap, EvictionMovesFocusOutAndClearsItWhenThereIsNowhereToGo)
{
    Fixture f;
    f.focus(f.handle(1));
    auto trap = *f.fields.read(f.cx.app()).trap;
    // Evicting the trap rules out fields 1 and 2 together, although just the trap's handle is
    // listed. Field 0 is the stop that remains.
    f.window.update([&](gui::Window& w, gui::App& app) { focus_trap::evict_focus(w, app, { trap }); });
    EXPECT_TRUE(f.focused(f.handle(0)));
    f.focus(f.handle(1));
    // With field 0 listed as well no tab stop is left, as the empty trap is not one, so the window
    // ends with no focus.
    f.window.update([&](gui::Window& w, gui::App& app) { focus_trap::evict_focus(w, app, { trap, f.handle(0) }); });
    EXPECT_FALSE(*f.window.update([](gui::Window& w, gui::App&) { return w.input().focused().has_value(); }));
}

TEST(TooltipOverlay, DelaysAndDirectSwitches)
{
    gui::TestAppContext cx;
    auto overlay = cx.new_entity<tooltip::TooltipOverlay>([](auto&) { return tooltip::TooltipOverlay(); });
    auto request = [](float x) {
        tooltip::TooltipRequest r;
        r.anchor = { { gui::px(x), gui::px(0) }, { gui::px(10), gui::px(10) } };
        return r;
    };
    auto run = [&](auto fn) { overlay.update(cx.app(), [&](tooltip::TooltipOverlay& o, auto& c) { fn(o, c); }); };
    // Hovering less than the show delay shows nothing.
    run([&](auto& o, auto& c) { o.show(request(0), c); });
    cx.advance_clock(400ms);
    run([&](auto& o, auto& c) { o.hide(c); });
    // The two advances make 800 ms since show, well past the delay, so a show task that survived
    // hide would have made the tooltip visible here.
    cx.advance_clock(400ms);
    EXPECT_FALSE(overlay.read(cx.app()).is_visible());

    run([&](auto& o, auto& c) { o.show(request(0), c); });
    cx.advance_clock(500ms);
    EXPECT_TRUE(overlay.read(cx.app()).is_visible());
    // Kind 0 is a first appearance. The next request arrives while this one is visible, so it
    // replaces it without a wait and reports kind 1.
    EXPECT_EQ(overlay.read(cx.app()).transition().kind, 0);
    run([&](auto& o, auto& c) { o.show(request(20), c); });
    EXPECT_EQ(overlay.read(cx.app()).transition().kind, 1);
    EXPECT_EQ(overlay.read(cx.app()).current()->anchor.origin.x, gui::px(20));
    // Leaving and entering another trigger within the hide delay: shown at once.
    run([&](auto& o, auto& c) { o.hide(c); });
    cx.advance_clock(200ms);
    run([&](auto& o, auto& c) { o.show(request(40), c); });
    EXPECT_EQ(overlay.read(cx.app()).current()->anchor.origin.x, gui::px(40));
    // Runs well past the hide delay of the earlier hide, which the new show must have cancelled
    // for the tooltip to stay.
    cx.advance_clock(1s);
    EXPECT_TRUE(overlay.read(cx.app()).is_visible());
    run([&](auto& o, auto& c) { o.hide_now(c); });
    EXPECT_FALSE(overlay.read(cx.app()).is_visible());
    // From idle, a request's own zero delay shows at once.
    auto zero = request(0);
    zero.show_delay = gui::Duration::zero();
    run([&](auto& o, auto& c) { o.show(zero, c); });
    EXPECT_TRUE(overlay.read(cx.app()).is_visible());
}
