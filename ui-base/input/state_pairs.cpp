// The code editor's typing rules: the indentation Enter gives a new line, and bracket pairs
// (typing an opening string before whitespace, the end or a close-before character inserts its
// closing string too; typing the closing string right before one types over it; every edit
// moves or drops the pairs it closed).

#include <unicode/uchar.h>

#include "base/utf8.hpp"
#include "gui/window.hpp"
#include "ui-base/input/state.hpp"

namespace ui_base::input::state {

using ::text::RopeExt;

namespace {

// The first decoded character must use up the whole text: "é" is two bytes decoded as one
// character and passes, while "ab" decodes only one of its two bytes and fails.
bool is_one_character(std::string_view text)
{
    auto decoded = base::utf8::decode(text, 0);
    return decoded && decoded->length == text.size();
}

// An odd number of backslashes directly before `offset`.
bool escaped(const Rope& text, ByteCount offset)
{
    // A backslash is one byte, so the count doubles as the distance in bytes already walked back
    // from the offset.
    std::uint64_t count = 0;
    while (offset.value > count) {
        auto c = text.char_before(ByteCount(offset.value - count));
        if (c != U'\\')
            break;
        ++count;
    }
    // Backslashes escape one another in twos: after two of them the character at the offset is
    // plain, after one or three it is escaped.
    return count % 2 == 1;
}

bool text_before_ends_with(const Rope& text, ByteCount at, std::string_view head)
{
    // The offsets are unsigned, so a head longer than the text before the caret must be turned
    // away before the subtraction. An empty head matches everywhere.
    if (head.size() > at.value)
        return false;
    return ::text::rope_slice_to_string(text, { ByteCount(at.value - head.size()), at }) == head;
}

bool text_at_starts_with(const Rope& text, ByteCount at, std::string_view tail)
{
    // A tail that would run past the end of the text cannot match, and the slice is never asked
    // for a range outside the rope.
    if (at.value + tail.size() > text.len().value)
        return false;
    return ::text::rope_slice_to_string(text, { at, ByteCount(at.value + tail.size()) }) == tail;
}

// Compares the pair's excluded kinds with a scope number from syntax_scope_at. A pair that
// excludes nothing is enabled in every scope.
bool disabled_in(const language::AutoClosePair& pair, std::uint8_t scope)
{
    for (auto kind : pair.not_in)
        if (static_cast<std::uint8_t>(kind) == scope)
            return true;
    return false;
}

} // namespace

// Null both for other modes and for a code editor whose pairs are switched off. The pointer leads
// into m_mode, so it must not be kept across a change of mode.
template <typename M>
const mode::CodeEditorSetting* InputBaseState<M>::pairing_setting() const
{
    const auto* editor = std::get_if<mode::CodeEditorSetting>(&m_mode);
    return editor && editor->auto_pairs ? editor : nullptr;
}

template <typename M>
std::shared_ptr<const language::LanguageSettings> InputBaseState<M>::auto_pair_settings(gui::App& app) const
{
    // The override is returned before the setting is looked at. typed_pair_settings has by then
    // already required pairs to be on.
    if (m_auto_pair_override)
        return m_auto_pair_override;
    const auto* editor = pairing_setting();
    if (!editor)
        return nullptr;
    // Without a language the editor still pairs, by the default settings.
    if (!editor->language)
        return language::default_settings();
    return language::Languages::global(app)->lookup(*editor->language);
}

// The shared gate of try_type_over and try_auto_pair: null makes both return false without having
// changed anything.
template <typename M>
std::shared_ptr<const language::LanguageSettings> InputBaseState<M>::typed_pair_settings(
    ByteRange range, std::string_view text, gui::App& app) const
{
    // One character typed at the one caret of a code editor with pairs on.
    if (m_quiet_replace || !pairing_setting() || m_selections.size() != 1 || !m_selections.primary().empty())
        return nullptr;
    // A replacement of selected text, or an insertion away from the caret, does not count as
    // typing.
    if (!range.empty() || range.start != cursor_offset() || !is_one_character(text))
        return nullptr;
    return auto_pair_settings(app);
}

// Handles a closing string typed right before one that is already there. It changes no text: on
// success the caret steps over the character, otherwise the result is false and nothing has moved.
template <typename M>
bool InputBaseState<M>::try_type_over(ByteRange range, std::string_view text, Cx& cx)
{
    auto settings = typed_pair_settings(range, text, cx.app());
    if (!settings)
        return false;
    ByteCount caret = cursor_offset();
    for (const auto& pair : settings->auto_close_pairs) {
        const std::string& close = pair.close;
        // Every split of the closing string whose tail is the typed character.
        for (std::size_t cut = 0; cut < close.size(); ++cut) {
            std::string_view head(close.data(), cut);
            std::string_view tail(close.data() + cut, close.size() - cut);
            if (tail != text || !text_before_ends_with(rope(), caret, head) || !text_at_starts_with(rope(), caret, tail))
                continue;
            ByteCount head_start(caret.value - head.size());
            // A closing string counts as inserted by the editor when a record has the same start
            // and length. The start is where the whole string begins, which lies before the caret
            // when a head was already passed.
            bool recorded = std::any_of(m_auto_closed.begin(), m_auto_closed.end(), [&](const AutoClosedPair& p) {
                return p.close_start == head_start && (p.close_end - p.close_start).value == close.size();
            });
            std::uint8_t scope = syntax_scope_at(caret);
            // A recorded pair may be typed over in any scope. In scope 1 a pair with identical
            // ends may be too, even if it excludes that scope, because typing its opening string
            // can itself put the caret there.
            bool types_over = recorded || !disabled_in(pair, scope) || (scope == 1 && pair.open == pair.close);
            // With a backslash before the closing string, as in "a\" with the caret before the
            // last quote, the typed quote is not taken as the closing one.
            if (!types_over || escaped(rope(), head_start))
                continue;
            // The tail equals the typed text, so moving by the text's size lands exactly behind
            // the closing string.
            set_caret(caret + ByteCount(text.size()));
            update_goal();
            cx.notify();
            return true;
        }
    }
    return false;
}

// Inserts the typed character together with the closing string when it completes an opening
// string. False means nothing was edited.
template <typename M>
bool InputBaseState<M>::try_auto_pair(ByteRange range, std::string_view text, gui::Window& window, Cx& cx)
{
    auto settings = typed_pair_settings(range, text, cx.app());
    if (!settings)
        return false;
    ByteCount caret = cursor_offset();
    // Only before the end, whitespace or a close-before character.
    if (auto next = rope().char_at(caret); next && !u_isUWhiteSpace(static_cast<UChar32>(*next))) {
        // The next character is encoded again as UTF-8, so a character of several bytes is
        // searched for as a whole in close_before.
        std::string ch;
        base::utf8::append(ch, *next);
        if (settings->close_before.find(ch) == std::string::npos)
            return false;
    }
    for (const auto& pair : settings->auto_close_pairs) {
        // The typed character has to be the last one of the opening string. Pairs are tried in the
        // order of the settings, and the first that passes every test is used.
        if (pair.open.size() < text.size() || !std::string_view(pair.open).ends_with(text))
            continue;
        std::string_view head(pair.open.data(), pair.open.size() - text.size());
        if (!text_before_ends_with(rope(), caret, head))
            continue;
        ByteCount head_start(caret.value - head.size());
        // With identical ends the typed character could just as well be an ordinary or a closing
        // one, so these pairs have two more conditions.
        if (pair.open == pair.close) {
            if (escaped(rope(), head_start))
                continue;
            // After a letter, digit or underscore the character stays single, so the apostrophe in
            // don't gets no partner.
            if (auto before = rope().char_before(head_start); before && (u_isalnum(static_cast<UChar32>(*before)) || *before == U'_'))
                continue;
        }
        // The scope is taken where the opening string begins, not at the caret, and before the
        // edit changes the text.
        if (disabled_in(pair, syntax_scope_at(head_start)))
            continue;
        // The typed character and the closing string go in as one edit. The pair list is copied
        // first because history needs its state from before the edit.
        std::string inserted = std::string(text) + pair.close;
        ::text::AutoPairList pairs_before = auto_pair_record();
        apply_edits({ Edit { range, inserted } }, window, cx);
        ByteCount open_end = caret + ByteCount(text.size());
        // Added only after the edit, since these offsets already describe the new text and must
        // not be shifted by it.
        m_auto_closed.push_back(
            { head_start, open_end, open_end, open_end + ByteCount(pair.close.size()) });
        // The caret belongs between the two strings, not behind the inserted closing string.
        set_caret(open_end);
        update_goal();
        // The step just recorded ends with the new pair and the caret inside it, so that redo
        // brings both back.
        history().record_auto_pairs(std::move(pairs_before), auto_pair_record());
        history().record_selections({}, m_selections.all());
        return true;
    }
    return false;
}

// Turns the live pairs into the plain byte offsets that history stores; restore_auto_pairs is the
// way back.
template <typename M>
::text::AutoPairList InputBaseState<M>::auto_pair_record() const
{
    ::text::AutoPairList out;
    out.reserve(m_auto_closed.size());
    for (const auto& p : m_auto_closed)
        out.push_back({ p.open_start.value, p.open_end.value, p.close_start.value, p.close_end.value });
    return out;
}

template <typename M>
void InputBaseState<M>::restore_auto_pairs(const ::text::AutoPairList& pairs)
{
    // Only pairs that still lie inside the text come back.
    const auto len = rope().len().value;
    // The restored list replaces the current one, so an empty list leaves no pairs recorded.
    m_auto_closed.clear();
    for (const auto& p : pairs)
        if (p.open_start <= p.open_end && p.open_end <= p.close_start && p.close_start <= p.close_end && p.close_end <= len)
            m_auto_closed.push_back({ ByteCount(p.open_start), ByteCount(p.open_end), ByteCount(p.close_start), ByteCount(p.close_end) });
}

// Keeps the recorded offsets true after `range` was replaced by `inserted` bytes. Take an opening
// string at 4 to 5 and a closing one at 5 to 6: inserting three bytes at 5 moves the closing one
// to 8 to 9, inserting at 4 moves both, inserting at 6 changes nothing, and deleting 4 to 5 drops
// the pair.
template <typename M>
void InputBaseState<M>::follow_auto_closed(ByteRange range, ByteCount inserted)
{
    if (m_auto_closed.empty())
        return;
    const auto s = range.start.value, e = range.end.value;
    // Signed, because a deletion makes the text shorter and the change negative.
    const auto change = static_cast<std::int64_t>(inserted.value) - static_cast<std::int64_t>(e - s);
    // Held at zero so that a negative sum cannot wrap round to a huge unsigned offset.
    auto move = [&](ByteCount v) { return ByteCount(static_cast<std::uint64_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(v.value) + change))); };
    std::erase_if(m_auto_closed, [&](AutoClosedPair& p) {
        // The edit ends at or before the pair, so all four offsets shift by the same amount.
        if (p.open_start.value >= e) {
            p = { move(p.open_start), move(p.open_end), move(p.close_start), move(p.close_end) };
            return false;
        }
        // The edit lies between the two strings, touching them at most: the opening string stays
        // and only the closing one shifts.
        if (p.open_end.value <= s && e <= p.close_start.value) {
            p.close_start = move(p.close_start);
            p.close_end = move(p.close_end);
            return false;
        }
        // A pair that ends at or before the start of the edit reaches this line too, and is kept
        // unchanged.
        return p.close_end.value > s; // an edit over either part drops the pair
    });
}

