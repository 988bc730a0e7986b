// The flex container every view is built from: a styled box with children, an optional id,
// scrolling bound to a ScrollHandle, and hooks that see its bounds when it prepaints. Also the
// elements that embed a child view or a component.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "gui/accessibility.hpp"
#include "gui/action.hpp"
#include "gui/dispatch.hpp"
#include "gui/element.hpp"
#include "gui/focus.hpp"
#include "gui/hitbox.hpp"
#include "gui/input.hpp"
#include "gui/key_context.hpp"
#include "gui/scroll.hpp"
#include "gui/styled.hpp"
#include "gui/view.hpp"
#include "gui/window.hpp"
#include "gui/window_input.hpp"

namespace gui {

// Renders a child view where it stands in the tree. A view that was not notified, with no
// notified view inside it, standing where it stood in the last frame in the same
// surroundings, is not rendered: its last output (layout answers, scene primitives,
// hitboxes, listeners, dispatch and accessibility nodes, element states) is copied instead.
class ViewElement : public Element {
public:
    explicit ViewElement(AnyView view)
        : m_view(std::move(view))
    {
    }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<Pixels> bounds, Window& window, App& app) override;
    void paint(Bounds<Pixels> bounds, Window& window, App& app) override;

private:
    AnyView m_view;
    AnyElement m_child;
    LayoutId m_layout;
    // The last frame's output while it may stand for this one; set until prepaint decides.
    std::optional<ViewOutput> m_taken;
    ViewOutput* m_last { nullptr };
    bool m_reusing { false };
    // How far a reused output moved (a scrolled row); zero where it stood.
    Point<Pixels> m_offset {};
    ViewOutput m_output;
};

// Renders a component (a value with `render(Window&, App&) &&`) when the tree is laid out.
template <RenderOnce C>
class ComponentElement : public Element {
public:
    explicit ComponentElement(C component)
        : m_component(std::move(component))
    {
    }
    LayoutId request_layout(Window& window, App& app) override
    {
        m_child = Component<C>(std::move(m_component)).render(window, app);
        return m_child.request_layout(window, app);
    }
    void prepaint(Bounds<Pixels>, Window& window, App& app) override { m_child.prepaint(window, app); }
    void paint(Bounds<Pixels>, Window& window, App& app) override { m_child.paint(window, app); }

private:
    C m_component;
    AnyElement m_child;
};

// What a child becomes: elements as they are, views as ViewElements, components rendered.
template <typename T>
AnyElement child_element(T&& value)
{
    using D = std::decay_t<T>;
    if constexpr (std::is_convertible_v<D, AnyView> && !std::is_base_of_v<Element, D>)
        return AnyElement(ViewElement(AnyView(std::forward<T>(value))));
    else if constexpr (RenderOnce<D> && !std::is_base_of_v<Element, D>)
        return AnyElement(ComponentElement<D>(std::forward<T>(value)));
    else
        return into_any_element(std::forward<T>(value));
}

// A drag carrying a T moving over the window, as a drop target's listener sees it.
template <typename T>
struct DragMoveEvent {
    const T& payload;
    Point<Pixels> position {};
    Modifiers modifiers {};
    Bounds<Pixels> bounds {}; // the listening div's
};

class Div : public Element, public Styled<Div> {
public:
    using BoundsHook = std::function<void(Bounds<Pixels>, Window&, App&)>;

    Div& id(ElementId id) &;
    Div&& id(ElementId id) &&;
    Div& child(AnyElement child) &;
    Div&& child(AnyElement child) &&;
    template <typename T>
        requires(!std::is_convertible_v<T, std::string_view> && !std::is_same_v<std::decay_t<T>, AnyElement>)
    Div&& child(T&& value) &&
    {
        return std::move(*this).child(child_element(std::forward<T>(value)));
    }
    template <typename T>
        requires(!std::is_convertible_v<T, std::string_view> && !std::is_same_v<std::decay_t<T>, AnyElement>)
    Div& child(T&& value) &
    {
        return child(child_element(std::forward<T>(value)));
    }
    // A child that is plain text.
    Div& child(std::string_view text) &;
    Div&& child(std::string_view text) &&;
    Div& children(std::vector<AnyElement> children) &;
    Div&& children(std::vector<AnyElement> children) &&;
    // Runs with the div's bounds when it prepaints (after layout), e.g. to store them.
    Div& on_prepaint(BoundsHook hook) &;
    Div&& on_prepaint(BoundsHook hook) &&;
    // Styles while the pointer is over the div, and while it presses the div. They follow the
    // last painted frame's hit test when the div has an id (so layers above occlude it), else
    // the pointer's position alone.
    Div& hover(StyleRefinement style) &;
    Div&& hover(StyleRefinement style) &&;
    Div& active(StyleRefinement style) &;
    Div&& active(StyleRefinement style) &&;
    // While a drag carrying a T is over the div.
    template <typename T>
    Div&& drag_over(StyleRefinement style) &&
    {
        extras().m_drag_over.push_back({ [](const WindowInput& input) { return input.template active_drag<T>() != nullptr; },
            std::move(style) });
        return std::move(*this);
    }
    // Runs when the pointer comes onto the div (true) and leaves it (false); for triggers that
    // drive overlays of their own. Needs an id.
    using HoverFn = std::function<void(bool hovered, Window&, App&)>;
    Div&& on_hover(HoverFn fn) &&;
    // The view `build` makes shows as the window's tooltip once the pointer has rested on the
    // div; leaving the div or pressing on it hides it. Needs an id.
    Div&& tooltip(TooltipBuilder build) &&;

