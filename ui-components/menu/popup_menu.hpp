// The state of one floating menu: its items (commands, labels, separators, custom rows and
// submenus), the highlighted row, keyboard and pointer navigation, activation, the chain of
// open submenus and dismissal with the focus handed back. Context and dropdown menus and the
// in-window menu bar open it; owners learn that it closed from its DismissEvent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gui/action.hpp"
#include "gui/app.hpp"
#include "gui/elements/div.hpp"
#include "gui/focus.hpp"
#include "gui/geometry.hpp"
#include "gui/keymap.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/size.hpp"

namespace ui_components::menu {

// Menus emit the framework's dismiss event when they close.
using DismissEvent = gui::DismissEvent;

// How a row was activated: a click event, or the keyboard's confirm.
struct MenuClick {
    bool from_keyboard { false };
};

// What a menu needs of the window that shows it: where the focus is, moving it, and
// dispatching an item's action from the focused element.
class MenuHost {
public:
    virtual ~MenuHost() = default;
    virtual std::optional<gui::FocusId> focused() const = 0;
    virtual void focus(const gui::FocusHandle& handle) = 0;
    // Whether the focus is at or inside the element that tracks `handle`.
    virtual bool contains_focused(const gui::FocusHandle& handle) const = 0;
    virtual bool last_input_was_key_press() const = 0;
    virtual void dispatch_action(gui::Action action) = 0;
};

// The host of a menu shown in a window: the window's own focus and dispatch.
class WindowMenuHost final : public MenuHost {
public:
    explicit WindowMenuHost(gui::Window& window)
        : m_window(window)
    {
    }
    std::optional<gui::FocusId> focused() const override;
    void focus(const gui::FocusHandle& handle) override;
    bool contains_focused(const gui::FocusHandle& handle) const override;
    bool last_input_was_key_press() const override;
    void dispatch_action(gui::Action action) override;

private:
    gui::Window& m_window;
};

class PopupMenu;

// The default bindings of key context "PopupMenu", installed with the library's others.
std::vector<gui::KeyBinding> popup_menu_key_bindings();

struct PopupMenuItem {
    enum class Kind : std::uint8_t { Separator, Label, Item, ElementItem, Submenu };
    using ClickHandler = std::function<void(const MenuClick&, MenuHost&, gui::App&)>;
    using RenderFn = std::function<gui::AnyElement(gui::Window&, gui::App&)>;

    Kind kind { Kind::Item };
    bool disabled { false };
    bool checked { false };
    bool is_link { false };
    std::optional<gui::Action> action {};
    std::shared_ptr<ClickHandler> handler {};
    std::string label {};
    std::optional<Icon> icon {};
    RenderFn render {};
    std::optional<gui::Entity<PopupMenu>> submenu {};

    static PopupMenuItem separator() { return { .kind = Kind::Separator }; }
    static PopupMenuItem heading(std::string text) { return { .kind = Kind::Label, .label = std::move(text) }; }
    static PopupMenuItem item(std::string label) { return { .kind = Kind::Item, .label = std::move(label) }; }
    static PopupMenuItem element(RenderFn render) { return { .kind = Kind::ElementItem, .render = std::move(render) }; }
    static PopupMenuItem submenu_item(std::string label, gui::Entity<PopupMenu> menu)
    {
        return { .kind = Kind::Submenu, .label = std::move(label), .submenu = std::move(menu) };
    }

    PopupMenuItem&& set_disabled(bool value = true) &&;
    PopupMenuItem&& set_checked(bool value = true) &&;
    PopupMenuItem&& set_link(bool value = true) &&;
    PopupMenuItem&& set_action(gui::Action value) &&;
    PopupMenuItem&& on_click(ClickHandler handler) &&;
    PopupMenuItem&& set_icon(Icon value) &&;

    bool is_selectable() const;
};

// Which corner of the menu its submenus anchor to, and their horizontal offset.
struct SubmenuAnchor {
    enum class Corner : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };
    Corner corner { Corner::TopLeft };
    float offset { 0 };
    bool is_right() const { return corner == Corner::TopRight || corner == Corner::BottomRight; }
};

class PopupMenu : public gui::EventEmitter<DismissEvent> {
public:
    using Builder = std::function<PopupMenu(PopupMenu, gui::Context<PopupMenu>&)>;

    explicit PopupMenu(gui::FocusHandle focus_handle);
    // A new menu entity filled by `builder`.
    static gui::Entity<PopupMenu> build(gui::App& app, gui::FocusHandle focus_handle, const Builder& builder);
    static gui::Entity<PopupMenu> build(gui::App& app, const Builder& builder)
    {
        return build(app, app.focus_handle(), builder);
    }

    // ---- builders ----
    PopupMenu&& item(PopupMenuItem item) &&;
    // Only between items: never first, never two in a row.
    PopupMenu&& separator() &&;
    PopupMenu&& checkable(std::size_t index) &&;
    PopupMenu&& set_action_context(gui::FocusHandle handle) &&;
    PopupMenu&& set_min_width(float px) &&;
    PopupMenu&& set_max_width(float px) &&;
    PopupMenu&& set_max_height(float px) &&;
    PopupMenu&& set_scrollable(bool value = true) &&;
    PopupMenu&& set_check_side_right(bool value = true) &&;
    PopupMenu&& set_external_link_icon(bool value) &&;
    PopupMenu&& set_size(ComponentSize value) &&;

