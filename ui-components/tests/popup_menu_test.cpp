/*
 * Drives popup menus directly as entities, with no window or rendered elements, and checks
 * selection, confirmation, dismissal, submenu focus and pointer handling. The fixture builds a
 * menu, subscribes to its dismiss event and counts what arrives, while a fake host stands in for
 * the window by keeping the focused id and the names of dispatched actions. Tests change a menu
 * through an update wrapper, then read back its selection, the host's focus and the count. Where a
 * dismissal is expected, the app first runs until parked, so that the event has been delivered. A
 * derived fixture links a parent menu to a submenu, and both feed the same counter.
 */
#include "ui-components/menu/popup_menu.hpp"

#include <gtest/gtest.h>

#include "gui/context.hpp"
#include "gui/platform/test/test_app_context.hpp"

namespace ui_components::menu {
namespace {

using Kind = PopupMenuItem::Kind;

// Carries a value so that two menu items can hold different actions under one name. The host
// records names only, so both would show up as "test::Go".
struct Go {
    static constexpr std::string_view action_name = "test::Go";
    int n { 0 };
    bool operator==(const Go&) const = default;
};

// The window's focus as the menu sees it: one focused handle, no element tree, so "inside"
// means "is".
struct Host : MenuHost {
    // Empty until a test or focus() sets it. While it is empty contains_focused() is false for any
    // handle, because an empty optional never equals an id.
    std::optional<gui::FocusId> current;
    // Set by hand to tell the menu that the last input was a key press, which changes what
    // hover_row() does when the pointer leaves.
    bool key_press { false };
    std::vector<std::string> dispatched;
    std::optional<gui::FocusId> focused() const override { return current; }
    void focus(const gui::FocusHandle& handle) override { current = handle.id(); }
    bool contains_focused(const gui::FocusHandle& handle) const override { return current == handle.id(); }
    bool last_input_was_key_press() const override { return key_press; }
    void dispatch_action(gui::Action action) override { dispatched.emplace_back(action.name()); }
};

struct PopupMenuTest : ::testing::Test {
    gui::TestAppContext cx;
    // The menus' handles and the tests' own handles are all made from this one registry, so the
    // ids compared through the host share one source.
    std::shared_ptr<gui::FocusRegistry> registry = std::make_shared<gui::FocusRegistry>();
    Host host;
    // Shared by all menus built with make(): closing a parent together with its submenu adds 2.
    int dismissals { 0 };
    // Declared after cx, so the subscriptions are destroyed before the app they were made on.
    std::vector<gui::Subscription> subscriptions;

