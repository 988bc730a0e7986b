// The per-frame dispatch tree and the event dispatch over it. While a frame paints,
// elements push nodes with their key context, focus handle, key listeners and action
// listeners; the window keeps the tree of the last painted frame and runs key presses,
// actions and mouse events through it: capture from the root down to the target, then
// bubble back up. Used by the window, the interactive elements and the test platform.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <typeindex>
#include <variant>
#include <vector>

#include "gui/action.hpp"
#include "gui/focus.hpp"
#include "gui/input.hpp"
#include "gui/key_context.hpp"
#include "gui/keymap.hpp"

namespace gui {

class App;
class Window;

enum class DispatchPhase { Capture, Bubble };

// The state of one event's dispatch, handed to each listener in turn.
class DispatchContext {
public:
    DispatchContext(Window* window = nullptr, App* app = nullptr)
        : m_window(window)
        , m_app(app)
    {
    }

    Window* window() const { return m_window; }
    App* app() const { return m_app; }
    DispatchPhase phase() const { return m_phase; }

    // Mouse and key events go on until a listener stops them; an action stops at the first
    // listener unless that listener asks it to go on.
    void stop_propagation() { m_propagating = false; }
    void propagate() { m_propagating = true; }
    bool propagating() const { return m_propagating; }

    // The window's own handling of the event (focus moves on press, text insertion for a
    // key) does not happen.
    void prevent_default() { m_default_prevented = true; }
    bool default_prevented() const { return m_default_prevented; }

    // A mark listeners leave for those after them ("the press is already handled").
    void mark_handled() { m_handled = true; }
    bool handled() const { return m_handled; }

private:
    friend class DispatchTree;
    friend void dispatch_mouse_event(std::span<const std::function<void(const PlatformInput&, DispatchContext&)>>,
        const PlatformInput&, DispatchContext&);
    friend void dispatch_mouse_event(
        std::span<const std::shared_ptr<const std::function<void(const PlatformInput&, DispatchContext&)>>>,
        const PlatformInput&, DispatchContext&);
    Window* m_window;
    App* m_app;
    DispatchPhase m_phase { DispatchPhase::Bubble };
    bool m_propagating { true };
    bool m_default_prevented { false };
    bool m_handled { false };
};

using KeyEvent = std::variant<KeyDownEvent, KeyUpEvent, ModifiersChangedEvent>;
using KeyListener = std::function<void(const KeyEvent&, DispatchContext&)>;
using ActionListener = std::function<void(const Action&, DispatchContext&)>;
using MouseListener = std::function<void(const PlatformInput&, DispatchContext&)>;
// A frame's listeners are shared with the frames that reuse them: a view whose output is
// copied costs a pointer per listener, not a copy of its closure.
using SharedMouseListener = std::shared_ptr<const MouseListener>;

using DispatchNodeId = std::size_t;

struct DispatchNode {
    std::optional<DispatchNodeId> parent {};
    KeyContext context {};
    std::optional<FocusableEntry> focus {};
    struct KeyEntry {
        DispatchPhase phase;
        std::shared_ptr<const KeyListener> listener;
    };
    std::vector<KeyEntry> key_listeners {};
    struct ActionEntry {
        std::type_index type;
        DispatchPhase phase;
        std::shared_ptr<const ActionListener> listener;
    };
    std::vector<ActionEntry> action_listeners {};
};

class DispatchTree {
public:
    DispatchTree() = default;
    DispatchTree(DispatchTree&&) = default;
    DispatchTree& operator=(DispatchTree&&) = default;

    void clear();

    // Building, while the frame paints. The first node pushed is the root.
    DispatchNodeId push_node();
    void pop_node();
    // Copies the nodes [begin, end) of another frame's tree (one view's, built under a single
    // open node) below the open node, keeping their shape and listeners.
    void append_copy(const DispatchTree& from, DispatchNodeId begin, DispatchNodeId end);
    // Opens an existing node again (a deferred layer painting under its place in the tree).
    void reenter(DispatchNodeId node);
    std::optional<DispatchNodeId> current() const;
    void set_key_context(const KeyContext& context); // adds to the node's context
    void set_focus(const FocusHandle& handle);
    void on_key_event(KeyListener listener, DispatchPhase phase = DispatchPhase::Bubble);
    void on_action(std::type_index type, ActionListener listener, DispatchPhase phase = DispatchPhase::Bubble);
    // `listener(const T&, DispatchContext&)`.
    template <ActionType T, typename F>
    void on_action(F listener, DispatchPhase phase = DispatchPhase::Bubble)
    {
        on_action(
            std::type_index(typeid(T)),
            [listener = std::move(listener)](const Action& a, DispatchContext& cx) { listener(a.get<T>(), cx); },
            phase);
    }

