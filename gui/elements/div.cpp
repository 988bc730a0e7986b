/*
 * Builds and draws the general container, and draws views, copying a view's last frame where that
 * still fits. A Div resolves its style in request_layout, inserts hitboxes and updates its scroll
 * handle in prepaint, and in paint registers listeners that check those hitboxes, draws its box
 * and paints its children. What has to outlast a frame, such as a press that has begun, is kept in
 * element state under the div's global id plus a suffix. ViewElement takes the view's last output
 * in request_layout, decides in prepaint whether to copy it, and hands the new output to the
 * window at the end of paint.
 */
#include "gui/elements/div.hpp"

#include <algorithm>
#include <cmath>

#include "base/fatal.hpp"
#include "gui/elements/text.hpp"
#include "gui/window.hpp"
#include "gui/window_input.hpp"

namespace gui {

Div div() { return Div {}; }
Div h_flex() { return div().flex_row().items_center(); }
Div v_flex() { return div().flex_col(); }

Div& Div::id(ElementId id) &
{
    m_id = std::move(id);
    return *this;
}
// Inside a && method `this->id` still names an lvalue, so this calls the & overload above and not
// itself. The other pairs of overloads work the same way.
Div&& Div::id(ElementId id) && { return std::move(this->id(std::move(id))); }

Div& Div::child(AnyElement child) &
{
    m_children.push_back(std::move(child));
    return *this;
}
Div&& Div::child(AnyElement child) && { return std::move(this->child(std::move(child))); }

// The text is copied into a string, so the caller's view need not live as long as the div.
Div& Div::child(std::string_view t) & { return child(AnyElement(text(std::string(t)))); }
Div&& Div::child(std::string_view t) && { return std::move(this->child(t)); }

Div& Div::children(std::vector<AnyElement> children) &
{
    for (auto& c : children)
        m_children.push_back(std::move(c));
    return *this;
}
Div&& Div::children(std::vector<AnyElement> children) && { return std::move(this->children(std::move(children))); }

Div& Div::on_prepaint(BoundsHook hook) &
{
    m_prepaint_hooks.push_back(std::move(hook));
    return *this;
}
Div&& Div::on_prepaint(BoundsHook hook) && { return std::move(this->on_prepaint(std::move(hook))); }

Div& Div::track_scroll(const ScrollHandle& handle) &
{
    extras().m_scroll = handle;
    return *this;
}
Div&& Div::track_scroll(const ScrollHandle& handle) && { return std::move(this->track_scroll(handle)); }

Div& Div::wheel_axis_mapping(WheelAxisMapping mapping) &
{
    extras().m_wheel_mapping = mapping;
    return *this;
}
Div&& Div::wheel_axis_mapping(WheelAxisMapping mapping) && { return std::move(this->wheel_axis_mapping(mapping)); }

Div& Div::hover(StyleRefinement style) &
{
    extras().m_hover = std::move(style);
    return *this;
}
Div&& Div::hover(StyleRefinement style) && { return std::move(this->hover(std::move(style))); }

Div& Div::active(StyleRefinement style) &
{
    extras().m_active = std::move(style);
    return *this;
}
Div&& Div::active(StyleRefinement style) && { return std::move(this->active(std::move(style))); }

Div& Div::occlude() &
{
    m_occlude = true;
    return *this;
}
Div&& Div::occlude() && { return std::move(this->occlude()); }

Div& Div::group(std::string name) &
{
    extras().m_group = std::move(name);
    return *this;
}
Div&& Div::group(std::string name) && { return std::move(this->group(std::move(name))); }

Div& Div::group_hover(std::string group, StyleRefinement style) &
{
    extras().m_group_hover = std::pair { std::move(group), std::move(style) };
    return *this;
}
Div&& Div::group_hover(std::string group, StyleRefinement style) &&
{
    return std::move(this->group_hover(std::move(group), std::move(style)));
}

Div& Div::group_active(std::string group, StyleRefinement style) &
{
    extras().m_group_active = std::pair { std::move(group), std::move(style) };
    return *this;
}
Div&& Div::group_active(std::string group, StyleRefinement style) &&
{
    return std::move(this->group_active(std::move(group), std::move(style)));
}

Div& Div::key_context(std::string_view context) &
{
    // Parsed while the div is being built, so a malformed context stops the program here, with the
    // parser's error chain, and not later during key dispatch.
    auto parsed = KeyContext::parse(context);
    if (!parsed)
        base::fatal("invalid key context", parsed.error().chain());
    extras().m_key_context = std::move(*parsed);
    return *this;
}
Div&& Div::key_context(std::string_view context) && { return std::move(this->key_context(context)); }

Div& Div::track_focus(const FocusHandle& handle) &
{
    extras().m_focus = handle;
    return *this;
}
Div&& Div::track_focus(const FocusHandle& handle) && { return std::move(this->track_focus(handle)); }

Div&& Div::on_key_down(KeyDownFn fn, DispatchPhase phase) &&
{
    // Listeners are appended, so a second call adds another one; settings such as hover, group or
    // tooltip replace what was set before.
    extras().m_key_down.emplace_back(phase, std::move(fn));
    return std::move(*this);
}

Div&& Div::on_modifiers_changed(ModifiersFn fn, DispatchPhase phase) &&
{
    extras().m_modifiers_changed.emplace_back(phase, std::move(fn));
    return std::move(*this);
}

Div&& Div::on_mouse_down(MouseButton button, MouseDownFn fn) &&
{
    extras().m_mouse_down.emplace_back(button, std::move(fn));
    return std::move(*this);
}

Div&& Div::on_click(ClickFn fn) &&
{
    extras().m_click.push_back(std::move(fn));
    return std::move(*this);
}

Div&& Div::role(AccessibleRole role) &&
{
    m_role = role;
    return std::move(*this);
}

Div&& Div::aria_label(std::string label) &&
{
    m_label = std::move(label);
    return std::move(*this);
}

Div&& Div::on_hover(HoverFn fn) &&
{
    extras().m_hover_listeners.push_back(std::move(fn));
    return std::move(*this);
}

Div&& Div::tooltip(TooltipBuilder build) &&
{
    extras().m_tooltip = std::move(build);
    return std::move(*this);
}

void Div::for_each_child(const std::function<void(AnyElement&)>& visit)
{
    for (auto& c : m_children)
        visit(c);
}

// Decides whether prepaint inserts the hitbox that the mouse listeners and hover styles depend on.
// A new feature that asks whether the div is hovered has to be listed here, or m_hitbox stays
// empty and its listeners are not registered. Group hover, wheel scrolling and keys are left out
// on purpose of their own mechanisms: the window answers for groups by name, scrolling inserts a
// separate hitbox, and keys go through the dispatch tree. It reads m_resolved, so request_layout
// must have run.
bool Div::interactive() const
{
    if (!m_extras)
        return m_occlude || m_resolved.mouse_cursor;
    const Extras& ex = *m_extras;
    return ex.m_hover || ex.m_active || ex.m_group || m_occlude || m_resolved.mouse_cursor || !ex.m_mouse_down.empty()
        || !ex.m_click.empty() || !ex.m_drag_over.empty() || !ex.m_hover_listeners.empty() || ex.m_tooltip || ex.m_drag_source
        || !ex.m_drag_moves.empty() || !ex.m_drops.empty();
}

namespace {

// How far the pointer moves with the button held before a press becomes a drag, so that a
// click with an unsteady hand stays a click.
constexpr float drag_threshold = 3;

// Where a pointer event happened, for drag listeners; none for events without a position.
std::optional<DropEvent> drag_point(const PlatformInput& e)
{
    if (auto* move = std::get_if<MouseMoveEvent>(&e))
        return DropEvent { move->position, move->modifiers };
    if (auto* up = std::get_if<MouseUpEvent>(&e))
        return DropEvent { up->position, up->modifiers };
    if (auto* files = std::get_if<FileDropEvent>(&e))
        return DropEvent { files->position, files->modifiers };
    return std::nullopt;
}

bool is_drag_move(const PlatformInput& e)
{
    if (std::holds_alternative<MouseMoveEvent>(e))
        return true;
    auto* files = std::get_if<FileDropEvent>(&e);
    // Entered counts along with Moved, so the first event of a file drag already reaches the move
    // listeners with its position.
    return files && (files->phase == FileDropEvent::Phase::Entered || files->phase == FileDropEvent::Phase::Moved);
}

bool is_drop(const PlatformInput& e)
{
    // Any release of the left button passes, also one with no drag under way: the drop functions
    // get the WindowInput and answer whether they took it.
    if (auto* up = std::get_if<MouseUpEvent>(&e))
        return up->button == MouseButton::Left;
    auto* files = std::get_if<FileDropEvent>(&e);
    return files && files->phase == FileDropEvent::Phase::Dropped;
}

} // namespace

// Hover listeners, the tooltip, the drag source and drop targets: listeners of the frame
// that check the div's hitbox when events arrive.
void Div::paint_pointer_listeners(Bounds<Pixels> bounds, Window& window)
{
    if (!m_hitbox || !m_extras)
        return;
    const Extras& ex = *m_extras;
    HitboxId hitbox = *m_hitbox;
    WindowInput& input = window.input();
    // These three keep state under the global id. A div without an id opens no id scope, so
    // global_id() would be that of an ancestor and two such divs would share one entry. Move and
    // drop listeners keep nothing between frames and need no id.
    bool needs_id = !ex.m_hover_listeners.empty() || ex.m_tooltip || ex.m_drag_source;
    if (needs_id && !m_id)
        base::fatal("a div with hover listeners, a tooltip or a drag source needs an id");
    if (ex.m_tooltip)
        input.register_tooltip(hitbox, window.global_id(), ex.m_tooltip);
    if (!ex.m_hover_listeners.empty()) {
        // The hover state the listeners were last told of outlives the frame.
        auto told = window.with_element_state<std::shared_ptr<bool>>(
            window.global_id() + "#hover-listeners", [] { return std::make_shared<bool>(false); },
            [](std::shared_ptr<bool>& p) { return p; });
        // The lambda holds the flag through a shared pointer and copies of everything else,
        // because it runs on later events, when this div may be gone.
        input.on_mouse_event([hitbox, told, listeners = ex.m_hover_listeners](const PlatformInput&, DispatchContext& cx) {
            if (cx.phase() != DispatchPhase::Bubble)
                return;
            bool hovered = cx.window()->input().is_hovered(hitbox);
            // The new state is stored before the listeners run, and they run only if it differs.
            // Starting from false, the answers true, true, false call them for the first and the
            // third event.
            if (std::exchange(*told, hovered) != hovered)
                for (auto& fn : listeners)
                    fn(hovered, *cx.window(), *cx.app());
        });
    }
    if (ex.m_drag_source) {
        // The press that may become a drag, with where it was inside the div.
        auto candidate = window.with_element_state<std::shared_ptr<std::optional<std::pair<Point<Pixels>, Point<Pixels>>>>>(
            window.global_id() + "#drag-source",
            [] { return std::make_shared<std::optional<std::pair<Point<Pixels>, Point<Pixels>>>>(); },
            [](auto& p) { return p; });
        input.on_mouse_event([hitbox, bounds, candidate, start = ex.m_drag_source](const PlatformInput& e, DispatchContext& cx) {
            if (cx.phase() != DispatchPhase::Bubble)
                return;
            WindowInput& in = cx.window()->input();
            if (auto* down = std::get_if<MouseDownEvent>(&e)) {
                // A left press over the div, with no drag active, is remembered as two points:
                // where it happened and where that is inside the div. A press at (110, 60) in a
                // div at (100, 50) stores (110, 60) and (10, 10). A press of another button or
                // somewhere else clears the candidate.
                if (down->button == MouseButton::Left && in.is_hovered(hitbox) && !in.has_active_drag())
                    *candidate = std::pair { down->position, down->position - bounds.origin };
                else
                    candidate->reset();
            } else if (auto* move = std::get_if<MouseMoveEvent>(&e); move && *candidate) {
                Point<Pixels> d = move->position - (*candidate)->first;
                // A move that is not a dragging one drops the candidate, so a press whose release
                // never reached this listener cannot turn into a drag later.
                if (!move->dragging()) {
                    candidate->reset();
                } else if (std::max(std::abs(d.x.value), std::abs(d.y.value)) >= drag_threshold) {
                    // One axis reaching the threshold is enough: a move by (3, 0) gets here, one
                    // by (2, 2) does not. The grab point is copied out before the reset, and the
                    // reset comes before `start`, so one press starts one drag even if `start`
                    // leads to more events.
                    Point<Pixels> grab = (*candidate)->second;
                    candidate->reset();
                    DragStart drag = start(grab, *cx.window(), *cx.app());
                    in.start_drag(std::move(drag.payload), std::move(drag.preview), grab);
                }
            } else if (std::holds_alternative<MouseUpEvent>(e)) {
                candidate->reset();
            }
        });
    }
    // Move listeners hear of moves anywhere in the window, since there is no hitbox check; they
    // get the bounds to compare the position with.
    if (!ex.m_drag_moves.empty())
        input.on_mouse_event([bounds, moves = ex.m_drag_moves](const PlatformInput& e, DispatchContext& cx) {
            auto at = drag_point(e);
            if (cx.phase() != DispatchPhase::Bubble || !at || !is_drag_move(e))
                return;
            for (auto& fn : moves)
                fn(cx.window()->input(), *at, bounds, *cx.window(), *cx.app());
        });
    if (!ex.m_drops.empty())
        input.on_mouse_event([hitbox, bounds, drops = ex.m_drops](const PlatformInput& e, DispatchContext& cx) {
            auto at = drag_point(e);
            if (cx.phase() != DispatchPhase::Bubble || !at || !is_drop(e) || !cx.window()->input().is_hovered(hitbox))
                return;
            bool taken = false;
            // The call stands to the left of `||`, so each listener is called even after an
            // earlier one took the drop. One that took it is enough to stop the event.
            for (auto& fn : drops)
                taken = fn(cx.window()->input(), *at, bounds, *cx.window(), *cx.app()) || taken;
            if (taken)
                cx.stop_propagation();
        });
}

// Lays the state styles over the resolved one in a fixed order: group hover, group press, own
// hover, drag-over, own press. Where two of them set the same property the later one wins, so a
// pressed look covers a hovered one. It relies on m_hovered from this frame's prepaint.
Style Div::paint_style(Window& window) const
{
    Style s = m_resolved;
    if (!m_extras)
        return s;
    const Extras& ex = *m_extras;
    bool pressed = window.input().pressed_button() == MouseButton::Left;
    if (ex.m_group_hover || ex.m_group_active) {
        // The hover and press styles may name different groups. This is the group of the hover
        // style if there is one; the press style looks its own group up again below.
        const std::string& name = ex.m_group_hover ? ex.m_group_hover->first : ex.m_group_active->first;
        bool group_hovered = window.group_hovered(name);
        if (ex.m_group_hover && group_hovered)
            s.refine(ex.m_group_hover->second);
        if (ex.m_group_active && window.group_hovered(ex.m_group_active->first) && pressed)
            s.refine(ex.m_group_active->second);
    }
    if (ex.m_hover && m_hovered)
        s.refine(*ex.m_hover);
    for (const auto& d : ex.m_drag_over)
        if (m_hovered && d.carries(window.input()))
            s.refine(d.style);
    if (ex.m_active && m_hovered && pressed)
        s.refine(*ex.m_active);
    return s;
}

// Overflow other than Visible on one axis is enough, and then the whole bounds clip, on both axes.
bool Div::clips() const { return m_resolved.overflow.x != Overflow::Visible || m_resolved.overflow.y != Overflow::Visible; }

namespace {

// Pushes the div's text style for the length of a phase.
class TextStyleScope {
public:
    TextStyleScope(Window& window, const TextStyleRefinement& r)
        : m_window(window)
        , m_pushed(!r.is_empty())
    {
        // An empty refinement is not pushed; m_pushed carries that to the destructor, so pushes
        // and pops stay paired.
        if (m_pushed)
            window.push_text_style(r);
    }
    ~TextStyleScope()
    {
        if (m_pushed)
            m_window.pop_text_style();
    }
    TextStyleScope(const TextStyleScope&) = delete;
    TextStyleScope& operator=(const TextStyleScope&) = delete;

private:
    Window& m_window;
    bool m_pushed;
};

Corners<Pixels> resolve_radii(const Corners<Length>& r, Size<Pixels> size, Pixels rem)
{
    // Relative radii are measured against the shorter side: for a box of 200 by 80 the reference
    // is 80. A length that resolves to nothing counts as 0.
    float reference = std::min(size.width.value, size.height.value);
    auto one = [&](const Length& l) { return px(l.resolve(rem, reference).value_or(0)); };
    return { one(r.top_left), one(r.top_right), one(r.bottom_right), one(r.bottom_left) };
}

Edges<Pixels> resolve_edges(const Edges<Length>& e, Size<Pixels> size, Pixels rem)
{
    // All four edges are measured against the width, top and bottom included: in a box of 200 by
    // 80 the reference for each is 200.
    auto one = [&](const Length& l) { return px(l.resolve(rem, size.width.value).value_or(0)); };
    return { one(e.top), one(e.right), one(e.bottom), one(e.left) };
}

} // namespace

LayoutId Div::request_layout(Window& window, App& app)
{
    // Refined in place: `refined` would copy the whole style twice.
    m_resolved = Style {};
    m_resolved.refine(m_style);
    // Has to be open before the children are asked, so that text inside measures itself with this
    // div's text style. The scope ends with the function, so prepaint and paint each open their
    // own.
    TextStyleScope text(window, m_resolved.text);
    std::vector<LayoutId> ids;
    ids.reserve(m_children.size());
    for (auto& c : m_children)
        ids.push_back(c.request_layout(window, app));
    return window.request_layout(m_resolved, ids);
}

void Div::prepaint(Bounds<Pixels> bounds, Window& window, App& app)
{
    // Hooks run before the display check, so they are called for a hidden div too.
    for (auto& hook : m_prepaint_hooks)
        hook(bounds, window, app);
    if (m_resolved.display == Display::None)
        return;
    if (interactive()) {
        WindowInput& input = window.input();
        Bounds<Pixels> mask = window.content_mask();
        // Inserted before the div's own clip is pushed and before the children prepaint, so its
        // mask is that of the surroundings and the hitboxes of the children follow it in the list.
        m_hitbox = input.insert_hitbox(bounds, mask, m_occlude ? HitboxBehavior::BlockMouse : HitboxBehavior::Normal);
        if (m_id) {
            // The last frame's hitbox of this id answers from the hit test, occlusion included.
            std::optional<HitboxId> last = window.with_element_state<std::optional<HitboxId>>(
                window.global_id() + "#hitbox", [] { return std::optional<HitboxId> {}; },
                [&](std::optional<HitboxId>& slot) { return std::exchange(slot, m_hitbox); });
            m_hovered = last && input.is_hovered(*last);
        } else {
            // Without an id there is no slot to find last frame's hitbox in, so the pointer is
            // tested against the bounds and the mask alone. Something lying above the div is not
            // noticed here.
            Point<Pixels> p = input.mouse_position();
            m_hovered = input.pointer_in_window() && bounds.contains(p) && mask.contains(p);
        }
        if (m_resolved.mouse_cursor)
            input.set_cursor_style(*m_resolved.mouse_cursor, *m_hitbox);
    }
    TextStyleScope text(window, m_resolved.text);
    bool clip = clips();
    // The clip goes on before the scroll offset, so it stays in place while the content moves
    // beneath it.
    if (clip)
        window.push_content_mask(bounds);
    Point<Pixels> scroll {};
    if (m_extras && m_extras->m_scroll) {
        Extras& ex = *m_extras;
        // The content's extent: the children's bounds relative to our content origin.
        Pixels right {}, bottom {};
        std::vector<Bounds<Pixels>> children;
        children.reserve(m_children.size());
        for (auto& c : m_children) {
            Bounds<Pixels> b = window.layout_bounds(c.layout_id());
            // The scroll offset is not pushed yet, so these are the places of unscrolled content.
            // With the div's left edge at 20, a child ending at 320 gives 300, and a right padding
            // of 10 makes the extent 310. Both sums start from 0, so children lying wholly to the
            // left or above add nothing.
            right = std::max(right, b.right() - bounds.left());
            bottom = std::max(bottom, b.bottom() - bounds.top());
            children.push_back({ b.origin - bounds.origin, b.size });
        }
        Edges<Pixels> pad = resolve_edges(m_resolved.padding, bounds.size, window.rem_size());
        // The handle gets this frame's bounds and extent before it is asked for the offset, so the
        // answer can take them into account.
        ex.m_scroll->update_layout(bounds, { right + pad.right, bottom + pad.bottom }, std::move(children));
        // Offsets are zero or negative: the content moves up and left.
        scroll = ex.m_scroll->offset();
        // The handle has an offset for both axes; one that does not scroll is set to zero, so a
        // handle moved by other code cannot shift the content that way.
        if (m_resolved.overflow.x != Overflow::Scroll)
            scroll.x = px(0);
        if (m_resolved.overflow.y != Overflow::Scroll)
            scroll.y = px(0);
        // The wheel has its own hitbox, since a scrolling div need not be interactive. A scrolling
        // axis also means that the div clips, so the mask used here already includes its bounds.
        // With no scrolling axis no hitbox is inserted, and paint registers no wheel listener.
        if (m_resolved.overflow.x == Overflow::Scroll || m_resolved.overflow.y == Overflow::Scroll)
            ex.m_scroll_hitbox = window.input().insert_hitbox(bounds, window.content_mask());
    }
    // Pushed even when it is zero, so that the pop after the children always has its partner.
    window.push_element_offset(scroll);
    for (auto& c : m_children)
        c.prepaint(window, app);
    window.pop_element_offset();
    if (clip)
        window.pop_content_mask();
}

void Div::paint(Bounds<Pixels> bounds, Window& window, App& app)
{
    if (m_resolved.display == Display::None)
        return;
    // A shared empty set stands in for a div without extras, so the rest of paint can read `ex`
    // without testing for null.
    static const Extras none;
    const Extras& ex = m_extras ? *m_extras : none;
    const bool stateful = ex.m_hover || ex.m_active || ex.m_group_hover || ex.m_group_active || !ex.m_drag_over.empty();
    // Only a style that hover, press or a drag changes is a copy.
    std::optional<Style> stated;
    // State styles come after layout and change only what is painted: bounds are already fixed, so
    // a width or padding in a hover style does not move anything.
    if (stateful)
        stated = paint_style(window);
    const Style& s = stated ? *stated : m_resolved;
    // A dispatch node is opened only if there is something to attach. It stays open until the
    // children have painted, so their nodes end up beneath it; the same flag decides the pop at
    // the end.
    bool node = ex.m_key_context || ex.m_focus || !ex.m_actions.empty() || !ex.m_key_down.empty() || !ex.m_modifiers_changed.empty();
    DispatchTree& tree = window.input().dispatch_tree();
    if (node) {
        tree.push_node();
        if (ex.m_key_context)
            tree.set_key_context(*ex.m_key_context);
        if (ex.m_focus)
            tree.set_focus(*ex.m_focus);
        for (auto& a : ex.m_actions)
            tree.on_action(a.type, a.listener, a.phase);
        for (auto& [phase, fn] : ex.m_key_down)
            tree.on_key_event(
                [fn](const KeyEvent& e, DispatchContext& cx) {
                    // The tree passes key events of several kinds through one variant; this
                    // wrapper lets only key presses through to the listener, the next one only
                    // modifier changes.
                    if (auto* down = std::get_if<KeyDownEvent>(&e))
                        fn(*down, cx);
                },
                phase);
        for (auto& [phase, fn] : ex.m_modifiers_changed)
            tree.on_key_event(
                [fn](const KeyEvent& e, DispatchContext& cx) {
                    if (auto* changed = std::get_if<ModifiersChangedEvent>(&e))
                        fn(*changed, cx);
                },
                phase);
    }
    AccessibilityTree& a11y = window.input().accessibility_tree();
    // A role or a label alone is enough for a node. A div with just a label gets the Generic role,
    // and its children's nodes go inside until the pop after they have painted.
    bool accessible = m_role || m_label;
    if (accessible) {
        a11y.push_node(m_role.value_or(AccessibleRole::Generic), bounds);
        if (m_label)
            a11y.current().name = *m_label;
        if (m_id)
            a11y.current().author_id = m_id->text();
        if (ex.m_focus)
            a11y.current().focused = window.input().is_focused(*ex.m_focus);
    }
    if (m_hitbox && (!ex.m_mouse_down.empty() || !ex.m_click.empty())) {
        // The listeners capture the hitbox id and copies of the functions, not the div, because
        // they run on events after the frame is drawn.
        HitboxId hitbox = *m_hitbox;
        for (auto& [button, fn] : ex.m_mouse_down)
            window.input().on_mouse_event([hitbox, button = button, fn](const PlatformInput& e, DispatchContext& cx) {
                auto* down = std::get_if<MouseDownEvent>(&e);
                if (down && down->button == button && cx.phase() == DispatchPhase::Bubble
                    && cx.window()->input().is_hovered(hitbox))
                    fn(*down, *cx.window(), *cx.app());
            });
        if (!ex.m_click.empty()) {
            // The click state is stored under the global id, so without an id of its own the div
            // would share the state of the ancestor whose id is in force.
            if (!m_id)
                base::fatal("a clickable div needs an id");
            // Whether the press started here outlives the frame: presses redraw.
            auto pressed = window.with_element_state<std::shared_ptr<bool>>(
                window.global_id() + "#click", [] { return std::make_shared<bool>(false); },
                [](std::shared_ptr<bool>& p) { return p; });
            auto clicks = ex.m_click;
            window.input().on_mouse_event([hitbox, pressed, clicks](const PlatformInput& e, DispatchContext& cx) {
                if (cx.phase() != DispatchPhase::Bubble)
                    return;
                bool over = cx.window()->input().is_hovered(hitbox);
                // Each left press writes the flag, also with false when it lands elsewhere, so an
                // old press cannot pair up with a later release.
                if (auto* down = std::get_if<MouseDownEvent>(&e); down && down->button == MouseButton::Left)
                    *pressed = over;
                if (auto* up = std::get_if<MouseUpEvent>(&e); up && up->button == MouseButton::Left) {
                    // A click needs both ends over the div, and the release clears the flag
                    // whatever the outcome. Press inside and release outside: `was` is true,
                    // `over` is false, nothing is called, and a second release inside finds the
                    // flag already false.
                    bool was = std::exchange(*pressed, false);
                    if (was && over)
                        for (auto& fn : clicks)
                            fn(*up, *cx.window(), *cx.app());
                }
            });
        }
    }
    paint_pointer_listeners(bounds, window);
    if (ex.m_active || ex.m_group_active || (ex.m_group && m_hitbox)) {
        // A press or release changes the pressed styles: the view showing them draws again.
        window.input().on_mouse_event([redraw = window.redraw_current_view()](const PlatformInput& event, DispatchContext& cx) {
            if ((std::holds_alternative<MouseDownEvent>(event) || std::holds_alternative<MouseUpEvent>(event))
                && cx.window() && cx.phase() == DispatchPhase::Bubble)
                redraw(*cx.window());
        });
    }
    bool group = s.opacity < 1;
    if (group) {
        // Set in two places: the scene gets it for what is drawn, and the window's value becomes
        // part of the key by which views inside decide whether their last output still fits.
        window.scene().push_opacity(s.opacity);
        window.push_opacity(s.opacity);
    }
    Pixels rem = window.rem_size();
    Corners<Pixels> radii = resolve_radii(s.corner_radii, bounds.size, rem);
    // What is painted first lies underneath: shadows, then the box with its border, then the
    // children.
    if (!s.box_shadows.empty())
        window.paint_shadows(bounds, radii, s.box_shadows);
    Edges<Pixels> borders = resolve_edges(s.border_widths, bounds.size, rem);
    // A border counts only with some width and a visible colour. If it is all there is to draw,
    // the quad gets a transparent background.
    bool has_border = borders != Edges<Pixels> {} && !s.border_color.is_transparent();
    if ((s.background && !s.background->is_transparent()) || has_border) {
        Quad q;
        q.bounds = bounds;
        q.background = s.background.value_or(Fill(transparent_black()));
        q.border_color = s.border_color;
        q.border_widths = borders;
        q.corner_radii = radii;
        window.paint_quad(q);
    }
    if (m_id && window.keeps_element_records())
        window.record_element({ .id = m_id->text(), .kind = "div", .bounds = bounds, .style = s,
            .text_style = window.text_style().refined(s.text) });
    TextStyleScope text(window, s.text);
    bool clip = clips();
    if (clip) {
        // The clip starts after the div's own shadows and box are painted, so they are not cut by
        // it. The scene clips with the rounded corners, while the content mask holds the plain
        // rectangle.
        window.scene().push_clip(bounds, radii);
        window.push_content_mask(bounds);
    }
    // Before the children: bubbling runs listeners in reverse paint order, so inner areas
    // see a wheel event before this one.
    if (ex.m_scroll && ex.m_scroll_hitbox)
        register_wheel_scrolling(window);
    // Pushed after paint_style has run for this div and before the children paint. A div therefore
    // takes its group styles from a group around it, and its own group serves its descendants.
    if (ex.m_group)
        window.push_group(*ex.m_group, m_hovered);
    for (auto& c : m_children)
        c.paint(window, app);
    if (ex.m_group)
        window.pop_group();
    // From here on everything is closed in the reverse order of opening. An early return between
    // the pushes and this point would leave the window, the scene or the trees with an open entry.
    if (clip) {
        window.pop_content_mask();
        window.scene().pop_clip();
    }
    if (accessible)
        a11y.pop_node();
    if (node)
        tree.pop_node();
    if (group) {
        window.pop_opacity();
        window.scene().pop_opacity();
    }
}

// Overflow scrolling: a wheel event over the div moves its handle in the bubble phase, after
// the elements inside it had their chance, and stops there unless an end was reached, so
// that an outer area scrolls on. The touchpad's dominant-axis lock lives under the div's id.
void Div::register_wheel_scrolling(Window& window)
{
    const Extras& ex = *m_extras;
    // Paint calls this only when the scroll hitbox exists, which needs at least one scrolling
    // axis. So if x does not scroll, y does, and Vertical is right.
    ScrollAxes axes = m_resolved.overflow.x == Overflow::Scroll
        ? (m_resolved.overflow.y == Overflow::Scroll ? ScrollAxes::Both : ScrollAxes::Horizontal)
        : ScrollAxes::Vertical;
    std::shared_ptr<ScrollGestureState> gesture;
    // A div without an id has nowhere to keep the gesture between frames; the pointer stays null
    // and is passed to apply_wheel like that.
    if (m_id)
        gesture = window.with_element_state<std::shared_ptr<ScrollGestureState>>(
            window.global_id() + "/wheel-gesture", [] { return std::make_shared<ScrollGestureState>(); },
            [](std::shared_ptr<ScrollGestureState>& g) { return g; });
    // The line height and the redraw function are taken now, while this div's text style and view
    // are the current ones. When the wheel event arrives, they no longer are.
    window.input().on_mouse_event([handle = *ex.m_scroll, hitbox = *ex.m_scroll_hitbox, axes, mapping = ex.m_wheel_mapping,
                                      gesture, line = window.line_height(), redraw = window.redraw_current_view()](
                                      const PlatformInput& input, DispatchContext& cx) mutable {
        const auto* wheel = std::get_if<ScrollWheelEvent>(&input);
        if (!wheel || cx.phase() != DispatchPhase::Bubble || !cx.window()
            || !cx.window()->input().is_hovered(hitbox))
            return;
        if (handle.apply_wheel(*wheel, line, axes, mapping, gesture.get())) {
            cx.stop_propagation();
            redraw(*cx.window());
        }
    });
}

namespace {

// One phase of a view's frame: the element states it uses go to its output (and, once the
// phase ends, to the enclosing view's), and what makes the output unfit to reuse marks it.
class ViewPhase {
public:
    // Notes where the list of states and the window's event counter stand, so the destructor can
    // tell what this phase added. The previous log is kept and put back, which lets phases of
    // nested views sit inside those of outer ones.
    ViewPhase(Window& window, ViewOutput& output)
        : m_window(window)
        , m_output(output)
        , m_outer(window.element_state_log())
        , m_start(output.element_states.size())
        , m_events(window.unreusable_events())
    {
        window.set_element_state_log(&output.element_states);
    }
    ~ViewPhase()
    {
        m_window.set_element_state_log(m_outer);
        // Only the states added since m_start go outward. If request_layout logged three, prepaint
        // starts at 3 and passes on the fourth and later ones, so the enclosing list does not get
        // the first three twice.
        if (m_outer)
            m_outer->insert(m_outer->end(), m_output.element_states.begin() + static_cast<std::ptrdiff_t>(m_start),
                m_output.element_states.end());
        // The counter belongs to the window, so an event inside a nested view during this phase
        // marks the outer view's output as well.
        if (m_window.unreusable_events() != m_events)
            m_output.reusable = false;
    }
    ViewPhase(const ViewPhase&) = delete;
    ViewPhase& operator=(const ViewPhase&) = delete;

private:
    Window& m_window;
    ViewOutput& m_output;
    std::vector<std::string>* m_outer;
    std::size_t m_start;
    std::uint64_t m_events;
};

// The outputs of the views being painted, innermost last: each adds its views to the one
// around it.
std::vector<ViewOutput*>& painting_outputs()
{
    // The pointers refer to outputs inside ViewElements that are being painted, so each must be
    // popped before its paint returns; the Pop guard there sees to it.
    static thread_local std::vector<ViewOutput*> stack;
    return stack;
}

// Collects what a view's picture depends on besides its own content. A difference in any of these
// means the old output cannot simply be copied in place. The values are read from the window's
// current stacks, so it has to be called before the view's own content pushes anything.
ViewOutput::Key view_key(Bounds<Pixels> bounds, Window& window)
{
    return { bounds, window.content_mask(), window.opacity(), window.rem_size(), window.global_id(),
        window.text_style(), window.group_states() };
}

// `was == view_key(bounds, window)`, without copying the id path, text style and groups.
bool stands_where_it_stood(const ViewOutput::Key& was, Bounds<Pixels> bounds, Window& window)
{
    // Has to test the same fields that view_key fills in: one added there but not here would let
    // an outdated output through. The plain values are compared first, so most changes are found
    // before the id path and text style are looked at.
    return was.bounds == bounds && was.content_mask == window.content_mask() && was.opacity == window.opacity()
        && was.rem_size == window.rem_size() && was.global_id == window.global_id()
        && was.text_style == window.text_style() && was.groups == window.group_states();
}

bool inside(const Bounds<Pixels>& inner, const Bounds<Pixels>& outer)
{
    // Edges that touch count as inside.
    return inner.left() >= outer.left() && inner.top() >= outer.top() && inner.right() <= outer.right()
        && inner.bottom() <= outer.bottom();
}

// Whether an output can be copied moved to `key`'s place: only its place changed, and it lies
// wholly inside the same mask before and after, so nothing of it was or will be cut off.
bool moved_only(const ViewOutput& last, const ViewOutput::Key& key, Window& window)
{
    const ViewOutput::Key& was = last.key;
    // Every part of the key but the origin must be equal. The text style and groups matter even
    // for a pure move, since the copied primitives were drawn with them.
    if (was.bounds.size != key.bounds.size || was.content_mask != key.content_mask || was.opacity != key.opacity
        || was.rem_size != key.rem_size || was.global_id != key.global_id || !(was.text_style == key.text_style)
        || was.groups != key.groups)
        return false;
    if (!last.movable)
        return false;
    // With a mask from 0 to 600, a view 100 high that moves from y 40 to y 10 passes. Moving to y
    // -5 fails, because its top would have to be cut, and so does coming from -5, because the part
    // cut off then is not in the old output.
    if (!inside(was.bounds, was.content_mask) || !inside(key.bounds, key.content_mask))
        return false;
    // Both ranges have to agree to the move: the one recorded in prepaint and the one recorded in
    // paint.
    return window.input().can_reuse_moved(last.prepaint_begin, last.prepaint_end, was.bounds)
        && window.input().can_reuse_moved(last.input_begin, last.input_end, was.bounds);
}

// Whether two ranges of the input lists hold as many entries each.
bool same_size(const WindowInput::Marks& b0, const WindowInput::Marks& e0, const WindowInput::Marks& b1,
    const WindowInput::Marks& e1)
{
    // Equal lengths are what carry_nested_outputs needs: then an entry has the same distance from
    // the start in the copy as in the old range. Input handlers are compared only by whether the
    // range set one.
    auto n = [](std::size_t b, std::size_t e) { return e - b; };
    return n(b0.hitboxes, e0.hitboxes) == n(b1.hitboxes, e1.hitboxes) && n(b0.cursors, e0.cursors) == n(b1.cursors, e1.cursors)
        && n(b0.tooltips, e0.tooltips) == n(b1.tooltips, e1.tooltips)
        && n(b0.mouse_listeners, e0.mouse_listeners) == n(b1.mouse_listeners, e1.mouse_listeners)
        && n(b0.dispatch_nodes, e0.dispatch_nodes) == n(b1.dispatch_nodes, e1.dispatch_nodes)
        && n(b0.accessibility_nodes, e0.accessibility_nodes) == n(b1.accessibility_nodes, e1.accessibility_nodes)
        && n(b0.accessible_actions, e0.accessible_actions) == n(b1.accessible_actions, e1.accessible_actions)
        && n(b0.accessible_text_actions, e0.accessible_text_actions)
        == n(b1.accessible_text_actions, e1.accessible_text_actions)
        && (e0.input_handlers != b0.input_handlers) == (e1.input_handlers != b1.input_handlers);
}

// Moves a nested range [b, e) of the last frame by `delta` (where the copy of the range
// around it put it, less where that range was; unsigned, so a move back wraps and adds up).
void shift_marks(WindowInput::Marks& b, WindowInput::Marks& e, const WindowInput::Marks& delta, std::uint64_t handlers_now)
{
    // If the outer range began at 8 and its copy begins at 3, the delta is 3 - 8, which wraps to a
    // huge number. Adding it to a nested range [10, 14) wraps again and gives [5, 9).
    auto move = [](std::size_t& begin, std::size_t& end, std::size_t by) {
        begin += by;
        end += by;
    };
    move(b.hitboxes, e.hitboxes, delta.hitboxes);
    move(b.cursors, e.cursors, delta.cursors);
    move(b.tooltips, e.tooltips, delta.tooltips);
    move(b.mouse_listeners, e.mouse_listeners, delta.mouse_listeners);
    move(b.dispatch_nodes, e.dispatch_nodes, delta.dispatch_nodes);
    move(b.accessibility_nodes, e.accessibility_nodes, delta.accessibility_nodes);
    move(b.accessible_actions, e.accessible_actions, delta.accessible_actions);
    move(b.accessible_text_actions, e.accessible_text_actions, delta.accessible_text_actions);
    // A copied range sets the input handler once when anything in it set one: only whether
    // a range set one counts.
    bool set = e.input_handlers != b.input_handlers;
    b.input_handlers = handlers_now;
    e.input_handlers = handlers_now + (set ? 1 : 0);
}

WindowInput::Marks marks_delta(const WindowInput::Marks& was, const WindowInput::Marks& now)
{
    // input_handlers is left out, because shift_marks sets it from the present count instead of
    // moving it.
    WindowInput::Marks d;
    d.hitboxes = now.hitboxes - was.hitboxes;
    d.cursors = now.cursors - was.cursors;
    d.tooltips = now.tooltips - was.tooltips;
    d.mouse_listeners = now.mouse_listeners - was.mouse_listeners;
    d.dispatch_nodes = now.dispatch_nodes - was.dispatch_nodes;
    d.accessibility_nodes = now.accessibility_nodes - was.accessibility_nodes;
    d.accessible_actions = now.accessible_actions - was.accessible_actions;
    d.accessible_text_actions = now.accessible_text_actions - was.accessible_text_actions;
    return d;
}

// A view reused where it stood keeps the outputs of the views inside it, moved to where the
// copy put their ranges: when the view renders again later (the pointer enters one of them,
// a change of what it shows), the others still stand for themselves instead of rendering.
void carry_nested_outputs(const ViewOutput& was, const ViewOutput& now, Window& window)
{
    // The first entry is the view itself, put there by ViewElement::paint. Fewer than two entries
    // therefore means no nested views, and the loop below starts at 1.
    if (now.views.size() < 2)
        return;
    auto paint_size = [](const WindowPaint::PaintMarks& b, const WindowPaint::PaintMarks& e) {
        return std::pair { e.primitives - b.primitives, e.records - b.records };
    };
    // If the copy came out longer or shorter than the old range, places inside it no longer match
    // by a plain shift. Then nothing is carried over, and the nested views have no old output to
    // stand for them.
    if (!same_size(was.prepaint_begin, was.prepaint_end, now.prepaint_begin, now.prepaint_end)
        || !same_size(was.input_begin, was.input_end, now.input_begin, now.input_end)
        || paint_size(was.paint_begin, was.paint_end) != paint_size(now.paint_begin, now.paint_end))
        return;
    const WindowInput::Marks prepaint = marks_delta(was.prepaint_begin, now.prepaint_begin);
    const WindowInput::Marks input = marks_delta(was.input_begin, now.input_begin);
    const std::size_t primitives = now.paint_begin.primitives - was.paint_begin.primitives;
    const std::size_t records = now.paint_begin.records - was.paint_begin.records;
    for (std::size_t i = 1; i < now.views.size(); ++i) {
        ViewOutput* nested = window.carry_view_output(now.views[i]);
        if (!nested)
            continue;
        // It was drawn inside the view in the last frame (that frame drew the views list),
        // so its ranges lie inside the view's; one that does not is not used again.
        if (nested->paint_begin.primitives < was.paint_begin.primitives || nested->paint_end.primitives > was.paint_end.primitives
            || nested->input_begin.hitboxes < was.input_begin.hitboxes || nested->input_end.hitboxes > was.input_end.hitboxes) {
            nested->reusable = false;
            continue;
        }
        // A view has two ranges in the input lists, one from prepaint and one from paint. Other
        // elements add entries between them, so each range moves by its own delta.
        shift_marks(nested->prepaint_begin, nested->prepaint_end, prepaint, now.prepaint_begin.input_handlers);
        shift_marks(nested->input_begin, nested->input_end, input, now.input_begin.input_handlers);
        nested->paint_begin.primitives += primitives;
        nested->paint_end.primitives += primitives;
        nested->paint_begin.records += records;
        nested->paint_end.records += records;
    }
}

} // namespace

LayoutId ViewElement::request_layout(Window& window, App& app)
{
    EntityId id = m_view.entity_id();
    m_taken = window.take_last_view_output(id);
    // m_last points into m_taken, a member, so the ViewElement must stay at its address from here
    // to the end of paint. AnyElement keeps it on the heap, and moving an AnyElement moves only
    // the pointer.
    m_last = m_taken ? &*m_taken : nullptr;
    if (m_last) {
        // The rem size is checked now because the old layout answers were given under it; the rest
        // of the key is compared in prepaint, where the bounds are known. The list of views begins
        // with this view, so the loop covers its own need to render and that of each view inside
        // it.
        bool reusable = m_last->reusable && m_last->layout && m_last->key.rem_size == window.rem_size();
        for (std::size_t i = 0; reusable && i < m_last->views.size(); ++i)
            reusable = !window.view_needs_render(m_last->views[i]);
        if (!reusable) {
            m_last = nullptr;
            m_taken.reset();
        }
    }
    if (m_last) {
        // Stands in with the answers its subtree gave; prepaint checks where it landed. What
        // it keeps of the last frame moves over: that output is not asked for again.
        window.note_reused_views(m_last->views);
        // Has to come before the next line, which moves the list away. The subtree does not run in
        // this frame, so its states are named here on its behalf.
        window.reuse_element_states(m_last->element_states);
        m_output.element_states = std::move(m_last->element_states);
        m_layout = window.request_frozen_layout(m_last->layout);
        return m_layout;
    }
    // Opened before render_view, so that states used while rendering are logged too, not just
    // those used during layout.
    ViewPhase phase(window, m_output);
    m_child = window.render_view(m_view);
    m_output.movable = window.moved_reuse_allowed(id);
    // Components render while their tree is laid out: they belong to this view.
    window.push_painting_view(id);
    m_layout = m_child.request_layout(window, app);
    window.pop_painting_view();
    return m_layout;
}

void ViewElement::prepaint(Bounds<Pixels> bounds, Window& window, App& app)
{
    EntityId id = m_view.entity_id();
    window.push_painting_view(id);
    window.input().push_hitbox_scope(id);
    // Prepaint has three ways out; this undoes both pushes on each of them. It is declared before
    // any ViewPhase, so it is destroyed after it and the view is still current when the phase
    // closes.
    struct Pop {
        Window& window;
        ~Pop()
        {
            window.input().pop_hitbox_scope();
            window.pop_painting_view();
        }
    } pop { window };

    if (m_last) {
        bool missed = window.frozen_layout_missed(m_layout);
        bool same = !missed && stands_where_it_stood(m_last->key, bounds, window);
        // The key is built only if something differs, since building it copies the id path, the
        // text style and the groups. If nothing differs, the old key is moved over below.
        ViewOutput::Key key = same ? ViewOutput::Key {} : view_key(bounds, window);
        if (same || (!missed && moved_only(*m_last, key, window))) {
            m_reusing = true;
            // Read before the old key is moved away on the next line. A view that went from (0,
            // 40) to (0, 10) gets an offset of (0, -30), which paint uses again for the primitives
            // and the input entries.
            m_offset = same ? Point<Pixels> {} : key.bounds.origin - m_last->key.bounds.origin;
            m_output.key = same ? std::move(m_last->key) : std::move(key);
            // Only the key, layout and views leave m_last. Its ranges stay, and so does the
            // pointer, because paint still copies from them and carry_nested_outputs compares with
            // them.
            m_output.layout = std::move(m_last->layout);
            m_output.views = std::move(m_last->views);
            m_output.movable = m_last->movable;
            // The marks are taken anew around the copy, since the entries now lie elsewhere in
            // this frame's lists; the next frame copies from these.
            m_output.prepaint_begin = window.input().marks();
            window.input().reuse(m_last->prepaint_begin, m_last->prepaint_end, m_offset, m_output.key.content_mask);
            m_output.prepaint_end = window.input().marks();
            return;
        }
        // Its surroundings changed: render it now, in the place the layout gave it.
        m_output.element_states.clear();
        ViewPhase phase(window, m_output);
        m_child = window.render_view(m_view);
        m_output.movable = window.moved_reuse_allowed(id);
        LayoutId child = m_child.request_layout(window, app);
        // The tree's layout is already done, so the new child is laid out on its own, in exactly
        // the size the old answers led to. For the same reason it is placed with prepaint_at
        // below: its layout knows nothing of the view's origin.
        window.compute_layout_exact(child, bounds.size);
        // Its content did not change, so its old answers still hold, unless the layout asked
        // something new: then the next frame lays it out in the tree again.
        m_output.layout = m_last->layout;
        if (missed) {
            m_output.reusable = false;
            window.refresh_view(id);
        }
        // Cleared after the last read of m_last->layout. m_reusing is still false, so paint takes
        // the rendering way and does not touch the old output.
        m_last = nullptr;
        m_taken.reset();
        m_output.key = std::move(key);
        m_output.prepaint_begin = window.input().marks();
        m_child.prepaint_at(bounds.origin, window, app);
        m_output.prepaint_end = window.input().marks();
        return;
    }
    ViewPhase phase(window, m_output);
    // Right after the layout that placed it: later layouts of other roots forget its answers.
    m_output.layout = window.freeze_layout(m_layout);
    // The key describes the surroundings before the child pushes its own masks and styles, which
    // is also the point at which the next frame compares it.
    m_output.key = view_key(bounds, window);
    m_output.prepaint_begin = window.input().marks();
    m_child.prepaint(window, app);
    m_output.prepaint_end = window.input().marks();
}

void ViewElement::paint(Bounds<Pixels>, Window& window, App& app)
{
    EntityId id = m_view.entity_id();
    window.push_painting_view(id);
    auto& outputs = painting_outputs();
    outputs.push_back(&m_output);
    struct Pop {
        Window& window;
        std::vector<ViewOutput*>& outputs;
        ~Pop()
        {
            outputs.pop_back();
            window.pop_painting_view();
        }
    } pop { window, outputs };

    // The start marks are taken before either way is chosen, so a copied view leaves ranges for
    // the next frame just as a painted one does.
    m_output.paint_begin = window.paint_marks();
    m_output.input_begin = window.input().marks();
    if (m_reusing) {
        window.reuse_paint(m_last->paint_begin, m_last->paint_end, m_offset);
        window.input().reuse(m_last->input_begin, m_last->input_end, m_offset, m_output.key.content_mask);
    } else {
        ViewPhase phase(window, m_output);
        // The view's own id goes first, and nested views append theirs while the child paints.
        // request_layout relies on the list to check this view too, and carry_nested_outputs
        // relies on the order to skip it.
        m_output.views.insert(m_output.views.begin(), id);
        m_child.paint(window, app);
    }
    m_output.paint_end = window.paint_marks();
    m_output.input_end = window.input().marks();
    // Only for a view that did not move: the carrying shifts ranges but leaves the bounds in the
    // nested keys as they were, so after a move those keys would name the old places.
    if (m_reusing && m_offset.x.value == 0 && m_offset.y.value == 0)
        carry_nested_outputs(*m_last, m_output, window);
    // The top entry is this view's own output, so the one below it belongs to the view around it.
    // Reused views pass their ids on as well; otherwise the outer view would not notice that one
    // of them needs to render.
    if (outputs.size() >= 2) {
        auto& outer = outputs[outputs.size() - 2]->views;
        outer.insert(outer.end(), m_output.views.begin(), m_output.views.end());
    }
    // Comes last, because it moves m_output away after the nested outputs and the outer list have
    // read it.
    window.keep_view_output(id, std::move(m_output));
}

} // namespace gui
