// The state's life, its replacement path and its selection primitives. The actions live
// in state_actions.cpp, the element and the text-input handler in element.cpp.
#include "ui-base/input/state.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/fatal.hpp"
#include "base/utf8.hpp"
#include "gui/window.hpp"
#include "search/regex.hpp"
#include "ui-base/input/element.hpp"

namespace ui_base::input::state {

using ::text::RopeExt;
using ::text::Point;
using ::text::RowCount;

namespace {

// Both CR and LF count, so a lone CR is a break too. The edit path uses this to keep a typed or
// pasted line break out of a run of plain typing in the undo history.
bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The one character `removed` holds, when it holds exactly one.
bool is_one_character(std::string_view removed)
{
    // The first character has to span the whole string: a two-byte letter on its own passes, while
    // "ab" decodes to length 1 of 2 bytes and does not.
    auto d = base::utf8::decode(removed, 0);
    return d && d->length == removed.size();
}

} // namespace

// ---- life ----

template <typename M>
InputBaseState<M>::InputBaseState(gui::Window& window, Cx& cx)
    : m_focus_handle(cx.app().focus_handle())
    , m_blink(cx.template new_entity<BlinkCursor>([](gui::Context<BlinkCursor>& bcx) { return BlinkCursor(bcx); }))
{
    // The observer captures the id and a weak handle by value, so it neither refers back to this
    // object nor keeps the blink entity alive.
    auto focus_id = m_focus_handle.id();
    auto blink = m_blink.downgrade();
    // Any keystroke while this input has the focus holds the caret on.
    m_subscriptions.push_back(
        cx.app().observe_keystrokes([focus_id, blink](const gui::KeystrokeEvent&, gui::Window& w, gui::App& app) {
            if (w.input().focused() == focus_id)
                if (auto b = blink.upgrade())
                    b->update(app, [](BlinkCursor& c, gui::Context<BlinkCursor>& bcx) { c.pause(bcx); });
            return true;
        }));
    // caret_visible reads the blink state while painting, so each change of that state has to
    // repaint the input.
    m_subscriptions.push_back(cx.observe(m_blink, [](InputBaseState&, gui::Entity<BlinkCursor>, Cx& cx) { cx.notify(); }));
    // A drag cannot go on in an inactive window, because its release may never arrive here. On the
    // way back the blink is started only when this input has the focus, so that other inputs in
    // the window stay still.
    m_subscriptions.push_back(cx.observe_window_activation(window, [](InputBaseState& s, gui::Window& w, Cx& cx) {
        if (!w.is_active()) {
            s.end_pointer_selection();
            return;
        }
        if (w.input().is_focused(s.m_focus_handle))
            s.m_blink.update(cx.app(), [](BlinkCursor& c, gui::Context<BlinkCursor>& bcx) { c.start(bcx); });
    }));
    m_subscriptions.push_back(
        cx.observe_window_bounds(window, [](InputBaseState& s, gui::Window&, Cx&) { s.end_pointer_selection(); }));
    // The listener is stored in this state's own subscriptions, so it holds a weak handle. Once
    // the state is gone the upgrade fails and the listener returns false.
    auto self = cx.weak_entity();
    m_subscriptions.push_back(window.input().on_focus_change([self](const gui::FocusChange& change, gui::Window& w, gui::App& app) {
        auto strong = self.upgrade();
        if (!strong)
            return false;
        strong->update(app, [&](InputBaseState& s, Cx& cx) { s.handle_focus_change(change, w, cx); });
        return true;
    }));
}

// Compares the last id of the old and of the new focus path with this input's own. An input that
// appears further up in a path does not count as focused. Focus and Blur are emitted only on a
// change, so a report that keeps this input at the end of both paths does nothing here.
template <typename M>
void InputBaseState<M>::handle_focus_change(const gui::FocusChange& change, gui::Window& window, Cx& cx)
{
    auto id = m_focus_handle.id();
    bool was = !change.previous.empty() && change.previous.back() == id;
    bool is = !change.current.empty() && change.current.back() == id;
    if constexpr (M::editor) {
        // The context menu that took the keys gave them back, or they went elsewhere.
        auto& record = m_mode_data.context_menu_focus;
        // While the menu had the keys, the last id of the path was the menu's. When the focus then
        // leaves the menu for another place, "was" is false and the branch at the end would not
        // run, so the blur is made up for here. When the focus comes back to the input, clearing
        // the record is enough.
        if (record && (is || change.current.empty() || change.current.back() != *record)) {
            record.reset();
            if (!is)
                blur(window, cx);
        }
    }
    if (is && !was) {
        // Starting (not merely resetting) the blink here is what shows the caret of an
        // input that gets the focus back: a reset leaves a stopped blink stopped.
        m_blink.update(cx.app(), [](BlinkCursor& c, gui::Context<BlinkCursor>& bcx) { c.start(bcx); });
        cx.emit(InputEvent { InputEvent::Kind::Focus });
    } else if (was && !is) {
        blur(window, cx);
    }
}

// Ends what belongs to the focus, in a fixed order. A pointer drag ends first, even when the
// editor keeps its focus state and returns early; in that case the undo group stays open, the
// blink goes on and no Blur event is sent.
template <typename M>
void InputBaseState<M>::blur(gui::Window& window, Cx& cx)
{
    end_pointer_selection();
    if constexpr (M::editor) {
        if (m_mode_data.keeps_focus_on_blur())
            return;
        m_mode_data.dismiss_overlays();
    }
    // Text typed after the focus comes back then starts its own undo step instead of joining the
    // one from before.
    history().seal_group();
    // A bounce in progress ends with the focus.
    m_view.overscroll.reset();
    m_blink.update(cx.app(), [](BlinkCursor& c, gui::Context<BlinkCursor>& bcx) { c.stop(bcx); });
    // Clamping comes before the Blur event, so a listener that reads the value on Blur gets the
    // clamped number, and the Change event of that edit arrives first.
    if constexpr (!M::multi_line)
        number_clamp(window, cx);
    cx.emit(InputEvent { InputEvent::Kind::Blur });
    cx.notify();
}

// Starts the blink directly as well, since handle_focus_change does nothing when the input already
// had the focus.
template <typename M>
void InputBaseState<M>::focus(gui::Window& window, Cx& cx)
{
    window.focus(m_focus_handle);
    m_blink.update(cx.app(), [](BlinkCursor& c, gui::Context<BlinkCursor>& bcx) { c.start(bcx); });
}

template <typename M>
void InputBaseState<M>::reset_blink_cursor(Cx& cx)
{
    m_blink.update(cx.app(), [](BlinkCursor& c, gui::Context<BlinkCursor>& bcx) { c.pause(bcx); });
}

// A disabled input shows no caret, while a read-only one still does: it can be focused, and its
// text selected and copied. The blink phase alone is not enough, because the window may have lost
// activation in the meantime.
template <typename M>
bool InputBaseState<M>::caret_visible(const gui::Window& window, const gui::App& app) const
{
    return window.input().is_focused(m_focus_handle) && !m_disabled && m_blink.read(app).visible() && window.is_active();
}

// ---- builders and settings ----

template <typename M>
InputBaseState<M>&& InputBaseState<M>::default_value(std::string_view text) &&
{
    // Multi-line text is taken as it is; single-line text is cleaned and then formatted with the
    // mask in place at this moment, so the mask must be set before this call to have an effect.
    // The validator and the pattern are not asked.
    std::string value(text);
    if constexpr (!M::multi_line) {
        value = m_mask.clean_inserted(value);
        if (!m_mask.is_none())
            value = m_mask.format(value);
    }
    // Goes straight to the document, past apply_edits: no undo step is recorded and no edit is
    // published for the initial text.
    m_document->set_text(value);
    m_fold_refresh = true;
    return std::move(*this);
}

template <typename M>
InputBaseState<M>&& InputBaseState<M>::placeholder(std::string text) &&
{
    m_placeholder = std::move(text);
    return std::move(*this);
}

template <typename M>
void InputBaseState<M>::set_shown_placeholder(std::optional<std::string> text, Cx& cx)
{
    if (text == m_shown_placeholder)
        return;
    m_shown_placeholder = std::move(text);
    cx.notify();
}

template <typename M>
void InputBaseState<M>::set_placeholder(std::string text, Cx& cx)
{
    m_placeholder = std::move(text);
    cx.notify();
}

template <typename M>
void InputBaseState<M>::set_disabled(bool disabled, Cx& cx)
{
    if (disabled == m_disabled)
        return;
    m_disabled = disabled;
    if (disabled)
        m_mode_data.dismiss_overlays();
    cx.notify();
}

template <typename M>
void InputBaseState<M>::set_read_only(bool read_only, Cx& cx)
{
    if (read_only == m_read_only)
        return;
    m_read_only = read_only;
    if (read_only)
        m_mode_data.dismiss_overlays();
    cx.notify();
}

template <typename M>
void InputBaseState<M>::set_loading(bool loading, Cx& cx)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    cx.notify();
}

// The display map is built from bullets while masked and from the text itself otherwise, so a real
// change of the flag throws it away. Setting the same value again costs a repaint but no rebuild.
template <typename M>
void InputBaseState<M>::set_masked(bool masked, Cx& cx)
{
    if (std::exchange(m_masked, masked) != masked)
        m_view.display_map.invalidate();
    cx.notify();
}

// The row limits must be ordered, because update_auto_grow passes them to std::clamp, whose
// behaviour is undefined when the lower bound is above the upper one. The row count is worked out
// at once, so the new mode does not wait for the next edit.
template <typename M>
void InputBaseState<M>::set_mode(InputModeSetting setting)
{
    if (const auto* grow = std::get_if<mode::AutoGrowSetting>(&setting); grow && grow->min_rows > grow->max_rows)
        base::fatal("auto-grow input with more minimum than maximum rows");
    m_mode = setting;
    update_auto_grow();
}

// The flag is a part of the code editor setting. In another mode nothing is stored and the call
// comes down to a repaint.
template <typename M>
void InputBaseState<M>::set_line_numbers(bool on, Cx& cx)
{
    if (auto* editor = std::get_if<mode::CodeEditorSetting>(&m_mode)) {
        if (editor->line_number == on)
            return;
        editor->line_number = on;
    }
    cx.notify();
}

template <typename M>
std::string InputBaseState<M>::value() const
{
    return ::text::rope_to_string(rope());
}

template <typename M>
std::optional<ByteRange> InputBaseState<M>::marked_range() const
{
    if (!m_marked_range)
        return std::nullopt;
    return m_marked_range->range();
}