// Works out the whitespace for the line that Enter begins: the current line's indentation, one
// unit more after an opening, or one unit less when the text behind the caret matches the decrease
// pattern. Other modes get an empty string.
template <typename M>
std::string InputBaseState<M>::code_editor_indent(ByteCount caret, gui::App& app) const
{
    const auto* editor = std::get_if<mode::CodeEditorSetting>(&m_mode);
    if (!editor)
        return {};
    // Rows here are those of the buffer, so soft wrapping has no influence on the indentation.
    auto point = rope().offset_to_point(caret);
    ByteCount line_start = rope().row_start(point.row);
    ByteCount line_end = rope().row_end(point.row);
    std::string before = ::text::rope_slice_to_string(rope(), { line_start, caret });
    std::string after = ::text::rope_slice_to_string(rope(), { caret, line_end });
    // Only whitespace before the caret counts. With the caret at column 2 of a four-space
    // indentation, the new line gets two spaces.
    std::string indent = before.substr(0, before.find_first_not_of(" \t"));
    // Outside scope 0 brackets and patterns mean nothing, so the indentation is copied as it is.
    if (syntax_scope_at(caret) != 0)
        return indent;
    // The same choice as auto_pair_settings makes, but without asking whether pairs are on:
    // indentation works with pairs switched off.
    auto settings = m_auto_pair_override ? m_auto_pair_override
        : editor->language             ? language::Languages::global(app)->lookup(*editor->language)
                                       : language::default_settings();
    const std::string unit = editor->hard_tabs ? std::string("\t") : std::string(editor->tab_size, ' ');
    // Blanks behind the last visible character are cut off, so a line ending in "{  " still counts
    // as ending in "{".
    std::string trimmed = before.substr(0, before.find_last_not_of(" \t\r") + 1);
    if (before.find_last_not_of(" \t\r") == std::string::npos)
        trimmed.clear();
    bool increase = false;
    if (settings->indent_rules) {
        // Rules settle it (a pattern that does not match, or none given): no bracket test.
        const auto& pattern = settings->indent_rules->increase;
        increase = pattern && pattern->find(trimmed).has_value();
    } else {
        // One matching opening bracket is enough. Empty ones are skipped because every string ends
        // with an empty string.
        for (const auto& [open, close] : settings->brackets)
            increase = increase || (!open.empty() && std::string_view(trimmed).ends_with(open));
    }
    // An increase settles the matter, and the decrease pattern is not tried. After "  foo {" with
    // a tab size of 4, the result is six spaces.
    if (increase)
        return indent + unit;
    // When only blanks follow the caret the search yields npos, which the minimum turns into the
    // string's length, so the rest is empty.
    std::string rest = after.substr(std::min(after.size(), after.find_first_not_of(" \t")));
    if (settings->indent_rules && settings->indent_rules->decrease && settings->indent_rules->decrease->find(rest)) {
        // One trailing tab is a whole level, whatever the tab size is.
        if (!indent.empty() && indent.back() == '\t') {
            indent.pop_back();
        } else {
            // Otherwise at most one tab size of trailing spaces goes, stopping at a tab or at the
            // start: with a size of 4, six spaces become two and three become none.
            std::size_t spaces = 0;
            while (spaces < editor->tab_size && spaces < indent.size() && indent[indent.size() - 1 - spaces] == ' ')
                ++spaces;
            indent.resize(indent.size() - spaces);
        }
    }
    return indent;
}