    // Queries, on a finished tree.
    std::size_t size() const { return m_nodes.size(); }
    const DispatchNode& node(DispatchNodeId id) const { return m_nodes[id]; }
    std::optional<DispatchNodeId> root() const;
    std::optional<DispatchNodeId> focusable_node(FocusId id) const;
    // Root first.
    std::vector<DispatchNodeId> path_to(DispatchNodeId target) const;
    // The key contexts along the path, root first; nodes without a context add none.
    std::vector<KeyContext> context_path(DispatchNodeId target) const;
    // The focusable nodes that contain `id`, root first, ending with `id` itself.
    std::vector<FocusId> focus_path(FocusId id) const;
    // Whether `descendant` sits at or inside `ancestor`.
    bool focus_contains(FocusId ancestor, FocusId descendant) const;
    TabOrder tab_order() const;
    // The action types some node on the path listens to, deepest first, each once.
    std::vector<std::type_index> available_actions(DispatchNodeId target) const;

    // Runs `action` along the path to `target`; true when a listener consumed it.
    bool dispatch_action(DispatchNodeId target, const Action& action, DispatchContext& cx) const;
    // Runs a key event along the path to `target`; false when a listener stopped it.
    bool dispatch_key_event(DispatchNodeId target, const KeyEvent& event, DispatchContext& cx) const;

private:
    std::vector<DispatchNode> m_nodes;
    std::vector<DispatchNodeId> m_stack;
};

// Window-wide mouse listeners in paint order: capture in that order, then bubble in the
// reverse order (the topmost painted first), until one stops propagation.
void dispatch_mouse_event(std::span<const MouseListener> listeners, const PlatformInput& event, DispatchContext& cx);
void dispatch_mouse_event(std::span<const SharedMouseListener> listeners, const PlatformInput& event, DispatchContext& cx);

// What keystroke observers see: every key press with the action it dispatched, if any.
struct KeystrokeEvent {
    Keystroke keystroke;
    std::optional<Action> action {};
    bool completed { true }; // false while the press is held back as part of a sequence
};

// A hook that sees key presses before the dispatch tree; true when it used the press.
using KeystrokeInterceptor = std::function<bool(const KeyDownEvent&, DispatchContext&)>;

// The key handling of one window: interceptors, then the keymap's pending sequences,
// then key listeners (capture, bubble), then the bound actions in precedence order.
class KeyDispatcher {
public:
    struct Outcome {
        bool handled { false };
        bool pending { false };
        // Text the focused input should insert: a press nothing handled that typed a
        // character without Ctrl, Alt or Super.
        std::optional<std::string> text {};
        std::vector<KeystrokeEvent> observed {};
    };

    void add_interceptor(KeystrokeInterceptor interceptor) { m_interceptors.push_back(std::move(interceptor)); }

    // `focused` none dispatches from the root.
    Outcome key_down(const KeyDownEvent& event, const DispatchTree& tree, std::optional<DispatchNodeId> focused,
        const Keymap& keymap, Instant now, DispatchContext& cx);
    // Call when `deadline()` has passed.
    Outcome expire(const DispatchTree& tree, std::optional<DispatchNodeId> focused, const Keymap& keymap,
        Instant now, DispatchContext& cx);
    std::optional<Instant> deadline() const { return m_matcher.deadline(); }
    // Focus moved: held keystrokes are dropped.
    void clear_pending() { m_matcher.clear(); }
    const std::vector<Keystroke>& pending_keystrokes() const { return m_matcher.pending_keystrokes(); }

private:
    void run(const KeystrokeMatcher::Outcome& matched, const KeyDownEvent* event, const DispatchTree& tree,
        std::optional<DispatchNodeId> focused, DispatchContext& cx, Outcome& out);

    std::vector<KeystrokeInterceptor> m_interceptors;
    KeystrokeMatcher m_matcher;
};

} // namespace gui