// During a composition the caret is taken to be at the end of the marked text, wherever the input
// method put the selection inside it. With marked text 3..9 and a selection at 5, the result is 9.
template <typename M>
ByteCount InputBaseState<M>::cursor_offset() const
{
    if (m_marked_range)
        return m_marked_range->end;
    return m_selections.primary().head();
}

// Reads the primary selection; the text of further selections is not part of the result.
template <typename M>
std::string InputBaseState<M>::selected_text() const
{
    return ::text::rope_slice_to_string(rope(), m_selections.primary_range());
}

// ---- programmatic value ----

template <typename M>
void InputBaseState<M>::set_value(std::string_view text, gui::Window& window, Cx& cx)
{
    // The tokens go before the replacement. Otherwise the range would be snapped to tokens of the
    // old text, and track_tokens would carry them over into the new one.
    m_inline_tokens.reset();
    // While replaying, record_edit stores nothing and apply_single_line skips its validity test. A
    // single-line value is still cleaned and formatted by the mask. Open transactions, such as
    // that of a composition, are closed first so that none outlives the old text.
    history().set_replaying(true);
    history().end_all_transactions();
    // A program's value is never published; publishing is on again afterwards, so the
    // next edit by the user is reported whatever state an earlier owner left it in.
    m_publish_edits = false;
    // The edit path refuses to change an input that is not editable, but a program may set the
    // value of a disabled or read-only one. Both flags are lifted for this single replacement and
    // put back right after it.
    bool disabled = std::exchange(m_disabled, false);
    bool read_only = std::exchange(m_read_only, false);
    // replace_text_in_range takes the kind and hands it on to apply_edits, which then does not try
    // to classify the new value as typing.
    history().pending_edit_kind = EditKind::Isolated;
    replace_text_in_range_quiet(range_to_utf16({ ByteCount(), rope().len() }), text, window, cx);
    m_disabled = disabled;
    m_read_only = read_only;
    // Text kept from an unfinished composition describes a change that no longer matters. Left in
    // place, the next publish would report a replacement starting from it.
    m_pending_full_replace.reset();
    history().set_replaying(false);
    m_publish_edits = true;
    end_snippet();
    m_selections.keep_only_primary();
    set_caret(InlineTokens::snap_offset(inline_tokens(), rope().len(), Bias::Right));
    reset_scroll();
    // A scroll request left by an earlier caret move would otherwise be carried out on the new
    // text and undo the reset of the scroll position.
    m_view.pending_scroll.reset();
    // Old undo steps hold offsets into the replaced text, so undo cannot go back past a value set
    // by a program.
    history().clear();
    if constexpr (M::editor) {
        // A new text: the old tokens name other places.
        m_mode_data.semantic_tokens.clear();
        // The running request is dropped together with its results, because an answer computed for
        // the old text would put the tokens back.
        m_mode_data.semantic_tokens_task.reset();
        m_mode_data.document_colors.clear();
        m_mode_data.document_colors_task.reset();
    }
    cx.notify();
}

// ---- publication ----

template <typename M>
void InputBaseState<M>::publish(Cx& cx)
{
    // Composition steps are not listed one by one in m_pending_edits. The text from before the
    // first step is compared with the present one as a single replacement of everything: "ab" that
    // became "abc" gives old_end_byte 2 and new_end_byte 3. This also covers the commit that ended
    // the composition, so the list is overwritten, not extended.
    if (auto old = std::exchange(m_pending_full_replace, std::nullopt)) {
        InputEdit edit;
        edit.old_end_byte = old->len().value;
        edit.old_end_point = RopeExt::offset_to_point(*old, old->len());
        edit.new_end_byte = rope().len().value;
        edit.new_end_point = RopeExt::offset_to_point(rope(), rope().len());
        edit.text = rope();
        m_pending_edits = { std::move(edit) };
    }
    // The detailed edits go out before the Change event. The list is not emptied here; the next
    // edit clears it.
    cx.emit(InputEdits { m_pending_edits });
    cx.emit(InputEvent { InputEvent::Kind::Change });
}

// Has to be called after the replacement, because the start and the old end are located in the
// text before it and the new end in the present rope. Replacing 4..6 by five bytes gives start 4,
// old end 6 and new end 9.
template <typename M>
InputEdit InputBaseState<M>::make_edit(const Rope& before, ByteRange range, ByteCount new_len) const
{
    InputEdit edit;
    edit.start_byte = range.start.value;
    edit.old_end_byte = range.end.value;
    edit.new_end_byte = (range.start + new_len).value;
    edit.start_point = RopeExt::offset_to_point(before, range.start);
    edit.old_end_point = RopeExt::offset_to_point(before, range.end);
    edit.new_end_point = RopeExt::offset_to_point(rope(), range.start + new_len);
    edit.text = rope();
    return edit;
}

// ---- the replacement path ----

template <typename M>
gui::Utf16Range InputBaseState<M>::range_to_utf16(ByteRange range) const
{
    // The platform counts UTF-16 units and the rope counts bytes. With one ASCII letter followed
    // by a character of four bytes, the byte range 1..5 of that character is the unit range 1..3.
    return { RopeExt::offset_to_utf16(rope(), range.start), RopeExt::offset_to_utf16(rope(), range.end) };
}

template <typename M>
ByteRange InputBaseState<M>::range_from_utf16(gui::Utf16Range range) const
{
    return { RopeExt::offset_from_utf16(rope(), range.start), RopeExt::offset_from_utf16(rope(), range.end) };
}

// Keeps edits from cutting an inline token apart. A non-empty range grows outwards at both ends;
// an empty one moves to one side as a whole, so that a caret does not turn into a range. With a
// token at 3..8, the range 5..10 becomes 3..10 and a caret at 5 moves to 8.
template <typename M>
ByteRange InputBaseState<M>::snap_range_to_tokens(ByteRange range) const
{
    if (m_bypass_filters)
        return range;
    const TokenList* tokens = inline_tokens();
    if (range.start < range.end)
        return { InlineTokens::snap_offset(tokens, range.start, Bias::Left), InlineTokens::snap_offset(tokens, range.end, Bias::Right) };
    ByteCount at = InlineTokens::snap_offset(tokens, range.start, Bias::Right);
    return { at, at };
}

// Makes the same replacement but marks it as not typed: apply_edits then does not treat the
// exchange of a single character as typing. The former flag is put back rather than cleared, so a
// call nested in another quiet one does not end the outer one's quiet state.
template <typename M>
void InputBaseState<M>::replace_text_in_range_quiet(
    std::optional<gui::Utf16Range> range, std::string_view text, gui::Window& window, Cx& cx)
{
    bool quiet = std::exchange(m_quiet_replace, true);
    replace_text_in_range(range, text, window, cx);
    m_quiet_replace = quiet;
}

template <typename M>
void InputBaseState<M>::replace_text_in_range(std::optional<gui::Utf16Range> range_utf16, std::string_view text, gui::Window& window, Cx& cx)
{
    // Taken before the test for editability. A refused edit would otherwise leave its kind behind
    // for the next, unrelated one.
    auto kind = std::exchange(history().pending_edit_kind, std::nullopt);
    if (!editable())
        return;
    // Remembered now because apply_edits clears the marked range, while the transaction opened by
    // the composition still has to be closed at the end.
    bool composing = m_marked_range.has_value();
    reset_blink_cursor(cx);
    if constexpr (M::editor) {
        // Once the text changed: the hover and the problem shown belong to the old text, and
        // what was typed may open the completion list.
        struct AfterTyping {
            InputBaseState& s;
            std::string inserted;
            std::uint64_t version;
            gui::Window& window;
            Cx& cx;
            ~AfterTyping()
            {
                // The destructor runs on whichever path the replacement returns. An unchanged
                // version means that the text was left alone, for example by a refused edit, and
                // then the popovers stay.
                if (s.text_version() == version)
                    return;
                s.m_mode_data.hover.reset();
                s.m_mode_data.diagnostic_popover.reset();
                if (!s.m_marked_range)
                    s.trigger_completions_after_edit(inserted, window, cx);
            }
        } after { *this, std::string(text), text_version(), window, cx };
        replace_text_in_range_impl(range_utf16, text, kind, composing, window, cx);
        return;
    }
    replace_text_in_range_impl(range_utf16, text, kind, composing, window, cx);
}

template <typename M>
void InputBaseState<M>::replace_text_in_range_impl(std::optional<gui::Utf16Range> range_utf16, std::string_view text,
    std::optional<EditKind> kind, bool composing, gui::Window& window, Cx& cx)
{

    std::string filtered(text);
    if constexpr (!M::multi_line)
        if (!m_bypass_filters)
            filtered = m_mask.clean_inserted(filtered);

    ByteRange range;
    // An explicit range wins over the marked text, and the marked text wins over the selection.
    // Committing a composition without a range therefore replaces the marked text instead of
    // adding to it.
    if (range_utf16)
        range = range_from_utf16(*range_utf16);
    else if (m_marked_range)
        range = range_from_utf16(range_to_utf16(m_marked_range->range()));
    else
        range = m_selections.primary_range();
    // Snapped before type-over and auto-pairing look at the range, so they decide on the same
    // place that the edit will change.
    range = snap_range_to_tokens(range);

    if constexpr (M::multi_line) {
        if (!composing && try_type_over(range, filtered, cx))
            return;
        // An explicit range names one place in the text, so the other selections are dropped.
        // Without one, and outside a composition, the same text is put in at every selection.
        if (range_utf16 && m_selections.size() > 1) {
            m_selections.keep_only_primary();
        } else if (!composing && m_selections.size() > 1) {
            m_selections.normalize();
            std::vector<Edit> edits;
            for (const auto& s : m_selections.all())
                edits.push_back({ s.range(), filtered });
            // Plain text put in at bare carets counts as typing. A deletion, a line break or a
            // selection being replaced makes a step of its own, unless the caller named a kind.
            EditKind k = kind ? *kind
                : (filtered.empty() || has_line_break(filtered)) ? EditKind::Isolated
                : std::all_of(m_selections.all().begin(), m_selections.all().end(), [](const Selection& s) { return s.empty(); })
                ? EditKind::Insert
                : EditKind::Isolated;
            history().begin_transaction(k);
            // Set again because apply_edits takes the kind from the history; otherwise it would
            // classify each of the edits by itself. The transaction around the call makes one undo
            // step of the edits at all carets.
            history().pending_edit_kind = k;
            apply_edits(std::move(edits), window, cx);
            history().end_transaction();
            if (composing)
                history().end_transaction();
            return;
        }
    }
    history().pending_edit_kind = kind;
    if constexpr (M::multi_line) {
        // Once auto-pairing has dealt with the text, the kind is cleared so that it does not carry
        // over to the next edit. During a composition neither type-over nor pairing is tried.
        if (!composing && try_auto_pair(range, filtered, window, cx)) {
            history().pending_edit_kind.reset();
            return;
        }
        apply_edits({ Edit { range, filtered } }, window, cx);
    } else {
        apply_single_line(range, std::move(filtered), window, cx);
    }
    // Closes the transaction that replace_and_mark_text_in_range opened at the first step, so the
    // composition and its commit are undone together.
    if (composing)
        history().end_transaction();
}