// Unlike auto_pair_settings this does not ask whether pairs are on, and it returns null instead of
// the defaults when no language is set.
template <typename M>
language::SharedSettings InputBaseState<M>::language_settings(gui::App& app) const
{
    if (m_auto_pair_override)
        return m_auto_pair_override;
    const auto* editor = std::get_if<mode::CodeEditorSetting>(&m_mode);
    if (!editor || !editor->language)
        return nullptr;
    return language::Languages::global(app)->lookup(*editor->language);
}

namespace {

// The program's fold ranges first; a highlighter's candidate starting on a row one of them
// starts on is left out.
std::vector<display_map::FoldMap::Fold> with_program_folds(
    const std::vector<display_map::FoldMap::Fold>& program, std::vector<display_map::FoldMap::Fold> found)
{
    // With no program ranges the highlighter's list passes through unchanged, in the order it was
    // given.
    if (program.empty())
        return found;
    // Program range 2 to 5 with found ranges 2 to 9 and 7 to 8 gives 2 to 5 and 7 to 8: only the
    // start row decides, the end row is not compared.
    std::vector<display_map::FoldMap::Fold> out = program;
    for (const auto& f : found)
        if (std::none_of(program.begin(), program.end(), [&](const auto& p) { return p.start == f.start; }))
            out.push_back(f);
    // fold_at_caret relies on this order when it looks for the innermost range.
    std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.start < y.start; });
    return out;
}

} // namespace

