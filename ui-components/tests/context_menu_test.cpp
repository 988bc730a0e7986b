// Context menus on the test platform: right click (or a key) opens at the pointer with the focus in the
// menu, Escape closes it and hands the focus back, and a menu whose opening point has left
// its element closes instead of holding the focus unseen.
#include "ui-components/menu/context_menu.hpp"

#include <utility>

#include <gtest/gtest.h>

#include "gui/assets.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/window_input.hpp"
#include "ui-base/root/init.hpp"
#include "ui-components/theme/registry.hpp"

namespace ui_components::menu {
namespace {

// A view with one 200 by 30 px row wrapped in a context menu, inside a full-size column that
// tracks the editor focus. Tests change its fields through update and call notify, and the next
// render picks the values up.
struct Rows {
    // Top margin of the row: at 100 the row covers y 100 to 130 instead of 0 to 30.
    float shift { 0 };
    // Stands for whatever had the focus before the menu opened, and must have it again after the
    // menu closes.
    gui::FocusHandle editor;
    // A request for a single opening. Render hands it to the menu and resets it to false in the
    // same step, so later frames don't ask again and a closed menu stays closed.
    bool open_by_key { false };
    gui::AnyElement render(gui::Window&, gui::Context<Rows>&)
    {
        auto row = gui::div().id("row").w(gui::px(200)).h(gui::px(30)).margin_top(gui::px(shift)).child("File row");
        return gui::AnyElement(gui::interactive(gui::AnyElement(gui::v_flex()
                                                    .size_full()
                                                    .child(gui::AnyElement(ContextMenu("context-menu-row", gui::AnyElement(std::move(row)))
                                                            .open_by_key(std::exchange(open_by_key, false))
                                                            .menu([](PopupMenu m, gui::Window&, auto&) {
                                                                return std::move(m).item(PopupMenuItem::item("Copy")).item(PopupMenuItem::item("Rename"));
                                                            })))))
                .track_focus(editor));
    }
};

// Opens a window on Rows with the editor focused. The app context is declared first and so
// destroyed last, after the window and the entity handle that came from it.
struct ContextMenuTest : ::testing::Test {
    gui::TestAppContext cx;
    std::optional<gui::Entity<Rows>> rows;
    std::optional<gui::TestWindow> window;
    void SetUp() override
    {
        cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(icon_assets()));
        theme::init(cx.app(), theme::ScrollbarAutoHide::Yes);
        cx.app().bind_keys(popup_menu_key_bindings());
        rows = cx.app().new_entity<Rows>([&](auto&) { return Rows { 0, cx.app().focus_handle() }; });
        auto r = *rows;
        window.emplace(cx.open_window([r](gui::Window&, gui::App&) { return r; }));
        // The first frame puts the element that tracks the editor handle in place, then the focus
        // moves to it, and the second frame is drawn with that focus.
        window->draw();
        window->window().input().focus(r.read(cx.app()).editor);
        window->draw();
    }
    gui::FocusId editor() { return rows->read(cx.app()).editor.id(); }
    // Presses and releases at one point, lets the queued work finish and draws again, so that a
    // lookup straight after the call sees the new frame.
    void right_click(float x, float y)
    {
        window->simulate_mouse_down({ gui::px(x), gui::px(y) }, gui::MouseButton::Right);
        window->simulate_mouse_up({ gui::px(x), gui::px(y) }, gui::MouseButton::Right);
        cx.run_until_parked();
        window->draw();
    }
};

TEST_F(ContextMenuTest, OpensAtThePointerAndHandsTheFocusBack)
{
    right_click(50, 10);
    ASSERT_TRUE(window->try_find("popup-menu"));
    auto menu = window->find("popup-menu").bounds;
    EXPECT_EQ(menu.origin.x.value, 50);
    EXPECT_EQ(menu.origin.y.value, 10);
    // The menu must have taken the focus; otherwise the check after Escape would pass without any
    // focus being handed back.
    EXPECT_NE(window->window().input().focused(), editor());

    window->simulate_keystrokes("escape");
    cx.run_until_parked();
    window->draw();
    EXPECT_FALSE(window->try_find("popup-menu"));
    EXPECT_EQ(window->window().input().focused(), editor());
}

TEST_F(ContextMenuTest, AKeyOpensTheMenuAtTheElementOnceAndTheMenuTakesTheKeys)
{
    rows->update(cx.app(), [](Rows& r, auto& c) {
        r.open_by_key = true;
        c.notify();
    });
    // This frame passes the request on, the queued work then runs, and the second frame is the one
    // that is searched for the menu.
    window->draw();
    cx.run_until_parked();
    window->draw();
    ASSERT_TRUE(window->try_find("popup-menu"));
    auto menu = window->find("popup-menu").bounds;
    // Without a pointer the menu opens relative to the row, which starts at the window's origin: 8
    // px in from its left edge and 15 px down, half of its 30 px height.
    EXPECT_EQ(menu.origin.x.value, 8);
    EXPECT_EQ(menu.origin.y.value, 15);
    EXPECT_NE(window->window().input().focused(), editor());
    window->simulate_keystrokes("escape");
    cx.run_until_parked();
    window->draw();
    // Closed, it stays closed through the frames that follow.
    window->draw();
    EXPECT_FALSE(window->try_find("popup-menu"));
    EXPECT_EQ(window->window().input().focused(), editor());
}

TEST_F(ContextMenuTest, ClosesWhenItsPointLeavesTheElement)
{
    // The point at y 10 is inside the row now, but outside once the row has moved down to y 100 to
    // 130.
    right_click(50, 10);
    ASSERT_TRUE(window->try_find("popup-menu"));
    rows->update(cx.app(), [](Rows& r, auto& c) {
        r.shift = 100; // the row moves away from where it was clicked
        c.notify();
    });
    // The menu is closed by drawing the moved row and running the work that follows, with no key
    // or click. The second draw shows the result.
    window->draw();
    cx.run_until_parked();
    window->draw();
    EXPECT_FALSE(window->try_find("popup-menu"));
    EXPECT_EQ(window->window().input().focused(), editor());
    // Right-clicking the row where it is now opens the menu there.
    right_click(50, 110);
    EXPECT_TRUE(window->try_find("popup-menu"));
}

TEST_F(ContextMenuTest, RightToLeftPutsTheMenuLeftOfThePointer)
{
    // Mirroring swaps left and right and keeps top and bottom.
    EXPECT_EQ(mirror_anchor(gui::Corner::TopLeft), gui::Corner::TopRight);
    EXPECT_EQ(mirror_anchor(gui::Corner::BottomRight), gui::Corner::BottomLeft);
    // Set before the click, so that the menu is placed under the right-to-left layout.
    cx.app().set(ui_base::RtlLayout { true });
    right_click(150, 10);
    ASSERT_TRUE(window->try_find("popup-menu"));
    auto menu = window->find("popup-menu").bounds;
    // The right edge, not the origin, lands on the pointer's x of 150, so the menu extends to the
    // left from there.
    EXPECT_EQ(menu.right().value, 150);
    EXPECT_EQ(menu.origin.y.value, 10);
}

} // namespace
} // namespace ui_components::menu
