// An element that gives its child a place in the window's input: a node of the dispatch tree
// (key context, focus handle, action listeners) around the child's prepaint, and a hitbox over
// the child's bounds with pointer listeners that know it. Controls that take keys, actions
// and the pointer (menus, context menus, lists) wrap their content in it.
#pragma once

#include <functional>
#include <optional>
#include <typeindex>
#include <vector>

#include "gui/dispatch.hpp"
#include "gui/element.hpp"
#include "gui/focus.hpp"
#include "gui/hitbox.hpp"
#include "gui/input.hpp"
#include "gui/key_context.hpp"

namespace gui {

class Interactive : public Element {
public:
    // `hitbox` is this element's hitbox in the frame being painted.
    using MouseFn = std::function<void(const PlatformInput&, DispatchContext&, HitboxId hitbox, Window&, App&)>;
    using ActionFn = std::function<void(const Action&, DispatchContext&, Window&, App&)>;
    using BoundsFn = std::function<void(Bounds<Pixels>, Window&, App&)>;

    explicit Interactive(AnyElement child)
        : m_child(std::move(child))
    {
    }

    Interactive&& key_context(KeyContext context) &&;
    Interactive&& track_focus(FocusHandle handle) &&;
    Interactive&& hitbox_behavior(HitboxBehavior behavior) &&;
    Interactive&& on_mouse(MouseFn fn) &&;
    Interactive&& on_action(std::type_index type, ActionFn fn, DispatchPhase phase = DispatchPhase::Bubble) &&;
    template <ActionType T, typename F>
    Interactive&& on_action(F fn, DispatchPhase phase = DispatchPhase::Bubble) &&
    {
        return std::move(*this).on_action(
            std::type_index(typeid(T)),
            [fn = std::move(fn)](const Action& a, DispatchContext& cx, Window& w, App& app) { fn(a.get<T>(), cx, w, app); },
            phase);
    }
    // Runs with the child's bounds when it prepaints.
    Interactive&& on_bounds(BoundsFn fn) &&;

    const ElementId* element_id() const override { return nullptr; }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<Pixels> bounds, Window& window, App& app) override;
    void paint(Bounds<Pixels> bounds, Window& window, App& app) override;

private:
    struct ActionEntry {
        std::type_index type;
        ActionFn fn;
        DispatchPhase phase;
    };
    AnyElement m_child;
    std::optional<KeyContext> m_context;
    std::optional<FocusHandle> m_focus;
    HitboxBehavior m_behavior { HitboxBehavior::Normal };
    std::vector<MouseFn> m_mouse;
    std::vector<ActionEntry> m_actions;
    std::vector<BoundsFn> m_bounds_hooks;
};

Interactive interactive(AnyElement child);

} // namespace gui