template <typename M>
language::SyntaxContextKind InputBaseState<M>::syntax_context_at(ByteCount offset, gui::App& app) const
{
    const auto* editor = std::get_if<mode::CodeEditorSetting>(&m_mode);
    if (!editor || !editor->language)
        return language::SyntaxContextKind::Code;
    // The adapter's tree answers without a parse of its own.
    if (m_syntax)
        return static_cast<language::SyntaxContextKind>(m_syntax->context_at(offset));
    const auto& provider = language::Languages::global(app)->provider();
    // The cached context belongs to one provider and one language. A new provider is noticed here,
    // while a new language has to clear the cache, as set_language does.
    if (m_syntax_context_cache.provider != provider) {
        m_syntax_context_cache.provider = provider;
        m_syntax_context_cache.context = provider->syntax_context_for(provider->normalize_name(*editor->language));
    }
    // A provider that has no context for the language makes all the text count as code.
    if (!m_syntax_context_cache.context)
        return language::SyntaxContextKind::Code;
    // This path copies the whole text into a string on each call, so it costs more the longer the
    // text is.
    return m_syntax_context_cache.context->kind_at(rope().to_string(), offset.value);
}

// Gives the scope as a number and needs no App: the adapter answers if there is one, otherwise the
// mode's own data does. Callers here treat 0 as the scope where brackets and indentation rules
// apply.
template <typename M>
std::uint8_t InputBaseState<M>::syntax_scope_at(ByteCount offset) const
{
    if (m_syntax)
        return static_cast<std::uint8_t>(m_syntax->context_at(offset));
    return m_mode_data.scope_at(rope(), offset);
}