    // ---- drag and drop ----
    // A left-button drag that starts on the div carries a copy of `payload`; `preview(payload,
    // grab_offset, window, app) -> AnyView` builds what follows the pointer, `grab_offset` being
    // where the press was inside the div. Needs an id.
    template <typename T, typename F>
    Div&& on_drag(T payload, F preview) &&
    {
        extras().m_drag_source = [payload = std::move(payload), preview = std::move(preview)](
                            Point<Pixels> grab_offset, Window& window, App& app) {
            return DragStart { std::any(payload), AnyView(preview(payload, grab_offset, window, app)) };
        };
        return std::move(*this);
    }
    // `fn(const DragMoveEvent<T>&, Window&, App&)` on every move of a drag carrying a T,
    // anywhere over the window (the event has the div's bounds to compare with).
    template <typename T, typename F>
    Div&& on_drag_move(F fn) &&
    {
        extras().m_drag_moves.push_back([fn = std::move(fn)](const WindowInput& input, const DropEvent& at,
                                   Bounds<Pixels> bounds, Window& window, App& app) {
            const T* payload = input.template active_drag<T>();
            if (!payload)
                return false;
            fn(DragMoveEvent<T> { *payload, at.position, at.modifiers, bounds }, window, app);
            return true;
        });
        return std::move(*this);
    }
    // `fn(const T&, const DropEvent&, Window&, App&)` when a drag carrying a T is released
    // over the div; the innermost target takes it. `on_drop<ExternalPaths>` takes files.
    template <typename T, typename F>
    Div&& on_drop(F fn) &&
    {
        extras().m_drops.push_back([fn = std::move(fn)](const WindowInput& input, const DropEvent& at, Bounds<Pixels>,
                              Window& window, App& app) {
            const T* payload = input.template active_drag<T>();
            if (!payload)
                return false;
            fn(*payload, at, window, app);
            return true;
        });
        return std::move(*this);
    }

    // Elements below the div (painted earlier) see neither hover nor presses where it lies.
    Div& occlude() &;
    Div&& occlude() &&;
    // Names the div as a group; descendants style themselves by the group's hover or press.
    Div& group(std::string name) &;
    Div&& group(std::string name) &&;
    Div& group_hover(std::string group, StyleRefinement style) &;
    Div&& group_hover(std::string group, StyleRefinement style) &&;
    Div& group_active(std::string group, StyleRefinement style) &;
    Div&& group_active(std::string group, StyleRefinement style) &&;

    // ---- keys, actions, focus and the pointer ----
    // Words (and `word=value` pairs) that key bindings match against; a bad text is fatal.
    Div& key_context(std::string_view context) &;
    Div&& key_context(std::string_view context) &&;
    Div& track_focus(const FocusHandle& handle) &;
    Div&& track_focus(const FocusHandle& handle) &&;
    // `fn(const T&, Window&, App&)` when action T dispatches through the div (bubbling from
    // the focused element); the capture form runs on the way down.
    template <ActionType T, typename F>
    Div&& on_action(F fn, DispatchPhase phase = DispatchPhase::Bubble) &&
    {
        extras().m_actions.push_back({ std::type_index(typeid(T)), phase,
            [fn = std::move(fn)](const Action& a, DispatchContext& cx) { fn(a.get<T>(), *cx.window(), *cx.app()); } });
        return std::move(*this);
    }
    template <ActionType T, typename F>
    Div&& capture_action(F fn) &&
    {
        return std::move(*this).template on_action<T>(std::move(fn), DispatchPhase::Capture);
    }
    using KeyDownFn = std::function<void(const KeyDownEvent&, DispatchContext&)>;
    Div&& on_key_down(KeyDownFn fn, DispatchPhase phase = DispatchPhase::Bubble) &&;
    // A modifier key pressed or released while the focus is inside the div (what the
    // modifiers are now), for views that draw differently while one is held.
    using ModifiersFn = std::function<void(const ModifiersChangedEvent&, DispatchContext&)>;
    Div&& on_modifiers_changed(ModifiersFn fn, DispatchPhase phase = DispatchPhase::Bubble) &&;
    using MouseDownFn = std::function<void(const MouseDownEvent&, Window&, App&)>;
    // Presses of `button` over the div (not under an occluding layer).
    Div&& on_mouse_down(MouseButton button, MouseDownFn fn) &&;
    using ClickFn = std::function<void(const MouseUpEvent&, Window&, App&)>;
    // A left press and release both over the div; the event carries the click count. Needs an id.
    Div&& on_click(ClickFn fn) &&;
    // What assistive technology hears about the div.
    Div&& role(AccessibleRole role) &&;
    Div&& aria_label(std::string label) &&;