// Empty text passes before the validator, the mask or the pattern is asked, so an input can always
// be cleared. Otherwise all of those that are set must agree. The pattern is searched for, not
// matched against the whole: one that looks for a digit accepts "a1", so a pattern meant for the
// full text needs its own anchors.
template <typename M>
bool InputBaseState<M>::is_valid_input(std::string_view text, gui::App& app) const
{
    if (text.empty())
        return true;
    if (m_validate && !m_validate(text, app))
        return false;
    if (!m_mask.accepts(text))
        return false;
    if (m_pattern && !m_pattern->find(text))
        return false;
    return true;
}

// Works out the resulting text on a string first, then tests it, formats it and applies it. With
// the filters bypassed, the edit goes through as given.
template <typename M>
void InputBaseState<M>::apply_single_line(ByteRange range, std::string text, gui::Window& window, Cx& cx)
{
    if (m_bypass_filters) {
        apply_edits({ Edit { range, std::move(text) } }, window, cx);
        return;
    }
    std::string previous = value();
    // The range is clipped to whole characters before it is used on the string. The string holds
    // the bytes of the rope, so the same offsets serve for both.
    ByteRange clipped { RopeExt::clip_offset(rope(), range.start, Bias::Left), RopeExt::clip_offset(rope(), range.end, Bias::Right) };
    std::string candidate = previous;
    candidate.replace(clipped.start.value, (clipped.end - clipped.start).value, text);
    // A program's value and an undo replay are taken as they come.
    if (!history().replaying() && !is_valid_input(candidate, cx.app()) && is_valid_input(previous, cx.app())) {
        // An edit is refused only when it would turn a valid text into an invalid one. If the
        // present text is already invalid, edits are let through, so that the user can correct it
        // step by step. The kind is dropped because apply_edits will not take it.
        history().pending_edit_kind.reset();
        return;
    }
    if (!m_mask.is_none()) {
        std::string formatted = m_mask.format(candidate);
        if (formatted != candidate) {
            // When formatting moves separators, the change is no longer a local insertion, so the
            // whole text is replaced as one isolated step.
            history().pending_edit_kind = EditKind::Isolated;
            apply_edits({ Edit { { ByteCount(), rope().len() }, formatted } }, window, cx);
            auto s = static_cast<std::int64_t>(clipped.start.value);
            auto i = static_cast<std::int64_t>(text.size());
            auto f = static_cast<std::int64_t>(formatted.size());
            auto u = static_cast<std::int64_t>(candidate.size());
            // Places the caret after the inserted text plus whatever formatting added, limited to
            // the new length. Typing 4 after 123 gives s 3, i 1 and the candidate 1234 with u 4;
            // if the mask makes it 1,234, then f is 5 and the caret is 3 + (1 + 5 - 4) = 5. When
            // formatting shortens the text by more than was inserted, the caret stays at s or at
            // the new end.
            auto caret = std::min<std::int64_t>(s + std::max<std::int64_t>(0, i + f - u), f);
            // Must follow apply_edits, which has just put the caret at the end of the replaced
            // text.
            set_caret(clip_caret_offset(ByteCount(static_cast<std::uint64_t>(caret)), Bias::Left));
            update_goal();
            return;
        }
    }
    apply_edits({ Edit { range, std::move(text) } }, window, cx);
}

// The pending identity is used up by the next tracked edit, even when that edit only deletes. An
// insertion makes one token of its whole text, given relative to the insertion as 0..new_len. The
// token list is created with the first token, so plain text goes without one. The returned change
// goes into the undo record.
template <typename M>
std::optional<::text::TokenChange> InputBaseState<M>::track_tokens(ByteRange range, ByteCount new_len)
{
    TokenList inserted;
    if (auto identity = std::exchange(m_pending_token, std::nullopt); identity && new_len > ByteCount())
        inserted.push_back(InlineToken { std::move(*identity), ByteCount(), new_len });
    if (!m_inline_tokens) {
        if (inserted.empty())
            return std::nullopt;
        m_inline_tokens.emplace();
    }
    return InlineTokens::apply_edit(*m_inline_tokens, range, new_len, inserted);
}

template <typename M>
void InputBaseState<M>::shift_highlights(ByteRange range, ByteCount inserted)
{
    if constexpr (M::multi_line) {
        auto s = range.start.value, e = range.end.value, n = inserted.value;
        auto change = static_cast<std::int64_t>(n) - static_cast<std::int64_t>(e - s);
        auto move = [&](std::uint64_t v) {
            auto r = static_cast<std::int64_t>(v) + change;
            return r < 0 ? std::uint64_t(0) : static_cast<std::uint64_t>(r);
        };
        auto& items = m_mode_data.highlight_layers;
        for (auto& item : items) {
            auto& a = item.range.start.value;
            auto& b = item.range.end.value;
            if (a > s && a < e)
                a = s;
            else if (a >= e || (s == e && a >= s))
                a = move(a);
            if (b > s && b < e)
                b = s + n;
            else if (b > s)
                b = move(b);
        }
        // An item whose text was deleted has collapsed to an empty range and would highlight
        // nothing.
        std::erase_if(items, [](const kind::HighlightItem& i) { return !(i.range.start < i.range.end); });
    }
}

// Brings the snippet stops and the display map in line with an edit already made to the document,
// then stores it in the history. The result tells whether it was recorded, so the caller knows if
// there is a step to attach selections to.
template <typename M>
bool InputBaseState<M>::record_edit(ByteRange old_range, const std::string& removed, std::string_view inserted, EditKind kind,
    const std::optional<::text::TokenChange>& tokens)
{
    // The stops live on only while they can follow the edits; one they cannot follow, or one that
    // bypasses the filters, ends the snippet.
    if (m_tab_stops && (m_bypass_filters || !m_tab_stops->follow_edit(old_range, ByteCount(inserted.size()))))
        end_snippet();
    // An edit ends a bounce in progress. The display map follows the edit, rewrapping
    // only the rows it touched; a masked input's bullets are built again.
    m_view.overscroll.reset();
    if (m_masked)
        m_view.display_map.invalidate();
    else
        m_view.display_map.edit(old_range, inserted, text_version());
    // The test comes after the display map was updated, because a replayed edit changes what is
    // shown like any other and merely must not be recorded again.
    if (history().replaying())
        return false;
    ::text::UndoEdit edit { .old_text = removed,
        .new_text = std::string(inserted),
        .tokens = tokens,
        .old_range = old_range,
        .new_range = { old_range.start, old_range.start + ByteCount(inserted.size()) } };
    return history().record_edit(std::move(edit), kind);
}

