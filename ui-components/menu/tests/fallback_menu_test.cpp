// Context menus: the conversion rules, the default input menu's enabled items, and the overlay
// that runs the chosen action from the element the menu was opened for.
#include "gui/context.hpp"
#include "ui-components/menu/fallback_menu.hpp"

#include <gtest/gtest.h>

#include "base/fatal.hpp"

#include "ui-base/root/actions.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/notification/tests/window_fixture.hpp"
#include "ui-components/root/window_state.hpp"
#include "ui-components/tests/artefacts.hpp"

using namespace ui_components;
using namespace ui_components::menu;
namespace in = ui_base::input;

namespace {

// Flattens the entries into one line, so that order, separators and enabled state are compared in
// a single string: A, a separator and a disabled B give "A | (B)". Only a submenu's label is
// printed, so its rows need a call of their own.
std::string shape(const std::vector<MenuEntry>& entries)
{
    std::string out;
    for (const auto& e : entries) {
        if (!out.empty())
            out += " ";
        out += e.kind == MenuEntry::Kind::Separator ? "|" : (e.disabled ? "(" + e.label + ")" : e.label);
    }
    return out;
}

// An input-like element that holds focus and handles the editing actions it is sent.
struct Field {
    gui::FocusHandle focus;
    // Shared so that the action listeners can keep the vector alive and write to it by themselves;
    // the tests read the same vector through the entity.
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();

    gui::AnyElement render(gui::Window&, gui::Context<Field>&)
    {
        // The local copy lets the lambdas capture the pointer by value instead of `this`, so a
        // listener does not depend on where the Field lives.
        auto log = this->log;
        return gui::AnyElement(gui::div()
                                   .id("field")
                                   .size_full()
                                   .track_focus(focus)
                                   .on_action<in::Cut>([log](const in::Cut&, gui::Window&, gui::App&) { log->push_back("cut"); })
                                   .on_action<in::Paste>(
                                       [log](const in::Paste&, gui::Window&, gui::App&) { log->push_back("paste"); }));
    }
};

} // namespace

TEST(ContextMenu, SeparatorsAndItemsWithoutActions)
{
    // Each conversion rule has its case here. The leading separator goes, the two after "A" become
    // one, the item without an action leaves no row, and the disabled "B" stays. The separator
    // before "More" has rows on both sides and is kept.
    NativeMenu menu = NativeMenu {}
                          .separator()
                          .action("A", in::Copy {})
                          .separator()
                          .separator()
                          .action("no action", std::nullopt)
                          .action("B", in::Paste {}, true)
                          .separator()
                          .submenu("More", NativeMenu {}.separator().action("C", in::Cut {}));
    auto entries = menu_entries(menu);
    EXPECT_EQ(shape(entries), "A | (B) | More");
    // The submenu is converted by the same rules, so its own leading separator is gone too.
    EXPECT_EQ(shape(entries.back().submenu), "C");
    // A separator at the end is not trimmed, unlike one at the start.
    EXPECT_EQ(shape(menu_entries(NativeMenu {}.action("A", in::Copy {}).separator())), "A |");
}

