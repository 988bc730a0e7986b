/*
 * Collects a window's input handlers while a frame is built and routes platform events through the
 * frame last rendered. Registrations go to m_next; end_frame() swaps it into m_rendered, which hit
 * tests, key dispatch, tooltips and cursors then read, so what a view registers takes effect once
 * its frame ends. A view that isn't built again has its share of m_rendered copied into m_next by
 * reuse(), found by the marks taken before and after it. Focus, drag, tooltip and pending-key
 * state outlive the frames. Work that waits on a timer comes back through an async context and
 * compares a generation number before it acts.
 */
#include "gui/window_input.hpp"

#include <algorithm>

#include "gui/async_context.hpp"
#include "gui/context.hpp"
#include "gui/keystroke.hpp"
#include "gui/presses_wait.hpp"
#include "gui/view.hpp"
#include "gui/window.hpp"

namespace gui {

namespace {

bool path_contains(const std::vector<FocusId>& path, FocusId id)
{
    return std::find(path.begin(), path.end(), id) != path.end();
}

} // namespace

// With a previous path {1, 2} and a current path {1, 3}, 3 gained focus, 2 lost it, and 1, on both
// paths, did neither.
bool FocusChange::gained(FocusId id) const { return path_contains(current, id) && !path_contains(previous, id); }
bool FocusChange::lost(FocusId id) const { return path_contains(previous, id) && !path_contains(current, id); }

WindowInput::WindowInput(Window& window)
    : m_window(window)
{
}

// ---- frames ----

void WindowInput::begin_frame() { m_next = Frame {}; }

// The node is an index into the accessibility nodes of the frame being built, which is why reuse()
// has to shift it when it carries the entry over. The handler is held by shared pointer so that
// two frames can share it without copying the callable.
void WindowInput::on_accessible_action(std::size_t node, AccessibleActionHandler handler)
{
    m_next.accessible_actions.emplace_back(node, std::make_shared<const AccessibleActionHandler>(std::move(handler)));
}

// Handlers registered for the node run in the order they were added until one returns true; the
// result is false when none takes the action or the node has none.
bool WindowInput::perform_accessible_action(std::size_t node, AccessibleAction action, std::optional<double> argument)
{
    // A copy: the handler may render a frame, which replaces the list.
    std::vector<std::shared_ptr<const AccessibleActionHandler>> handlers;
    for (const auto& [index, handler] : m_rendered.accessible_actions)
        if (index == node)
            handlers.push_back(handler);
    for (auto& handler : handlers)
        if ((*handler)(action, argument, m_window, m_window.app()))
            return true;
    return false;
}

void WindowInput::on_accessible_set_text(std::size_t node, AccessibleTextHandler handler)
{
    m_next.accessible_text_actions.emplace_back(node, std::make_shared<const AccessibleTextHandler>(std::move(handler)));
}

bool WindowInput::perform_accessible_set_text(std::size_t node, std::string_view text)
{
    // Copied for the same reason as in perform_accessible_action(): a handler that draws a frame
    // would otherwise pull the list out from under the loop.
    std::vector<std::shared_ptr<const AccessibleTextHandler>> handlers;
    for (const auto& [index, handler] : m_rendered.accessible_text_actions)
        if (index == node)
            handlers.push_back(handler);
    for (auto& handler : handlers)
        if ((*handler)(text, m_window, m_window.app()))
            return true;
    return false;
}

// The swap comes first because the steps after it read m_rendered. Focus is settled before the
// focus path is compared, so an element that vanished with this frame is reported as having lost
// focus in the same call.
void WindowInput::end_frame()
{
    std::swap(m_rendered, m_next);
    // What the swap left here is the frame before; it is dropped so that nothing of it mixes with
    // the next one.
    m_next = Frame {};

    // A released handle, or one no element tracks any more, holds no focus.
    if (m_focused) {
        bool alive = m_window.app().focus_registry()->is_alive(*m_focused);
        // An empty tree counts as showing the handle, so focus set before anything was rendered
        // isn't thrown away.
        bool shown = m_rendered.tree.size() == 0 || m_rendered.tree.focusable_node(*m_focused);
        if (!alive || !shown)
            m_focused.reset();
    }
    update_hit_test();
    update_tooltip(false);
    m_window.platform_window().set_text_input_area(m_rendered.caret);

    auto path = m_focused ? m_rendered.tree.focus_path(*m_focused) : std::vector<FocusId>();
    if (path != m_reported_focus_path) {
        // The reported path is replaced before the listeners run, so a listener that causes
        // another frame compares against the new path and the same change isn't reported twice.
        FocusChange change { std::move(m_reported_focus_path), path };
        m_reported_focus_path = std::move(path);
        m_focus_listeners.notify(0, change, m_window, m_window.app());
    }
}

HitboxId WindowInput::insert_hitbox(Bounds<Pixels> bounds, Bounds<Pixels> content_mask, HitboxBehavior behavior)
{
    return m_next.hitboxes.insert(bounds, content_mask, behavior);
}

void WindowInput::on_mouse_event(MouseListener listener)
{
    m_next.mouse_listeners.push_back(std::make_shared<const MouseListener>(std::move(listener)));
}

void WindowInput::register_tooltip(HitboxId hitbox, std::string owner, TooltipBuilder build)
{
    m_next.tooltips.push_back(std::make_shared<const Frame::Tooltip>(Frame::Tooltip { hitbox, std::move(owner), std::move(build) }));
}

void WindowInput::set_cursor_style(CursorStyle style, HitboxId hitbox) { m_next.cursors.emplace_back(hitbox, style); }

// Called again in one frame, the last handler wins. The focus is stored beside it as it stood at
// the time of the call.
void WindowInput::set_input_handler(std::shared_ptr<InputHandler> handler, std::optional<Bounds<Pixels>> caret)
{
    m_next.input_handler = std::move(handler);
    m_next.input_focus = m_focused;
    m_next.caret = caret;
    // Counted rather than flagged, so that the marks around a view tell whether that view set a
    // handler even when another view had already set one.
    ++m_next.input_handler_sets;
}

void WindowInput::push_hitbox_scope(EntityId view)
{
    // Offset by one so that slot 0 doesn't get scope 0: slot 4 counts in scope 5.
    // update_hit_test() subtracts the one again to get from a scope to its slot.
    std::uint32_t scope = view.slot + 1;
    // A view shown a second time in the frame counts in a scope of its own too, so that its
    // boxes never share ids with the first.
    if (m_next.hitbox_views.count(scope))
        scope = 0xffffffffu - static_cast<std::uint32_t>(m_next.hitbox_views.size());
    // Repeated views take scopes from the top of the 32-bit range downwards: with three scopes in
    // the map the next is 0xffffffff - 3. The map grows by this entry, so the following repeat
    // gets a different number.
    m_next.hitbox_views[scope] = view;
    m_next.hitboxes.push_scope(scope);
}

void WindowInput::set_assistive_technology_active(bool active)
{
    if (active == m_assistive_technology_active)
        return;
    m_assistive_technology_active = active;
    // Views that skipped their accessibility nodes build them now.
    m_window.refresh();
}

// The current length of each list in m_next. Marks taken before and after a view is built bracket
// what it registered, as half-open ranges; once the frame is swapped in, the same numbers index
// m_rendered.
WindowInput::Marks WindowInput::marks() const
{
    return { m_next.hitboxes.hitboxes().size(), m_next.cursors.size(), m_next.tooltips.size(),
        m_next.mouse_listeners.size(), m_next.tree.size(), m_next.accessibility.size(),
        m_next.accessible_actions.size(), m_next.accessible_text_actions.size(), m_next.input_handler_sets };
}

namespace {

// Copies the half-open range [begin, end), cut to what the source holds: with 5 entries, 3 to 9
// copies entries 3 and 4, and 7 to 9 copies nothing.
template <typename T>
void append_range(std::vector<T>& to, const std::vector<T>& from, std::size_t begin, std::size_t end)
{
    end = std::min(end, from.size());
    if (begin < end)
        to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(begin),
            from.begin() + static_cast<std::ptrdiff_t>(end));
}

// A pointer listener of a view that moved since it was built: it sees events where they
// would have been before the move, so the bounds it keeps still fit (moves add up).
struct MovedListener {
    // The listener as first registered, never another MovedListener, since moved_listener()
    // unwraps those.
    SharedMouseListener listener;
    Point<Pixels> offset;
    void operator()(const PlatformInput& event, DispatchContext& cx) const
    {
        // The event is shared with other listeners, so the shift is made on a copy. For a view
        // that moved down by 30, a pointer at y 130 reaches its listener as y 100.
        PlatformInput moved = event;
        Point<Pixels> back { -offset.x, -offset.y };
        std::visit(
            [back](auto& e) {
                using T = std::decay_t<decltype(e)>;
                // Each position is shifted only if the event type has such a member. They are
                // moved together so that the distance between a press or a start and the pointer
                // stays the same.
                if constexpr (requires { e.start_position; })
                    e.start_position = e.start_position + back;
                if constexpr (requires { e.press_position; })
                    e.press_position = e.press_position + back;
                // A ClickEvent is left out here, so a position of its own would reach the listener
                // unshifted.
                if constexpr (requires { e.position; } && !std::is_same_v<T, ClickEvent>)
                    e.position = e.position + back;
            },
            moved);
        (*listener)(moved, cx);
    }
};

// Wraps a listener once, however often its view moves: one already wrapped with an offset of 10
// and moved by 5 more becomes a single wrapper with 15. Without this a view scrolled over many
// frames would gain a layer in each.
SharedMouseListener moved_listener(const SharedMouseListener& listener, Point<Pixels> offset)
{
    if (const auto* moved = listener->target<MovedListener>())
        return std::make_shared<const MouseListener>(MovedListener { moved->listener, moved->offset + offset });
    return std::make_shared<const MouseListener>(MovedListener { listener, offset });
}

bool is_zero(Point<Pixels> p) { return p.x.value == 0 && p.y.value == 0; }

// Edges may touch: a box equal to the outer one is inside.
bool inside(const Bounds<Pixels>& inner, const Bounds<Pixels>& outer)
{
    return inner.left() >= outer.left() && inner.top() >= outer.top() && inner.right() <= outer.right()
        && inner.bottom() <= outer.bottom();
}

} // namespace

