/*
 * Places layers by window coordinates and hands subtrees to the window to be drawn later. Anchored
 * lays its children out under an absolute node and shifts them as one block in prepaint; paint
 * needs no shift, since each child keeps the bounds of its prepaint. Deferred lays its child out
 * in place, gives it to the window in prepaint, and in paint only links the layer to the dispatch
 * tree.
 */
#include "gui/elements/anchored.hpp"

#include <algorithm>

#include "gui/window.hpp"

namespace gui {

Anchored anchored() { return Anchored {}; }

Anchored&& Anchored::child(AnyElement child) &&
{
    m_children.push_back(std::move(child));
    return std::move(*this);
}

Anchored&& Anchored::anchor(Corner corner) &&
{
    m_corner = corner;
    return std::move(*this);
}

Anchored&& Anchored::position(Point<Pixels> position) &&
{
    m_position = position;
    return std::move(*this);
}

Anchored&& Anchored::offset(Point<Pixels> offset) &&
{
    m_offset = offset;
    return std::move(*this);
}

Anchored&& Anchored::snap_to_window(Pixels margin) &&
{
    m_snap_margin = margin;
    return std::move(*this);
}

LayoutId Anchored::request_layout(Window& window, App& app)
{
    std::vector<LayoutId> ids;
    for (auto& c : m_children)
        ids.push_back(c.request_layout(window, app));
    Style style;
    style.position = Position::Absolute;
    return window.request_layout(style, ids);
}

void Anchored::prepaint(Bounds<Pixels> bounds, Window& window, App& app)
{
    // Without children there is no layer to place, and front() below needs at least one.
    if (m_children.empty())
        return;
    // The layer is the union of its children.
    Bounds<Pixels> layer = window.layout_bounds(m_children.front().layout_id());
    for (auto& c : m_children) {
        Bounds<Pixels> b = window.layout_bounds(c.layout_id());
        Point<Pixels> lo { std::min(layer.left(), b.left()), std::min(layer.top(), b.top()) };
        Point<Pixels> hi { std::max(layer.right(), b.right()), std::max(layer.bottom(), b.bottom()) };
        layer = Bounds<Pixels>::from_corners(lo, hi);
    }
    // The chosen corner lands on this point: a layer of 80 by 40 anchored BottomRight at (200,
    // 100) starts at (120, 60).
    Point<Pixels> at = m_position.value_or(bounds.origin) + m_offset;
    if (m_corner == Corner::TopRight || m_corner == Corner::BottomRight)
        at.x -= layer.size.width;
    if (m_corner == Corner::BottomLeft || m_corner == Corner::BottomRight)
        at.y -= layer.size.height;
    if (m_snap_margin) {
        Size<Pixels> view = window.viewport_size();
        Pixels m = *m_snap_margin;
        // The outer max has the last word. In a view 300 wide with margin 8, a layer 100 wide at
        // 250 moves to 192; one 400 wide would get -108 and ends at 8.
        at.x = std::max(m, std::min(at.x, view.width - m - layer.size.width));
        at.y = std::max(m, std::min(at.y, view.height - m - layer.size.height));
    }
    Point<Pixels> delta = at - layer.origin;
    window.push_window_content_mask();
    window.push_element_offset(delta);
    for (auto& c : m_children)
        c.prepaint(window, app);
    window.pop_element_offset();
    window.pop_content_mask();
}

void Anchored::paint(Bounds<Pixels>, Window& window, App& app)
{
    window.push_window_content_mask();
    for (auto& c : m_children)
        c.paint(window, app);
    window.pop_content_mask();
}

Deferred deferred(AnyElement child) { return Deferred(std::move(child)); }

Deferred&& Deferred::priority(int priority) &&
{
    m_priority = priority;
    return std::move(*this);
}

LayoutId Deferred::request_layout(Window& window, App& app) { return m_child.request_layout(window, app); }

void Deferred::prepaint(Bounds<Pixels> bounds, Window& window, App&)
{
    // The child is moved out, so this element has nothing of its own left to paint.
    m_layer = window.defer_draw(std::move(m_child), bounds.origin, m_priority);
}

void Deferred::paint(Bounds<Pixels>, Window& window, App&)
{
    // This waits for paint because divs open their dispatch nodes there; during prepaint the
    // surrounding node does not exist yet.
    if (m_layer)
        window.set_deferred_dispatch_parent(*m_layer, window.input().dispatch_tree().current());
}

} // namespace gui
