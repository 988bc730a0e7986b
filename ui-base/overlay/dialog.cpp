/*
 * Builds a modal layer around content from the owner and routes the ways of closing it through one
 * path. Rendering consumes the Dialog: its elements move into the element tree, and what remains
 * becomes a shared const Dialog that the mouse and action listeners call later. Cancel, confirm
 * and backdrop presses meet in close_with, which asks a guard, changes the open state and then
 * runs the callbacks. DialogClose joins in from inside by dispatching the Cancel action, and
 * DialogTrigger opens through a shared DialogOpenState.
 */
#include "ui-base/overlay/dialog.hpp"

#include "gui/context.hpp"
#include "gui/elements/anchored.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/window.hpp"
#include "ui-base/overlay/focus_trap.hpp"
#include "ui-base/root/actions.hpp"
#include "ui-base/root/render_state.hpp"

namespace ui_base::dialog {

void DialogOpenState::set_open(bool open, OpenChangeReason reason, gui::Window& window, gui::App& app)
{
    if (m_open == open)
        return;
    m_open = open;
    if (m_listener) {
        // A listener that flips the state from inside its own call would recurse, so that is
        // reported as fatal; setting the same value returns before this check. The listener
        // already sees the new value through open().
        if (m_calling)
            base::fatal("already borrowed", "the dialog's open-state listener changed the open state");
        m_calling = true;
        m_listener(open, reason, window, app);
        m_calling = false;
    }
    window.refresh();
}

void close_dialog(const std::shared_ptr<DialogOpenState>& state, const OpenChange& on_open_change,
    OpenChangeReason reason, gui::Window& window, gui::App& app)
{
    // With a state, on_open_change stays silent and the state's own listener is told instead. With
    // neither, nothing happens.
    if (state)
        state->set_open(false, reason, window, app);
    else if (on_open_change)
        on_open_change(false, reason, window, app);
}

Dialog::Dialog(gui::App& app)
    : m_focus(app.focus_handle())
{ }

// Each use defines a setter that works on an rvalue and returns the same object for chaining; a
// named Dialog needs std::move. Assigning to an optional member also marks it as set, so
// priority(0) differs from no priority.
#define DIALOG_SETTER(name, type, member)                                                                              \
    Dialog&& Dialog::name(type value)&&                                                                                \
    {                                                                                                                  \
        member = std::move(value);                                                                                     \
        return std::move(*this);                                                                                       \
    }

DIALOG_SETTER(open, bool, m_open)
DIALOG_SETTER(open_state, std::shared_ptr<DialogOpenState>, m_open_state)
DIALOG_SETTER(on_open_change, OpenChange, m_on_open_change)
DIALOG_SETTER(confirm_guard, Guard, m_confirm_guard)
DIALOG_SETTER(dismiss_guard, Guard, m_dismiss_guard)
DIALOG_SETTER(on_closed, OnClosed, m_on_closed)
DIALOG_SETTER(after_close, AfterClose, m_after_close)
DIALOG_SETTER(layer_index, std::uint64_t, m_layer_index)
DIALOG_SETTER(priority, int, m_priority)
DIALOG_SETTER(overlay, gui::AnyElement, m_overlay)
DIALOG_SETTER(panel, gui::AnyElement, m_panel)
DIALOG_SETTER(dead_zone, float, m_dead_zone)
DIALOG_SETTER(keyboard, bool, m_keyboard)
DIALOG_SETTER(close_on_outside_press, bool, m_close_on_outside_press)
DIALOG_SETTER(active, bool, m_active)
DIALOG_SETTER(label, std::string, m_label)
DIALOG_SETTER(role, std::uint8_t, m_role)

#undef DIALOG_SETTER

Dialog&& Dialog::child(gui::AnyElement child) &&
{
    m_children.push_back(std::move(child));
    return std::move(*this);
}

// The order matters to the callbacks: a guard that returns false stops everything and leaves the
// dialog open, while on_closed and after_close run only after close_dialog has returned. A missing
// guard counts as consent.
void Dialog::close_with(
    OpenChangeReason reason, bool confirmed, const Guard& guard, gui::Window& window, gui::App& app) const
{
    DialogEvent event;
    if (guard && !guard(event, window, app))
        return;
    close_dialog(m_open_state, m_on_open_change, reason, window, app);
    if (m_on_closed)
        m_on_closed(confirmed, window, app);
    if (m_after_close)
        m_after_close(event, window, app);
}

void Dialog::cancel(gui::Window& window, gui::App& app) const
{
    close_with(OpenChangeReason::Cancel, false, m_dismiss_guard, window, app);
}

void Dialog::confirm(gui::Window& window, gui::App& app) const
{
    close_with(OpenChangeReason::Confirm, true, m_confirm_guard, window, app);
}

bool Dialog::backdrop_press(float y, bool primary, gui::Window& window, gui::App& app) const
{
    // The title bar above the dead zone keeps working while a dialog is up.
    if (y < m_dead_zone)
        return false;
    // Below the dead zone the press is swallowed whether or not it closes. With a dead zone of 32,
    // y = 20 passes through, while a right press at y = 200 returns true and closes nothing.
    if (primary && m_close_on_outside_press && m_active)
        close_with(OpenChangeReason::OutsidePress, false, m_dismiss_guard, window, app);
    return true;
}

gui::AnyElement Dialog::render(gui::Window& window, gui::App&) &&
{
    if (!is_open())
        return gui::AnyElement(gui::div());
    // The host covers the window, or the part of it the caller's style gives (a client-decorated
    // window keeps its shadow margin free): position and size come from the same place, so the
    // backdrop lies exactly over that part.
    gui::Size<gui::Pixels> viewport = window.viewport_size();
    auto pixels = [&](const std::optional<gui::Length>& length, float reference) -> std::optional<float> {
        return length ? length->resolve(window.rem_size(), reference) : std::nullopt;
    };
    // Of the insets only left and top are read, with 0 when absent; a missing width or height
    // takes what remains. In a viewport 1000 wide, left = 10 gives a width of 990.
    gui::Point<gui::Pixels> origin { gui::px(pixels(m_style.inset.left, viewport.width.value).value_or(0)),
        gui::px(pixels(m_style.inset.top, viewport.height.value).value_or(0)) };
    gui::Size<gui::Pixels> area {
        gui::px(pixels(m_style.size.width, viewport.width.value).value_or(viewport.width.value - origin.x.value)),
        gui::px(pixels(m_style.size.height, viewport.height.value).value_or(viewport.height.value - origin.y.value))
    };
    // The anchored element below already applies the origin; leaving the inset in the style would
    // shift the trap a second time.
    m_style.inset = {};
    auto id = static_cast<std::int64_t>(m_layer_index);
    auto overlay = std::move(m_overlay);
    auto panel = std::move(m_panel);
    auto children = std::move(m_children);
    // A moved-from optional still counts as set, so it is reset before this object is handed to
    // the listeners.
    m_overlay.reset();
    m_panel.reset();
    m_children.clear();
    // What the listeners act on once this value is gone.
    auto self = std::make_shared<const Dialog>(std::move(*this));

    gui::Div host = gui::div().id(gui::ElementId("dialog-host", id));
    host.absolute()
        .top(gui::px(0))
        .left(gui::px(0))
        .w(area.width)
        .h(area.height)
        .flex()
        .items_center()
        .justify_center();
    // Without an overlay there is no backdrop, and pressing outside the panel closes nothing. It
    // is added before the panel, and absolutely positioned so that it does not take part in the
    // centring.
    if (overlay) {
        auto backdrop = gui::interactive(
            gui::AnyElement(gui::div().absolute().inset(gui::px(0)).size_full().child(std::move(*overlay))))
                            .on_mouse([self, top = origin.y](const gui::PlatformInput& event, bool over, gui::DispatchContext& cx) {
                                const auto* down = std::get_if<gui::MouseDownEvent>(&event);
                                if (!down || !over || cx.phase() != gui::DispatchPhase::Bubble || !cx.window())
                                    return;
                                // The dead zone is measured from the top of the host, not of the
                                // window: with top = 12, a press at 40 counts as 28.
                                if (self->backdrop_press((down->position.y - top).value, down->button == gui::MouseButton::Left,
                                        *cx.window(), *cx.app()))
                                    cx.stop_propagation();
                            });
        host.child(gui::AnyElement(std::move(backdrop)));
    }
    if (panel)
        host.child(std::move(*panel));
    for (auto& c : children)
        host.child(std::move(c));

    focus_trap::FocusTrap trap(
        std::move(host), gui::ElementId("dialog-" + std::to_string(self->m_layer_index)), self->m_focus);
    trap.style().refine(self->m_style);
    std::move(trap).input([self](gui::Interactive& element) {
        // Without the key context, bindings that require it do not match, but the action handlers
        // stay, so a DialogClose still works.
        if (self->m_keyboard)
            std::move(element).key_context("Dialog");
        // Both consume the action, also when a guard keeps the dialog open.
        std::move(element)
            .on_action<actions::Cancel>([self](const actions::Cancel&, gui::DispatchContext& cx) {
                if (cx.window())
                    self->cancel(*cx.window(), *cx.app());
            })
            .on_action<actions::Confirm>([self](const actions::Confirm&, gui::DispatchContext& cx) {
                if (cx.window())
                    self->confirm(*cx.window(), *cx.app());
            });
    });
    return gui::AnyElement(
        gui::deferred(gui::AnyElement(gui::anchored().position(origin).child(gui::AnyElement(std::move(trap)))))
            .priority(self->paint_priority()));
}

DialogTrigger::DialogTrigger(gui::AnyElement child, std::function<void(gui::Window&, gui::App&)> on_trigger)
    : m_child(std::move(child))
    , m_on_trigger(std::move(on_trigger))
{ }

DialogTrigger&& DialogTrigger::open_state(std::shared_ptr<DialogOpenState> state) &&
{
    m_open_state = std::move(state);
    return std::move(*this);
}

void DialogTrigger::trigger(gui::Window& window, gui::App& app) const
{
    if (m_open_state)
        m_open_state->set_open(true, OpenChangeReason::Trigger, window, app);
    if (m_on_trigger)
        m_on_trigger(window, app);
}

gui::AnyElement DialogTrigger::render(gui::Window&, gui::App&) &&
{
    // The listener outlives this value, so it gets a second trigger with copies of the callback
    // and state; the child goes into the element tree instead.
    auto self = std::make_shared<DialogTrigger>(gui::AnyElement(), m_on_trigger);
    std::move(*self).open_state(m_open_state);
    return gui::AnyElement(gui::interactive(gui::AnyElement(gui::div().child(std::move(m_child))))
                               .on_mouse([self](const gui::PlatformInput& event, bool over, gui::DispatchContext& cx) {
                                   const auto* down = std::get_if<gui::MouseDownEvent>(&event);
                                   if (!down || down->button != gui::MouseButton::Left || !over
                                       || cx.phase() != gui::DispatchPhase::Bubble)
                                       return;
                                   self->trigger(*cx.window(), *cx.app());
                                   cx.stop_propagation();
                               }));
}

DialogTitle&& DialogTitle::child(gui::AnyElement child) &&
{
    m_children.push_back(std::move(child));
    return std::move(*this);
}

gui::AnyElement DialogTitle::render(gui::Window&, gui::App&) &&
{
    gui::Div box = gui::div().id("dialog-title");
    for (auto& c : m_children)
        box.child(std::move(c));
    box.style().refine(m_style);
    return gui::AnyElement(std::move(box));
}

DialogClose::DialogClose() = default;

// The pointer may be null, and the optional stays empty until DialogClose::render fills it; both
// cases fall back to dispatching from the window.
void dispatch_close(const DialogClose::Target& target, gui::Window& window)
{
    // From inside the dialog, so the action reaches its host even when it does not hold focus.
    if (target && *target)
        window.input().dispatch_action_from((*target)->id(), actions::Cancel {});
    else
        window.input().dispatch_action(actions::Cancel {});
}

gui::Interactive::MouseListener click_to_close(DialogClose::Target target)
{
    // Shared, so that the press remembered by one call, or by one copy of the listener, is there
    // for the release.
    auto pressed = std::make_shared<bool>(false);
    return [target, pressed](const gui::PlatformInput& event, bool over, gui::DispatchContext& cx) {
        if (cx.phase() != gui::DispatchPhase::Bubble || !cx.window())
            return;
        if (const auto* down = std::get_if<gui::MouseDownEvent>(&event)) {
            *pressed = over && down->button == gui::MouseButton::Left;
            if (*pressed)
                cx.stop_propagation();
        } else if (const auto* up = std::get_if<gui::MouseUpEvent>(&event)) {
            // A release anywhere ends the press, so pressing outside and letting go over the
            // element is no click, nor is the reverse.
            bool click = *pressed && over && up->button == gui::MouseButton::Left;
            *pressed = false;
            if (click) {
                cx.stop_propagation();
                dispatch_close(target, *cx.window());
            }
        }
    };
}

DialogClose&& DialogClose::child(gui::AnyElement child) &&
{
    m_children.push_back(std::move(child));
    return std::move(*this);
}

DialogClose&& DialogClose::custom(gui::AnyElement custom) &&
{
    m_custom = std::move(custom);
    return std::move(*this);
}

DialogClose&& DialogClose::target(Target target) &&
{
    // The pointer must not be null, since render writes the anchor's handle through it. Others
    // holding the same pointer then see the handle.
    m_target = std::move(target);
    return std::move(*this);
}

gui::AnyElement DialogClose::render(gui::Window& window, gui::App& app) &&
{
    // The anchor's focus handle lives as long as the close control keeps being rendered.
    auto anchor
        = render_state<gui::FocusHandle>(window, "dialog-close-anchor", "focus", [&] { return app.focus_handle(); });
    *m_target = *anchor;
    gui::Div box = gui::div().id("dialog-close");
    // A zero-sized element gives the handle a place inside the dialog's tree, from which
    // dispatched actions can reach the host.
    box.child(gui::AnyElement(
        gui::interactive(gui::AnyElement(gui::div().absolute().w(gui::px(0)).h(gui::px(0)))).track_focus(*anchor)));
    bool custom = m_custom.has_value();
    if (m_custom)
        box.child(std::move(*m_custom));
    for (auto& c : m_children)
        box.child(std::move(c));
    box.style().refine(m_style);
    // A custom element dispatches the close itself; a listener here as well would do it twice.
    if (custom)
        return gui::AnyElement(std::move(box));
    return gui::AnyElement(gui::interactive(gui::AnyElement(std::move(box))).on_mouse(click_to_close(m_target)));
}

} // namespace ui_base::dialog
