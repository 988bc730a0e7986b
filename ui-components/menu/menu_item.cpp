/*
 * Draws one menu row and turns pointer events over it into hover and click calls, and works out
 * where a submenu goes beside its menu. The setters collect the row's content, state and handlers,
 * and rendering consumes them: it styles the box, wraps it in an interactive element with an
 * accessibility node, and moves the handlers into one mouse listener.
 */
#include "ui-components/menu/menu_item.hpp"

#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/window.hpp"
#include "gui/window_input.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::menu {

MenuItemElement&& MenuItemElement::disabled(bool value) &&
{
    m_disabled = value;
    return std::move(*this);
}

MenuItemElement&& MenuItemElement::selected(bool value) &&
{
    m_selected = value;
    return std::move(*this);
}

MenuItemElement&& MenuItemElement::toggled(std::optional<bool> value) &&
{
    m_toggled = value;
    return std::move(*this);
}

MenuItemElement&& MenuItemElement::on_click(Handler handler) &&
{
    m_click = std::move(handler);
    return std::move(*this);
}

MenuItemElement&& MenuItemElement::on_hover(HoverHandler handler) &&
{
    m_hover = std::move(handler);
    return std::move(*this);
}

MenuItemElement&& MenuItemElement::child(gui::AnyElement child) &&
{
    m_children.push_back(std::move(child));
    return std::move(*this);
}

gui::AnyElement MenuItemElement::render(gui::Window& window, gui::App& app) &&
{
    const auto& theme = theme::Theme::global(app);
    using theme::ColorSlot;
    gui::Div row = gui::h_flex();
    // The index doubles as the element id, so rows under the same parent need different indices.
    row.id(gui::ElementId(static_cast<std::int64_t>(m_index)))
        .gap_x(gui::rems(0.25f))
        .padding_y(gui::rems(0.25f))
        .padding_x(gui::rems(0.5f))
        .text_size(gui::rems(1))
        .text_color(theme.color(ColorSlot::Foreground))
        .relative()
        .items_center()
        .justify_between();
    row.style().refine(m_style);
    // Applied after the caller's style so that the state colours win. Disabled takes precedence
    // over selected: such a row gets no highlight, though its accessibility node still reports it
    // as selected.
    if (m_disabled)
        row.text_color(theme.color(ColorSlot::MutedForeground));
    else if (m_selected)
        row.bg(theme.fill(ColorSlot::AccentBackground).background).text_color(theme.color(ColorSlot::AccentForeground));
    row.children(std::move(m_children));

    gui::Interactive element = gui::interactive(gui::AnyElement(std::move(row)));
    bool enabled = !m_disabled;
    std::move(element).accessible(gui::AccessibleRole::MenuItem,
        [toggled = m_toggled, selected = m_selected](gui::AccessibilityNode& node) {
            node.selected = selected;
            // An empty value leaves the node's toggled state unset, which differs from Off: the
            // row is not a toggle at all.
            if (toggled)
                node.toggled = *toggled ? gui::Toggled::On : gui::Toggled::Off;
        });
    auto click = std::move(m_click);
    auto hover = std::move(m_hover);
    // The listener outlives this call, so it holds pointers; the window and the app must outlive
    // the listener.
    gui::Window* w = &window;
    gui::App* a = &app;
    std::move(element).on_mouse([enabled, click, hover, w, a](const gui::PlatformInput& event, bool over, gui::DispatchContext& cx) {
        // Acting in one dispatch phase keeps a single event from calling the handlers twice.
        if (cx.phase() != gui::DispatchPhase::Bubble)
            return;
        if (std::holds_alternative<gui::MouseMoveEvent>(event)) {
            // Called on every move, also with false while the pointer is elsewhere and also for
            // disabled rows, so the handler must cope with repeated values.
            if (hover)
                hover(over, *w, *a);
        } else if (auto* down = std::get_if<gui::MouseDownEvent>(&event)) {
            if (enabled && over && down->button == gui::MouseButton::Left)
                cx.stop_propagation();
        } else if (auto* up = std::get_if<gui::MouseUpEvent>(&event)) {
            // The click fires on release and no press is remembered, so a left button pressed
            // elsewhere and released over an enabled row also chooses it.
            if (enabled && over && up->button == gui::MouseButton::Left && click) {
                cx.stop_propagation();
                cx.prevent_default();
                click(*w, *a);
            }
        }
    });
    return gui::AnyElement(std::move(element));
}

// A submenu width of zero or less counts as the menu's own width. With a menu at x 100, width 200,
// no submenu width and rem 16, the right side needs 100 + 200 + 200 = 500: a 600 wide viewport
// gives a left corner at offset 200 - 8 = 192, a 450 wide one a right corner at -16. Right to
// left, 100 - 200 is below 0, so it opens to the right.
SubmenuAnchor submenu_placement(gui::Bounds<gui::Pixels> menu, float submenu_width, gui::Size<gui::Pixels> viewport,
    float rem, bool rtl)
{
    float left = menu.origin.x.value, w = menu.size.width.value;
    float sw = submenu_width > 0 ? submenu_width : w;
    bool open_left = rtl ? !(left - sw < 0) : left + w + sw > viewport.width.value;
    bool bottom = menu.origin.y.value + menu.size.height.value > viewport.height.value;
    using C = SubmenuAnchor::Corner;
    if (open_left)
        return { bottom ? C::BottomRight : C::TopRight, -1 * rem };
    return { bottom ? C::BottomLeft : C::TopLeft, w - 0.5f * rem };
}

} // namespace ui_components::menu
