/*
 * Keeps one text selection per window that can span many elements, and drives it from presses,
 * drags and touch handles. Elements register their geometry as frames are built; a press or drag
 * turns a window position into a point relative to one registered element, stored as anchor or
 * head. From those two points and the paint order, sync_elements works out each element's share
 * and sends it as an event. after_frame closes a frame: it prunes entries, renumbers them and
 * delivers what changed during registration. Clearing returns callbacks as Notifications, which
 * the caller has to run.
 */
#include "ui-base/selection/text_selection.hpp"

#include <algorithm>
#include <unicode/uchar.h>

#include "base/utf8.hpp"
#include "gui/context.hpp"
#include "gui/window.hpp"
#include "ui-base/float_order.hpp"
#include "ui-base/selection/text_boundary.hpp"

namespace ui_base::text_selection {

namespace {

// App-wide map from window id to that window's selection state. The references are weak, so being
// listed here does not keep a state alive; someone has to hold the entity that for_window returns.
struct SelectionStateRegistry {
    std::unordered_map<std::uint64_t, gui::WeakEntity<WindowSelectionState>> windows;
};

struct TextSelectionScopeStacks {
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> stacks;
};

// A scope chosen for a window before its state exists. for_window takes it out when it creates the
// state.
struct PendingTextSelectionScopes {
    std::unordered_map<std::uint64_t, std::uint64_t> scopes;
};

std::uint64_t key_of(ElementKey key) { return key.as_u64(); }

// Half-open, in the floats' total order.
bool contains(const Bounds<Pixels>& b, PointF p)
{
    // A point on the edge shared by two adjoining boxes belongs to one of them: with 0..10 and
    // 10..20, the value 10 is in the second.
    return !total_lt(p.x.value, b.left().value) && total_lt(p.x.value, b.right().value)
        && !total_lt(p.y.value, b.top().value) && total_lt(p.y.value, b.bottom().value);
}

float area(const Bounds<Pixels>& b) { return b.size.width.value * b.size.height.value; }

SelectionEnd end_of(const SelectionPoint& p) { return { p.resolved, p.element, p.local }; }

// Empty text counts as blank. Text that cannot be decoded does not, so selected_text keeps it.
bool is_blank(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        auto d = base::utf8::decode(text, i);
        if (!d)
            return false;
        if (!u_isUWhiteSpace(static_cast<UChar32>(d->code_point)))
            return false;
        i += d->length;
    }
    return true;
}

using UnitBounds = UnitEnds;

// The layout must have been made for a text of this byte length. Otherwise an index from the
// layout could lie outside run.text, or a range of the text outside the layout.
bool run_is_consistent(const TextRun& run) { return run.layout && run.layout->len == ::text::bytes(run.text.size()); }

// Turns a byte index in a run into the window positions of the unit's two ends, each with its line
// height. Two clicks take a word; three or more take the whole object, the whole block or one
// line, depending on the run's kind.
std::optional<UnitBounds> granular_boundaries(const TextRun& run, std::size_t index, std::uint64_t click_count)
{
    if (click_count < 2)
        return std::nullopt;
    text_boundary::ByteRange range;
    if (click_count == 2) {
        auto word = text_boundary::word_at(run.text, index);
        if (!word)
            return std::nullopt;
        range = *word;
    } else if (run.kind == RunKind::Object) {
        // An object is taken by its box and not by a byte range: both ends lie on its top edge,
        // and its full height serves as the line height.
        float h = run.object.size.height.value;
        return UnitBounds { run.object.origin, h, { run.object.right(), run.object.top() }, h };
    } else if (run.kind == RunKind::Block) {
        range = { 0, run.text.size() };
    } else {
        range = text_boundary::line_at(run.text, index);
    }
    // An empty line gives no unit: in "a\n\nb", index 2 leads to the range { 2, 2 }.
    if (range.start >= range.end || !run.layout)
        return std::nullopt;
    float h = run.layout->line_height.value;
    PointF s = run.layout->position_for_index(::text::bytes(range.start)) + run.bounds.origin;
    PointF e = run.layout->position_for_index(::text::bytes(range.end)) + run.bounds.origin;
    return UnitBounds { s, h, e, h };
}

// The first run in list order wins where runs overlap. The result points into state.runs, so it
// must not be kept across a change of the runs.
const TextRun* run_at(const SelectableTextState& state, PointF position)
{
    for (const auto& run : state.runs)
        if (contains(run.bounds, position))
            return &run;
    return nullptr;
}

// Creates the global on first use, so writers need no setup step. Code that just wants to look
// uses try_get and creates nothing.
template <typename G>
G& global(gui::App& app)
{
    if (!app.has<G>())
        app.set(G {});
    return app.get_mut<G>();
}

} // namespace

// Tests whether a box lies in the text flow between two points, given in either order; its
// horizontal centre decides. With points (50, 10) and (30, 70), a box at x 0..40 has its centre at
// 20: on the first point's row it is out, on a row in between or on the last row it is in.
bool flow_covers(Bounds<Pixels> b, PointF p1, PointF p2)
{
    float y = b.top().value, bottom = b.bottom().value, cx = b.left().value + b.size.width.value * 0.5f;
    // Drops a box wholly above or below both points. After this, a box that holds neither point in
    // its height has one above it and one below, which is why the last return can be true.
    if (bottom <= std::min(p1.y.value, p2.y.value) || y > std::max(p1.y.value, p2.y.value))
        return false;
    auto on_band = [&](PointF p) { return y <= p.y.value && p.y.value < bottom; };
    if (on_band(p1) && on_band(p2))
        return std::min(p1.x.value, p2.x.value) <= cx && cx <= std::max(p1.x.value, p2.x.value);
    auto upper = p1.y < p2.y ? p1 : p2;
    auto lower = p1.y < p2.y ? p2 : p1;
    if (on_band(upper))
        return cx >= upper.x.value;
    if (on_band(lower))
        return cx <= lower.x.value;
    return true;
}

// Call this outside an update of the selection state, as after_frame and begin_handle_drag do by
// deferring it: a callback gets the whole app and may come back to that state.
void run_notifications(Notifications notifications, gui::App& app)
{
    for (auto& n : notifications)
        if (n)
            n(app);
}

// ---- lookup ----

gui::Entity<WindowSelectionState> WindowSelectionState::for_window(gui::Window& window, gui::App& app)
{
    std::uint64_t id = window.id().value;
    if (auto* registry = app.try_get<SelectionStateRegistry>()) {
        auto it = registry->windows.find(id);
        if (it != registry->windows.end())
            if (auto live = it->second.upgrade())
                return *live;
    }
    std::uint64_t scope = 0;
    if (auto* pending = app.try_get<PendingTextSelectionScopes>()) {
        auto it = pending->scopes.find(id);
        if (it != pending->scopes.end()) {
            scope = it->second;
            // A pending scope is used once. A later state for the same window starts at 0 unless
            // another scope is set.
            app.get_mut<PendingTextSelectionScopes>().scopes.erase(id);
        }
    }
    auto entity = app.new_entity<WindowSelectionState>([&](gui::Context<WindowSelectionState>& cx) {
        WindowSelectionState s;
        s.active_scope = scope;
        s.window = window.id();
        // update_edge_scroll dereferences `self` for its scroll callback, so it has to be set
        // before the first drag.
        s.self = cx.weak_entity();
        return s;
    });
    global<SelectionStateRegistry>(app).windows[id] = entity.downgrade();
    return entity;
}

