/*
 * Builds a window-sized element tree from a base div, an optional overlay with a press guard, and
 * the content, wrapped in a focus trap and placed by an anchored layer. The setters fill in a
 * temporary; render consumes it and moves what is left into a shared const Sheet that the event
 * handlers keep alive. A left press on the guard and the Cancel action both end in cancel, which
 * runs the callbacks.
 */
#include "ui-base/overlay/sheet.hpp"

#include "gui/context.hpp"
#include "gui/elements/anchored.hpp"
#include "gui/window.hpp"
#include "ui-base/overlay/focus_trap.hpp"
#include "ui-base/root/actions.hpp"

namespace ui_base::sheet {

Sheet::Sheet(gui::App& app)
    : m_focus(app.focus_handle())
    , m_base(gui::div())
{ }

#define SHEET_SETTER(name, type, member)                                                                               \
    Sheet&& Sheet::name(type value)&&                                                                                  \
    {                                                                                                                  \
        member = std::move(value);                                                                                     \
        return std::move(*this);                                                                                       \
    }
SHEET_SETTER(focus, gui::FocusHandle, m_focus)
SHEET_SETTER(close, Close, m_close)
SHEET_SETTER(on_close, OnClose, m_on_close)
SHEET_SETTER(base, gui::Div, m_base)
SHEET_SETTER(overlay, gui::AnyElement, m_overlay)
SHEET_SETTER(content, gui::AnyElement, m_content)
SHEET_SETTER(modal, bool, m_modal)
SHEET_SETTER(close_on_overlay_press, bool, m_close_on_overlay_press)
#undef SHEET_SETTER

void Sheet::cancel(gui::Window& window, gui::App& app) const
{
    // Either callback may be empty. The close callback runs before on_close, which gets a default
    // event.
    if (m_close)
        m_close(window, app);
    if (m_on_close)
        m_on_close({}, window, app);
}

bool Sheet::guard_press(bool left_button, gui::Window& window, gui::App& app) const
{
    // Without an overlay, or when not modal, the press is not swallowed. Otherwise it is swallowed
    // whatever the button: a right press returns true and closes nothing.
    if (!m_modal || !m_overlay)
        return false;
    if (left_button && m_close_on_overlay_press)
        cancel(window, app);
    return true;
}

gui::AnyElement Sheet::render(gui::Window& window, gui::App&) &&
{
    gui::Size<gui::Pixels> viewport = window.viewport_size();
    gui::Div host = std::move(m_base);
    host.id("sheet-host").absolute().top(gui::px(0)).left(gui::px(0)).w(viewport.width).h(viewport.height);
    auto overlay = std::move(m_overlay);
    auto content = std::move(m_content);
    m_overlay.reset();
    m_content.reset();
    host.style().refine(m_style);
    // The anchored layer places the host itself: its top and left offsets move the layer.
    auto offset = [&](std::optional<gui::Length>& l) {
        // A top of 40 px becomes origin.y = 40 and the host's own top goes back to 0; left in both
        // places it would count twice. An unset or unresolvable length counts as 0.
        float v = l ? l->resolve(window.rem_size(), std::nullopt).value_or(0.0f) : 0.0f;
        l = gui::px(0);
        return gui::px(v);
    };
    gui::Point<gui::Pixels> origin;
    origin.x = offset(host.style().inset.left);
    origin.y = offset(host.style().inset.top);
    // Made after base, overlay and content were moved out, so it carries the callbacks, flags and
    // focus handle. Its m_overlay is empty, so guard_press would return false on it; the handler
    // below tests the flags itself.
    auto self = std::make_shared<const Sheet>(std::move(*this));
    if (overlay) {
        host.child(std::move(*overlay));
        gui::Interactive guard
            = gui::interactive(gui::AnyElement(gui::div().id("sheet-guard").absolute().inset(gui::px(0))));
        if (self->m_modal)
            std::move(guard).on_mouse([self](const gui::PlatformInput& event, bool over, gui::DispatchContext& cx) {
                const auto* down = std::get_if<gui::MouseDownEvent>(&event);
                if (!down || !over || cx.phase() != gui::DispatchPhase::Bubble || !cx.window())
                    return;
                // Stopped before the button is looked at, so a right press goes no further either,
                // though it does not close the sheet.
                cx.stop_propagation();
                if (down->button == gui::MouseButton::Left && self->m_close_on_overlay_press)
                    self->cancel(*cx.window(), *cx.app());
            });
        host.child(gui::AnyElement(std::move(guard)));
    }
    if (content)
        host.child(std::move(*content));
    focus_trap::FocusTrap trap(std::move(host), "sheet", self->m_focus);
    std::move(trap).input([self](gui::Interactive& element) {
        std::move(element).key_context("Sheet").on_action<actions::Cancel>(
            [self](const actions::Cancel&, gui::DispatchContext& cx) {
                // Enclosing handlers of Cancel still get it.
                cx.propagate();
                if (cx.window())
                    self->cancel(*cx.window(), *cx.app());
            });
    });
    return gui::AnyElement(gui::anchored().position(origin).child(gui::AnyElement(std::move(trap))));
}

} // namespace ui_base::sheet
