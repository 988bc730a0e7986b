// Dropdown menus: a button that opens a popup menu in a popover beside itself. The menu is
// built from the owner's builder when the popover opens, kept while it stays open (so its
// highlighted row survives re-renders) and dropped when it is dismissed, which also closes
// the popover. Its shortcuts are those that apply at the trigger. Used by the hex view and
// the toolbar.
#pragma once

#include <functional>
#include <memory>

#include "gui/element.hpp"
#include "ui-components/button/button.hpp"
#include "ui-components/menu/popup_menu.hpp"
#include "ui-components/popover.hpp"

namespace ui_components::menu {

// What a dropdown keeps between frames: the menu shown while it is open.
struct DropdownMenuState {
    std::optional<gui::Entity<PopupMenu>> menu;
};

class DropdownMenuPopover {
public:
    using Builder = std::function<PopupMenu(PopupMenu, gui::Window&, gui::Context<PopupMenu>&)>;
    using OpenChange = std::function<void(bool open, gui::Window&, gui::App&)>;

    // Callers build the id as "dropdown-menu:" followed by a key of their own.
    DropdownMenuPopover(gui::ElementId id, Button trigger, Builder builder);
    DropdownMenuPopover&& on_open_change(OpenChange callback) &&;
    DropdownMenuPopover&& anchor(PopoverAnchor anchor) &&;

    // The dropdown's state in the window being rendered (for owners and tests).
    static gui::Entity<DropdownMenuState> state(gui::Window& window, gui::App& app, const gui::ElementId& id);

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::ElementId m_id;
    Button m_trigger;
    std::shared_ptr<const Builder> m_builder;
    std::shared_ptr<OpenChange> m_on_open_change;
    PopoverAnchor m_anchor { PopoverAnchor::TopLeft };
};

} // namespace ui_components::menu
