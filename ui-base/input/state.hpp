// `InputBaseState<M>`: the one editing model behind every text field (`InputMode`) and
// text area (`TextareaMode`). It holds the text in a rope, the carets and selections, the
// undo history, the input method's composition range, masks, inline tokens and snippet
// tab stops, and it emits `InputEvent` and `InputEdits`. Every text change goes through
// `replace_text_in_range` / `apply_edits`; every caret change through the selection
// primitives. Components create it, render it and subscribe to it; the element
// (ui-base/input/element) lays it out, paints it and registers its text-input handler.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/accessibility.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/focus.hpp"
#include "gui/input.hpp"
#include "gui/subscription.hpp"
#include "text/inline_tokens.hpp"
#include "text/rope_ext.hpp"
#include "text/selections.hpp"
#include "text/text_document.hpp"
#include "text/undo_manager.hpp"
#include "ui-base/input/blink_cursor.hpp"
#include "ui-base/input/display_map.hpp"
#include "ui-base/input/editor_scrollbar.hpp"
#include "ui-base/input/input_layout.hpp"
#include "ui-base/input/input_view.hpp"
#include "ui-base/input/kind.hpp"
#include "ui-base/input/language.hpp"
#include "ui-base/input/mask_pattern.hpp"
#include "ui-base/input/mode.hpp"
#include "ui-base/input/search.hpp"
#include "ui-base/input/snippets.hpp"
#include "ui-base/input/syntax_adapter.hpp"
#include "ui-base/input/tab_stops.hpp"
#include "ui-base/scroll/auto_scroll.hpp"
#include "ui-base/scroll/overscroll.hpp"

namespace gui {
class Window;
}
namespace search {
class Regex;
}

namespace ui_base::input::state {

using blink_cursor::BlinkCursor;
using mode::InputEdit;
using mode::InputEdits;
using mode::InputEvent;
using mode::InputModeSetting;
using ::text::Bias;
using ::text::ByteCount;
using ::text::ByteRange;
using ::text::EditKind;
using ::text::InlineToken;
using ::text::InlineTokens;
using ::text::Rope;
using ::text::Selection;
using ::text::SelectionGoal;
using ::text::Selections;
using ::text::TokenIdentity;
using ::text::TokenList;

enum class UndoDirection { Undo, Redo };
enum class Backwards { No, Yes };

// What a caret motion steps over: a grapheme cluster, a display row or a page of rows.
enum class MotionUnit { Character, Row, Page };
// Where a vertical motion starts from a selection: its edge in the direction of motion
// (the arrow keys), or its head (paging).
enum class VerticalStart { SelectionEdge, Head };
// Which end of a selected range the caret takes.
enum class CaretAt { End, Start };

// The modifiers held with Enter: Secondary (Ctrl) submits a text area too; Shift types a
// line break in a text area that submits on Enter.
enum class EnterModifiers : std::uint8_t { None = 0, Secondary = 1 << 0, Shift = 1 << 1 };
constexpr EnterModifiers operator|(EnterModifiers a, EnterModifiers b)
{
    return static_cast<EnterModifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has(EnterModifiers set, EnterModifiers flag) { return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(flag)) != 0; }

enum class IndentDirection { In, Out };
// Indentation of every row a selection touches, or of the text at the carets.
enum class IndentScope { Rows, Carets };
enum class SearchMode { Find, Replace };
enum class UndoGroupStart { Join, New };
enum class UndoGroupEnd { Open, Close };

// One snippet to insert over a target range, with variables of its own.
struct SnippetEdit {
    ByteRange range;
    std::string snippet;
    std::map<std::string, std::string> variables {};
};
struct PlainEdit {
    ByteRange range;
    std::string text;
};

// What a paste waiting for the clipboard checks before it applies: the carets and the
// text version when it was asked for.
struct PasteSnapshot {
    std::vector<Selection> selections;
    std::uint64_t text_version { 0 };
    bool operator==(const PasteSnapshot&) const = default;
};

// A bracket pair the code editor closed by itself: the offsets of its opening and closing
// strings; edits move or drop it, and typing its closing string at the caret types over it.
struct AutoClosedPair {
    ByteCount open_start;
    ByteCount open_end;
    ByteCount close_start;
    ByteCount close_end;
    bool operator==(const AutoClosedPair&) const = default;
};

// An edit of an edit list: a byte range of the current text and its replacement.
struct Edit {
    ByteRange range;
    std::string text;
};

using Validator = std::function<bool(std::string_view, gui::App&)>;

// A token the pointer is over, as reported to the owner: its chip's window bounds and its
// range in UTF-16 units; `shown` is false when the pointer left it.
struct PresentedToken {
    InlineToken token;
    gui::Bounds<gui::Pixels> bounds {};
    gui::Utf16Range range_utf16 {};
    bool shown { true };
};

// A token activated by a click on its chip or by `input::ActivateToken`.
struct TokenActivation {
    InlineToken token;
    gui::Bounds<gui::Pixels> box {}; // the window box of its range
    enum class Trigger { Pointer, Keyboard } trigger { Trigger::Keyboard };
};

// What the owner supplies for its tokens: activation and hover callbacks (called after the
// input's update), and a switch that turns hover reporting off.
struct TokenRenderer {
    std::function<void(const TokenActivation&, gui::Window&, gui::App&)> on_activate {};
    std::function<void(const PresentedToken&, gui::Window&, gui::App&)> on_hover {};
    bool hover_off { false };
};

template <typename M>
class InputBaseState : public gui::EventEmitter<InputEvent>, public gui::EventEmitter<InputEdits> {
public:
    using Cx = gui::Context<InputBaseState>;

