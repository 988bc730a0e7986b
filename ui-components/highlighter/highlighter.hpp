// The tree-sitter parse of one text in one language, and the styles that cover a byte range
// of it. Fed every new version of the text (with the edits that led to it when known), it
// re-parses incrementally under a time budget and keeps the injection layers up to date. The
// code editor uses it through the syntax input adapter, code blocks through
// `code_block_highlight`. Old trees are freed on the "syntax-tree-drop" thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "gui/elements/text.hpp"
#include "ui-components/highlighter/capture_names.hpp"
#include "ui-components/highlighter/injections.hpp"
#include "ui-components/highlighter/query.hpp"
#include "ui-components/highlighter/tree_sitter.hpp"
#include "ui-base/input/language.hpp"

namespace ui_components::highlighter {

// The budget of each injection layer's parse when the update has a budget.
inline constexpr std::uint32_t layer_budget_ns = 20'000'000;
// An old tree replaced by a reparse from it that took at most this long is freed where the new
// tree is taken in; after a longer one it goes to the drop thread.
inline constexpr std::uint64_t inline_release_parse_ns = 20'000'000;

class SyntaxHighlighter {
public:
    // Fails with "language {name} is not registered in `LanguageRegistry`", the registry's
    // grammar errors, "parse set_language" or "new query".
    static base::Result<SyntaxHighlighter> create(std::string_view name);
    // `create`, or the plain-text highlighter when that fails.
    static SyntaxHighlighter create_or_plain(std::string_view name);

    SyntaxHighlighter(SyntaxHighlighter&&) noexcept;
    SyntaxHighlighter& operator=(SyntaxHighlighter&&) noexcept;
    ~SyntaxHighlighter();

    const std::string& language_name() const { return m_language; }
    bool is_plain() const { return !m_highlight_query; }

    // True when the stored tree matches `text` afterwards, false when the parse ran out of
    // time. `version` identifies the text: an update with the stored version (or the very same
    // rope snapshot) changes nothing. When the last parse after edits took longer than the
    // budget, edits are only applied (false): that parse would run out of time again, and the
    // edited old tree answers at once while a background parse catches up.
    bool update(const std::vector<TSInputEdit>& edits, const ::text::Rope& text, std::uint32_t budget,
        std::optional<std::uint64_t> version = std::nullopt);
    // Moves the tree and the layers through the edit and stores the text; nothing is parsed.
    void apply_edit_only(const std::optional<TSInputEdit>& edit, const ::text::Rope& text,
        std::optional<std::uint64_t> version = std::nullopt);

    // Non-overlapping styled ranges covering [start, end) without gaps.
    std::vector<gui::Highlight> styles(::text::ByteRange range, const StyleResolver& resolver) const;

    const TSTree* tree() const { return m_tree.get(); }
    const ::text::Rope& text() const { return m_text; }
    std::optional<std::uint64_t> version() const { return m_version; }
    // The layers of the current tree (their pass after a parse runs first when it waited).
    const std::vector<InjectionLayer>& layers() const;

    ts::Tree copy_tree() const { return ts::copy_tree(m_tree); }
    std::optional<InjectionContext> injection_context() const;

