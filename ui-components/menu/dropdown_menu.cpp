/*
 * Puts a trigger button in a popover whose content is a popup menu built once per opening.
 * Rendering looks up two values kept under the dropdown's id, the trigger's focus handle and the
 * entity that holds the open menu, and hands both to the content callback. The callback reuses the
 * held menu or builds one and subscribes to its dismissal, which closes the popover and empties
 * the holder, so the next opening runs the builder again.
 */
#include "ui-components/menu/dropdown_menu.hpp"

#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/window.hpp"
#include "gui/window_input.hpp"
#include "ui-base/root/render_state.hpp"

namespace ui_components::menu {

namespace {

// The trigger's focus handle, created on first use and kept while the id stays in use.
struct TriggerFocusState {
    gui::FocusHandle handle;
};

struct KeptState {
    gui::Entity<DropdownMenuState> state;
};

gui::AnyElement dropdown_content(const gui::Entity<DropdownMenuState>& state,
    const std::shared_ptr<const DropdownMenuPopover::Builder>& builder, const gui::FocusHandle& trigger_focus,
    gui::Window& window, gui::Context<ui_base::popover::PopoverState>& cx)
{
    // Returning here also skips the focus move and the subscription below, which belong to a new
    // menu: repeating them on a re-render would pull the focus back and add another listener.
    if (auto menu = state.read(cx.app()).menu)
        return gui::child_element(gui::AnyView(*menu));
    auto menu = PopupMenu::build(cx.app(), [&](PopupMenu m, gui::Context<PopupMenu>& c) {
        // The pointer can be set while the function in it is empty, and calling an empty
        // std::function throws; the menu then stays as it was handed in.
        return builder && *builder ? (*builder)(std::move(m), window, c) : std::move(m);
    });
    menu.update(cx.app(), [&](PopupMenu& m, gui::Context<PopupMenu>& c) { m.set_owner_focus(trigger_focus, c); });
    state.update(cx.app(), [&](DropdownMenuState& s, gui::Context<DropdownMenuState>&) { s.menu = menu; });
    window.input().focus(menu.read(cx.app()).focus_handle());
    // The listener runs after this call has returned, so it captures a window handle and weak
    // entities instead of the references.
    gui::WindowHandle handle = window.handle();
    gui::WeakEntity<ui_base::popover::PopoverState> popover = cx.weak_entity();
    gui::WeakEntity<DropdownMenuState> weak_state = state.downgrade();
    cx.app()
        .subscribe<DismissEvent>(menu,
            [handle, popover, weak_state](auto, const DismissEvent&, gui::App& app) {
                (void)handle.update(app, [&](gui::Window&, gui::App& a) {
                    // A popover that has closed already is not dismissed again, but the held menu
                    // is dropped either way.
                    if (auto p = popover.upgrade(); p && p->read(a).is_open())
                        p->update(a, [](ui_base::popover::PopoverState& s, auto& c) { s.dismiss(c); });
                    (void)weak_state.update(a, [](DropdownMenuState& s, auto&) { s.menu.reset(); });
                });
            })
        .detach();
    return gui::child_element(gui::AnyView(menu));
}

} // namespace

DropdownMenuPopover::DropdownMenuPopover(gui::ElementId id, Button trigger, Builder builder)
    : m_id(std::move(id))
    , m_trigger(std::move(trigger))
    , m_builder(std::make_shared<const Builder>(std::move(builder)))
{
}

DropdownMenuPopover&& DropdownMenuPopover::on_open_change(OpenChange callback) &&
{
    m_on_open_change = std::make_shared<OpenChange>(std::move(callback));
    return std::move(*this);
}

DropdownMenuPopover&& DropdownMenuPopover::anchor(PopoverAnchor anchor) &&
{
    m_anchor = anchor;
    return std::move(*this);
}

gui::Entity<DropdownMenuState> DropdownMenuPopover::state(gui::Window& window, gui::App& app, const gui::ElementId& id)
{
    return ui_base::render_state<KeptState>(window, id, "dropdown-menu", [&] {
        return KeptState { app.new_entity<DropdownMenuState>([](auto&) { return DropdownMenuState {}; }) };
    })->state;
}

gui::AnyElement DropdownMenuPopover::render(gui::Window& window, gui::App& app) &&
{
    gui::FocusHandle trigger_focus = ui_base::render_state<TriggerFocusState>(window, m_id, "trigger-focus", [&] {
        return TriggerFocusState { app.focus_handle() };
    })->handle;
    auto state = DropdownMenuPopover::state(window, app, m_id);

    Popover popover(gui::ElementId("popover:" + m_id.text()));
    // Closing is left to the menu's DismissEvent, which also clears the held menu. If the popover
    // closed by itself on an outside press, the old menu would stay in the state and the next
    // opening would show it instead of building a new one.
    std::move(popover)
        .appearance(false)
        .close_on_outside_press(false)
        .trigger(std::move(m_trigger))
        .anchor(m_anchor)
        .content([state, builder = m_builder, trigger_focus](gui::Window& w, gui::Context<ui_base::popover::PopoverState>& cx) {
            return dropdown_content(state, builder, trigger_focus, w, cx);
        });
    if (m_on_open_change)
        std::move(popover).on_open_change([cb = m_on_open_change](bool open, gui::Window& w, gui::App& a) { (*cb)(open, w, a); });
    // The trigger's handle sits on the wrapper's dispatch node, so the shortcuts the menu
    // shows are the bindings that apply at the trigger.
    return gui::AnyElement(gui::interactive(std::move(popover).render(window, app)).track_focus(trigger_focus));
}

} // namespace ui_components::menu
