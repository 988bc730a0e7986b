/*
 * Holds a popover's open state across frames and builds its trigger and content anew on each
 * render. Trigger presses, key actions, outside clicks and dismiss events all end in
 * PopoverState::set_open, which moves focus, registers or releases the popover's token and
 * notifies observers. Popover::render first copies the current options into the kept state, then
 * reads the state back to decide whether content is built. Placement is left to popup::Popup.
 */
#include "ui-base/overlay/popover.hpp"

#include "gui/context.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/window.hpp"
#include "ui-base/root/actions.hpp"
#include "ui-base/root/render_state.hpp"

namespace ui_base::popover {

PopoverState::PopoverState(gui::App& app, gui::WindowId window, bool open)
    : m_window(window)
    , m_content_focus(app.focus_handle())
    , m_open(open)
{ }

// `restore` has three cases: an empty outer optional leaves focus alone, an empty inner one blurs,
// and a handle receives focus. m_open is read when this runs, so a deferred call follows the
// latest state: if the popover closed again in the meantime, a waiting open does not pull focus
// into the content.
void PopoverState::apply_focus(gui::Window& window, std::optional<std::optional<gui::FocusHandle>> restore)
{
    if (m_open) {
        window.input().focus(initial_focus ? *initial_focus : m_content_focus);
        return;
    }
    if (!restore)
        return;
    if (*restore)
        window.input().focus(**restore);
    else
        window.input().blur();
}

void PopoverState::set_open(bool open, bool user, gui::Context<PopoverState>& cx)
{
    // A caller that passes the same value on each render gets no repeated focus moves, tokens or
    // notifications.
    if (open == m_open)
        return;
    // The window may be gone. The state still changes then, but focus handling and the callback
    // are skipped.
    gui::Window* window = cx.app().window(m_window);
    std::optional<std::optional<gui::FocusHandle>> restore;
    if (open) {
        std::optional<gui::FocusHandle> focused;
        if (window)
            if (auto id = window->input().focused())
                focused = gui::FocusHandle::retain(cx.app().focus_registry(), *id);
        // The outer optional becomes engaged even if nothing had focus, so closing can tell "blur
        // again" from "nothing remembered".
        m_remembered = std::move(focused);
        m_token = GlobalState::register_popover(cx.app());
    } else {
        m_token.reset();
        auto remembered = std::move(m_remembered);
        // A moved-from optional stays engaged, so it has to be cleared explicitly.
        m_remembered.reset();
        // Focus that moved elsewhere stays where the user put it.
        if (window && window->input().contains_focused(m_content_focus))
            restore = std::move(remembered);
    }
    // Must be set before apply_focus, which branches on it.
    m_open = open;
    if (window) {
        // The deferred closure holds only a weak handle, so a pending focus move does not keep the
        // state alive.
        if (user)
            apply_focus(*window, restore);
        else
            window->defer([self = cx.weak_entity(), restore](gui::Window& w, gui::App& app) {
                (void)self.update(
                    app, [&](PopoverState& s, gui::Context<PopoverState>&) { s.apply_focus(w, restore); });
            });
    }
    // The state listens to its own dismiss event, and only while open. dismiss goes through
    // toggle, so such a close counts as a user change and reaches on_open_change.
    if (open)
        m_dismiss = cx.subscribe<gui::DismissEvent>(cx.entity(),
            [](PopoverState& s, gui::Entity<PopoverState>, const gui::DismissEvent&, gui::Context<PopoverState>& c) {
                s.dismiss(c);
            });
    else
        m_dismiss = {};
    // Runs after the state and focus have been updated. Changes that come from the `open` option
    // are not reported back to the owner that set them.
    if (user && on_open_change && window)
        on_open_change(open, *window, cx.app());
    cx.notify();
}

Popover::Popover(gui::ElementId id)
    : m_id(std::move(id))
{ }

// Each setter works on an rvalue and returns it for chaining. For the optional members, calling
// the setter at all is what engages them: open(false) forces the popover closed, while leaving it
// out lets the state decide.
#define POPOVER_SETTER(name, type, member)                                                                             \
    Popover&& Popover::name(type value)&&                                                                              \
    {                                                                                                                  \
        member = std::move(value);                                                                                     \
        return std::move(*this);                                                                                       \
    }
POPOVER_SETTER(trigger, std::function<gui::AnyElement(bool, gui::Window&, gui::App&)>, m_trigger)
POPOVER_SETTER(
    content, std::function<gui::AnyElement(PopoverState&, gui::Window&, gui::Context<PopoverState>&)>, m_content)
POPOVER_SETTER(placement, popup::PopupPlacement, m_placement)
POPOVER_SETTER(offset, float, m_offset)
POPOVER_SETTER(trigger_button, gui::MouseButton, m_trigger_button)
POPOVER_SETTER(close_on_outside_click, bool, m_close_on_outside_click)
POPOVER_SETTER(default_open, bool, m_default_open)
POPOVER_SETTER(open, bool, m_open)
POPOVER_SETTER(on_open_change, std::function<void(bool, gui::Window&, gui::App&)>, m_on_open_change)
POPOVER_SETTER(initial_focus, gui::FocusHandle, m_initial_focus)
POPOVER_SETTER(on_placed, popup::OnPlaced, m_on_placed)
#undef POPOVER_SETTER

namespace {

// Keeps the observer next to the state it watches, so the subscription lasts as long as the kept
// entry.
struct Kept {
    gui::Entity<PopoverState> state;
    gui::Subscription observer;
};

// Dismisses `state` unless a popover that opened after it is still open.
bool dismiss_if_innermost(const gui::Entity<PopoverState>& state, gui::App& app)
{
    const auto& read = state.read(app);
    // A state without a token, such as one constructed already open, has no opening order to
    // compare and is treated as innermost.
    if (!read.is_open() || (read.token() && GlobalState::global(app).popover_opened_after(read.token())))
        return false;
    state.update(app, [](PopoverState& s, gui::Context<PopoverState>& cx) { s.dismiss(cx); });
    return true;
}

} // namespace

// `default_open` reaches only the factory lambda, so it matters when a state is created and not
// for one already kept. The view to notify is captured at that moment as well.
gui::Entity<PopoverState> Popover::state(
    gui::Window& window, gui::App& app, const gui::ElementId& id, bool default_open)
{
    auto view = window.current_view();
    auto kept = render_state<Kept>(window, id, "popover", [&] {
        auto entity = app.new_entity<PopoverState>(
            [&](gui::Context<PopoverState>&) { return PopoverState(app, window.id(), default_open); });
        // A change of the state renders the view that shows the popover again.
        auto observer = app.observe(entity, [view](gui::Entity<PopoverState>, gui::App& a) {
            if (view)
                a.notify(*view);
        });
        return Kept { entity, std::move(observer) };
    });
    return kept->state;
}

gui::AnyElement Popover::render(gui::Window& window, gui::App& app) &&
{
    auto state = Popover::state(window, app, m_id, m_default_open);
    // Options are copied on each render so the long-lived state uses the current callback and
    // focus target. A forced `open` is applied as a non-user change, which postpones the focus
    // move until after this update.
    state.update(app, [&](PopoverState& s, gui::Context<PopoverState>& cx) {
        s.initial_focus = m_initial_focus;
        s.on_open_change = m_on_open_change;
        if (m_open)
            s.set_open(*m_open, false, cx);
    });
    // Read after the update above, so a forced value already shows in this frame.
    bool open = state.read(app).is_open();
    gui::AnyElement trigger = m_trigger ? m_trigger(open, window, app) : gui::AnyElement(gui::div());

    gui::MouseButton button = m_trigger_button;
    gui::Div box = gui::div();
    box.style().refine(m_style);
    box.child(std::move(trigger));
    auto root
        = gui::interactive(gui::AnyElement(std::move(box)))
              .key_context("Popover")
              .on_action<actions::Confirm>([state](const actions::Confirm&, gui::DispatchContext& cx) {
                  state.update(*cx.app(), [](PopoverState& s, gui::Context<PopoverState>& c) { s.toggle(c); });
              })
              .on_mouse([state, button, open](const gui::PlatformInput& event, bool over, gui::DispatchContext& cx) {
                  const auto* down = std::get_if<gui::MouseDownEvent>(&event);
                  if (!down || down->button != button || !over || cx.phase() != gui::DispatchPhase::Bubble)
                      return;
                  // `open` is the value this frame was rendered with. If a press on the trigger of
                  // an open popover is first handled as an outside click, the state is closed
                  // while `open` is still true; the mismatch skips the toggle, which would
                  // otherwise open it again.
                  cx.stop_propagation();
                  // An outside click of this same press may have closed it already.
                  if (state.read(*cx.app()).is_open() == open)
                      state.update(*cx.app(), [](PopoverState& s, gui::Context<PopoverState>& c) { s.toggle(c); });
              });

    popup::Popup popup(m_id);
    std::move(popup).trigger(gui::AnyElement(std::move(root))).placement(m_placement).offset(m_offset);
    if (m_on_placed)
        std::move(popup).on_placed(m_on_placed);
    if (open) {
        gui::AnyElement inner = m_content
            ? *state.update(app,
                [&](PopoverState& s, gui::Context<PopoverState>& cx) -> std::optional<gui::AnyElement> {
                    return m_content(s, window, cx);
                })
            : gui::AnyElement(gui::div());
        // Filled during prepaint and read by the mouse handler below. While it is empty, a press
        // counts as outside.
        auto bounds = std::make_shared<std::optional<gui::Bounds<gui::Pixels>>>();
        auto content
            = gui::interactive(gui::AnyElement(gui::div().id("content").child(std::move(inner))))
                  .key_context("PopoverContent")
                  .block_mouse()
                  .track_focus(state.read(app).content_focus())
                  .on_prepaint(
                      [bounds](gui::Bounds<gui::Pixels> b, gui::HitboxId, gui::Window&, gui::App&) { *bounds = b; })
                  .on_action<actions::Cancel>([state](const actions::Cancel&, gui::DispatchContext& cx) {
                      state.update(*cx.app(), [](PopoverState& s, gui::Context<PopoverState>& c) { s.dismiss(c); });
                  });
        if (m_close_on_outside_click)
            std::move(content).on_mouse(
                [state, bounds](const gui::PlatformInput& event, bool, gui::DispatchContext& cx) {
                    // Acts in the capture phase, ahead of the trigger's bubble handler. Any mouse
                    // button counts as an outside press, but nothing closes during an active drag.
                    const auto* down = std::get_if<gui::MouseDownEvent>(&event);
                    if (!down || cx.phase() != gui::DispatchPhase::Capture || !cx.window())
                        return;
                    if (cx.window()->input().has_active_drag() || (*bounds && (*bounds)->contains(down->position)))
                        return;
                    // Say B opened from inside A and a press falls outside both. If A is asked
                    // first, it refuses because B is newer, and defers. B then closes itself, and
                    // A's deferred check succeeds. If the press was inside B, B stays open and so
                    // does A.
                    if (!dismiss_if_innermost(state, *cx.app()))
                        // Inner popovers close first; this one checks again once they had their turn.
                        cx.window()->defer([state](gui::Window&, gui::App& app) { dismiss_if_innermost(state, app); });
                });
        std::move(popup).content(gui::AnyElement(std::move(content)));
    }
    return std::move(popup).render(window, app);
}

} // namespace ui_base::popover
