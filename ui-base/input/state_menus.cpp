// The code editor's menus and popovers on the state's side: completion requests (by key and
// by typing), the list's keys, accepting an item, code actions, hover requests with their
// wait, the diagnostic under the pointer and stepping from problem to problem. Every answer
// that comes back is used only while the text, the caret and the focus are as they were.
#include <algorithm>

#include "gui/async_context.hpp"
#include "gui/window.hpp"
#include "text/rope_ext.hpp"
#include "ui-base/input/state.hpp"

namespace ui_base::input::state {

namespace {

// Cuts spaces, tabs and line breaks from both ends and keeps those inside: " a b\n" gives "a b". A
// string of blanks alone is emptied by the first loop, and substr(0) of an empty string is valid.
std::string trim_spaces(std::string s)
{
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && space(s.back()))
        s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && space(s[i]))
        ++i;
    return s.substr(i);
}

// The problems over `range` in document order, then errors first (an unset severity counts as
// an error, as servers mean it).
std::vector<hover::HoverProblem> problems_over(const std::vector<diagnostics::EditorDiagnostic>& all, ::text::ByteRange range)
{
    std::vector<hover::HoverProblem> out;
    for (const auto& d : all)
        if (diagnostics::ranges_overlap(d.range.start, d.range.end, range.start, range.end))
            out.push_back({ d.severity, d.message });
    // Severity 0 is ranked as 1, so it sorts among the errors instead of ahead of them. Severities
    // 2, 0, 1 come out as 0, 1, 2: the first two tie, and the stable sort keeps them in the order
    // they had.
    auto rank = [](std::uint8_t severity) { return severity == 0 ? 1 : severity; };
    std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return rank(a.severity) < rank(b.severity); });
    return out;
}

} // namespace

// The request made on command. It does nothing while a list is already open, and its query is the
// text from the start of the word to the caret, untrimmed. hide_menus has to run before
// request_completions, because it resets menu_task and would otherwise drop the request just
// started.
template <typename M>
void InputBaseState<M>::show_completions(gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)window, (void)cx;
    } else {
        auto& d = m_mode_data;
        if (!editable() || d.completion.applying || m_marked_range || d.completion.open || !d.completion_provider)
            return;
        ByteCount c = cursor_offset();
        ByteCount s = completions::word_start_before(rope(), c);
        std::string query = rope().to_string({ s, c });
        hide_menus(cx);
        clear_inline_completions(cx);
        reset_blink_cursor(cx);
        request_completions(s, std::move(query), { completions::TriggerKind::Invoked, std::nullopt }, window, cx);
    }
}

// Runs after an edit with the text that was inserted. The inline suggestion is renewed first, so a
// deletion, which inserts nothing, also replaces the old one; the completion list needs inserted
// text that the provider accepts as a trigger. Edits made while m_quiet_replace or
// completion.applying is set ask for neither.
template <typename M>
void InputBaseState<M>::trigger_completions_after_edit(std::string_view inserted, gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)inserted, (void)window, (void)cx;
    } else {
        auto& d = m_mode_data;
        if (m_quiet_replace || d.completion.applying || !d.completion_provider)
            return;
        request_inline_completions(false, 0, window, cx);
        if (inserted.empty())
            return;
        ByteCount c = cursor_offset();
        ByteCount n(inserted.size());
        // The insertion is taken to end at the caret, which cannot hold when fewer bytes lie
        // before the caret than were inserted. Without this return, c - n below would go under
        // zero.
        if (c < n)
            return;
        ByteCount p = c - n;
        if (!d.completion_provider->is_completion_trigger(p, inserted, cx.app()))
            return;
        // Typing on in the word of the last request keeps its start, so accepting replaces
        // everything typed since. Otherwise the word is the identifier that ends at the caret:
        // starting it at the insertion would leave the word's earlier characters in front of
        // the accepted item (and replace a typed "." by it).
        ByteCount s = completions::word_start_before(rope(), c);
        // With a recorded start of 10 and query "fo", typing "o" gives p = 12 and c = 13. 12 lies
        // within 10 to 12 and the text from 10 to 12 is still "fo", so the start stays 10 and the
        // new query is "foo". The clip tests come before to_string, so that both offsets are known
        // to be character boundaries when the text between them is read.
        const auto& w = d.completion;
        if (w.word_recorded && w.word_start <= p && p <= w.word_start + ByteCount(w.query.size())
            && ::text::RopeExt::clip_offset(rope(), w.word_start, Bias::Left) == w.word_start && ::text::RopeExt::clip_offset(rope(), p, Bias::Left) == p
            && w.query.starts_with(rope().to_string({ w.word_start, p })))
            s = w.word_start;
        std::string word = trim_spaces(rope().to_string({ s, c }));
        request_completions(s, word, { completions::TriggerKind::Typed, word }, window, cx);
    }
}

// Whether a suggestion was showing is read before the state is cleared, so a repaint is requested
// just when something disappears from view.
template <typename M>
void InputBaseState<M>::clear_inline_completions(Cx& cx)
{
    if constexpr (!M::editor) {
        (void)cx;
    } else {
        bool shown = m_mode_data.inline_completion.current_text.has_value();
        m_mode_data.clear_inline();
        if (shown)
            cx.notify();
    }
}