// Tells whether the part of the rendered frame between the marks can be carried over at another
// position. Call it before end_frame() swaps the frames, while the marks still index m_rendered.
bool WindowInput::can_reuse_moved(const Marks& begin, const Marks& end, Bounds<Pixels> bounds) const
{
    // The caret area kept with an input handler isn't shifted by reuse(), so a view that set one
    // is built again.
    if (end.input_handlers != begin.input_handlers)
        return false;
    const auto& boxes = m_rendered.hitboxes.hitboxes();
    // A box reaching outside the view's bounds breaks what reuse() relies on when it tells a box's
    // own mask from that of the surroundings.
    for (std::size_t i = begin.hitboxes; i < end.hitboxes && i < boxes.size(); ++i)
        if (!inside(boxes[i].bounds, bounds))
            return false;
    // Key and action listeners are copied with the tree as they are, with no wrapper to shift
    // positions for them, so a node that has any rules the move out.
    for (std::size_t i = begin.dispatch_nodes; i < end.dispatch_nodes && i < m_rendered.tree.size(); ++i) {
        const DispatchNode& node = m_rendered.tree.node(i);
        if (!node.key_listeners.empty() || !node.action_listeners.empty())
            return false;
    }
    return true;
}

// Copies what a view registered in the last frame into the one being built, moved by the offset.
// The mask is the one the view's surroundings clip to. Boxes keep their ids through
// insert_existing(), so the cursors, tooltips and listeners that name them still match.
void WindowInput::reuse(const Marks& begin, const Marks& end, Point<Pixels> offset, Bounds<Pixels> mask)
{
    const auto& boxes = m_rendered.hitboxes.hitboxes();
    bool shifted = !is_zero(offset);
    for (std::size_t i = begin.hitboxes; i < end.hitboxes && i < boxes.size(); ++i) {
        if (!shifted) {
            m_next.hitboxes.insert_existing(boxes[i]);
            continue;
        }
        // A box lies inside the view, and the view inside its surroundings' mask, so a mask of
        // its own moves with it and the surroundings' one stays.
        Hitbox box = boxes[i];
        // With an offset of (0, 20), a box at y 50 goes to y 70; its mask goes along unless it
        // equals the one passed in.
        box.bounds.origin = box.bounds.origin + offset;
        if (box.content_mask != mask)
            box.content_mask.origin = box.content_mask.origin + offset;
        m_next.hitboxes.insert_existing(box);
    }
    append_range(m_next.cursors, m_rendered.cursors, begin.cursors, end.cursors);
    append_range(m_next.tooltips, m_rendered.tooltips, begin.tooltips, end.tooltips);
    if (shifted) {
        // Moved listeners need a wrapper each, while an unmoved view shares the old pointers, as
        // the branch below does.
        for (std::size_t i = begin.mouse_listeners; i < end.mouse_listeners && i < m_rendered.mouse_listeners.size(); ++i)
            m_next.mouse_listeners.push_back(moved_listener(m_rendered.mouse_listeners[i], offset));
    } else {
        append_range(m_next.mouse_listeners, m_rendered.mouse_listeners, begin.mouse_listeners, end.mouse_listeners);
    }
    m_next.tree.append_copy(m_rendered.tree, begin.dispatch_nodes, end.dispatch_nodes);
    // The copied nodes usually land at other indices. If a node at 12 is now at 9, the shift is
    // -3, and the handlers registered for 12 must be filed under 9; hence the signed arithmetic in
    // the lambda.
    std::ptrdiff_t shift = m_next.accessibility.append_copy(
        m_rendered.accessibility, begin.accessibility_nodes, end.accessibility_nodes, offset);
    auto moved = [shift](std::size_t node) { return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(node) + shift); };
    for (std::size_t i = begin.accessible_actions; i < end.accessible_actions && i < m_rendered.accessible_actions.size(); ++i)
        m_next.accessible_actions.emplace_back(moved(m_rendered.accessible_actions[i].first),
            m_rendered.accessible_actions[i].second);
    for (std::size_t i = begin.accessible_text_actions;
         i < end.accessible_text_actions && i < m_rendered.accessible_text_actions.size(); ++i)
        m_next.accessible_text_actions.emplace_back(moved(m_rendered.accessible_text_actions[i].first),
            m_rendered.accessible_text_actions[i].second);
    // Goes through set_input_handler() rather than assigning the fields, so that the count rises
    // in this frame too and marks around the reused view differ again next time. It also records
    // the present focus.
    if (end.input_handlers != begin.input_handlers)
        set_input_handler(m_rendered.input_handler, m_rendered.caret);
}

