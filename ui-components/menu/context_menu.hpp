// Context menus: any element becomes a target for a right click or a long press, which opens
// a popup menu at the pointer with items from the owner's builder. The menu's shortcuts are
// looked up at the element, and the focus returns to where it was before the menu opened.
// File panels, pane tabs, the toolbar and text inputs wrap their elements in it.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "gui/element.hpp"
#include "gui/elements/anchored.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/focus.hpp"
#include "ui-components/menu/popup_menu.hpp"

namespace ui_components::menu {

// What one context-menu element keeps across frames, shared with its listeners.
struct ContextMenuShared {
    std::optional<gui::Subscription> dismiss_subscription;
    std::optional<gui::FocusHandle> focus_handle;
    std::optional<gui::Entity<PopupMenu>> menu;
    gui::Point<gui::Pixels> position {};
    bool open { false };
};

// The corner of a menu at the pointer in a right-to-left layout: left and right swap.
gui::Corner mirror_anchor(gui::Corner corner);

class ContextMenu : public gui::Element {
public:
    using Builder = std::function<PopupMenu(PopupMenu, gui::Window&, gui::Context<PopupMenu>&)>;

    ContextMenu(gui::ElementId id, gui::AnyElement element);
    ContextMenu&& menu(Builder builder) &&;
    // Which corner of the menu sits at the pointer.
    ContextMenu&& anchor(gui::Corner corner) &&;
    // Opens the menu in this frame, as a key asks (Shift+F10, the Menu key), at the element's
    // left edge, unless it is open already.
    ContextMenu&& open_by_key(bool open) &&;

    const gui::ElementId* element_id() const override { return &m_id; }
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;

    // Opens a menu at `position` once the current event has been handled.
    static void open_at(const std::shared_ptr<ContextMenuShared>& shared, std::shared_ptr<const Builder> builder,
        gui::Point<gui::Pixels> position, gui::Window& window, gui::App& app);

private:
    gui::ElementId m_id;
    std::optional<gui::AnyElement> m_element;
    std::optional<gui::AnyElement> m_inner;
    std::shared_ptr<const Builder> m_builder;
    gui::Corner m_corner { gui::Corner::TopLeft };
    bool m_open_by_key { false };
    std::shared_ptr<ContextMenuShared> m_shared;
};

} // namespace ui_components::menu