    InputBaseState(gui::Window& window, Cx& cx);

    // ---- builders and owner settings ----
    InputBaseState&& default_value(std::string_view text) &&;
    InputBaseState&& placeholder(std::string text) &&;
    void set_placeholder(std::string text, Cx& cx);
    // What the input shows while empty: the component's placeholder when it gives one, else
    // the state's own.
    const std::string& placeholder() const { return m_shown_placeholder ? *m_shown_placeholder : m_placeholder; }
    const std::string& own_placeholder() const { return m_placeholder; }
    // Notifies only when the shown placeholder changes, so an unchanged component costs no frame.
    void set_shown_placeholder(std::optional<std::string> text, Cx& cx);
    void set_disabled(bool disabled, Cx& cx);
    void set_read_only(bool read_only, Cx& cx);
    bool disabled() const { return m_disabled; }
    bool read_only() const { return m_read_only; }
    bool editable() const { return !m_disabled && !m_read_only; }
    void set_masked(bool masked, Cx& cx);
    // The owner is fetching something for the input (a spinner shows, the clear button hides).
    void set_loading(bool loading, Cx& cx);
    bool loading() const { return m_loading; }
    bool masked() const { return m_masked; }
    void set_mask(mask_pattern::MaskPattern mask) { m_mask = std::move(mask); }
    const mask_pattern::MaskPattern& mask() const { return m_mask; }
    void set_validate(Validator validate) { m_validate = std::move(validate); }
    void set_pattern(std::shared_ptr<const search::Regex> pattern) { m_pattern = std::move(pattern); }
    void set_bounds(std::optional<double> min, std::optional<double> max) { m_min = min, m_max = max; }
    void set_mode(InputModeSetting setting);
    const InputModeSetting& mode() const { return m_mode; }
    // Shows or hides the code editor's line numbers; the same value again changes nothing.
    void set_line_numbers(bool on, Cx& cx);
    // The code editor's language (none: plain text); its syntax support is made again and the
    // folds read again at the next render. Other inputs keep theirs but refresh the same way.
    void set_language(std::optional<std::string> language, Cx& cx);
    // The same while the state is made: the code editor's language, before its first render.
    InputBaseState&& language(std::optional<std::string> language) &&;
    M& mode_data() { return m_mode_data; }
    const M& mode_data() const { return m_mode_data; }
    void set_clear_on_escape(bool on) { m_clear_on_escape = on; }
    void set_submit_on_enter(bool on) { m_submit_on_enter = on; }
    void set_searchable(bool on) { m_searchable = on; }
    void set_file_path(std::string path) { m_file_path = std::move(path); }
    // The next replacement turns the text it inserts into a token with this identity.
    void set_pending_token(TokenIdentity identity) { m_pending_token = std::move(identity); }
    const TokenList* inline_tokens() const { return m_inline_tokens ? &*m_inline_tokens : nullptr; }
    void set_token_renderer(std::shared_ptr<const TokenRenderer> renderer) { m_token_renderer = std::move(renderer); }
    const std::shared_ptr<const TokenRenderer>& token_renderer() const { return m_token_renderer; }
    // ---- presenting the token under the pointer (the code editor) ----
    // Token start → the window box of its chip as the last frame placed it.
    using TokenHoverAreas = std::unordered_map<std::uint64_t, gui::Bounds<gui::Pixels>>;
    // Chips stand for the tokens: not masked, a mask that allows them, some tokens.
    bool tokens_live() const;
    // The pointer entered or left a token's chip: the presentation to report to the owner's
    // hover callback (after this update), if any.
    std::optional<PresentedToken> inline_token_hover_changed(const InlineToken& token, bool hovered);
    // The chips of a frame are placed (none when chips are not live).
    void set_inline_token_hover_areas(std::optional<TokenHoverAreas> areas);
    // One withdrawal: the oldest displaced presentation that is no longer valid, else the
    // presented one when it no longer is; reported with `shown` clear.
    std::optional<PresentedToken> withdraw_invalid_inline_token();
    const std::optional<PresentedToken>& presented_inline_token() const { return m_presented_token; }
    // Presentations a later one displaced whose end the owner has not been told yet, oldest first.
    const std::vector<PresentedToken>& withdrawn_inline_tokens() const { return m_withdrawn_tokens; }
    void set_text_input_hints(gui::TextInputHints hints) { m_hints = hints; }
    void set_accessible_label(std::string label) { m_accessible_label = std::move(label); }
    void set_accessible_author_id(std::string id) { m_accessible_author_id = std::move(id); }
    const std::string& accessible_label() const { return m_accessible_label; }
    const std::string& accessible_author_id() const { return m_accessible_author_id; }
    // What the component says the field is for: the node's role (none: the state's own
    // choice), and whether it holds a secret, whose text is never exposed to assistive
    // technology, also while it is shown.
    void set_accessible_role(std::optional<gui::AccessibleRole> role) { m_accessible_role = role; }
    const std::optional<gui::AccessibleRole>& accessible_role() const { return m_accessible_role; }
    void set_secret(bool secret) { m_secret = secret; }
    bool secret() const { return m_secret; }
    // The code editor's pairs: this override, else the rules of the setting's language.
    void set_auto_pairs(std::shared_ptr<const language::LanguageSettings> settings) { m_auto_pair_override = std::move(settings); }
    // The program's settings for the document's language (from a contributed configuration);
    // none clears them.
    void set_language_settings(language::SharedSettings settings) { m_auto_pair_override = std::move(settings); }
    // The explicit settings, else those of the code editor's language; none for other inputs.
    language::SharedSettings language_settings(gui::App& app) const;
    // Code, string or comment at an offset: the syntax adapter's tree, else the syntax
    // context of the language provider (asked again when the provider changed).
    language::SyntaxContextKind syntax_context_at(ByteCount offset, gui::App& app) const;
    const std::vector<AutoClosedPair>& auto_closed_pairs() const { return m_auto_closed; }
    // Syntax support of the code editor: the factory makes one adapter for the setting's
    // language, fed every edit; its trees classify strings and comments for pairs and Enter,
    // and its fold candidates become the fold map's foldable ranges.
    void set_syntax_adapter_factory(std::shared_ptr<const syntax::AdapterFactory> factory, Cx& cx);
    const syntax::SyntaxInputAdapter* syntax_adapter() const { return m_syntax.get(); }
    // A highlighter of the program's own (a grammar the tree-sitter set lacks) in place of the
    // built-in one; none goes back to the built-in one. Only the code editor takes one.
    void set_line_highlighter(std::unique_ptr<syntax::SyntaxInputAdapter> highlighter, Cx& cx);
    bool has_line_highlighter() const { return m_external_syntax; }
    // The same, taken only by a code editor that has no highlighter yet (neither the program's
    // nor a built-in one for its language); otherwise dropped.
    void offer_line_highlighter(std::unique_ptr<syntax::SyntaxInputAdapter> highlighter, Cx& cx);
    // Fold ranges the program supplies (a language server's): they win over the highlighter's
    // candidates that start on the same row. Dropped unless the code editor folds.
    void set_fold_ranges(std::vector<syntax::FoldCandidate> ranges, Cx& cx);
    // Diagnostics by source (a server, a linter): a source's list is taken only while the source
    // is listed, so a late answer of a source that went is dropped. Lists are fitted to the
    // text (ranges past its end or empty after widening to characters go) and shown merged.
    void add_diagnostic_source(const std::string& source);
    bool set_source_diagnostics(const std::string& source, std::vector<diagnostics::EditorDiagnostic> list, Cx& cx);
    bool remove_diagnostic_source(const std::string& source, Cx& cx);
    // Every diagnostic of the source takes the severity (a source shown as warnings only).
    bool restyle_source_diagnostics(const std::string& source, std::uint8_t severity, Cx& cx);
    std::uint64_t diagnostics_generation() const { return m_diagnostics_generation; }
    // The code editor's folds: folds or unfolds what starts at a buffer row; carets the fold
    // hides move to the end of its first row.
    void toggle_fold(std::uint64_t row, Cx& cx);
    // Opens every fold that starts at a buffer row (a press on a folded row's placeholder).
    void unfold_row(std::uint64_t row, Cx& cx);
    // The same from the keyboard: folds the innermost open range whose rows hold the caret,
    // or unfolds the innermost folded one (the one that starts on the caret's row first).
    void fold_at_caret(bool fold, Cx& cx);
    // Inlay hints (labels drawn inside lines): offsets beyond the text or inside a character,
    // empty labels and labels with control characters are dropped. The same hints again only
    // store `tag`, notifying when it changed.
    using InlayTag = std::optional<std::array<std::uint8_t, 16>>;
    void set_inlay_hints(std::vector<display_map::Inlay> hints, InlayTag tag, gui::Window& window, Cx& cx);
    const InlayTag& inlay_tag() const { return m_inlay_tag; }
    // Semantic tokens and document colours of the code editor (nothing for other inputs): asks
    // their providers again after a change; stores a provider's decoded list; the program's own list and styles.
    void refresh_document_overlays(gui::Window& window, Cx& cx);
    void apply_semantic_tokens(std::vector<semantic_tokens::SemanticTokenEntry> entries, Cx& cx);
    // A colour provider's answer: sorted and kept when it differs (repaint); one past 10,000
    // entries clears the list.
    void apply_document_colors(const std::vector<document_colors::ColorInformation>& result, Cx& cx);
    void set_semantic_highlights(std::vector<semantic_tokens::SemanticTokenEntry> entries, semantic_tokens::StyleMap styles, Cx& cx);
    void set_semantic_highlight_entries(std::vector<semantic_tokens::SemanticTokenEntry> entries, Cx& cx)
    {
        set_semantic_highlights(std::move(entries), {}, cx);
    }
    // Go to definition at the caret (the code editor with a provider): the first link of an
    // answer that comes while the caret, the text and the focus are still the same.
    void go_to_definition(gui::Modifiers modifiers, gui::Window& window, Cx& cx);
    void navigate_to_link(const definitions::LocationLink& link, gui::Modifiers modifiers, gui::Window& window, Cx& cx);
    // ---- the code editor's menus and popovers ----
    // The completion list at the caret (the key), or after typing that the provider calls
    // a trigger; the answer shows only while the caret, text and focus are unchanged.
    void show_completions(gui::Window& window, Cx& cx);
    void request_completions(ByteCount word_start, std::string query, completions::CompletionTrigger trigger, gui::Window& window, Cx& cx);
    // An open menu's answer to Enter, Escape, Up or Down; true when it took the key, which then
    // goes no further.
    bool handle_menu_key(completions::MenuKey key, gui::Window& window, Cx& cx);
    void select_completion(std::size_t index, gui::Window& window, Cx& cx);
    // Accepts a row: the item replaces the word typed since the list first opened.
    void confirm_completion(std::size_t index, gui::Window& window, Cx& cx);
    // Inserts an item over `range`, resolved first when the provider resolves items.
    void apply_completion(completions::CompletionItem item, ByteRange range, gui::Window& window, Cx& cx);
    void hide_menus(Cx& cx);
    // Inline suggestions (ghost text after the caret): asked for after typing once the
    // provider's debounce has passed, or at once when `explicit_request`; `direction` then
    // steps from the first (+1: the second, -1: the last).
    void request_inline_completions(bool explicit_request, int direction, gui::Window& window, Cx& cx);
    void cycle_inline_completion(std::int64_t delta, Cx& cx);
    void clear_inline_completions(Cx& cx);
    // "inline-trigger", "inline-next" and "inline-previous".
    void run_inline_command(std::string_view id, gui::Window& window, Cx& cx);
    // Tab over a shown suggestion: it is inserted instead of an indentation; false when none
    // is shown.
    bool accept_inline_completion(gui::Window& window, Cx& cx);
    // The rest of the suggestion painted after the caret: none once the caret left the place
    // it was asked for or a selection is made.
    const std::string* shown_inline_suggestion() const;
    // The code actions for the primary selection (the key and the quick button); a second
    // press closes the menu.
    void toggle_code_actions(gui::Window& window, Cx& cx);
    void select_code_action(std::size_t index, Cx& cx);
    void perform_code_action(std::size_t index, gui::Window& window, Cx& cx);
    // The pointer over the text (none: outside it): hover requests, the Ctrl definition link
    // and the diagnostic under it.
    void pointer_moved(std::optional<ByteCount> offset, gui::Modifiers modifiers, gui::Window& window, Cx& cx);
    void show_hover(gui::Window& window, Cx& cx);
    void hide_hover(Cx& cx);
    // After the context menu opened: the focus before and now. A menu that took the keys is
    // recorded (the editor counts as focused while it has them); the editor's own focus, no
    // focus or the focus from before clear the record.
    void note_context_menu_focus(std::optional<gui::FocusId> before, std::optional<gui::FocusId> now, Cx& cx);
    // The editor's own handle or the context menu it opened has the keys.
    bool is_focus_within(const gui::Window& window) const;
    // Moves the caret to the next or previous problem (round at the ends) and shows it.
    void step_problem(::text::Direction direction, gui::Window& window, Cx& cx);
    // Called when the find panel of a searchable input should open.
    void on_search(std::function<void(SearchMode mode, std::string query, gui::Window&, Cx&)> open) { m_open_search = std::move(open); }

