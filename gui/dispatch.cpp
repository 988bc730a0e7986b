/*
 * Builds a tree of nodes in one flat vector and sends key events and actions along the path from
 * its root to a target; mouse events go over a flat listener list instead. Nodes refer to each
 * other by index, and a stack of open indices decides where the next node, context, focus entry or
 * listener lands, so those calls belong between a push or reenter and its matching pop. Queries
 * and dispatch read only the finished nodes and build on path_to. KeyDispatcher sits on top: a
 * press passes the interceptors, then the keystroke matcher, and whatever the matcher releases is
 * run through the tree. Listeners steer all of this through the flags of the DispatchContext they
 * share.
 */
#include "gui/dispatch.hpp"

#include <algorithm>

#include "base/fatal.hpp"

namespace gui {

void DispatchTree::clear()
{
    // Both go together: the stack holds indices into the nodes and would dangle if it outlived
    // them.
    m_nodes.clear();
    m_stack.clear();
}

// Parents come from the open stack, so a parent's index is below its child's. Once the root is
// popped, another push is fatal unless reenter has opened a node first.
DispatchNodeId DispatchTree::push_node()
{
    DispatchNode node;
    if (!m_stack.empty())
        node.parent = m_stack.back();
    else if (!m_nodes.empty())
        base::fatal("dispatch tree has a second root");
    m_nodes.push_back(std::move(node));
    m_stack.push_back(m_nodes.size() - 1);
    return m_stack.back();
}

void DispatchTree::append_copy(const DispatchTree& from, DispatchNodeId begin, DispatchNodeId end)
{
    // Clamping lets a caller pass an end past the source's last node. A range that is empty after
    // this is accepted even with no node open.
    end = std::min(end, from.m_nodes.size());
    if (begin >= end)
        return;
    if (m_stack.empty())
        base::fatal("dispatch tree has no open node to copy nodes under");
    // Taken before the loop grows the vector, since the remapping needs the index the first copy
    // will get.
    DispatchNodeId base = m_nodes.size();
    DispatchNodeId open = m_stack.back();
    for (DispatchNodeId i = begin; i < end; ++i) {
        DispatchNode node = from.m_nodes[i];
        // Parents inside the range shift with it, and those outside it, or absent, become the open
        // node. With begin 3 and base 10, a parent of 4 becomes 11, while a parent of 1 becomes
        // the open node.
        node.parent = node.parent && *node.parent >= begin ? *node.parent - begin + base : open;
        m_nodes.push_back(std::move(node));
    }
}

void DispatchTree::reenter(DispatchNodeId node)
{
    if (node >= m_nodes.size())
        base::fatal("dispatch tree has no such node to reenter");
    // The node keeps its original parent; only the stack changes, so one pop_node must match this
    // call just as it matches a push.
    m_stack.push_back(node);
}

void DispatchTree::pop_node()
{
    if (m_stack.empty())
        base::fatal("dispatch tree popped more nodes than it pushed");
    m_stack.pop_back();
}

std::optional<DispatchNodeId> DispatchTree::current() const
{
    if (m_stack.empty())
        return std::nullopt;
    return m_stack.back();
}

namespace {

// The reference points into the vector and lasts only until the next node is added, so callers use
// it at once.
DispatchNode& current_node(std::vector<DispatchNode>& nodes, const std::vector<DispatchNodeId>& stack)
{
    if (stack.empty())
        base::fatal("dispatch tree has no open node");
    return nodes[stack.back()];
}

} // namespace

void DispatchTree::set_key_context(const KeyContext& context) { current_node(m_nodes, m_stack).context.extend(context); }

void DispatchTree::set_focus(const FocusHandle& handle)
{
    // Takes the handle's values as they are now; a second call on the same node replaces the first
    // entry.
    current_node(m_nodes, m_stack).focus = FocusableEntry { handle.id(), handle.tab_index(), handle.tab_stop() };
}

void DispatchTree::on_key_event(KeyListener listener, DispatchPhase phase)
{
    // The closure is moved into shared ownership, so append_copy duplicates a pointer and both
    // trees call the same listener object.
    current_node(m_nodes, m_stack).key_listeners.push_back({ phase, std::make_shared<const KeyListener>(std::move(listener)) });
}

void DispatchTree::on_action(std::type_index type, ActionListener listener, DispatchPhase phase)
{
    current_node(m_nodes, m_stack).action_listeners.push_back({ type, phase, std::make_shared<const ActionListener>(std::move(listener)) });
}

std::optional<DispatchNodeId> DispatchTree::root() const
{
    if (m_nodes.empty())
        return std::nullopt;
    return 0;
}

// Linear scan in push order; if several nodes carry the same id, the earliest wins.
std::optional<DispatchNodeId> DispatchTree::focusable_node(FocusId id) const
{
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].focus && m_nodes[i].focus->id == id)
            return i;
    return std::nullopt;
}