// Finds the boxes under the pointer and marks the views whose hover state changed for another
// render. It runs after each frame as well as on pointer events, because boxes can move under a
// pointer that rests.
void WindowInput::update_hit_test()
{
    // With the pointer outside the window the test is empty, so the boxes hovered until now count
    // as left.
    HitTest test = m_pointer_in_window ? m_rendered.hitboxes.hit_test(m_mouse_position) : HitTest {};
    if (test.ids != m_hit_test.ids) {
        // Hover styles come from this hit test: the views that own a box the pointer entered
        // or left render again (a frame with the same boxes settles it); the rest reuse theirs.
        auto mark = [&](HitboxId id, const HitTest& other) {
            // A box in both tests was neither entered nor left. Going from {1, 2} to {2, 3} marks
            // the owners of 3 and 1 and leaves that of 2 alone.
            if (other.contains(id))
                return;
            std::uint32_t scope = HitboxList::scope_of(id);
            auto it = m_rendered.hitbox_views.find(scope);
            std::optional<EntityId> nested;
            // A view reused inside another keeps its boxes' ids: its scope is its slot's.
            if (it == m_rendered.hitbox_views.end() && scope > 0)
                nested = m_window.drawn_view_in_slot(scope - 1);
            // From the most exact owner to the least: the view that pushed the scope in this
            // frame, the view drawn in that slot, the root view, and with no root the window as a
            // whole.
            if (it != m_rendered.hitbox_views.end())
                m_window.refresh_view(it->second);
            else if (nested)
                m_window.refresh_view(*nested);
            else if (m_window.root().valid())
                m_window.refresh_view(m_window.root().entity_id());
            else
                m_window.refresh();
        };
        for (HitboxId id : test.ids)
            mark(id, m_hit_test);
        // Compares against the new test, so it has to come before that test is moved into
        // m_hit_test.
        for (HitboxId id : m_hit_test.ids)
            mark(id, test);
        m_hit_test = std::move(test);
    } else {
        // Equal ids don't make the tests equal: other results, such as window_drag_area, may have
        // changed.
        m_hit_test = std::move(test);
    }
    // Also needed when the ids stayed the same, since a new frame may give the same box another
    // cursor.
    apply_cursor();
}