    // Scrolls the children by the handle's offset (overflow scroll on either axis).
    Div& track_scroll(const ScrollHandle& handle) &;
    Div&& track_scroll(const ScrollHandle& handle) &&;
    // How wheel deltas reach a scrolling div that scrolls on one axis only (default: a
    // vertical wheel scrolls a horizontal-only div sideways).
    Div& wheel_axis_mapping(WheelAxisMapping mapping) &;
    Div&& wheel_axis_mapping(WheelAxisMapping mapping) &&;

    StyleRefinement& style() { return m_style; }
    const StyleRefinement& style() const { return m_style; }
    void for_each_child(const std::function<void(AnyElement&)>& visit) override;

    const ElementId* element_id() const override { return m_id ? &*m_id : nullptr; }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<Pixels> bounds, Window& window, App& app) override;
    void paint(Bounds<Pixels> bounds, Window& window, App& app) override;

private:
    bool clips() const;
    void register_wheel_scrolling(Window& window);
    bool interactive() const;
    Style paint_style(Window& window) const;

    struct DragStyle {
        std::function<bool(const WindowInput&)> carries;
        StyleRefinement style;
    };
    struct ActionEntry {
        std::type_index type;
        DispatchPhase phase;
        ActionListener listener;
    };
    struct DragStart {
        std::any payload;
        AnyView preview;
    };
    // True when the drag's payload was of the listener's type.
    using DragListener = std::function<bool(const WindowInput&, const DropEvent&, Bounds<Pixels>, Window&, App&)>;

    // What only some divs use (scrolling, pointer styles, groups, keys, focus, listeners,
    // drag and drop), apart from the box itself: a frame builds many plain boxes (rows and
    // their cells), and each is then a fraction of the size to build, move and free.
    struct Extras {
        std::optional<ScrollHandle> m_scroll;
        WheelAxisMapping m_wheel_mapping { WheelAxisMapping::FollowArea };
        std::optional<HitboxId> m_scroll_hitbox;
        std::optional<StyleRefinement> m_hover;
        std::optional<StyleRefinement> m_active;
        std::optional<std::string> m_group;
        std::optional<std::pair<std::string, StyleRefinement>> m_group_hover;
        std::optional<std::pair<std::string, StyleRefinement>> m_group_active;
        std::vector<DragStyle> m_drag_over;
        std::optional<KeyContext> m_key_context;
        std::optional<FocusHandle> m_focus;
        std::vector<ActionEntry> m_actions;
        std::vector<std::pair<DispatchPhase, KeyDownFn>> m_key_down;
        std::vector<std::pair<DispatchPhase, ModifiersFn>> m_modifiers_changed;
        std::vector<std::pair<MouseButton, MouseDownFn>> m_mouse_down;
        std::vector<ClickFn> m_click;
        std::vector<HoverFn> m_hover_listeners;
        TooltipBuilder m_tooltip;
        std::function<DragStart(Point<Pixels> grab_offset, Window&, App&)> m_drag_source;
        std::vector<DragListener> m_drag_moves;
        std::vector<DragListener> m_drops;
    };
    Extras& extras()
    {
        if (!m_extras)
            m_extras = std::make_unique<Extras>();
        return *m_extras;
    }

    StyleRefinement m_style;
    Style m_resolved;
    std::optional<ElementId> m_id;
    std::vector<AnyElement> m_children;
    std::vector<BoundsHook> m_prepaint_hooks;
    std::unique_ptr<Extras> m_extras;
    // This frame's hitbox, and whether the last frame's answered the pointer.
    std::optional<HitboxId> m_hitbox;
    bool m_hovered { false };
    bool m_occlude { false };
    std::optional<AccessibleRole> m_role;
    std::optional<std::string> m_label;

    void paint_pointer_listeners(Bounds<Pixels> bounds, Window& window);
};

Div div();
// A row with its items centred vertically.
Div h_flex();
// A column.
Div v_flex();

} // namespace gui
