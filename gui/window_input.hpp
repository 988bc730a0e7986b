// The input side of a window: the frame's dispatch tree, hitboxes, mouse listeners,
// cursor areas and text-input handler while a frame paints, the last painted frame's
// copies that answer events until the next frame replaces them, the input state (pointer,
// buttons, modifiers), focus with its listeners, and key, action and mouse dispatch.
// Each Window owns one (`window.input()`); elements fill it while they paint, platforms
// feed it events.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/accessibility.hpp"
#include "gui/dispatch.hpp"
#include "gui/entity.hpp"
#include "gui/executor.hpp"
#include "gui/focus.hpp"
#include "gui/hitbox.hpp"
#include "gui/input.hpp"
#include "gui/platform_services.hpp"
#include "gui/subscription.hpp"

namespace gui {

class App;
class AnyView;
class Window;

// Files dragged in from another program, as the payload of the window's active drag while
// they are over it: `drag_over<ExternalPaths>` and `on_drop<ExternalPaths>` take them.
struct ExternalPaths {
    std::vector<std::filesystem::path> paths;
};

// Where and how a drag ended over a drop target; Alt or Shift held at the release choose
// what the drop does.
struct DropEvent {
    Point<Pixels> position {};
    Modifiers modifiers {};
};

// Builds the view a tooltip shows; called once when the tooltip appears.
using TooltipBuilder = std::function<AnyView(Window&, App&)>;

// The window's tooltip: the element that asked for it (its global id), and once the hover
// delay has passed, the view and where the pointer was when it appeared.
struct WindowTooltip {
    std::string owner {};
    bool visible { false };
    Point<Pixels> position {};
    std::shared_ptr<AnyView> view {};
};

// A change of the focused element, with the focus paths (root first) before and after.
struct FocusChange {
    std::vector<FocusId> previous;
    std::vector<FocusId> current;

    bool gained(FocusId id) const;   // inside `id` now, not before
    bool lost(FocusId id) const;     // inside `id` before, not now
};

class WindowInput {
public:
    explicit WindowInput(Window& window);
    WindowInput(const WindowInput&) = delete;
    WindowInput& operator=(const WindowInput&) = delete;

    // ---- the frame being painted ----

    // Called by the window around each rendered frame.
    void begin_frame();
    void end_frame();

    DispatchTree& dispatch_tree() { return m_next.tree; }
    HitboxId insert_hitbox(Bounds<Pixels> bounds, Bounds<Pixels> content_mask,
        HitboxBehavior behavior = HitboxBehavior::Normal);
    // A window-wide listener for this frame; it sees every pointer event (mouse, wheel,
    // touch, long press, drag gestures, file drops) and checks the hit test itself.
    void on_mouse_event(MouseListener listener);
    // The cursor while the pointer is over `hitbox` (the topmost such hitbox wins).
    void set_cursor_style(CursorStyle style, HitboxId hitbox);
    // The focused text view's input-method contract for the next frame, with its caret.
    void set_input_handler(std::shared_ptr<InputHandler> handler, std::optional<Bounds<Pixels>> caret = {});

    // The tooltip `build` shows after the hover delay while the pointer rests on `hitbox`;
    // `owner` (the element's global id) tells one trigger from the next across frames.
    void register_tooltip(HitboxId hitbox, std::string owner, TooltipBuilder build);

    // What the frame's elements tell assistive technology.
    AccessibilityTree& accessibility_tree() { return m_next.accessibility; }
    // What a node of this frame does when assistive technology asks (increment, set a
    // value, ...); true when it acted. `argument` carries the value of SetValue.
    using AccessibleActionHandler
        = std::function<bool(AccessibleAction, std::optional<double> argument, Window&, App&)>;
    void on_accessible_action(std::size_t node, AccessibleActionHandler handler);
    // What a text node of this frame does when assistive technology sets its text; true
    // when it took the text.
    using AccessibleTextHandler = std::function<bool(std::string_view text, Window&, App&)>;
    void on_accessible_set_text(std::size_t node, AccessibleTextHandler handler);
    // Set by the platform while a screen reader listens; elements may skip the tree without.
    bool assistive_technology_active() const { return m_assistive_technology_active; }
    void set_assistive_technology_active(bool active);

    // ---- reusing a view's output ----