// Takes the first box in hit-test order that has a cursor; among several set for one box the last
// one set wins, hence the reverse search. With none, the arrow is used.
void WindowInput::apply_cursor()
{
    CursorStyle style = CursorStyle::Arrow;
    bool found = false;
    for (auto id : m_hit_test.ids) {
        for (auto it = m_rendered.cursors.rbegin(); it != m_rendered.cursors.rend() && !found; ++it)
            if (it->first == id) {
                style = it->second;
                found = true;
            }
        if (found)
            break;
    }
    // The platform is told only when the style changes, as this runs on every pointer event.
    if (m_cursor != style) {
        m_cursor = style;
        m_window.platform_window().set_cursor_style(style);
    }
}

// ---- focus ----

void WindowInput::focus_id(std::optional<FocusId> id)
{
    if (m_focused == id)
        return;
    m_focused = id;
    // Focus is marked visible only if it was set after keyboard input; clearing the focus clears
    // this too.
    m_focus_visible = id && m_last_input_was_key;
    // Keys typed so far towards a longer binding were meant for the old focus and mustn't be
    // completed at the new one.
    m_keys.clear_pending();
    m_window.refresh();
}

void WindowInput::focus(const FocusHandle& handle) { focus_id(handle.id()); }

void WindowInput::blur() { focus_id(std::nullopt); }