// The common path for committed text changes: edits are snapped, sorted, applied and recorded,
// then syntax, carets and listeners follow. The order matters, since each later stage reads the
// rope as the former one left it.
template <typename M>
void InputBaseState<M>::apply_edits(std::vector<Edit> edits, gui::Window&, Cx& cx)
{
    if (edits.empty() || !editable())
        return;
    for (auto& e : edits)
        e.range = snap_range_to_tokens(e.range);
    // Applied from the highest start down, so the offsets still to apply stay valid.
    ::text::sort_by_start(edits, [](const Edit& e) { return std::make_pair(~e.range.start.value, ~e.range.end.value); });
    // Snapping can make separate edits overlap. With a token at 3..8, deletions of 2..5 and 6..9
    // become 2..8 and 3..9 and are merged into 2..9, so the token's text is not removed twice. The
    // text of the edit with the higher start is kept.
    if (m_inline_tokens && edits.size() > 1) {
        std::vector<Edit> merged;
        for (auto& e : edits) {
            // Two carets inside one token snap to the same empty range. The overlap test below
            // does not catch them, as the end is not past the start, so equal ranges are dropped
            // first.
            if (!merged.empty() && e.range == merged.back().range)
                continue;
            if (!merged.empty() && e.range.end > merged.back().range.start) {
                merged.back().range.start = std::min(merged.back().range.start, e.range.start);
                merged.back().range.end = std::max(merged.back().range.end, e.range.end);
                continue;
            }
            merged.push_back(std::move(e));
        }
        edits = std::move(merged);
    }

    // The kind serves a single call, so it is taken out of the history. The optional is kept next
    // to the resolved value because the loop classifies an edit only when no kind was given.
    auto taken = std::exchange(history().pending_edit_kind, std::nullopt);
    EditKind kind = taken.value_or(EditKind::Isolated);
    std::vector<Selection> current = m_selections.all();
    std::vector<Selection> before = current;
    // For a deletion the selection covers the text being removed. Recording it as a caret lets
    // undo bring back the caret where it stood: for a selection 4..5, at 5 after a backward
    // deletion and at 4 after a forward one.
    if (taken == EditKind::DeleteBackward || taken == EditKind::DeleteForward)
        for (auto& s : before) {
            ByteCount at = taken == EditKind::DeleteBackward ? s.end : s.start;
            s = Selection::caret(at, s.id);
        }
    bool primary_was_empty = m_selections.primary().empty();
    ::text::AutoPairList pairs_before = auto_pair_record();
    // Several edits belong to one user action, so they share a transaction and are undone
    // together.
    if (edits.size() > 1)
        history().begin_isolated_transaction();
    // While filters are bypassed and publishing is off, the edits pile up over several calls, so
    // that they can be published together later. In any other state the list starts afresh.
    if (!(m_bypass_filters && !m_publish_edits))
        m_pending_edits.clear();
    // Marks where this call's edits begin in a list that may already hold earlier ones; the syntax
    // adapter must not be given those twice.
    const std::size_t first_new_edit = m_pending_edits.size();

    bool recorded_any = false;
    for (auto& e : edits) {
        // Keeps the text before this edit, in which make_edit and the semantic tokens look up the
        // old positions. With several edits it already contains those applied before.
        Rope before_text = rope();
        ByteRange range { RopeExt::clip_offset(rope(), e.range.start, Bias::Left), RopeExt::clip_offset(rope(), e.range.end, Bias::Right) };
        // Read before the replacement, since undo needs the removed text and it is gone from the
        // rope afterwards.
        std::string removed = ::text::rope_slice_to_string(rope(), range);
        follow_auto_closed(range, ByteCount(e.text.size()));
        m_document->replace(range, e.text);
        shift_highlights(range, ByteCount(e.text.size()));
        if constexpr (M::editor) {
            m_mode_data.decorations.adjust_for_edit(range.start, range.end, ByteCount(e.text.size()));
            m_mode_data.diagnostics.adjust_for_edit(range.start, range.end, ByteCount(e.text.size()));
            m_mode_data.semantic_tokens.adjust_for_edit(before_text, range, rope(), ByteCount(e.text.size()));
            m_mode_data.overlays_pending = true;
        }
        EditKind k = kind;
        if (!taken) {
            // Typing: a plain insertion, or one character before the caret replaced.
            if (removed.empty() && !e.text.empty() && !has_line_break(e.text))
                k = EditKind::Insert;
            else if (m_quiet_replace || !primary_was_empty)
                k = EditKind::Isolated;
            else if (range.end == cursor_offset() && is_one_character(removed) && !has_line_break(removed) && !has_line_break(e.text))
                k = EditKind::Insert;
            else
                k = EditKind::Isolated;
        }
        std::optional<::text::TokenChange> tokens;
        if (!m_bypass_filters)
            tokens = track_tokens(range, ByteCount(e.text.size()));
        // The call stands on the left of the operator on purpose. The other way round, one
        // recorded edit would short-circuit the recording of all those after it.
        recorded_any = record_edit(range, removed, e.text, k, tokens) || recorded_any;
        auto input_edit = make_edit(before_text, range, ByteCount(e.text.size()));
        if constexpr (M::editor)
            if (edits.size() == 1)
                m_mode_data.on_edit(input_edit);
        // With neither publishing nor bypassing, as in set_value, nothing is listed, and the
        // syntax update below gets a change of the whole text instead.
        if (m_publish_edits || m_bypass_filters)
            m_pending_edits.push_back(std::move(input_edit));
    }
    if (edits.size() > 1)
        history().end_transaction();
    if (m_syntax) {
        // The adapter follows every edit, with the text after each (without the edit records,
        // as a change of the whole text).
        const auto* editor = std::get_if<mode::CodeEditorSetting>(&m_mode);
        bool folds = editor && editor->folding;
        auto context = syntax_context(cx);
        std::vector<InputEdit> made(m_pending_edits.begin() + static_cast<std::ptrdiff_t>(first_new_edit), m_pending_edits.end());
        if (made.size() == 1)
            m_syntax->update(made.front(), rope(), text_version(), folds, context);
        else if (!made.empty())
            m_syntax->update_many(made, text_version(), folds, context);
        else
            m_syntax->update(std::nullopt, rope(), text_version(), folds, context);
        // A finished synchronous parse refreshes the folds here; a background one delivers them.
        if (folds && !m_syntax->pending()) {
            // A single edit can only disturb the folds near it, so just its surroundings are
            // refreshed. Several edits, or a change of the whole text, refresh all of them.
            if (made.size() == 1)
                refresh_folds_of_edit(ByteCount(made.front().start_byte), ByteCount(made.front().new_end_byte));
            else
                refresh_syntax_folds();
        }
    }
    m_mode_data.after_edits(rope());

    // New carets: ascending order, each after its inserted text.
    std::vector<Selection> carets;
    // The edits are sorted downwards, so walking them in reverse goes up through the text. The
    // shift carries the growth so far from old offsets to new ones: inserting two bytes at 3 and
    // at 7 gives the first caret 5, then start 7 + 2 = 9 and the second caret 11.
    std::int64_t shift = 0;
    std::vector<bool> matched(current.size(), false);
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        auto start = RopeExt::clip_offset(rope(), ByteCount(static_cast<std::uint64_t>(static_cast<std::int64_t>(it->range.start.value) + shift)), Bias::Left);
        ByteCount caret = std::min(rope().len(), start + ByteCount(it->text.size()));
        bool found = false;
        // A selection whose range is exactly that of the edit keeps its id. The loop goes on after
        // a hit, because several selections may share one range. A selection that no edit matches
        // gets no caret.
        for (std::size_t i = 0; i < current.size(); ++i)
            if (!matched[i] && current[i].range() == it->range) {
                matched[i] = true;
                found = true;
                carets.push_back(Selection::caret(caret, current[i].id));
            }
        // With one edit and one selection, the caret keeps its id even when the edit was made
        // elsewhere, such as at a range named by the platform. In the other unmatched cases a new
        // id is taken.
        if (!found && edits.size() == 1 && current.size() == 1)
            carets.push_back(Selection::caret(caret, current.front().id));
        else if (!found)
            carets.push_back(Selection::caret(caret, m_selections.take_id()));
        shift += static_cast<std::int64_t>(it->text.size()) - static_cast<std::int64_t>((it->range.end - it->range.start).value);
    }
    // The primary stays first when its edit matched.
    auto primary_id = current.front().id;
    auto primary_it = std::find_if(carets.begin(), carets.end(), [&](const Selection& s) { return s.id == primary_id; });
    // The list is in text order, but its first entry is the primary one. The rotation brings the
    // old primary to the front and leaves the order of the others alone.
    if (primary_it != carets.end())
        std::rotate(carets.begin(), primary_it, primary_it + 1);
    m_selections.set_if_nonempty(std::move(carets));
    m_selections.normalize();
    // Recorded after normalizing, so that redo restores the carets as they really ended up.
    // Without a recorded edit there is no step these could belong to.
    if (recorded_any) {
        history().record_selections(std::move(before), m_selections.all());
        history().record_auto_pairs(std::move(pairs_before), auto_pair_record());
    }
    // A committed edit ends the composition; cursor_offset would otherwise go on reporting the end
    // of the old marked text.
    m_marked_range.reset();
    update_goal();
    update_auto_grow();
    if (m_publish_edits)
        publish(cx);
    cx.notify();
}

// Counts the rows as drawn when it can. The last layout is used only if it holds as many lines as
// the text has; otherwise it is partial or out of date, and the plain line count stands in. Two
// lines, one of them wrapped into three, make 4 rows; with limits 1 and 3 the input gets 3.
template <typename M>
void InputBaseState<M>::update_auto_grow()
{
    if (auto* grow = std::get_if<mode::AutoGrowSetting>(&m_mode)) {
        std::uint64_t rows = RopeExt::lines_len(rope()).value;
        if (m_view.last_layout) {
            std::uint64_t sub = 0;
            for (const auto& l : m_view.last_layout->lines)
                sub += l.sub_lines();
            if (m_view.last_layout->lines.size() == rows)
                rows = sub;
        }
        grow->rows = std::clamp(rows, grow->min_rows, grow->max_rows);
    }
}

// One step of an input method's composition: replaces the range, or the text marked so far, and
// marks the new text. The first step opens an undo transaction that stays open until the text is
// committed, the composition ends or an empty text cancels it. Nothing is published from here.
template <typename M>
void InputBaseState<M>::replace_and_mark_text_in_range(std::optional<gui::Utf16Range> range_utf16, std::string_view text,
    std::optional<gui::Utf16Range> new_selected, gui::Window&, Cx& cx)
{
    auto kind = std::exchange(history().pending_edit_kind, std::nullopt);
    if (!editable())
        return;
    // Saved before the other selections are dropped and the caret moves, so that undo can return
    // to it.
    Selection before = m_selections.primary();
    bool composing = m_marked_range.has_value();
    if (!composing) {
        history().seal_group();
        history().begin_isolated_transaction();
    }
    m_selections.keep_only_primary();
    std::string filtered(text);
    if constexpr (!M::multi_line)
        if (!m_bypass_filters)
            filtered = m_mask.clean_inserted(filtered);
    ByteRange range;
    if (range_utf16)
        range = range_from_utf16(*range_utf16);
    else if (m_marked_range)
        range = range_from_utf16(range_to_utf16(m_marked_range->range()));
    else
        range = m_selections.primary_range();
    range = snap_range_to_tokens(range);
    range = { RopeExt::clip_offset(rope(), range.start, Bias::Left), RopeExt::clip_offset(rope(), range.end, Bias::Right) };

    std::string previous = value();
    Rope before_text = rope();
    // Left empty for the composition: its changes are reported later by publish, as one
    // replacement starting from the text kept below.
    m_pending_edits.clear();
    std::string removed = ::text::rope_slice_to_string(rope(), range);
    if constexpr (!M::multi_line) {
        if (!m_bypass_filters) {
            // Checked on a copy, so that a refused composition leaves the document untouched.
            Rope candidate = rope();
            RopeExt::replace(candidate, range, filtered);
            if (!is_valid_input(::text::rope_to_string(candidate), cx.app()) && is_valid_input(previous, cx.app())) {
                // A first step has just opened the transaction and must close it again on refusal.
                // A later step leaves it open, since the earlier marked text is still there and
                // the composition goes on.
                if (!composing)
                    history().end_transaction();
                return;
            }
        }
    }
    m_document->replace(range, filtered);
    // Set at the first step only; later steps must not overwrite it, or the published change would
    // start from a half-composed text that listeners never saw.
    if (!m_pending_full_replace)
        m_pending_full_replace = before_text;
    shift_highlights(range, ByteCount(filtered.size()));

    ByteCount start = range.start;
    if (!filtered.empty()) {
        m_marked_range = Selection { .start = start, .end = start + ByteCount(filtered.size()) };
        // The given selection counts UTF-16 units from the start of the inserted text, not of the
        // document. With start 10 and an insertion of one ASCII letter and one two-byte letter,
        // the position 2 becomes byte 3, which gives 13.
        if (new_selected) {
            Rope inserted(filtered);
            ByteCount a = start + RopeExt::offset_from_utf16(inserted, new_selected->start);
            ByteCount b = start + RopeExt::offset_from_utf16(inserted, new_selected->end);
            auto& p = m_selections.primary_mut();
            p.start = std::min(a, b);
            p.end = std::max(a, b);
            p.reversed = false;
        } else {
            set_caret(start + ByteCount(filtered.size()));
        }
    } else {
        set_caret(start);
        m_marked_range.reset();
    }
    update_auto_grow();
    std::optional<::text::TokenChange> tokens;
    if (!m_bypass_filters)
        tokens = track_tokens(range, ByteCount(filtered.size()));
    if (record_edit(range, removed, filtered, kind.value_or(EditKind::Isolated), tokens))
        history().record_selections({ before }, m_selections.all());
    // An empty text cancels the composition, so the transaction is closed here, whether this call
    // or an earlier step opened it.
    if (filtered.empty())
        history().end_transaction();
    cx.notify();
}

