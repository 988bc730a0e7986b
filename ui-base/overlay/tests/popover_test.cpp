/*
 * Opens and closes popovers in a test window with simulated clicks and keys, one of them nested in
 * the content of another. The view rebuilds both popovers on every render, while their open state
 * lives outside it and is looked up by id. The tests check where focus goes, which elements are
 * still found by id, and that the global count of open popovers drops back to none.
 */
#include "ui-base/overlay/popover.hpp"

#include <gtest/gtest.h>

#include "gui/context.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/init.hpp"

using namespace ui_base;
using namespace ui_base::popover;

namespace {

gui::AnyElement button(std::string id)
{
    // The fixed size gives each box a centre to click, and the id is what window.find looks up.
    return gui::AnyElement(gui::div().id(std::move(id)).w(gui::px(40)).h(gui::px(20)));
}

// A field that can hold focus, an outer popover and, inside its content, an inner one.
struct View {
    std::optional<gui::FocusHandle> field;
    gui::AnyElement render(gui::Window& window, gui::Context<View>& cx)
    {
        // Created once and kept, so the handle the test focuses is still the one tracked after a
        // redraw.
        if (!field)
            field = cx.app().focus_handle();
        auto inner = Popover("inner")
                         .trigger([](bool, gui::Window&, gui::App&) { return button("inner-trigger"); })
                         .content([](PopoverState&, gui::Window&, gui::Context<PopoverState>&) {
                             return button("inner-body");
                         });
        // Rendering consumes a Popover, so the content closure holds the inner one through a
        // shared pointer and moves it out when called. That serves one call of the closure per
        // render; the next render of the view makes a new one.
        auto shared = std::make_shared<std::optional<Popover>>(std::move(inner));
        auto outer = Popover("outer")
                         .trigger([](bool, gui::Window&, gui::App&) { return button("outer-trigger"); })
                         .content([shared](PopoverState&, gui::Window& w, gui::Context<PopoverState>& c) {
                             return std::move(**shared).render(w, c.app());
                         });
        return gui::AnyElement(gui::div()
                                   .size_full()
                                   .child(gui::AnyElement(gui::interactive(button("field")).track_focus(*field)))
                                   .child(std::move(outer).render(window, cx.app())));
    }
};

} // namespace

TEST(Popover, OpensIntoItsContentAndGivesFocusBack)
{
    gui::TestAppContext cx;
    cx.update([](gui::App& app) { init(app); });
    auto window = cx.open_window(
        [](gui::Window&, gui::App& app) { return app.new_entity<View>([](auto&) { return View {}; }); });
    auto field = *window.root<View>()->read(cx.app()).field;
    // Focus is put on the field before the popover opens, so there is a known place for it to
    // return to.
    window.update([&](gui::Window& w, gui::App&) { w.input().focus(field); });
    auto outer = *window.update([](gui::Window& w, gui::App& app) { return Popover::state(w, app, "outer", false); });

    window.simulate_click(window.find("outer-trigger").bounds.center());
    EXPECT_TRUE(outer.read(cx.app()).is_open());
    auto content_focused = [&] {
        return *window.update(
            [&](gui::Window& w, gui::App& app) { return w.input().is_focused(outer.read(app).content_focus()); });
    };
    EXPECT_TRUE(content_focused());
    // Escape is sent while the content holds focus, as just checked. Closing must return focus to
    // the field, not leave it on the trigger or on nothing.
    window.simulate_keystrokes("escape");
    EXPECT_FALSE(outer.read(cx.app()).is_open());
    EXPECT_TRUE(*window.update([&](gui::Window& w, gui::App&) { return w.input().is_focused(field); }));
    EXPECT_FALSE(GlobalState::any_popover_open(cx.app()));
}

TEST(Popover, AClickOutsideClosesNestedPopoversInnermostFirst)
{
    gui::TestAppContext cx;
    cx.update([](gui::App& app) { init(app); });
    auto window = cx.open_window(
        [](gui::Window&, gui::App& app) { return app.new_entity<View>([](auto&) { return View {}; }); });
    window.simulate_click(window.find("outer-trigger").bounds.center());
    // The inner trigger is part of the outer content, so pending work has to finish before it can
    // be found and clicked.
    cx.run_until_parked();
    const auto& inner_trigger = window.find("inner-trigger");
    window.simulate_click(inner_trigger.bounds.center());
    cx.run_until_parked();
    ASSERT_TRUE(window.try_find("inner-body"));
    // A click inside the inner content closes neither.
    window.simulate_click(window.find("inner-body").bounds.center());
    ASSERT_TRUE(window.try_find("inner-body"));
    // A point well away from the triggers and the contents. This single click has to close both
    // levels.
    window.simulate_click({ gui::px(500), gui::px(500) });
    cx.run_until_parked();
    EXPECT_FALSE(window.try_find("inner-body"));
    // The inner trigger exists only inside the outer content, so its absence shows that the outer
    // popover closed too.
    EXPECT_FALSE(window.try_find("inner-trigger"));
    EXPECT_FALSE(GlobalState::any_popover_open(cx.app()));
}