    // Subscribes only after the build has finished, so the count covers what the menu sends once
    // it exists. The handler captures the fixture itself.
    gui::Entity<PopupMenu> make(const PopupMenu::Builder& builder)
    {
        auto menu = PopupMenu::build(cx.app(), gui::FocusHandle(registry), builder);
        subscriptions.push_back(cx.app().subscribe<DismissEvent>(menu, [this](auto, const DismissEvent&, gui::App&) { ++dismissals; }));
        return menu;
    }
    // Passes on what fn returns, which lets a test check the Propagate result of a key handler.
    template <typename F>
    auto on(const gui::Entity<PopupMenu>& menu, F fn)
    {
        return menu.update(cx.app(), [&](PopupMenu& m, gui::Context<PopupMenu>& c) { return fn(m, c); });
    }
    std::optional<std::size_t> selected(const gui::Entity<PopupMenu>& menu) { return menu.read(cx.app()).selected_index(); }
};

TEST_F(PopupMenuTest, KeyboardNavigationSkipsWhatCannotBeChosenAndWraps)
{
    // The rows are 0 heading, 1 separator, 2 disabled, 3 "A" and 4 "B", so 3 and 4 are the only
    // places the selection may stop.
    auto menu = make([](PopupMenu m, auto&) {
        return std::move(m)
            .item(PopupMenuItem::heading("Heading"))
            .separator()
            .item(PopupMenuItem::item("Off").set_disabled())
            .item(PopupMenuItem::item("A"))
            .item(PopupMenuItem::item("B"));
    });
    // A separator follows any item, a heading too.
    EXPECT_EQ(menu.read(cx.app()).items()[1].kind, Kind::Separator);
    struct Step {
        bool down;
        std::size_t expected;
    };
    // With nothing selected the first step down passes rows 0 to 2 and lands on 3. The third step
    // wraps from 4 to 3, and the fourth, going up, wraps from 3 back to 4.
    for (Step s : { Step { true, 3 }, { true, 4 }, { true, 3 }, { false, 4 }, { false, 3 } }) {
        on(menu, [&](PopupMenu& m, auto& c) { s.down ? m.select_down(c) : m.select_up(c); });
        EXPECT_EQ(selected(menu), s.expected);
    }

    // With no selectable row, both moves must end without a selection instead of searching
    // forever, and confirm() has nothing to run and must not dismiss.
    auto inert = make([](PopupMenu m, auto&) {
        return std::move(m).item(PopupMenuItem::heading("x")).item(PopupMenuItem::item("y").set_disabled());
    });
    on(inert, [&](PopupMenu& m, auto& c) {
        m.select_down(c);
        m.select_up(c);
        m.confirm({ true }, host, c);
    });
    EXPECT_FALSE(selected(inert));
    EXPECT_EQ(dismissals, 0);
}

TEST_F(PopupMenuTest, SeparatorsNeverLeadOrRepeat)
{
    // Four builder calls leave two rows: the leading separator is dropped and the last two merge
    // into one. A trailing separator does stay.
    auto menu = make([](PopupMenu m, auto&) {
        return std::move(m).separator().item(PopupMenuItem::item("a")).separator().separator();
    });
    const auto& items = menu.read(cx.app()).items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind, Kind::Item);
    EXPECT_EQ(items[1].kind, Kind::Separator);
}

TEST_F(PopupMenuTest, ConfirmRunsTheHandlerOrTheActionThenDismisses)
{
    int clicks = 0;
    bool keyboard = false;
    gui::FocusHandle editor(registry);
    // The first item has both a handler and an action, and the handler wins: one click is counted
    // and nothing is dispatched. The handler refers to the locals above, so they must live as long
    // as the menu can be confirmed.
    auto menu = make([&](PopupMenu m, auto&) {
        return std::move(m)
            .set_action_context(editor)
            .item(PopupMenuItem::item("both").set_action(Go {}).on_click([&](const MenuClick& click, MenuHost&, gui::App&) {
                ++clicks;
                keyboard = click.from_keyboard;
            }))
            .item(PopupMenuItem::item("action").set_action(Go { 2 }))
            .item(PopupMenuItem::item("neither"));
    });
    on(menu, [&](PopupMenu& m, auto& c) {
        m.select_down(c);
        m.confirm({ .from_keyboard = true }, host, c);
    });
    cx.run_until_parked();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(keyboard);
    EXPECT_TRUE(host.dispatched.empty());
    EXPECT_EQ(dismissals, 1);
    // Confirming also clears the highlight.
    EXPECT_FALSE(selected(menu));

    // Puts the focus on the menu, so that finding it on the editor afterwards shows that the click
    // moved it there.
    host.current = menu.read(cx.app()).focus_handle().id();
    on(menu, [&](PopupMenu& m, auto& c) { m.click_item(1, host, c); });
    cx.run_until_parked();
    EXPECT_EQ(host.dispatched, std::vector<std::string> { "test::Go" });
    EXPECT_EQ(host.current, editor.id()); // the action ran from its context, which keeps the focus
    // An item with neither handler nor action still closes the menu: the dispatch count stays at 1
    // while the dismissals go from 2 to 3.
    on(menu, [&](PopupMenu& m, auto& c) { m.click_item(2, host, c); });
    cx.run_until_parked();
    EXPECT_EQ(host.dispatched.size(), 1u);
    EXPECT_EQ(dismissals, 3);
}

// Member order matters here: root's builder reads sub, so sub must be initialised first. Both use
// make() and the registry of the base, which is complete by then.
struct SubmenuTest : PopupMenuTest {
    gui::FocusHandle restore { registry };
    gui::Entity<PopupMenu> sub = make([](PopupMenu m, auto&) {
        return std::move(m).item(PopupMenuItem::heading("More")).item(PopupMenuItem::item("x")).item(PopupMenuItem::item("y"));
    });
    gui::Entity<PopupMenu> root = make([this](PopupMenu m, auto&) {
        return std::move(m).item(PopupMenuItem::item("first")).item(PopupMenuItem::submenu_item("More", sub));
    });
    void SetUp() override
    {
        // The restore target is set before the submenus are linked, and the submenu is later
        // expected to report the same target.
        on(root, [&](PopupMenu& m, auto& c) {
            m.set_restore_focus(restore, c);
            m.link_submenus(c);
        });
        host.current = root.read(cx.app()).focus_handle().id();
    }
    gui::FocusId id_of(const gui::Entity<PopupMenu>& m) { return m.read(cx.app()).focus_handle().id(); }
};

TEST_F(SubmenuTest, EnterOpensEscapeClosesTheChain)
{
    EXPECT_EQ(sub.read(cx.app()).layer_priority(), 101);
    EXPECT_EQ(sub.read(cx.app()).restore_focus()->id(), restore.id());
    // Row 1 is the submenu row. Confirming it opens the submenu and moves the focus there, while
    // the parent keeps the row selected.
    on(root, [&](PopupMenu& m, auto& c) {
        m.select_index(1, c);
        m.confirm({ true }, host, c);
    });
    EXPECT_EQ(selected(sub), 1u); // its first selectable item, past the heading
    EXPECT_EQ(host.current, id_of(sub));
    EXPECT_EQ(selected(root), 1u);

    // Dismissing the submenu closes the parent too, hence two events, and the focus goes to the
    // restore handle instead of stopping at the parent.
    on(sub, [&](PopupMenu& m, auto& c) { m.dismiss(host, c); });
    cx.run_until_parked();
    EXPECT_EQ(dismissals, 2);
    EXPECT_FALSE(selected(root));
    EXPECT_EQ(host.current, restore.id());
}

TEST_F(SubmenuTest, LeftAndRightFollowTheSideSubmenusOpenOn)
{
    struct Case {
        SubmenuAnchor::Corner corner;
        bool open_with_right;
    };
    // With the TopLeft corner Right opens and Left goes back; with BottomRight the keys swap. The
    // two lambdas below choose the key, so the same checks serve both sides.
    for (Case c : { Case { SubmenuAnchor::Corner::TopLeft, true }, { SubmenuAnchor::Corner::BottomRight, false } }) {
        host.current = id_of(root);
        on(root, [&](PopupMenu& m, auto& ctx) {
            m.set_submenu_anchor({ c.corner, 0 });
            m.select_index(1, ctx);
        });
        auto open = [&](PopupMenu& m, auto& ctx) { return c.open_with_right ? m.select_right(host, ctx) : m.select_left(host, ctx); };
        auto back = [&](PopupMenu& m, auto& ctx) { return c.open_with_right ? m.select_left(host, ctx) : m.select_right(host, ctx); };
        EXPECT_EQ(on(root, open), PopupMenu::Propagate::Stop);
        EXPECT_EQ(host.current, id_of(sub));
        EXPECT_EQ(selected(sub), 1u);
        // Back out of the submenu: the focus returns to the parent and the highlight clears.
        EXPECT_EQ(on(sub, back), PopupMenu::Propagate::Stop);
        EXPECT_EQ(host.current, id_of(root));
        EXPECT_FALSE(selected(sub));
        EXPECT_EQ(selected(root), 1u);
    }
    // A root menu without a submenu row selected leaves Left and Right to the menu bar.
    on(root, [&](PopupMenu& m, auto& c) { m.select_index(0, c); });
    EXPECT_EQ(on(root, [&](PopupMenu& m, auto& c) { return m.select_left(host, c); }), PopupMenu::Propagate::Continue);
    EXPECT_EQ(on(root, [&](PopupMenu& m, auto& c) { return m.select_right(host, c); }), PopupMenu::Propagate::Continue);
}

TEST_F(SubmenuTest, PointerHoverAndOutsidePresses)
{
    // The pointer leaving an item clears its highlight, unless the keyboard moved last.
    on(root, [&](PopupMenu& m, auto& c) {
        m.hover_row(0, true, host, c);
        m.hover_row(0, false, host, c);
    });
    EXPECT_FALSE(selected(root));
    host.key_press = true;
    on(root, [&](PopupMenu& m, auto& c) {
        m.hover_row(0, true, host, c);
        m.hover_row(0, false, host, c);
    });
    EXPECT_EQ(selected(root), 0u);
    host.key_press = false;
    // A submenu row stays selected when the pointer leaves it for the submenu.
    on(root, [&](PopupMenu& m, auto& c) {
        m.hover_row(1, true, host, c);
        m.hover_row(1, false, host, c);
        // Nothing is laid out here, so the parent's bounds are given by hand: a 100 px square at
        // the origin. The point (50, 50) is then inside it and (500, 50) outside.
        m.set_bounds({ { gui::px(0), gui::px(0) }, { gui::px(100), gui::px(100) } });
    });
    EXPECT_EQ(selected(root), 1u);

    // Inside the parent: nothing; the parent with its submenu open: nothing; elsewhere: both.
    on(sub, [&](PopupMenu& m, auto& c) { m.press_outside({ gui::px(50), gui::px(50) }, host, c); });
    on(root, [&](PopupMenu& m, auto& c) { m.press_outside({ gui::px(500), gui::px(50) }, host, c); });
    cx.run_until_parked();
    EXPECT_EQ(dismissals, 0);
    // The same point that the parent ignored a moment ago closes both menus when the submenu
    // receives the press.
    on(sub, [&](PopupMenu& m, auto& c) { m.press_outside({ gui::px(500), gui::px(50) }, host, c); });
    cx.run_until_parked();
    EXPECT_EQ(dismissals, 2);
    EXPECT_FALSE(selected(root));
}

} // namespace
} // namespace ui_components::menu
