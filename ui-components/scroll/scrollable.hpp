// `Scrollable` turns an owner's box into a scrolled area with an overlaid scrollbar, elastic
// edges (when asked) and, for horizontal strips, mouse-wheel scrolling sideways; the scroll
// handle and its state belong to the scrollable, under its id. `ScrollbarLayer` is the bare
// overlay for an owner that keeps its own handle (the popup menu). Dialog bodies and sheets
// scroll in a vertical Scrollable.
#pragma once

#include <optional>
#include <source_location>

#include "gui/element.hpp"
#include "gui/elements/div.hpp"
#include "gui/scroll.hpp"
#include "ui-base/scroll/scrollbar.hpp"

namespace ui_components::scroll {

using ui_base::scrollbar::ScrollbarAxis;

class Scrollable : public gui::Element {
public:
    Scrollable(gui::Div content, ScrollbarAxis axis, std::source_location at = std::source_location::current());

    Scrollable&& id(gui::ElementId id) &&;
    Scrollable&& bounce(bool enabled) &&;

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;

    // The handle of the last frame, for tests and owners that scroll programmatically.
    static std::optional<gui::ScrollHandle> handle_of(gui::Window& window, const std::string& global_id);

private:
    gui::Div m_content;
    gui::ElementId m_id;
    ScrollbarAxis m_axis;
    std::optional<bool> m_bounce;
    gui::AnyElement m_tree;
};

class ScrollbarLayer : public gui::Element {
public:
    ScrollbarLayer(gui::ElementId id, gui::ScrollHandle handle, ScrollbarAxis axis);

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;

private:
    gui::AnyElement m_tree;
};

inline Scrollable v_scrollable(gui::Div content, std::source_location at = std::source_location::current())
{
    return Scrollable(std::move(content), ScrollbarAxis::Vertical, at);
}
inline Scrollable h_scrollable(gui::Div content, std::source_location at = std::source_location::current())
{
    return Scrollable(std::move(content), ScrollbarAxis::Horizontal, at);
}

} // namespace ui_components::scroll