// Makes `state` the one that lookup finds for this window, in place of another or a dead one.
// Repeating the call for a bound state changes nothing.
void WindowSelectionState::bind_to_window(
    const gui::Window& window, gui::App& app, const gui::Entity<WindowSelectionState>& state)
{
    auto& windows = global<SelectionStateRegistry>(app).windows;
    auto it = windows.find(window.id().value);
    if (it != windows.end() && it->second.id() == state.id() && it->second.is_alive())
        return;
    windows[window.id().value] = state.downgrade();
}

// Does not create a state. The result is also empty when the state has died and its entry is still
// listed.
std::optional<gui::Entity<WindowSelectionState>> WindowSelectionState::lookup(
    const gui::Window& window, const gui::App& app)
{
    const auto* registry = app.try_get<SelectionStateRegistry>();
    if (!registry)
        return std::nullopt;
    auto it = registry->windows.find(window.id().value);
    if (it == registry->windows.end())
        return std::nullopt;
    return it->second.upgrade();
}

void WindowSelectionState::exclude_region(const gui::Window& window, gui::App& app, Bounds<Pixels> bounds)
{
    if (auto state = lookup(window, app))
        state->update(app, [&](WindowSelectionState& s, Cx&) { s.excluded_regions.push_back(bounds); });
}

// Collects for the frame in progress. after_frame moves the list to rendered_hitbox_regions, which
// is the one that hits_excluded_region reads.
void WindowSelectionState::exempt_press_hitbox(
    const gui::Window& window, gui::App& app, Bounds<Pixels> bounds, gui::HitboxId hitbox)
{
    if (auto state = lookup(window, app))
        state->update(app, [&](WindowSelectionState& s, Cx&) { s.hitbox_regions.push_back({ bounds, hitbox }); });
}

// Books one after_frame per frame, however many callers ask: the flag is set here and after_frame
// clears it. The callback holds a weak reference, so it does nothing if the state has died by
// then.
void WindowSelectionState::schedule_after_frame(gui::Window& window, gui::App& app)
{
    auto state = lookup(window, app);
    if (!state)
        return;
    bool schedule = state->update(app, [](WindowSelectionState& s, Cx&) {
        if (s.after_frame_scheduled)
            return false;
        s.after_frame_scheduled = true;
        return true;
    });
    if (!schedule)
        return;
    auto weak = state->downgrade();
    window.after_frame([weak](gui::Window& w, gui::App& app) {
        (void)weak.update(app, [&](WindowSelectionState& s, Cx& cx) { s.after_frame(&w, cx); });
    });
}

std::string WindowSelectionState::selected_text(const gui::Window& window, const gui::App& app)
{
    auto state = lookup(window, app);
    if (!state)
        return {};
    return state->read(app).selected_text(app);
}

// ---- the model ----

const WindowSelectionState::Entry* WindowSelectionState::entry(ElementKey key) const
{
    auto it = registry.find(key_of(key));
    return it == registry.end() ? nullptr : &it->second;
}

void WindowSelectionState::drop_dead_entries(const gui::App&)
{
    std::erase_if(registry, [](const auto& kv) { return !kv.second.state.is_alive(); });
}

// Points are kept relative to an element's content, so they move with it. With origin (100, 50)
// and content offset (0, -20), local (10, 30) is at (110, 60); scrolled on to offset (0, -60), it
// is at (110, 20). Empty when the element is not registered.
std::optional<PointF> WindowSelectionState::window_position(const SelectionPoint& point) const
{
    if (!point.element)
        return std::nullopt;
    const Entry* e = entry(*point.element);
    if (!e)
        return std::nullopt;
    return point.local + e->record->bounds.origin + e->record->content_offset;
}

// A selection exists when the gesture has touched text and both ends have window positions that
// differ. A plain click has equal ends and so counts as none.
std::optional<ElementSelection> WindowSelectionState::endpoint_positions() const
{
    if (!touched_text || !anchor || !head)
        return std::nullopt;
    auto a = window_position(*anchor);
    auto h = window_position(*head);
    if (!a || !h || *a == *h)
        return std::nullopt;
    ElementSelection s;
    s.anchor_end = end_of(*anchor);
    s.head_end = end_of(*head);
    s.positions = std::pair { *a, *h };
    s.selecting = selecting;
    return s;
}

// Works out one element's share from the order numbers. With the anchor in order 2 and the head in
// order 5, element 2 is ToEnd, 3 and 4 are Whole and 5 is FromStart. With anchor and head
// exchanged, each element gets the same part as before.
std::optional<ElementSelection> WindowSelectionState::selection_for_element(ElementKey key, const gui::App&) const
{
    const Entry* e = entry(key);
    if (!e || e->record->scope != active_scope)
        return std::nullopt;
    if (!anchor || !head || !anchor->element || !head->element)
        return std::nullopt;
    const Entry* a = entry(*anchor->element);
    const Entry* h = entry(*head->element);
    if (!a || !h)
        return std::nullopt;
    std::uint64_t oa = a->record->order, oh = h->record->order, oe = e->record->order;
    bool is_a = *anchor->element == key, is_h = *head->element == key;
    if ((oe < std::min(oa, oh) || oe > std::max(oa, oh)) && !is_a && !is_h)
        return std::nullopt;
    bool same = *anchor->element == *head->element;
    // An element with the same order number would pass the range test above. When one element
    // holds both ends, no other takes part.
    if (same && !is_a)
        return std::nullopt;
    auto s = endpoint_positions();
    if (!s)
        return std::nullopt;
    if (same)
        s->part = SelectionPart::Within;
    else if (is_a)
        s->part = oa < oh ? SelectionPart::ToEnd : SelectionPart::FromStart;
    else if (is_h)
        s->part = oa < oh ? SelectionPart::FromStart : SelectionPart::ToEnd;
    else
        s->part = SelectionPart::Whole;
    return s;
}

// The key must be the id of `state`, because other methods look entries up by that id. Stores the
// new geometry, settles the element's order number and writes its share of the selection straight
// into its state, where it can be read at once; the event waits for after_frame.
void WindowSelectionState::register_element(ElementKey key, std::vector<EntityId> owner_ids,
    const gui::Entity<SelectableTextState>& state, SelectableRegistration record, Cx& cx)
{
    // Points into the registry, so it has to be used before the entry is overwritten below.
    const Entry* previous = entry(key);
    if (selecting && record.scrolls_itself && anchor && anchor->element == key) {
        if (!previous) {
            if (handles_visible)
                refresh_requested = true;
        } else if (previous->record->content_offset != record.content_offset
            || previous->record->bounds != record.bounds) {
            // The anchor's element scrolled or moved during the gesture. The head no longer
            // matches the pointer, and after_frame replays the drag against the new geometry.
            replay_requested = true;
        }
    }
    if (handles_visible) {
        // The handles are placed by the registered carets, so a caret that moved, appeared or went
        // away calls for one more repaint after this frame.
        if (!previous || previous->record->shows_selection != record.shows_selection
            || (record.shows_selection
                && (previous->record->start_caret != record.start_caret
                    || previous->record->end_caret != record.end_caret)))
            refresh_requested = true;
    }
    if (record.selectable) {
        bool repair;
        if (previous && previous->record->selectable) {
            // A known element keeps its number, so a partial repaint does not change which
            // elements lie between the ends.
            record.order = previous->record->order;
            auto marker = [](const SelectableRegistration& r) {
                return r.keep_alive ? std::optional<EntityId>(r.keep_alive->id()) : std::nullopt;
            };
            repair = marker(*previous->record) != marker(record);
        } else {
            record.order = ++next_index;
            repair = true;
        }
        // A new element, another keep_alive or a number below the previous one means that the
        // numbers may not follow the paint order. If 1, 2, 3 are painted as 1, 3, 2, the last one
        // sets the flag.
        if (repair || (has_last && record.order < last_index))
            out_of_order = true;
        has_last = true;
        last_index = record.order;
        paint_order.push_back(key);
    }
    // after_frame compares this with the running number to tell which entries were registered
    // again.
    record.frame = frame;
    record.state = state.downgrade();
    registry[key_of(key)] = Entry { std::move(owner_ids), state.downgrade(),
        std::make_shared<SelectableRegistration>(std::move(record)) };

    auto selection = selection_for_element(key, cx);
    bool changed = state.update(cx, [&](SelectableTextState& s, gui::Context<SelectableTextState>&) {
        if (s.selection == selection)
            return false;
        s.selection = selection;
        s.copy_text_cache.reset();
        return true;
    });
    // The state already holds the new value, so changed_elements will find no difference. announce
    // remembers that the event is still owed.
    if (changed)
        announce[key_of(key)] = state.downgrade();
}

