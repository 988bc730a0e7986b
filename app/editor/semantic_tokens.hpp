// Semantic tokens of a language server turned into the code editor's highlight ranges: the
// packed integers of a reply walked into rows and character columns, and each distinct token
// type and modifier set resolved once to a style (the theme's syntax styles through a built-in
// mapping, TextMate scopes that extensions name for token types, then the theme's and the
// user's colour rules). Runs off the UI thread on values handed to it; the window's request
// step decides when to ask.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/language/feature_records.hpp"
#include "app/operations/shared_routines.hpp"
#include "app/settings/configuration.hpp"
#include "base/result.hpp"
#include "text/rope.hpp"
#include "ui-base/input/semantic_tokens.hpp"
#include "ui-components/theme/theme_config.hpp"

namespace textmate {
class Theme;
}

namespace app::editor {

// TextMate scopes an extension names for a token selector.
struct SemanticScopeRule {
    settings::SemanticTokenSelector selector;
    std::vector<std::string> scopes;
};

struct SemanticDecoderInput {
    ::text::Rope text;
    // None when the language host serves the document: its reply carries the legend and the
    // language.
    std::optional<language::SemanticTokensLegend> legend;
    std::string language;
    std::vector<SemanticScopeRule> scope_rules;
    // Token type → its super type.
    std::map<std::string, std::string, std::less<>> super_types;
    // Theme rules first, then the user's, each in its own order.
    std::vector<operations::SemanticTokenRule> color_rules;
    ui_components::theme::SyntaxColors syntax;
    // The colour theme's token rules, tried on the scopes of matching scope rules before the
    // syntax styles; none while the theme has none.
    std::shared_ptr<const textmate::Theme> textmate_theme;
};

struct DecodedSemanticTokens {
    std::vector<ui_base::input::semantic_tokens::SemanticTokenEntry> highlights;
    ui_base::input::semantic_tokens::StyleMap styles; // "semantic.0", "semantic.1", …
};

// Nothing for a null reply; an error for a reply of the wrong shape ("Length is not divisible
// by 5" among them). Tokens that do not fit the text are skipped, as are those whose style
// resolves to nothing.
base::Result<std::optional<DecodedSemanticTokens>> decode_semantic_tokens(const SemanticDecoderInput& input,
                                                                          const language::Json& reply);

// The score of a selector for a token: its type candidates (own type first, then the super
// types), its modifier names and the document's language; none when it does not match.
std::optional<std::uint32_t> match_semantic_selector(const settings::SemanticTokenSelector& selector,
                                                     const std::vector<std::string>& candidates,
                                                     const std::vector<std::string>& modifiers,
                                                     std::string_view language);

} // namespace app::editor
