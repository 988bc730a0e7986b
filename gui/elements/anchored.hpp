// Layers positioned in window coordinates, taken out of the normal layout: menus at the mouse,
// popovers at a corner of their trigger, hovers kept a margin inside the window. Usually
// wrapped in `deferred` so that they paint above the rest and escape the parents' clips.
// `deferred(child).priority(n)` paints its child after the main tree in ascending priority.
#pragma once

#include <optional>
#include <vector>

#include "gui/element.hpp"

namespace gui {

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

class Anchored : public Element {
public:
    Anchored&& child(AnyElement child) &&;
    // Which corner of the layer sits at the position.
    Anchored&& anchor(Corner corner) &&;
    // In window coordinates; by default where the layer was laid out.
    Anchored&& position(Point<Pixels> position) &&;
    Anchored&& offset(Point<Pixels> offset) &&;
    // Keeps the layer inside the window, `margin` away from its edges (the left and top edges
    // win when the layer is larger than the window).
    Anchored&& snap_to_window(Pixels margin = px(0)) &&;

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<Pixels> bounds, Window& window, App& app) override;
    void paint(Bounds<Pixels> bounds, Window& window, App& app) override;

private:
    std::vector<AnyElement> m_children;
    Corner m_corner { Corner::TopLeft };
    std::optional<Point<Pixels>> m_position;
    Point<Pixels> m_offset {};
    std::optional<Pixels> m_snap_margin;
};

Anchored anchored();

class Deferred : public Element {
public:
    explicit Deferred(AnyElement child)
        : m_child(std::move(child))
    {
    }
    Deferred&& priority(int priority) &&;

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<Pixels> bounds, Window& window, App& app) override;
    void paint(Bounds<Pixels> bounds, Window& window, App& app) override;

private:
    AnyElement m_child;
    int m_priority { 0 };
    std::optional<std::size_t> m_layer;
};

Deferred deferred(AnyElement child);

} // namespace gui