// Drops the present suggestion, then asks for new ones: at once when requested explicitly,
// otherwise after the provider's own debounce time. The direction is handed to
// cycle_inline_completion when the answer arrives, so 0 shows the first suggestion, 1 the second
// and -1 the last.
template <typename M>
void InputBaseState<M>::request_inline_completions(bool explicit_request, int direction, gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)explicit_request, (void)direction, (void)window, (void)cx;
    } else {
        std::uint64_t version = text_version();
        clear_inline_completions(cx);
        auto provider = m_mode_data.completion_provider;
        if (!provider)
            return;
        ByteCount c = cursor_offset();
        Rope text = rope();
        auto delay = explicit_request ? std::chrono::milliseconds(0) : provider->inline_completion_debounce();
        auto kind = explicit_request ? completions::InlineTriggerKind::Invoked : completions::InlineTriggerKind::Automatic;
        // Each keystroke replaces the task, so only the last one's wait runs out and asks.
        m_mode_data.inline_completion.task = cx.spawn_in(window,
            [provider, c, text, version, delay, kind, direction](gui::WeakEntity<InputBaseState> self, gui::AsyncWindowContext& async) -> gui::Task<void> {
                if (delay.count() > 0)
                    co_await async.timer(delay);
                std::optional<gui::Task<completions::InlineCompletionList>> pending;
                (void)async.update_in_window(self, [&](InputBaseState& s, gui::Window&, Cx& scx) {
                    // Checked after the wait and before the provider is asked, which saves a
                    // request when the caret has moved or a menu has opened. The answer is checked
                    // again below, with version and focus as well, because the same things can
                    // change while it is on its way.
                    if (s.cursor_offset() != c || s.m_mode_data.menu_open())
                        return;
                    pending = provider->inline_completions(text, c, kind, scx.app());
                });
                if (!pending)
                    co_return;
                auto answer = co_await std::move(*pending);
                if (!answer)
                    co_return;
                (void)async.update_in_window(self, [&](InputBaseState& s, gui::Window& w, Cx& scx) {
                    if (s.cursor_offset() != c || s.text_version() != version || !w.input().is_focused(s.focus_handle()) || s.m_mode_data.menu_open())
                        return;
                    auto usable = completions::usable_inline_suggestions(s.rope(), c, *answer);
                    if (usable.empty())
                        return;
                    auto& st = s.m_mode_data.inline_completion;
                    st.suggestions = std::move(usable);
                    st.index = 0;
                    // The caret offset is stored with the suggestions. shown_inline_suggestion
                    // compares it with the current caret, so a suggestion stops showing as soon as
                    // the caret stands elsewhere.
                    st.at = c;
                    s.cycle_inline_completion(direction, scx);
                });
            });
    }
}

template <typename M>
void InputBaseState<M>::cycle_inline_completion(std::int64_t delta, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)delta, (void)cx;
    } else {
        auto& st = m_mode_data.inline_completion;
        auto n = static_cast<std::int64_t>(st.suggestions.size());
        if (n == 0)
            return;
        // The remainder of a negative number is negative or zero in C++, so n is added back. With
        // 3 suggestions at index 0, a delta of -1 gives -1 and then 2; at index 2, a delta of 1
        // gives 3 % 3 = 0. The early return for an empty list also keeps this from dividing by
        // zero.
        std::int64_t i = (static_cast<std::int64_t>(st.index) + delta) % n;
        st.index = static_cast<std::size_t>(i < 0 ? i + n : i);
        st.current_text = st.suggestions[st.index].remaining;
        st.current_item = st.suggestions[st.index].item;
        cx.notify();
    }
}

// An id other than "inline-trigger" and "inline-previous" counts as a step forward. When there are
// no suggestions to step through, the step becomes an explicit request that carries the direction,
// so the first answer already opens on the neighbouring suggestion.
template <typename M>
void InputBaseState<M>::run_inline_command(std::string_view id, gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)id, (void)window, (void)cx;
    } else {
        reset_blink_cursor(cx);
        if (id == "inline-trigger") {
            hide_menus(cx);
            reset_blink_cursor(cx);
            request_inline_completions(true, 0, window, cx);
            return;
        }
        int direction = id == "inline-previous" ? -1 : 1;
        if (!m_mode_data.inline_completion.suggestions.empty())
            cycle_inline_completion(direction, cx);
        else
            request_inline_completions(true, direction, window, cx);
    }
}

// Returns the suggestion to draw, or null unless there is a single empty selection at the offset
// the suggestion was made for. The pointer refers to the stored state, so it must not be kept past
// a change of suggestion.
template <typename M>
const std::string* InputBaseState<M>::shown_inline_suggestion() const
{
    if constexpr (!M::editor) {
        return nullptr;
    } else {
        const auto& st = m_mode_data.inline_completion;
        const auto& primary = m_selections.primary();
        if (!st.current_text || !st.current_item || !primary.empty() || primary.start != st.at || m_selections.all().size() != 1)
            return nullptr;
        return &*st.current_text;
    }
}