// Ends the composition and keeps its text. If that text equals the one from before the first step,
// nothing has changed and no event is sent. With publishing off, the old text is kept for a later
// publish.
template <typename M>
void InputBaseState<M>::end_composition(gui::Window&, Cx& cx)
{
    m_marked_range.reset();
    history().end_transaction();
    if (m_pending_full_replace && *m_pending_full_replace == rope()) {
        m_pending_full_replace.reset();
    } else if (m_pending_full_replace && m_publish_edits) {
        publish(cx);
    }
    cx.notify();
}

template <typename M>
void InputBaseState<M>::set_selected_range_utf16(gui::Utf16Range range, Cx& cx)
{
    ByteRange bytes = range_from_utf16(range);
    if (bytes.end < bytes.start)
        std::swap(bytes.start, bytes.end);
    Selection old = m_selections.primary();
    set_primary_range(bytes.start, bytes.end);
    auto& p = m_selections.primary_mut();
    // The platform gives an ordered range without a direction, so the direction is derived from
    // the old selection. Going from 5..8 to 3..8 moved the start, so the head is at the start; the
    // same holds for a caret at 5 that became 3..5. Going from 5..8 to 5..10 leaves the head at
    // the end.
    if (p.range() != old.range())
        p.reversed = !p.empty() && (p.end == old.start || (p.end == old.end && p.start != old.start && old.end != p.start));
    scroll_to_offset(cursor_offset(), ScrollBound::Either);
    cx.notify();
}

// Masking outranks a number mask, so a hidden number is still announced as a password. A
// multi-line input that submits on Enter reports itself as single-line.
template <typename M>
gui::TextInputHints InputBaseState<M>::text_input_hints() const
{
    gui::TextInputHints hints = m_hints;
    if (m_masked)
        hints.purpose = gui::InputPurpose::Password;
    else if (m_mask.number())
        hints.purpose = gui::InputPurpose::Number;
    hints.multiline = M::multi_line && !m_submit_on_enter;
    return hints;
}

// Brings a number into its limits when the focus leaves. With limits 0 and 100, 150 becomes 100.
// The replacement takes the ordinary edit path, so it is formatted, can be undone and is
// published.
template <typename M>
void InputBaseState<M>::number_clamp(gui::Window& window, Cx& cx)
{
    if (!m_mask.number() || (!m_min && !m_max))
        return;
    std::string raw = m_mask.unmask(value());
    char* end = nullptr;
    double v = std::strtod(raw.c_str(), &end);
    // The whole text must parse: an empty input, a lone minus sign or "12abc" is left as the user
    // typed it.
    if (raw.empty() || end != raw.c_str() + raw.size())
        return;
    double target;
    if (m_min && v < *m_min)
        target = *m_min;
    else if (m_max && v > *m_max)
        target = *m_max;
    else
        return;
    std::string text = mask_pattern::shortest_decimal(target);
    if (is_valid_input(text, cx.app()))
        replace_text_in_range(range_to_utf16({ ByteCount(), rope().len() }), text, window, cx);
}

// ---- carets and selections ----

template <typename M>
ByteCount InputBaseState<M>::clip_caret_offset(ByteCount offset, Bias bias) const
{
    // A caret stands neither inside a character, nor inside a token, nor between CR and LF. For
    // the text a, CR, LF, b the offset 2 becomes 3 with the right bias and 1 with the left one.
    ByteCount r = RopeExt::clip_offset(rope(), offset, bias);
    r = InlineTokens::snap_offset(inline_tokens(), r, bias);
    if (r > ByteCount() && rope().char_before(r) == U'\r' && rope().char_at(r) == U'\n')
        r = bias == Bias::Right ? r + ByteCount(1) : r - ByteCount(1);
    return r;
}

template <typename M>
ByteCount InputBaseState<M>::next_caret_offset(ByteCount offset) const
{
    // The bias has to follow the direction of travel. With the left one, a step into a token would
    // be thrown back to its start, and the caret could never pass it.
    return clip_caret_offset(RopeExt::next_grapheme_boundary(rope(), offset), Bias::Right);
}

template <typename M>
ByteCount InputBaseState<M>::previous_caret_offset(ByteCount offset) const
{
    return clip_caret_offset(RopeExt::prev_grapheme_boundary(rope(), offset), Bias::Left);
}

template <typename M>
ByteCount InputBaseState<M>::line_start_at(ByteCount offset) const
{
    // In a single-line input the whole text is one line, even if it holds a line break.
    if constexpr (!M::multi_line)
        return ByteCount();
    return RopeExt::line_start_offset(rope(), RopeExt::offset_to_point(rope(), offset).row);
}

template <typename M>
ByteCount InputBaseState<M>::line_end_at(ByteCount offset) const
{
    if constexpr (!M::multi_line)
        return rope().len();
    return RopeExt::line_end_offset(rope(), RopeExt::offset_to_point(rope(), offset).row);
}

template <typename M>
ByteCount InputBaseState<M>::next_word_end(ByteCount offset) const
{
    // A masked input has no word stops: word movement goes to the very end, as a stop in between
    // would show where the hidden words begin and end.
    if (m_masked)
        return rope().len();
    return InlineTokens::snap_offset(inline_tokens(), ::text::next_word_end(rope(), offset), Bias::Right);
}

template <typename M>
ByteCount InputBaseState<M>::previous_word_start(ByteCount offset) const
{
    if (m_masked)
        return ByteCount();
    return InlineTokens::snap_offset(inline_tokens(), ::text::previous_word_start(rope(), offset), Bias::Left);
}

// Collapses the primary selection and nothing else. The goal column, the scroll position and the
// other selections are left to the caller.
template <typename M>
void InputBaseState<M>::set_caret(ByteCount offset)
{
    auto& p = m_selections.primary_mut();
    p.start = p.end = InlineTokens::snap_offset(inline_tokens(), offset, Bias::Right);
    p.reversed = false;
}

// Expects start <= end, because the snapping treats anything else as a caret at start. The
// direction flag is not touched, so a caller that changes it must do so itself.
template <typename M>
void InputBaseState<M>::set_primary_range(ByteCount start, ByteCount end)
{
    auto r = snap_range_to_tokens({ start, end });
    auto& p = m_selections.primary_mut();
    p.start = r.start;
    p.end = r.end;
}

// The goal is the horizontal position that vertical movement tries to hold. It is empty when there
// is no layout, and it depends on the affinity, so both the caret and the affinity must be set
// before this call.
template <typename M>
void InputBaseState<M>::update_goal()
{
    m_selections.primary_mut().goal = pixel_position_for_offset(cursor_offset(), m_caret_affinity);
}

template <typename M>
void InputBaseState<M>::move_to(ByteCount offset, bool affinity, Cx& cx)
{
    // Moving the caret ends the run of typing; text typed at the new place is undone on its own.
    history().seal_group();
    m_selections.keep_only_primary();
    offset = clip_caret_offset(offset, Bias::Left);
    m_caret_affinity = affinity;
    set_caret(offset);
    scroll_to_offset(cursor_offset(), ScrollBound::Either);
    reset_blink_cursor(cx);
    update_goal();
    if constexpr (M::editor) {
        m_mode_data.dismiss_overlays();
        m_mode_data.reset_completion();
    }
    cx.notify();
}

// Moves the head and leaves the anchor. A kept range, such as the word of a double click, stays
// selected whichever way the head goes. The result is widened to whole tokens afterwards, because
// the head alone was clipped.
template <typename M>
void InputBaseState<M>::select_to(ByteCount offset, bool affinity, Cx& cx)
{
    if constexpr (M::editor)
        m_mode_data.reset_completion();
    m_caret_affinity = affinity;
    offset = clip_caret_offset(offset, Bias::Left);
    auto& p = m_selections.primary_mut();
    p.set_head(offset, m_kept_range);
    set_primary_range(p.start, p.end);
    if (m_selections.primary().empty())
        update_goal();
    cx.notify();
}

// Puts the caret at the end opposite to the wanted one and then extends to that one, so the
// direction follows from the movement. An empty range is clipped to the left at both ends; with
// different biases it could open up into a selection.
template <typename M>
void InputBaseState<M>::select_range_directed(ByteCount start, ByteCount end, CaretAt caret, Cx& cx)
{
    auto r = snap_range_to_tokens({ start, end });
    ByteCount s = clip_caret_offset(r.start, Bias::Left);
    ByteCount e = clip_caret_offset(r.end, r.empty() ? Bias::Left : Bias::Right);
    move_to(caret == CaretAt::Start ? e : s, false, cx);
    m_selections.primary_mut().reversed = false;
    m_kept_range.reset();
    select_to(caret == CaretAt::Start ? s : e, false, cx);
}

template <typename M>
void InputBaseState<M>::select_word_at(ByteCount offset, Cx& cx)
{
    std::optional<ByteRange> range = m_masked ? std::optional(ByteRange { ByteCount(), rope().len() })
                                              : Selection::word_range_at(rope(), offset);
    if (!range)
        return;
    history().seal_group();
    m_selections.keep_only_primary();
    set_primary_range(range->start, range->end);
    // A drag after the double click goes through select_to, which then keeps this word selected as
    // a whole.
    m_kept_range = m_selections.primary();
    cx.notify();
}

template <typename M>
void InputBaseState<M>::select_line_at(ByteCount offset, Cx& cx)
{
    ByteRange range = M::multi_line ? Selection::line_range_at(rope(), offset) : ByteRange { ByteCount(), rope().len() };
    history().seal_group();
    m_selections.keep_only_primary();
    set_primary_range(range.start, range.end);
    m_kept_range.reset();
    cx.notify();
}

template <typename M>
void InputBaseState<M>::reset_selection(Cx& cx)
{
    end_snippet();
    m_selections.keep_only_primary();
    auto& p = m_selections.primary_mut();
    p.start = p.end = ByteCount();
    cx.notify();
}

template <typename M>
void InputBaseState<M>::set_selections(std::vector<Selection> list, Cx& cx)
{
    for (auto& s : list) {
        s.start = clip_caret_offset(s.start, Bias::Left);
        s.end = clip_caret_offset(s.end, s.start == s.end ? Bias::Left : Bias::Right);
        // Ids given by the caller may lie ahead of the counter, so it is advanced until it has
        // passed them and a caret added later cannot repeat one. With the counter at 4 and an id
        // of 6, the ids 4 to 7 are used up.
        if (s.id >= m_selections.next_id())
            while (m_selections.take_id() <= s.id) { }
    }
    m_selections.set_if_nonempty(std::move(list));
    m_selections.normalize();
    cx.notify();
}

