// A popup menu in a window: rows, icon column, shortcut key caps from the keymap, the open
// submenu beside its row, and keyboard and pointer input through the window.
#include <gtest/gtest.h>

#include "gui/assets.hpp"
#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/window_input.hpp"
#include "ui-components/menu/menu_item.hpp"
#include "ui-components/menu/popup_menu.hpp"
#include "ui-components/theme/registry.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-components/tests/artefacts.hpp"

namespace ui_components::menu {
namespace {

using Save = gui::UnitAction<"test::Save">;

// The offset is relative to the menu, so the right-hand side gives 192 for each 200 px wide menu,
// whether it starts at 10, 100 or 500. A width of 90 still fits at x 500, since 500 + 200 + 90 =
// 790 is under 800. From right to left, 100 - 150 falls below zero and sends the submenu back to
// the right. In the fourth case 550 + 100 = 650 passes the height of 600, which selects a bottom
// corner.
TEST(SubmenuPlacementTest, SidesAndCorners)
{
    using C = SubmenuAnchor::Corner;
    gui::Size<gui::Pixels> viewport { gui::px(800), gui::px(600) };
    auto at = [](float x, float y, float w, float h) { return gui::Bounds<gui::Pixels> { { gui::px(x), gui::px(y) }, { gui::px(w), gui::px(h) } }; };
    struct Case {
        gui::Bounds<gui::Pixels> menu;
        float submenu_width;
        bool rtl;
        C corner;
        float offset;
    };
    const Case cases[] = {
        { at(10, 10, 200, 100), 0, false, C::TopLeft, 192 },
        { at(500, 10, 200, 100), 150, false, C::TopRight, -16 },  // 500 + 200 + 150 > 800
        { at(500, 10, 200, 100), 90, false, C::TopLeft, 192 },
        { at(10, 550, 200, 100), 0, false, C::BottomLeft, 192 },  // reaches below the window
        { at(300, 10, 200, 100), 0, true, C::TopRight, -16 },     // right to left: to the left
        { at(100, 10, 200, 100), 150, true, C::TopLeft, 192 },    // unless that leaves the window
    };
    for (const auto& c : cases) {
        auto anchor = submenu_placement(c.menu, c.submenu_width, viewport, 16, c.rtl);
        EXPECT_EQ(anchor.corner, c.corner);
        EXPECT_FLOAT_EQ(anchor.offset, c.offset);
    }
}

struct Host {
    // Must be set before the first render, which dereferences it without a check.
    std::optional<gui::Entity<PopupMenu>> menu;
    gui::FocusHandle editor;
    gui::AnyElement render(gui::Window&, gui::Context<Host>& cx)
    {
        const auto& t = theme::Theme::global(cx);
        // The editor holds the menu, so that its key context is an ancestor of the menu's.
        return gui::AnyElement(gui::interactive(gui::AnyElement(gui::div()
                                                    .size_full()
                                                    .items_start()
                                                    .padding(gui::px(20))
                                                    .bg(t.color(theme::ColorSlot::Background))
                                                    .text_color(t.color(theme::ColorSlot::Foreground))
                                                    .child(gui::AnyView(*menu))))
                .key_context("Editor")
                .track_focus(editor));
    }
};

struct PopupMenuRenderTest : ::testing::Test {
    gui::TestAppContext cx;
    std::vector<std::string> log;
    // Built by a member initialiser, before SetUp runs, so it has to be declared after `cx`.
    // Keeping the handle here lets a test read the submenu's own selection.
    gui::Entity<PopupMenu> sub = PopupMenu::build(cx.app(), [](PopupMenu m, auto&) {
        return std::move(m).item(PopupMenuItem::item("Zip")).item(PopupMenuItem::item("Tar"));
    });
    std::optional<gui::TestWindow> window;
    std::optional<gui::Entity<Host>> host;