// Compares and does not write, so callers can walk through the result while deliver changes the
// states.
std::vector<std::pair<ElementKey, std::optional<ElementSelection>>> WindowSelectionState::changed_elements(
    const gui::App& app) const
{
    std::vector<std::pair<ElementKey, std::optional<ElementSelection>>> out;
    for (const auto& [k, e] : registry) {
        auto strong = e.state.upgrade();
        if (!strong)
            continue;
        // The registry key and the state's entity id are the same number; this lookup depends on
        // it.
        auto now = selection_for_element(strong->id(), app);
        if (strong->read(app).selection != now)
            out.emplace_back(strong->id(), std::move(now));
    }
    return out;
}

void WindowSelectionState::deliver(ElementKey, const gui::WeakEntity<SelectableTextState>& state,
    std::optional<ElementSelection> selection, Cx& cx)
{
    (void)state.update(cx, [&](SelectableTextState& s, gui::Context<SelectableTextState>& c) {
        s.selection = selection;
        s.copy_text_cache.reset();
        c.emit(SelectableTextEvent { SelectionChanged { selection } });
    });
}

// Brings the elements in line with the current ends and scope. A method that changes either has to
// finish with this call, or the elements keep their old share.
void WindowSelectionState::sync_elements(Cx& cx)
{
    drop_dead_entries(cx);
    for (auto& [key, selection] : changed_elements(cx)) {
        // deliver sends the event now, so after_frame must not send it a second time.
        announce.erase(key_of(key));
        deliver(key, registry[key_of(key)].state, std::move(selection), cx);
    }
}

// Covers the registered elements without a selection too, and sends Detached before the empty
// SelectionChanged. The on_cleared callbacks are handed back and not called, because this runs
// inside an update of the selection state.
Notifications WindowSelectionState::take_selections_away(Cx& cx)
{
    Notifications out;
    drop_dead_entries(cx);
    for (auto& [k, e] : registry) {
        (void)e.state.update(cx, [&](SelectableTextState& s, gui::Context<SelectableTextState>& c) {
            s.selection.reset();
            s.copy_text_cache.reset();
            s.owner_engaged = false;
            c.emit(SelectableTextEvent { Detached {} });
            c.emit(SelectableTextEvent { SelectionChanged {} });
            if (s.on_cleared)
                out.push_back([cb = s.on_cleared](gui::App& app) { (*cb)(app); });
        });
    }
    return out;
}

void WindowSelectionState::clear_handle_state(Cx& cx)
{
    // Read before the flag is cleared: a repaint is needed just when handles were on screen.
    bool were_visible = handles_visible;
    handle_hit_regions.clear();
    dragged_handle.reset();
    cached_handles = {};
    handles_visible = false;
    edit_menu_visible = false;
    if (were_visible)
        notify_cleared_elements(cx);
}

Notifications WindowSelectionState::reset(Cx& cx)
{
    // The owed events can go, since clearing sends every live registered element an empty
    // SelectionChanged.
    announce.clear();
    return clear_selection(false, cx);
}

// With keep_anchor, the anchor moves to shift_anchor and granular_origin stays, so a later
// press_at with `extend` can go on from there, by whole units if an origin is set. Without it,
// both are forgotten.
Notifications WindowSelectionState::clear_selection(bool keep_anchor, Cx& cx)
{
    // Comes first, while the anchor is still set: the stop event goes to the anchor's element.
    stop_drag_scroll(cx);
    if (keep_anchor && anchor)
        shift_anchor = anchor;
    else if (!keep_anchor) {
        shift_anchor.reset();
        granular_origin.reset();
    }
    anchor.reset();
    head.reset();
    selecting = false;
    touched_text = false;
    // Has to come before take_selections_away: notify_cleared_elements picks the elements that
    // hold a selection, and afterwards there are none.
    clear_handle_state(cx);
    return take_selections_away(cx);
}

// Asks the elements that hold a selection to repaint, also when nothing was cleared. The events
// are deferred and so go out after the current update.
void WindowSelectionState::notify_cleared_elements(Cx& cx)
{
    for (const auto& [k, e] : registry) {
        auto strong = e.state.upgrade();
        if (!strong || !strong->read(cx).selection)
            continue;
        cx.app().defer([weak = e.state](gui::App& app) {
            (void)weak.update(app, [](SelectableTextState&, gui::Context<SelectableTextState>& c) {
                c.emit(SelectableTextEvent { Repaint {} });
            });
        });
    }
    cx.notify();
}

// Asks the pending resolver of each end about its local position. An empty answer keeps the
// request for the next call. An answer ends it, and sync_elements then passes `resolved` on as
// part of the selection.
void WindowSelectionState::resolve_points(Cx& cx)
{
    for (auto* point : { &anchor, &head }) {
        if (!*point || !(*point)->resolver)
            continue;
        const auto& pending = *(*point)->resolver;
        if (auto answer = (*pending.resolver)(pending.position, cx)) {
            (*point)->resolved = answer;
            (*point)->resolver.reset();
        }
    }
    sync_elements(cx);
}

// Takes the range from select_granular_at, which leaves `selecting` off, and turns that press into
// a drag that grows by whole units. The origin outlives the gesture until clear_selection(false),
// so a plain press needs that call first, or drag_to would still extend by units.
void WindowSelectionState::set_granular_origin(GranularRange range, Cx& cx)
{
    granular_origin = std::move(range);
    selecting = true;
    sync_elements(cx);
}

// Elements outside the active scope take no part in a selection, so a switch drops the current
// one. The caller has to run the returned callbacks.
Notifications WindowSelectionState::set_active_scope(std::uint64_t scope, Cx& cx)
{
    if (scope == active_scope)
        return {};
    auto out = reset(cx);
    active_scope = scope;
    sync_elements(cx);
    return out;
}

