// The process-wide table of languages the tree-sitter highlighter can parse: each entry names a
// language, its grammar (none for plain text) and its highlights, injections and locals
// queries. The built-in languages come in on first use; the program adds more at start-up
// through `register_language`. Also the default highlight theme, the registry generation that
// caches of derived data compare, the highlighting of one code block, and the registry-backed
// provider of the editor's language settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "gui/elements/text.hpp"
#include "ui-base/input/language.hpp"
#include "ui-components/highlighter/tree_sitter.hpp"
#include "ui-components/theme/registry.hpp"

namespace ui_components::highlighter {

// One language; cloned out of the registry on every lookup, so callers own their copy.
struct LanguageConfig {
    std::string name;
    ts::Language grammar; // empty for plain text
    std::shared_ptr<const std::string> highlights;
    std::shared_ptr<const std::string> injections;
    std::shared_ptr<const std::string> locals;

    static LanguageConfig make(std::string_view name, const TSLanguage* grammar, std::string_view highlights,
        std::string_view injections = {}, std::string_view locals = {});
};

class LanguageRegistry {
public:
    static LanguageRegistry& global();

    // Replaces an entry of the same name; raises the generation afterwards.
    void register_language(LanguageConfig config);
    // Exact name first, then the built-in aliases ("js", "mdx", "yml", …); case-sensitive.
    std::optional<LanguageConfig> language(std::string_view name) const;
    bool has_grammar(std::string_view name) const;
    // A fresh parser, not yet set to the language, and the grammar. Errors: "language {name} is
    // not registered", "language {name} has no grammar".
    base::Result<std::pair<ts::Parser, ts::Language>> parser_for(std::string_view name) const;
    base::Result<ts::Language> grammar_for(std::string_view name) const;
    std::uint64_t generation() const { return m_generation.load(std::memory_order_acquire); }

private:
    LanguageRegistry();

    mutable std::mutex m_lock;
    std::unordered_map<std::string, LanguageConfig> m_languages;
    std::atomic<std::uint64_t> m_generation { 0 };
};

// Sets a parser to a grammar; a grammar outside the core's ABI range fails with the context
// "parse set_language".
base::Result<void> set_language(TSParser* parser, const ts::Language& grammar);

// The Perl grammar with our highlights; the program registers it at start-up.
LanguageConfig perl_language();

struct HighlighterRegistry {
    // The highlight theme under key 0, made on first use.
    static std::shared_ptr<const theme::HighlightTheme> default_theme();
};

std::uint64_t language_registry_generation();
// Raised by the application each time it has registered more languages.
void raise_language_registry_generation();

// Styled byte ranges over `code`, or none for a language the registry does not know.
std::optional<std::vector<gui::Highlight>> code_block_highlight(
    const theme::HighlightTheme& theme, std::string_view code, std::string_view language);

// The editor's language settings backed by the registry: its names win over the alias table,
// and languages with a grammar get a syntax context.
class RegistrySettingsProvider final : public ui_base::input::language::LanguageSettingsProvider {
public:
    using SharedSettings = ui_base::input::language::SharedSettings;
    RegistrySettingsProvider(std::map<std::string, SharedSettings, std::less<>> table, SharedSettings fallback);

    std::string normalize_name(std::string_view name) const override;
    SharedSettings settings_for(std::string_view canonical) const override;
    std::shared_ptr<const ui_base::input::language::SyntaxContext> syntax_context_for(
        std::string_view canonical) const override;

private:
    std::map<std::string, SharedSettings, std::less<>> m_table;
    SharedSettings m_fallback;
};

} // namespace ui_components::highlighter
