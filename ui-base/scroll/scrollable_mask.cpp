/*
 * Turns wheel events over a strip into offset changes on its scroll handle, and consumes an event
 * only when it asks the handle for a different offset. Layout stretches the layer over its parent,
 * prepaint registers the hitbox, and paint installs a wheel handler that captures that hitbox, so
 * the phases have to run in that order. The handler calls on_scroll_wheel with a gesture state
 * that is kept across frames. Offsets run from 0 at the start down to minus the handle's maximum.
 */
#include "ui-base/scroll/scrollable_mask.hpp"

#include <cmath>
#include <memory>

#include "gui/window.hpp"
#include "ui-base/float_order.hpp"

namespace ui_base::scrollable_mask {

// A false result leaves the handle untouched and lets the event travel on, though a pixel event
// may already have advanced the gesture state.
bool on_scroll_wheel(const gui::ScrollWheelEvent& event, gui::ScrollHandle& handle, gui::ScrollGestureState& gesture,
    gui::Pixels line_height, MaskAxis axis, bool wheel_scrolls_horizontally)
{
    auto offset = handle.offset();
    float ox = offset.x.value, oy = offset.y.value;
    auto max = handle.max_offset();
    auto pixels = event.delta.to_pixels(line_height);
    float dx = pixels.x.value, dy = pixels.y.value;
    bool lines = event.delta.unit == gui::ScrollDelta::Unit::Lines;
    gui::Point<gui::Pixels> next = offset;

    if (wheel_scrolls_horizontally) {
        // This mode takes a purely vertical line step; pixel deltas, steps with a sideways part
        // and zero or non-finite steps are refused.
        if (!lines || event.delta.x != 0 || !std::isfinite(event.delta.y) || event.delta.y == 0)
            return false;
        float lo = max.x.value > 0 ? -max.x.value : 0;
        float x0 = ui_base::clamp(ox, lo, 0.0f);
        // The vertical step moves the horizontal offset. With a maximum of 200 and an offset of
        // -190, a dy of -30 stops at -200; the next such step changes nothing and is refused.
        float x1 = ui_base::clamp(x0 + dy, lo, 0.0f);
        if (x1 == x0)
            return false;
        next = { gui::Pixels(x1), offset.y };
    } else {
        // Nothing to scroll sideways, so the event is given up before it can affect the gesture
        // state.
        if (axis == MaskAxis::Horizontal && dy != 0 && !(max.x.value > 0))
            return false;
        if (!lines) {
            auto locked = gesture.apply(pixels, event.touch_phase);
            dx = locked.x.value, dy = locked.y.value;
        }
        // Diagonal input keeps its larger part; a tie such as 5 and -5 stays vertical.
        if (dx != 0 && dy != 0) {
            if (std::fabs(dx) > std::fabs(dy))
                dy = 0;
            else
                dx = 0;
        }
        if (axis == MaskAxis::Horizontal) {
            next = { gui::Pixels(ox + dx), offset.y };
        } else {
            float lo = max.y.value > 0 ? -max.y.value : 0;
            float y0 = ui_base::clamp(oy, lo, 0.0f);
            float y1 = ui_base::clamp(y0 + dy, lo, 0.0f);
            if (y1 == y0)
                return false;
            next = { offset.x, gui::Pixels(y1) };
        }
        // On the horizontal axis a vertical movement has left dx at 0, so next equals offset here
        // and the event is not consumed.
        if (next == offset)
            return false;
    }
    handle.set_offset(next);
    return true;
}

ScrollableMask::ScrollableMask(gui::ScrollHandle handle)
    : m_handle(std::move(handle))
{
}

ScrollableMask&& ScrollableMask::id(gui::ElementId id) && { return m_id = std::move(id), std::move(*this); }
ScrollableMask&& ScrollableMask::axis(MaskAxis axis) && { return m_axis = axis, std::move(*this); }
ScrollableMask&& ScrollableMask::wheel_scrolls_horizontally(bool on) &&
{
    return m_wheel_scrolls_horizontally = on, std::move(*this);
}
ScrollableMask&& ScrollableMask::debug_color(gui::Hsla color) && { return m_debug_color = color, std::move(*this); }

gui::LayoutId ScrollableMask::request_layout(gui::Window& window, gui::App&)
{
    gui::Style style;
    style.position = gui::Position::Absolute;
    style.size = { gui::full(), gui::full() };
    return window.request_layout(style, {});
}

void ScrollableMask::prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App&)
{
    m_hitbox = window.input().insert_hitbox(bounds, window.content_mask());
}

void ScrollableMask::paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App&)
{
    if (m_debug_color)
        window.paint_quad(gui::Quad { .bounds = bounds, .background = gui::solid_fill(*m_debug_color) });
    // The axis is part of the key, so a vertical and a horizontal mask under the same id do not
    // share a gesture.
    std::string key = window.global_id() + (m_axis == MaskAxis::Horizontal ? "/horizontal" : "/vertical");
    auto gesture = window.with_element_state<std::shared_ptr<gui::ScrollGestureState>>(
        key, [] { return std::make_shared<gui::ScrollGestureState>(); }, [](auto& g) { return g; });
    auto redraw = window.redraw_current_view();
    window.input().on_mouse_event([handle = m_handle, gesture, hitbox = m_hitbox, line = window.line_height(),
                                      axis = m_axis, horizontal = m_wheel_scrolls_horizontally,
                                      redraw](const gui::PlatformInput& input, gui::DispatchContext& cx) mutable {
        const auto* wheel = std::get_if<gui::ScrollWheelEvent>(&input);
        // The capture phase lets the mask decide before handlers that wait for the bubble phase.
        if (!wheel || cx.phase() != gui::DispatchPhase::Capture || !cx.window()
            || !cx.window()->input().is_hovered(hitbox))
            return;
        if (on_scroll_wheel(*wheel, handle, *gesture, line, axis, horizontal)) {
            redraw(*cx.window());
            cx.stop_propagation();
        }
    });
}

} // namespace ui_base::scrollable_mask