// Returns true when a suggestion was taken. False means that none is shown or the text cannot be
// edited, and the text is then untouched, so the key is still free for another use.
template <typename M>
bool InputBaseState<M>::accept_inline_completion(gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)window, (void)cx;
        return false;
    } else {
        auto& st = m_mode_data.inline_completion;
        if (!shown_inline_suggestion() || !editable())
            return false;
        // Copied before clear_inline, because the item is still needed for the edit and the
        // command after the stored state has been cleared.
        completions::InlineCompletionItem item = *st.current_item;
        m_mode_data.clear_inline();
        ByteCount c = cursor_offset();
        // Both ends are cut to the length of the text. An item without a range is inserted at the
        // caret and replaces nothing.
        ByteRange range = item.range ? ByteRange { std::min(item.range->start, rope().len()), std::min(item.range->end, rope().len()) } : ByteRange { c, c };
        if (item.snippet) {
            insert_snippets({ SnippetEdit { range, item.insert_text } }, {}, UndoGroupStart::New, UndoGroupEnd::Close, window, cx);
        } else {
            replace_text_in_range_quiet(range_to_utf16(range), item.insert_text, window, cx);
        }
        if (item.command && m_mode_data.completion_provider)
            m_mode_data.completion_provider->accept_inline_completion(*item.command, cx.app());
        cx.notify();
        return true;
    }
}

// The shared end of both completion paths. It closes the code action list, records the word and
// asks the provider about the current text. Replacing menu_task drops an earlier request for
// completions or code actions, so the two kinds of list cannot answer over each other.
template <typename M>
void InputBaseState<M>::request_completions(ByteCount word_start, std::string query, completions::CompletionTrigger trigger,
    gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)word_start, (void)query, (void)trigger, (void)window, (void)cx;
    } else {
        auto& d = m_mode_data;
        auto provider = d.completion_provider;
        if (!provider)
            return;
        ByteCount c = cursor_offset();
        std::uint64_t version = text_version();
        d.menu_task = {};
        d.code_actions.open = false;
        // The word is recorded now and not with the answer, because the next keystroke may come
        // first: trigger_completions_after_edit then needs the record to keep the word's start.
        // confirm_completion reads the same start to find what to replace.
        d.completion.word_recorded = true;
        d.completion.word_start = word_start;
        d.completion.query = query;
        auto answer = provider->completions_at(rope(), c, trigger, cx.app());
        d.menu_task = cx.spawn_in(window,
            [answer = std::move(answer), c, version](gui::WeakEntity<InputBaseState> self, gui::AsyncWindowContext& async) mutable -> gui::Task<void> {
                auto list = co_await std::move(answer);
                std::vector<completions::CompletionItem> items;
                if (list)
                    items = std::move(*list); // an error counts as an empty list
                (void)async.update_in_window(self, [&](InputBaseState& s, gui::Window& w, Cx& scx) {
                    if (!w.input().is_focused(s.focus_handle()) || s.text_version() != version || s.cursor_offset() != c || s.m_marked_range
                        || !s.editable())
                        return;
                    auto& state = s.m_mode_data.completion;
                    // An empty answer closes a list that was still open from an earlier request,
                    // and a failed one does the same because it leaves items empty.
                    state.open = !items.empty();
                    state.items = std::move(items);
                    state.selected = 0;
                    // Marks this set of items as a new one. Resolves still waiting for the
                    // previous set compare the number and give up, so they cannot write into a row
                    // of the new list.
                    ++state.generation;
                    s.schedule_resolve(w, scx);
                    scx.notify();
                });
            });
    }
}

template <typename M>
void InputBaseState<M>::schedule_resolve(gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)window, (void)cx;
    } else {
        const auto& state = m_mode_data.completion;
        // An item without data is shown as it came. The bounds test comes first, which also covers
        // an empty list, where selected is 0 and so is the size.
        if (state.selected >= state.items.size() || !state.items[state.selected].data)
            return;
        std::uint64_t generation = state.generation;
        std::size_t index = state.selected;
        // Arrowing through the list asks once per pause: only an item still selected after
        // the wait is resolved.
        cx.spawn_in(window, [generation, index](gui::WeakEntity<InputBaseState> self, gui::AsyncWindowContext& async) -> gui::Task<void> {
              co_await async.timer(std::chrono::milliseconds(100));
              std::optional<gui::Task<base::Result<completions::CompletionItem>>> pending;
              (void)async.update_in_window(self, [&](InputBaseState& s, gui::Window&, Cx& scx) {
                  const auto& st = s.m_mode_data.completion;
                  if (st.generation != generation || st.selected != index || index >= st.items.size() || !s.m_mode_data.completion_provider)
                      return;
                  pending = s.m_mode_data.completion_provider->resolve_completion(s.rope(), st.items[index], scx.app());
              });
              if (!pending)
                  co_return;
              auto resolved = co_await std::move(*pending);
              if (!resolved)
                  co_return;
              (void)async.update_in_window(self, [&](InputBaseState& s, gui::Window&, Cx& scx) {
                  auto& st = s.m_mode_data.completion;
                  // The selection is not compared this time. It may have moved on while the
                  // provider was answering, but under the same generation the index still names
                  // the same row, so the details are worth storing there.
                  if (!st.open || st.generation != generation || index >= st.items.size())
                      return;
                  st.items[index] = std::move(*resolved);
                  scx.notify();
              });
          })
            .detach();
    }
}

