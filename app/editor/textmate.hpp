// TextMate highlighting of the code editor: the language data the window keeps for choosing a
// grammar (`LanguageContributions`), the choice of tree-sitter or TextMate highlighting for one
// document (`choose_highlighting`), the special Git and ignore file names, and the per-document
// highlighter, which tokenizes lazily line by line from the line before's state and answers the
// editor's requests for the styles of a byte span; a span far past what is tokenized draws plain
// while the lines before it are tokenized a slice at a time, and the editor draws again after.
#pragma once

#include "app/editor/semantic_tokens.hpp"
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gui/executor.hpp"
#include "textmate/grammar.hpp"
#include "textmate/registry.hpp"
#include "textmate/theme.hpp"
#include "ui-base/input/syntax_adapter.hpp"

namespace app::editor {

// What the window chooses grammars from; replaced as a whole when it is rebuilt.
struct LanguageContributions {
    std::map<std::string, std::string, std::less<>> language_scopes; // language id → scope
    std::map<std::string, std::string, std::less<>> file_names; // lower-case file name → language id
    std::map<std::string, std::string, std::less<>> file_extensions; // lower-case ".ext" → language id
    std::shared_ptr<const textmate::Registry> registry;
    // What extensions say of semantic token types: the scopes of selectors, and super types.
    std::vector<SemanticScopeRule> semantic_scope_rules;
    std::map<std::string, std::string, std::less<>> semantic_super_types;
    // The revision of the profile's installed extensions this was read from.
    std::uint64_t extensions_revision { 0 };
};

// The program's own grammar of Git ignore files, scope "source.ignore".
std::string_view git_ignore_grammar_json();

// The built-in grammar set with the Git ignore grammar; the program stops when either does not
// load, since both are part of it.
std::shared_ptr<textmate::Registry> builtin_grammar_registry();

struct HighlightChoice {
    std::string builtin_name; // the tree-sitter language, "text" for none
    std::optional<std::string> language; // the language the TextMate grammar is chosen for
    std::optional<std::string> scope; // the TextMate grammar, none for tree-sitter only
};

// Tree-sitter where one of its languages fits; else a TextMate grammar: the one an extension
// gives the language id or file name, else the built-in grammar named by the language id (the
// id given, or the file's usual id from its extension), else that of a special Git file.
HighlightChoice choose_highlighting(const LanguageContributions& contributions, const std::filesystem::path& path,
    const std::optional<std::string>& language_id);

// Whether the chosen grammar takes the editor's one highlighter slot from tree-sitter too: a
// grammar that an extension gives the language, or that of a special file (a .tsx file, a
// Git message); a built-in grammar found only by the language's name leaves tree-sitter be.
bool textmate_over_tree_sitter(const LanguageContributions& contributions, const HighlightChoice& choice,
    const std::filesystem::path& path, const std::optional<std::string>& language_id);

// The style a colour theme's token rules give a scope stack (outermost first): colours as
// hexadecimal theme colours, italic, bold (700), a straight underline and a strikethrough of
// thickness 1; what no rule sets stays unset.
gui::HighlightStyle textmate_theme_style(const textmate::Theme& theme, const std::vector<std::string_view>& scopes);

// One document's TextMate highlighter. Lines over 20,000 bytes stay unstyled and pass the state
// before them on; an edit drops the cached lines from its first changed line on. A request for
// rows more than a slice of lines past the tokenized ones (the end of a long file) tokenizes one
// slice, draws those rows plain, and goes on a slice per main-loop turn; once the rows are
// reached the editor is told to draw again, with the colours a full tokenize gives.
class TextMateHighlighter final : public ui_base::input::syntax::SyntaxInputAdapter {
public:
    // With a theme that has token rules, tokens take their styles from it; without one, from
    // the editor theme's syntax style of their innermost scope that has one.
    static std::unique_ptr<TextMateHighlighter> create(std::string language, const std::string& scope,
        const std::shared_ptr<const textmate::Registry>& registry,
        std::shared_ptr<const textmate::Theme> theme = nullptr);