// Climbs the parent links and then reverses. The target must be a valid index, as nothing checks
// it here; the climb ends because parent indices strictly decrease.
std::vector<DispatchNodeId> DispatchTree::path_to(DispatchNodeId target) const
{
    std::vector<DispatchNodeId> out;
    for (std::optional<DispatchNodeId> at = target; at; at = m_nodes[*at].parent)
        out.push_back(*at);
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<KeyContext> DispatchTree::context_path(DispatchNodeId target) const
{
    std::vector<KeyContext> out;
    for (auto id : path_to(target))
        if (!m_nodes[id].context.is_empty())
            out.push_back(m_nodes[id].context);
    return out;
}

std::vector<FocusId> DispatchTree::focus_path(FocusId id) const
{
    std::vector<FocusId> out;
    auto node = focusable_node(id);
    if (!node)
        return out;
    for (auto n : path_to(*node))
        if (m_nodes[n].focus)
            out.push_back(m_nodes[n].focus->id);
    return out;
}

// An id with no node in the tree has an empty focus path, so the answer is then false even when
// both ids are equal.
bool DispatchTree::focus_contains(FocusId ancestor, FocusId descendant) const
{
    auto path = focus_path(descendant);
    return std::find(path.begin(), path.end(), ancestor) != path.end();
}

TabOrder DispatchTree::tab_order() const
{
    std::vector<FocusableEntry> entries;
    for (const auto& n : m_nodes)
        if (n.focus)
            entries.push_back(*n.focus);
    return TabOrder(std::move(entries));
}

// Counts listeners of both phases. The linear search, rather than a set, keeps the deepest-first
// order of discovery.
std::vector<std::type_index> DispatchTree::available_actions(DispatchNodeId target) const
{
    std::vector<std::type_index> out;
    auto path = path_to(target);
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        for (const auto& entry : m_nodes[*it].action_listeners)
            if (std::find(out.begin(), out.end(), entry.type) == out.end())
                out.push_back(entry.type);
    return out;
}

bool DispatchTree::dispatch_action(DispatchNodeId target, const Action& action, DispatchContext& cx) const
{
    auto path = path_to(target);
    auto visit = [&](DispatchNodeId id, DispatchPhase phase) {
        for (const auto& entry : m_nodes[id].action_listeners) {
            if (entry.phase != phase || entry.type != action.type())
                continue;
            cx.m_phase = phase;
            // Reset before each call, so a listener consumes the action by merely returning; it
            // has to call propagate() to let the next one run.
            cx.m_propagating = false;
            (*entry.listener)(action, cx);
            if (!cx.m_propagating)
                return true;
        }
        return false;
    };
    for (auto id : path)
        if (visit(id, DispatchPhase::Capture))
            return true;
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        if (visit(*it, DispatchPhase::Bubble))
            return true;
    // Undoes the reset above, so that a context whose action went unconsumed can be used for a
    // further dispatch.
    cx.m_propagating = true;
    return false;
}

// Unlike dispatch_action, this never sets the propagating flag, so the context must arrive with it
// true; otherwise the walk ends after the first matching listener.
bool DispatchTree::dispatch_key_event(DispatchNodeId target, const KeyEvent& event, DispatchContext& cx) const
{
    auto path = path_to(target);
    auto visit = [&](DispatchNodeId id, DispatchPhase phase) {
        for (const auto& entry : m_nodes[id].key_listeners) {
            if (entry.phase != phase)
                continue;
            cx.m_phase = phase;
            (*entry.listener)(event, cx);
            if (!cx.m_propagating)
                return false;
        }
        return true;
    };
    for (auto id : path)
        if (!visit(id, DispatchPhase::Capture))
            return false;
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        if (!visit(*it, DispatchPhase::Bubble))
            return false;
    return true;
}

// Listeners carry no phase of their own: unless stopped, each is called twice and has to check
// cx.phase() to act once. The propagating flag must be true on entry.
void dispatch_mouse_event(std::span<const MouseListener> listeners, const PlatformInput& event, DispatchContext& cx)
{
    cx.m_phase = DispatchPhase::Capture;
    for (const auto& listener : listeners) {
        listener(event, cx);
        if (!cx.m_propagating)
            return;
    }
    cx.m_phase = DispatchPhase::Bubble;
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
        (*it)(event, cx);
        if (!cx.m_propagating)
            return;
    }
}