// The order of the steps matters: prune entries, renumber the rest, advance the frame number, then
// deliver the selections that follow from the new numbers, and last replay a drag against the new
// geometry.
void WindowSelectionState::after_frame(gui::Window* window, Cx& cx)
{
    Notifications cleared;
    std::vector<std::uint64_t> pruned;
    for (const auto& [k, e] : registry) {
        bool gone = !e.state.is_alive();
        // An entry that was not registered in this frame need not be gone. If it has a keep_alive,
        // that decides; without one, it goes when element_prepainted was set.
        if (!gone && e.record->frame != frame) {
            if (e.record->keep_alive)
                gone = !e.record->keep_alive->is_alive();
            else
                gone = element_prepainted;
        }
        if (gone)
            pruned.push_back(k);
    }
    auto is_pruned = [&](const std::optional<SelectionPoint>& p) {
        return p && p->element && std::find(pruned.begin(), pruned.end(), key_of(*p->element)) != pruned.end();
    };
    // An end in a pruned element will have no window position, so the whole selection goes. This
    // happens before the erasing below, while the live elements are still registered and can be
    // told.
    bool end_gone = is_pruned(anchor) || is_pruned(head) || is_pruned(shift_anchor)
        || (granular_origin
            && (is_pruned(std::optional(granular_origin->start)) || is_pruned(std::optional(granular_origin->end))));
    if (end_gone)
        cleared = reset(cx);
    for (auto k : pruned) {
        auto it = registry.find(k);
        // reset may already have dropped the dead entries.
        if (it == registry.end())
            continue;
        auto state = it->second.state;
        registry.erase(it);
        (void)state.update(cx, [&](SelectableTextState& s, gui::Context<SelectableTextState>& c) {
            // After a reset the element has nothing left to clear, and this keeps it from getting
            // the same events twice.
            if (!s.selection && !s.owner_engaged)
                return;
            s.selection.reset();
            s.copy_text_cache.reset();
            s.owner_engaged = false;
            c.emit(SelectableTextEvent { Detached {} });
            c.emit(SelectableTextEvent { SelectionChanged {} });
            if (s.on_cleared)
                cleared.push_back([cb = s.on_cleared](gui::App& app) { (*cb)(app); });
        });
    }

    // Renumbering needs a complete list. After a partial repaint, paint_order holds some of the
    // elements, and their places among the others are not known.
    bool all_registered = std::all_of(registry.begin(), registry.end(),
        [&](const auto& kv) { return !kv.second.record->selectable || kv.second.record->frame == frame; });
    if (all_registered) {
        std::uint64_t index = 0;
        std::vector<std::uint64_t> seen;
        for (auto key : paint_order) {
            auto it = registry.find(key_of(key));
            // An element painted twice counts at its first place: A, C, B, A gives A 1, C 2 and B
            // 3, and the next new element gets 4.
            if (it == registry.end() || !it->second.record->selectable
                || std::find(seen.begin(), seen.end(), key_of(key)) != seen.end())
                continue;
            seen.push_back(key_of(key));
            it->second.record->order = ++index;
        }
        next_index = index;
        out_of_order = false;
        order_refresh_sent = false;
    } else if (out_of_order && !order_refresh_sent) {
        // One more frame is requested to repair the order. The flag stops a request on every
        // following frame until the numbers are settled.
        order_refresh_sent = true;
        if (window)
            window->refresh();
    }
    paint_order.clear();
    has_last = false;
    rendered_hitbox_regions = std::move(hitbox_regions);
    hitbox_regions.clear();

    element_prepainted = false;
    after_frame_scheduled = false;
    // Advanced after the checks above, which compare with the old number. Later registrations
    // carry the new one.
    ++frame;

    // Computed after the renumbering, because new numbers can change which elements lie between
    // the ends.
    auto changed = changed_elements(cx);
    for (auto& [key, selection] : changed)
        announce.erase(key_of(key));
    // What is left in announce has its selection stored and lacks just the event, so it joins the
    // list with the stored value.
    for (const auto& [k, weak] : announce) {
        auto strong = weak.upgrade();
        // Without the contains test, the lookup by key below would create an empty entry for an
        // element that has been pruned.
        if (strong && registry.contains(k))
            changed.emplace_back(strong->id(), strong->read(cx).selection);
    }
    announce.clear();
    for (auto& [key, selection] : changed)
        deliver(key, registry[key_of(key)].state, std::move(selection), cx);
    if (!cleared.empty())
        cx.app().defer([cleared = std::move(cleared)](gui::App& app) mutable { run_notifications(std::move(cleared), app); });

    if (refresh_requested) {
        refresh_requested = false;
        notify_cleared_elements(cx);
    }
    if (replay_requested) {
        replay_requested = false;
        if (selecting && window) {
            PointF p = window->input().mouse_position();
            // While a handle is dragged, the head follows the caret's centre and not the pointer,
            // as in move_handle.
            if (dragged_handle)
                p = p + handle_grab_offset;
            drag_to(*window, p, cx);
            resolve_points(cx);
        }
    }
}

// Joins the selected elements' text in paint order. Blank pieces leave no empty line: "Hello", "
// " and "World" give "Hello\nWorld".
std::string WindowSelectionState::selected_text(const gui::App& app) const
{
    struct Piece {
        std::string text;
        std::uint64_t order;
        std::shared_ptr<const TextProvider> provider;
    };
    std::vector<Piece> pieces;
    for (const auto& [k, e] : registry) {
        auto strong = e.state.upgrade();
        if (!strong)
            continue;
        const auto& s = strong->read(app);
        if (!s.selection && !s.owner_engaged)
            continue;
        pieces.push_back({ s.copy_text_cache.value_or(s.covered_text), e.record->order, s.text_provider });
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.order < b.order; });
    std::string out;
    bool first = true;
    for (auto& piece : pieces) {
        // Providers are called after the walk over the registry has ended, so it does not matter
        // here if one changes the registry. An answer replaces the gathered text; no answer keeps
        // it.
        if (piece.provider)
            if (auto text = (*piece.provider)(const_cast<gui::App&>(app)))
                piece.text = std::move(*text);
        if (piece.text.empty() || is_blank(piece.text))
            continue;
        if (!first)
            out += '\n';
        out += piece.text;
        first = false;
    }
    return out;
}

// ---- gestures ----

namespace {

// The state of `chosen` must be alive, since it is used without a test: point_at drops dead
// entries first, and confined_point checks for itself.
SelectionPoint point_in(const WindowSelectionState::Entry& chosen, PointF position, bool inside, const gui::App& app)
{
    SelectionPoint p;
    const auto& r = *chosen.record;
    auto strong = chosen.state.upgrade();
    p.element = strong->id();
    // The inverse of window_position.
    p.local = position - r.bounds.origin - r.content_offset;
    p.inside_element = inside;
    if (const auto& resolver = strong->read(app).resolver)
        p.resolver = PendingResolver { resolver, p.local };
    p.registration = chosen.record;
    if (inside)
        p.inside_text = std::any_of(
            r.text_rects.begin(), r.text_rects.end(), [&](const Bounds<Pixels>& b) { return contains(b, position); });
    return p;
}

} // namespace

// Picks the smallest element that contains the position, else the one whose top is nearest above
// it, else the topmost. With tops at 10, 40 and 80 and no element containing the point, y 50 takes
// the one at 40 and y 5 the one at 10. Ties go to the lower order number, so the registry's
// iteration order does not decide.
SelectionPoint WindowSelectionState::point_at(const gui::Window* window, PointF position, const gui::App& app)
{
    drop_dead_entries(app);
    const Entry* containing = nullptr;
    const Entry* above = nullptr;
    const Entry* first = nullptr;
    for (const auto& [k, e] : registry) {
        const auto& r = *e.record;
        if (r.scope != active_scope)
            continue;
        // With a window and a hitbox, the hover state decides and `position` is not looked at.
        // begin_handle_drag passes null for the fixed end, which lies away from the pointer.
        bool inside = window && r.hitbox ? window->input().is_hovered(r.hitbox->id) : contains(r.bounds, position);
        auto lower_order = [&](const Entry* other) { return r.order < other->record->order; };
        if (inside) {
            float a = area(r.bounds), b = containing ? area(containing->record->bounds) : 0;
            if (!containing || total_lt(a, b) || (a == b && lower_order(containing)))
                containing = &e;
        }
        float top = r.bounds.top().value;
        if (!total_lt(position.y.value, top)) {
            float best = above ? above->record->bounds.top().value : 0;
            if (!above || total_lt(best, top) || (best == top && lower_order(above)))
                above = &e;
        }
        float best_first = first ? first->record->bounds.top().value : 0;
        if (!first || total_lt(top, best_first) || (top == best_first && lower_order(first)))
            first = &e;
    }
    const Entry* chosen = containing ? containing : above ? above : first;
    SelectionPoint p;
    // No element in this scope. The point has no element, so window_position gives nothing for it
    // and no selection can come of it.
    if (!chosen) {
        p.local = position;
        return p;
    }
    return point_in(*chosen, position, containing != nullptr, app);
}

