// Joins an element to the frame's input: a dispatch node of its own (key context, tracked
// focus handle, key and action listeners) around its children's paint, a hitbox over its
// bounds, window-wide mouse listeners that know whether the pointer is over that hitbox, and
// the cursor shown there. Widgets wrap the box they draw: `interactive(div()...)`.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/accessibility.hpp"
#include "gui/dispatch.hpp"
#include "gui/element.hpp"
#include "gui/focus.hpp"
#include "gui/hitbox.hpp"
#include "gui/style.hpp"

namespace gui {

class Interactive : public Element {
public:
    // `over` tells whether the pointer is over this element's hitbox (and nothing above it
    // blocks the mouse there).
    using MouseListener = std::function<void(const PlatformInput&, bool over, DispatchContext&)>;
    using BoundsHook = std::function<void(Bounds<Pixels>, HitboxId, Window&, App&)>;

    explicit Interactive(AnyElement child);

    Interactive&& key_context(std::string_view context) &&;
    Interactive&& track_focus(FocusHandle handle) &&;
    Interactive&& on_key(KeyListener listener, DispatchPhase phase = DispatchPhase::Bubble) &&;
    Interactive&& on_action(
        std::type_index type, ActionListener listener, DispatchPhase phase = DispatchPhase::Bubble) &&;
    // `listener(const T&, DispatchContext&)`.
    template <ActionType T, typename F>
    Interactive&& on_action(F listener, DispatchPhase phase = DispatchPhase::Bubble) &&
    {
        return std::move(*this).on_action(
            std::type_index(typeid(T)),
            [listener = std::move(listener)](const Action& a, DispatchContext& cx) { listener(a.get<T>(), cx); },
            phase);
    }
    Interactive&& on_mouse(MouseListener listener) &&;
    // Hitboxes painted earlier see neither hover nor presses where this one lies.
    Interactive&& block_mouse() &&;
    Interactive&& window_drag_area() &&;
    Interactive&& cursor(CursorStyle style) &&;
    // A node of the frame's accessibility tree around the children, filled by `describe`.
    Interactive&& accessible(AccessibleRole role, std::function<void(AccessibilityNode&)> describe = {}) &&;
    // What the node does when assistive technology asks; needs `accessible`.
    Interactive&& on_accessible_action(
        std::function<bool(AccessibleAction, std::optional<double>, Window&, App&)> handler) &&;
    // Runs at prepaint with the element's bounds and hitbox.
    Interactive&& on_prepaint(BoundsHook hook) &&;

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<Pixels> bounds, Window& window, App& app) override;
    void paint(Bounds<Pixels> bounds, Window& window, App& app) override;

private:
    AnyElement m_child;
    std::optional<KeyContext> m_context;
    std::optional<FocusHandle> m_focus;
    std::vector<std::pair<KeyListener, DispatchPhase>> m_key_listeners;
    struct ActionEntry {
        std::type_index type;
        ActionListener listener;
        DispatchPhase phase;
    };
    std::vector<ActionEntry> m_action_listeners;
    std::vector<MouseListener> m_mouse_listeners;
    std::vector<BoundsHook> m_prepaint_hooks;
    HitboxBehavior m_behavior { HitboxBehavior::Normal };
    std::optional<CursorStyle> m_cursor;
    HitboxId m_hitbox {};
    Bounds<Pixels> m_bounds {};
    std::optional<AccessibleRole> m_role;
    std::function<void(AccessibilityNode&)> m_describe;
    std::function<bool(AccessibleAction, std::optional<double>, Window&, App&)> m_accessible_action;
};

Interactive interactive(AnyElement child);

} // namespace gui
