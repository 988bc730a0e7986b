// The input's action handlers: movement and selection over every caret, deletions, Enter,
// Escape, the clipboard, undo and redo, indentation, snippets and tab stops.
#include <algorithm>
#include <unordered_set>

#include <unicode/uchar.h>

#include "gui/clipboard.hpp"
#include "gui/dispatch.hpp"
#include "base/utf8.hpp"
#include "gui/window.hpp"
#include "ui-base/input/state.hpp"

namespace ui_base::input::state {

using ::text::RopeExt;
using ::text::RowCount;

namespace {

// Hands the key event on to whoever handles it next, for the cases where an action has nothing to
// do here. The pointer may be null, and then nothing is handed on.
void pass_on(gui::DispatchContext* dispatch)
{
    if (dispatch)
        dispatch->propagate();
}

// The cast is needed because the ICU call takes a signed 32-bit code point.
bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

} // namespace

// ---- movement and selection ----

template <typename M>
void InputBaseState<M>::move(::text::Direction direction, MotionUnit unit, gui::Window&, Cx& cx, gui::DispatchContext* dispatch)
{
    switch (unit) {
    case MotionUnit::Character:
        move_by_character(direction, cx, dispatch);
        break;
    case MotionUnit::Row:
        move_vertical(direction == ::text::Direction::Forward ? 1 : -1, VerticalStart::SelectionEdge, cx);
        break;
    case MotionUnit::Page:
        move_page(direction, cx);
        break;
    }
}

// Builds a fresh list of carets from the old selections and swaps it in whole, so each target is
// worked out from the state before the move. Ids are carried over, which lets each caret be
// recognised again afterwards.
template <typename M>
void InputBaseState<M>::move_by_character(::text::Direction direction, Cx& cx, gui::DispatchContext* dispatch)
{
    const bool forward = direction == ::text::Direction::Forward;
    const auto& all = m_selections.all();
    // A lone caret already at the edge it is moving towards changes nothing, not even the undo
    // history, and the event goes on to other handlers.
    if (all.size() == 1 && all.front().empty() && cursor_offset() == (forward ? rope().len() : ByteCount())) {
        pass_on(dispatch);
        return;
    }
    history().seal_group();
    std::vector<Selection> list;
    list.reserve(all.size());
    for (const auto& s : all) {
        // A selection collapses to its edge in the direction of travel without a further step:
        // 3..7 moved forward gives a caret at 7, not 8. Only an empty one steps by a character
        // from its head.
        ByteCount target = !s.empty() ? (forward ? s.end : s.start) : forward ? next_caret_offset(s.head()) : previous_caret_offset(s.head());
        ByteCount at = clip_caret_offset(target, Bias::Left);
        list.push_back({ .goal = pixel_position_for_offset(target, false), .id = s.id, .start = at, .end = at });
    }
    // Normalizing comes after the whole list is in place, because separate carets can end up at
    // the same offset once they have moved.
    m_selections.set_if_nonempty(std::move(list));
    m_selections.normalize();
    m_caret_affinity = false;
    scroll_to_offset(cursor_offset(), ScrollBound::Either);
    reset_blink_cursor(cx);
    cx.notify();
}

// Moves each selection by delta display rows, negative being up, and leaves a caret. The goal
// holds the wanted horizontal position. It is stored back unchanged by the move, so a caret that
// crosses a short row returns to its old column on the next long one.
template <typename M>
void InputBaseState<M>::move_vertical(std::int64_t delta, VerticalStart start, Cx& cx)
{
    reset_blink_cursor(cx);
    history().seal_group();
    std::vector<Selection> list;
    list.reserve(m_selections.size());
    bool primary_affinity = false;
    // Carets are matched by id because the affinity member holds a single value, that of the
    // primary. The loop picks out the primary's result, and it is stored only after the loop,
    // since caret_affinity_of is still being asked about the old state inside it.
    const auto primary_id = m_selections.primary().id;
    for (const auto& s : m_selections.all()) {
        ByteCount p;
        std::optional<SelectionGoal> goal;
        bool affinity;
        if (start == VerticalStart::SelectionEdge && !s.empty()) {
            if (delta < 0) {
                // Moving up from a selection starts at its start itself: starting one
                // character before it would land a column too far left.
                p = s.start;
                affinity = false;
                goal = pixel_position_for_offset(p, false);
            } else {
                // Moving down starts from the selection's end, found by stepping one byte back and
                // then to the next caret position. With an end of 7 after a one-byte character,
                // that is next_caret_offset(6), which gives 7. The test against zero keeps the
                // unsigned subtraction from wrapping.
                p = next_caret_offset(s.end > ByteCount() ? s.end - ByteCount(1) : ByteCount());
                affinity = caret_affinity_at(p);
                goal = pixel_position_for_offset(p, affinity);
            }
        } else {
            // Here the head itself is the start, and a goal left by an earlier vertical move is
            // reused. This branch also serves paging, which passes Head even when there is a
            // selection.
            p = s.head();
            goal = s.goal;
            affinity = caret_affinity_of(s.id);
        }
        if (!goal)
            goal = pixel_position_for_offset(p, affinity);
        auto [t, a] = move_offset_vertically(p, goal, affinity, delta);
        ByteCount at = clip_caret_offset(t, Bias::Left);
        // The goal kept is the one aimed at, not the position reached, so that a stop on a short
        // row does not overwrite it.
        list.push_back({ .goal = goal, .id = s.id, .start = at, .end = at });
        if (s.id == primary_id)
            primary_affinity = a;
    }
    m_caret_affinity = primary_affinity;
    m_selections.set_if_nonempty(std::move(list));
    m_selections.normalize();
    scroll_to_offset(cursor_offset(), delta >= 0 ? ScrollBound::Down : ScrollBound::Up);
    reset_blink_cursor(cx);
    cx.notify();
}

// Turns a page into a count of whole rows and leaves the rest to move_vertical. Before the first
// layout, or with a line height that is not positive, there is nothing to divide by and the key
// does nothing.
template <typename M>
void InputBaseState<M>::move_page(::text::Direction direction, Cx& cx)
{
    if (!m_view.last_layout || m_view.last_layout->line_height <= 0)
        return;
    // The fraction is cut off below: a viewport of 450 with rows of 20 gives 22.5, so the caret
    // moves 22 rows.
    double rows = static_cast<double>(m_view.viewport_height) / static_cast<double>(m_view.last_layout->line_height);
    std::int64_t page = 0;
    // Converting a double outside the range of int64 is undefined, so values near 2^63 are capped
    // first. Capping at INT64_MAX also leaves a number that can be negated for paging up.
    if (rows >= 9.2e18)
        page = INT64_MAX;
    else if (rows == rows)
        page = static_cast<std::int64_t>(rows);
    move_vertical(direction == ::text::Direction::Forward ? page : -page, VerticalStart::Head, cx);
}

// Shared body for moves that depend on the head alone: target maps an old head to a new offset,
// and every selection collapses to a caret there. The affinity given applies to the primary caret,
// and bound tells the scroll which edge matters.
template <typename M>
void InputBaseState<M>::move_carets(const std::function<ByteCount(ByteCount)>& target, bool affinity, ScrollBound bound, Cx& cx)
{
    history().seal_group();
    std::vector<Selection> list;
    list.reserve(m_selections.size());
    for (const auto& s : m_selections.all()) {
        ByteCount t = target(s.head());
        ByteCount at = clip_caret_offset(t, Bias::Left);
        list.push_back({ .goal = pixel_position_for_offset(t, false), .id = s.id, .start = at, .end = at });
    }
    m_selections.set_if_nonempty(std::move(list));
    m_selections.normalize();
    m_caret_affinity = affinity;
    scroll_to_offset(cursor_offset(), bound);
    reset_blink_cursor(cx);
    cx.notify();
}

// Shared body for moves that extend: the tail stays while the head goes where target sends it. The
// two affinities are separate because one is used to measure the goal column and the other becomes
// the state of the caret.
template <typename M>
void InputBaseState<M>::extend_selections(const std::function<ByteCount(ByteCount)>& target, bool goal_affinity, bool affinity, Cx& cx)
{
    history().seal_group();
    reset_blink_cursor(cx);
    std::vector<Selection> list;
    list.reserve(m_selections.size());
    for (auto s : m_selections.all()) {
        s.set_head(clip_caret_offset(target(s.head()), Bias::Left), std::nullopt);
        // The new range is snapped to the inline tokens, which can move the head again. The goal
        // is therefore measured from s.head() after start and end have been written back.
        auto r = snap_range_to_tokens(s.range());
        s.start = r.start;
        s.end = r.end;
        s.goal = pixel_position_for_offset(s.head(), goal_affinity);
        list.push_back(s);
    }
    m_caret_affinity = affinity;
    m_selections.set_if_nonempty(std::move(list));
    m_selections.normalize();
    scroll_to_offset(cursor_offset(), ScrollBound::Either);
    cx.notify();
}

// Extends every selection by delta rows, with the tails left in place. As in move_vertical, the
// affinity found for the primary is stored only once all selections have been computed.
template <typename M>
void InputBaseState<M>::select_vertical(std::int64_t delta, Cx& cx)
{
    reset_blink_cursor(cx);
    history().seal_group();
    std::vector<Selection> list;
    bool primary_affinity = false;
    const auto primary_id = m_selections.primary().id;
    for (auto s : m_selections.all()) {
        ByteCount h = s.head();
        bool a = caret_affinity_of(s.id);
        // A selection without a goal aims at its head's column, not at the row start.
        if (!s.goal)
            s.goal = pixel_position_for_offset(h, a);
        auto [t, a2] = move_offset_vertically(h, s.goal, a, delta);
        // If the head is still in the same display row there was no row to go to, so the selection
        // runs on to the very start or end of the text. With the head at 3 in the first row,
        // moving up takes it to 0. Rows can be compared only when there is a layout.
        if (m_view.last_layout && display_row_of(h, a) == display_row_of(t, a2)) {
            t = delta < 0 ? ByteCount() : rope().len();
            a2 = false;
        }
        if (s.id == primary_id)
            primary_affinity = a2;
        s.set_head(clip_caret_offset(t, Bias::Left), std::nullopt);
        auto r = snap_range_to_tokens(s.range());
        s.start = r.start;
        s.end = r.end;
        list.push_back(s);
    }
    m_caret_affinity = primary_affinity;
    m_selections.set_if_nonempty(std::move(list));
    m_selections.normalize();
    scroll_to_offset(cursor_offset(), ScrollBound::Either);
    cx.notify();
}

template <typename M>
void InputBaseState<M>::select_all(gui::Window&, Cx& cx)
{
    history().seal_group();
    // The other selections go first, so that the range set next is the only one left.
    m_selections.keep_only_primary();
    set_primary_range(ByteCount(), rope().len());
    cx.notify();
}

// Adds a caret one step above or below each existing one, keeping those already there. With carets
// in rows 1 and 2 of one column, going down adds only row 3, because the caret from row 1 would
// land on the one in row 2.
template <typename M>
void InputBaseState<M>::push_vertical_carets(std::int64_t direction, gui::Window&, Cx& cx)
{
    reset_blink_cursor(cx);
    history().seal_group();
    struct Entry {
        std::optional<SelectionGoal> goal;
        ByteCount head;
        bool affinity;
    };
    // The heads are copied before any caret is added, so the loop below does not walk a list it is
    // changing and new carets do not breed further ones in the same call.
    std::vector<Entry> snapshot;
    std::unordered_set<std::uint64_t> occupied;
    for (const auto& s : m_selections.all()) {
        snapshot.push_back({ s.goal, s.head(), caret_affinity_of(s.id) });
        occupied.insert(s.head().value);
    }
    std::optional<ByteCount> last;
    for (const auto& e : snapshot) {
        auto goal = e.goal ? e.goal : pixel_position_for_offset(e.head, false);
        ByteCount t = move_offset_vertically(e.head, goal, e.affinity, direction).first;
        // An unchanged offset means there is no row in that direction, and an occupied one would
        // give two carets in one place.
        if (t == e.head || occupied.contains(t.value))
            continue;
        occupied.insert(t.value);
        // The new caret inherits the goal, so repeating the action keeps to the original column
        // even across short rows.
        Selection caret { goal, 0, t, t, false };
        m_selections.add(caret);
        last = t;
    }
    // The view follows the caret added last. When none was added it stays where it is.
    if (last)
        scroll_to_offset(*last, ScrollBound::Either);
    cx.notify();
}

// ---- deletions ----

template <typename M>
void InputBaseState<M>::delete_by(Deletion deletion, gui::Window& window, Cx& cx, gui::DispatchContext* dispatch)
{
    // Deletion works by first stretching each empty selection over the text to remove, then
    // replacing the selections with nothing. Selections that were not empty are removed as they
    // stand, whatever the kind of deletion asked for.
    if (!editable())
        return;
    // Backspace with a single caret at the start of the text has nothing to remove, so the event
    // is offered to other handlers.
    if (deletion == Deletion::Backward && m_selections.size() == 1 && m_selections.primary().empty()
        && cursor_offset() == ByteCount()) {
        pass_on(dispatch);
        return;
    }
    // The copy is taken before the ranges are stretched, since undo has to bring back the carets
    // the user had and not the widened ranges.
    std::vector<Selection> before = m_selections.all();
    bool all_carets = std::all_of(before.begin(), before.end(), [](const Selection& s) { return s.empty(); });
    // Plain Backspace and Delete on carets get kinds of their own, so the history can tell a run
    // of them from other edits. Removing a selection, a word or part of a line counts as Isolated.
    EditKind kind = EditKind::Isolated;
    if (deletion == Deletion::Backward && all_carets)
        kind = EditKind::DeleteBackward;
    else if (deletion == Deletion::Forward && all_carets)
        kind = EditKind::DeleteForward;

    // Gives the other end of the range to delete for a caret at h. It may lie on either side of h,
    // or be h itself when there is nothing to remove.
    auto target = [&](ByteCount h) -> ByteCount {
        switch (deletion) {
        case Deletion::Backward:
            return previous_caret_offset(h);
        case Deletion::Forward:
            return next_caret_offset(h);
        case Deletion::ToPreviousWordStart:
            return previous_word_start(h);
        case Deletion::ToNextWordEnd: {
            // Masked text goes straight to the word rule, without the character after the caret
            // being examined.
            if (m_masked)
                return next_word_end(h);
            auto c = rope().char_at(h);
            if (!c)
                return next_word_end(h);
            // A carriage return and line feed pair is removed as one break of two bytes. At the
            // end of the text char_at yields nothing, which compares unequal to the line feed, so
            // a lone carriage return counts as one byte.
            if (*c == U'\r')
                return h + ByteCount(rope().char_at(h + ByteCount(1)) == U'\n' ? 2 : 1);
            if (*c == U'\n')
                return h + ByteCount(1);
            // A run of blanks is removed by itself, without the word after it, and stops before a
            // line break. In "  foo" with the caret at 0, only the two spaces go.
            if (is_white_space(*c)) {
                ByteCount t = h;
                while (auto d = rope().char_at(t)) {
                    if (*d == U'\r' || *d == U'\n' || !is_white_space(*d))
                        break;
                    // Encoding the character again gives its length in UTF-8, because offsets
                    // count bytes: an ideographic space takes three, a plain one takes one.
                    std::string one;
                    base::utf8::append(one, *d);
                    t += ByteCount(one.size());
                }
                return t;
            }
            return next_word_end(h);
        }
        // At the start of a line the deletion reaches back over the break before it, so repeating
        // the action joins lines instead of stalling. For a line starting at 2, a caret at 5
        // removes 2..5, while a caret at 2 starts from offset 1, clipped to a character boundary.
        // At offset 0 nothing is removed.
        case Deletion::ToBeginningOfLine: {
            ByteCount s = line_start_at(h);
            return s == h ? (h > ByteCount() ? RopeExt::clip_offset(rope(), h - ByteCount(1), Bias::Left) : ByteCount()) : s;
        }
        // The mirror case: at the end of a line the deletion takes in what follows. The offset is
        // held to the text's length and clipped to the right, so a character of several bytes goes
        // whole.
        case Deletion::ToEndOfLine: {
            ByteCount e = line_end_at(h);
            return e == h ? RopeExt::clip_offset(rope(), std::min(rope().len(), h + ByteCount(1)), Bias::Right) : e;
        }
        }
        return h;
    };
    std::vector<Selection> ranges;
    ranges.reserve(before.size());
    for (auto s : before) {
        if (s.empty()) {
            ByteCount h = s.head();
            ByteCount t = target(h);
            s.start = std::min(h, t);
            s.end = std::max(h, t);
        }
        ranges.push_back(s);
    }
    // The transaction ties the edit to the selections before and after it. They are recorded
    // twice: first with the old carets on both sides, then with those that resulted.
    history().begin_transaction(kind);
    history().record_selections(before, before);
    m_selections.set_if_nonempty(std::move(ranges));
    history().pending_edit_kind = kind;
    // Word and line deletions run quietly, while Backspace and Delete do not. The previous value
    // is kept and put back after the edit, so an outer setting survives.
    bool quiet = std::exchange(m_quiet_replace, deletion != Deletion::Backward && deletion != Deletion::Forward);
    if constexpr (M::multi_line) {
        replace_text_in_range(std::nullopt, "", window, cx);
    } else {
        // Single-line inputs delete only at the primary selection.
        m_selections.keep_only_primary();
        replace_text_in_range(std::nullopt, "", window, cx);
    }
    m_quiet_replace = quiet;
    history().record_selections(before, m_selections.all());
    history().end_transaction();
    reset_blink_cursor(cx);
}

// ---- Enter and Escape ----

template <typename M>
void InputBaseState<M>::enter(EnterModifiers modifiers, gui::Window& window, Cx& cx, gui::DispatchContext* dispatch)
{
    const bool secondary = has(modifiers, EnterModifiers::Secondary);
    const bool shift = has(modifiers, EnterModifiers::Shift);
    // The submitting path: it inserts no text, closes the undo group, lets the event travel on and
    // reports the key press with its modifiers.
    auto submit = [&] {
        m_enter_marker = false;
        history().seal_group();
        pass_on(dispatch);
        cx.emit(InputEvent { InputEvent::Kind::PressEnter, secondary, shift });
    };
    // Enter with the secondary modifier submits in every input, and a single-line input submits
    // whatever the modifiers.
    if (secondary || !M::multi_line) {
        submit();
        return;
    }
    // With this setting plain Enter submits and Shift+Enter breaks the line. Without it both break
    // the line. The marker is up while the line break is being inserted and is taken down on each
    // way out.
    if (m_submit_on_enter) {
        m_enter_marker = shift;
        if (!shift) {
            submit();
            return;
        }
    } else {
        m_enter_marker = true;
    }
    // When the caret's surroundings call for a bracket expansion, it supplies both the text and
    // the final caret offset. The caret is set after the replacement, which would otherwise leave
    // it where the edit put it.
    if (auto expansion = bracket_expansion(cx.app())) {
        replace_text_in_range_quiet(std::nullopt, expansion->first, window, cx);
        m_caret_affinity = false;
        set_caret(expansion->second);
        update_goal();
        reset_blink_cursor(cx);
        m_enter_marker = false;
        cx.emit(InputEvent { InputEvent::Kind::PressEnter, secondary, shift });
        cx.notify();
        return;
    }
    // The indentation is worked out once, from the primary cursor, and the same text goes in at
    // every caret.
    std::string text = "\n"
        + (std::holds_alternative<mode::CodeEditorSetting>(m_mode) ? code_editor_indent(cursor_offset(), cx.app())
                                                                   : m_mode_data.newline_indent(rope(), cursor_offset()));
    if (m_selections.size() == 1) {
        replace_text_in_range_quiet(std::nullopt, text, window, cx);
    } else {
        // Normalizing first brings the selections into order before each becomes an edit of its
        // own.
        m_selections.normalize();
        std::vector<Edit> edits;
        for (const auto& s : m_selections.all())
            edits.push_back({ s.range(), text });
        apply_edits(std::move(edits), window, cx);
    }
    reset_blink_cursor(cx);
    m_enter_marker = false;
    cx.emit(InputEvent { InputEvent::Kind::PressEnter, secondary, shift });
}

template <typename M>
void InputBaseState<M>::escape(gui::Window& window, Cx& cx, gui::DispatchContext* dispatch)
{
    // Escape works in layers. Ending a snippet and ending a composition do not use up the key, but
    // reducing several selections to the primary does, so a second press is needed to get to
    // clearing.
    end_snippet();
    if (m_selections.size() > 1) {
        history().seal_group();
        m_selections.keep_only_primary();
        cx.notify();
        return;
    }
    if (m_marked_range)
        end_composition(window, cx);
    // Where clearing is not wanted the event goes on, for instance to a surrounding view that
    // closes on Escape.
    if (!m_clear_on_escape) {
        pass_on(dispatch);
        return;
    }
    set_value_for_action("", window, cx);
    set_primary_range(ByteCount(), ByteCount());
    scroll_to_offset(ByteCount(), ScrollBound::Either);
}

// Replaces the whole text as an isolated undo step. The disabled and read-only flags are lowered
// for the length of the edit and then put back, so a caller for whom they matter has to check
// editable() beforehand, as accessible_set_value does.
template <typename M>
void InputBaseState<M>::set_value_for_action(std::string_view text, gui::Window& window, Cx& cx)
{
    bool disabled = std::exchange(m_disabled, false);
    bool read_only = std::exchange(m_read_only, false);
    history().pending_edit_kind = EditKind::Isolated;
    // The replacement takes a UTF-16 range, so the byte range of the whole text is converted,
    // using the length before the edit.
    replace_text_in_range_quiet(range_to_utf16({ ByteCount(), rope().len() }), text, window, cx);
    cx.notify();
    m_disabled = disabled;
    m_read_only = read_only;
}

template <typename M>
void InputBaseState<M>::accessible_set_value(std::string_view text, gui::Window& window, Cx& cx)
{
    if (!editable())
        return;
    // In multi-line inputs the request is dropped when the present text exceeds 1048576 bytes
    // (1024 × 1024). It is the old text that is measured, not the new one.
    if constexpr (M::multi_line)
        if (rope().len() > ByteCount(1048576))
            return;
    set_value_for_action(text, window, cx);
    end_snippet();
    m_selections.keep_only_primary();
    // A multi-line input shows its beginning after the change, and a single-line one puts the
    // caret at the end, snapped to the right so that it does not stand inside a token.
    if constexpr (M::multi_line)
        set_caret(ByteCount());
    else
        set_caret(InlineTokens::snap_offset(inline_tokens(), rope().len(), Bias::Right));
    reset_scroll();
    cx.notify();
}

// ---- clipboard ----

namespace {
// Joins the selected pieces in text order with line feeds between them. The list is taken by value
// because it is filtered and sorted here. Bare carets are dropped, as they would add blank lines.
// paste_text can split the result again: "ab" and "cd" become "ab\ncd", one line for each of two
// carets.
std::string copied_text(const Rope& text, std::vector<Selection> selections)
{
    std::erase_if(selections, [](const Selection& s) { return s.empty(); });
    ::text::sort_by_start(selections, [](const Selection& s) { return s.start; });
    std::string out;
    for (std::size_t i = 0; i < selections.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += ::text::rope_slice_to_string(text, selections[i].range());
    }
    return out;
}
} // namespace

template <typename M>
void InputBaseState<M>::copy(gui::Window&, Cx& cx, gui::DispatchContext* dispatch)
{
    const auto& all = m_selections.all();
    // With nothing selected the clipboard keeps its content and the event goes on.
    if (std::all_of(all.begin(), all.end(), [](const Selection& s) { return s.empty(); })) {
        pass_on(dispatch);
        return;
    }
    // Masked text never reaches the clipboard from here, and the event is not handed on either.
    if (m_masked)
        return;
    cx.app().platform().write_to_clipboard(gui::ClipboardItem { copied_text(rope(), all) });
}

template <typename M>
void InputBaseState<M>::cut(gui::Window& window, Cx& cx)
{
    const auto& all = m_selections.all();
    if (m_masked || std::all_of(all.begin(), all.end(), [](const Selection& s) { return s.empty(); }))
        return;
    // The text is copied before the edit, which removes it from the rope.
    cx.app().platform().write_to_clipboard(gui::ClipboardItem { copied_text(rope(), all) });
    history().pending_edit_kind = EditKind::Isolated;
    replace_text_in_range_quiet(std::nullopt, "", window, cx);
}

// Takes the clipboard's text at once if the platform has it. Otherwise it waits in a task and
// applies the answer later through the same paste_text.
template <typename M>
void InputBaseState<M>::paste(gui::Window& window, Cx& cx)
{
    if (!editable())
        return;
    if (auto item = cx.app().platform().read_from_clipboard()) {
        paste_text(item->text, window, cx);
        return;
    }
    // Nothing ready: ask the clipboard's owner, and paste what it sends only into the input
    // as it was asked, still editable, focused, with the same text and carets.
    auto read = gui::read_clipboard_async(cx.app().platform());
    // The state is noted before the task starts, so that the comparison after the wait covers
    // everything that happened in between.
    PasteSnapshot asked = paste_snapshot();
    // The task holds only a weak handle, so a pending read does not keep the input alive.
    cx.spawn_in(window,
          [read = std::move(read), asked](gui::WeakEntity<InputBaseState> self, gui::AsyncWindowContext& async) mutable -> gui::Task<void> {
              auto answer = co_await std::move(read);
              // The outer check covers a read that gave no answer, the inner one an answer without
              // an item.
              if (!answer || !*answer)
                  co_return;
              std::string text = (*answer)->text;
              // A window or input gone by now drops the paste without a word.
              (void)async.update_in_window(self, [&](InputBaseState& s, gui::Window& w, Cx& c) {
                  if (s.editable() && w.input().is_focused(s.focus_handle()) && s.paste_snapshot() == asked)
                      s.paste_text(text, w, c);
              });
          })
        .detach();
}

// Inserts text in one of three ways: with its line feeds removed in a single-line input, one line
// per selection when the counts agree, or whole in all other cases.
template <typename M>
void InputBaseState<M>::paste_text(const std::string& text, gui::Window& window, Cx& cx)
{
    if (text.empty())
        return;
    history().pending_edit_kind = EditKind::Isolated;
    if constexpr (!M::multi_line) {
        std::string joined = text;
        // Lines are joined with nothing between them, so "a\nb" becomes "ab".
        std::erase(joined, '\n');
        replace_text_in_range_quiet(std::nullopt, joined, window, cx);
        return;
    }
    // This has to come before the counts are compared, since normalizing can change the number of
    // selections.
    if (m_selections.size() > 1)
        m_selections.normalize();
    std::vector<std::string> pieces;
    std::size_t from = 0;
    // The split keeps empty pieces, so n line feeds give n + 1 of them. "a\nb\n" makes three, the
    // last one empty, and so does not match two selections.
    while (true) {
        auto at = text.find('\n', from);
        if (at == std::string::npos) {
            pieces.push_back(text.substr(from));
            break;
        }
        pieces.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    if (m_selections.size() > 1 && m_selections.size() == pieces.size()) {
        // The selections are sorted so that the first line goes to the topmost one, whatever order
        // they are held in.
        std::vector<Selection> sorted = m_selections.all();
        ::text::sort_by_start(sorted, [](const Selection& s) { return s.start; });
        std::vector<Edit> edits;
        for (std::size_t i = 0; i < sorted.size(); ++i)
            edits.push_back({ sorted[i].range(), pieces[i] });
        apply_edits(std::move(edits), window, cx);
    } else {
        replace_text_in_range_quiet(std::nullopt, text, window, cx);
    }
    scroll_to_offset(cursor_offset(), ScrollBound::Either);
}

// ---- undo and redo ----

template <typename M>
void InputBaseState<M>::undo_redo(UndoDirection direction, gui::Window& window, Cx& cx)
{
    // Takes one step from the history and replays its edits, then restores in turn the tokens of
    // each edit, the selections and the auto pairs. The selections must wait for the text, because
    // their offsets refer to the text after the whole step.
    if (!editable())
        return;
    auto step = direction == UndoDirection::Undo ? history().pop_undo() : history().pop_redo();
    if (!step)
        return;
    // Tokens matter if the input has them now or if any edit in the step carries some, since an
    // undo can bring back tokens after the list has gone.
    bool with_tokens = m_inline_tokens.has_value()
        || std::any_of(step->edits.begin(), step->edits.end(), [](const ::text::UndoEdit& e) { return e.tokens.has_value(); });
    bool publish_saved = m_publish_edits;
    // Text and tokens are restored one after the other, so publishing is held back until both
    // agree. Otherwise a listener could be told of text whose tokens are still missing.
    if (with_tokens) {
        m_publish_edits = false;
        m_pending_edits.clear();
        m_bypass_filters = true;
    }
    history().set_replaying(true);
    history().end_all_transactions();
    for (const auto& e : step->edits) {
        // Undo replaces what the edit wrote with what stood there before, and redo does the
        // opposite. If "x" was typed at 3, the old range is 3..3 and the new one 3..4, so undo
        // puts "" over 3..4 and redo puts "x" over 3..3.
        ByteRange range = direction == UndoDirection::Undo ? e.new_range : e.old_range;
        const std::string& text = direction == UndoDirection::Undo ? e.old_text : e.new_text;
        history().pending_edit_kind = EditKind::Isolated;
        // The filters are switched off for each replayed edit, so text from the history comes back
        // exactly as recorded.
        bool bypass = std::exchange(m_bypass_filters, true);
        replace_text_in_range_quiet(range_to_utf16(range), text, window, cx);
        m_bypass_filters = bypass;
        // The tokens come back with their text.
        if (e.tokens || m_inline_tokens) {
            if (!m_inline_tokens)
                m_inline_tokens.emplace();
            const TokenList& back = direction == UndoDirection::Undo ? e.tokens ? e.tokens->removed : TokenList {}
                                                                     : e.tokens ? e.tokens->inserted : TokenList {};
            // The text is already in place at this point, so the range given has the length of the
            // new text and the change in length is zero. Only the tokens inside it are exchanged.
            InlineTokens::apply_edit(*m_inline_tokens, { range.start, range.start + ByteCount(text.size()) }, ByteCount(text.size()), back);
        }
    }
    if (step->selections) {
        std::vector<Selection> restored = *step->selections;
        // Stored offsets are held to the current length and kept out of tokens. A caret inside a
        // token moves to its right side, while a range grows on both sides to take the token in
        // whole. The last check keeps the end from falling before the start.
        for (auto& s : restored) {
            ByteCount a = std::min(s.start, rope().len());
            ByteCount b = std::min(s.end, rope().len());
            s.start = InlineTokens::snap_offset(inline_tokens(), a, a == b ? Bias::Right : Bias::Left);
            s.end = InlineTokens::snap_offset(inline_tokens(), b, Bias::Right);
            if (s.end < s.start)
                s.end = s.start;
        }
        m_selections.set_if_nonempty(std::move(restored));
        m_selections.normalize();
    }
    if (step->auto_pairs)
        restore_auto_pairs(*step->auto_pairs);
    // The replay flag is lowered before publishing, so listeners run outside the replay. All edits
    // go out in one publication, or are dropped if publishing was off when the step began.
    if (with_tokens) {
        m_marked_range.reset();
        history().set_replaying(false);
        m_bypass_filters = false;
        m_publish_edits = publish_saved;
        if (m_publish_edits)
            publish(cx);
        else
            m_pending_edits.clear();
    } else {
        history().set_replaying(false);
        m_bypass_filters = false;
    }
    cx.notify();
}

// ---- indentation ----

template <typename M>
void InputBaseState<M>::indent(IndentDirection direction, IndentScope scope, gui::Window& window, Cx& cx, gui::DispatchContext* dispatch)
{
    // Collects all edits against the unchanged text, works out from them where the selections will
    // be, then applies both in one transaction. Auto-growing inputs do not indent, so the key goes
    // on to other handlers there.
    const bool outdent = direction == IndentDirection::Out;
    if (!editable() || std::holds_alternative<mode::AutoGrowSetting>(m_mode)) {
        pass_on(dispatch);
        return;
    }
    auto tabs = tab_settings();
    std::string unit = tabs.hard_tabs ? std::string("\t") : std::string(tabs.tab_size, ' ');
    const auto& all = m_selections.all();
    bool carets = std::all_of(all.begin(), all.end(), [](const Selection& s) { return s.empty(); });
    std::vector<Edit> edits;
    // Outdenting needs the whole unit at the given offset. A line with two spaces stays as it is
    // when the unit is four, and one with a tab stays when the unit is spaces. The end is held to
    // the text's length for short last lines.
    auto starts_with_unit = [&](ByteCount at) {
        return ::text::rope_slice_to_string(rope(), { at, std::min(rope().len(), at + ByteCount(unit.size())) }) == unit;
    };
    // With carets only, indenting inserts the unit at the caret, wherever in the line it stands,
    // but outdenting removes it from the start of the line. A single non-empty selection is enough
    // to switch to whole rows.
    if (scope == IndentScope::Carets && carets) {
        for (const auto& s : all) {
            if (!outdent) {
                edits.push_back({ s.range(), unit });
            } else {
                ByteCount start = line_start_at(s.head());
                if (starts_with_unit(start))
                    edits.push_back({ { start, start + ByteCount(unit.size()) }, "" });
            }
        }
    } else {
        // Several selections can touch the same row, so each row is listed once and gets a single
        // unit. The last row counts even if the selection ends at its first column.
        std::vector<std::uint64_t> rows;
        for (const auto& s : all) {
            auto a = RopeExt::offset_to_point(rope(), s.start).row.value;
            auto b = RopeExt::offset_to_point(rope(), s.end).row.value;
            for (auto r = a; r <= b; ++r)
                if (std::find(rows.begin(), rows.end(), r) == rows.end())
                    rows.push_back(r);
        }
        for (auto r : rows) {
            ByteCount start = RopeExt::line_start_offset(rope(), RowCount(r));
            if (!outdent)
                edits.push_back({ { start, start }, unit });
            else if (starts_with_unit(start))
                edits.push_back({ { start, start + ByteCount(unit.size()) }, "" });
        }
    }
    // An outdent that finds nothing to remove ends here, before an undo step is opened.
    if (edits.empty())
        return;
    // The selections follow the edits: shift each end by the edits before it.
    std::vector<Selection> selections = m_selections.all();
    // Maps an old offset to its place after the edits, whose ranges all refer to the old text. An
    // insertion at v itself pushes v along. With four spaces inserted at 0 and 10, offsets 2 and
    // 12 become 6 and 20. When 0..4 is removed, 6 becomes 2, and 2, lying inside the removed part,
    // becomes 0.
    auto follow = [&](ByteCount v) {
        std::int64_t d = 0;
        for (const auto& e : edits) {
            if (e.range.empty() ? e.range.start <= v : e.range.end <= v)
                d += static_cast<std::int64_t>(e.text.size()) - static_cast<std::int64_t>(e.range.len().value);
            else if (e.range.start < v)
                d -= static_cast<std::int64_t>((v - e.range.start).value);
        }
        return ByteCount(static_cast<std::uint64_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(v.value) + d)));
    };
    for (auto& s : selections) {
        s.start = follow(s.start);
        s.end = follow(s.end);
    }
    // The order matters: the transaction opens, the edits run, the computed selections replace
    // those the edits left behind, and only then are they recorded, so redo brings back the
    // selections seen here.
    history().begin_isolated_transaction();
    history().pending_edit_kind = EditKind::Isolated;
    apply_edits(std::move(edits), window, cx);
    m_selections.set_if_nonempty(selections);
    m_selections.normalize();
    history().record_selections({}, m_selections.all());
    history().end_transaction();
    scroll_to_offset(cursor_offset(), ScrollBound::Either);
    cx.notify();
}