    // ---- reading ----
    const Rope& text() const { return m_document->rope(); }
    std::string value() const;
    std::uint64_t text_version() const { return m_document->version(); }
    // The document this input shows and edits; other views may share it.
    const std::shared_ptr<::text::TextDocument>& document() const { return m_document; }
    const Selections& selections() const { return m_selections; }
    std::optional<ByteRange> marked_range() const;
    const ::text::UndoManager& undo() const { return m_document->history(); }
    const std::optional<tab_stops::TabStops>& tab_stops() const { return m_tab_stops; }
    const gui::FocusHandle& focus_handle() const { return m_focus_handle; }
    const gui::Entity<BlinkCursor>& blink_cursor() const { return m_blink; }
    bool caret_affinity() const { return m_caret_affinity; }
    bool publishes_edits() const { return m_publish_edits; }
    void set_publish_edits(bool on) { m_publish_edits = on; }
    ByteCount cursor_offset() const;
    std::string selected_text() const;
    mode::TabSettings tab_settings() const { return mode::tab_settings(m_mode); }
    std::uint64_t rows() const { return mode::rows(m_mode); }

    // ---- programmatic value ----
    // Replaces the whole text as a program does: no undo step, no events, caret at the end.
    void set_value(std::string_view text, gui::Window& window, Cx& cx);
    void focus(gui::Window& window, Cx& cx);