TEST(ContextMenu, DefaultInputMenuEnablesWhatTheInputAllows)
{
    struct Case {
        InputContextMenuState state;
        const char* shape;
    };
    // The second case shows that a masked field keeps Cut and Copy off despite a selection. In the
    // third, read-only turns off Cut, Paste and the code actions, although `can_show_code_actions`
    // is set, but leaves Copy and the definition row. In the fourth, `disabled` also turns off the
    // definition row, while Copy and Select All remain.
    const Case cases[] = {
        { {}, "(Cut) (Copy) Paste | Select All" },
        { { .has_selection = true, .masked = true }, "(Cut) (Copy) Paste | Select All" },
        { { .read_only = true, .code_editor = true, .has_selection = true, .can_go_to_definition = true,
              .can_show_code_actions = true },
            "Go to Definition (Show Code Actions) | (Cut) Copy (Paste) | Select All" },
        { { .disabled = true, .code_editor = true, .has_selection = true, .can_go_to_definition = true },
            "(Go to Definition) (Show Code Actions) | (Cut) Copy (Paste) | Select All" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shape(menu_entries(default_input_menu(c.state))), c.shape);
}

// A window whose content is a focused Field, with the component library's layers.
struct MenuWindow {
    gui::TestAppContext cx;
    gui::Entity<Field> field;
    std::optional<gui::TestWindow> window;
    // Set once the field exists; the tests compare the window's focus with it to see whether a
    // closed menu gave the focus back.
    std::optional<gui::FocusHandle> input_focus;

    MenuWindow()
    {
        ui_components::testing::init_app(cx);
        gui::WindowOptions options;
        options.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(800), gui::px(600) } };
        // The builder stores the entity while the window opens, so the tests hold the very Field
        // that the window shows.
        auto handle = ui_base::root::Root::open_window(cx.app(), options, [&](gui::Window&, gui::App& app) {
            field = app.new_entity<Field>([&](auto&) { return Field { app.focus_handle() }; });
            return field;
        });
        if (!handle)
            base::fatal("test window did not open", handle.error().chain());
        window.emplace(cx, *handle);
        cx.run_until_parked();
        input_focus = field.read(cx.app()).focus;
        // The field must have the focus before a menu opens, because that is where the tests
        // expect the chosen action to arrive and the focus to return.
        window->update([&](gui::Window& w, gui::App&) { w.focus(*input_focus); });
        cx.run_until_parked();
    }
    void show(NativeMenu menu, float x = 100, float y = 100)
    {
        // The menu is moved out of the parameter, so each call needs a freshly built one.
        window->update([&](gui::Window& w, gui::App& app) { show_context_menu(std::move(menu), w, app, { gui::px(x), gui::px(y) }); });
        cx.run_until_parked();
    }
    // Row `index` of the open menu (or of its submenu).
    const gui::ElementRecord& row(std::size_t index, bool in_submenu = false) const
    {
        // Rows of the menu and its submenu can end in the same "items/0"; the "submenu" part of
        // the id tells them apart. The "items/" prefix keeps index 2 from matching row 12.
        std::string suffix = "items/" + std::to_string(index);
        for (const auto& e : window->elements())
            if (e.global_id.ends_with(suffix) && (e.global_id.find("submenu") != std::string::npos) == in_submenu)
                return e;
        base::fatal("no such menu row", suffix);
    }
    std::vector<std::string> log() const { return *field.read(cx.app()).log; }
    bool input_focused() const { return window->window().input().is_focused(*input_focus); }
};

TEST(ContextMenu, ChoosingRunsTheActionInTheInputAndGivesFocusBack)
{
    MenuWindow f;
    auto& cx = f.cx;
    auto& window = *f.window;
    auto& field = f.field;
    auto input_focus = *f.input_focus;
    auto open = [&](InputContextMenuState state, float x, float y) {
        window.update([&](gui::Window& w, gui::App& app) {
            input_context_menu(std::nullopt, state, w, app, { gui::px(x), gui::px(y) });
        });
        cx.run_until_parked();
    };
    open({}, 100, 100);
    ASSERT_NE(window.try_find("popup-menu"), nullptr);
    ASSERT_TRUE(window.save_png(ui_components::testing::artefact_path("context-menu.png")));
    EXPECT_FALSE(window.window().input().is_focused(input_focus)) << "the menu takes the focus";
    // A second menu replaces the first, near the corner it is moved inside the window.
    open({ .has_selection = true }, 790, 590);
    // Opened at (790, 590) in an 800 by 600 window, the menu is shifted until 8 px remain on each
    // side: 800 - 8 = 792 and 600 - 8 = 592.
    const auto& box = window.find("popup-menu").bounds;
    EXPECT_EQ(box.right(), gui::px(792));
    EXPECT_EQ(box.bottom(), gui::px(592));

    // Row 0 can be chosen only because this menu was opened with a selection; with the default
    // state Cut is disabled.
    window.simulate_click(f.row(0).bounds.center()); // Cut
    cx.run_until_parked();
    EXPECT_EQ(*field.read(cx.app()).log, std::vector<std::string> { "cut" });
    EXPECT_EQ(window.try_find("popup-menu"), nullptr);
    EXPECT_TRUE(window.window().input().is_focused(input_focus));

    // Escape closes it too, and gives the focus back.
    open({}, 100, 100);
    window.simulate_keystrokes("escape");
    cx.run_until_parked();
    EXPECT_EQ(window.try_find("popup-menu"), nullptr);
    EXPECT_TRUE(window.window().input().is_focused(input_focus));

    // A press outside closes the menu without running anything.
    open({}, 100, 100);
    // The menu starts at y = 100, so a press at y = 50 falls above it.
    window.simulate_click({ gui::px(600), gui::px(50) });
    cx.run_until_parked();
    EXPECT_EQ(window.try_find("popup-menu"), nullptr);
    EXPECT_TRUE(window.window().input().is_focused(input_focus));
    // The one entry is the "cut" from the earlier click; a second would mean that Escape or the
    // outside press had run something.
    EXPECT_EQ(field.read(cx.app()).log->size(), 1u);

    // An empty menu shows nothing.
    window.update([&](gui::Window& w, gui::App& app) { show_context_menu(NativeMenu {}, w, app, {}); });
    cx.run_until_parked();
    EXPECT_EQ(window.try_find("popup-menu"), nullptr);
}