template <typename M>
void InputBaseState<M>::indent_inline(IndentDirection direction, gui::Window& window, Cx& cx, gui::DispatchContext* dispatch)
{
    // Tab takes a shown inline suggestion instead of indenting.
    if constexpr (M::editor)
        if (direction == IndentDirection::In && accept_inline_completion(window, cx))
            return;
    // While a snippet is active the key belongs to it in both directions, even when there is no
    // further stop, and never falls through to indenting.
    if (m_tab_stops) {
        move_to_tab_stop(direction == IndentDirection::Out ? Backwards::Yes : Backwards::No, window, cx);
        return;
    }
    indent(direction, IndentScope::Carets, window, cx, dispatch);
}

template <typename M>
void InputBaseState<M>::search(SearchMode mode, gui::Window& window, Cx& cx, gui::DispatchContext* dispatch)
{
    if (!m_searchable || !m_open_search) {
        pass_on(dispatch);
        return;
    }
    // Replacing is offered only where the text can be changed, and a read-only input gets the
    // plain search instead. The selected text is passed as the starting query.
    m_open_search(mode == SearchMode::Replace && editable() ? SearchMode::Replace : SearchMode::Find, selected_text(), window, cx);
}

template <typename M>
void InputBaseState<M>::activate_token(gui::Window& window, Cx&)
{
    // Live tokens and a callback are enough: a presentation callback is not needed to activate.
    if (m_disabled || !tokens_live() || !m_token_renderer || !m_token_renderer->on_activate)
        return;
    // A token is activated only if the primary selection covers exactly its range. A caret beside
    // it or a wider selection does nothing.
    auto range = m_selections.primary_range();
    auto it = std::find_if(m_inline_tokens->begin(), m_inline_tokens->end(), [&](const InlineToken& t) { return t.range() == range; });
    if (it == m_inline_tokens->end())
        return;
    // Without a position on screen there is nothing to anchor the activation to, so it is dropped.
    auto box = bounds_for_range(it->start, it->end);
    if (!box)
        return;
    TokenActivation activation { *it, *box, TokenActivation::Trigger::Keyboard };
    // The callback runs later, so the closure captures its own copies and does not refer to this
    // input, which may be gone by then.
    auto renderer = m_token_renderer;
    window.defer([renderer, activation](gui::Window& w, gui::App& app) { renderer->on_activate(activation, w, app); });
}