// Holds a drag inside the anchor's element, wherever the pointer goes, if that element's
// `confines` agrees for the place of the anchor. Empty means that the point from point_at stands.
std::optional<SelectionPoint> WindowSelectionState::confined_point(PointF position, const gui::App& app) const
{
    if (!anchor || !anchor->element)
        return std::nullopt;
    const Entry* e = entry(*anchor->element);
    auto strong = e ? e->state.upgrade() : std::nullopt;
    auto at = window_position(*anchor);
    if (!strong || !at)
        return std::nullopt;
    const auto& confines = strong->read(app).confines;
    if (!confines || !(*confines)(*at, app))
        return std::nullopt;
    return point_in(*e, position, contains(e->record->bounds, position), app);
}

void WindowSelectionState::call_on_press(const SelectionPoint& p, gui::Window& window, Cx& cx)
{
    if (!p.inside_element || !p.element)
        return;
    const Entry* e = entry(*p.element);
    if (!e)
        return;
    auto strong = e->state.upgrade();
    if (!strong)
        return;
    auto callback = strong->read(cx).on_press;
    if (!callback)
        return;
    // Deferred, so that the callback, which gets the window and the app, runs outside the update
    // of this state.
    window.defer([callback](gui::Window& w, gui::App& app) { (*callback)(w, app); });
}

// Starts a drag gesture. With `extend`, the old fixed end is kept, from shift_anchor or else from
// anchor, and the press becomes the head. Without a usable old end, the press gives both ends.
void WindowSelectionState::press_at(gui::Window& window, PointF position, bool extend, bool press_consumed, Cx& cx)
{
    if (selecting)
        return;
    if (press_consumed) {
        shift_anchor.reset();
        return;
    }
    std::optional<SelectionPoint> kept;
    if (extend) {
        kept = shift_anchor ? std::move(shift_anchor) : anchor;
        shift_anchor.reset();
        // The element of the kept end may have left the registry since; the press then starts a
        // new selection.
        if (kept && !window_position(*kept))
            kept.reset();
    }
    SelectionPoint p = point_at(&window, position, cx);
    // Set before confined_point is called, which reads the anchor.
    anchor = kept ? *kept : p;
    if (kept)
        if (auto inside = confined_point(position, cx))
            p = std::move(*inside);
    head = p;
    touched_text = anchor->inside_text || head->inside_text;
    selecting = true;
    // Replaces the ends set above by the edges of whole units.
    if (extend && granular_origin)
        extend_granular(*granular_origin, p, position, cx);
    call_on_press(p, window, cx);
    sync_elements(cx);
}

// Selects the unit under a double or triple press and returns it; if there is none, the old
// selection stays. `selecting` is left off, and a caller that wants the press to go on into a drag
// passes the range to set_granular_origin.
std::optional<GranularRange> WindowSelectionState::select_granular_at(
    std::uint64_t click_count, gui::Window& window, PointF position, bool press_consumed, Cx& cx)
{
    if (press_consumed)
        return std::nullopt;
    SelectionPoint p = point_at(&window, position, cx);
    if (!p.inside_text || !p.element)
        return std::nullopt;
    const Entry* e = entry(*p.element);
    auto strong = e ? e->state.upgrade() : std::nullopt;
    if (!strong)
        return std::nullopt;
    const auto& state = strong->read(cx);
    const TextRun* run = run_at(state, position);
    std::optional<UnitBounds> unit;
    if (run && run_is_consistent(*run)) {
        PointF local = position - run->bounds.origin;
        // A double press has to hit a character, and no index means no word. Higher counts take
        // the nearest index, so a press beside the characters can still select the line.
        std::optional<::text::ByteCount> index = click_count == 2
            ? run->layout->index_for_position(local)
            : std::optional(run->layout->closest_index_for_position(local));
        if (!index)
            return std::nullopt;
        unit = granular_boundaries(*run, index->value, click_count);
    } else if (state.unit_finder) {
        auto finder = state.unit_finder;
        unit = (*finder)(position, std::min<std::uint64_t>(click_count, 3), cx.app());
    }
    if (!unit)
        return std::nullopt;
    auto range = granular_range_between(
        *p.element, unit->start, unit->start_height, unit->end, unit->end_height, click_count, cx);
    if (!range)
        return std::nullopt;
    anchor = range->start;
    head = range->end;
    selecting = false;
    touched_text = true;
    call_on_press(p, window, cx);
    sync_elements(cx);
    return range;
}

// Turns two window positions into points of one element. Both count as inside text without a test,
// because the caller has already found a unit there.
std::optional<GranularRange> WindowSelectionState::granular_range_between(ElementKey element, PointF start,
    float start_height, PointF end, float end_height, std::uint64_t click_count, const gui::App& app)
{
    const Entry* e = entry(element);
    if (!e)
        return std::nullopt;
    auto strong = e->state.upgrade();
    if (!strong)
        return std::nullopt;
    const auto& resolver = strong->read(app).resolver;
    auto make = [&](PointF at) {
        SelectionPoint p;
        p.element = element;
        p.local = at - e->record->bounds.origin - e->record->content_offset;
        p.inside_element = true;
        p.inside_text = true;
        if (resolver)
            p.resolver = PendingResolver { resolver, p.local };
        p.registration = e->record;
        return p;
    };
    return GranularRange { make(start), make(end), click_count, start_height, end_height };
}

void WindowSelectionState::drag_to(gui::Window& window, PointF position, Cx& cx)
{
    if (window.input().has_active_drag() || !selecting)
        return;
    SelectionPoint p = point_at(&window, position, cx);
    if (auto kept = confined_point(position, cx))
        p = std::move(*kept);
    if (!granular_origin) {
        // Once set, this stays for the whole gesture, so a drag that leaves the text again keeps
        // its selection.
        touched_text = touched_text || p.inside_text;
        head = p;
    } else {
        extend_granular(*granular_origin, p, position, cx);
    }
    sync_elements(cx);
    if (selecting)
        update_edge_scroll(window, position, cx);
}

// Grows the selection from the first unit to the unit under the pointer. For a word from (100, 20)
// to (140, 20) with line height 16, a pointer at (90, 25) is before it, (120, 25) inside and (150,
// 25) after.
void WindowSelectionState::extend_granular(
    const GranularRange& origin, const SelectionPoint& p, PointF position, const gui::App& app)
{
    auto s = window_position(origin.start);
    auto e = window_position(origin.end);
    // The first unit's element is no longer registered, so the drag goes on with plain points.
    if (!s || !e) {
        touched_text = touched_text || p.inside_text;
        head = p;
        return;
    }
    float x = position.x.value, y = position.y.value;
    float hs = origin.start_line_height, he = origin.end_line_height;
    bool before = y < s->y.value || (y < s->y.value + hs && x < s->x.value);
    bool inside = y < e->y.value + he && !before && !(y >= e->y.value && x > e->x.value);
    if (inside) {
        if (anchor) {
            anchor = origin.start;
            head = origin.end;
        }
        touched_text = true;
        return;
    }
    // The anchor takes the far side of the first unit, so that unit stays selected whichever way
    // the drag goes.
    anchor = before ? origin.end : origin.start;
    head = p;
    if (p.inside_element && p.element) {
        const Entry* entry_p = entry(*p.element);
        auto strong = entry_p ? entry_p->state.upgrade() : std::nullopt;
        if (strong) {
            const auto& state = strong->read(app);
            const TextRun* run = run_at(state, position);
            std::optional<UnitBounds> unit;
            if (run && run_is_consistent(*run)) {
                std::size_t index = run->layout->closest_index_for_position(position - run->bounds.origin).value;
                unit = granular_boundaries(*run, index, origin.click_count);
            } else if (state.unit_finder) {
                auto finder = state.unit_finder;
                unit = (*finder)(position, std::min<std::uint64_t>(origin.click_count, 3), app);
            }
            // Without a unit under the pointer, the head stays at the plain point set above.
            if (unit) {
                PointF at = before ? unit->start : unit->end;
                head->local = at - entry_p->record->bounds.origin - entry_p->record->content_offset;
                // resolve_points asks about this position later, so it has to match the snapped
                // point.
                if (head->resolver)
                    head->resolver->position = head->local;
            }
        }
    }
    touched_text = true;
}

