/*
 * Builds a strip whose interaction state outlives the frame: render fetches a shared value by id,
 * draws from it and gives it to the mouse listener. The listener routes raw events to four static
 * functions that form the state machine and report whether anything changed, and only a change
 * requests a repaint. A press leads to Pressed and may start a drag, a move leads to Dragging, and
 * a release ends in Hovered or Idle. If the release is missed, a move without the button or the
 * pointer's exit resets the state and stops the drag.
 */
#include "ui-base/widgets/resize_handle.hpp"

#include "gui/context.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/window.hpp"
#include "ui-base/root/render_state.hpp"
#include "ui-base/theme/theme.hpp"

namespace ui_base::resizable {

using gui::px;

namespace {

// Reports false for an equal state, so a long drag, Dragging to Dragging on every move, requests
// no repaint from here.
bool set(HandleInteraction& state, HandleInteraction next)
{
    if (state == next)
        return false;
    state = next;
    return true;
}

bool held(HandleInteraction s) { return s == HandleInteraction::Pressed || s == HandleInteraction::Dragging; }

} // namespace

ResizeHandle::ResizeHandle(gui::ElementId id, bool horizontal, HandlePlacement placement)
    : m_id(std::move(id))
    , m_horizontal(horizontal)
    , m_placement(placement)
{ }

// Without this call m_payload stays empty, and a press changes the handle's look but starts no
// drag.
ResizeHandle&& ResizeHandle::drag(std::any payload, DragView view) &&
{
    m_payload = std::move(payload);
    m_drag_view = std::move(view);
    return std::move(*this);
}

ResizeHandle&& ResizeHandle::visual(Visual visual) &&
{
    m_visual = std::move(visual);
    return std::move(*this);
}

ResizeHandle&& ResizeHandle::style(gui::StyleRefinement style) &&
{
    m_style.refine(style);
    return std::move(*this);
}

bool ResizeHandle::on_press(HandleInteraction& state, bool over)
{
    return over && set(state, HandleInteraction::Pressed);
}

// The capture pass only looks for a lost release: held state but no left button gives Idle. The
// bubble pass does the rest. A held handle goes to Dragging even when the pointer is off the
// strip, since a fast move easily outruns 5 pixels; otherwise hovering follows `over`. Pressed
// with the button still down and `over` false: capture changes nothing, bubble gives Dragging.
bool ResizeHandle::on_move(HandleInteraction& state, bool over, bool button_held, bool capture)
{
    if (capture)
        return !button_held && held(state) && set(state, HandleInteraction::Idle);
    if (held(state))
        return set(state, HandleInteraction::Dragging);
    return set(state, over ? HandleInteraction::Hovered : HandleInteraction::Idle);
}

bool ResizeHandle::on_release(HandleInteraction& state, bool over)
{
    return held(state) && set(state, over ? HandleInteraction::Hovered : HandleInteraction::Idle);
}

bool ResizeHandle::on_exit(HandleInteraction& state) { return held(state) && set(state, HandleInteraction::Idle); }

gui::AnyElement ResizeHandle::render(gui::Window& window, gui::App& app) &&
{
    // The stored item is itself a shared pointer. The listener below copies it, so listeners and
    // later renders work on one value.
    SharedHandleState state = *render_state<SharedHandleState>(
        window, m_id, "handle", [] { return std::make_shared<HandleInteraction>(HandleInteraction::Idle); });
    gui::Div box = gui::div().id(m_id).absolute().flex_shrink_0().group("handle");
    box.cursor(m_horizontal ? gui::CursorStyle::ResizeColumn : gui::CursorStyle::ResizeRow);
    switch (m_placement) {
    case HandlePlacement::Start:
        // The strip is 5 px thick to be easy to grab, and 4 px of padding leave 1 px for the line,
        // on the outer edge of the area. End mirrors this.
        m_horizontal ? box.top(px(0)).left(px(0)).w(px(5)).h_full().padding_right(px(4))
                     : box.top(px(0)).left(px(0)).w_full().h(px(5)).padding_bottom(px(4));
        break;
    case HandlePlacement::End:
        m_horizontal ? box.top(px(0)).right(px(0)).w(px(5)).h_full().padding_left(px(4))
                     : box.bottom(px(0)).left(px(0)).w_full().h(px(5)).padding_top(px(4));
        break;
    case HandlePlacement::Centered:
        // 4 + 1 + 4 makes 9 px, and the offset of -4 puts the line on the area's first pixel with
        // equal grab room on both sides.
        m_horizontal ? box.top(px(0)).left(px(-4)).w(px(9)).h_full().padding_left(px(4)).padding_right(px(4))
                     : box.top(px(-4)).left(px(0)).w_full().h(px(9)).padding_top(px(4)).padding_bottom(px(4));
        break;
    }
    // Refined after the placement, so the caller's style can override size, position and padding.
    box.style().refine(m_style);

    std::optional<gui::AnyElement> visual;
    if (m_visual)
        visual = m_visual(m_horizontal, m_placement, *state);
    // Reached with no callback set or when the callback declines by returning nothing; the default
    // line is used in both cases.
    if (!visual) {
        auto theme = theme::Theme::current_or_default(app);
        gui::Hsla color
            = held(*state) ? theme.drag_border.value_or(theme.colors.ring) : theme.border.value_or(theme.colors.border);
        gui::Div line = gui::div().flex_none().bg(color).group_hover("handle", gui::refinement().bg(color));
        m_horizontal ? line.w(px(1)).h_full() : line.w_full().h(px(1));
        visual = gui::AnyElement(std::move(line));
    }
    box.child(std::move(*visual));

    // Local copies, because the listener runs after this object has been consumed and must not
    // refer to its members.
    auto payload = m_payload;
    auto drag_view = m_drag_view;
    // Filled in at prepaint and read on a press to find where in the strip it was grabbed: a press
    // at x = 203 on a strip starting at 200 gives an offset of 3.
    auto origin = std::make_shared<gui::Point<gui::Pixels>>();
    auto element
        = gui::interactive(gui::AnyElement(std::move(box)))
              .block_mouse()
              .on_prepaint([origin](gui::Bounds<gui::Pixels> bounds, gui::HitboxId, gui::Window&, gui::App&) {
                  *origin = bounds.origin;
              })
              .on_mouse([state, payload, drag_view, origin](
                            const gui::PlatformInput& event, bool over, gui::DispatchContext& cx) {
                  if (!cx.window())
                      return;
                  auto& input = cx.window()->input();
                  bool capture = cx.phase() == gui::DispatchPhase::Capture;
                  bool changed = false;
                  if (const auto* down = std::get_if<gui::MouseDownEvent>(&event)) {
                      if (!capture && down->button == gui::MouseButton::Left) {
                          changed = on_press(*state, over);
                          if (changed && payload) {
                              if (drag_view)
                                  input.start_drag(*payload, drag_view(down->position, *cx.window(), *cx.app()),
                                      down->position - *origin);
                              else
                                  input.start_drag(*payload);
                          }
                      }
                  } else if (const auto* move = std::get_if<gui::MouseMoveEvent>(&event)) {
                      // Read before on_move overwrites the state. A change from held during
                      // capture means the button came up unseen, so the drag begun by the press
                      // has to be stopped here.
                      bool was_held = held(*state);
                      changed = on_move(*state, over, move->pressed_button == gui::MouseButton::Left, capture);
                      if (capture && changed && was_held)
                          input.stop_drag();
                  } else if (std::holds_alternative<gui::MouseUpEvent>(event)) {
                      // Runs in both phases without harm: the first call leaves the held state, so
                      // the second reports no change.
                      changed = on_release(*state, over);
                  } else if (std::holds_alternative<gui::MouseExitEvent>(event) && capture) {
                      changed = on_exit(*state);
                      if (changed)
                          input.stop_drag();
                  }
                  // The line colour and the custom visual are chosen at render, so a new state
                  // shows only after a repaint.
                  if (changed)
                      cx.window()->refresh();
              });
    return gui::AnyElement(std::move(element));
}

} // namespace ui_base::resizable