// Answers from the last rendered tree, so a handle placed in the frame being built isn't found
// until that frame ends.
bool WindowInput::contains_focused(const FocusHandle& handle) const
{
    return m_focused && m_rendered.tree.focus_contains(handle.id(), *m_focused);
}

bool WindowInput::is_in_frame(const FocusHandle& handle) const
{
    return m_rendered.tree.focusable_node(handle.id()).has_value();
}

void WindowInput::focus_next()
{
    if (auto next = m_rendered.tree.tab_order().next(m_focused)) {
        focus_id(*next);
        // Set after focus_id(), which would leave it false if the last input was the pointer, and
        // which returns early when the focus stays where it was.
        m_focus_visible = true;
    }
}

void WindowInput::focus_previous()
{
    if (auto previous = m_rendered.tree.tab_order().previous(m_focused)) {
        focus_id(*previous);
        m_focus_visible = true;
    }
}

Subscription WindowInput::on_focus_change(std::function<bool(const FocusChange&, Window&, App&)> listener)
{
    return m_focus_listeners.insert(0, std::move(listener));
}

// Where key events and actions enter the tree. With no focus, or focus on an element that isn't in
// the frame, they start at the root; the result is empty only if there is no root either.
std::optional<DispatchNodeId> WindowInput::focused_node() const
{
    if (m_focused)
        if (auto node = m_rendered.tree.focusable_node(*m_focused))
            return node;
    return m_rendered.tree.root();
}

std::vector<KeyContext> WindowInput::context_stack_of(const FocusHandle& handle) const
{
    auto node = m_rendered.tree.focusable_node(handle.id());
    return node ? m_rendered.tree.context_path(*node) : std::vector<KeyContext>();
}

// Looks the binding up with the contexts around the handle rather than around the current focus,
// so the answer fits the element it is shown for. Null if the handle isn't in the rendered frame.
const KeyBinding* WindowInput::binding_for_action(const Action& action, const FocusHandle& handle) const
{
    if (!is_in_frame(handle))
        return nullptr;
    return m_window.app().keymap().highest_precedence_binding(action, context_stack_of(handle));
}

std::vector<KeyContext> WindowInput::context_stack() const
{
    auto node = focused_node();
    return node ? m_rendered.tree.context_path(*node) : std::vector<KeyContext>();
}

// ---- actions and keys ----

void WindowInput::dispatch_action(Action action)
{
    // The node is looked up when the deferred call runs, not now, so a focus change or a frame
    // that comes in between is taken into account.
    m_window.defer([action = std::move(action)](Window& w, App& app) {
        auto& input = w.input();
        if (auto node = input.focused_node()) {
            DispatchContext cx(&w, &app);
            input.m_rendered.tree.dispatch_action(*node, action, cx);
        }
    });
}

// Like dispatch_action(), but starting at a given element whatever has focus by then. If that
// element has left the tree by the time the call runs, the action goes to the root.
void WindowInput::dispatch_action_from(FocusId from, Action action)
{
    m_window.defer([from, action = std::move(action)](Window& w, App& app) {
        auto& input = w.input();
        auto node = input.m_rendered.tree.focusable_node(from);
        if (!node)
            node = input.m_rendered.tree.root();
        if (node) {
            DispatchContext cx(&w, &app);
            input.m_rendered.tree.dispatch_action(*node, action, cx);
        }
    });
}