// Ends the press and keeps the selection, unless the gesture touched no text; then both ends go
// too. shift_anchor is dropped even when no gesture is running.
void WindowSelectionState::end_gesture(Cx& cx)
{
    shift_anchor.reset();
    if (!selecting)
        return;
    selecting = false;
    if (!touched_text) {
        anchor.reset();
        head.reset();
    }
    stop_drag_scroll(cx);
    sync_elements(cx);
}

void WindowSelectionState::end_gesture_for_window(const gui::Window& window, gui::App& app)
{
    if (auto state = lookup(window, app))
        state->update(app, [](WindowSelectionState& s, Cx& cx) { s.end_gesture(cx); });
}

// Also tells the anchor's element, because one that scrolls itself gets its speed from EdgeScroll
// events.
void WindowSelectionState::stop_drag_scroll(Cx& cx)
{
    drag_scroll.scroll.stop();
    drag_scroll.active = false;
    if (anchor && anchor->inside_element && anchor->element)
        if (const Entry* e = entry(*anchor->element))
            (void)e->state.update(cx, [](SelectableTextState&, gui::Context<SelectableTextState>& c) {
                c.emit(SelectableTextEvent { EdgeScroll { false, 0 } });
            });
}

// Scrolls while a drag is near the edge of the area that shows the anchor's element. An element
// that scrolls itself gets the speed as an event. For others, the edges are worked out from the
// registered elements, and wheel events are sent to the window at a point just inside them.
void WindowSelectionState::update_edge_scroll(gui::Window& window, PointF position, Cx& cx)
{
    if (!anchor || !anchor->inside_element || !anchor->element)
        return;
    const Entry* a = entry(*anchor->element);
    if (!a)
        return;
    const auto& ar = *a->record;
    auto stop = [&] {
        drag_scroll.scroll.stop();
        drag_scroll.active = false;
    };
    if (ar.scrolls_itself) {
        stop();
        auto rect = ar.visible_bounds.intersect(ar.bounds);
        EdgeScroll event;
        if (rect.size.width.value > 0 && rect.size.height.value > 0) {
            auto speed = auto_scroll::edge_scroll_speed(position.y.value, rect.top().value, rect.size.height.value);
            event = { speed.in_zone, speed.speed };
        }
        (void)a->state.update(cx, [&](SelectableTextState&, gui::Context<SelectableTextState>& c) {
            c.emit(SelectableTextEvent { event });
        });
        return;
    }
    // An element that reaches beyond its visible area shows that there is more to scroll to. Of
    // those whose visible edge is level with the anchor's or outside it, the nearest counts: if
    // the anchor is visible from y 100 and two cut-off elements are visible from 60 and 100, top
    // is 100.
    std::optional<float> top, bottom;
    for (const auto& [k, e] : registry) {
        const auto& r = *e.record;
        if (r.scope != active_scope)
            continue;
        float vt = r.visible_bounds.top().value, vb = r.visible_bounds.bottom().value;
        if (r.bounds.top().value < vt && vt <= ar.visible_bounds.top().value && (!top || *top < vt))
            top = vt;
        if (r.bounds.bottom().value > vb && vb >= ar.visible_bounds.bottom().value && (!bottom || vb < *bottom))
            bottom = vb;
    }
    if (!top && !bottom) {
        stop();
        return;
    }
    // A side without a cut-off element gets a limit far away, so the pointer does not come near
    // it.
    float t = top.value_or(-10'000'000.0f), b = bottom.value_or(10'000'000.0f);
    // The clamps below move each limit inwards by 1, which needs at least 2 between them.
    if (ar.visible_bounds.size.width.value < 2 || b - t < 2) {
        stop();
        return;
    }
    drag_scroll.active = true;
    // The pointer may be outside the area, where a wheel event would miss it. Between 100 and 400,
    // a pointer at y 450 gives 399.
    drag_scroll.pointer = { Pixels(ui_base::clamp(position.x.value, ar.visible_bounds.left().value + 1,
                                ar.visible_bounds.right().value - 1)),
        Pixels(ui_base::clamp(position.y.value, t + 1, b - 1)) };
    // Every pointer move allows new attempts, also after scrolling has stalled.
    drag_scroll.observed.reset();
    drag_scroll.stalls = 0;
    auto speed = auto_scroll::edge_scroll_speed(position.y.value, t, b - t);
    gui::WindowId window_id = window.id();
    auto weak = *self;
    drag_scroll.scroll.update(speed.in_zone, speed.speed, cx, [weak, window_id](float speed, gui::App& app) {
        auto alive = weak.update(app, [&](WindowSelectionState& s, Cx& cx) {
            if (!s.drag_scroll.active || !s.anchor || !s.anchor->element)
                return;
            const Entry* e = s.entry(*s.anchor->element);
            if (!e)
                return;
            std::pair now { e->record->bounds, e->record->content_offset };
            // Watches whether the wheel events have an effect. While bounds and offset stay the
            // same, the first call and the two after it send an event, and from the fourth on none
            // is sent. A change starts the count again.
            if (!s.drag_scroll.observed || *s.drag_scroll.observed != now) {
                s.drag_scroll.observed = now;
                s.drag_scroll.stalls = 0;
            } else {
                bool skip = s.drag_scroll.stalls >= 2;
                if (s.drag_scroll.stalls < 255)
                    ++s.drag_scroll.stalls;
                if (skip)
                    return;
            }
            PointF at = s.drag_scroll.pointer;
            // Outside the state's update: the wheel event comes back to the window's listeners.
            cx.app().defer([window_id, at, speed](gui::App& app) {
                (void)app.update_window(window_id, [&](gui::Window& w, gui::App&) {
                    gui::ScrollWheelEvent wheel;
                    wheel.position = at;
                    wheel.delta = gui::ScrollDelta::pixels(Pixels(0), Pixels(-speed));
                    w.input().handle_input(gui::PlatformInput { wheel });
                });
            });
        });
        return alive.has_value();
    });
}

// ---- touch handles ----

namespace {

// Any overlap in height is enough, so a caret partly scrolled out at the top still counts, but its
// left edge has to lie within the box's width. Without a hitbox the caret is not visible.
bool caret_visible(const Bounds<Pixels>& caret, const std::optional<gui::Hitbox>& hitbox)
{
    if (!hitbox)
        return false;
    const auto& b = hitbox->bounds;
    return b.top() < caret.bottom() && caret.top() < b.bottom() && caret.left() >= b.left()
        && caret.left() <= b.right();
}

} // namespace

