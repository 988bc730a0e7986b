// One row of a popup menu as drawn: its box, highlight, disabled look and pointer handling,
// and the placement of a menu's submenus beside it. PopupMenu::render builds the rows.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "gui/element.hpp"
#include "gui/geometry.hpp"
#include "gui/styled.hpp"
#include "ui-components/menu/popup_menu.hpp"

namespace ui_components::menu {

class MenuItemElement : public gui::Styled<MenuItemElement> {
public:
    using Handler = std::function<void(gui::Window&, gui::App&)>;
    using HoverHandler = std::function<void(bool hovered, gui::Window&, gui::App&)>;

    explicit MenuItemElement(std::size_t index)
        : m_index(index)
    {
    }
    MenuItemElement&& disabled(bool value) &&;
    MenuItemElement&& selected(bool value) &&;
    MenuItemElement&& toggled(std::optional<bool> value) &&;
    MenuItemElement&& on_click(Handler handler) &&;
    MenuItemElement&& on_hover(HoverHandler handler) &&;
    MenuItemElement&& child(gui::AnyElement child) &&;
    gui::StyleRefinement& style() { return m_style; }

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    std::size_t m_index;
    gui::StyleRefinement m_style;
    std::vector<gui::AnyElement> m_children;
    Handler m_click;
    HoverHandler m_hover;
    std::optional<bool> m_toggled;
    bool m_disabled { false };
    bool m_selected { false };
};

// Where a menu opens its submenus: beside its right edge unless the submenu would leave the
// window (or, right to left, beside its left edge unless it would), anchored by a bottom
// corner when the menu reaches below the window.
SubmenuAnchor submenu_placement(gui::Bounds<gui::Pixels> menu, float submenu_width, gui::Size<gui::Pixels> viewport,
    float rem, bool rtl);

} // namespace ui_components::menu