TEST(ContextMenu, KeyboardWalksRowsAndSubmenus)
{
    MenuWindow f;
    // Row indexes count the disabled row: Cut is 0, Disabled 1 and More 2; in the submenu Paste is
    // 0 and "Cut again" 1.
    auto menu = [] {
        return NativeMenu {}
            .action("Cut", in::Cut {})
            .action("Disabled", in::Copy {}, true)
            .submenu("More", NativeMenu {}.action("Paste", in::Paste {}).action("Cut again", in::Cut {}));
    };
    f.show(menu());
    auto open = [&] { return f.window->try_find("popup-menu") != nullptr; };
    // Down selects Cut, skips the disabled row to More; Right opens More at its first row.
    f.window->simulate_keystrokes("down down right");
    ASSERT_NE(f.window->try_find("submenu"), nullptr);
    // Paste is already selected when the submenu opens, so one Down reaches "Cut again". Had
    // nothing been selected, Down would stop at Paste and the log would read "paste".
    f.window->simulate_keystrokes("down enter");
    EXPECT_EQ(f.log(), std::vector<std::string> { "cut" }) << "the submenu's action runs in the input";
    EXPECT_FALSE(open());
    EXPECT_TRUE(f.input_focused());

    // Left leaves the submenu, Up wraps to the last row; Escape closes the whole chain.
    f.show(menu());
    f.window->simulate_keystrokes("up right left");
    EXPECT_TRUE(open());
    // More is still selected after Left, so Up skips the disabled row and lands on Cut, which logs
    // the second "cut".
    f.window->simulate_keystrokes("up enter");
    EXPECT_EQ(f.log(), (std::vector<std::string> { "cut", "cut" }));
    f.show(menu());
    f.window->simulate_keystrokes("up right escape");
    EXPECT_FALSE(open());
    EXPECT_TRUE(f.input_focused());
    // Still the two earlier cuts: Escape ran nothing, though a submenu row was selected.
    EXPECT_EQ(f.log().size(), 2u);

    // A press inside the menu but beside its rows (its padding) keeps it open.
    f.show(menu());
    auto items = f.window->find("items").bounds;
    // One pixel in from the corner of the list is inside its bounds but not yet on a row.
    f.window->simulate_click({ items.origin.x + gui::px(1), items.origin.y + gui::px(1) });
    EXPECT_TRUE(open());

    // The pointer: a click on the submenu row opens it, a click in it runs the row.
    f.show(menu());
    f.window->simulate_click(f.row(2).bounds.center());
    ASSERT_NE(f.window->try_find("submenu"), nullptr);
    // Moving first takes the pointer from the parent row into the submenu, so the click also shows
    // that the submenu stays open on the way.
    f.window->simulate_mouse_move(f.row(0, true).bounds.center());
    f.window->simulate_click(f.row(0, true).bounds.center());
    EXPECT_EQ(f.log(), (std::vector<std::string> { "cut", "cut", "paste" }));
    EXPECT_FALSE(open());
    EXPECT_TRUE(f.input_focused());
}