    void SetUp() override
    {
        cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(icon_assets()));
        theme::init(cx.app(), theme::ScrollbarAutoHide::Yes);
        cx.app().bind_keys(popup_menu_key_bindings());
        // The binding applies only inside the "Editor" context, which is why the host gives its
        // wrapper that context and the menu needs the editor as its owner.
        cx.app().bind_keys({ gui::KeyBinding::make("ctrl-s", Save {}, "Editor") });
        // Indices used by the tests count headings and separators too: 0 File, 1 Save, 2 Word
        // wrap, 3 Disabled, 4 separator, 5 Help, 6 Compress. Adding or moving an item shifts the
        // expected selections and row counts.
        auto menu = PopupMenu::build(cx.app(), [this](PopupMenu m, auto&) {
            return std::move(m)
                .item(PopupMenuItem::heading("File"))
                .item(PopupMenuItem::item("Save").set_action(Save {}))
                .item(PopupMenuItem::item("Word wrap").set_checked().on_click([this](auto&, auto&, auto&) { log.push_back("wrap"); }))
                .item(PopupMenuItem::item("Disabled").set_disabled())
                .separator()
                .item(PopupMenuItem::item("Help").set_link().set_icon(Icon(IconName::Info)))
                .item(PopupMenuItem::submenu_item("Compress", sub))
                .separator();
        });
        gui::WindowOptions options;
        options.bounds = gui::Bounds<gui::Pixels> { { gui::px(0), gui::px(0) }, { gui::px(480), gui::px(320) } };
        host = cx.app().new_entity<Host>([&](auto&) { return Host { menu, cx.app().focus_handle() }; });
        auto h = *host;
        window.emplace(cx.open_window(options, [h](gui::Window&, gui::App&) { return h; }));
        window->draw();
        // The owner is the editor's focus handle, while the keyboard focus itself goes to the
        // menu, so that simulated keys reach its rows. The draw that follows gives the tests a
        // frame made with both in place.
        menu.update(cx.app(), [&](PopupMenu& m, auto& c) {
            m.set_owner_focus(h.read(cx.app()).editor, c);
            gui::FocusHandle focus = m.focus_handle();
            window->window().input().focus(focus);
        });
        window->draw();
    }
    gui::Entity<PopupMenu> menu() { return *host->read(cx.app()).menu; }
    // Empty when no row is highlighted, which differs from index 0.
    std::optional<std::size_t> selected() { return menu().read(cx.app()).selected_index(); }
};

TEST_F(PopupMenuRenderTest, RowsShortcutsAndKeyboard)
{
    // The trailing separator is not drawn; every row has the icon column (one row is checked).
    EXPECT_TRUE(window->try_find("popup-menu"));
    // A row is a div exactly one path level below the items container, hence one more slash than
    // the container's id. This leaves out the labels and icons nested in the rows as well as
    // anything in the submenu. Indices 0 to 6 remain, so the inner separator and the heading count
    // towards the seven.
    std::size_t rows = 0;
    for (const auto& e : window->elements())
        if (e.kind == "div" && e.global_id.find("/items/") != std::string::npos && e.global_id.find("submenu") == std::string::npos
            && std::count(e.global_id.begin(), e.global_id.end(), '/') == std::count(window->find("items").global_id.begin(), window->find("items").global_id.end(), '/') + 1)
            ++rows;
    EXPECT_EQ(rows, 7u);
    // One menu with a menu item per row; the checked row and only it reports its check.
    const auto& tree = window->window().input().rendered_accessibility_tree();
    EXPECT_EQ(tree.find(gui::AccessibleRole::Menu).size(), 1u);
    auto items = tree.find(gui::AccessibleRole::MenuItem);
    ASSERT_EQ(items.size(), 7u);
    // Adds one for each item whose state is on; Word wrap is the only item built as checked.
    std::size_t toggled = 0;
    for (std::size_t i : items)
        toggled += tree.node(i).toggled == gui::Toggled::On;
    EXPECT_EQ(toggled, 1u);
    // The Save row shows the editor's binding.
    bool shortcut = false;
    for (const auto& e : window->elements())
        shortcut = shortcut || e.text == "Ctrl+S";
    EXPECT_TRUE(shortcut);

    // Nothing is selected yet, and the first press skips the heading at 0 and lands on Save at 1.
    window->simulate_keystrokes("down");
    EXPECT_EQ(selected(), 1u);
    window->simulate_keystrokes("down down");
    EXPECT_EQ(selected(), 5u); // past the disabled row and the separator
    // Down moves from Help at 5 to Compress at 6; right then enters the submenu and selects its
    // first row, Zip.
    window->simulate_keystrokes("down right");
    cx.run_until_parked();
    window->draw();
    EXPECT_EQ(sub.read(cx.app()).selected_index(), 0u);
    EXPECT_TRUE(window->try_find("submenu"));
    ASSERT_TRUE(window->save_png(ui_components::testing::artefact_path("popup-menu.png")));
    // Leaving the submenu clears its selection, while the parent stays on Compress, from where the
    // next keys continue.
    window->simulate_keystrokes("left");
    EXPECT_FALSE(sub.read(cx.app()).selected_index());
    // From 6 the two presses go to 5 and then over the separator and the disabled row to 2, so
    // Enter runs the Word wrap handler. Confirming also clears the menu's selection.
    window->simulate_keystrokes("up up enter"); // Compress, Help, Word wrap
    cx.run_until_parked();
    EXPECT_EQ(log, std::vector<std::string> { "wrap" });
    EXPECT_FALSE(selected());
}

TEST_F(PopupMenuRenderTest, PointerHighlightsAndClicks)
{
    // Matching the end of the id picks the row itself and not its children, whose ids go on after
    // the index. A row that is not found gives empty bounds at the origin rather than a test
    // failure here.
    auto row = [&](std::size_t i) {
        std::string suffix = "/items/" + std::to_string(i);
        for (const auto& e : window->elements())
            if (e.global_id.ends_with(suffix) && e.global_id.find("submenu") == std::string::npos)
                return e.bounds;
        return gui::Bounds<gui::Pixels> {};
    };
    auto centre = [](gui::Bounds<gui::Pixels> b) {
        return gui::Point<gui::Pixels> { gui::px(b.origin.x.value + b.size.width.value / 2), gui::px(b.origin.y.value + b.size.height.value / 2) };
    };
    // Moving the pointer alone must select the row; the press and release after it must run the
    // handler once and clear the selection, as Enter does.
    window->simulate_mouse_move(centre(row(2)));
    window->draw();
    EXPECT_EQ(selected(), 2u);
    window->simulate_mouse_down(centre(row(2)));
    window->simulate_mouse_up(centre(row(2)));
    cx.run_until_parked();
    EXPECT_EQ(log, std::vector<std::string> { "wrap" });
    EXPECT_FALSE(selected());
}

// A long menu whose current choice is row 30 opens scrolled to it, when it scrolls at all.
TEST(PopupMenuScrollTest, OpensAtTheFirstCheckedRow)
{
    // Both passes build a new app and menu, so no scroll position carries over. The maximum height
    // of 200 is set in both, which leaves the scrollable flag as the only difference.
    for (bool scrollable : { true, false }) {
        SCOPED_TRACE(scrollable ? "scrollable" : "not scrollable");
        gui::TestAppContext cx;
        theme::init(cx.app(), theme::ScrollbarAutoHide::No); // the bar shows without scrolling
        auto menu = PopupMenu::build(cx.app(), [&](PopupMenu m, auto&) {
            // Rows 30 and 35 are both checked, so the test can tell the first checked row from the
            // last.
            for (int i = 0; i < 40; ++i)
                std::move(m).item(PopupMenuItem::item("Row " + std::to_string(i)).set_checked(i == 30 || i == 35));
            return std::move(m).set_scrollable(scrollable).set_max_height(200);
        });
        struct View {
            gui::Entity<PopupMenu> menu;
            gui::AnyElement render(gui::Window&, gui::Context<View>&)
            {
                return gui::AnyElement(gui::div().size_full().items_start().child(gui::AnyView(menu)));
            }
        };
        gui::WindowOptions options;
        options.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(400), gui::px(600) } };
        auto window = cx.open_window(options, [&](gui::Window&, gui::App& app) {
            return app.new_entity<View>([&](auto&) { return View { menu }; });
        });
        window.draw();
        const auto& handle = menu.read(cx.app()).scroll_handle();
        // Only a scrolling menu has a scrollbar (a 6-pixel thumb) over its rows.
        auto surface = window.find("popup-menu").bounds;
        // The quad must be exactly 6 wide and start inside the menu's surface, so wider
        // backgrounds are not mistaken for the thumb.
        bool thumb = false;
        for (const auto& p : window.scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p))
                thumb = thumb || (q->bounds.size.width.value == 6 && surface.contains(q->bounds.origin));
        EXPECT_EQ(thumb, scrollable);
        if (!scrollable) {
            EXPECT_EQ(handle.offset().y.value, 0);
            continue;
        }
        EXPECT_EQ(menu.read(cx.app()).scroll_to_checked_attempts(), 0) << "done, not still trying";
        // The child bounds are optional and may be absent, so both are asserted before use.
        auto first = handle.child_bounds(0);
        auto row = handle.child_bounds(30);
        ASSERT_TRUE(first && row);
        // The offset is negative when scrolled down: it equals minus the distance from the first
        // row to row 30, which puts that row at the top of the view. The next check rules out a
        // match at zero, where nothing would have scrolled.
        EXPECT_EQ(handle.offset().y, first->origin.y - row->origin.y);
        EXPECT_LT(handle.offset().y.value, 0);
        // Once open, it stays where the user scrolls it.
        menu.update(cx.app(), [](PopupMenu& m, gui::Context<PopupMenu>& mcx) {
            // This handle is a copy, yet it shares its state with the menu's own, so setting the
            // offset here also shows through `handle`.
            gui::ScrollHandle scroll = m.scroll_handle();
            scroll.set_offset({});
            mcx.notify();
        });
        // The notification gives the menu a chance to update again; a renewed jump to row 30 would
        // make the offset negative.
        cx.run_until_parked();
        EXPECT_EQ(handle.offset().y.value, 0);
    }
}

} // namespace
} // namespace ui_components::menu