    // The opener's focus (a context for shortcut labels) and the focus to return to on
    // dismissal; both pass down to every submenu.
    void set_owner_focus(const gui::FocusHandle& handle, gui::App& app);
    void set_restore_focus(const gui::FocusHandle& handle, gui::App& app);

    // ---- navigation and activation ----
    void select_index(std::size_t index, gui::Context<PopupMenu>& cx);
    void select_down(gui::Context<PopupMenu>& cx);
    void select_up(gui::Context<PopupMenu>& cx);
    enum class Propagate { Stop, Continue };
    Propagate select_left(MenuHost& host, gui::Context<PopupMenu>& cx);
    Propagate select_right(MenuHost& host, gui::Context<PopupMenu>& cx);
    void confirm(const MenuClick& click, MenuHost& host, gui::Context<PopupMenu>& cx);
    void click_item(std::size_t index, MenuHost& host, gui::Context<PopupMenu>& cx);
    void dismiss(MenuHost& host, gui::Context<PopupMenu>& cx);
    void hover_row(std::size_t index, bool hovered, MenuHost& host, gui::Context<PopupMenu>& cx);
    void press_outside(gui::Point<gui::Pixels> position, MenuHost& host, gui::Context<PopupMenu>& cx);
    bool open_selected_submenu(MenuHost& host, gui::Context<PopupMenu>& cx);
    bool unselect_submenu(gui::Context<PopupMenu>& cx);

    // The menu surface with its rows, and the layer of the open submenu.
    gui::AnyElement render(gui::Window& window, gui::Context<PopupMenu>& cx);
    // The pointer moved over or off row `index` (hover_row runs on a change only).
    void pointer_over_row(std::size_t index, bool over, MenuHost& host, gui::Context<PopupMenu>& cx);

    // The submenu's link to this menu, made when this menu renders.
    void link_submenus(gui::Context<PopupMenu>& cx);
    // The focus handle items' actions run from: this menu's, else the nearest parent's.
    std::optional<gui::FocusHandle> resolved_action_context(const gui::App& app) const;

    const gui::FocusHandle& focus_handle() const { return m_focus_handle; }
    const std::vector<PopupMenuItem>& items() const { return m_items; }
    std::optional<std::size_t> selected_index() const { return m_selected; }
    const std::set<std::size_t>& checkable_items() const { return m_checkable; }
    std::optional<gui::WeakEntity<PopupMenu>> parent_menu() const { return m_parent; }
    std::int32_t layer_priority() const { return m_layer_priority; }
    ComponentSize size() const { return m_size; }
    bool scrollable() const { return m_scrollable; }
    bool check_side_right() const { return m_check_side_right; }
    bool external_link_icon() const { return m_external_link_icon; }
    std::optional<float> min_width() const { return m_min_width; }
    std::optional<float> max_width() const { return m_max_width; }
    std::optional<float> max_height() const { return m_max_height; }
    const std::optional<gui::FocusHandle>& owner_focus() const { return m_owner_focus; }
    const std::optional<gui::FocusHandle>& restore_focus() const { return m_restore_focus; }
    const gui::ScrollHandle& scroll_handle() const { return m_scroll_handle; }
    gui::Bounds<gui::Pixels> bounds() const { return m_bounds; }
    void set_bounds(gui::Bounds<gui::Pixels> bounds) { m_bounds = bounds; }
    SubmenuAnchor submenu_anchor() const { return m_submenu_anchor; }
    void set_submenu_anchor(SubmenuAnchor anchor) { m_submenu_anchor = anchor; }
    std::uint8_t& scroll_to_checked_attempts() { return m_scroll_to_checked_attempts; }
    std::uint8_t scroll_to_checked_attempts() const { return m_scroll_to_checked_attempts; }

private:
    const PopupMenuItem* selected_item() const;
    // A long menu opens with its first checked row at the top, trying for a few frames.
    void scroll_to_checked(gui::Window& window);
    bool parent_opens_left(const gui::App& app) const;
    void focus_parent_menu(MenuHost& host, gui::Context<PopupMenu>& cx);
    void dispatch_item_action(const gui::Action& action, MenuHost& host, gui::App& app);
    gui::AnyElement render_item(std::size_t index, bool icon_column, gui::Window& window, gui::Context<PopupMenu>& cx);
    std::optional<gui::AnyElement> shortcut_for(const gui::Action& action, gui::Window& window, gui::App& app) const;

    gui::FocusHandle m_focus_handle;
    std::vector<PopupMenuItem> m_items;
    std::optional<std::size_t> m_selected;
    std::set<std::size_t> m_checkable;
    std::optional<gui::FocusHandle> m_action_context;
    std::optional<gui::FocusHandle> m_restore_focus;
    std::optional<gui::FocusHandle> m_owner_focus;
    std::optional<gui::WeakEntity<PopupMenu>> m_parent;
    std::int32_t m_layer_priority { 100 };
    ComponentSize m_size { ComponentSize::medium() };
    std::optional<float> m_min_width;
    std::optional<float> m_max_width;
    std::optional<float> m_max_height;
    bool m_scrollable { false };
    bool m_check_side_right { false };
    bool m_external_link_icon { true };
    std::uint8_t m_scroll_to_checked_attempts { 4 };
    gui::ScrollHandle m_scroll_handle;
    gui::Bounds<gui::Pixels> m_bounds {};
    SubmenuAnchor m_submenu_anchor {};
    std::optional<std::size_t> m_pointer_row;
};

} // namespace ui_components::menu