    // Where the frame's lists stand: taken before and after a view prepaints and paints, so
    // that the next frame can copy the view's part of the last frame instead of building it.
    struct Marks {
        std::size_t hitboxes { 0 };
        std::size_t cursors { 0 };
        std::size_t tooltips { 0 };
        std::size_t mouse_listeners { 0 };
        std::size_t dispatch_nodes { 0 };
        std::size_t accessibility_nodes { 0 };
        std::size_t accessible_actions { 0 };
        std::size_t accessible_text_actions { 0 };
        std::uint64_t input_handlers { 0 }; // how often one was set
    };
    Marks marks() const;
    // Copies what the last painted frame holds between two marks into the frame being painted.
    // `offset`: the view only moved (a scrolled row); its boxes, nodes and pointer listeners
    // come along moved by it, and boxes clipped by `mask` alone (the view's surroundings,
    // which stay) keep that mask.
    void reuse(const Marks& begin, const Marks& end, Point<Pixels> offset = {}, Bounds<Pixels> mask = {});
    // Whether that part can come along moved: its boxes lie inside the view's old `bounds`,
    // and it holds no key or action listener and no text-input handler, whose closures may
    // keep where the view stood.
    bool can_reuse_moved(const Marks& begin, const Marks& end, Bounds<Pixels> bounds) const;
    // Hitboxes inserted until the pop count in a scope of `view`'s own, and a change of their
    // hover renders that view again.
    void push_hitbox_scope(EntityId view);
    void pop_hitbox_scope() { m_next.hitboxes.pop_scope(); }

    // ---- the last painted frame ----

    const AccessibilityTree& rendered_accessibility_tree() const { return m_rendered.accessibility; }
    // Runs an action on a node of the last painted frame; false when no handler took it.
    bool perform_accessible_action(
        std::size_t node, AccessibleAction action, std::optional<double> argument = std::nullopt);
    bool perform_accessible_set_text(std::size_t node, std::string_view text);

    const DispatchTree& rendered_tree() const { return m_rendered.tree; }
    const HitTest& mouse_hit_test() const { return m_hit_test; }
    bool is_hovered(HitboxId hitbox) const { return m_hit_test.contains(hitbox); }
    // The pending or shown tooltip; none while the pointer is on no trigger.
    const WindowTooltip* tooltip() const { return m_tooltip ? &*m_tooltip : nullptr; }
    // None once the focus moved off the element that painted it: typed text never reaches a
    // view the keys have left, even before the next frame is drawn.
    InputHandler* input_handler() const
    {
        return m_rendered.input_focus == m_focused ? m_rendered.input_handler.get() : nullptr;
    }

    // ---- input state ----

    Point<Pixels> mouse_position() const { return m_mouse_position; }
    std::optional<MouseButton> pressed_button() const { return m_pressed_button; }
    Modifiers modifiers() const { return m_modifiers; }
    bool pointer_in_window() const { return m_pointer_in_window; }
    bool last_input_was_key_press() const { return m_last_input_was_key; }
    std::optional<Keystroke> last_keystroke() const { return m_last_keystroke; }

    // ---- focus ----

    std::optional<FocusId> focused() const { return m_focused; }
    void focus(const FocusHandle& handle);
    void blur();
    bool is_focused(const FocusHandle& handle) const { return m_focused == handle.id(); }
    // Whether the focus is at or inside `handle` in the last painted frame.
    bool contains_focused(const FocusHandle& handle) const;
    // Whether `handle` is part of the last painted frame.
    bool is_in_frame(const FocusHandle& handle) const;
    // Focus came from the keyboard (Tab), so focus rings show.
    bool focus_visible() const { return m_focus_visible; }
    void focus_next();
    void focus_previous();
    // Runs after a frame in which the focus path changed; return false to stop listening.
    Subscription on_focus_change(std::function<bool(const FocusChange&, Window&, App&)> listener);

    // ---- keys and actions ----

    // Runs `action` from the focused element (the root without focus) once the current
    // event or update has finished.
    void dispatch_action(Action action);
    void dispatch_action_from(FocusId from, Action action);
    // Application hooks that see key presses first; true when the press was used.
    void intercept_keystrokes(std::function<bool(const KeyDownEvent&, Window&, App&)> hook);
    // Every key press with the action it dispatched; return false to stop observing.
    Subscription observe_keystrokes(std::function<bool(const KeystrokeEvent&, Window&, App&)> observer);
    // The key contexts from the root to the focused element, or to `handle`'s element.
    std::vector<KeyContext> context_stack() const;
    std::vector<KeyContext> context_stack_of(const FocusHandle& handle) const;
    // The binding the window would dispatch `action` with in `handle`'s key contexts (for
    // key caps in menus and tooltips); null when none, or when the handle is not painted.
    const KeyBinding* binding_for_action(const Action& action, const FocusHandle& handle) const;
    const std::vector<Keystroke>& pending_keystrokes() const { return m_keys.pending_keystrokes(); }