    std::string language_name() const override { return m_language; }
    const std::string& scope() const { return m_scope; }
    const std::shared_ptr<const textmate::Theme>& theme() const { return m_theme; }
    void update(const std::optional<ui_base::input::mode::InputEdit>& edit, const ::text::Rope& text,
        std::uint64_t text_version, bool want_folds, ui_base::input::syntax::EditorContext& cx) override;
    void update_many(const std::vector<ui_base::input::mode::InputEdit>& edits, std::uint64_t text_version,
        bool want_folds, ui_base::input::syntax::EditorContext& cx) override;
    std::vector<gui::Highlight> styles(
        ::text::ByteRange range, const ui_base::input::syntax::StyleResolver& resolver) const override;
    std::vector<ui_base::input::syntax::FoldCandidate> fold_ranges() const override { return {}; }
    std::vector<ui_base::input::syntax::FoldCandidate> fold_ranges_in(::text::ByteCount, ::text::ByteCount) const override
    {
        return {};
    }
    ui_base::input::language::SyntaxContextKind context_at(::text::ByteCount offset) const override;
    bool pending() const override { return false; }

    // Drops the cached lines from `line` on and takes the new text. `row_delta` is how many
    // lines the edit added (negative: removed) after `line`: a dropped line whose text and state
    // before come back unchanged gives its tokens again without tokenizing, so a keystroke costs
    // the lines it changes, not the rows in view after it.
    void invalidate_from(const ::text::Rope& text, std::uint64_t line, std::int64_t row_delta = 0);
    // Lines tokenized so far (for tests and the benchmark).
    std::size_t cached_lines() const { return m_valid; }
    // Lines tokenized again since the highlighter was made (reused ones not counted).
    std::uint64_t lines_tokenized() const { return m_tokenized; }
    // How many lines past the tokenized ones one request or one turn of the catching up
    // tokenizes (the benchmark and tests set other sizes).
    static constexpr std::size_t default_slice_lines = 250;
    void set_slice_lines(std::size_t lines) { m_slice_lines = std::max<std::size_t>(lines, 1); }
    // Whether lines are being tokenized toward rows asked for beyond a slice.
    bool catching_up() const { return m_catch_up.valid() && !m_catch_up.is_ready(); }
    // The scope names of the token at an offset, outermost first (for the window's inspection).
    std::vector<std::string> scopes_at(::text::ByteCount offset) const;

    static constexpr std::size_t max_line_bytes = 20000;

private:
    TextMateHighlighter(std::string language, std::string scope, std::unique_ptr<textmate::Grammar> grammar,
        std::shared_ptr<const textmate::Theme> theme);
    void tokenize_to(std::uint64_t line) const;
    // Tokenizes toward `last` at most a slice of lines past the tokenized ones when the rows
    // before `first` take more than that; true when lines to `last` are all tokenized.
    bool tokenize_toward(std::uint64_t first, std::uint64_t last) const;
    void take_context(const ui_base::input::syntax::EditorContext& cx);
    gui::Task<void> catch_up() const;
    // A style of the token theme, or the name of an editor theme style, or nothing.
    struct CachedStyle {
        std::optional<gui::HighlightStyle> style;
        std::optional<std::string> name;
    };
    const CachedStyle& cached_style(textmate::ScopeStackId id) const;

    struct Line {
        textmate::StateStack before;
        textmate::StateStack state;
        std::vector<textmate::Token> tokens;
        std::string text;
        bool filled { false };
    };
    std::string m_language;
    std::string m_scope;
    ::text::Rope m_text;
    std::unique_ptr<textmate::Grammar> m_grammar;
    std::shared_ptr<const textmate::Theme> m_theme;
    // Lines 0 to m_valid - 1 hold; the ones after are what an edit dropped, kept for reuse.
    mutable std::vector<Line> m_lines;
    mutable std::size_t m_valid { 0 };
    mutable std::uint64_t m_tokenized { 0 };
    mutable std::unordered_map<textmate::ScopeStackId, CachedStyle> m_styles;
    mutable std::string m_scratch;
    std::size_t m_slice_lines { default_slice_lines };
    // The editor's executors and its way to be drawn again; none before it gave them.
    std::optional<ui_base::input::syntax::EditorContext> m_context;
    // The furthest row asked for that is not tokenized yet.
    mutable std::optional<std::uint64_t> m_wanted;
    // Last, so that it stops before the lines it works on go.
    mutable gui::Task<void> m_catch_up;
};

} // namespace app::editor
