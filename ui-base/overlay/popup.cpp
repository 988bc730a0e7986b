/*
 * Works out where a floating box goes relative to its anchor and keeps it within the window's
 * margins. Free functions turn a placement into a point or a side and then into a top-left origin,
 * which fit_in_window clamps. PopupLayer applies them in prepaint, once its children have sizes,
 * and shifts the children from where layout put them. Popup wraps the trigger, measures the
 * wrapper, keeps those bounds for the next frame and passes the content to a deferred PopupLayer.
 * Shared cells carry the new measurement to the layer within the same frame.
 */
#include "ui-base/overlay/popup.hpp"

#include <algorithm>
#include <cmath>

#include "gui/context.hpp"
#include "gui/elements/anchored.hpp"
#include "gui/window.hpp"
#include "ui-base/root/init.hpp"
#include "ui-base/root/render_state.hpp"

namespace ui_base::popup {

using gui::Bounds;
using gui::Pixels;
using gui::Point;
using gui::px;
using gui::Size;

// Only the horizontal part flips for right-to-left layouts. The centred Top and Bottom are
// symmetric and come back unchanged.
PopupPlacement mirror_placement(PopupPlacement placement, bool rtl)
{
    if (!rtl)
        return placement;
    switch (placement) {
    case PopupPlacement::BottomStart:
        return PopupPlacement::BottomEnd;
    case PopupPlacement::BottomEnd:
        return PopupPlacement::BottomStart;
    case PopupPlacement::TopStart:
        return PopupPlacement::TopEnd;
    case PopupPlacement::TopEnd:
        return PopupPlacement::TopStart;
    case PopupPlacement::Right:
        return PopupPlacement::Left;
    case PopupPlacement::Left:
        return PopupPlacement::Right;
    case PopupPlacement::Bottom:
    case PopupPlacement::Top:
        break;
    }
    return placement;
}

// Gives the point that the popup's matching corner or edge centre touches, not the popup's origin.
// `d` pushes it away from the anchor. For an anchor at (100, 50) sized 80 by 20 and d = 4,
// BottomEnd gives (180, 74) and Left gives (96, 60).
Point<Pixels> anchor_point(PopupPlacement placement, Bounds<Pixels> a, float d)
{
    float x = a.origin.x.value, y = a.origin.y.value, w = a.size.width.value, h = a.size.height.value;
    switch (placement) {
    case PopupPlacement::BottomStart:
        return { px(x), px(y + h + d) };
    case PopupPlacement::BottomEnd:
        return { px(x + w), px(y + h + d) };
    case PopupPlacement::TopStart:
        return { px(x), px(y - d) };
    case PopupPlacement::TopEnd:
        return { px(x + w), px(y - d) };
    case PopupPlacement::Bottom:
        return { px(x + w / 2), px(y + h + d) };
    case PopupPlacement::Top:
        return { px(x + w / 2), px(y - d) };
    case PopupPlacement::Right:
        return { px(x + w + d), px(y + h / 2) };
    case PopupPlacement::Left:
        return { px(x - d), px(y + h / 2) };
    }
    return a.origin;
}

// Converts the touching point into a top-left origin by subtracting the part of the size that lies
// left of or above that corner. TopRight at (180, 74) with a width of 200 gives (-20, 74), which
// fit_in_window later moves back inside.
Point<Pixels> corner_origin(PopupCorner corner, Point<Pixels> p, Size<Pixels> s)
{
    Pixels cw = s.width, ch = s.height;
    switch (corner) {
    case PopupCorner::TopLeft:
        return p;
    case PopupCorner::TopRight:
        return { p.x - cw, p.y };
    case PopupCorner::BottomLeft:
        return { p.x, p.y - ch };
    case PopupCorner::BottomRight:
        return { p.x - cw, p.y - ch };
    case PopupCorner::TopCenter:
        return { p.x - cw / 2, p.y };
    case PopupCorner::BottomCenter:
        return { p.x - cw / 2, p.y - ch };
    case PopupCorner::LeftCenter:
        return { p.x, p.y - ch / 2 };
    case PopupCorner::RightCenter:
        return { p.x - cw, p.y - ch / 2 };
    }
    return p;
}

namespace {

// The lower bound matters in tiny windows: a viewport 10 wide with edges of 8 would give a limit
// of 2, left of the left edge, so 8 is returned.
float right_limit(gui::Edges<float> e, Size<Pixels> viewport)
{
    return std::max(viewport.width.value - e.right, e.left);
}
float bottom_limit(gui::Edges<float> e, Size<Pixels> viewport)
{
    return std::max(viewport.height.value - e.bottom, e.top);
}

} // namespace

// The right and bottom limits are applied first and the left and top ones last, so a box too large
// for the window keeps its top-left corner visible. With a left edge of 8, a right limit of 392
// and a width of 500, x becomes -108 and then 8. The size is never reduced.
Bounds<Pixels> fit_in_window(Bounds<Pixels> b, gui::Edges<float> e, Size<Pixels> viewport)
{
    float x = b.origin.x.value, y = b.origin.y.value;
    float w = b.size.width.value, h = b.size.height.value;
    float rl = right_limit(e, viewport), bl = bottom_limit(e, viewport);
    if (x + w > rl)
        x = rl - w;
    if (x < e.left)
        x = e.left;
    if (y + h > bl)
        y = bl - h;
    if (y < e.top)
        y = e.top;
    return { { px(x), px(y) }, b.size };
}

gui::Edges<float> window_edges(float margin, gui::Edges<gui::Pixels> insets)
{
    return { margin + insets.top.value, margin + insets.right.value, margin + insets.bottom.value,
        margin + insets.left.value };
}

SidePlacement place_beside(Bounds<Pixels> anchor, Size<Pixels> size, PopupSide requested, PopupAlign align, float gap,
    gui::Edges<float> e, Size<Pixels> viewport, bool rtl)
{
    float ax = anchor.origin.x.value, ay = anchor.origin.y.value;
    float aw = anchor.size.width.value, ah = anchor.size.height.value;
    float cw = size.width.value, ch = size.height.value;
    float rl = right_limit(e, viewport), bl = bottom_limit(e, viewport);
    // Free room on each side of the anchor, held at zero when the anchor reaches past that edge.
    float left = std::max(0.0f, ax - e.left);
    float right = std::max(0.0f, rl - (ax + aw));
    float above = std::max(0.0f, ay - e.top);
    float below = std::max(0.0f, bl - (ay + ah));

    PopupSide side;
    switch (requested) {
    case PopupSide::Bottom:
        // The requested side wins if the popup fits there, then the opposite side, then whichever
        // has more room. A height of 300 with 120 below and 200 above goes to Top. When neither
        // vertical side fits and both are equal, Bottom is chosen even if Top was requested; for
        // Left and Right, a tie keeps the requested side.
        side = ch <= below   ? PopupSide::Bottom
            : ch <= above    ? PopupSide::Top
            : below >= above ? PopupSide::Bottom
                             : PopupSide::Top;
        break;
    case PopupSide::Left:
        side = cw <= left  ? PopupSide::Left
            : cw <= right  ? PopupSide::Right
            : left < right ? PopupSide::Right
                           : PopupSide::Left;
        break;
    case PopupSide::Right:
        side = cw <= right ? PopupSide::Right
            : cw <= left   ? PopupSide::Left
            : right < left ? PopupSide::Left
                           : PopupSide::Right;
        break;
    case PopupSide::Top:
    default:
        side = ch <= above   ? PopupSide::Top
            : ch <= below    ? PopupSide::Bottom
            : below >= above ? PopupSide::Bottom
                             : PopupSide::Top;
        break;
    }

    float x = ax, y = ay;
    // Alignment sets both coordinates, and the switch on `side` then overwrites the one that runs
    // away from the anchor, so only the cross-axis value survives. Right-to-left swaps Start and
    // End for x alone: with ax = 100, aw = 80 and cw = 200, Start gives x = -20 instead of 100.
    switch (align) {
    case PopupAlign::Start:
        x = rtl ? ax + aw - cw : ax;
        y = ay;
        break;
    case PopupAlign::Center:
        x = ax + aw / 2 - cw / 2;
        y = ay + ah / 2 - ch / 2;
        break;
    case PopupAlign::End:
        x = rtl ? ax : ax + aw - cw;
        y = ay + ah - ch;
        break;
    }
    switch (side) {
    case PopupSide::Top:
        y = ay - ch - gap;
        break;
    case PopupSide::Bottom:
        y = ay + ah + gap;
        break;
    case PopupSide::Left:
        x = ax - cw - gap;
        break;
    case PopupSide::Right:
        x = ax + aw + gap;
        break;
    }
    return { side, { px(x), px(y) } };
}

// ---- PopupLayer ----

PopupLayer PopupLayer::at_point(Point<Pixels> point, PopupCorner corner)
{
    PopupLayer layer;
    layer.m_mode = Mode::Point;
    // m_code holds a corner in Point mode and a side in Side mode, so it can only be interpreted
    // together with m_mode.
    layer.m_code = static_cast<std::uint8_t>(corner);
    layer.m_point = point;
    return layer;
}

PopupLayer PopupLayer::beside(Bounds<Pixels> anchor, PopupSide side, PopupAlign align, float gap)
{
    PopupLayer layer;
    layer.m_mode = Mode::Side;
    layer.m_code = static_cast<std::uint8_t>(side);
    layer.m_align = align;
    // In Side mode m_point is the anchor's origin; prepaint joins it with m_anchor_size to rebuild
    // the anchor rectangle.
    layer.m_point = anchor.origin;
    layer.m_anchor_size = anchor.size;
    layer.m_gap = gap;
    return layer;
}

PopupLayer&& PopupLayer::child(gui::AnyElement child) &&
{
    m_children.push_back(std::move(child));
    return std::move(*this);
}

PopupLayer&& PopupLayer::live_point(std::shared_ptr<std::optional<Point<Pixels>>> cell) &&
{
    // The cell is shared and read only at prepaint, so a value written after this layer was built
    // still takes effect.
    m_live_point = std::move(cell);
    return std::move(*this);
}

PopupLayer&& PopupLayer::on_placed(OnPlaced callback) &&
{
    m_on_placed = std::move(callback);
    return std::move(*this);
}

PopupLayer&& PopupLayer::margin(float margin) &&
{
    m_margin = margin;
    return std::move(*this);
}

PopupLayer&& PopupLayer::occlude(bool occlude) &&
{
    m_occlude = occlude;
    return std::move(*this);
}

gui::LayoutId PopupLayer::request_layout(gui::Window& window, gui::App& app)
{
    std::vector<gui::LayoutId> ids;
    for (auto& c : m_children)
        ids.push_back(c.request_layout(window, app));
    gui::Style style;
    // Absolute positioning takes the layer out of its parent's flow, so opening a popup does not
    // move the content around it.
    style.position = gui::Position::Absolute;
    return window.request_layout(style, ids);
}

void PopupLayer::prepaint(Bounds<Pixels>, gui::Window& window, gui::App& app)
{
    // The union below starts from the first child, so there must be one. A layer without children
    // reports no placement either.
    if (m_children.empty())
        return;
    // Seeding with a real child's bounds keeps a default rectangle at the origin from stretching
    // the union.
    Bounds<Pixels> laid = window.layout_bounds(m_children.front().layout_id());
    for (auto& c : m_children) {
        Bounds<Pixels> b = window.layout_bounds(c.layout_id());
        laid = Bounds<Pixels>::from_corners({ std::min(laid.left(), b.left()), std::min(laid.top(), b.top()) },
            { std::max(laid.right(), b.right()), std::max(laid.bottom(), b.bottom()) });
    }
    Size<Pixels> size = laid.size;
    // Client-side decorations draw a shadow inside the viewport; popups stay clear of it.
    gui::Edges<float> edges = window_edges(m_margin, window.decoration_insets());
    Size<Pixels> viewport = window.viewport_size();

    Point<Pixels> origin;
    // Reported as the side in Point mode, where no side is chosen.
    std::uint8_t side = point_mode_side;
    if (m_mode == Mode::Point) {
        Point<Pixels> point = m_live_point && m_live_point->has_value() ? **m_live_point : m_point;
        origin = corner_origin(static_cast<PopupCorner>(m_code), point, size);
    } else {
        // Codes above 3 fall back to Top.
        PopupSide requested = m_code <= 3 ? static_cast<PopupSide>(m_code) : PopupSide::Top;
        auto placed = place_beside(
            { m_point, m_anchor_size }, size, requested, m_align, m_gap, edges, viewport, layout_is_rtl(app));
        origin = placed.origin;
        side = static_cast<std::uint8_t>(placed.side);
    }
    Bounds<Pixels> final_bounds = fit_in_window({ origin, size }, edges, viewport);
    // The callback gets the clamped bounds before the children are prepainted. The anchor is left
    // empty here because the layer may have only a point; Popup fills it in.
    if (m_on_placed)
        m_on_placed({ final_bounds, side, std::nullopt }, window, app);

    // Children already have layout positions, so they are moved by the difference. From (40, 10)
    // to (8, 74.4) the shift is (-32, 64), rounded to whole pixels.
    Point<Pixels> delta { (final_bounds.origin.x - laid.origin.x).round(),
        (final_bounds.origin.y - laid.origin.y).round() };
    bool offset = delta.x.value != 0 || delta.y.value != 0;
    // The window-wide mask replaces the clip of the surrounding containers while the children are
    // prepainted. Mask and offset are popped in reverse order, and the offset only if it was
    // pushed.
    window.push_window_content_mask();
    if (offset)
        window.push_element_offset(delta);
    for (auto& c : m_children)
        c.prepaint(window, app);
    if (offset)
        window.pop_element_offset();
    window.pop_content_mask();
}

void PopupLayer::paint(Bounds<Pixels>, gui::Window& window, gui::App& app)
{
    // Prepaint popped its mask, so paint needs its own. The offset is not repeated, since the
    // children were already positioned with it.
    window.push_window_content_mask();
    for (auto& c : m_children)
        c.paint(window, app);
    window.pop_content_mask();
}

// ---- Popup ----

Popup::Popup(gui::ElementId id)
    : m_id(std::move(id))
    , m_box(gui::div())
{ }

Popup&& Popup::trigger(gui::AnyElement trigger) &&
{
    m_trigger = std::move(trigger);
    return std::move(*this);
}

Popup&& Popup::placement(PopupPlacement placement) &&
{
    m_placement = placement;
    return std::move(*this);
}

Popup&& Popup::offset(float offset) &&
{
    m_offset = offset;
    return std::move(*this);
}

Popup&& Popup::content(gui::AnyElement content) &&
{
    m_content = std::move(content);
    return std::move(*this);
}

Popup&& Popup::on_placed(OnPlaced callback) &&
{
    m_on_placed = std::move(callback);
    return std::move(*this);
}

gui::AnyElement Popup::render(gui::Window& window, gui::App& app) &&
{
    // The anchor measured in the last frame, kept under (id, "anchor") in element state.
    auto state = render_state<PopupAnchorState>(window, m_id, "anchor", [] { return PopupAnchorState {}; });

    // Mirrored before the placement is used, so the anchor point and the corner below agree on the
    // physical side.
    PopupPlacement placement = mirror_placement(m_placement, layout_is_rtl(app));
    // Both cells start with last frame's anchor, or empty if the trigger has not been measured
    // yet.
    auto bounds_cell = std::make_shared<std::optional<Bounds<Pixels>>>(state->bounds);
    auto point_cell = std::make_shared<std::optional<Point<Pixels>>>();
    if (state->bounds)
        *point_cell = anchor_point(placement, *state->bounds, m_offset);

    gui::Div wrapper = std::move(m_box);
    wrapper.id(m_id);
    if (m_trigger)
        wrapper.child(std::move(*m_trigger));
    bool has_content = m_content.has_value();
    float offset = m_offset;
    // An absolute child stretched over the wrapper measures it without affecting its size. Its
    // prepaint refreshes both cells, so the layer can follow a trigger that moved since the last
    // frame.
    wrapper.child(gui::div()
                      .absolute()
                      .top(gui::px(0))
                      .left(gui::px(0))
                      .size_full()
                      .on_prepaint([state, bounds_cell, point_cell, placement, offset, has_content](
                                       Bounds<Pixels> b, gui::Window& w, gui::App&) {
                          // Must be read before the bounds are stored. On the first frame there is
                          // no anchor and the content is left out below, so a refresh is requested
                          // to make it appear.
                          bool first = !state->bounds;
                          *bounds_cell = b;
                          *point_cell = anchor_point(placement, b, offset);
                          state->bounds = b;
                          if (first && has_content)
                              w.refresh();
                      }));

    if (m_content && bounds_cell->has_value()) {
        // The cast pairs the enums by numeric value, so their enumerators must stay in matching
        // order: BottomStart goes with TopLeft, BottomEnd with TopRight, and so on. Reordering one
        // alone would hang popups from the wrong corner.
        PopupLayer layer = PopupLayer::at_point(**point_cell, static_cast<PopupCorner>(placement))
                               .live_point(point_cell)
                               .margin(8)
                               .occlude(true)
                               .child(std::move(*m_content));
        if (m_on_placed)
            std::move(layer).on_placed(
                [cb = std::move(m_on_placed), bounds_cell](const PopupPlaced& placed, gui::Window& w, gui::App& a) {
                    // The anchor is taken from the shared cell when the callback runs, so it is
                    // the latest measurement and not the one known when this frame was built.
                    PopupPlaced with_anchor = placed;
                    with_anchor.anchor = *bounds_cell;
                    cb(with_anchor, w, a);
                });
        wrapper.child(gui::deferred(gui::AnyElement(std::move(layer))).priority(100));
    }
    return gui::AnyElement(std::move(wrapper));
}

} // namespace ui_base::popup