template <typename M>
void InputBaseState<M>::add_caret(ByteCount offset, Cx& cx)
{
    offset = clip_caret_offset(offset, Bias::Left);
    Selection caret = Selection::caret(offset);
    // Each added caret gets its own goal, so that several carets moving up or down keep to their
    // own columns.
    caret.goal = pixel_position_for_offset(offset, false);
    m_selections.add(caret);
    cx.notify();
}

// ---- geometry ----

namespace {

// A sub-line as left-to-right pieces: glyphs and the gaps between them, each with the
// boundary on its left and on its right.
struct RowItem {
    float left { 0 };
    float right { 0 };
    // For an inlay both boundaries are the same offset, because it takes up width but no text. For
    // a chip they are the start and the end of the text it stands for.
    ByteCount before {};
    ByteCount after {};
    enum class Kind { Glyph, Inlay, Chip } kind { Kind::Glyph };
};

std::vector<RowItem> row_items(const LaidOutLine& line, std::size_t sub)
{
    std::vector<RowItem> items;
    const auto& l = line.layout.lines[sub];
    if (!l.shaped)
        return items;
    // Relies on the gaps being ordered by sub-line and, within one, by position: from the first
    // match on, the gaps are consumed in a single pass along with the glyphs.
    auto gap = std::find_if(line.gaps.begin(), line.gaps.end(), [&](const RowGap& g) { return g.sub == sub; });
    auto push_gaps_before = [&](float x) {
        for (; gap != line.gaps.end() && gap->sub == sub && gap->x <= x; ++gap)
            items.push_back({ gap->x, gap->x + gap->width, gap->at, gap->chip ? gap->end : gap->at,
                gap->chip ? RowItem::Kind::Chip : RowItem::Kind::Inlay });
    };
    for (const auto& run : l.shaped->runs)
        for (const auto& g : run.glyphs) {
            push_gaps_before(g.position.x.value);
            items.push_back({ g.position.x.value, 0, g.index, {}, RowItem::Kind::Glyph });
        }
    // Gaps behind the last glyph have no glyph to trigger them, so they are added here.
    push_gaps_before(std::numeric_limits<float>::infinity());
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].kind == RowItem::Kind::Glyph) {
            // A glyph reaches to the next item, whether that is a glyph or a gap. With glyphs at 0
            // and 28, an inlay at 8 that is 20 wide and a line width of 36, the items are 0..8,
            // 8..28 and 28..36.
            bool last = i + 1 == items.size();
            items[i].right = last ? l.shaped->width.value : items[i + 1].left;
            items[i].after = last ? l.end : items[i + 1].before;
        }
    return items;
}

bool sub_has_gaps(const LaidOutLine& line, std::size_t sub)
{
    return std::any_of(line.gaps.begin(), line.gaps.end(), [&](const RowGap& g) { return g.sub == sub; });
}

} // namespace

// At a gap the left edge is returned, so a caret at that offset is drawn before the inlay or the
// chip. A sub-line that is not shaped yields 0.
float row_x_for_index(const LaidOutLine& line, std::size_t sub, ByteCount index)
{
    const auto& l = line.layout.lines[sub];
    for (const auto& g : line.gaps)
        if (g.sub == sub && g.at == index)
            return g.x;
    return l.shaped ? l.shaped->x_for_index(index).value : 0.0f;
}

ByteCount row_closest_index(const LaidOutLine& line, std::size_t sub, float x)
{
    const auto& l = line.layout.lines[sub];
    if (!sub_has_gaps(line, sub))
        return l.shaped ? l.shaped->closest_index_for_x(gui::px(x)) : l.start;
    // The nearer edge of the item wins. A chip drawn from 40 to 100 that stands for the text 3..8
    // gives 3 at x 60 and 8 at x 80; on an inlay both halves give the same offset.
    for (const auto& item : row_items(line, sub)) {
        if (x < (item.left + item.right) / 2)
            return item.before;
        if (x < item.right)
            return item.after;
    }
    return l.end;
}

// Unlike row_closest_index, this needs a real hit: an inlay has no text of its own and gives
// nothing, while any place on a chip gives the start of its text.
std::optional<ByteCount> row_index_at(const LaidOutLine& line, std::size_t sub, float x)
{
    const auto& l = line.layout.lines[sub];
    if (!sub_has_gaps(line, sub))
        return l.shaped ? l.shaped->index_for_x(gui::px(x)) : std::nullopt;
    for (const auto& item : row_items(line, sub))
        if (x >= item.left && x < item.right)
            return item.kind == RowItem::Kind::Inlay ? std::nullopt : std::optional<ByteCount>(item.before);
    return std::nullopt;
}

// Makes room for inlays and chips in a shaped row by moving the glyphs to the right. Both the
// glyphs and the gaps are walked once in ascending order, and the x of each gap is filled in on
// the way. The row's width ends up as the sum of it all.
void open_row_gaps(gui::ShapedLine& shaped, std::string_view row_text, std::span<RowGap> gaps, float tab_width)
{
    // The glyphs in visual order with their own advance (what shaping gave them).
    std::vector<gui::ShapedGlyph*> glyphs;
    for (auto& run : shaped.runs)
        for (auto& g : run.glyphs)
            glyphs.push_back(&g);
    std::vector<float> advance(glyphs.size());
    // Worked out for all glyphs before any is moved, because each advance is the distance to the
    // next glyph's original position.
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        advance[i] = (i + 1 < glyphs.size() ? glyphs[i + 1]->position.x.value : shaped.width.value) - glyphs[i]->position.x.value;
    float cursor = 0;
    std::size_t next_gap = 0;
    std::size_t chip_end = 0;
    std::vector<bool> dropped(glyphs.size(), false);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        std::size_t at = glyphs[i]->index.value;
        for (; next_gap < gaps.size() && gaps[next_gap].at.value <= at; ++next_gap) {
            gaps[next_gap].x = cursor;
            cursor += gaps[next_gap].width;
            if (gaps[next_gap].chip)
                chip_end = std::max(chip_end, gaps[next_gap].end.value);
        }
        // The chip is drawn in place of this text and its width has already been added, so the
        // glyphs below it are dropped and do not move the cursor.
        if (at < chip_end) {
            dropped[i] = true;
            continue;
        }
        glyphs[i]->position.x = gui::px(cursor);
        // A tab has no fixed advance: it reaches to the next stop from wherever it now begins.
        // With stops every 32, a tab at 10 ends at 32, but pushed to 40 by a gap it ends at 64.
        if (at < row_text.size() && row_text[at] == '\t' && tab_width > 0)
            cursor = static_cast<float>(tab_stops::next_tab_stop(cursor, tab_width));
        else
            cursor += advance[i];
    }
    for (; next_gap < gaps.size(); ++next_gap) {
        gaps[next_gap].x = cursor;
        cursor += gaps[next_gap].width;
    }
    // Counts glyphs across all runs, in the same order in which the dropped flags were filled.
    std::size_t k = 0;
    for (auto& run : shaped.runs) {
        std::vector<gui::ShapedGlyph> kept;
        kept.reserve(run.glyphs.size());
        for (const auto& g : run.glyphs)
            if (!dropped[k++])
                kept.push_back(g);
        run.glyphs = std::move(kept);
    }
    shaped.width = gui::px(cursor);
}


// Finds the row's base direction from its first strongly directional character. Characters inside
// isolates do not count, and digits and punctuation decide nothing.
bool first_strong_is_rtl(const LaidOutLine& line)
{
    auto scan = [](std::string_view text) -> std::optional<bool> {
        int depth = 0; // inside isolates
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        auto length = static_cast<std::int32_t>(text.size());
        for (std::int32_t i = 0; i < length;) {
            UChar32 c;
            U8_NEXT(bytes, i, length, c);
            if (c < 0)
                continue;
            switch (u_charDirection(c)) {
            case U_LEFT_TO_RIGHT_ISOLATE:
            case U_RIGHT_TO_LEFT_ISOLATE:
            case U_FIRST_STRONG_ISOLATE:
                ++depth;
                break;
            case U_POP_DIRECTIONAL_ISOLATE:
                // A closing mark without an opener is ignored, so the depth does not go below zero
                // and hide the characters that follow.
                depth = std::max(0, depth - 1);
                break;
            case U_BLOCK_SEPARATOR:
                return std::nullopt;
            case U_LEFT_TO_RIGHT:
                if (depth == 0)
                    return false;
                break;
            case U_RIGHT_TO_LEFT:
            case U_RIGHT_TO_LEFT_ARABIC:
                if (depth == 0)
                    return true;
                break;
            default:
                break;
            }
        }
        return std::nullopt;
    };
    std::string_view display = line.display;
    if (line.layout.lines.empty())
        return scan(display).value_or(false);
    // A sub-line without a strong character leaves the decision to the next one: digits followed
    // by a sub-line of Hebrew give right-to-left. Every scan starts outside isolates again. If no
    // sub-line decides, the row runs left to right.
    for (const auto& sub : line.layout.lines)
        if (auto rtl = scan(display.substr(std::min<std::size_t>(sub.start.value, display.size()), (sub.end - std::min(sub.start, sub.end)).value)))
            return *rtl;
    return false;
}


// Returns null for a row that is not in the last layout, so callers need a fallback. The pointer
// leads into that layout and must not be kept beyond it.
template <typename M>
const LaidOutLine* InputBaseState<M>::laid_out_row(RowCount row) const
{
    if (!m_view.last_layout)
        return nullptr;
    for (const auto& line : m_view.last_layout->lines)
        if (line.row == row)
            return &line;
    return nullptr;
}

// The row's display index of a text offset: bullets are three bytes per character.
namespace {
template <typename Line>
ByteCount display_index(const Rope& text, const Line& line, ByteCount offset, bool masked)
{
    if (!masked)
        return offset - line.start;
    // Three characters that take four bytes in the text end at display index 9, three bytes for
    // each bullet.
    return ::text::bytes(3 * (text.offset_to_chars(offset) - text.offset_to_chars(line.start)).value);
}
template <typename Line>
ByteCount text_offset(const Rope& text, const Line& line, ByteCount index, bool masked)
{
    if (!masked)
        return line.start + ::text::min(index, ::text::bytes(line.display.size()));
    // The division rounds down, so an index inside a bullet, such as 7, gives the two characters
    // before it.
    return text.chars_to_offset(text.offset_to_chars(line.start) + ::text::CharCount(index.value / 3));
}

// The sub-line of a wrapped row that holds `index`; at a wrap boundary the upper one when
// the caret's affinity says so.
std::size_t sub_line_of(const gui::WrappedLayout& layout, ByteCount index, bool affinity)
{
    // The bisection below leaves out the last sub-line and therefore needs at least one. An index
    // past the end falls to that last one. With ends at 10, 20 and 25, the index 10 belongs to the
    // second sub-line, or to the first with the affinity set; 30 gives the third.
    if (layout.lines.empty())
        return 0;
    // A long row has thousands of sub-lines: find the first that ends past `index` (or at
    // it, with the affinity) by bisection; their ends grow.
    auto it = std::partition_point(layout.lines.begin(), layout.lines.end() - 1, [&](const gui::WrappedLayout::Line& l) {
        return !(index < l.end || (affinity && index == l.end));
    });
    return static_cast<std::size_t>(it - layout.lines.begin());
}
} // namespace

