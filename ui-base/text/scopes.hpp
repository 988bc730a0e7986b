// The scopes rich text draws in: while a view's content is prepainted and painted the view is
// the current rich text view, and while a scrolling container's content is (a table that
// scrolls sideways, a code block that scrolls), its bounds are the innermost visible region.
// Both live as stacks in the library's shared state, so that a flow deep inside finds them.
#pragma once

#include <optional>

#include "gui/element.hpp"
#include "gui/entity.hpp"
#include "gui/geometry.hpp"

namespace ui_base::text {

// Makes `view` the current rich text view for one child.
class ViewScope : public gui::Element {
public:
    ViewScope(gui::AnyEntity view, gui::AnyElement child);
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void for_each_child(const std::function<void(gui::AnyElement&)>& visit) override { visit(m_child); }

private:
    gui::AnyEntity m_view;
    gui::AnyElement m_child;
};

// Makes its own bounds the innermost visible region for one child: pushed before the child
// is prepainted, and the bounds of that prepaint pushed again before it paints.
class ClipScope : public gui::Element {
public:
    explicit ClipScope(gui::AnyElement child);
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void for_each_child(const std::function<void(gui::AnyElement&)>& visit) override { visit(m_child); }

private:
    gui::AnyElement m_child;
    gui::Bounds<gui::Pixels> m_bounds {};
};

// The rich text view whose content is being prepainted or painted, if any.
std::optional<gui::AnyEntity> current_text_view(gui::App& app);
// What of the window shows there: the content mask within the innermost scrolling container.
gui::Bounds<gui::Pixels> visible_region(gui::Window& window, gui::App& app);

} // namespace ui_base::text