    // ---- touch gestures ----

    // One element takes the current touch gesture (long press, touch drag) for itself; the
    // claim ends when the next gesture starts.
    void claim_gesture() { m_gesture_claimed = true; }
    bool gesture_claimed() const { return m_gesture_claimed; }

    // ---- pointer drags inside the window ----

    void start_drag(std::any payload) { m_active_drag = std::move(payload); }
    // A drag that draws `preview` under the pointer, `grab_offset` from its top-left corner.
    void start_drag(std::any payload, AnyView preview, Point<Pixels> grab_offset);
    void stop_drag();
    // The drawing that follows the pointer, and where its top-left corner is now.
    const AnyView* drag_preview() const { return m_drag_preview.get(); }
    Point<Pixels> drag_preview_origin() const { return m_mouse_position - m_drag_grab_offset; }
    bool has_active_drag() const { return m_active_drag.has_value(); }
    template <typename T>
    const T* active_drag() const
    {
        return std::any_cast<T>(&m_active_drag);
    }
    // Paths of files dragged in from another program, while they are over the window.
    const std::vector<std::filesystem::path>& external_paths() const { return m_external_paths; }

    // ---- prompts ----

    // A message dialog of the platform; resolves to the chosen button's index (none when
    // dismissed, or when the window closed first).
    Task<std::optional<std::size_t>> prompt(PromptRequest request);
    bool has_prompt() const { return m_prompts_open > 0; }

    // ---- events ----

    // Platform input, and synthetic events that go the same way; true when handled.
    bool handle_input(const PlatformInput& event);

private:
    // Listeners, handlers and tooltips are held by pointer: a reused view's part of the next
    // frame shares them with this one instead of copying their closures.
    struct Frame {
        DispatchTree tree;
        HitboxList hitboxes;
        std::vector<SharedMouseListener> mouse_listeners;
        std::vector<std::pair<HitboxId, CursorStyle>> cursors;
        std::shared_ptr<InputHandler> input_handler;
        // Where the focus was when the handler was set.
        std::optional<FocusId> input_focus;
        std::optional<Bounds<Pixels>> caret;
        AccessibilityTree accessibility;
        std::vector<std::pair<std::size_t, std::shared_ptr<const AccessibleActionHandler>>> accessible_actions;
        std::vector<std::pair<std::size_t, std::shared_ptr<const AccessibleTextHandler>>> accessible_text_actions;
        struct Tooltip {
            HitboxId hitbox;
            std::string owner;
            TooltipBuilder build;
        };
        std::vector<std::shared_ptr<const Tooltip>> tooltips;
        std::uint64_t input_handler_sets { 0 };
        std::unordered_map<std::uint32_t, EntityId> hitbox_views;
    };

    std::optional<DispatchNodeId> focused_node() const;
    bool handle_key_down(const KeyDownEvent& event);
    bool handle_pointer(const PlatformInput& event);
    void update_hit_test();
    void apply_cursor();
    void arm_pending_timer();
    void report(const std::vector<KeystrokeEvent>& observed);
    void focus_id(std::optional<FocusId> id);
    void update_tooltip(bool pressed);
    void hide_tooltip();

    Window& m_window;
    Frame m_next;
    Frame m_rendered;
    HitTest m_hit_test;
    std::optional<CursorStyle> m_cursor;

    Point<Pixels> m_mouse_position {};
    std::optional<MouseButton> m_pressed_button;
    Modifiers m_modifiers {};
    bool m_pointer_in_window { false };
    bool m_last_input_was_key { false };
    std::optional<Keystroke> m_last_keystroke;

    std::optional<FocusId> m_focused;
    bool m_focus_visible { false };
    std::vector<FocusId> m_reported_focus_path;
    SubscriberSet<int, const FocusChange&, Window&, App&> m_focus_listeners;

    KeyDispatcher m_keys;
    std::uint64_t m_pending_generation { 0 };
    SubscriberSet<int, const KeystrokeEvent&, Window&, App&> m_keystroke_observers;

    bool m_assistive_technology_active { false };
    bool m_gesture_claimed { false };
    int m_prompts_open { 0 };
    std::any m_active_drag;
    std::shared_ptr<AnyView> m_drag_preview;
    Point<Pixels> m_drag_grab_offset {};
    std::optional<WindowTooltip> m_tooltip;
    // A press hides the tooltip of its trigger until the pointer leaves that trigger.
    std::optional<std::string> m_tooltip_pressed_owner;
    std::uint64_t m_tooltip_generation { 0 };
    std::vector<std::filesystem::path> m_external_paths;
};

} // namespace gui