void dispatch_mouse_event(std::span<const SharedMouseListener> listeners, const PlatformInput& event, DispatchContext& cx)
{
    cx.m_phase = DispatchPhase::Capture;
    for (const auto& listener : listeners) {
        (*listener)(event, cx);
        if (!cx.m_propagating)
            return;
    }
    cx.m_phase = DispatchPhase::Bubble;
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
        (**it)(event, cx);
        if (!cx.m_propagating)
            return;
    }
}

KeyDispatcher::Outcome KeyDispatcher::key_down(const KeyDownEvent& event, const DispatchTree& tree,
    std::optional<DispatchNodeId> focused, const Keymap& keymap, Instant now, DispatchContext& cx)
{
    Outcome out;
    // The first interceptor to return true ends the press: the matcher never sees the keystroke,
    // and observers get it without an action.
    for (const auto& intercept : m_interceptors) {
        if (intercept(event, cx)) {
            out.handled = true;
            out.observed.push_back({ event.keystroke });
            return out;
        }
    }
    // With no focus and an empty tree there is no target; the keymap is then matched against an
    // empty context path and no listener runs.
    auto target = focused ? focused : tree.root();
    auto path = target ? tree.context_path(*target) : std::vector<KeyContext>();
    auto matched = m_matcher.push(keymap, event.keystroke, path, now);
    run(matched, &event, tree, target, cx, out);
    out.pending = matched.pending;
    // Recorded after run, so observers see keystrokes released by this press before the one now
    // held back.
    if (matched.pending)
        out.observed.push_back({ event.keystroke, std::nullopt, false });
    return out;
}

KeyDispatcher::Outcome KeyDispatcher::expire(
    const DispatchTree& tree, std::optional<DispatchNodeId> focused, const Keymap& keymap, Instant now, DispatchContext& cx)
{
    Outcome out;
    auto target = focused ? focused : tree.root();
    auto path = target ? tree.context_path(*target) : std::vector<KeyContext>();
    auto matched = m_matcher.expire(keymap, path, now);
    // No press caused this release, hence the null event: the replayed presses keep the default
    // is_held.
    run(matched, nullptr, tree, target, cx, out);
    out.pending = matched.pending;
    return out;
}

void KeyDispatcher::run(const KeystrokeMatcher::Outcome& matched, const KeyDownEvent* event, const DispatchTree& tree,
    std::optional<DispatchNodeId> target, DispatchContext& cx, Outcome& out)
{
    for (const auto& d : matched.dispatches) {
        KeyDownEvent press { d.keystrokes.back() };
        // Only the last dispatch can stem from the current press; earlier ones replay older
        // keystrokes and must not inherit its is_held. The address comparison relies on d being a
        // reference into the vector.
        if (event && &d == &matched.dispatches.back() && press.keystroke == event->keystroke)
            press.is_held = event->is_held;

        // Each released keystroke is an event of its own.
        DispatchContext item(cx.window(), cx.app());
        bool handled = false;
        std::optional<Action> dispatched;
        if (target) {
            // A key listener that stops propagation counts as handling the press, and the loop
            // below then tries none of the bound actions. Otherwise they are tried in order until
            // one is consumed.
            handled = !tree.dispatch_key_event(*target, press, item);
            for (std::size_t i = 0; !handled && i < d.actions.size(); ++i) {
                if (tree.dispatch_action(*target, d.actions[i], item)) {
                    handled = true;
                    dispatched = d.actions[i];
                }
            }
        }
        const auto& typed = press.keystroke;
        // A keystroke that is part of a longer match types nothing. Text accumulates across
        // dispatches: if "j" and "k" are released separately and both go unhandled, out.text
        // becomes "jk".
        if (!handled && !item.default_prevented() && typed.key_char && !typed.modifiers.any_command()
            && d.keystrokes.size() == 1)
            out.text = out.text.value_or("") + *typed.key_char;
        out.handled = out.handled || handled;
        out.observed.push_back({ typed, std::move(dispatched), true });
    }
}

} // namespace gui
