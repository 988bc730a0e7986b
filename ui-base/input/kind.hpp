// The compile-time modes of `InputBaseState`: `InputMode` (single-line fields) and
// `TextareaMode` (multi-line text areas). Each mode is also where the state asks its
// mode-specific questions: the hooks below answer nothing for these two modes; the code
// editor's mode answers them with its language services, overlays and completions.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/color.hpp"
#include "gui/executor.hpp"
#include "gui/focus.hpp"
#include "gui/forward.hpp"
#include "ui-base/input/completions.hpp"
#include "ui-base/input/decorations.hpp"
#include "ui-base/input/definitions.hpp"
#include "ui-base/input/diagnostics.hpp"
#include "ui-base/input/document_colors.hpp"
#include "ui-base/input/gutter_style.hpp"
#include "ui-base/input/hover.hpp"
#include "ui-base/input/mode.hpp"
#include "ui-base/input/semantic_tokens.hpp"
#include "ui-base/input/syntax_adapter.hpp"

namespace ui_base::input::kind {

using ::text::ByteCount;
using ::text::ByteRange;
using ::text::Rope;

// What the state asks of its mode. A mode derives from this and hides what it answers.
struct ModeHooks {
    static constexpr bool multi_line = false;
    static constexpr bool editor = false;

    // Dismiss the completion list and the other editor overlays.
    void dismiss_overlays() { }
    // Reset the completion list's result, anchor and query (caret moves, replacements).
    void reset_completion() { }
    // An overlay that keeps the focus while the input's own handle loses it.
    bool keeps_focus_on_blur() const { return false; }
    // The syntax scope at an offset (1 is the string scope); 0 without a language.
    std::uint8_t scope_at(const Rope&, ByteCount) const { return 0; }
    // One applied edit (single-edit changes), and the end of an edit list.
    void on_edit(const mode::InputEdit&) { }
    void after_edits(const Rope&) { }
    // The text of an Enter's new line after the LF (the editor indents).
    std::string newline_indent(const Rope&, ByteCount) const { return {}; }
};

struct InputMode : ModeHooks {
    static constexpr bool multi_line = false;
};

// A highlight laid under the text by the element; edits shift or drop it. Rows longer
// than `max_highlighted_row` bytes are shown without highlights.
struct HighlightItem {
    ByteRange range;
    gui::Hsla background {};
};
inline constexpr std::uint64_t max_highlighted_row = 10000;

struct TextareaMode : ModeHooks {
    static constexpr bool multi_line = true;
    std::vector<HighlightItem> highlight_layers;
};

// The code editor: a text area with a gutter (line numbers, fold indicators, markers),
// syntax colours from the state's adapter, decorations and whitespace markers. Its view
// switches live in the mode setting (`mode::CodeEditorSetting`); what the views and the
// language features hand it lives here.
struct EditorMode : ModeHooks {
    static constexpr bool multi_line = true;
    static constexpr bool editor = true;
    std::vector<HighlightItem> highlight_layers;
    decorations::EditorDecorations decorations;
    diagnostics::DiagnosticSet diagnostics;
    // Error, warning, information and hint (unset: the theme's danger colour and muted tones).
    std::optional<diagnostics::SeverityColors> diagnostic_colors {};
    document_colors::DocumentColors document_colors;
    // Asked 100 ms after each change, like the semantic tokens; a newer request cancels it.
    std::shared_ptr<document_colors::DocumentColorProvider> document_color_provider {};
    std::optional<gui::Task<void>> document_colors_task {};
    // Go to definition: the language client's provider and the owner's handler of targets.
    std::shared_ptr<definitions::DefinitionProvider> definition_provider {};
    definitions::LocationHandler location_handler {};
    // Capture name to style, from the theme the component renders with; none: plain text.
    syntax::StyleResolver style_resolver {};
    // Identifiers coloured by meaning, over the syntax colours; the provider's answer is asked
    // for 100 ms after each change (a newer change cancels the older request).
    semantic_tokens::SemanticTokens semantic_tokens;
    std::shared_ptr<semantic_tokens::SemanticTokensProvider> semantic_tokens_provider {};
    std::optional<gui::Task<void>> semantic_tokens_task {};
    // The text changed since the overlays (semantic tokens) were last asked for.
    bool overlays_pending { false };
    // The current row's number stands out only while the editor has the focus.
    bool current_row_on_focus { false };
    // When set, a band of this colour behind every folded row (across the text area).
    std::optional<gui::Hsla> folded_row_background {};
    // The colour theme's editor colours, copied in by the component every frame; one the
    // theme leaves unset is drawn in the base theme's colour.
    struct EditorColors {
        std::optional<gui::Hsla> background;
        std::optional<gui::Hsla> foreground;
        std::optional<gui::Hsla> active_line_background;
        std::optional<gui::Hsla> line_number;
        std::optional<gui::Hsla> active_line_number;
        std::optional<gui::Hsla> invisible;
        std::optional<gui::Hsla> gutter_background;
        bool operator==(const EditorColors&) const = default;
    };
    EditorColors editor_colors {};
    // The owner's gutter style and the padding of the view's root (top, right, bottom, left),
    // both copied in by the component every frame; the gutter strip reaches into the left
    // padding.
    gutter_style::GutterStyle gutter_style {};
    gui::Edges<float> view_padding {};
    // When set, the owner's element for a folded buffer row, shown right after the row's last
    // character; a press on it opens the row's folds. Called each frame for the folded rows in
    // view only, outside the state's update.
    using FoldPlaceholder = std::function<gui::AnyElement(std::uint64_t row, gui::Window&, gui::App&)>;
    std::shared_ptr<const FoldPlaceholder> fold_placeholder {};
    // Placeholders the last frames laid out (for tests: only folded rows in view get one).
    std::uint64_t fold_placeholders_laid_out { 0 };
    // Dots for spaces and arrows for TABs.
    bool show_whitespace { false };
    // Counted up whenever the scrollbar's markers or the diagnostics are replaced, so that the
    // scrollbar collects its marks again without a text change.
    std::uint64_t overview_generation { 0 };
    // A left press on the scrollbar's marker column, with the column as the track and the
    // mapping of rows onto it that the stripes were laid out with; true when the owner took
    // it (the scrollbar then does not see it).
    struct OverviewPress {
        float pointer_y { 0 };
        gui::Bounds<gui::Pixels> track {};
        double line_height { 0 };
        double content_offset { 0 };
        double content_height { 0 };
    };
    using OverviewPressHandler = std::function<bool(const OverviewPress&, gui::Window&, gui::App&)>;
    std::shared_ptr<const OverviewPressHandler> overview_press {};
    void set_diagnostics(std::vector<diagnostics::EditorDiagnostic> list)
    {
        diagnostics.replace(std::move(list));
        ++overview_generation;
    }
    void set_scrollbar_markers(std::vector<decorations::ScrollbarMarker> markers)
    {
        decorations.scrollbar_markers = std::move(markers);
        ++overview_generation;
    }
    // The widths of inline token chips by label, for the font and size they were measured in.
    std::map<std::string, float> chip_widths;
    std::pair<std::string, float> chip_width_font {};
    // Rows the last frames numbered and coloured (for tests: only visible rows are).
    std::uint64_t numbered_rows { 0 };
    std::uint64_t styled_rows { 0 };