// Offers a key to the completion list, then to the code actions, then to the choices of a snippet
// placeholder. The first that is showing takes the key and the result is true, even if the key
// changed nothing. False means that nothing was open.
template <typename M>
bool InputBaseState<M>::handle_menu_key(completions::MenuKey key, gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)key, (void)window, (void)cx;
        return false;
    } else {
        using completions::MenuKey;
        auto& d = m_mode_data;
        // Steps round at both ends. With 3 rows, Up from row 0 gives (0 + 3 - 1) % 3 = 2 and Down
        // from row 2 gives 3 % 3 = 0. Adding n before taking 1 away keeps the unsigned value from
        // wrapping, and n must not be 0, hence the tests before the calls for the two lists.
        auto wrap = [&](std::size_t selected, std::size_t n) {
            return key == MenuKey::Up ? (selected + n - 1) % n : (selected + 1) % n;
        };
        if (d.completion.open) {
            std::size_t n = d.completion.items.size();
            switch (key) {
            case MenuKey::Confirm:
                // Taken even without a valid row, so Enter never types a line break under an open list.
                confirm_completion(d.completion.selected, window, cx);
                break;
            case MenuKey::Dismiss:
                hide_menus(cx);
                break;
            case MenuKey::Up:
            case MenuKey::Down:
                if (n > 0)
                    select_completion(wrap(d.completion.selected, n), window, cx);
                break;
            }
            return true;
        }
        if (d.code_actions.open) {
            std::size_t n = d.code_actions.items.size();
            switch (key) {
            case MenuKey::Confirm:
                perform_code_action(d.code_actions.selected, window, cx);
                break;
            case MenuKey::Dismiss:
                hide_menus(cx);
                break;
            case MenuKey::Up:
            case MenuKey::Down:
                if (n > 0)
                    select_code_action(wrap(d.code_actions.selected, n), cx);
                break;
            }
            return true;
        }
        // A placeholder's choices, shown while no other list is open.
        if (const auto* choices = snippet_choices()) {
            switch (key) {
            case MenuKey::Confirm:
                choose_snippet_choice(m_tab_stops->choice, window, cx);
                break;
            case MenuKey::Dismiss:
                // Dismissing hides the choices and leaves m_tab_stops in place, so the snippet's
                // stops outlive the list.
                m_tab_stops->choices_hidden = true;
                cx.notify();
                break;
            case MenuKey::Up:
            case MenuKey::Down:
                select_snippet_choice(wrap(m_tab_stops->choice, choices->size()), cx);
                break;
            }
            return true;
        }
        return false;
    }
}

// Choosing the row that is already selected returns early, so it starts no second resolve.
template <typename M>
void InputBaseState<M>::select_completion(std::size_t index, gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)index, (void)window, (void)cx;
    } else {
        auto& state = m_mode_data.completion;
        if (!state.open || index >= state.items.size() || index == state.selected)
            return;
        state.selected = index;
        schedule_resolve(window, cx);
        cx.notify();
    }
}

// Copies the item and works out the word before the menu is closed, then passes both on. The copy
// matters because accepting may wait for a resolve, and the list may hold other items by then.
template <typename M>
void InputBaseState<M>::confirm_completion(std::size_t index, gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)index, (void)window, (void)cx;
    } else {
        auto& state = m_mode_data.completion;
        if (!state.open || index >= state.items.size())
            return;
        auto item = state.items[index];
        ByteCount c = cursor_offset();
        // The range runs from the recorded start to the caret, so what was typed after the request
        // is part of it. If no word was recorded, or the caret is not beyond its start, the range
        // is empty and sits at the caret.
        ByteCount s = state.word_recorded && state.word_start < c ? state.word_start : c;
        hide_menus(cx);
        apply_completion(std::move(item), { s, c }, window, cx);
    }
}

// Gives the provider a last chance to complete the item. If there is no provider, or it has
// nothing to resolve, the item goes in at once; otherwise the insertion waits for the answer.
template <typename M>
void InputBaseState<M>::apply_completion(completions::CompletionItem item, ByteRange range, gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)item, (void)range, (void)window, (void)cx;
    } else {
        auto provider = m_mode_data.completion_provider;
        std::optional<gui::Task<base::Result<completions::CompletionItem>>> resolving;
        if (provider)
            resolving = provider->resolve_completion(rope(), item, cx.app());
        if (!resolving) {
            insert_completion(item, range, window, cx);
            return;
        }
        std::uint64_t version = text_version();
        Selection primary = m_selections.primary();
        cx.spawn_in(window,
              [resolving = std::move(*resolving), item = std::move(item), range, version, primary](
                  gui::WeakEntity<InputBaseState> self, gui::AsyncWindowContext& async) mutable -> gui::Task<void> {
                  auto resolved = co_await std::move(resolving);
                  if (resolved)
                      item = std::move(*resolved); // a failed resolve keeps the item as listed
                  (void)async.update_in_window(self, [&](InputBaseState& s, gui::Window& w, Cx& scx) {
                      const Selection& now = s.m_selections.primary();
                      // The range was measured before the wait, so it still fits only if the text
                      // version is the same. The selection, focus and editable state must hold
                      // too, and a menu opened meanwhile means the user has gone on to something
                      // else.
                      if (s.text_version() != version || now.start != primary.start || now.end != primary.end
                          || !w.input().is_focused(s.focus_handle()) || !s.editable() || s.m_mode_data.menu_open())
                          return;
                      s.insert_completion(item, range, w, scx);
                  });
              })
            .detach();
    }
}

