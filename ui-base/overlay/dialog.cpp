#include "ui-base/overlay/dialog.hpp"

#include "gui/app.hpp"
#include "gui/elements/anchored.hpp"
#include "gui/window.hpp"
#include "ui-base/overlay/focus_trap.hpp"
#include "ui-base/root/render_state.hpp"

namespace ui_base::dialog {

void DialogOpenState::set_open(bool open, OpenChangeReason reason, gui::Window& window, gui::App& app)
{
    if (m_open == open)
        return;
    m_open = open;
    if (m_listener) {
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
    if (state)
        state->set_open(false, reason, window, app);
    else if (on_open_change)
        on_open_change(false, reason, window, app);
}

Dialog::Dialog(gui::App& app)
    : m_focus(app.focus_handle())
{
}

#define DIALOG_SETTER(name, type, member)                                                                              \
    Dialog&& Dialog::name(type value) &&                                                                               \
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

void Dialog::close_with(OpenChangeReason reason, bool confirmed, const Guard& guard, gui::Window& window,
    gui::App& app) const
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
    if (primary && m_close_on_outside_press && m_active)
        close_with(OpenChangeReason::OutsidePress, false, m_dismiss_guard, window, app);
    return true;
}

gui::AnyElement Dialog::render(gui::Window& window, gui::App&) &&
{
    if (!is_open())
        return gui::AnyElement(gui::div());
    gui::Size<gui::Pixels> viewport = window.viewport_size();
    auto id = static_cast<std::int64_t>(m_layer_index);

    gui::Div host = gui::div().id(gui::ElementId("dialog-host", id));
    host.absolute().top(gui::px(0)).left(gui::px(0)).w(viewport.width).h(viewport.height).flex().items_center().justify_center();

    if (m_overlay)
        host.child(gui::div().absolute().inset(gui::px(0)).child(std::move(*m_overlay)));
    if (m_panel)
        host.child(std::move(*m_panel));
    for (auto& c : m_children)
        host.child(std::move(c));

    focus_trap::FocusTrap trap(std::move(host), gui::ElementId("dialog-" + std::to_string(m_layer_index)), m_focus);
    trap.style().refine(m_style);
    int priority = paint_priority();
    return gui::AnyElement(
        gui::deferred(gui::AnyElement(gui::anchored().position({}).child(gui::AnyElement(std::move(trap)))))
            .priority(priority));
}

DialogTrigger::DialogTrigger(gui::AnyElement child, std::function<void(gui::Window&, gui::App&)> on_trigger)
    : m_child(std::move(child))
    , m_on_trigger(std::move(on_trigger))
{
}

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
    return gui::AnyElement(gui::div().child(std::move(m_child)));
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
    m_target = std::move(target);
    return std::move(*this);
}

gui::AnyElement DialogClose::render(gui::Window& window, gui::App& app) &&
{
    // The anchor's focus handle lives as long as the close control keeps being rendered.
    auto anchor = render_state<gui::FocusHandle>(window, "dialog-close-anchor", "focus", [&] { return app.focus_handle(); });
    *m_target = *anchor;
    gui::Div box = gui::div().id("dialog-close");
    box.child(gui::div().absolute().w(gui::px(0)).h(gui::px(0)));
    if (m_custom)
        box.child(std::move(*m_custom));
    for (auto& c : m_children)
        box.child(std::move(c));
    box.style().refine(m_style);
    return gui::AnyElement(std::move(box));
}

} // namespace ui_base::dialog
