#include "gui/elements/interactive.hpp"

#include "gui/window.hpp"
#include "gui/window_input.hpp"

namespace gui {

Interactive interactive(AnyElement child) { return Interactive(std::move(child)); }

Interactive&& Interactive::key_context(KeyContext context) &&
{
    m_context = std::move(context);
    return std::move(*this);
}

Interactive&& Interactive::track_focus(FocusHandle handle) &&
{
    m_focus = std::move(handle);
    return std::move(*this);
}

Interactive&& Interactive::hitbox_behavior(HitboxBehavior behavior) &&
{
    m_behavior = behavior;
    return std::move(*this);
}

Interactive&& Interactive::on_mouse(MouseFn fn) &&
{
    m_mouse.push_back(std::move(fn));
    return std::move(*this);
}

Interactive&& Interactive::on_action(std::type_index type, ActionFn fn, DispatchPhase phase) &&
{
    m_actions.push_back({ type, std::move(fn), phase });
    return std::move(*this);
}

Interactive&& Interactive::on_bounds(BoundsFn fn) &&
{
    m_bounds_hooks.push_back(std::move(fn));
    return std::move(*this);
}

LayoutId Interactive::request_layout(Window& window, App& app) { return m_child.request_layout(window, app); }

// The dispatch node opens around the child's prepaint, so that layers the child defers
// (submenus, popovers) are entered under it.
void Interactive::prepaint(Bounds<Pixels> bounds, Window& window, App& app)
{
    for (auto& hook : m_bounds_hooks)
        hook(bounds, window, app);
    HitboxId hitbox = window.input().insert_hitbox(bounds, window.content_mask(), m_behavior);
    auto& tree = window.input().dispatch_tree();
    tree.push_node();
    if (m_context)
        tree.set_key_context(*m_context);
    if (m_focus)
        tree.set_focus(*m_focus);
    Window* w = &window;
    App* a = &app;
    for (auto& entry : m_actions)
        tree.on_action(
            entry.type, [fn = std::move(entry.fn), w, a](const Action& action, DispatchContext& cx) { fn(action, cx, *w, *a); },
            entry.phase);
    for (auto& fn : m_mouse)
        window.input().on_mouse_event(
            [fn = std::move(fn), hitbox, w, a](const PlatformInput& event, DispatchContext& cx) { fn(event, cx, hitbox, *w, *a); });
    m_child.prepaint(window, app);
    tree.pop_node();
}

void Interactive::paint(Bounds<Pixels>, Window& window, App& app) { m_child.paint(window, app); }

} // namespace gui
