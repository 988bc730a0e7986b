// Dropdown menus on the test platform: the trigger opens a menu built once per opening, a
// re-render keeps it, choosing an item or pressing outside dismisses it and closes the
// popover, and the focus goes back to where it was.
#include "ui-components/menu/dropdown_menu.hpp"

#include <gtest/gtest.h>

#include "gui/assets.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/window_input.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/init.hpp"

namespace ui_components::menu {
namespace {

using gui::px;

// A focusable field above a dropdown trigger, with a record of what the menu's callbacks reported.
// The tests read the record after the fact.
struct View {
    // Counted apart from the view: the builder runs while the view renders.
    std::shared_ptr<int> builds { std::make_shared<int>(0) };
    // Gets one entry for each item click, in order, so a double call would show up as well as a
    // wrong one.
    std::vector<std::string> chosen;
    std::vector<bool> changes;
    // Empty until the first render creates it; after that every render reuses the same handle, so
    // the focus survives a re-render.
    std::optional<gui::FocusHandle> field;
    gui::AnyElement render(gui::Window& window, gui::Context<View>& cx)
    {
        if (!field)
            field = cx.app().focus_handle();
        // The callbacks hold the view weakly, so the menu and popover they are stored in don't
        // keep it alive.
        auto self = cx.weak_entity();
        // Makes a click handler for one item. The text is captured by value, because the handler
        // runs long after this render has returned.
        auto choose = [self](std::string what) {
            return [self, what](const MenuClick&, MenuHost&, gui::App& app) {
                (void)self.update(app, [&](View& v, auto&) { v.chosen.push_back(what); });
            };
        };
        auto dropdown = DropdownMenuPopover("dropdown-menu:test", Button("dropdown-trigger").label("More"),
            [builds = builds, choose](PopupMenu m, gui::Window&, gui::Context<PopupMenu>&) {
                // Counts through the shared pointer that was copied into the builder, so no update
                // of the view is needed here.
                ++*builds;
                return std::move(m)
                    .item(PopupMenuItem::item("One").on_click(choose("one")))
                    .item(PopupMenuItem::item("Two").on_click(choose("two")));
            })
                            .anchor(PopoverAnchor::TopLeft)
                            .on_open_change([self](bool open, gui::Window&, gui::App& app) {
                                (void)self.update(app, [&](View& v, auto&) { v.changes.push_back(open); });
                            });
        return gui::AnyElement(gui::div()
                                   .size_full()
                                   .child(gui::AnyElement(gui::interactive(gui::AnyElement(gui::div().id("field").w(px(50)).h(px(20))))
                                           .track_focus(*field)))
                                   .child(std::move(dropdown).render(window, cx.app())));
    }
};

// Opens a window with the field focused, so each test can check that the focus leaves it and comes
// back.
struct DropdownFixture : ::testing::Test {
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    std::optional<gui::Entity<View>> view;
    void SetUp() override
    {
        cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(icon_assets()));
        cx.update([](gui::App& app) { init(app); });
        window.emplace(cx.open_window([&](gui::Window&, gui::App& app) {
            view = app.new_entity<View>([](auto&) { return View {}; });
            return *view;
        }));
        // Must come before the focus call: the field's handle exists only after the first render,
        // and the call dereferences it.
        draw();
        window->update([&](gui::Window& w, gui::App&) { w.input().focus(*v().field); });
        draw();
    }
    // Runs the queued work first and then draws, so the frame includes what the last input set
    // off.
    void draw()
    {
        cx.run_until_parked();
        window->draw();
    }
    const View& v() { return view->read(cx.app()); }
    bool field_focused()
    {
        return *window->update([&](gui::Window& w, gui::App&) { return w.input().is_focused(*v().field); });
    }
    // Clicks the middle of the trigger where it was last drawn, so a frame must exist. Two rounds
    // follow, so that work queued by the first frame is also done and drawn.
    void open_menu()
    {
        window->simulate_click(window->find("dropdown-trigger").bounds.center());
        draw();
        draw();
    }
};

TEST_F(DropdownFixture, BuildsOncePerOpeningAndClosesWithTheMenu)
{
    open_menu();
    ASSERT_TRUE(window->try_find("popup-menu"));
    EXPECT_EQ(*v().builds, 1);
    EXPECT_FALSE(field_focused());
    // The menu sits below the trigger.
    EXPECT_GE(window->find("popup-menu").bounds.top().value, window->find("dropdown-trigger").bounds.bottom().value);

    // Forces a render while the menu is open. The count stays at 1, so the open menu is kept and
    // not built again.
    view->update(cx.app(), [](View&, auto& c) { c.notify(); });
    draw();
    EXPECT_EQ(*v().builds, 1);

    // The first down lands on One and the second on Two, so enter chooses "two".
    window->simulate_keystrokes("down down enter");
    draw();
    EXPECT_EQ(v().chosen, std::vector<std::string> { "two" });
    EXPECT_FALSE(window->try_find("popup-menu"));
    EXPECT_TRUE(field_focused());

    open_menu();
    // A second opening runs the builder again, so a menu is not carried over from one opening to
    // the next.
    EXPECT_EQ(*v().builds, 2);
    // A point well away from the trigger and the menu, to dismiss it without choosing an item.
    window->simulate_click({ px(600), px(500) });
    draw();
    EXPECT_FALSE(window->try_find("popup-menu"));
    // Two openings give exactly two pairs: the first closed by choosing an item, the second by the
    // press outside. A repeated report of either change would fail here.
    EXPECT_EQ(v().changes, (std::vector<bool> { true, false, true, false }));
    // The popover's state is looked up by the id used in render. Once closed it must hold no menu,
    // so that the next opening starts from a fresh one.
    window->update([](gui::Window& w, gui::App& app) {
        EXPECT_FALSE(DropdownMenuPopover::state(w, app, "dropdown-menu:test").read(app).menu);
    });
}

} // namespace
} // namespace ui_components::menu