void WindowInput::intercept_keystrokes(std::function<bool(const KeyDownEvent&, Window&, App&)> hook)
{
    m_keys.add_interceptor([hook = std::move(hook)](const KeyDownEvent& event, DispatchContext& cx) {
        return hook(event, *cx.window(), *cx.app());
    });
}

Subscription WindowInput::observe_keystrokes(std::function<bool(const KeystrokeEvent&, Window&, App&)> observer)
{
    return m_keystroke_observers.insert(0, std::move(observer));
}

// The window's observers hear of each keystroke before those of the whole app. Both lists use the
// key 0 under which observe_keystrokes() inserts.
void WindowInput::report(const std::vector<KeystrokeEvent>& observed)
{
    for (const auto& e : observed) {
        m_keystroke_observers.notify(0, e, m_window, m_window.app());
        m_window.app().m_keystroke_observers.notify(0, e, m_window, m_window.app());
    }
}

// Waits until the deadline of an unfinished key sequence and then has it expire, so that keys
// which could have started a longer binding still take effect when no further key comes.
void WindowInput::arm_pending_timer()
{
    auto deadline = m_keys.deadline();
    if (!deadline)
        return;
    // Each new wait takes the next number, and a timer that wakes with an older one does nothing:
    // after a second key has armed timer 2, timer 1 finds 2 and returns.
    std::uint64_t generation = ++m_pending_generation;
    Instant due = *deadline;
    m_window.spawn([generation, due](AsyncWindowContext& cx) -> Task<void> {
        co_await timer_at(due);
        (void)cx.update([&](Window& w, App& app) {
            auto& input = w.input();
            if (input.m_pending_generation != generation)
                return;
            DispatchContext dcx(&w, &app);
            auto out = input.m_keys.expire(input.m_rendered.tree, input.focused_node(), app.keymap(), app.now(), dcx);
            // Text held back while the sequence was open is inserted now, if the handler present
            // at this time takes text.
            if (out.text)
                if (auto* handler = input.input_handler(); handler && handler->accepts_text_input())
                    handler->replace_text_in_range(std::nullopt, *out.text);
            input.report(out.observed);
        });
    }).detach();
}

// Runs the key through the interceptors and bindings held by m_keys, then gives any text that
// comes out to the input handler. Returns true if something used the key or is waiting for more
// keys.
bool WindowInput::handle_key_down(const KeyDownEvent& event)
{
    // A modifier key's own press carries the modifiers from before it; the modifier change
    // delivered with it already holds what is down now.
    if (!is_modifier_key_name(event.keystroke.key))
        m_modifiers = event.keystroke.modifiers;
    m_last_input_was_key = true;
    m_last_keystroke = event.keystroke;
    App& app = m_window.app();
    DispatchContext cx(&m_window, &app);
    auto out = m_keys.key_down(event, m_rendered.tree, focused_node(), app.keymap(), app.now(), cx);
    // An unfinished sequence counts as handled, so the caller doesn't treat the key as unused
    // while it may still complete a binding.
    bool handled = out.handled || out.pending;
    if (out.text)
        if (auto* handler = input_handler(); handler && handler->accepts_text_input()) {
            handler->replace_text_in_range(std::nullopt, *out.text);
            handled = true;
        }
    // Observers are told after dispatch and text input, so they see the state the key has led to.
    report(out.observed);
    if (out.pending)
        arm_pending_timer();
    return handled;
}

// ---- tooltips ----

namespace {

// As long as the pointer must rest on a trigger before its tooltip shows.
constexpr Duration tooltip_delay = std::chrono::milliseconds(500);

} // namespace

void WindowInput::hide_tooltip()
{
    if (!m_tooltip)
        return;
    bool was_visible = m_tooltip->visible;
    m_tooltip.reset();
    // Makes a delay still running for this tooltip end without showing anything.
    ++m_tooltip_generation;
    if (was_visible)
        m_window.refresh();
}