    // Completions and code actions: the providers, the matcher that marks label characters,
    // the lists while a menu shows them, and the one request in flight for either.
    std::shared_ptr<completions::CompletionProvider> completion_provider {};
    completions::LabelMatcher label_matcher { completions::match_positions };
    completions::CompletionState completion;
    std::vector<std::shared_ptr<completions::CodeActionProvider>> code_action_providers;
    completions::CodeActionState code_actions;
    gui::Task<void> menu_task;
    // The inline suggestion (ghost text) after the caret.
    completions::InlineCompletionState inline_completion;
    // Hover: the provider, the hover shown now and the pending pointer request (hover or
    // definition link; a new one cancels the last).
    std::shared_ptr<hover::HoverProvider> hover_provider {};
    // Set by an owner that shows the pointer's hover itself (the file manager's window): the
    // editor then asks and shows nothing for the pointer; the keyboard's hover stays its own.
    bool pointer_hover_elsewhere { false };
    std::optional<hover::ShownHover> hover {};
    std::uint64_t hover_marker { 0 };
    gui::Task<void> pointer_task;
    // The word shown as a definition link while Ctrl is held over it, and the definitions the
    // provider answered for it: a Ctrl+click inside the range goes to the first of them at
    // once. Painting and clicks hold the list they read, so a new answer replaces it.
    std::optional<::text::ByteRange> definition_link {};
    std::shared_ptr<const std::vector<definitions::LocationLink>> definition_links {};
    void clear_definition_link()
    {
        definition_link.reset();
        definition_links.reset();
    }
    // The diagnostic under the pointer (or stepped to by keys), shown in its popover.
    std::shared_ptr<const diagnostics::EditorDiagnostic> diagnostic_popover {};
    // The element (the open context menu) that took the keys from the editor; while it has
    // them the editor still counts as focused and keeps its overlays.
    std::optional<gui::FocusId> context_menu_focus {};

    bool menu_open() const { return completion.open || code_actions.open; }
    void dismiss_overlays()
    {
        completion.open = false;
        code_actions.open = false;
        menu_task = {};
        hover.reset();
        pointer_task = {};
        clear_definition_link();
        diagnostic_popover.reset();
        clear_inline();
    }
    void clear_inline()
    {
        inline_completion.task = {};
        inline_completion.suggestions.clear();
        inline_completion.current_text.reset();
        inline_completion.current_item.reset();
        inline_completion.index = 0;
    }
    void reset_completion() { completion.word_recorded = false; }
    bool keeps_focus_on_blur() const { return context_menu_focus.has_value(); }
};

} // namespace ui_base::input::kind