// ---- snippets ----

namespace {
// Builds the variables for one snippet. Values given by the caller win, because try_emplace leaves
// existing names alone. The selected text is the exception and is always taken from the range.
std::map<std::string, std::string> snippet_variables(const std::string& path, const Rope& text, ByteRange range,
    const std::map<std::string, std::string>& given)
{
    std::map<std::string, std::string> vars = given;
    auto add = [&](const char* name, std::string value) { vars.try_emplace(name, std::move(value)); };
    std::string p = base::utf8::lossy(path);
    auto slash = p.rfind('/');
    // "/src/a.cpp" gives the name "a.cpp" and the directory "/src". A path without a slash is all
    // name and sets no directory.
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    if (!name.empty()) {
        add("TM_FILENAME", name);
        auto dot = name.rfind('.');
        // Only the last extension is cut: "a.tar.gz" gives "a.tar". A dot in first place does not
        // count, so ".profile" stays whole.
        add("TM_FILENAME_BASE", dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
    }
    add("TM_FILEPATH", p);
    if (slash != std::string::npos)
        add("TM_DIRECTORY", p.substr(0, slash));
    auto row = RopeExt::offset_to_position(text, range.start).row.value;
    add("TM_LINE_INDEX", std::to_string(row));
    // The row counts from zero, so the line number is one more than the index.
    add("TM_LINE_NUMBER", std::to_string(row + 1));
    vars["TM_SELECTED_TEXT"] = ::text::rope_slice_to_string(text, range);
    return vars;
}
} // namespace

template <typename M>
bool InputBaseState<M>::insert_snippets(std::vector<SnippetEdit> snippets, std::vector<PlainEdit> plain, UndoGroupStart group_start,
    UndoGroupEnd group_end, gui::Window& window, Cx& cx)
{
    // Everything is expanded and checked before the text is touched, so a false result means
    // nothing was changed. All ranges, for snippets and plain edits alike, refer to the text as it
    // is now.
    if (!editable() || snippets.empty())
        return false;
    std::stable_sort(snippets.begin(), snippets.end(), [](const SnippetEdit& a, const SnippetEdit& b) { return a.range.start < b.range.start; });
    tab_stops::TabStops stops;
    struct Recorded {
        ByteRange range;
        std::string text;
    };
    std::vector<Recorded> recorded;
    // Sorting by start lets one running sum hold the growth of all snippets before the current
    // one.
    std::int64_t snippet_change = 0;
    for (const auto& s : snippets) {
        if (s.range.start > s.range.end || s.range.end > rope().len())
            return false;
        auto expanded = snippets::Snippet::expand(s.snippet, snippet_variables(m_file_path, rope(), s.range, s.variables));
        // Finds where the snippet will stand once all edits are in. If a plain edit inserts 10
        // bytes at 0, a snippet at 20..23 starts at 30. If it expands to 15 bytes it adds 12, so a
        // following snippet at 40 starts at 62.
        std::int64_t change = snippet_change;
        for (const auto& p : plain)
            if (p.range.end <= s.range.start)
                change += static_cast<std::int64_t>(p.text.size()) - static_cast<std::int64_t>(p.range.len().value);
        auto start = static_cast<std::uint64_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(s.range.start.value) + change));
        // Stops with the same index are pooled, within a snippet and across snippets, and are
        // later selected together. For choices the last snippet with that index wins.
        for (const auto& [index, ranges] : expanded.stops)
            for (const auto& r : ranges)
                stops.stops[index].push_back({ r.start + ByteCount(start), r.end + ByteCount(start) });
        for (auto& [index, list] : expanded.choices)
            stops.choices[index] = list;
        snippet_change += static_cast<std::int64_t>(expanded.text.size()) - static_cast<std::int64_t>(s.range.len().value);
        recorded.push_back({ s.range, std::move(expanded.text) });
    }
    for (auto& p : plain)
        recorded.push_back({ p.range, std::move(p.text) });
    std::stable_sort(recorded.begin(), recorded.end(), [](const Recorded& a, const Recorded& b) {
        return std::pair(a.range.start, a.range.end) < std::pair(b.range.start, b.range.end);
    });
    // Edits may touch but not overlap: 0..3 and 3..5 pass, 0..3 and 2..5 do not. Equal ranges are
    // refused too, as two insertions at one offset would have no defined order.
    for (std::size_t i = 1; i < recorded.size(); ++i)
        if (recorded[i].range.start < recorded[i - 1].range.end || recorded[i].range == recorded[i - 1].range)
            return false;
    // A snippet still active is ended first, because its stops refer to the text before these
    // edits.
    end_snippet();
    history().seal_group();
    if (group_start == UndoGroupStart::Join)
        history().set_merge_next(true);
    std::vector<Edit> edits;
    for (auto it = recorded.rbegin(); it != recorded.rend(); ++it)
        edits.push_back({ it->range, std::move(it->text) });
    history().pending_edit_kind = EditKind::Isolated;
    apply_edits(std::move(edits), window, cx);
    // The stops already hold offsets in the finished text, so they are installed only after the
    // edits. Starting from 0, the move below selects the lowest index above 0.
    stops.current = 0;
    m_tab_stops = std::move(stops);
    move_to_tab_stop(Backwards::No, window, cx);
    history().set_merge_next(group_end == UndoGroupEnd::Open);
    return true;
}

