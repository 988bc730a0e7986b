// Semantic tokens: identifiers coloured by meaning (a parameter, a type, a macro) on top of
// the syntax colours. The code editor keeps a sorted list of named token ranges, filled from
// an optional provider's relative token stream shortly after each change, or set by the
// program with styles of its own; the painter asks for the styles of the visible bytes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "gui/elements/text.hpp"
#include "gui/executor.hpp"
#include "text/rope.hpp"
#include "text/units.hpp"
#include "ui-base/input/syntax_adapter.hpp"

namespace gui {
class App;
class Window;
}

namespace ui_base::input::semantic_tokens {

struct SemanticTokensLegend {
    std::vector<std::string> token_types;
    std::vector<std::string> token_modifiers;
};

// As the provider sends it: relative to the token before.
struct RawSemanticToken {
    std::uint32_t delta_line { 0 };
    std::uint32_t delta_start { 0 };
    std::uint32_t length { 0 };
    std::uint32_t token_type { 0 };
};

// Rows and columns (in characters) of a token, and its legend name.
struct SemanticTokenEntry {
    std::uint32_t start_row { 0 };
    std::uint32_t start_column { 0 };
    std::uint32_t end_row { 0 };
    std::uint32_t end_column { 0 };
    std::string name;
    bool operator==(const SemanticTokenEntry&) const = default;
};

class SemanticTokensProvider {
public:
    virtual ~SemanticTokensProvider() = default;
    virtual SemanticTokensLegend legend() const = 0;
    virtual gui::Task<base::Result<std::vector<RawSemanticToken>>> tokens(const ::text::Rope& snapshot, gui::App& app) = 0;
};

// The absolute entries of a stream, sorted by start; types outside the legend are skipped
// (they still move the position on).
std::vector<SemanticTokenEntry> decode(const SemanticTokensLegend& legend, std::span<const RawSemanticToken> raw);

using StyleMap = std::map<std::string, std::optional<gui::HighlightStyle>, std::less<>>;

class SemanticTokens {
public:
    const std::vector<SemanticTokenEntry>& entries() const { return m_entries; }
    const StyleMap& styles() const { return m_styles; }
    // A provider's list: stored when it differs or the program's styles were in use (they
    // go). True when the editor should repaint.
    bool apply(std::vector<SemanticTokenEntry> entries);
    // The program's list with its styles; true unless both equal what is stored.
    bool set(std::vector<SemanticTokenEntry> entries, StyleMap styles);
    // The tokens follow the replacement of `range` of `before` by `inserted` bytes (giving
    // `after`): those before it stay, those after it move with the text, those it touched
    // go, so that the colours hold until the provider's next answer. True when any changed.
    bool adjust_for_edit(const ::text::Rope& before, ::text::ByteRange range, const ::text::Rope& after, ::text::ByteCount inserted);
    void clear()
    {
        m_entries.clear();
        m_styles.clear();
    }
    // The styled byte ranges of the tokens that meet [start, end): the program's style for
    // the name, else the resolver's; tokens without either are left out.
    std::vector<gui::Highlight> visible(const ::text::Rope& text, ::text::ByteRange range, const syntax::StyleResolver& resolver) const;

private:
    std::vector<SemanticTokenEntry> m_entries;
    StyleMap m_styles;
};

} // namespace ui_base::input::semantic_tokens