// Builds what an adapter needs for background work: both executors and a callback that delivers
// fold ranges and asks for a redraw.
template <typename M>
syntax::EditorContext InputBaseState<M>::syntax_context(Cx& cx)
{
    gui::App* app = &cx.app();
    // The handle is weak, so an adapter holding the callback does not keep the input alive. Once
    // the input is gone, the callback returns false.
    auto weak = cx.weak_entity();
    return syntax::EditorContext { app->foreground_executor(), app->background_executor(),
        [app, weak](std::optional<std::vector<syntax::FoldCandidate>> folds) {
            auto entity = weak.upgrade();
            if (!entity)
                return false;
            entity->update(*app, [&](InputBaseState& s, Cx& c) {
                // Without a list the current folds stay and only the redraw happens. An empty
                // list, in contrast, takes away all but the program's ranges.
                if (folds) {
                    std::vector<display_map::FoldMap::Fold> foldable;
                    for (const auto& f : *folds)
                        if (f.start_row <= f.end_row)
                            foldable.push_back({ f.start_row, f.end_row });
                    s.m_view.display_map.fold_map().set_foldable(with_program_folds(s.m_program_folds, std::move(foldable)));
                }
                c.notify();
            });
            return true;
        } };
}

// Replaces the built-in adapter with one the factory makes for the current language, and hands it
// the whole text.
template <typename M>
void InputBaseState<M>::set_syntax_adapter_factory(std::shared_ptr<const syntax::AdapterFactory> factory, Cx& cx)
{
    // The parameter is a copy of its own, so callers can pass m_syntax_factory itself. The factory
    // is stored even while an external highlighter is active, to be used once that one is removed.
    m_syntax_factory = std::move(factory);
    if (m_external_syntax)
        return;
    // The old adapter goes before the checks, so a missing factory or language leaves the input
    // with no adapter, not with an outdated one.
    m_syntax.reset();
    const auto* editor = std::get_if<mode::CodeEditorSetting>(&m_mode);
    if (!m_syntax_factory || !editor || !editor->language)
        return;
    m_syntax = (*m_syntax_factory)(*editor->language);
    // The factory may have nothing for this language.
    if (!m_syntax)
        return;
    auto context = syntax_context(cx);
    m_syntax->update(std::nullopt, rope(), text_version(), editor->folding, context);
    // While the adapter is still working its folds are not read here; the callback from
    // syntax_context can bring them later.
    if (editor->folding && !m_syntax->pending())
        refresh_syntax_folds();
}

// Changes the language and puts off the new adapter: the old one is dropped now, and
// refresh_language builds its successor when it sees the flag.
template <typename M>
void InputBaseState<M>::set_language(std::optional<std::string> language, Cx& cx)
{
    if (auto* editor = std::get_if<mode::CodeEditorSetting>(&m_mode)) {
        editor->language = std::move(language);
        // Strings and comments are told apart by the new language's rules.
        m_syntax_context_cache = {};
        // An external highlighter is not tied to the setting's language, so it survives the
        // change.
        if (!m_external_syntax)
            m_syntax.reset();
    }
    m_fold_refresh = true;
    cx.notify();
}

// The builder form takes no context, so unlike set_language it neither notifies nor sets
// m_fold_refresh.
template <typename M>
InputBaseState<M>&& InputBaseState<M>::language(std::optional<std::string> language) &&
{
    if (auto* editor = std::get_if<mode::CodeEditorSetting>(&m_mode)) {
        editor->language = std::move(language);
        m_syntax_context_cache = {};
        if (!m_external_syntax)
            m_syntax.reset();
    }
    return std::move(*this);
}

template <typename M>
void InputBaseState<M>::refresh_language(Cx& cx)
{
    // The flag is taken and cleared in one step, so calls without a new request return at once.
    if (!std::exchange(m_fold_refresh, false))
        return;
    if (!std::holds_alternative<mode::CodeEditorSetting>(m_mode))
        return;
    // m_external_syntax is set only together with an adapter, and the other functions here leave
    // m_syntax alone while it is set. That is why the else branch may use m_syntax without a null
    // check.
    if (!m_external_syntax) {
        // The built-in syntax support of the setting's language, fed the whole text; it
        // reads the folds once its tree is there.
        set_syntax_adapter_factory(m_syntax_factory, cx);
        // With no adapter for the new language, the previous language's folds have to be cleared
        // away here.
        if (!m_syntax)
            refresh_syntax_folds();
    } else if (std::get<mode::CodeEditorSetting>(m_mode).folding && !m_syntax->pending()) {
        refresh_syntax_folds();
    }
}