// Returns whether a snippet was active, not whether the caret moved, so at the last stop it is
// still true.
template <typename M>
bool InputBaseState<M>::move_to_tab_stop(Backwards backwards, gui::Window&, Cx& cx)
{
    if (!m_tab_stops)
        return false;
    auto& stops = m_tab_stops->stops;
    std::optional<std::uint32_t> next;
    if (backwards == Backwards::No) {
        // Indices need not be consecutive. With stops 1, 2 and 5 and the current one at 2, forward
        // finds 5 and backward finds 1, neither of them the current stop.
        auto it = stops.upper_bound(m_tab_stops->current);
        if (it != stops.end())
            next = it->first;
    } else {
        auto it = stops.lower_bound(m_tab_stops->current);
        if (it != stops.begin())
            next = std::prev(it)->first;
    }
    if (!next)
        return true;
    m_tab_stops->current = *next;
    m_tab_stops->choice = 0;
    m_tab_stops->choices_hidden = false;
    // The ranges are copied because ending the snippet below can destroy the map they live in. The
    // final stop is still selected, but the snippet is over by then.
    std::vector<ByteRange> ranges = stops.at(*next);
    if (*next == snippets::final_stop)
        end_snippet();
    if (ranges.empty())
        return true;
    select_range(ranges.front().start, ranges.front().end, cx);
    // The first range is selected on its own, and the others join it as extra selections, so
    // typing fills all of them at once.
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        auto r = snap_range_to_tokens(ranges[i]);
        ByteCount s = clip_caret_offset(r.start, Bias::Left);
        // An empty range is clipped to the left at both ends so that it remains a caret, while a
        // filled one is clipped outwards at its end.
        ByteCount e = clip_caret_offset(r.end, r.empty() ? Bias::Left : Bias::Right);
        // A range that lies within an existing selection gets none of its own.
        bool covered = std::any_of(m_selections.all().begin(), m_selections.all().end(),
            [&](const Selection& sel) { return sel.start <= s && e <= sel.end; });
        if (covered)
            continue;
        history().seal_group();
        reset_blink_cursor(cx);
        Selection added { pixel_position_for_offset(e, false), 0, s, e, false };
        m_selections.add(added);
        m_selections.normalize();
        scroll_to_offset(e, ScrollBound::Either);
    }
    history().seal_group();
    // The loop may have scrolled to the other ranges, so the view is brought back to the primary
    // cursor last.
    scroll_to_offset(cursor_offset(), ScrollBound::Either);
    cx.notify();
    return true;
}

