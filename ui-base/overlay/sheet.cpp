#include "ui-base/overlay/sheet.hpp"

#include "gui/app.hpp"
#include "gui/elements/anchored.hpp"
#include "gui/window.hpp"
#include "ui-base/overlay/focus_trap.hpp"

namespace ui_base::sheet {

Sheet::Sheet(gui::App& app)
    : m_focus(app.focus_handle())
    , m_base(gui::div())
{
}

#define SHEET_SETTER(name, type, member)                                                                               \
    Sheet&& Sheet::name(type value) &&                                                                                 \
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
    if (m_close)
        m_close(window, app);
    if (m_on_close)
        m_on_close({}, window, app);
}

bool Sheet::guard_press(bool left_button, gui::Window& window, gui::App& app) const
{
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
    if (m_overlay) {
        host.child(std::move(*m_overlay));
        host.child(gui::div().id("sheet-guard").absolute().inset(gui::px(0)));
    }
    if (m_content)
        host.child(std::move(*m_content));
    host.style().refine(m_style);
    focus_trap::FocusTrap trap(std::move(host), "sheet", m_focus);
    return gui::AnyElement(gui::anchored().position({}).child(gui::AnyElement(std::move(trap))));
}

} // namespace ui_base::sheet