// Rebuilds the whole foldable list. Without an adapter only the program's ranges remain; ranges
// that end before they start are left out.
template <typename M>
void InputBaseState<M>::refresh_syntax_folds()
{
    std::vector<display_map::FoldMap::Fold> foldable;
    if (m_syntax)
        for (const auto& f : m_syntax->fold_ranges())
            if (f.start_row <= f.end_row)
                foldable.push_back({ f.start_row, f.end_row });
    m_view.display_map.fold_map().set_foldable(with_program_folds(m_program_folds, std::move(foldable)));
}

// Renews only the folds that an edit can have touched, and needs an adapter to be present. For an
// edit over rows 3 to 5, old folds starting on those rows give way to the tree's answer, while
// those starting on row 2 or 8 stay.
template <typename M>
void InputBaseState<M>::refresh_folds_of_edit(ByteCount start, ByteCount end)
{
    // The end may lie beyond a text that has become shorter.
    end = std::min(end, rope().len());
    std::uint64_t a = RopeExt::offset_to_point(rope(), start).row.value;
    std::uint64_t b = RopeExt::offset_to_point(rope(), end).row.value;
    std::vector<display_map::FoldMap::Fold> foldable;
    for (const auto& f : m_syntax->fold_ranges_in(start, end))
        if (f.start_row <= f.end_row)
            foldable.push_back({ f.start_row, f.end_row });
    // The old list already holds the program's ranges; with_program_folds drops these repeats by
    // their start row.
    for (const auto& f : m_view.display_map.fold_map().foldable())
        if (f.start < a || f.start > b)
            foldable.push_back(f);
    // Sorted by start row; the tree's answer comes first and wins a start row it shares.
    std::stable_sort(foldable.begin(), foldable.end(), [](const auto& x, const auto& y) { return x.start < y.start; });
    m_view.display_map.fold_map().set_foldable(with_program_folds(m_program_folds, std::move(foldable)));
}

// For Enter between two brackets: returns the text to insert and the caret offset afterwards, or
// nothing if no bracket pair encloses the caret directly.
template <typename M>
std::optional<std::pair<std::string, ByteCount>> InputBaseState<M>::bracket_expansion(gui::App& app) const
{
    const auto* editor = std::get_if<mode::CodeEditorSetting>(&m_mode);
    // There is no fall back to default settings here: either a language or the override must be
    // present.
    if (!editor || (!editor->language && !m_auto_pair_override) || m_selections.size() != 1 || !m_selections.primary().empty())
        return std::nullopt;
    ByteCount caret = cursor_offset();
    if (syntax_scope_at(caret) != 0)
        return std::nullopt;
    auto settings = m_auto_pair_override ? m_auto_pair_override : language::Languages::global(app)->lookup(*editor->language);
    auto point = rope().offset_to_point(caret);
    ByteCount line_start = rope().row_start(point.row);
    ByteCount line_end = rope().row_end(point.row);
    std::string before = ::text::rope_slice_to_string(rope(), { line_start, caret });
    std::string after = ::text::rope_slice_to_string(rope(), { caret, line_end });
    for (const auto& [open, close] : settings->brackets) {
        // The opening bracket must end right at the caret and the closing one begin there. Pairs
        // with identical ends are passed over.
        if (open.empty() || close.empty() || open == close || !before.ends_with(open) || !after.starts_with(close))
            continue;
        // The indentation of the buffer line, never of the wrapped display row the caret is on.
        std::string indent = before.substr(0, std::min(before.size(), before.find_first_not_of(" \t")));
        std::string inner = indent + (editor->hard_tabs ? std::string("\t") : std::string(editor->tab_size, ' '));
        // With the caret between the braces of "  {}" and a tab size of 4, the inner line gets six
        // spaces and the closing brace two. The caret moves on by 1 + 6 = 7 bytes, to the end of
        // the inner line.
        return std::pair { "\n" + inner + "\n" + indent, caret + ByteCount(1 + inner.size()) };
    }
    return std::nullopt;
}

// Folds or unfolds the range starting at the row, then brings selections out of rows that have
// become hidden.
template <typename M>
void InputBaseState<M>::toggle_fold(std::uint64_t row, Cx& cx)
{
    auto& dm = m_view.display_map;
    dm.toggle_fold(row);
    if (auto* editor = std::get_if<mode::CodeEditorSetting>(&m_mode); !editor || !editor->folding)
        return;
    std::vector<Selection> list = m_selections.all();
    bool moved = false;
    for (auto& sel : list) {
        // Both ends are tested on their own, since a selection may begin outside the fold and end
        // inside it. With rows 3 to 9 folded, an end on row 5 goes to the end of row 3.
        for (ByteCount* end : { &sel.start, &sel.end }) {
            auto line = RopeExt::offset_to_point(rope(), *end).row.value;
            if (auto fold = dm.fold_map().hiding(line)) {
                *end = RopeExt::line_end_offset(rope(), ::text::RowCount(fold->start));
                moved = true;
            }
        }
    }
    // The selections are set only when an end really moved, so an ordinary toggle leaves them
    // untouched.
    if (moved)
        set_selections(std::move(list), cx);
    cx.notify();
}