// Writes the text into every range of the current stop and goes on to the next one. The current
// index must be a key of the map, since at() throws otherwise. snippet_choices checks this for its
// callers.
template <typename M>
void InputBaseState<M>::replace_current_tab_stop(std::string_view text, gui::Window& window, Cx& cx)
{
    if (!m_tab_stops)
        return;
    std::vector<Edit> edits;
    for (const auto& r : m_tab_stops->stops.at(m_tab_stops->current))
        edits.push_back({ r, std::string(text) });
    apply_edits(std::move(edits), window, cx);
    move_to_tab_stop(Backwards::No, window, cx);
}

// Gives the list for the current stop, or null if there is none to show. The pointer leads into
// the snippet's own data and is good only until the snippet ends or is replaced.
template <typename M>
const std::vector<std::string>* InputBaseState<M>::snippet_choices() const
{
    if (!m_tab_stops || m_tab_stops->choices_hidden)
        return nullptr;
    auto found = m_tab_stops->choices.find(m_tab_stops->current);
    if (found == m_tab_stops->choices.end() || found->second.empty() || !m_tab_stops->stops.contains(m_tab_stops->current))
        return nullptr;
    return &found->second;
}

// Changes only which entry is marked. The text stays as it is until choose_snippet_choice is
// called.
template <typename M>
void InputBaseState<M>::select_snippet_choice(std::size_t index, Cx& cx)
{
    const auto* choices = snippet_choices();
    if (!choices || index >= choices->size() || index == m_tab_stops->choice)
        return;
    m_tab_stops->choice = index;
    cx.notify();
}

template <typename M>
void InputBaseState<M>::choose_snippet_choice(std::size_t index, gui::Window& window, Cx& cx)
{
    const auto* choices = snippet_choices();
    if (!choices || index >= choices->size())
        return;
    std::string text = (*choices)[index]; // the edit below may end the snippet and its list
    // Closing the undo group first keeps the chosen text apart from what was typed before it.
    history().seal_group();
    replace_current_tab_stop(text, window, cx);
    cx.notify();
}

// The member templates are defined in this source file, so they are instantiated here for the
// three kinds of input. A further kind needs a line of its own, or its users will fail to link.
template class InputBaseState<kind::InputMode>;
template class InputBaseState<kind::TextareaMode>;
template class InputBaseState<kind::EditorMode>;

} // namespace ui_base::input::state