// Follows the trigger under the pointer: starts the delay for a new one, keeps the tooltip of the
// same one and hides it when there is none. The argument is true when a mouse press caused the
// call.
void WindowInput::update_tooltip(bool pressed)
{
    // The innermost trigger under the pointer: triggers register as they paint, parents first.
    std::optional<std::string> owner;
    if (m_pointer_in_window && !has_active_drag())
        for (auto it = m_rendered.tooltips.rbegin(); it != m_rendered.tooltips.rend() && !owner; ++it)
            if (is_hovered((*it)->hitbox))
                owner = (*it)->owner;
    // A press silences its trigger until the pointer reaches another trigger or none. So a click
    // on a button hides its tooltip, and resting there afterwards doesn't bring it back.
    if (pressed)
        m_tooltip_pressed_owner = owner;
    else if (m_tooltip_pressed_owner != owner)
        m_tooltip_pressed_owner.reset();
    if (!owner || owner == m_tooltip_pressed_owner) {
        hide_tooltip();
        return;
    }
    // Triggers are compared by owner, not by hitbox, so the delay isn't started again by each
    // frame or small pointer move.
    if (m_tooltip && m_tooltip->owner == *owner)
        return;
    // Has to come before the generation is read below: replacing a tooltip raises the number, and
    // the new delay must carry the raised one.
    hide_tooltip();
    m_tooltip = WindowTooltip { .owner = *owner };
    std::uint64_t generation = m_tooltip_generation;
    m_window.spawn([generation](AsyncWindowContext& cx) -> Task<void> {
        co_await timer(tooltip_delay);
        (void)cx.update([&](Window& w, App& app) {
            WindowInput& input = w.input();
            if (input.m_tooltip_generation != generation || !input.m_tooltip)
                return;
            // Looked up again by owner, because frames drawn during the delay have replaced the
            // list and the builder that was current when it began.
            for (auto& t : input.m_rendered.tooltips)
                if (t->owner == input.m_tooltip->owner) {
                    // Held while it builds: the build may draw a frame, which replaces the list.
                    std::shared_ptr<const Frame::Tooltip> tooltip = t;
                    input.m_tooltip->view = std::make_shared<AnyView>(tooltip->build(w, app));
                    input.m_tooltip->position = input.m_mouse_position;
                    input.m_tooltip->visible = true;
                    w.refresh();
                    return;
                }
            // The trigger is gone from the frame. Dropping the waiting tooltip lets a later update
            // start afresh if the owner comes back.
            input.m_tooltip.reset();
        });
    }).detach();
}

// ---- drags ----

void WindowInput::start_drag(std::any payload, AnyView preview, Point<Pixels> grab_offset)
{
    m_active_drag = std::move(payload);
    m_drag_preview = std::make_shared<AnyView>(std::move(preview));
    m_drag_grab_offset = grab_offset;
    hide_tooltip();
    m_window.refresh();
}

void WindowInput::stop_drag()
{
    // Called on every mouse release, so without a drag it returns before asking for a frame.
    if (!m_active_drag.has_value() && !m_drag_preview)
        return;
    m_active_drag.reset();
    m_drag_preview.reset();
    m_drag_grab_offset = {};
    // Drag-over styles and the preview go.
    m_window.refresh();
}

// ---- prompts ----

Task<std::optional<std::size_t>> WindowInput::prompt(PromptRequest request)
{
    // Links the platform's callback to a task: the callback sends the answer and the task waits
    // for it. The callback holds only the sender, so it doesn't touch this object when the answer
    // comes.
    auto [tx, rx] = base::channel<std::optional<std::size_t>>();
    ++m_prompts_open;
    m_window.platform_window().prompt(request, [tx](std::optional<std::size_t> answer) { tx.send(answer); });
    return m_window.spawn([rx = std::move(rx)](AsyncWindowContext& cx) mutable -> Task<std::optional<std::size_t>> {
        auto answer = co_await recv(rx);
        (void)cx.update([](Window& w, App&) { --w.input().m_prompts_open; });
        // Two layers of optional become one: an answer that never arrived and a prompt closed
        // without a choice both give nullopt.
        co_return answer ? *answer : std::nullopt;
    });
}

// ---- pointer events ----

