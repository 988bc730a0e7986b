// Right-click menus: views describe one as a plain NativeMenu and ask for it at a point of a
// window; the window's FallbackMenuOverlay (its window state's topmost layer) shows it there as
// a PopupMenu, whose chosen action runs from the element that had the focus when the menu
// opened, and which gives the focus back when it closes. The text inputs' default menu is
// built here too.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/action.hpp"
#include "gui/focus.hpp"
#include "gui/forward.hpp"
#include "gui/geometry.hpp"
#include "ui-components/menu/popup_menu.hpp"

namespace ui_components::menu {

struct NativeMenu;

struct NativeSeparator {
    bool operator==(const NativeSeparator&) const = default;
};
struct NativeAction {
    std::string label;
    std::optional<gui::Action> action {};
    bool disabled { false };
    bool checked { false };
    std::optional<std::string> icon {}; // an icon asset path
};
struct NativeSubmenu {
    std::string label;
    bool disabled { false };
    std::shared_ptr<NativeMenu> items;
};
using NativeMenuItem = std::variant<NativeSeparator, NativeAction, NativeSubmenu>;

struct NativeMenu {
    std::vector<NativeMenuItem> items;

    NativeMenu&& action(std::string label, std::optional<gui::Action> action, bool disabled = false) &&;
    NativeMenu&& separator() &&;
    NativeMenu&& submenu(std::string label, NativeMenu items, bool disabled = false) &&;
};

// The menu as the overlay shows it: separators cleaned up, items without an action dropped.
struct MenuEntry {
    enum class Kind { Separator, Action, Submenu };
    Kind kind { Kind::Action };
    std::string label {};
    std::optional<gui::Action> action {};
    bool disabled { false };
    bool checked { false };
    std::optional<std::string> icon {};
    std::vector<MenuEntry> submenu {};
};
std::vector<MenuEntry> menu_entries(const NativeMenu& menu);

// The popup menu of a cleaned-up entry list, with a menu of its own for each submenu. Chosen
// actions run from `action_context`, and the focus goes back to it when the menu closes.
gui::Entity<PopupMenu> build_popup_menu(
    const std::vector<MenuEntry>& entries, std::optional<gui::FocusHandle> action_context, gui::App& app);

// One window's in-window menu: closed, or a popup menu open at a point until it dismisses
// itself (an item chosen, Escape, a press outside).
class FallbackMenuOverlay {
public:
    struct Open {
        gui::Entity<PopupMenu> menu;
        gui::Point<gui::Pixels> position;
        gui::Subscription dismiss_subscription;
    };

    FallbackMenuOverlay() = default;

    bool is_open() const { return m_open.has_value(); }
    const std::optional<Open>& open() const { return m_open; }

    // Replaces any open menu; the focus moves into the new one.
    void show(std::vector<MenuEntry> entries, gui::Point<gui::Pixels> position, gui::Window& window,
        gui::Context<FallbackMenuOverlay>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<FallbackMenuOverlay>& cx);

private:
    std::optional<Open> m_open;
};

// Shows `menu` at `position` in the window's fallback menu overlay; an empty menu, or a window
// without a window state, shows nothing.
void show_context_menu(NativeMenu menu, gui::Window& window, gui::App& app, gui::Point<gui::Pixels> position);

// What a text input reports when the user asks for its context menu.
struct InputContextMenuState {
    bool disabled { false };
    bool read_only { false };
    bool code_editor { false };
    bool has_selection { false };
    bool masked { false };
    bool can_go_to_definition { false };
    bool can_show_code_actions { false };
};
using MenuBuilder = std::function<NativeMenu(NativeMenu, gui::Window&, gui::App&)>;

// The input's menu: its own builder's, else Cut, Copy, Paste, Select All (and in code editors
// Go to Definition and Show Code Actions first).
NativeMenu default_input_menu(const InputContextMenuState& state);
void input_context_menu(const std::optional<MenuBuilder>& custom, const InputContextMenuState& state,
    gui::Window& window, gui::App& app, gui::Point<gui::Pixels> position);

} // namespace ui_components::menu