// Showing rows cannot hide a caret, so no selection has to move as in toggle_fold.
template <typename M>
void InputBaseState<M>::unfold_row(std::uint64_t row, Cx& cx)
{
    m_view.display_map.unfold_row(row);
    cx.notify();
}

template <typename M>
void InputBaseState<M>::fold_at_caret(bool fold, Cx& cx)
{
    auto* editor = std::get_if<mode::CodeEditorSetting>(&m_mode);
    if (!editor || !editor->folding)
        return;
    const auto& folds = m_view.display_map.fold_map();
    std::uint64_t row = RopeExt::offset_to_point(rope(), cursor_offset()).row.value;
    // Ranges are sorted by their first row, so the last one that holds the caret's row is the
    // innermost; a fold keeps its first and last rows visible, and both count as its rows.
    std::optional<std::uint64_t> start;
    // Folded ranges are skipped, so repeating the command works outwards: with ranges 1 to 20 and
    // 5 to 9 and the caret on row 6, the first call folds row 5 and the next folds row 1.
    if (fold) {
        for (const auto& f : folds.foldable())
            if (f.start <= row && row <= f.end && folds.is_foldable(f.start) && !folds.is_folded(f.start))
                start = f.start;
    } else if (folds.is_folded(row)) {
        // A fold that begins on the caret's own row takes precedence over those around it.
        start = row;
    } else {
        for (const auto& f : folds.folded())
            if (f.start <= row && row <= f.end)
                start = f.start;
    }
    // The searches picked a range in the opposite state, so toggling gives the wanted one and also
    // moves the caret off hidden rows.
    if (start)
        toggle_fold(*start, cx);
}