    // ---- the replacement path ----
    void replace_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text, gui::Window& window, Cx& cx);
    void replace_text_in_range_quiet(std::optional<gui::Utf16Range> range, std::string_view text, gui::Window& window, Cx& cx);
    void replace_and_mark_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text,
        std::optional<gui::Utf16Range> new_selected, gui::Window& window, Cx& cx);
    void end_composition(gui::Window& window, Cx& cx);
    void apply_edits(std::vector<Edit> edits, gui::Window& window, Cx& cx);
    // Replace All: the matches replaced as one edit list in one undo step, the caret mapped
    // through the edits (a caret inside a match lands after its replacement).
    void replace_all(const std::vector<find::InputSearch::Replacement>& edits, gui::Window& window, Cx& cx);
    gui::Utf16Range range_to_utf16(ByteRange range) const;
    ByteRange range_from_utf16(gui::Utf16Range range) const;
    std::optional<gui::Bounds<gui::Pixels>> bounds_for_range(ByteCount start, ByteCount end) const;
    std::optional<::text::Utf16Count> character_index_for_point(gui::Point<gui::Pixels> point) const;
    // Platform text-input operation: the UTF-16 range becomes the primary selection.
    void set_selected_range_utf16(gui::Utf16Range range, Cx& cx);
    // Answered to the platform's input method.
    gui::TextInputHints text_input_hints() const;

    // ---- carets and selections ----
    ByteCount clip_caret_offset(ByteCount offset, Bias bias) const;
    ByteCount next_caret_offset(ByteCount offset) const;
    ByteCount previous_caret_offset(ByteCount offset) const;
    ByteCount line_start_at(ByteCount offset) const;
    ByteCount line_end_at(ByteCount offset) const;
    ByteCount next_word_end(ByteCount offset) const;
    ByteCount previous_word_start(ByteCount offset) const;
    bool caret_affinity_at(ByteCount offset) const { return offset == cursor_offset() && m_caret_affinity; }
    bool caret_affinity_of(std::uint64_t id) const { return id == m_selections.primary().id && m_caret_affinity; }
    ByteRange snap_range_to_tokens(ByteRange range) const;
    void set_caret(ByteCount offset);
    void set_primary_range(ByteCount start, ByteCount end);
    void update_goal();
    void move_to(ByteCount offset, bool affinity, Cx& cx);
    void select_to(ByteCount offset, bool affinity, Cx& cx);
    void select_range_directed(ByteCount start, ByteCount end, CaretAt caret, Cx& cx);
    void select_range(ByteCount start, ByteCount end, Cx& cx) { select_range_directed(start, end, CaretAt::End, cx); }
    void select_word_at(ByteCount offset, Cx& cx);
    void select_line_at(ByteCount offset, Cx& cx);
    void reset_selection(Cx& cx);
    // Carets for tests and programs: the list replaces the selections (normalized).
    void set_selections(std::vector<Selection> list, Cx& cx);
    // Appends a caret with a fresh id (Alt-click).
    void add_caret(ByteCount offset, Cx& cx);

    // ---- geometry from the last frame ----
    const std::optional<InputLayout>& last_layout() const { return m_view.last_layout; }
    void set_last_layout(std::optional<InputLayout> layout) { m_view.last_layout = std::move(layout); }
    RowLayoutCache& row_cache() { return m_view.row_cache; }
    std::optional<LongestLineCache>& longest_line_cache() { return m_view.longest_line_cache; }
    const std::optional<LongestLineCache>& longest_line_cache() const { return m_view.longest_line_cache; }
    const RowLayoutCache& row_cache() const { return m_view.row_cache; }
    std::optional<SelectionGoal> pixel_position_for_offset(ByteCount offset, bool affinity) const;
    std::pair<ByteCount, bool> move_offset_vertically(ByteCount offset, std::optional<SelectionGoal> goal, bool affinity, std::int64_t delta) const;
    std::optional<std::uint64_t> display_row_of(ByteCount offset, bool affinity) const;
    void scroll_to_offset(ByteCount offset, ScrollBound bound);
    bool has_pending_scroll_request() const { return m_view.pending_scroll.has_value(); }
    std::optional<ScrollRequest> take_scroll_request() { return std::exchange(m_view.pending_scroll, std::nullopt); }
    // Whether the primary selection moved since the element last asked (edits, typing and
    // programs move it without a scroll request of their own); records the current one.
    bool take_primary_selection_change()
    {
        const Selection& now = m_selections.primary();
        bool changed = !m_view.recorded_primary || m_view.recorded_primary->start != now.start || m_view.recorded_primary->end != now.end
            || m_view.recorded_primary->reversed != now.reversed;
        m_view.recorded_primary = now;
        return changed;
    }
    // The scroll handle's offset (zero or negative), shared with the element.
    gui::Point<gui::Pixels>& scroll_offset() { return m_view.scroll_offset; }
    gui::Point<gui::Pixels> scroll_offset() const { return m_view.scroll_offset; }
    void set_viewport_height(float height) { m_view.viewport_height = height; }

    // ---- the scrollbar of multi-line inputs ----
    // Without soft wrap a text area's rows run on and the scrollbar serves both axes.
    void set_soft_wrap(bool wrap, Cx& cx);
    bool soft_wrap() const { return m_view.soft_wrap; }
    void set_scrollbar_left(bool left, Cx& cx);
    bool scrollbar_left() const { return m_view.scrollbar_left; }
    const std::optional<editor_scrollbar::ScrollbarGeometry>& scrollbar_geometry() const { return m_view.scrollbar_geometry; }
    void set_scrollbar_geometry(editor_scrollbar::ScrollbarGeometry geometry) { m_view.scrollbar_geometry = geometry; }
    // The overview markers a mode shows beside the track (display rows); none by default.
    using MarkerSource = std::function<std::vector<editor_scrollbar::Marker>(const InputBaseState&)>;
    void set_marker_source(MarkerSource source) { m_marker_source = std::move(source); m_view.marker_cache.markers.reset(); }
    const MarkerSource& marker_source() const { return m_marker_source; }
    editor_scrollbar::MarkerCache& marker_cache() { return m_view.marker_cache; }

    // ---- layout and scroll routines ----
    // The element's prepaint runs it once per frame: the font, size, tab size and wrap
    // width reach the display map (which rewraps only when one changed), the first frame
    // wraps, edited rows wrap again, and the overscroll spring steps. Answers the
    // overscroll displacement the text is painted shifted by.
    float prepare_layout(const gui::FontDescriptor& font, float font_size, gui::Window& window);
    const display_map::DisplayMap& display_map() const { return m_view.display_map; }
    display_map::DisplayMap& display_map() { return m_view.display_map; }
    // The display row and column of a text offset; `column_delta` lets a column selection
    // reach past the end of a short row.
    display_map::DisplayPoint display_point_for_offset(ByteCount offset, ByteCount column_delta = {}) const;
    // The text offset of an offset into the shown text (3 bytes a bullet when masked).
    ByteCount text_offset_for_display_offset(ByteCount offset) const;
    // The byte offset of the n-th character; the text length past the end.
    ByteCount offset_of_char_index(std::uint64_t n) const;
    // What the prepaint measured: the text area's size and the content's.
    void set_visible_size(gui::Size<gui::Pixels> size) { m_view.visible_size = size; }
    void set_content_size(gui::Size<gui::Pixels> size, double precise_height);
    gui::Size<gui::Pixels> content_size() const { return m_view.content_size; }
    gui::Size<gui::Pixels> visible_size() const { return m_view.visible_size; }
    // The vertical offset at full precision, unless someone else moved the handle since.
    double scroll_y() const;
    // Clamps into the content and stores; notifies only on a real change.
    void set_scroll_offset(Cx& cx, float x, double y);
    // Moves the content by `dy` (and the horizontal delta of the wheel event being
    // handled); answers how far it really moved vertically.
    float scroll_by(float dy, Cx& cx);
    void reset_scroll();
    // Whether a wheel event over the input is the input's to take: a mainly horizontal one
    // when the text is wider than the input, a vertical one (text areas only) when taller.
    bool claims_wheel(const gui::ScrollWheelEvent& event, float line_height) const;
    // Scrolls by a wheel event, elastic at the ends under a touchpad; true when the offset
    // or the overscroll changed.
    bool scroll_wheel(const gui::ScrollWheelEvent& event, gui::Window& window, Cx& cx);
    const overscroll::OverscrollTracker& overscroll() const { return m_view.overscroll; }
    void reset_overscroll() { m_view.overscroll.reset(); }
    // Single-line inputs laid out right to left: right-aligned text, mirrored horizontal
    // moves and one pixel of horizontal play.
    void set_right_to_left(bool rtl, Cx& cx);
    bool right_to_left() const { return m_view.right_to_left; }
    // Where a single-line field's text sits when it is narrower than the field (text areas
    // keep their lines at the leading edge).
    void set_text_align(gui::TextAlign align, Cx& cx)
    {
        if (std::exchange(m_view.text_align, align) != align)
            cx.notify();
    }
    gui::TextAlign text_align() const { return m_view.text_align; }
    // Right-aligned: by a right-to-left layout or by the alignment.
    bool right_aligned() const { return m_view.right_to_left || m_view.text_align == gui::TextAlign::Right; }

    // ---- movement and selection actions ----
    // Moves every caret one unit forward or backward (in text order: the element mirrors
    // Left and Right for right-to-left text). A character motion collapses a selection to
    // its edge and, with nowhere to go, passes the key on.
    void move(::text::Direction direction, MotionUnit unit, gui::Window& window, Cx& cx, gui::DispatchContext* dispatch);
    void move_carets(const std::function<ByteCount(ByteCount)>& target, bool affinity, ScrollBound bound, Cx& cx);
    void extend_selections(const std::function<ByteCount(ByteCount)>& target, bool goal_affinity, bool affinity, Cx& cx);
    void select_vertical(std::int64_t delta, Cx& cx);
    void select_all(gui::Window& window, Cx& cx);
    void push_vertical_carets(std::int64_t direction, gui::Window& window, Cx& cx);

    // ---- editing, clipboard and history actions ----
    enum class Deletion { Backward, Forward, ToPreviousWordStart, ToNextWordEnd, ToBeginningOfLine, ToEndOfLine };
    void delete_by(Deletion deletion, gui::Window& window, Cx& cx, gui::DispatchContext* dispatch);
    void enter(EnterModifiers modifiers, gui::Window& window, Cx& cx, gui::DispatchContext* dispatch);
    void escape(gui::Window& window, Cx& cx, gui::DispatchContext* dispatch);
    void copy(gui::Window& window, Cx& cx, gui::DispatchContext* dispatch);
    void cut(gui::Window& window, Cx& cx);
    void paste(gui::Window& window, Cx& cx);
    void paste_text(const std::string& text, gui::Window& window, Cx& cx);
    PasteSnapshot paste_snapshot() const { return { m_selections.all(), text_version() }; }
    void undo_redo(UndoDirection direction, gui::Window& window, Cx& cx);
    // Indentation of multi-line inputs.
    void indent(IndentDirection direction, IndentScope scope, gui::Window& window, Cx& cx, gui::DispatchContext* dispatch);
    void indent_inline(IndentDirection direction, gui::Window& window, Cx& cx, gui::DispatchContext* dispatch);
    void search(SearchMode mode, gui::Window& window, Cx& cx, gui::DispatchContext* dispatch);
    void activate_token(gui::Window& window, Cx& cx);
    void set_value_for_action(std::string_view text, gui::Window& window, Cx& cx);
    // The accessibility set-value action.
    void accessible_set_value(std::string_view text, gui::Window& window, Cx& cx);

    // ---- snippets ----
    // The insertion joins the last undo group or opens a new one, and lets the next edit
    // join its group or closes it.
    bool insert_snippets(std::vector<SnippetEdit> snippets, std::vector<PlainEdit> plain, UndoGroupStart group_start,
        UndoGroupEnd group_end, gui::Window& window, Cx& cx);
    bool move_to_tab_stop(Backwards backwards, gui::Window& window, Cx& cx);
    void replace_current_tab_stop(std::string_view text, gui::Window& window, Cx& cx);
    // The choices the current placeholder offers while its list is shown (none without a
    // snippet, at a stop without choices, or once Escape put the list away).
    const std::vector<std::string>* snippet_choices() const;
    // Marks a row of the list (out of range: ignored).
    void select_snippet_choice(std::size_t index, Cx& cx);
    // The placeholder, with its mirrors, becomes the choice, and the next stop is current.
    void choose_snippet_choice(std::size_t index, gui::Window& window, Cx& cx);

    // ---- caret blink ----
    void reset_blink_cursor(Cx& cx);
    bool caret_visible(const gui::Window& window, const gui::App& app) const;

    // ---- masks ----
    bool is_valid_input(std::string_view text, gui::App& app) const;

    // The pointer: press, drag and release (the element forwards them).
    // Shift extends the selection; Alt adds a caret in a text area.
    // Alt+press in a text area also anchors a column selection that a drag spans;
    // `extra_columns` counts the space widths the press lay past the end of its row.
    void pointer_down(ByteCount offset, std::uint64_t click_count, gui::Modifiers modifiers, gui::Window& window, Cx& cx,
        std::uint64_t extra_columns = 0);
    void end_pointer_selection();
    // One selection per display row from the anchor's row to the head's row, each between
    // the two columns (a column past a row's end stops at the row's end).
    void select_columns(ByteCount anchor, std::uint64_t anchor_extra, ByteCount head, std::uint64_t head_extra, Cx& cx);
    struct ColumnAnchor {
        ByteCount offset;
        std::uint64_t extra_columns { 0 };
    };
    const std::optional<ColumnAnchor>& column_anchor() const { return m_column_anchor; }
    // A right press at `offset`: the caret moves there unless the press lies inside the
    // primary selection, so the context menu that opens on the release acts where the user
    // pointed. The release takes what the press left (none without one).
    struct PendingContextMenu {
        gui::Point<gui::Pixels> position;
        ByteCount offset;
    };
    void context_menu_press(ByteCount offset, gui::Point<gui::Pixels> position, Cx& cx);
    std::optional<PendingContextMenu> take_pending_context_menu(Cx& cx);
    bool selecting() const { return m_selecting; }
    // A drag move at a window point: extends the selection there and, in a text area
    // while the point lies in or past the 16 px band at its top or bottom edge, scrolls
    // that way every 16 ms, faster the farther out (the shared edge rule).
    void drag_to(gui::Point<gui::Pixels> position, gui::Window& window, Cx& cx);
    bool auto_scrolling() const { return m_auto_scroll.running(); }

    // A touch handle of a multi-line input dragged to a window point: its end of the primary
    // selection moves there; the selection never collapses to a caret (a drag onto the other
    // end keeps the last one), the ends swap as they cross (the answer says which end the
    // finger holds now), and while the point lies in or past the 16 px band at the text's top
    // or bottom edge the content scrolls every 16 ms, the end following it.
    enum class SelectionEnd { Start, End };
    SelectionEnd drag_selection_end(SelectionEnd dragged, gui::Point<gui::Pixels> target, Cx& cx);
    void end_selection_end_drag();

    // The view: the input element with its key context, handlers and text-input handler.
    gui::AnyElement render(gui::Window& window, Cx& cx);