// Gives the sub-line and the position relative to the layout's origin, which bounds_for_range
// adds. It gives nothing when the offset's row was not laid out.
template <typename M>
std::optional<std::pair<std::size_t, gui::Point<gui::Pixels>>> InputBaseState<M>::position_in_layout(ByteCount offset, bool affinity) const
{
    if (!m_view.last_layout)
        return std::nullopt;
    offset = std::min(offset, rope().len());
    RowCount row = M::multi_line ? RopeExt::offset_to_point(rope(), offset).row : RowCount();
    const LaidOutLine* line = laid_out_row(row);
    if (!line)
        return std::nullopt;
    ByteCount index = display_index(rope(), *line, offset, m_view.last_layout->masked);
    if (line->layout.lines.empty())
        return std::pair { std::size_t(0), gui::Point<gui::Pixels> { gui::px(0), gui::px(line->top) } };
    std::size_t sub = sub_line_of(line->layout, index, affinity);
    const auto& l = line->layout.lines[sub];
    // Positions inside a shaped line need not start at 0 for this sub-line, so its own start is
    // subtracted; then the shift of the sub-line within the width is added. Hit testing does the
    // same in reverse.
    float x = l.shaped ? row_x_for_index(*line, sub, index) - row_x_for_index(*line, sub, l.start) : 0.0f;
    x += sub_line_shift(*line, sub, m_view.last_layout->bounds.size.width.value);
    return std::pair { sub, gui::Point<gui::Pixels> { gui::px(x), gui::px(line->sub_top(sub, m_view.last_layout->line_height)) } };
}

template <typename M>
std::optional<SelectionGoal> InputBaseState<M>::pixel_position_for_offset(ByteCount offset, bool affinity) const
{
    auto pos = position_in_layout(offset, affinity);
    if (!pos)
        return std::nullopt;
    offset = std::min(offset, rope().len());
    // The byte column is kept next to the x, because vertical movement onto a row that is not laid
    // out has no pixels to compare with.
    return SelectionGoal { pos->second.x.value, RopeExt::offset_to_point(rope(), offset).column.value };
}

template <typename M>
std::optional<std::uint64_t> InputBaseState<M>::display_row_of(ByteCount offset, bool affinity) const
{
    if (!m_view.last_layout)
        return std::nullopt;
    RowCount row = RopeExt::offset_to_point(rope(), offset).row;
    const LaidOutLine* line = laid_out_row(row);
    if (!line)
        return std::nullopt;
    // Rows above the laid-out ones count one display row each: only visible rows wrap.
    std::uint64_t display = 0;
    for (const auto& l : m_view.last_layout->lines) {
        if (l.row == row)
            break;
        display += l.sub_lines();
    }
    // With the first laid-out row 10 wrapped into three, an offset in the second sub-line of row
    // 11 is on display row 10 + 3 + 1 = 14.
    std::uint64_t first = m_view.last_layout->lines.front().row.value;
    auto pos = position_in_layout(offset, affinity);
    return first + display + (pos ? pos->first : 0);
}

// Walks delta display rows up or down, stopping at the ends of the text, and then looks for the
// offset nearest to the goal there. The second result is the affinity the caret needs. Without a
// layout the caret stays where it is.
template <typename M>
std::pair<ByteCount, bool> InputBaseState<M>::move_offset_vertically(
    ByteCount offset, std::optional<SelectionGoal> goal, bool affinity, std::int64_t delta) const
{
    if (!m_view.last_layout || m_view.last_layout->lines.empty())
        return { offset, affinity };
    RowCount row = RopeExt::offset_to_point(rope(), offset).row;
    const LaidOutLine* line = laid_out_row(row);
    std::int64_t sub = 0;
    // The byte column within the sub-line, for a target sub-line not shaped yet.
    ByteCount sub_column;
    if (line)
        if (auto pos = position_in_layout(offset, affinity)) {
            sub = static_cast<std::int64_t>(pos->first);
            if (!line->layout.lines.empty())
                sub_column = display_index(rope(), *line, offset, m_view.last_layout->masked) - line->layout.lines[pos->first].start;
        }
    const std::int64_t last_row = static_cast<std::int64_t>(RopeExt::lines_len(rope()).value) - 1;
    std::int64_t r = static_cast<std::int64_t>(row.value);
    // Walk display rows: the sub-lines of laid-out rows, one row for every other row.
    auto sub_lines_of = [&](std::int64_t rr) -> std::int64_t {
        const LaidOutLine* l = laid_out_row(RowCount(static_cast<std::uint64_t>(rr)));
        return l ? static_cast<std::int64_t>(l->sub_lines()) : 1;
    };
    // The code editor steps over the rows a fold hides.
    auto skip_folded = [&](std::int64_t rr, bool down) -> std::int64_t {
        if constexpr (M::editor) {
            // Walking down lands on the row given by the fold's end, at most the last row; walking
            // up lands on its start.
            if (auto fold = m_view.display_map.fold_map().hiding(static_cast<std::uint64_t>(rr)))
                return down ? std::min<std::int64_t>(static_cast<std::int64_t>(fold->end), last_row) : static_cast<std::int64_t>(fold->start);
        }
        (void)down;
        return rr;
    };
    std::int64_t steps = delta;
    // From the first of two sub-lines, a delta of 2 goes to the second sub-line and then to the
    // first one of the next row.
    while (steps > 0) {
        if (sub + 1 < sub_lines_of(r))
            ++sub;
        else if (r < last_row)
            r = skip_folded(r + 1, true), sub = 0;
        else
            break;
        --steps;
    }
    while (steps < 0) {
        if (sub > 0)
            --sub;
        else if (r > 0)
            r = skip_folded(r - 1, false), sub = sub_lines_of(r) - 1;
        else
            break;
        ++steps;
    }
    RowCount target(static_cast<std::uint64_t>(r));
    const LaidOutLine* tl = laid_out_row(target);
    if (tl && goal && !tl->layout.lines.empty()) {
        const auto& l = tl->layout.lines[static_cast<std::size_t>(sub)];
        // Used as it stands when the target is not shaped yet: the same byte column as before,
        // limited to the sub-line's end.
        ByteCount index = ::text::min(l.start + sub_column, l.end);
        if (l.shaped) {
            auto k = static_cast<std::size_t>(sub);
            // The goal's x includes the shift of the sub-line, as position_in_layout gave it.
            // Taking that out leads back to coordinates of the shaped line.
            float base = row_x_for_index(*tl, k, l.start) - sub_line_shift(*tl, k, m_view.last_layout->bounds.size.width.value);
            index = row_closest_index(*tl, k, base + goal->x);
            index = std::clamp(index, l.start, l.end);
        }
        // The end of a wrapped sub-line is the same offset as the start of the next. The affinity
        // keeps the caret on the sub-line that was aimed at; otherwise it would show one row
        // further down.
        bool end_of_segment = index == l.end && static_cast<std::size_t>(sub) + 1 < tl->layout.lines.size();
        ByteCount target_offset = text_offset(rope(), *tl, index, m_view.last_layout->masked);
        // Off the shaped sub-lines the column may fall inside a character.
        if (!l.shaped)
            target_offset = clip_caret_offset(target_offset, Bias::Left);
        return { target_offset, end_of_segment };
    }
    ByteCount start = RopeExt::line_start_offset(rope(), target);
    if (!goal)
        return { start, false };
    // The target row has no layout, so the goal's byte column is used: column 12 on a line of 5
    // bytes ends at 5.
    ByteCount len = RopeExt::line_len(rope(), target);
    return { start + ByteCount(std::min(goal->column, len.value)), false };
}

// Only notes the request, and a later one replaces it.
template <typename M>
void InputBaseState<M>::scroll_to_offset(ByteCount offset, ScrollBound bound)
{
    m_view.pending_scroll = ScrollRequest { offset, bound };
}

template <typename M>
std::optional<gui::Bounds<gui::Pixels>> InputBaseState<M>::bounds_for_range(ByteCount start, ByteCount end) const
{
    if (!m_view.last_layout)
        return std::nullopt;
    auto a = position_in_layout(std::min(start, rope().len()), false);
    auto b = position_in_layout(std::min(end, rope().len()), false);
    if (!a || !b)
        return std::nullopt;
    auto origin = m_view.last_layout->origin;
    gui::Point<gui::Pixels> top_left { origin.x + a->second.x, origin.y + a->second.y };
    float width = b->second.x.value - a->second.x.value;
    float height = b->second.y.value + m_view.last_layout->line_height - a->second.y.value;
    return gui::Bounds<gui::Pixels> { top_left, { gui::px(width), gui::px(height) } };
}

template <typename M>
std::optional<::text::Utf16Count> InputBaseState<M>::character_index_for_point(gui::Point<gui::Pixels> point) const
{
    if (!m_view.last_layout)
        return std::nullopt;
    const auto& b = m_view.last_layout->bounds;
    // The bounds are the visible area, while the origin is that of the text. The point is tested
    // against the first and then measured from the second.
    if (point.x < b.origin.x || point.y < b.origin.y || point.x > b.origin.x + b.size.width || point.y > b.origin.y + b.size.height)
        return std::nullopt;
    float x = (point.x - m_view.last_layout->origin.x).value;
    float y = (point.y - m_view.last_layout->origin.y).value;
    for (const auto& line : m_view.last_layout->lines) {
        for (std::size_t i = 0; i < line.layout.lines.size(); ++i) {
            float top = line.sub_top(i, m_view.last_layout->line_height);
            if (y < top || y >= top + m_view.last_layout->line_height)
                continue;
            const auto& l = line.layout.lines[i];
            if (!l.shaped)
                return std::nullopt;
            float base = row_x_for_index(line, i, l.start) - sub_line_shift(line, i, m_view.last_layout->bounds.size.width.value);
            auto index = row_index_at(line, i, base + x);
            // A hit outside the sub-line's own range is rejected. The range is taken as at least
            // one byte long, so that an empty sub-line can still report its start.
            if (!index || *index < l.start || *index >= ::text::max(l.end, l.start + ::text::bytes(1)))
                return std::nullopt;
            ByteCount offset = text_offset(rope(), line, *index, m_view.last_layout->masked);
            return RopeExt::offset_to_utf16(rope(), std::min(offset, rope().len()));
        }
    }
    return std::nullopt;
}