template <typename M>
void InputBaseState<M>::set_inlay_hints(std::vector<display_map::Inlay> hints, InlayTag tag, gui::Window& window, Cx& cx)
{
    const auto& text = rope();
    // A hint may sit at the very end of the text but not past it, nor inside a multi-byte
    // character.
    std::erase_if(hints, [&](const display_map::Inlay& hint) {
        return hint.offset > text.len().value || hint.label.empty() || !text.is_char_boundary(ByteCount(hint.offset))
            || base::utf8::has_control_character(hint.label);
    });
    // Sorted before the comparison below, so the same hints in another order count as unchanged.
    // Hints at one offset keep the order they were given in.
    std::stable_sort(hints.begin(), hints.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    auto& dm = m_view.display_map;
    if (hints == dm.inlays().all()) {
        // The hints are the same, so their layout stays valid, and a redraw is needed only if the
        // tag differs.
        if (std::exchange(m_inlay_tag, tag) != tag)
            cx.notify();
        return;
    }
    dm.set_inlays(std::move(hints), window.text_system());
    // The last layout was made with the old hints. Until there is a new one, claims_wheel answers
    // false.
    m_view.last_layout.reset();
    m_inlay_tag = tag;
    cx.notify();
}

// Takes ownership of an external highlighter; null removes the current external one.
template <typename M>
void InputBaseState<M>::set_line_highlighter(std::unique_ptr<syntax::SyntaxInputAdapter> highlighter, Cx& cx)
{
    const auto* editor = std::get_if<mode::CodeEditorSetting>(&m_mode);
    if (!editor)
        return;
    // With no external highlighter set there is nothing to remove, and the built-in adapter keeps
    // its tree.
    if (!highlighter && !m_external_syntax)
        return;
    m_syntax.reset();
    // This must be set before set_syntax_adapter_factory runs, because that function returns early
    // while the flag is true.
    m_external_syntax = highlighter != nullptr;
    if (!highlighter) {
        // Back to the built-in highlighter of the setting's language.
        set_syntax_adapter_factory(m_syntax_factory, cx);
    } else {
        m_syntax = std::move(highlighter);
        auto context = syntax_context(cx);
        m_syntax->update(std::nullopt, rope(), text_version(), editor->folding, context);
        if (editor->folding && !m_syntax->pending())
            refresh_syntax_folds();
    }
    // Row styles are asked of the highlighter each frame: a redraw is all it takes.
    cx.notify();
}

// Takes the highlighter only when the input has no adapter yet, built-in or external. Null is
// turned away because set_line_highlighter would read it as a removal.
template <typename M>
void InputBaseState<M>::offer_line_highlighter(std::unique_ptr<syntax::SyntaxInputAdapter> highlighter, Cx& cx)
{
    if (!highlighter || m_syntax || !std::holds_alternative<mode::CodeEditorSetting>(m_mode))
        return;
    set_line_highlighter(std::move(highlighter), cx);
}

template <typename M>
void InputBaseState<M>::set_fold_ranges(std::vector<syntax::FoldCandidate> ranges, Cx& cx)
{
    const auto* editor = std::get_if<mode::CodeEditorSetting>(&m_mode);
    if (!editor || !editor->folding)
        return;
    // Each call replaces the earlier ranges, so an empty list removes them all. They need no
    // sorting here, since with_program_folds sorts the merged list.
    m_program_folds.clear();
    for (const auto& r : ranges)
        if (r.start_row <= r.end_row)
            m_program_folds.push_back({ r.start_row, r.end_row });
    refresh_syntax_folds();
    cx.notify();
}

// Registers a source with an empty list. Adding a name again keeps the diagnostics it already has.
template <typename M>
void InputBaseState<M>::add_diagnostic_source(const std::string& source)
{
    if constexpr (M::editor)
        m_diagnostic_sources.try_emplace(source);
}

// Replaces one source's diagnostics. False means the source was never added or the mode is not an
// editor; true is returned even if every entry was filtered out.
template <typename M>
bool InputBaseState<M>::set_source_diagnostics(const std::string& source, std::vector<diagnostics::EditorDiagnostic> list, Cx& cx)
{
    if constexpr (!M::editor) {
        return false;
    } else {
        auto found = m_diagnostic_sources.find(source);
        if (found == m_diagnostic_sources.end())
            return false;
        const Rope& text = rope();
        std::vector<diagnostics::EditorDiagnostic> kept;
        kept.reserve(list.size());
        for (auto& d : list) {
            // In a text of 10 bytes the range 8 to 20 is cut to 8 to 10. The range 10 to 12 passes
            // this test, shrinks to nothing below and is dropped there.
            if (d.range.start >= d.range.end || d.range.start > text.len())
                continue;
            // The ends are rounded outwards, so a range starting or ending inside a multi-byte
            // character covers that character whole.
            d.range.start = text.floor_char_boundary(d.range.start);
            d.range.end = text.ceil_char_boundary(std::min(d.range.end, text.len()));
            if (d.range.start >= d.range.end)
                continue;
            kept.push_back(std::move(d));
        }
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.range.start < b.range.start; });
        found->second = std::move(kept);
        show_source_diagnostics();
        cx.notify();
        return true;
    }
}

template <typename M>
bool InputBaseState<M>::remove_diagnostic_source(const std::string& source, Cx& cx)
{
    if constexpr (!M::editor) {
        return false;
    } else {
        if (m_diagnostic_sources.erase(source) == 0)
            return false;
        // The popover may be showing a diagnostic of the source that has just been removed.
        m_mode_data.diagnostic_popover.reset();
        show_source_diagnostics();
        cx.notify();
        return true;
    }
}

// Gives all current diagnostics of a source one severity without touching their ranges. A later
// set_source_diagnostics brings its own severities again.
template <typename M>
bool InputBaseState<M>::restyle_source_diagnostics(const std::string& source, std::uint8_t severity, Cx& cx)
{
    if constexpr (!M::editor) {
        return false;
    } else {
        auto found = m_diagnostic_sources.find(source);
        if (found == m_diagnostic_sources.end())
            return false;
        for (auto& d : found->second)
            d.severity = severity;
        show_source_diagnostics();
        cx.notify();
        return true;
    }
}

// Joins the lists of all sources into the one the mode shows, so every change to a source has to
// end with this call.
template <typename M>
void InputBaseState<M>::show_source_diagnostics()
{
    if constexpr (M::editor) {
        std::vector<diagnostics::EditorDiagnostic> all;
        for (const auto& [_, list] : m_diagnostic_sources)
            all.insert(all.end(), list.begin(), list.end());
        // Each list is sorted by itself, but joined end to end they are not. Entries with the same
        // start stay in the order of the sources.
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.range.start < b.range.start; });
        m_mode_data.set_diagnostics(std::move(all));
        ++m_diagnostics_generation;
    }
}

// The member templates are defined in this source file, so other translation units can link to
// them only for the kinds instantiated here.
template class InputBaseState<kind::InputMode>;
template class InputBaseState<kind::TextareaMode>;
template class InputBaseState<kind::EditorMode>;

} // namespace ui_base::input::state