private:
    struct Composition {
        ByteRange range;
    };

    // A presentation still stands while hovers are reported, its chip was placed in the last
    // frame and its token (texts and range) is still there.
    bool presentation_valid(const PresentedToken& presented) const;
    void move_by_character(::text::Direction direction, Cx& cx, gui::DispatchContext* dispatch);
    void move_vertical(std::int64_t delta, VerticalStart start, Cx& cx);
    void move_page(::text::Direction direction, Cx& cx);
    void handle_focus_change(const gui::FocusChange& change, gui::Window& window, Cx& cx);
    void blur(gui::Window& window, Cx& cx);
    void publish(Cx& cx);
    // Lets the tab stops and the display map follow an edit the document counted, and
    // records it for undo; true
    // when the history took it.
    bool record_edit(ByteRange old_range, const std::string& removed, std::string_view inserted, EditKind kind,
        const std::optional<::text::TokenChange>& tokens);
    InputEdit make_edit(const Rope& before, ByteRange range, ByteCount new_len) const;
    void apply_single(ByteRange range, std::string text, gui::Window& window, Cx& cx);
    void apply_single_line(ByteRange range, std::string text, gui::Window& window, Cx& cx);
    void replace_whole_text(std::string_view text, gui::Window& window, Cx& cx);
    void update_auto_grow();
    void number_clamp(gui::Window& window, Cx& cx);
    std::optional<::text::TokenChange> track_tokens(ByteRange range, ByteCount new_len);
    void end_snippet() { m_tab_stops.reset(); }
    void shift_highlights(ByteRange range, ByteCount inserted);
    // Code-editor typing: over a closing string at the caret, and an opening string closed.
    const mode::CodeEditorSetting* pairing_setting() const;
    std::shared_ptr<const language::LanguageSettings> auto_pair_settings(gui::App& app) const;
    std::shared_ptr<const language::LanguageSettings> typed_pair_settings(ByteRange range, std::string_view text, gui::App& app) const;
    bool try_type_over(ByteRange range, std::string_view text, Cx& cx);
    bool try_auto_pair(ByteRange range, std::string_view text, gui::Window& window, Cx& cx);
    void follow_auto_closed(ByteRange range, ByteCount inserted);
    // The pair records as the undo history keeps them, and back.
    ::text::AutoPairList auto_pair_record() const;
    void restore_auto_pairs(const ::text::AutoPairList& pairs);
    // 1 in a string, 2 in a comment, 0 in code or without syntax support.
    std::uint8_t syntax_scope_at(ByteCount offset) const;
    syntax::EditorContext syntax_context(Cx& cx);
    void refresh_syntax_folds();
    // After one edit: the candidates of the edited rows come from the syntax tree, the others
    // stay as they were (moved with the edit).
    void refresh_folds_of_edit(ByteCount start, ByteCount end);
    // Enter between a bracket pair's two halves: the pair opens onto its own lines with the
    // caret indented between them; none when no pair stands around the caret.
    std::optional<std::pair<std::string, ByteCount>> bracket_expansion(gui::App& app) const;
    // The indentation of the line an Enter at `caret` opens in the code editor, from the
    // caret's buffer line (never its wrapped display row).
    std::string code_editor_indent(ByteCount caret, gui::App& app) const;
    void replace_text_in_range_impl(std::optional<gui::Utf16Range> range, std::string_view text, std::optional<EditKind> kind, bool composing,
        gui::Window& window, Cx& cx);
    void move_selection_end(Cx& cx);
    void trigger_completions_after_edit(std::string_view inserted, gui::Window& window, Cx& cx);
    void schedule_resolve(gui::Window& window, Cx& cx);
    void insert_completion(const completions::CompletionItem& item, ByteRange range, gui::Window& window, Cx& cx);
    void request_hover(ByteCount offset, bool at_once, gui::Window& window, Cx& cx);
    void request_definition_link(ByteCount offset, gui::Window& window, Cx& cx);
    // Selects up to the drag position: a column selection from an Alt-press anchor, else
    // the primary selection's head.
    void drag_select(Cx& cx);
    // One auto-scroll tick at `speed` px; false once the drag ended.
    bool auto_scroll_step(float speed, Cx& cx);
    const LaidOutLine* laid_out_row(::text::RowCount row) const;
    std::optional<std::pair<std::size_t, gui::Point<gui::Pixels>>> position_in_layout(ByteCount offset, bool affinity) const;

    const Rope& rope() const { return m_document->rope(); }
    ::text::UndoManager& history() { return m_document->history(); }

    // The document and change tracking.
    std::shared_ptr<::text::TextDocument> m_document { std::make_shared<::text::TextDocument>() };
    std::vector<InputEdit> m_pending_edits;
    std::optional<Rope> m_pending_full_replace;
    bool m_publish_edits { true };

    // Selection and composition.
    Selections m_selections;
    std::optional<Selection> m_marked_range;
    std::optional<Selection> m_kept_range;
    std::optional<tab_stops::TabStops> m_tab_stops;
    bool m_caret_affinity { false };

    // Mode.
    InputModeSetting m_mode { mode::SingleLineSetting {} };
    M m_mode_data {};

    // Behaviour flags and options.
    bool m_disabled { false };
    bool m_read_only { false };
    bool m_masked { false };
    bool m_loading { false };
    bool m_searchable { false };
    bool m_quiet_replace { false };
    bool m_bypass_filters { false };
    bool m_clear_on_escape { false };
    bool m_submit_on_enter { false };
    bool m_enter_marker { false };
    gui::TextInputHints m_hints {};
    std::string m_placeholder;
    std::optional<std::string> m_shown_placeholder;
    std::string m_accessible_label;
    std::string m_accessible_author_id;
    std::optional<gui::AccessibleRole> m_accessible_role;
    bool m_secret { false };
    std::string m_file_path;
    std::function<void(SearchMode, std::string, gui::Window&, Cx&)> m_open_search;

    // Masks and tokens.
    mask_pattern::MaskPattern m_mask;
    Validator m_validate;
    std::shared_ptr<const search::Regex> m_pattern;
    std::optional<double> m_min;
    std::optional<double> m_max;
    std::optional<TokenList> m_inline_tokens;
    std::optional<TokenIdentity> m_pending_token;
    std::shared_ptr<const TokenRenderer> m_token_renderer;
    TokenHoverAreas m_token_hover_areas;
    std::optional<PresentedToken> m_presented_token;
    std::vector<PresentedToken> m_withdrawn_tokens;

    // Code-editor pairs.
    std::shared_ptr<const language::LanguageSettings> m_auto_pair_override;
    std::vector<AutoClosedPair> m_auto_closed;
    InlayTag m_inlay_tag;
    struct SyntaxContextCache {
        std::shared_ptr<const language::LanguageSettingsProvider> provider;
        std::shared_ptr<const language::SyntaxContext> context;
    };
    mutable SyntaxContextCache m_syntax_context_cache;
    std::shared_ptr<const syntax::AdapterFactory> m_syntax_factory;
    std::unique_ptr<syntax::SyntaxInputAdapter> m_syntax;
    bool m_external_syntax { false };
    std::vector<display_map::FoldMap::Fold> m_program_folds;
    // Set by a new language or a default value: the next render makes the syntax support
    // again for the whole text and reads its folds.
    bool m_fold_refresh { false };
    void refresh_language(Cx& cx);
    std::map<std::string, std::vector<diagnostics::EditorDiagnostic>> m_diagnostic_sources;
    std::uint64_t m_diagnostics_generation { 0 };
    void show_source_diagnostics();

    // Geometry of the last frame, the display map and scrolling.
    InputView m_view;
    MarkerSource m_marker_source;

    // Pointer.
    bool m_selecting { false };
    std::optional<ColumnAnchor> m_column_anchor;
    gui::Point<gui::Pixels> m_drag_position {};
    auto_scroll::AutoScroll m_auto_scroll;
    std::optional<PendingContextMenu> m_pending_context_menu;
    std::optional<std::pair<SelectionEnd, gui::Point<gui::Pixels>>> m_end_drag;

    // Framework handles.
    gui::FocusHandle m_focus_handle;
    gui::Entity<BlinkCursor> m_blink;
    std::vector<gui::Subscription> m_subscriptions;
};

using TextInputState = InputBaseState<kind::InputMode>;
using TextareaState = InputBaseState<kind::TextareaMode>;
using EditorState = InputBaseState<kind::EditorMode>;

extern template class InputBaseState<kind::InputMode>;
extern template class InputBaseState<kind::TextareaMode>;
extern template class InputBaseState<kind::EditorMode>;

} // namespace ui_base::input::state
