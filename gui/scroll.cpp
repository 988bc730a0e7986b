/*
 * Turns wheel events, direct offsets and queued requests into one clamped scroll offset per area.
 * Handle methods work on a State behind a shared pointer, so copies of a handle see the same
 * offset, sizes and waiting request. Layout drives the cycle: update_layout stores the new
 * geometry, applies the waiting request against it and clamps; apply_wheel then moves the offset
 * between layouts. Offsets run from minus the maximum up to zero, with the vertical one held as a
 * double.
 */
#include "gui/scroll.hpp"

#include <algorithm>
#include <cmath>

namespace gui {

Point<Pixels> ScrollGestureState::apply(Point<Pixels> delta, TouchPhase phase)
{
    // A new gesture drops a lock left behind by one that never reported its end.
    if (phase == TouchPhase::Started)
        m_axis.reset();
    // A zero delta does not choose an axis, so the lock waits for real movement. A tie goes to
    // vertical: (3, 3) locks vertical and yields (0, 3).
    if (!m_axis && (delta.x.value != 0 || delta.y.value != 0))
        m_axis = std::fabs(delta.x.value) > std::fabs(delta.y.value) ? Axis::Horizontal : Axis::Vertical;
    if (m_axis == Axis::Horizontal)
        delta.y = px(0);
    else if (m_axis == Axis::Vertical)
        delta.x = px(0);
    // Reset comes after the filtering, so the closing delta is still held to the locked axis.
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled)
        m_axis.reset();
    return delta;
}

ScrollHandle::ScrollHandle()
    : m_state(std::make_shared<State>())
{
}

Point<Pixels> ScrollHandle::offset() const
{
    return { px(m_state->offset_x), px(static_cast<float>(m_state->offset_y)) };
}

double ScrollHandle::offset_y() const { return m_state->offset_y; }

void ScrollHandle::set_offset(Point<Pixels> offset)
{
    m_state->offset_x = offset.x.value;
    m_state->offset_y = offset.y.value;
    // Before the first layout both sizes are zero and clamping would force the offset to 0, so the
    // value is kept until update_layout clamps it.
    if (m_state->laid_out)
        clamp();
}

void ScrollHandle::set_offset_y(double y)
{
    m_state->offset_y = y;
    if (m_state->laid_out)
        clamp();
}

Point<Pixels> ScrollHandle::max_offset() const
{
    const auto& s = *m_state;
    return { px(std::max(0.0f, s.content.width.value - s.viewport.size.width.value)),
        px(std::max(0.0f, s.content.height.value - s.viewport.size.height.value)) };
}

Bounds<Pixels> ScrollHandle::bounds() const { return m_state->viewport; }

Size<Pixels> ScrollHandle::content_size() const
{
    // Adding the viewport back gives the larger of content and viewport: content 200 in a viewport
    // of 300 reports 300.
    auto max = max_offset();
    const auto& v = m_state->viewport.size;
    return { max.x + v.width, max.y + v.height };
}

std::size_t ScrollHandle::child_count() const { return m_state->children.size(); }

std::optional<Bounds<Pixels>> ScrollHandle::child_bounds(std::size_t index) const
{
    if (index >= m_state->children.size())
        return std::nullopt;
    return m_state->children[index];
}

bool ScrollHandle::is_at_bottom(Pixels tolerance) const
{
    // With a maximum of 700 and a tolerance of 5, offsets of -695 and below count. Content that
    // fits has a maximum of 0 and is at the bottom when unscrolled.
    return m_state->offset_y <= -static_cast<double>(max_offset().y.value) + tolerance.value;
}