bool WindowInput::handle_pointer(const PlatformInput& event)
{
    m_last_input_was_key = false;
    bool leaving = false;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, MouseDownEvent>) {
                m_pressed_button = e.button;
                // A new press, touch or long press opens a new gesture, so a claim made during the
                // one before no longer holds.
                m_gesture_claimed = false;
            } else if constexpr (std::is_same_v<E, MouseUpEvent>) {
                m_pressed_button.reset();
            } else if constexpr (std::is_same_v<E, MouseMoveEvent> || std::is_same_v<E, MouseExitEvent>) {
                // Taken from the event, which corrects the state if the button was released where
                // the window didn't see it.
                m_pressed_button = e.pressed_button;
            } else if constexpr (std::is_same_v<E, TouchEvent>) {
                if (e.phase == TouchPhase::Started)
                    m_gesture_claimed = false;
            } else if constexpr (std::is_same_v<E, LongPressEvent>) {
                if (e.phase == GesturePhase::Began)
                    m_gesture_claimed = false;
            } else if constexpr (std::is_same_v<E, FileDropEvent>) {
                if (e.phase == FileDropEvent::Phase::Entered) {
                    m_external_paths = e.paths;
                    // Unless a drag inside the window is going on, the files are the drag.
                    if (!has_active_drag())
                        start_drag(ExternalPaths { e.paths });
                }
                leaving = e.phase == FileDropEvent::Phase::Exited;
            }
            // Covers each event type that has the member; the others leave the last known value in
            // place.
            if constexpr (requires { e.position; })
                m_mouse_position = e.position;
            if constexpr (requires { e.modifiers; })
                m_modifiers = e.modifiers;
            if constexpr (std::is_same_v<E, MouseExitEvent>)
                leaving = true;
        },
        event);
    // Any pointer event other than an exit, of the mouse or of dragged files, means the pointer is
    // inside.
    m_pointer_in_window = !leaving;
    update_hit_test();

    DispatchContext cx(&m_window, &m_window.app());
    dispatch_mouse_event(m_rendered.mouse_listeners, event, cx);
    // An event counts as handled if a listener stopped it or marked it handled; either keeps a
    // press from moving the window below.
    bool handled = !cx.propagating() || cx.handled();

    if (auto* down = std::get_if<MouseDownEvent>(&event)) {
        // A press on the title-bar area that nothing took moves the window.
        if (down->button == MouseButton::Left && !handled && !cx.default_prevented() && m_hit_test.window_drag_area)
            m_window.platform_window().start_window_move();
    }
    // After the dispatch, so that listeners for the release can still read the payload and take
    // the drop.
    if (std::holds_alternative<MouseUpEvent>(event))
        stop_drag();
    else if (m_drag_preview && std::holds_alternative<MouseMoveEvent>(event))
        m_window.refresh(); // the preview follows the pointer
    if (auto* drop = std::get_if<FileDropEvent>(&event);
        drop && (drop->phase == FileDropEvent::Phase::Dropped || drop->phase == FileDropEvent::Phase::Exited)) {
        m_external_paths.clear();
        // Ends the drag only if it carries the files. One that was already going on when files
        // entered has another payload and continues.
        if (active_drag<ExternalPaths>())
            stop_drag();
    }
    bool press = std::holds_alternative<MouseDownEvent>(event);
    // Other events, such as scrolling or touch, leave the tooltip to the update at the end of the
    // next frame.
    if (press || std::holds_alternative<MouseMoveEvent>(event) || std::holds_alternative<MouseExitEvent>(event)
        || std::holds_alternative<MouseUpEvent>(event))
        update_tooltip(press);
    return handled;
}

// Key presses take their own path through bindings and text input; releases and modifier changes
// go straight to the focused node's listeners; everything else is treated as a pointer event.
bool WindowInput::handle_input(const PlatformInput& event)
{
    if (auto* key = std::get_if<KeyDownEvent>(&event))
        return handle_key_down(*key);
    if (std::holds_alternative<KeyUpEvent>(event) || std::holds_alternative<ModifiersChangedEvent>(event)) {
        KeyEvent key_event = std::holds_alternative<KeyUpEvent>(event) ? KeyEvent(std::get<KeyUpEvent>(event))
                                                                        : KeyEvent(std::get<ModifiersChangedEvent>(event));
        if (auto* changed = std::get_if<ModifiersChangedEvent>(&event))
            m_modifiers = changed->modifiers;
        auto node = focused_node();
        if (!node)
            return false;
        DispatchContext cx(&m_window, &m_window.app());
        // The tree's result is negated to give this method's meaning, where true says the event
        // was handled.
        return !m_rendered.tree.dispatch_key_event(*node, key_event, cx);
    }
    return handle_pointer(event);
}

// Does nothing on a platform window that doesn't implement PressesWaitTarget, so callers needn't
// know which kind they have.
void set_presses_wait(Window& window, bool waiting)
{
    if (auto* target = dynamic_cast<PressesWaitTarget*>(&window.platform_window()))
        target->set_presses_wait(waiting);
}

} // namespace gui
