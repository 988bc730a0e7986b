/*
 * Connects a selectable text view to the selection state of its window. At each paint
 * `participate` registers the text and stores a weak link to the window selection in its state;
 * `select_unit` later follows that link to hand over a word or line press. Changes come back
 * through `on_selection_changed`, which updates the view's own fields and gives up its press when
 * a drag takes over. The link listener and the copy action read the resulting selection.
 */
#include "ui-base/text/selection_adapter.hpp"

#include "base/utf8.hpp"
#include "gui/context.hpp"
#include "gui/window.hpp"

namespace ui_base::text::selection_adapter {

using text_selection::WindowSelectionState;

namespace {

// Lives while the view keeps being painted; the registration's keep-alive points at it.
struct RenderedMarker { };

// Strips ASCII white space only, from both ends: "  a b\n" gives a = 2 and b = 5, so "a b". Input
// that is all white space ends with a == b and gives an empty string.
std::string trim(std::string_view s)
{
    std::size_t a = 0, b = s.size();
    while (a < b && base::utf8::is_ascii_space(s[a]))
        ++a;
    while (b > a && base::utf8::is_ascii_space(s[b - 1]))
        --b;
    return std::string(s.substr(a, b - a));
}

// `selecting` is compared too, so the end of a drag counts as a change even when both ends stay
// put.
bool same_ends(const ElementSelection& a, const ElementSelection& b)
{
    return a.anchor_end == b.anchor_end && a.head_end == b.head_end && a.positions == b.positions
        && a.selecting == b.selecting && a.part == b.part;
}

} // namespace

bool apply_selection(ViewSelection& view, const std::optional<ElementSelection>& selection)
{
    if (!selection) {
        // Clearing reports a change only if something was held, so a second clear in a row returns
        // false.
        bool had = view.selection.has_value();
        view.selection.reset();
        return had;
    }
    bool changed = !view.selection || !same_ends(*view.selection, *selection);
    // Stored even when nothing compared has changed, so the view holds the latest value whole.
    view.selection = selection;
    return changed;
}

bool on_selection_changed(ViewSelection& view, const std::optional<ElementSelection>& selection,
    SelectableTextState& state)
{
    bool changed = apply_selection(view, selection);
    // The mark survives only when the same selection arrives again.
    if (changed || !selection)
        view.press_mark = false;
    view.drag_selecting = selection && selection->selecting;
    // Undoes what `select_unit` set up: the press, the unit text and the engaged flag go together.
    // Without a recorded press the flag is left as it is.
    if (view.drag_selecting && view.press) {
        view.press.reset();
        view.unit_text.reset();
        state.owner_engaged = false;
    }
    return true;
}

bool has_selection(const ViewSelection& view, const SelectableTextState* state)
{
    // The view's own selections count first, whatever `selectable` says; the window's selection
    // counts only for a selectable view and once it has positions.
    if (view.all_selected || view.press || view.unit_text)
        return true;
    return view.selectable && state && state->selection && state->selection->positions.has_value();
}

std::optional<std::string> link_at(
    const gui::WrappedLayout& layout, gui::Point<gui::Pixels> local, const std::vector<LinkRange>& links)
{
    auto hit = layout.index_for_position(local);
    if (!hit)
        return std::nullopt;
    std::size_t index = hit->value;
    for (const auto& link : links)
        if (link.start <= index && index < link.end)
            return link.target;
    return std::nullopt;
}

void register_link_mouse_up(gui::Window& window, LinkHost host)
{
    // The listener owns the moved host, so the layout and links it tests stay alive as long as it
    // does.
    window.input().on_mouse_event([host = std::move(host)](const gui::PlatformInput& input, gui::DispatchContext& cx) {
        const auto* up = std::get_if<gui::MouseUpEvent>(&input);
        if (!up || cx.phase() != gui::DispatchPhase::Bubble || !cx.window() || !host.layout
            || !cx.window()->input().is_hovered(host.hitbox))
            return;
        gui::Window& w = *cx.window();
        gui::App& app = *cx.app();
        // Asked at the release and not at registration, since the selection may have been made in
        // between.
        if (host.view_has_selection && host.view_has_selection(app))
            return;
        auto target = link_at(*host.layout, up->position - host.origin, host.links);
        if (!target)
            return;
        // Reached only with a link under the pointer; other releases pass on untouched to the
        // remaining listeners.
        WindowSelectionState::end_gesture_for_window(w, app);
        cx.stop_propagation();
        // A callback receives the release of any button and can tell them apart by the event; the
        // fallback opens the target for left and middle only.
        if (host.on_click)
            (*host.on_click)(*target, *up, w, app);
        else if (up->button == gui::MouseButton::Left || up->button == gui::MouseButton::Middle)
            app.platform().open_url(*target);
    });
}

void select_unit(ViewSelection& view, const gui::Entity<SelectableTextState>& state, bool triple, std::string unit,
    gui::Point<gui::Pixels> start, float start_height, gui::Point<gui::Pixels> end, float end_height,
    gui::Point<gui::Pixels> press_position, gui::Point<gui::Pixels> view_origin, gui::App& app)
{
    view.press_mark = view.all_selected = view.drag_selecting = false;
    // The press is kept relative to the view: a press at (120, 80) in a view at (100, 50) is
    // stored as (20, 30).
    view.press = PressRecord { PressKind::Press, press_position - view_origin, triple, {} };
    view.unit_text = std::move(unit);
    // Copied out of the closure so that the window selection is updated after the update of
    // `state` has ended.
    std::optional<gui::WeakEntity<WindowSelectionState>> window_state;
    state.update(app, [&](SelectableTextState& s, gui::Context<SelectableTextState>&) {
        s.owner_engaged = true;
        window_state = s.window_state;
    });
    // `participate` fills this link; without it the unit remains a selection of the view alone.
    if (!window_state)
        return;
    (void)window_state->update(app, [&](WindowSelectionState& ws, WindowSelectionState::Cx& cx) {
        if (auto range = ws.granular_range_between(state.id(), start, start_height, end, end_height, triple ? 3 : 2, cx))
            ws.set_granular_origin(std::move(*range), cx);
    });
}

void participate(gui::Window& window, gui::App& app, Participant p)
{
    // The state's id is part of the key, so several texts under one global id each get a marker of
    // their own.
    std::string key = window.global_id() + "/text-selection-participant:" + std::to_string(p.state.id().as_u64());
    auto marker = window.with_element_state<std::optional<gui::Entity<RenderedMarker>>>(
        key, [] { return std::optional<gui::Entity<RenderedMarker>> {}; },
        [&](std::optional<gui::Entity<RenderedMarker>>& m) {
            // Created on the first paint and returned again on later ones, so the registration
            // keeps pointing at the same entity.
            if (!m)
                m = app.new_entity<RenderedMarker>([](gui::Context<RenderedMarker>&) { return RenderedMarker {}; });
            return *m;
        });
    // Held weakly, so the registration does not itself prolong the life of the marker.
    p.record.keep_alive = gui::AnyWeakEntity(marker.downgrade());
    auto window_state = WindowSelectionState::lookup(window, app);
    if (!window_state)
        return;
    p.state.update(app, [&](SelectableTextState& s, gui::Context<SelectableTextState>&) {
        s.window_state = window_state->downgrade();
    });
    p.record.scope = text_selection::current_text_selection_scope(app, window.id());
    // Collected inside the update but painted after it, once the frame work has been scheduled.
    std::vector<text_selection::SelectionHandle> handles;
    window_state->update(app, [&](WindowSelectionState& ws, WindowSelectionState::Cx& cx) {
        ws.register_element(p.state.id(), p.owner_ids, p.state, p.record, cx);
        handles = ws.handles_for_element(p.state.id(), cx);
        std::vector<gui::Bounds<gui::Pixels>> areas;
        for (const auto& [kind, hitbox] : p.handle_hitboxes)
            areas.push_back(hitbox.bounds);
        auto& recorded = ws.handle_hit_regions[p.state.id().as_u64()];
        if (recorded != areas)
            recorded = std::move(areas);
    });
    WindowSelectionState::schedule_after_frame(window, app);
    for (const auto& handle : handles)
        text_selection::paint_selection_handle(handle.kind, handle.rect, p.handle_color.with_alpha(1), window);

    // The listeners hold the window selection weakly, so they never keep it alive.
    auto weak = window_state->downgrade();
    for (const auto& [kind, hitbox] : p.handle_hitboxes) {
        window.input().on_mouse_event([weak, kind, id = hitbox.id](const gui::PlatformInput& input, gui::DispatchContext& cx) {
            if (cx.phase() != gui::DispatchPhase::Bubble || !cx.window() || !cx.window()->input().is_hovered(id))
                return;
            gui::Window& w = *cx.window();
            std::optional<gui::Point<gui::Pixels>> at;
            // A touch counts only at its start and while no one has claimed the gesture; claiming
            // it here keeps others that check from taking it as well.
            if (const auto* touch = std::get_if<gui::TouchEvent>(&input);
                touch && touch->phase == gui::TouchPhase::Started && !w.input().gesture_claimed()) {
                w.input().claim_gesture();
                at = touch->position;
            } else if (const auto* down = std::get_if<gui::MouseDownEvent>(&input);
                       down && down->button == gui::MouseButton::Left) {
                at = down->position;
            }
            if (!at)
                return;
            // Stops the press from also reaching later listeners, which could treat it as a press
            // on the text under the handle.
            cx.stop_propagation();
            (void)weak.update(*cx.app(), [&](WindowSelectionState& ws, WindowSelectionState::Cx& c) {
                ws.begin_handle_drag(kind, w, *at, c);
                ws.resolve_points(c);
            });
        });
    }
}

bool copy_selection(gui::Window& window, gui::App& app)
{
    std::string text = trim(WindowSelectionState::selected_text(window, app));
    // Returning before the write leaves the clipboard's present content in place.
    if (text.empty())
        return false;
    app.platform().write_to_clipboard(gui::ClipboardItem { std::move(text) });
    return true;
}

} // namespace ui_base::text::selection_adapter
