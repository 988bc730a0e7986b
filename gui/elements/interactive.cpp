/*
 * Collects an element's input handlers through chained setters, then registers them with the
 * window phase by phase. Layout passes straight to the child; prepaint inserts the hitbox and
 * keeps its id and bounds; paint opens the dispatch and accessibility nodes, hangs the handlers on
 * them and paints the child inside. Paint needs the hitbox that prepaint stored. It also moves the
 * listeners out of the element, so one paint uses them up.
 */
#include "gui/elements/interactive.hpp"

#include "base/fatal.hpp"
#include "gui/window.hpp"

namespace gui {

Interactive interactive(AnyElement child) { return Interactive(std::move(child)); }

Interactive::Interactive(AnyElement child)
    : m_child(std::move(child))
{ }

// Parsing happens here and not at paint: text that does not parse goes to base::fatal with the
// parser's error chain, and m_context only receives a parsed value.
Interactive&& Interactive::key_context(std::string_view context) &&
{
    auto parsed = KeyContext::parse(context);
    if (!parsed)
        base::fatal("a key context of an element does not parse", parsed.error().chain());
    m_context = std::move(*parsed);
    return std::move(*this);
}

Interactive&& Interactive::track_focus(FocusHandle handle) &&
{
    m_focus = std::move(handle);
    return std::move(*this);
}

Interactive&& Interactive::on_key(KeyListener listener, DispatchPhase phase) &&
{
    m_key_listeners.emplace_back(std::move(listener), phase);
    return std::move(*this);
}

Interactive&& Interactive::on_action(std::type_index type, ActionListener listener, DispatchPhase phase) &&
{
    m_action_listeners.push_back({ type, std::move(listener), phase });
    return std::move(*this);
}

Interactive&& Interactive::on_mouse(MouseListener listener) &&
{
    m_mouse_listeners.push_back(std::move(listener));
    return std::move(*this);
}

// Writes the same field as window_drag_area, so of the two the one called last decides.
Interactive&& Interactive::block_mouse() &&
{
    m_behavior = HitboxBehavior::BlockMouse;
    return std::move(*this);
}

Interactive&& Interactive::window_drag_area() &&
{
    m_behavior = HitboxBehavior::WindowDragArea;
    return std::move(*this);
}

Interactive&& Interactive::cursor(CursorStyle style) &&
{
    m_cursor = style;
    return std::move(*this);
}

Interactive&& Interactive::accessible(AccessibleRole role, std::function<void(AccessibilityNode&)> describe) &&
{
    m_role = role;
    m_describe = std::move(describe);
    return std::move(*this);
}

Interactive&& Interactive::on_accessible_action(
    std::function<bool(AccessibleAction, std::optional<double>, Window&, App&)> handler) &&
{
    m_accessible_action = std::move(handler);
    return std::move(*this);
}

Interactive&& Interactive::on_prepaint(BoundsHook hook) &&
{
    m_prepaint_hooks.push_back(std::move(hook));
    return std::move(*this);
}

LayoutId Interactive::request_layout(Window& window, App& app) { return m_child.request_layout(window, app); }

void Interactive::prepaint(Bounds<Pixels> bounds, Window& window, App& app)
{
    // Before the children's, so that a hitbox blocking the mouse lies under them.
    m_bounds = bounds;
    m_hitbox = window.input().insert_hitbox(bounds, window.content_mask(), m_behavior);
    if (m_cursor)
        window.input().set_cursor_style(*m_cursor, m_hitbox);
    // The hooks run once the hitbox exists, because they receive its id, and before the child's
    // own prepaint.
    for (auto& hook : m_prepaint_hooks)
        hook(bounds, m_hitbox, window, app);
    m_child.prepaint(window, app);
}

void Interactive::paint(Bounds<Pixels>, Window& window, App& app)
{
    auto& input = window.input();
    auto& tree = input.dispatch_tree();
    // Siblings at the top of a frame hang under the first one painted: a tree has one root.
    bool reentered = !tree.current() && tree.root();
    // Re-entering opens one more level, which the extra pop_node at the end closes; the two tests
    // of `reentered` must stay paired.
    if (reentered)
        tree.reenter(*tree.root());
    tree.push_node();
    if (m_context)
        tree.set_key_context(*m_context);
    if (m_focus)
        tree.set_focus(*m_focus);
    for (auto& [listener, phase] : m_key_listeners)
        tree.on_key_event(std::move(listener), phase);
    for (auto& entry : m_action_listeners)
        tree.on_action(entry.type, std::move(entry.listener), entry.phase);
    // The closure takes the id by value and not `this`, so a later event does not depend on the
    // element. Hover is looked up when the event arrives; without a window `over` is false.
    HitboxId hitbox = m_hitbox;
    for (auto& listener : m_mouse_listeners)
        input.on_mouse_event([listener = std::move(listener), hitbox](const PlatformInput& event, DispatchContext& cx) {
            bool over = cx.window() && cx.window()->input().is_hovered(hitbox);
            listener(event, over, cx);
        });
    auto& accessibility = input.accessibility_tree();
    if (m_role) {
        // Focus is filled in first, so `describe` can see it and overrule it. The child paints
        // before the matching pop_node, which nests its nodes under this one.
        std::size_t node = accessibility.push_node(*m_role, m_bounds);
        if (m_focus)
            accessibility.current().focused = input.is_focused(*m_focus);
        if (m_describe)
            m_describe(accessibility.current());
        if (m_accessible_action)
            input.on_accessible_action(node, std::move(m_accessible_action));
    }
    m_child.paint(window, app);
    if (m_role)
        accessibility.pop_node();
    tree.pop_node();
    if (reentered)
        tree.pop_node();
}

} // namespace gui