template <typename M>
void InputBaseState<M>::insert_completion(const completions::CompletionItem& item, ByteRange range, gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)item, (void)range, (void)window, (void)cx;
    } else {
        if (!editable())
            return;
        ByteCount len = rope().len();
        // Cuts a range from the provider to the text and keeps its start no later than its end.
        // With 50 bytes of text, 48 to 60 becomes 48 to 50.
        auto clamp = [&](ByteRange r) {
            ByteCount end = std::min(r.end, len);
            return ByteRange { std::min(r.start, end), end };
        };
        // The item's own edit, else its insert text after the typed word, else its label
        // over the word.
        completions::TextEdit main;
        if (item.text_edit)
            main = { clamp(item.text_edit->range), item.text_edit->new_text };
        else if (item.insert_text)
            main = { clamp({ range.end, range.end }), *item.insert_text };
        else
            main = { clamp(range), item.label };
        std::vector<PlainEdit> plain;
        // Ranges are in offsets of the text before any edit. An additional edit that overlaps the
        // main one is left out, since both would rewrite the same bytes; one that merely touches
        // it is kept.
        for (const auto& e : item.additional_edits) {
            ByteRange r = clamp(e.range);
            if (r.end <= main.range.start || r.start >= main.range.end)
                plain.push_back({ r, e.new_text });
        }
        // Set around the edit because it may come back through trigger_completions_after_edit.
        // That method and show_completions return while the flag is set, so the accepted text does
        // not open a new list.
        m_mode_data.completion.applying = true;
        if (item.snippet) {
            insert_snippets({ SnippetEdit { main.range, main.new_text } }, std::move(plain), UndoGroupStart::New, UndoGroupEnd::Close, window, cx);
        } else {
            // The caret goes to the end of the main edit, after what the edits before it moved.
            std::int64_t shift = 0;
            // Adds up how far the edits before the main one push it. If the main edit replaces 20
            // to 22 with "print" and another inserts 10 bytes at 0, the shift is 10 and the caret
            // lands at 20 + 10 + 5 = 35. An edit that removes more than it adds makes the shift
            // negative, hence the signed arithmetic.
            for (const auto& p : plain)
                if (p.range.end <= main.range.start)
                    shift += static_cast<std::int64_t>(p.text.size()) - static_cast<std::int64_t>(p.range.len().value);
            ByteCount caret(static_cast<std::uint64_t>(static_cast<std::int64_t>(main.range.start.value) + shift) + main.new_text.size());
            std::vector<Edit> edits;
            edits.push_back({ main.range, main.new_text });
            for (auto& p : plain)
                edits.push_back({ p.range, std::move(p.text) });
            // Puts the edit furthest back in the text first. Applied in that order, an edit does
            // not move the ranges of those still to come, which were measured in the unedited
            // text.
            std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.range.start > b.range.start; });
            // Sealing before and after keeps the accepted item apart from the typing around it in
            // the undo history. The main and additional edits go through a single apply_edits call
            // between the two seals.
            history().seal_group();
            history().pending_edit_kind = EditKind::Isolated;
            apply_edits(std::move(edits), window, cx);
            history().seal_group();
            move_to(caret, false, cx);
        }
        m_mode_data.completion.applying = false;
        cx.notify();
    }
}

// Closes both lists and drops the request behind them, so an answer still on its way cannot reopen
// a menu. The items and the recorded word stay as they are. A repaint is requested if menu_open()
// was true beforehand.
template <typename M>
void InputBaseState<M>::hide_menus(Cx& cx)
{
    if constexpr (!M::editor) {
        (void)cx;
    } else {
        auto& d = m_mode_data;
        bool was = d.menu_open();
        d.completion.open = false;
        d.code_actions.open = false;
        d.menu_task = {};
        if (was)
            cx.notify();
    }
}

// A second call closes the open list. Otherwise the providers are asked about the primary
// selection, and the menu opens once the last of them has answered. hide_menus runs before
// menu_task is assigned, because it resets that handle.
template <typename M>
void InputBaseState<M>::toggle_code_actions(gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)window, (void)cx;
    } else {
        auto& d = m_mode_data;
        if (d.code_actions.open) {
            hide_menus(cx);
            return;
        }
        if (d.code_action_providers.empty() || !editable())
            return;
        hide_menus(cx);
        ByteRange range = m_selections.primary_range();
        ByteCount c = cursor_offset();
        std::uint64_t version = text_version();
        struct Asked {
            std::string id;
            gui::Task<completions::CodeActionList> task;
        };
        // The requests are started here together and awaited one after another, so a slow provider
        // does not hold back the start of the next. The entries keep the order of the providers,
        // and the id stored with an entry lets perform_code_action find its provider again.
        std::vector<Asked> asked;
        for (const auto& p : d.code_action_providers)
            asked.push_back({ p->id(), p->code_actions(rope(), range, cx.app()) });
        d.menu_task = cx.spawn_in(window,
            [asked = std::move(asked), c, version](gui::WeakEntity<InputBaseState> self, gui::AsyncWindowContext& async) mutable -> gui::Task<void> {
                std::vector<completions::CodeActionEntry> entries;
                for (auto& a : asked) {
                    auto list = co_await std::move(a.task);
                    if (!list)
                        continue; // one provider's failure leaves the others' actions
                    for (auto& action : *list)
                        entries.push_back({ a.id, std::move(action) });
                }
                (void)async.update_in_window(self, [&](InputBaseState& s, gui::Window& w, Cx& scx) {
                    if (!w.input().is_focused(s.focus_handle()) || s.text_version() != version || s.cursor_offset() != c)
                        return;
                    auto& st = s.m_mode_data.code_actions;
                    st.open = !entries.empty();
                    st.items = std::move(entries);
                    st.selected = 0;
                    st.offset = c;
                    // An open completion list is closed as the code actions arrive, even when
                    // there are none to show. handle_menu_key looks at completions first, so a
                    // list left open would take the keys meant for this one.
                    s.m_mode_data.completion.open = false;
                    scx.notify();
                });
            });
    }
}

