// The code editor's per-language editing rules (bracket pairs, auto-closed pairs, the characters
// an automatic close may precede, new-line indentation patterns) and the application-wide
// registry, Languages, that hands them to inputs by language name. The component library
// installs its table of built-in languages at start-up; the syntax layer adds its syntax
// contexts through the same provider interface.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "search/regex.hpp"

namespace gui {
class App;
}

namespace ui_base::input::language {

enum class SyntaxContextKind : std::uint8_t { Code = 0, String = 1, Comment = 2 };

// Classifies an offset of a document's text; the syntax layer supplies one per grammar.
class SyntaxContext {
public:
    virtual ~SyntaxContext() = default;
    virtual SyntaxContextKind kind_at(std::string_view text, std::size_t offset) const = 0;
};

struct AutoClosePair {
    std::vector<SyntaxContextKind> not_in { SyntaxContextKind::String, SyntaxContextKind::Comment };
    std::string open;
    std::string close;
    bool operator==(const AutoClosePair&) const = default;
};

// Lines that open or close a block: the text before the caret matching `increase` makes the
// next line one unit deeper, the text after it matching `decrease` one unit shallower.
struct IndentRules {
    std::shared_ptr<const search::Regex> increase;
    std::shared_ptr<const search::Regex> decrease;
};

struct LanguageSettings {
    std::optional<IndentRules> indent_rules {};
    std::vector<std::pair<std::string, std::string>> brackets { { "(", ")" }, { "[", "]" }, { "{", "}" } };
    std::vector<AutoClosePair> auto_close_pairs { { .open = "(", .close = ")" }, { .open = "[", .close = "]" },
        { .open = "{", .close = "}" }, { .open = "\"", .close = "\"" }, { .open = "'", .close = "'" } };
    std::string close_before { ";:.,=}])>" };
};

using SharedSettings = std::shared_ptr<const LanguageSettings>;

// One shared instance of the defaults.
const SharedSettings& default_settings();
// The block patterns of brace and colon languages, compiled once per process.
const IndentRules& default_indent_rules();

// The editing rules of a language configuration that an extension or a language server
// contributes ("brackets", "autoClosingPairs", "autoCloseBefore", "indentationRules"),
// starting from the defaults; members of other types are ignored. Its indentation patterns
// come from outside, so they run under match and depth limits, and one that does not
// compile is left out.
SharedSettings settings_from_configuration(const nlohmann::json& configuration);
// The limits those patterns run under.
inline constexpr std::uint32_t contributed_match_limit = 100000;
inline constexpr std::uint32_t contributed_depth_limit = 1000;

class LanguageSettingsProvider {
public:
    virtual ~LanguageSettingsProvider() = default;
    virtual std::string normalize_name(std::string_view name) const = 0;
    // Never fails: a name without rules of its own gets the defaults.
    virtual SharedSettings settings_for(std::string_view canonical) const = 0;
    virtual std::shared_ptr<const SyntaxContext> syntax_context_for(std::string_view canonical) const = 0;
};

// Full Unicode lower-casing, the default provider's name rule.
std::string lowercase_name(std::string_view name);

// Answers every name with the defaults and no syntax context.
class DefaultProvider final : public LanguageSettingsProvider {
public:
    std::string normalize_name(std::string_view name) const override { return lowercase_name(name); }
    SharedSettings settings_for(std::string_view) const override { return default_settings(); }
    std::shared_ptr<const SyntaxContext> syntax_context_for(std::string_view) const override { return nullptr; }
};

// A table of languages, and one fallback for every other name.
class TableProvider final : public LanguageSettingsProvider {
public:
    TableProvider(std::map<std::string, SharedSettings, std::less<>> table, SharedSettings fallback);
    std::string normalize_name(std::string_view name) const override { return lowercase_name(name); }
    SharedSettings settings_for(std::string_view canonical) const override;
    std::shared_ptr<const SyntaxContext> syntax_context_for(std::string_view) const override { return nullptr; }

private:
    std::map<std::string, SharedSettings, std::less<>> m_table;
    SharedSettings m_fallback;
};

// The application-wide registry: one provider at a time. Inputs keep the shared handle and
// compare providers by identity to know when their cached syntax context is stale.
class Languages {
public:
    // Created with the default provider on first use.
    static std::shared_ptr<Languages> global(gui::App& app);

    const std::shared_ptr<const LanguageSettingsProvider>& provider() const { return m_provider; }
    // Drops the previous provider.
    void set_provider(std::shared_ptr<const LanguageSettingsProvider> provider);
    // The name normalised by the provider, then its settings.
    SharedSettings lookup(std::string_view name) const;

private:
    std::shared_ptr<const LanguageSettingsProvider> m_provider { std::make_shared<DefaultProvider>() };
};

} // namespace ui_base::input::language