void ScrollHandle::scroll_to_item(std::size_t index) { m_state->request = Request { Request::Kind::Item, index }; }
void ScrollHandle::scroll_to_bounds(Bounds<Pixels> rect) { m_state->request = Request { Request::Kind::Rect, 0, rect }; }
void ScrollHandle::scroll_to_top() { m_state->request = Request { Request::Kind::Top }; }
void ScrollHandle::scroll_to_bottom() { m_state->request = Request { Request::Kind::Bottom }; }
void ScrollHandle::scroll_to_offset(Point<Pixels> offset)
{
    m_state->request = Request { Request::Kind::Offset, 0, {}, offset };
}

// Content 1000 in a viewport of 300 allows -700..0; content that fits allows only 0.
void ScrollHandle::clamp()
{
    auto max = max_offset();
    m_state->offset_x = std::clamp(m_state->offset_x, -max.x.value, 0.0f);
    m_state->offset_y = std::clamp(m_state->offset_y, -static_cast<double>(max.y.value), 0.0);
}

// In a view 100 high at offset 0, a rectangle from 150 to 180 gives 100 - 180 = -80. The result
// may be out of range; update_layout clamps afterwards.
void ScrollHandle::reveal(Bounds<Pixels> rect)
{
    auto& s = *m_state;
    const auto& view = s.viewport.size;
    // Nearest: only as far as needed, the start edge winning when the rectangle is larger.
    if (rect.bottom().value + s.offset_y > view.height.value)
        s.offset_y = view.height.value - rect.bottom().value;
    if (rect.top().value + s.offset_y < 0)
        s.offset_y = -rect.top().value;
    if (rect.right().value + s.offset_x > view.width.value)
        s.offset_x = view.width.value - rect.right().value;
    if (rect.left().value + s.offset_x < 0)
        s.offset_x = -rect.left().value;
}

void ScrollHandle::update_layout(Bounds<Pixels> viewport, Size<Pixels> content, std::vector<Bounds<Pixels>> children)
{
    auto& s = *m_state;
    s.viewport = viewport;
    s.content = content;
    s.children = std::move(children);
    s.laid_out = true;
    // The exchange empties the slot, so a request runs once. Geometry is stored first because the
    // cases below read it.
    if (auto request = std::exchange(s.request, std::nullopt)) {
        switch (request->kind) {
        case Request::Kind::Item:
            // An index past the new children is dropped, not kept for a later layout.
            if (request->index < s.children.size())
                reveal(s.children[request->index]);
            break;
        case Request::Kind::Rect:
            reveal(request->rect);
            break;
        case Request::Kind::Top:
            s.offset_y = 0;
            break;
        case Request::Kind::Bottom:
            s.offset_y = -static_cast<double>(max_offset().y.value);
            break;
        case Request::Kind::Offset:
            set_offset(request->offset);
            break;
        }
    }
    // Runs without a request too, since content may have shrunk or the viewport grown.
    clamp();
}

bool ScrollHandle::apply_wheel(const ScrollWheelEvent& event, Pixels line_height, ScrollAxes axes,
    WheelAxisMapping mapping, ScrollGestureState* gesture)
{
    auto delta = event.delta.to_pixels(line_height);
    // Only pixel deltas go through the axis lock; line-based wheel steps skip it.
    if (event.delta.unit == ScrollDelta::Unit::Pixels && gesture)
        delta = gesture->apply(delta, event.touch_phase);
    // Must precede the dropping of the vertical part below: (0, -30) becomes (-30, 0) here. A
    // delta with its own horizontal part is left alone.
    if (axes == ScrollAxes::Horizontal && mapping == WheelAxisMapping::FollowArea && delta.x.value == 0)
        delta = { delta.y, px(0) };
    if (axes == ScrollAxes::Vertical)
        delta.x = px(0);
    if (axes == ScrollAxes::Horizontal)
        delta.y = px(0);

    auto& s = *m_state;
    float old_x = s.offset_x;
    double old_y = s.offset_y;
    s.offset_x += delta.x.value;
    s.offset_y += delta.y.value;
    clamp();
    // Compared after clamping, so a push against an end reports false.
    return s.offset_x != old_x || s.offset_y != old_y;
}

} // namespace gui