// Takes the start caret of the lowest and the end caret of the highest element, by order number,
// that shows the selection. Both are cached, so that a handle drag still has them when no element
// shows the selection for a time.
std::optional<HandleInfo> WindowSelectionState::handle_info(const gui::App&)
{
    if (!handles_visible)
        return std::nullopt;
    const Entry* start = nullptr;
    const Entry* end = nullptr;
    for (const auto& [k, e] : registry) {
        const auto& r = *e.record;
        if (r.scope != active_scope || !e.state.is_alive() || !r.shows_selection)
            continue;
        if (!start || r.order < start->record->order)
            start = &e;
        if (!end || r.order >= end->record->order)
            end = &e;
    }
    HandleInfo info;
    info.dragged = dragged_handle;
    info.edit_menu_visible = edit_menu_visible;
    if (start && end) {
        cached_handles.start = start->record->start_caret;
        cached_handles.end = end->record->end_caret;
        cached_handles.start_visible = caret_visible(start->record->start_caret, start->record->hitbox);
        cached_handles.end_visible = caret_visible(end->record->end_caret, end->record->hitbox);
    } else if (!(dragged_handle && cached_handles.start_visible)) {
        // Nothing to fall back on. start_visible is an optional, and the condition asks whether it
        // was cached, not whether the caret was visible.
        return std::nullopt;
    }
    info.start = cached_handles.start;
    info.end = cached_handles.end;
    info.start_visible = cached_handles.start_visible.value_or(false);
    info.end_visible = cached_handles.end_visible.value_or(false);
    return info;
}

std::optional<HandleInfo> WindowSelectionState::handle_info_for_window(const gui::Window& window, gui::App& app)
{
    auto state = lookup(window, app);
    if (!state)
        return std::nullopt;
    return state->update(app, [](WindowSelectionState& s, Cx& cx) { return s.handle_info(cx); });
}

// The same choice as in handle_info, seen from one element: it gets the start handle if no other
// showing element has a lower number, and the end handle if none has a higher one. Equal carets
// mean that nothing is selected here.
std::vector<SelectionHandle> WindowSelectionState::handles_for_element(ElementKey key, const gui::App&) const
{
    std::vector<SelectionHandle> out;
    const Entry* e = entry(key);
    if (!handles_visible || !e || !e->record->shows_selection || e->record->start_caret == e->record->end_caret)
        return out;
    bool owns_start = true, owns_end = true;
    for (const auto& [k, other] : registry) {
        const auto& r = *other.record;
        if (&other == e || r.scope != active_scope || !other.state.is_alive() || !r.shows_selection)
            continue;
        if (r.order < e->record->order)
            owns_start = false;
        if (r.order > e->record->order)
            owns_end = false;
    }
    if (owns_start && caret_visible(e->record->start_caret, e->record->hitbox))
        out.push_back({ HandleKind::Start, e->record->start_caret });
    if (owns_end && caret_visible(e->record->end_caret, e->record->hitbox))
        out.push_back({ HandleKind::End, e->record->end_caret });
    return out;
}

void WindowSelectionState::begin_handle_drag(HandleKind kind, gui::Window& window, PointF pointer, Cx& cx)
{
    // Taken before clear_selection, which hides the handles and empties the cache that handle_info
    // can fall back on.
    auto info = handle_info(cx);
    if (!info)
        return;
    auto cleared = clear_selection(false, cx);
    cx.app().defer([cleared = std::move(cleared)](gui::App& app) mutable { run_notifications(std::move(cleared), app); });
    const auto& s = info->start;
    const auto& e = info->end;
    // The fixed end goes 1 pixel into the selection and to the caret's middle height, away from
    // the edge between two characters or lines. A start caret at left 40, top 100, height 20 gives
    // (41, 110).
    PointF fixed = kind == HandleKind::End
        ? PointF { s.left() + Pixels(1), s.top() + s.size.height / 2 }
        : PointF { e.left() - Pixels(1), e.top() + e.size.height / 2 };
    anchor = point_at(nullptr, fixed, cx);
    const auto& dragged = kind == HandleKind::End ? e : s;
    PointF centre = dragged.center();
    // Keeps the head from jumping to the pointer. With the centre at (200, 110) and the pointer at
    // (205, 125) the offset is (-5, -15), so a move to (215, 125) puts the head at (210, 110).
    handle_grab_offset = centre - pointer;
    head = point_at(&window, centre, cx);
    touched_text = anchor->inside_text || head->inside_text;
    selecting = true;
    // Switched on again, because clear_selection turned the handles off and forgot the dragged
    // one.
    handles_visible = true;
    edit_menu_visible = false;
    dragged_handle = kind;
    sync_elements(cx);
    notify_cleared_elements(cx);
}

namespace {

// Whether the selection between window positions `a` and `h` covers at least one character
// of `run`: lines strictly between the endpoints' rows count whole; on an endpoint's row a
// character counts when its centre lies on the selected side.
bool covers_a_character(const TextRun& run, PointF a, PointF h)
{
    if (!run.layout && run.kind == RunKind::Block) {
        // A block its element lays out itself: covered when the selection passes its centre.
        const auto& b = run.bounds;
        return b.size.width.value > 0 && b.size.height.value > 0 && a != h && flow_covers(b, a, h);
    }
    if (!run_is_consistent(run) || run.text.empty())
        return false;
    const auto& layout = *run.layout;
    float lh = layout.line_height.value;
    bool anchor_first = a.y < h.y || (a.y == h.y && a.x <= h.x);
    PointF first = anchor_first ? a : h;
    PointF last = anchor_first ? h : a;
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        const auto& line = layout.lines[i];
        float y0 = run.bounds.top().value + lh * float(i), y1 = y0 + lh;
        bool holds_first = first.y.value >= y0 && first.y.value < y1;
        bool holds_last = last.y.value >= y0 && last.y.value < y1;
        if (!holds_first && !holds_last) {
            if (y0 >= first.y.value && y1 <= last.y.value && line.end > line.start)
                return true;
            continue;
        }
        for (::text::ByteCount b = line.start; b < line.end;) {
            // A byte that cannot be decoded counts as one character of length 1, so the loop moves
            // on.
            auto d = base::utf8::decode(run.text, b.value);
            ::text::ByteCount next = b + ::text::bytes(d ? d->length : 1);
            float x0 = run.bounds.left().value + line.shaped->x_for_index(b).value;
            // The last character of a line has no next one to measure against, so half the line
            // height stands in for its width.
            float x1 = next < line.end ? run.bounds.left().value + line.shaped->x_for_index(next).value : x0 + lh / 2;
            float centre = (x0 + x1) / 2;
            bool after_first = !holds_first || centre >= first.x.value;
            bool before_last = !holds_last || centre <= last.x.value;
            if (after_first && before_last)
                return true;
            b = next;
        }
    }
    return false;
}

} // namespace

void WindowSelectionState::move_handle(gui::Window& window, PointF pointer, Cx& cx)
{
    if (!dragged_handle)
        return;
    // begin_handle_drag has cleared granular_origin, so drag_to moves the head and leaves the
    // anchor. Putting the head back is enough to restore both ends.
    auto previous = head;
    drag_to(window, pointer + handle_grab_offset, cx);
    // A selection that would cover nothing is refused: the head goes back.
    auto ends = endpoint_positions();
    bool covered = false;
    if (ends && ends->positions)
        for (const auto& [k, e] : registry) {
            auto strong = e.state.upgrade();
            if (!strong || !strong->read(cx).selection || !strong->read(cx).selection->positions)
                continue;
            for (const auto& run : strong->read(cx).runs)
                covered = covered || covers_a_character(run, ends->positions->first, ends->positions->second);
        }
    if (covered) {
        auto [a, h] = *ends->positions;
        // The dragged end can cross the fixed one, and the handle then changes its kind. On one
        // row with the anchor at x 50, a head at 80 is End and one at 30 is Start.
        dragged_handle = (h.y > a.y || (h.y == a.y && !(h.x < a.x))) ? HandleKind::End : HandleKind::Start;
        notify_cleared_elements(cx);
        return;
    }
    head = previous;
    sync_elements(cx);
}