template <typename M>
void InputBaseState<M>::select_code_action(std::size_t index, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)index, (void)cx;
    } else {
        auto& st = m_mode_data.code_actions;
        if (!st.open || index >= st.items.size() || index == st.selected)
            return;
        st.selected = index;
        cx.notify();
    }
}

template <typename M>
void InputBaseState<M>::perform_code_action(std::size_t index, gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)index, (void)window, (void)cx;
    } else {
        auto& st = m_mode_data.code_actions;
        if (!st.open || index >= st.items.size())
            return;
        // Copied because the deferred work runs after this call has returned, when the list may
        // have been replaced.
        auto entry = st.items[index];
        hide_menus(cx);
        // The provider that offered it performs it, once the menu is closed; a provider that
        // is gone meanwhile leaves the text as it is.
        auto weak = cx.weak_entity();
        window.defer([weak, entry = std::move(entry)](gui::Window&, gui::App& app) {
            auto strong = weak.upgrade();
            if (!strong)
                return;
            std::shared_ptr<completions::CodeActionProvider> provider;
            // Looked up by id at the time of use, since the providers may have changed since the
            // menu was filled. If two share an id, the first is taken. The shared pointer keeps
            // the provider alive through the call.
            for (const auto& p : strong->read(app).mode_data().code_action_providers)
                if (p->id() == entry.provider_id) {
                    provider = p;
                    break;
                }
            if (!provider)
                return;
            auto task = provider->perform_code_action(entry.action, app);
            app.spawn([task = std::move(task)](gui::AsyncApp&) mutable -> gui::Task<void> { (void)co_await std::move(task); }).detach();
        });
    }
}

// Takes the byte offset under the pointer, or nothing when it is over no text, which hides
// everything. With control held it looks for a definition link, with alt alone it hides the hover,
// and with neither it asks for a hover unless a selection is being dragged.
template <typename M>
void InputBaseState<M>::pointer_moved(std::optional<ByteCount> offset, gui::Modifiers modifiers, gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)offset, (void)modifiers, (void)window, (void)cx;
    } else {
        auto& d = m_mode_data;
        if (!offset) {
            hide_hover(cx);
            return;
        }
        ByteCount at = *offset;
        bool secondary = modifiers.control;
        // While pointer_hover_elsewhere is set, hovers and the diagnostic popover are left alone
        // here, and just the definition link follows the pointer and the control key.
        if (d.pointer_hover_elsewhere) {
            if (secondary)
                request_definition_link(at, window, cx);
            else if (d.definition_link) {
                d.clear_definition_link();
                cx.notify();
            }
            return;
        }
        if (modifiers.alt && !secondary) {
            hide_hover(cx);
        } else if (secondary) {
            request_definition_link(at, window, cx);
        } else {
            if (d.definition_link) {
                d.clear_definition_link();
                cx.notify();
            }
            if (!m_selecting)
                request_hover(at, false, window, cx);
        }
        // The diagnostic under the pointer follows it, also during a selection drag.
        const diagnostics::EditorDiagnostic* found = nullptr;
        // The pointer counts as the one-byte range from at to at + 1. Where problems overlap, the
        // first in the store's order is shown.
        for (const auto& diag : d.diagnostics.all())
            if (diagnostics::ranges_overlap(diag.range.start, diag.range.end, at, at + ByteCount(1))) {
                found = &diag;
                break;
            }
        // The popover already shows this problem, so neither a new copy nor a repaint is needed.
        // Without this test, moving within one problem would repaint at each step.
        if (found && d.diagnostic_popover && *d.diagnostic_popover == *found)
            return;
        if (found) {
            d.diagnostic_popover = std::make_shared<const diagnostics::EditorDiagnostic>(*found);
            cx.notify();
        } else if (d.diagnostic_popover) {
            d.diagnostic_popover.reset();
            cx.notify();
        }
    }
}