// ---- pointer ----

template <typename M>
void InputBaseState<M>::pointer_down(ByteCount offset, std::uint64_t click_count, gui::Modifiers modifiers, gui::Window& window, Cx& cx,
    std::uint64_t extra_columns)
{
    // A disabled input does not even take the focus. A read-only one passes, so its text can be
    // selected.
    if (m_disabled)
        return;
    focus(window, cx);
    reset_blink_cursor(cx);
    history().seal_group();
    m_selecting = true;
    m_column_anchor.reset();
    // Alt alone adds a caret, and Alt with Shift or Control starts over with a single one. Both
    // set the column anchor, so a drag that follows selects a block of columns.
    if (modifiers.alt && M::multi_line) {
        offset = clip_caret_offset(offset, Bias::Left);
        if (modifiers.shift || modifiers.control) {
            m_kept_range.reset();
            move_to(offset, false, cx);
        } else {
            // A press on a caret or inside a selection adds nothing.
            bool covered = std::ranges::any_of(m_selections.all(), [&](const Selection& s) {
                // A selection is half-open here: with 3..7 selected, a press at 7 still adds a
                // caret.
                return s.empty() ? s.start == offset : (s.start <= offset && offset < s.end);
            });
            if (!covered)
                add_caret(offset, cx);
        }
        m_column_anchor = ColumnAnchor { offset, extra_columns };
        return;
    }
    if (modifiers.shift) {
        select_to(offset, false, cx);
        return;
    }
    if (click_count >= 3) {
        select_line_at(offset, cx);
    } else if (click_count == 2) {
        select_word_at(offset, cx);
    } else {
        // Forgets the word of an earlier double click, which a drag from here would otherwise keep
        // selected.
        m_kept_range.reset();
        move_to(offset, false, cx);
    }
}

// Also called on blur, on deactivation and on a change of the window's bounds, so it must do no
// harm when no drag is going on. A drag of a selection end is ended by end_selection_end_drag
// instead.
template <typename M>
void InputBaseState<M>::end_pointer_selection()
{
    m_selecting = false;
    m_column_anchor.reset();
    m_kept_range.reset();
    m_auto_scroll.stop();
}

template <typename M>
void InputBaseState<M>::context_menu_press(ByteCount offset, gui::Point<gui::Pixels> position, Cx& cx)
{
    history().seal_group();
    const auto& primary = m_selections.primary();
    // A press inside the selection keeps it, so that the menu can act on it. An empty selection
    // contains no offset, so the caret moves to the press.
    if (offset < primary.start || offset >= primary.end)
        move_to(offset, false, cx);
    m_pending_context_menu = PendingContextMenu { position, offset };
}

template <typename M>
std::optional<typename InputBaseState<M>::PendingContextMenu> InputBaseState<M>::take_pending_context_menu(Cx& cx)
{
    // Taken out of the state, so a press opens at most one menu. The selection is tested once
    // more, because it may have changed since the press.
    auto pending = std::exchange(m_pending_context_menu, std::nullopt);
    if (!pending || m_disabled)
        return std::nullopt;
    const auto& primary = m_selections.primary();
    if (pending->offset < primary.start || pending->offset >= primary.end)
        move_to(pending->offset, false, cx);
    return pending;
}

template <typename M>
void InputBaseState<M>::drag_to(gui::Point<gui::Pixels> position, gui::Window&, Cx& cx)
{
    if (!m_selecting)
        return;
    // Kept for auto_scroll_step, which selects again from this point while the pointer rests and
    // sends no events.
    m_drag_position = position;
    drag_select(cx);
    if (!M::multi_line || !m_view.last_layout)
        return;
    const auto& b = m_view.last_layout->bounds;
    auto speed = auto_scroll::edge_scroll_speed(position.y.value, b.origin.y.value, b.size.height.value);
    auto weak = cx.weak_entity();
    m_auto_scroll.update(speed.in_zone, speed.speed, cx, [weak](float speed, gui::App& app) {
        auto going = weak.update(app, [&](InputBaseState& s, Cx& cx) { return s.auto_scroll_step(speed, cx); });
        return going.has_value() && *going;
    });
}

template <typename M>
void InputBaseState<M>::drag_select(Cx& cx)
{
    // The column anchor decides the kind of drag: without one the text is selected in reading
    // order, with one as a block.
    if (!m_column_anchor) {
        select_to(element::offset_for_point(*this, m_drag_position), false, cx);
        return;
    }
    auto hit = element::hit_for_point(*this, m_drag_position);
    select_columns(m_column_anchor->offset, m_column_anchor->extra_columns, hit.offset, hit.extra_columns, cx);
}

// Selects the same columns on every display row between the two points, giving one selection for
// each row with a fresh id. The list replaces all former selections.
template <typename M>
void InputBaseState<M>::select_columns(ByteCount anchor, std::uint64_t anchor_extra, ByteCount head, std::uint64_t head_extra, Cx& cx)
{
    history().seal_group();
    // Columns count characters from the start of the display row (then the extra columns
    // past its end), so rows of multi-byte characters line up as they are drawn.
    const auto& map = m_view.display_map;
    const Rope& shown = map.text();
    auto char_column = [&](ByteCount offset, std::uint64_t extra) {
        auto p = display_point_for_offset(offset);
        ByteCount row_start = map.offset_for_display_point(p.row, ByteCount());
        auto chars = shown.offset_to_chars(std::min(row_start + p.column, shown.len())).value - shown.offset_to_chars(row_start).value;
        return std::pair { p.row, chars + extra };
    };
    auto a = char_column(anchor, anchor_extra);
    auto b = char_column(head, head_extra);
    // The rows and the columns are ordered separately, so the block may be dragged in any
    // direction, for example down and to the left.
    auto [first_row, last_row] = std::minmax(a.first, b.first);
    auto [left, right] = std::minmax(a.second, b.second);
    std::vector<Selection> list;
    for (std::uint64_t row = first_row; row <= last_row; ++row) {
        ByteCount row_start = map.offset_for_display_point(row, ByteCount());
        ByteCount row_end = map.offset_for_display_point(row, ByteCount(UINT64_MAX / 2));
        auto first_char = shown.offset_to_chars(row_start).value, end_char = shown.offset_to_chars(row_end).value;
        auto at = [&](std::uint64_t column) {
            // A row that is too short ends at its own end. For columns 2 to 7, a row of ten
            // characters gives 2..7, one of four gives 2..4 and one of a single character gives a
            // caret at 1.
            auto offset = column >= end_char - first_char ? row_end : shown.chars_to_offset(::text::CharCount(first_char + column));
            return clip_caret_offset(text_offset_for_display_offset(offset), Bias::Left);
        };
        ByteCount start = at(left);
        list.push_back(Selection { .id = m_selections.take_id(), .start = start, .end = std::max(start, at(right)) });
    }
    m_selections.set_if_nonempty(std::move(list));
    cx.notify();
}

template <typename M>
bool InputBaseState<M>::auto_scroll_step(float speed, Cx& cx)
{
    if (!m_selecting || !m_view.last_layout)
        return false; // the task ends itself

    // Offsets are zero or negative: a positive speed (towards the end) moves the content up.
    set_scroll_offset(cx, m_view.scroll_offset.x.value, scroll_y() - speed);
    drag_select(cx);
    cx.notify();
    return true;
}

template <typename M>
void InputBaseState<M>::move_selection_end(Cx& cx)
{
    // Bound by reference, so the end chosen below is written back to m_end_drag. The drag must
    // have been set before this call.
    auto& [dragged, target] = *m_end_drag;
    ByteRange before = m_selections.primary_range();
    // The end that is not dragged stays put. Dragging the end of 5..9 to 3 keeps 5 as the anchor,
    // selects 3..5 and makes the start the dragged end, so the next step keeps 5 again.
    ByteCount anchor = dragged == SelectionEnd::Start ? before.end : before.start;
    ByteCount head = element::offset_for_point(*this, target);
    if (head == anchor)
        return; // never down to a caret: the last selection stays
    // Crossing the other end turns the selection around; the finger keeps the head.
    dragged = head < anchor ? SelectionEnd::Start : SelectionEnd::End;
    history().seal_group();
    // No scroll request here: while the text scrolls under a still finger, the view must not
    // be pulled back to a head taken from the frame before.
    m_selections.keep_only_primary();
    m_kept_range.reset();
    set_primary_range(clip_caret_offset(std::min(head, anchor), Bias::Left), clip_caret_offset(std::max(head, anchor), Bias::Right));
    m_selections.primary_mut().reversed = dragged == SelectionEnd::Start;
    cx.notify();
}

// Returns the end that is now being held, which may differ from the one passed in once the finger
// has crossed the other end.
template <typename M>
typename InputBaseState<M>::SelectionEnd InputBaseState<M>::drag_selection_end(SelectionEnd dragged, gui::Point<gui::Pixels> target, Cx& cx)
{
    m_end_drag = { dragged, target };
    move_selection_end(cx);
    if (M::multi_line && m_view.last_layout) {
        const auto& b = m_view.last_layout->bounds;
        auto speed = auto_scroll::edge_scroll_speed(target.y.value, b.origin.y.value, b.size.height.value);
        auto weak = cx.weak_entity();
        m_auto_scroll.update(speed.in_zone, speed.speed, cx, [weak](float speed, gui::App& app) {
            auto going = weak.update(app, [&](InputBaseState& s, Cx& c) {
                // The drag may have ended since the last scroll step, and move_selection_end needs
                // it. Returning false stops the scrolling.
                if (!s.m_end_drag || !s.m_view.last_layout)
                    return false;
                // A still finger below the text keeps the selection growing as the text moves.
                s.set_scroll_offset(c, s.m_view.scroll_offset.x.value, s.scroll_y() - speed);
                s.move_selection_end(c);
                c.notify();
                return true;
            });
            return going.has_value() && *going;
        });
    }
    cx.notify();
    return m_end_drag->first;
}

template <typename M>
void InputBaseState<M>::end_selection_end_drag()
{
    m_end_drag.reset();
    m_auto_scroll.stop();
}

// The member templates are defined in this source file, so they have to be instantiated here for
// each mode. Another mode would compile elsewhere but fail to link without a line of its own.
template class InputBaseState<kind::InputMode>;
template class InputBaseState<kind::TextareaMode>;
template class InputBaseState<kind::EditorMode>;

} // namespace ui_base::input::state
