/*
 * Selects the word under a finger, then draws draggable selection handles and an edit menu for it.
 * touch_event writes the shared TouchMemory as the finger goes down, moves and lifts;
 * touch_controls reads it when building a frame, and the handler it installs while painting writes
 * it again during a handle drag. The recorded range must equal the input's primary selection,
 * since a mismatch outside a touch or drag makes touch_controls drop the memory. So code that
 * changes the selection and wants the controls kept stores the new range straight afterwards.
 */
#include "ui-components/input/touch_edit.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "gui/context.hpp"
#include "gui/elements/anchored.hpp"
#include "gui/elements/canvas.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-base/input/element.hpp"
#include "ui-components/button/button.hpp"
#include "ui-components/i18n/strings.hpp"
#include "ui-components/popover.hpp"
#include "ui-components/root/window_state.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-components/touch_selection/overlay_builder.hpp"

namespace ui_components::input {

using ui_base::input::state::InputBaseState;
using ::text::ByteCount;
using ::text::ByteRange;
namespace ts = ui_base::text_selection;
namespace kind = ui_base::input::kind;

// Builds the menu in a fixed order. A read-only input with part of its text selected gives Copy
// and Select All; an editable masked one with text gives Paste and, unless all is selected, Select
// All; an editable empty one gives Paste alone. The result can be empty, and touch_controls then
// shows no menu.
template <typename M>
std::vector<TouchEditItem> touch_edit_items(const InputBaseState<M>& s)
{
    std::vector<TouchEditItem> items;
    auto primary = s.selections().primary_range();
    bool selection = primary.start != primary.end;
    bool editable = s.editable();
    // Cut and Copy would put hidden text on the clipboard, so either flag removes both; Paste
    // reveals nothing and stays.
    bool hidden = s.masked() || s.secret();
    if (editable && selection && !hidden)
        items.push_back({ "Input.Cut", TouchEditAction::Cut });
    if (selection && !hidden)
        items.push_back({ "Input.Copy", TouchEditAction::Copy });
    if (editable)
        items.push_back({ "Input.Paste", TouchEditAction::Paste });
    if (!s.text().empty() && !(primary.start == ByteCount() && primary.end == s.text().len()))
        items.push_back({ "Input.Select All", TouchEditAction::SelectAll });
    return items;
}

namespace {

bool only_white_space(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

gui::Point<gui::Pixels> position_of(const gui::PlatformInput& event)
{
    if (const auto* t = std::get_if<gui::TouchEvent>(&event))
        return t->position;
    if (const auto* d = std::get_if<gui::MouseDownEvent>(&event))
        return d->position;
    if (const auto* m = std::get_if<gui::MouseMoveEvent>(&event))
        return m->position;
    if (const auto* u = std::get_if<gui::MouseUpEvent>(&event))
        return u->position;
    return {};
}

// The caret boxes at both ends of the touch selection, from the last frame's layout.
template <typename M>
std::optional<std::pair<gui::Bounds<gui::Pixels>, gui::Bounds<gui::Pixels>>> handle_rects(const InputBaseState<M>& s, ByteRange range)
{
    // An empty range at each end asks for the caret box there, not for the box of the selected
    // text. If either is missing neither handle is drawn, but the memory stays, so the controls
    // return once both ends have boxes again.
    auto start = s.bounds_for_range(range.start, range.start);
    auto end = s.bounds_for_range(range.end, range.end);
    if (!start || !end)
        return std::nullopt;
    return std::pair { *start, *end };
}

// Moves the dragged end of the selection to the offset under `at`.
template <typename M>
void drag_handle(TouchMemory& memory, InputBaseState<M>& s, gui::Point<gui::Pixels> at, gui::Context<InputBaseState<M>>& cx)
{
    if (!memory.range || !memory.dragged)
        return;
    if constexpr (M::multi_line) {
        // Text areas and the code editor: the ends cross instead of stopping at each other,
        // and the text scrolls under a handle held at its top or bottom edge.
        using End = typename InputBaseState<M>::SelectionEnd;
        // The returned end is the one now held: dragging Start past End turns the drag into one of
        // End, and later moves must be applied to that end.
        End now = s.drag_selection_end(*memory.dragged == HandleKind::Start ? End::Start : End::End, at, cx);
        memory.dragged = now == End::Start ? HandleKind::Start : HandleKind::End;
        memory.range = s.selections().primary_range();
        return;
    }
    // In a single-line input the held end stops at the other one. With 2..6 selected, dragging
    // Start to 9 gives min(9, 6), the empty range 6..6, and dragging End to 1 gives max(1, 2), so
    // 2..2. The fixed end stays in the range, so dragging back opens the selection again.
    ByteCount p = ui_base::input::element::offset_for_point(s, at);
    ByteRange r = *memory.range;
    if (*memory.dragged == HandleKind::Start)
        s.select_range_directed(std::min(p, r.end), r.end, ui_base::input::state::CaretAt::Start, cx);
    else
        s.select_range(r.start, std::max(p, r.start), cx);
    memory.range = s.selections().primary_range();
}

} // namespace

// A Started touch is taken only over an enabled input, while Moved and Ended rely on
// memory->touching alone, so a finger that slides off the input keeps selecting and its lift is
// still seen. A mouse press is reported as not taken even when it clears the memory, which leaves
// it to other handlers.
template <typename M>
bool touch_event(const std::shared_ptr<TouchMemory>& memory, const gui::Entity<InputBaseState<M>>& state,
    const gui::PlatformInput& event, bool over, gui::Window& window, gui::App& app)
{
    using S = InputBaseState<M>;
    using Cx = gui::Context<S>;
    if (const auto* down = std::get_if<gui::MouseDownEvent>(&event)) {
        // A mouse press on the input ends the touch selection.
        if (over && down->button == gui::MouseButton::Left && memory->range) {
            *memory = TouchMemory {};
            window.refresh();
        }
        return false;
    }
    const auto* touch = std::get_if<gui::TouchEvent>(&event);
    if (!touch)
        return false;
    switch (touch->phase) {
    case gui::TouchPhase::Started: {
        if (!over || state.read(app).disabled())
            return false;
        state.update(app, [&](S& s, Cx& cx) {
            if (!window.input().is_focused(s.focus_handle()))
                s.focus(window, cx);
            ByteCount p = ui_base::input::element::offset_for_point(s, touch->position);
            s.move_to(p, false, cx);
            s.select_word_at(p, cx);
            // Where no word is found the touch leaves a bare caret: in "foo bar" a touch that
            // selects just the space falls back to the empty range at p. That empty range is still
            // recorded, so touch_controls draws a single handle for it.
            if (s.selections().primary().empty() || only_white_space(s.selected_text()))
                s.move_to(p, false, cx);
            *memory = TouchMemory { s.selections().primary_range(), std::nullopt, false, true };
        });
        return true;
    }
    case gui::TouchPhase::Moved:
        if (!memory->touching)
            return false;
        state.update(app, [&](S& s, Cx& cx) {
            s.select_to(ui_base::input::element::offset_for_point(s, touch->position), false, cx);
            memory->range = s.selections().primary_range();
        });
        return true;
    case gui::TouchPhase::Ended:
    case gui::TouchPhase::Cancelled:
        if (!memory->touching)
            return false;
        // Cleared before the redraw, because touch_controls withholds the menu while a touch is
        // under way. Cancelled is treated like a lift, so an interrupted touch keeps its
        // selection.
        memory->touching = false;
        state.update(app, [&](S& s, Cx& cx) {
            s.end_pointer_selection();
            if (memory->range)
                memory->menu_visible = true;
            cx.notify();
        });
        return true;
    }
    return false;
}

template <typename M>
std::vector<gui::AnyElement> touch_controls(const std::shared_ptr<TouchMemory>& memory,
    const gui::Entity<InputBaseState<M>>& state, gui::Window& window, gui::App& app)
{
    using S = InputBaseState<M>;
    using Cx = gui::Context<S>;
    std::vector<gui::AnyElement> out;
    const S& s = state.read(app);
    // An edit, a key or a click that moved the selection away retires the controls.
    if (memory->range && !memory->touching && !memory->dragged && *memory->range != s.selections().primary_range())
        *memory = TouchMemory {};
    if (!memory->range)
        return out;
    auto rects = handle_rects(s, *memory->range);
    if (!rects)
        return out;
    const auto& theme = theme::Theme::global(app);
    auto weak = state.downgrade();
    auto [start_rect, end_rect] = *rects;
    // Equal caret boxes mean an empty selection, shown with the End handle alone.
    bool collapsed = start_rect == end_rect;

    // The handles, with their drags, drawn and hit-tested above the window's content.
    gui::Hsla handle_color = theme.color(theme::ColorSlot::Caret);
    // The rects are copied, so hit tests use the positions painted in this frame. The state is
    // held weakly: the handler does not keep a closed input alive, and does nothing once the
    // upgrade fails.
    auto paint = [memory, weak, start_rect, end_rect, collapsed, handle_color](gui::Bounds<gui::Pixels>, gui::Window& w, gui::App&) {
        std::vector<std::pair<HandleKind, gui::Bounds<gui::Pixels>>> handles { { HandleKind::End, end_rect } };
        // Start goes in front, and the press loop takes the first handle containing the point, so
        // Start wins where the two hit areas overlap.
        if (!collapsed)
            handles.insert(handles.begin(), { HandleKind::Start, start_rect });
        for (const auto& [kind, rect] : handles)
            ts::paint_selection_handle(kind, rect, handle_color, w);
        w.input().on_mouse_event([memory, weak, handles, redraw = w.redraw_current_view()](
                                     const gui::PlatformInput& event, gui::DispatchContext& dcx) {
            if (dcx.phase() != gui::DispatchPhase::Bubble)
                return;
            auto strong = weak.upgrade();
            if (!strong)
                return;
            auto at = position_of(event);
            const auto* touch = std::get_if<gui::TouchEvent>(&event);
            bool begins = std::holds_alternative<gui::MouseDownEvent>(event) || (touch && touch->phase == gui::TouchPhase::Started);
            bool moves = (std::holds_alternative<gui::MouseMoveEvent>(event) && std::get<gui::MouseMoveEvent>(event).dragging())
                || (touch && touch->phase == gui::TouchPhase::Moved);
            bool ends = std::holds_alternative<gui::MouseUpEvent>(event)
                || (touch && (touch->phase == gui::TouchPhase::Ended || touch->phase == gui::TouchPhase::Cancelled));
            if (begins) {
                for (const auto& [kind, rect] : handles)
                    if (ts::handle_hit_area(kind, rect).contains(at)) {
                        memory->dragged = kind;
                        // With the caret centre at (100, 20) and the finger at (104, 48) the
                        // offset is (-4, -28); a later move to (124, 48) then looks up the text at
                        // (120, 20). Without the offset the drag would pick the text under the
                        // finger.
                        memory->drag_offset = rect.center() - at;
                        memory->menu_visible = false;
                        redraw(*dcx.window());
                        // touch_event answers a press over the input by selecting a word or by
                        // clearing the memory, so a press on a handle must not travel on to it.
                        dcx.prevent_default();
                        dcx.stop_propagation();
                        return;
                    }
            } else if (moves && memory->dragged) {
                // The condition is memory->dragged, not the handles of this frame, so a Start
                // handle goes on being dragged after the selection has collapsed and only End is
                // painted.
                strong->update(*dcx.app(), [&](S& st, Cx& cx) { drag_handle(*memory, st, at + memory->drag_offset, cx); });
                dcx.stop_propagation();
            } else if (ends && memory->dragged) {
                // Released before the redraw: while dragged is set, touch_controls returns the
                // handles without the menu.
                memory->dragged.reset();
                strong->update(*dcx.app(), [](S& st, Cx&) { st.end_selection_end_drag(); });
                memory->menu_visible = true;
                redraw(*dcx.window());
                dcx.stop_propagation();
            }
        });
    };
    gui::Size<gui::Pixels> viewport = window.viewport_size();
    out.push_back(gui::AnyElement(gui::deferred(gui::AnyElement(gui::anchored()
                                                       .position({ gui::px(0), gui::px(0) })
                                                       .child(gui::AnyElement(gui::canvas(paint).w(viewport.width).h(viewport.height)))))
                                      .priority(root::popup_priority)));

    auto items = touch_edit_items(s);
    if (!memory->menu_visible || memory->touching || memory->dragged || items.empty())
        return out;
    touch_selection::TouchState touch;
    touch.start = start_rect;
    touch.end = end_rect;
    touch.selection = true;
    touch.menu = true;
    std::vector<touch_selection::EditMenuItem> entries;
    for (const auto& item : items) {
        TouchEditAction action = item.action;
        entries.push_back({ i18n::label(item.key), [memory, weak, action](gui::Window& w, gui::App& a) {
                               auto strong = weak.upgrade();
                               if (!strong)
                                   return;
                               strong->update(a, [&](S& st, Cx& cx) {
                                   switch (action) {
                                   case TouchEditAction::Cut:
                                       st.cut(w, cx);
                                       break;
                                   case TouchEditAction::Copy:
                                       st.copy(w, cx, nullptr);
                                       break;
                                   case TouchEditAction::Paste:
                                       st.paste(w, cx);
                                       break;
                                   case TouchEditAction::SelectAll:
                                       st.select_all(w, cx);
                                       // Cut, Copy and Paste drop the memory, and with it the
                                       // handles and menu. Select All keeps them, so the range has
                                       // to follow the new selection, or the next touch_controls
                                       // call would find a mismatch and clear it.
                                       memory->range = st.selections().primary_range();
                                       cx.notify();
                                       return;
                                   }
                                   *memory = TouchMemory {};
                                   cx.notify();
                               });
                           } });
    }
    if (auto anchor = touch_selection::menu_anchor(touch))
        out.push_back(touch_selection::edit_menu("input-touch-selection", std::move(entries), *anchor, window, app));
    return out;
}

// The template bodies live in this .cpp, so other translation units can link only against the
// modes instantiated here. A further mode needs all three functions instantiated for it.
template std::vector<TouchEditItem> touch_edit_items(const InputBaseState<kind::InputMode>&);
template std::vector<TouchEditItem> touch_edit_items(const InputBaseState<kind::TextareaMode>&);
template bool touch_event(const std::shared_ptr<TouchMemory>&, const gui::Entity<InputBaseState<kind::InputMode>>&,
    const gui::PlatformInput&, bool, gui::Window&, gui::App&);
template bool touch_event(const std::shared_ptr<TouchMemory>&, const gui::Entity<InputBaseState<kind::TextareaMode>>&,
    const gui::PlatformInput&, bool, gui::Window&, gui::App&);
template std::vector<gui::AnyElement> touch_controls(const std::shared_ptr<TouchMemory>&,
    const gui::Entity<InputBaseState<kind::InputMode>>&, gui::Window&, gui::App&);
template std::vector<gui::AnyElement> touch_controls(const std::shared_ptr<TouchMemory>&,
    const gui::Entity<InputBaseState<kind::TextareaMode>>&, gui::Window&, gui::App&);
template std::vector<TouchEditItem> touch_edit_items(const InputBaseState<kind::EditorMode>&);
template bool touch_event(const std::shared_ptr<TouchMemory>&, const gui::Entity<InputBaseState<kind::EditorMode>>&,
    const gui::PlatformInput&, bool, gui::Window&, gui::App&);
template std::vector<gui::AnyElement> touch_controls(const std::shared_ptr<TouchMemory>&,
    const gui::Entity<InputBaseState<kind::EditorMode>>&, gui::Window&, gui::App&);

} // namespace ui_components::input