// Gathers what can be said about the offset: messages from decorations, the problems there if
// asked at once, and the provider's answer. The work runs in pointer_task, which the definition
// link request uses too, so the later of the two replaces the earlier.
template <typename M>
void InputBaseState<M>::request_hover(ByteCount offset, bool at_once, gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)offset, (void)at_once, (void)window, (void)cx;
    } else {
        auto& d = m_mode_data;
        // Decorations under the character carry their own hover messages.
        std::vector<std::string> messages;
        for (const decorations::HighlightDecoration* r : d.decorations.highlights.query(ByteRange { offset, offset + ByteCount(1) }))
            if (r->hover_message)
                messages.push_back(*r->hover_message);
        bool shown = d.hover.has_value();
        // The hover on show already covers this offset, so it stays and nothing is asked. The
        // range is half open: for 10 to 15, offset 14 is covered and 15 is not.
        if (shown && d.hover->range.start <= offset && offset < d.hover->range.end)
            return;
        // Between words the range is empty and sits at the offset. An empty range could miss the
        // problems there, so the search below widens it to one byte.
        ByteRange range = ::text::RopeExt::word_at(rope(), offset).value_or(ByteRange { offset, offset });
        // Asked from the keyboard, the hover is also the way to read the problems there.
        std::vector<hover::HoverProblem> problems;
        if (at_once)
            problems = problems_over(d.diagnostics.all(), range.len().value > 0 ? range : ByteRange { offset, offset + ByteCount(1) });
        if (!d.hover_provider && messages.empty() && problems.empty()) {
            // Nothing to ask about here: a hover shown for other text goes.
            if (shown) {
                d.hover.reset();
                cx.notify();
            }
            return;
        }
        auto provider = d.hover_provider;
        // From the keyboard there is no wait. For the pointer, the delay depends on whether a
        // hover is already showing.
        auto delay = at_once ? std::chrono::milliseconds(0) : hover::request_delay(shown);
        d.pointer_task = cx.spawn_in(window,
            [provider, offset, range, delay, messages = std::move(messages), problems = std::move(problems), version = text_version()](
                gui::WeakEntity<InputBaseState> self, gui::AsyncWindowContext& async) -> gui::Task<void> {
                if (delay.count() > 0)
                    co_await async.timer(delay);
                hover::Hover result;
                if (provider) {
                    std::optional<gui::Task<hover::HoverAnswer>> asking;
                    (void)async.update_in_window(self, [&](InputBaseState& s, gui::Window&, Cx& scx) {
                        // Asked after the wait with the text as it is then. The version was
                        // captured with the request, so if the text changed in between, the check
                        // further down still rejects the answer.
                        asking = provider->hover(s.rope(), offset, scx.app());
                    });
                    if (!asking)
                        co_return;
                    auto answer = co_await std::move(*asking);
                    // A failed request says nothing about the text: what is shown stays,
                    // unless there are problems to show.
                    if (!answer && problems.empty())
                        co_return;
                    // There are two layers to test: the request may have failed, or it may have
                    // succeeded with nothing to say. In the second case result stays empty and the
                    // decoration messages can still fill it.
                    if (answer && *answer) {
                        result.contents = std::move((*answer)->contents);
                        result.range = (*answer)->range;
                    }
                }
                // What the language knows comes first, then the messages laid over the text.
                for (const auto& m : messages)
                    result.contents.push_back({ m });
                (void)async.update_in_window(self, [&](InputBaseState& s, gui::Window&, Cx& scx) {
                    auto& md = s.m_mode_data;
                    // An answer about text typed over since it was asked for says nothing.
                    if (s.text_version() != version)
                        return;
                    // The provider had nothing to say and there are no messages or problems
                    // either, so a hover left from other text is taken down.
                    if (result.contents.empty() && problems.empty()) {
                        if (md.hover) {
                            md.hover.reset();
                            scx.notify();
                        }
                        return;
                    }
                    // The provider's range wins over the word found here. Both ends are cut to the
                    // text, the end first, so the range cannot run backwards.
                    ByteRange r = result.range.value_or(range);
                    ByteCount len = s.text().len();
                    r.end = std::min(r.end, len);
                    r.start = std::min(r.start, r.end);
                    // The marker is raised with each hover shown, which tells a new hover from the
                    // one before even if text and range are equal.
                    md.hover = hover::ShownHover { hover::hover_text(result), r, ++md.hover_marker, problems };
                    // The hover lists the problems itself: their own popover would repeat them.
                    if (!problems.empty())
                        md.diagnostic_popover.reset();
                    scx.notify();
                });
            });
    }
}

