#include "ui-base/overlay/focus_trap.hpp"

#include "gui/app.hpp"
#include "gui/window.hpp"

namespace ui_base::focus_trap {

FocusTrap::FocusTrap(gui::Div container, gui::ElementId id, gui::FocusHandle focus)
    : m_container(std::move(container))
    , m_id(std::move(id))
    , m_focus(std::move(focus))
{
}

FocusTrap&& FocusTrap::child(gui::AnyElement child) &&
{
    m_container.child(std::move(child));
    return std::move(*this);
}

void register_trap(gui::App& app, const std::string& global_id, const gui::FocusHandle& focus)
{
    app.update_global<FocusTrapManager>([&](FocusTrapManager& manager, gui::App&) {
        manager.traps.insert_or_assign(global_id, focus.downgrade());
        std::erase_if(manager.traps, [](const auto& entry) { return !entry.second.upgrade(); });
    });
}

gui::LayoutId FocusTrap::request_layout(gui::Window& window, gui::App& app)
{
    // The trap's own id scope is already open here, so the window's global id names it.
    register_trap(app, window.global_id(), m_focus);
    m_element = gui::AnyElement(std::move(m_container));
    return m_element.request_layout(window, app);
}

void FocusTrap::prepaint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app) { m_element.prepaint(window, app); }

void FocusTrap::paint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app) { m_element.paint(window, app); }

} // namespace ui_base::focus_trap