void WindowSelectionState::end_handle_drag(Cx& cx)
{
    if (!dragged_handle)
        return;
    end_gesture(cx);
    // Comes after end_gesture, because it judges by the ends which the gesture leaves. It also
    // clears dragged_handle.
    show_handles(cx);
}

// Hides the handles and the menu if there is no real selection, so it can be called after a
// gesture that selected nothing.
void WindowSelectionState::show_handles(Cx& cx)
{
    bool any = endpoint_positions().has_value();
    handles_visible = edit_menu_visible = any;
    dragged_handle.reset();
    notify_cleared_elements(cx);
}

void WindowSelectionState::hide_edit_menu(Cx& cx)
{
    if (!edit_menu_visible)
        return;
    edit_menu_visible = false;
    notify_cleared_elements(cx);
}

// Selects the whole of the anchor's element while the handles are showing. The first and last run
// are found by start_offset, so their order in the list does not matter.
void WindowSelectionState::select_all_in_element(Cx& cx)
{
    if (!handles_visible || !anchor || !anchor->element)
        return;
    ElementKey element = *anchor->element;
    const Entry* e = entry(element);
    auto strong = e ? e->state.upgrade() : std::nullopt;
    if (!strong)
        return;
    const auto& runs = strong->read(cx).runs;
    std::optional<UnitBounds> whole;
    // Without a usable layout in the first run, the extent comes from the element's unit_finder,
    // asked with a click count of 0.
    if (auto finder = strong->read(cx).unit_finder; finder && (runs.empty() || !run_is_consistent(runs.front()))) {
        // The element knows its own extent.
        whole = (*finder)(PointF {}, 0, cx.app());
    } else if (!runs.empty()) {
        const TextRun* first = &runs.front();
        const TextRun* last = &runs.front();
        for (const auto& r : runs) {
            if (r.start_offset < first->start_offset)
                first = &r;
            // On equal offsets the later run wins, so an empty run does not stay the last when
            // text follows it at the same offset.
            if (r.start_offset >= last->start_offset)
                last = &r;
        }
        if (!run_is_consistent(*first) || !run_is_consistent(*last))
            return;
        float h0 = first->layout->line_height.value, h1 = last->layout->line_height.value;
        // Both ends move 1 pixel inwards and to the middle of their line, like the fixed end in
        // begin_handle_drag.
        PointF s = first->layout->position_for_index(::text::ByteCount {}) + first->bounds.origin
            + PointF { Pixels(1), Pixels(h0 / 2) };
        PointF t = last->layout->position_for_index(::text::bytes(last->text.size())) + last->bounds.origin
            + PointF { Pixels(-1), Pixels(h1 / 2) };
        whole = UnitBounds { s, h0, t, h1 };
    }
    if (!whole)
        return;
    auto range = granular_range_between(element, whole->start, whole->start_height, whole->end, whole->end_height, 2, cx);
    if (!range)
        return;
    drag_scroll.scroll.stop();
    drag_scroll.active = false;
    anchor = range->start;
    head = range->end;
    selecting = false;
    touched_text = true;
    edit_menu_visible = true;
    sync_elements(cx);
    notify_cleared_elements(cx);
}

// While handles are showing, geometry alone decides. Otherwise a region counts if the point lies
// in it and its hitbox is also in the mouse hit test, taken from the regions of the last finished
// frame.
bool WindowSelectionState::hits_excluded_region(const gui::Window& window, PointF point) const
{
    if (handles_visible) {
        for (const auto* list : { &excluded_regions, &previous_excluded_regions })
            for (const auto& b : *list)
                if (contains(b, point))
                    return true;
        for (const auto& [k, list] : handle_hit_regions)
            for (const auto& b : list)
                if (contains(b, point))
                    return true;
        return false;
    }
    const auto& hits = window.input().mouse_hit_test();
    for (const auto& region : rendered_hitbox_regions)
        if (contains(region.bounds, point) && hits.contains(region.hitbox))
            return true;
    return false;
}

bool WindowSelectionState::is_over_text(const gui::Window& window, PointF point, const gui::App& app)
{
    if (hits_excluded_region(window, point))
        return false;
    return point_at(&window, point, app).inside_text;
}

// ---- scopes ----

void push_text_selection_scope(gui::App& app, gui::WindowId window, std::uint64_t scope)
{
    global<TextSelectionScopeStacks>(app).stacks[window.value].push_back(scope);
}

void pop_text_selection_scope(gui::App& app, gui::WindowId window)
{
    if (!app.has<TextSelectionScopeStacks>())
        return;
    auto& stacks = app.get_mut<TextSelectionScopeStacks>().stacks;
    auto it = stacks.find(window.value);
    if (it == stacks.end())
        return;
    if (!it->second.empty())
        it->second.pop_back();
    // An emptied stack is removed, so windows without a scope leave nothing behind. Popping more
    // often than pushing does no harm.
    if (it->second.empty())
        stacks.erase(it);
}

// 0 stands for no scope, which is also what for_window gives a new state when no scope is pending.
std::uint64_t current_text_selection_scope(const gui::App& app, gui::WindowId window)
{
    const auto* stacks = app.try_get<TextSelectionScopeStacks>();
    if (!stacks)
        return 0;
    auto it = stacks->stacks.find(window.value);
    return it == stacks->stacks.end() || it->second.empty() ? 0 : it->second.back();
}

// Takes effect when for_window next creates a state for this window. A state that is already there
// needs set_active_scope.
void set_pending_text_selection_scope(gui::App& app, gui::WindowId window, std::uint64_t scope)
{
    global<PendingTextSelectionScopes>(app).scopes[window.value] = scope;
}

// ---- handle painting ----

void paint_selection_handle(HandleKind kind, Bounds<Pixels> rect, gui::Hsla color, gui::Window& window)
{
    // The stem is 2 wide and centred on the left edge of `rect`; the disc is 10 across, above the
    // stem for Start and below it for End. With left 50, top 100 and height 20, the stem covers x
    // 49..51 and the disc y 90..100 or 120..130.
    window.paint_quad(gui::Quad { .bounds = { { rect.left() - Pixels(1), rect.top() }, { Pixels(2), rect.size.height } },
        .background = gui::solid_fill(color) });
    PointF disc = kind == HandleKind::Start ? PointF { rect.left() - Pixels(5), rect.top() - Pixels(10) }
                                            : PointF { rect.left() - Pixels(5), rect.bottom() };
    window.paint_quad(gui::Quad { .bounds = { disc, { Pixels(10), Pixels(10) } },
        .background = gui::solid_fill(color),
        .corner_radii = gui::Corners<Pixels>::all(Pixels(5)) });
}

Bounds<Pixels> handle_hit_area(HandleKind kind, Bounds<Pixels> caret)
{
    // Larger than the painted handle: 44 wide around the caret, and 12 beyond it on the side of
    // the disc. A caret at left 50, top 100, height 20 gives x 28..72, with y 88..120 for Start
    // and 100..132 for End.
    PointF origin = kind == HandleKind::Start ? PointF { caret.left() - Pixels(22), caret.top() - Pixels(12) }
                                              : PointF { caret.left() - Pixels(22), caret.top() };
    return { origin, { Pixels(44), caret.size.height + Pixels(12) } };
}

} // namespace ui_base::text_selection