// Asks for the definition at the offset without a delay, unless the link on show already covers
// it. The word there is worked out now, on the text the request is about, for use if the answer
// names no range of its own.
template <typename M>
void InputBaseState<M>::request_definition_link(ByteCount offset, gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)offset, (void)window, (void)cx;
    } else {
        auto& d = m_mode_data;
        auto provider = d.definition_provider;
        if (!provider)
            return;
        if (d.definition_link && d.definition_link->start <= offset && offset < d.definition_link->end)
            return;
        auto word = ::text::RopeExt::word_at(rope(), offset);
        std::uint64_t version = text_version();
        auto answer = provider->definitions(rope(), offset, cx.app());
        d.pointer_task = cx.spawn_in(window,
            [answer = std::move(answer), word, version](gui::WeakEntity<InputBaseState> self, gui::AsyncWindowContext& async) mutable -> gui::Task<void> {
                auto links = co_await std::move(answer);
                (void)async.update_in_window(self, [&](InputBaseState& s, gui::Window&, Cx& scx) {
                    auto& md = s.m_mode_data;
                    // A failed request says nothing: what is shown stays.
                    if (!links)
                        return;
                    // Stays empty when the provider found nothing or the text has changed, and the
                    // link on show is then removed. Otherwise it is the range the first link gives
                    // for its origin, or else the word under the pointer, which may be missing as
                    // well.
                    std::optional<ByteRange> link;
                    if (!links->empty() && s.text_version() == version)
                        link = links->front().origin_range ? links->front().origin_range : word;
                    // Compared before the old link is cleared, or the difference would be lost.
                    // The same range found again replaces the stored links without a repaint.
                    bool changed = link != md.definition_link;
                    md.clear_definition_link();
                    if (link) {
                        md.definition_link = link;
                        md.definition_links = std::make_shared<const std::vector<definitions::LocationLink>>(std::move(*links));
                    }
                    if (changed)
                        scx.notify();
                });
            });
    }
}

// Takes down the hover, the definition link and the diagnostic popover together. Resetting
// pointer_task also drops a request still waiting, which could otherwise bring a hover back after
// the pointer has left.
template <typename M>
void InputBaseState<M>::hide_hover(Cx& cx)
{
    if constexpr (!M::editor) {
        (void)cx;
    } else {
        auto& d = m_mode_data;
        bool shown = d.hover || d.definition_link || d.diagnostic_popover;
        d.hover.reset();
        d.clear_definition_link();
        d.diagnostic_popover.reset();
        d.pointer_task = {};
        if (shown)
            cx.notify();
    }
}

// The old hover is reset first, because request_hover returns early when a shown hover covers the
// offset, and then the problems at the caret would not be listed.
template <typename M>
void InputBaseState<M>::show_hover(gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)window, (void)cx;
    } else {
        // From the keyboard: the hover of the word at the caret, asked at once.
        m_mode_data.hover.reset();
        request_hover(cursor_offset(), true, window, cx);
    }
}

// Moves the caret to the nearest problem that starts strictly beyond it in the given direction,
// going round at the ends. With problems at 5 and 20, stepping forward from 5 reaches 20, and from
// 20 it returns to 5. The whole list is scanned, so its order does not matter, except that the
// first of several with the same start is taken.
template <typename M>
void InputBaseState<M>::step_problem(::text::Direction direction, gui::Window&, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)direction, (void)cx;
    } else {
        const auto& all = m_mode_data.diagnostics.all();
        if (all.empty())
            return;
        ByteCount c = cursor_offset();
        const diagnostics::EditorDiagnostic* target = nullptr;
        if (direction == ::text::Direction::Forward) {
            for (const auto& d : all)
                if (d.range.start > c && (!target || d.range.start < target->range.start))
                    target = &d;
            if (!target) // past the last problem: round to the first
                for (const auto& d : all)
                    if (!target || d.range.start < target->range.start)
                        target = &d;
        } else {
            for (const auto& d : all)
                if (d.range.start < c && (!target || d.range.start > target->range.start))
                    target = &d;
            if (!target)
                for (const auto& d : all)
                    if (!target || d.range.start > target->range.start)
                        target = &d;
        }
        // The target points into the diagnostics store, so the problem is copied before the caret
        // moves. The popover then owns its copy and does not depend on the store keeping that
        // entry.
        auto shown = std::make_shared<const diagnostics::EditorDiagnostic>(*target);
        move_to(std::min(target->range.start, rope().len()), false, cx);
        m_mode_data.diagnostic_popover = std::move(shown);
        cx.notify();
    }
}

// Keeps a record of the focus that is_focus_within accepts besides the editor's own. If focus goes
// from the editor to another id, that id is recorded; if it returns to the editor or is lost, the
// record is cleared.
template <typename M>
void InputBaseState<M>::note_context_menu_focus(std::optional<gui::FocusId> before, std::optional<gui::FocusId> now, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)before, (void)now, (void)cx;
    } else {
        auto& record = m_mode_data.context_menu_focus;
        gui::FocusId own = m_focus_handle.id();
        // Focus has not moved and rests on the editor or on the recorded id, so the record is
        // still right and no repaint is needed.
        if (now == before && (now == own || (record && record == now)))
            return;
        if (!now || *now == own || now == before)
            record.reset();
        else
            record = now;
        cx.notify();
    }
}

// In the editor, focus on the id recorded by note_context_menu_focus counts as focus within. With
// no record the result is false, even when nothing in the window has focus; the other modes accept
// just their own handle.
template <typename M>
bool InputBaseState<M>::is_focus_within(const gui::Window& window) const
{
    const auto& input = window.input();
    if (input.is_focused(m_focus_handle))
        return true;
    if constexpr (M::editor) {
        const auto& record = m_mode_data.context_menu_focus;
        return record && input.focused() == record;
    } else {
        return false;
    }
}

// Instantiates the methods defined in this file for the three modes. The bodies are not in a
// header, so callers elsewhere could not link without these lines.
template class InputBaseState<kind::InputMode>;
template class InputBaseState<kind::TextareaMode>;
template class InputBaseState<kind::EditorMode>;

} // namespace ui_base::input::state