    // What a parse of the current text off this thread needs, copied: the last tree with the
    // edits since, the layers and the matches they were built from, and the edited bytes, so
    // that its injection pass can look only near the edits as a synchronous one does.
    struct BackgroundParse {
        std::string language;
        ts::Tree tree;
        // Whether the pass of the layers after an earlier parse waited, and the tree they were
        // built from, with the edits since (none when no injection was kept: the whole pass runs).
        bool layers_waiting { false };
        ts::Tree layers_tree;
        // The parser of an update that ran out of time on this text and tree, to go on where it
        // stopped, and how long it had parsed.
        ts::Parser stopped;
        std::uint64_t stopped_ns { 0 };
        ::text::Rope text;
        std::optional<InjectionContext> injections;
        InjectionMatches matches;
        std::optional<EditedSpan> edited;
        // How long the injection pass may take (none: as long as it needs, for tests).
        std::optional<std::uint32_t> layer_budget { layer_budget_ns };
    };
    struct BackgroundResult {
        ts::Tree tree;
        std::vector<InjectionLayer> layers;
        InjectionMatches matches;
        std::optional<std::uint64_t> reparse_ns; // how long the parse took, when it was after edits
        // When the text had no injection, the pass of the layers waits as after an update, and
        // then looks at the whole tree; the edited bytes bound where the styles can do without.
        bool layers_waiting { false };
        std::optional<EditedSpan> edited;
        std::optional<std::uint32_t> layer_budget;
    };
    BackgroundParse background_parse() const;
    // Parses and rebuilds the layers on the calling thread; none when the grammar is missing or
    // `stop` ended the parse.
    static std::optional<BackgroundResult> run(BackgroundParse& input, const ts::StopWhen& stop);
    // Installs the result of a background parse of the current text.
    void install(BackgroundResult result);
    // Updates that only applied their edits because the last parse after edits was too slow,
    // for tests.
    std::uint64_t parses_skipped() const { return m_parses_skipped; }
    // Whether the pass of the layers after the last parse still waits, for tests.
    bool layer_pass_waiting() const { return m_layers_waiting; }

private:
    SyntaxHighlighter() = default;
    bool parse_update(const std::vector<TSInputEdit>& edits, const ::text::Rope& text, std::uint32_t budget,
        std::optional<std::uint64_t> version);
    // Rebuilds `m_layer_reach` and `m_combined_layers` after the layers changed.
    void index_layers() const;
    // Runs the pass of the layers that waited since a parse.
    void settle_layers() const;
    // Whether the styles of a range can be answered without the layers while their pass waits.
    bool layers_can_wait(::text::ByteRange range) const;
    std::optional<InjectionContext> context_of_layers() const;
    // The tree the layers were built from goes; what waited is done or dropped.
    void drop_layers_tree();
    // Drops what a stopped parse left in the parser.
    void forget_stopped_parse();

    std::string m_language;
    ::text::Rope m_text;
    std::optional<std::uint64_t> m_version;
    // The pass of the layers after a parse from the edited tree waits until a style needs them:
    // the layers, their matches and the edited bytes stay as the edits left them, and
    // `m_layers_tree` holds the tree they were built from, with the edits since. Without any
    // layer or match kept there is nothing to compare: the pass then looks at the whole tree.
    mutable std::vector<InjectionLayer> m_layers;
    // By layer: the furthest end of it and the separate layers before it. A combined layer (inline
    // Markdown) spans most of the text: counted in, it would leave every row to step through all
    // the layers after it, so those are listed apart.
    mutable std::vector<std::uint32_t> m_layer_reach;
    mutable std::vector<std::uint32_t> m_combined_layers; // indices, in order
    mutable InjectionMatches m_matches; // what the layers were built from, for the pass after an edit
    mutable std::optional<EditedSpan> m_edited; // bytes edited since the layers were built
    mutable bool m_layers_waiting { false };
    // The parser holds a parse of the current text and tree that ran out of time (`m_stopped_ns`
    // long), for the background parse to go on with.
    mutable bool m_parse_stopped { false };
    std::uint64_t m_stopped_ns { 0 };
    mutable ts::Tree m_layers_tree;
    mutable std::optional<std::uint32_t> m_waiting_budget; // of each layer's parse in the pass that waits
    bool m_waiting_combined { false }; // a combined layer or match was kept when the pass began to wait
    // Bytes of the current tree known to meet no injection match while the pass waits.
    mutable std::optional<EditedSpan> m_clear_of_matches;
    bool m_gap_layers { false }; // the injection query joins pieces with the text between them
    std::optional<std::uint64_t> m_reparse_ns; // the last parse after edits
    std::uint64_t m_parses_skipped { 0 };
    std::optional<std::uint32_t> m_content_capture;
    std::optional<std::uint32_t> m_language_capture;
    mutable ts::Parser m_parser;
    SharedQuery m_highlight_query;
    std::vector<bool> m_styling; // by capture index of the highlight query: whether it styles
    SharedQuery m_injection_query;
    ts::Tree m_tree;
};

// Applies an edit to a point-carrying range the way the core moves included ranges.
void edit_range(TSRange& range, const TSInputEdit& edit);

// Frees trees and layers on the "syntax-tree-drop" thread (started on first use).
void drop_in_background(ts::Tree tree, std::vector<InjectionLayer> layers);
// How many boxes went to the drop thread, and how many it has freed, for tests.
std::uint64_t sent_tree_boxes();
std::uint64_t dropped_tree_boxes();

// How many code-block highlighters this thread keeps (at most 32).
std::size_t code_block_cache_entries();

// String, comment or code at an offset, read from a parsed tree.
ui_base::input::language::SyntaxContextKind classify_syntax_context(
    const TSTree* tree, const ::text::Rope& text, std::size_t offset);

} // namespace ui_components::highlighter
