/*
 * Holds a mutex-guarded table from language name to grammar and query texts, filled with the
 * built-in languages when the global registry is first asked for. Lookups go through `language`,
 * which tries the exact name, then one alias step, and returns a copy; the grammar getters build
 * on it and turn a missing entry or grammar into an error. Registration changes the table first
 * and raises a generation counter after, and that counter plus a second one raised by hand forms
 * the number that caches compare.
 */
#include "ui-components/highlighter/registry.hpp"

#include <initializer_list>

#include <fmt/format.h>

#include "ui-base/input/language.hpp"

extern "C" {
const TSLanguage* tree_sitter_json(void);
const TSLanguage* tree_sitter_bash(void);
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_css(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_markdown(void);
const TSLanguage* tree_sitter_markdown_inline(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_toml(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_yaml(void);
const TSLanguage* tree_sitter_perl(void);
}

// Declared outside the namespace and with `extern`, since a const at namespace scope would
// otherwise get internal linkage.
extern const std::string_view hl_query_json_highlights;
extern const std::string_view hl_query_bash_highlights;
extern const std::string_view hl_query_c_highlights;
extern const std::string_view hl_query_css_highlights;
extern const std::string_view hl_query_go_highlights;
extern const std::string_view hl_query_javascript_highlights;
extern const std::string_view hl_query_jsx_highlights;
extern const std::string_view hl_query_javascript_injections;
extern const std::string_view hl_query_javascript_locals;
extern const std::string_view hl_query_markdown_highlights;
extern const std::string_view hl_query_markdown_injections;
extern const std::string_view hl_query_markdown_inline_highlights;
extern const std::string_view hl_query_python_highlights;
extern const std::string_view hl_query_rust_highlights;
extern const std::string_view hl_query_rust_injections;
extern const std::string_view hl_query_toml_highlights;
extern const std::string_view hl_query_typescript_highlights;
extern const std::string_view hl_query_typescript_locals;
extern const std::string_view hl_query_yaml_highlights;
extern const std::string_view hl_query_perl_highlights;

namespace ui_components::highlighter {

namespace {

// A default-constructed view gives a pointer to an empty string, not a null pointer, so a language
// without injections or locals still has texts to read.
std::shared_ptr<const std::string> shared_text(std::string_view text)
{
    return std::make_shared<const std::string>(text);
}

// The TypeScript grammars extend JavaScript's: their own patterns come first (the first capture
// of a node names it), then JavaScript's; JSX patterns only where the grammar has JSX.
std::string join(std::initializer_list<std::string_view> parts)
{
    // Nothing is put between the parts, so each must end where the next can begin: a comment
    // without its closing newline would swallow the first line of the part after it.
    std::string out;
    for (auto part : parts)
        out += part;
    return out;
}

// `builtin` has to be a key of the table itself, because the result of an alias is not looked up
// among the aliases again.
struct Alias {
    std::string_view name;
    std::string_view builtin;
};

constexpr Alias aliases[] = {
    { "plain", "text" },
    { "plaintext", "text" },
    { "jsonc", "json" },
    { "sh", "bash" },
    { "scss", "css" },
    { "js", "javascript" },
    { "jsx", "javascript" },
    { "javascriptreact", "javascript" },
    { "md", "markdown" },
    { "mdx", "markdown" },
    { "markdown-inline", "markdown_inline" },
    { "py", "python" },
    { "rs", "rust" },
    { "ts", "typescript" },
    { "typescriptreact", "tsx" },
    { "yml", "yaml" },
};

} // namespace

// Copies the name and the query texts, so the views passed in need not outlive the call; the
// joined strings of the registry's constructor rely on this.
LanguageConfig LanguageConfig::make(std::string_view name, const TSLanguage* grammar, std::string_view highlights,
    std::string_view injections, std::string_view locals)
{
    return LanguageConfig { std::string(name), ts::Language(grammar), shared_text(highlights), shared_text(injections),
        shared_text(locals) };
}

// Fills the table without raising the generation, which therefore starts at 0 with the built-ins
// present.
LanguageRegistry::LanguageRegistry()
{
    std::string js_highlights = join({ hl_query_jsx_highlights, hl_query_javascript_highlights });
    std::string ts_highlights = join({ hl_query_typescript_highlights, hl_query_javascript_highlights });
    // Plain TypeScript goes without the JSX part because a query naming a node its grammar lacks
    // does not compile.
    std::string tsx_highlights
        = join({ hl_query_typescript_highlights, hl_query_jsx_highlights, hl_query_javascript_highlights });
    LanguageConfig builtins[] = {
        LanguageConfig::make("json", tree_sitter_json(), hl_query_json_highlights),
        LanguageConfig::make("text", nullptr, {}),
        LanguageConfig::make("bash", tree_sitter_bash(), hl_query_bash_highlights),
        LanguageConfig::make("c", tree_sitter_c(), hl_query_c_highlights),
        LanguageConfig::make("css", tree_sitter_css(), hl_query_css_highlights),
        LanguageConfig::make("go", tree_sitter_go(), hl_query_go_highlights),
        LanguageConfig::make("javascript", tree_sitter_javascript(), js_highlights,
            hl_query_javascript_injections, hl_query_javascript_locals),
        LanguageConfig::make("markdown", tree_sitter_markdown(), hl_query_markdown_highlights,
            hl_query_markdown_injections),
        LanguageConfig::make("markdown_inline", tree_sitter_markdown_inline(), hl_query_markdown_inline_highlights),
        LanguageConfig::make("python", tree_sitter_python(), hl_query_python_highlights),
        LanguageConfig::make("rust", tree_sitter_rust(), hl_query_rust_highlights, hl_query_rust_injections),
        LanguageConfig::make("toml", tree_sitter_toml(), hl_query_toml_highlights),
        LanguageConfig::make("typescript", tree_sitter_typescript(), ts_highlights, hl_query_javascript_injections,
            hl_query_typescript_locals),
        LanguageConfig::make(
            "tsx", tree_sitter_tsx(), tsx_highlights, hl_query_javascript_injections, hl_query_typescript_locals),
        LanguageConfig::make("yaml", tree_sitter_yaml(), hl_query_yaml_highlights),
    };
    for (auto& config : builtins) {
        // The key is a string of its own, so it stays intact when the config, name included, is
        // moved into the map.
        std::string key = config.name;
        m_languages.insert_or_assign(std::move(key), std::move(config));
    }
}

LanguageRegistry& LanguageRegistry::global()
{
    // Built once even when threads race to the first call; lives until the process ends.
    static LanguageRegistry* registry = new LanguageRegistry();
    return *registry;
}

void LanguageRegistry::register_language(LanguageConfig config)
{
    {
        std::lock_guard lock(m_lock);
        std::string key = config.name;
        m_languages.insert_or_assign(std::move(key), std::move(config));
    }
    // Raised only after the table has changed. The other way round, a cache could see the new
    // number, rebuild from the old table and then take itself for current.
    m_generation.fetch_add(1, std::memory_order_acq_rel);
}

// The copy is made while the lock is held, so a later replacement of the entry does not touch it;
// the query texts are shared, not duplicated. The mutex is not recursive, so callers must not hold
// it.
std::optional<LanguageConfig> LanguageRegistry::language(std::string_view name) const
{
    std::lock_guard lock(m_lock);
    if (auto it = m_languages.find(std::string(name)); it != m_languages.end())
        return it->second;
    // Reached only when no entry has the exact name, so a language registered as "yml" wins over
    // the alias. Otherwise "yml" misses above, matches its row here and is found as "yaml".
    for (const auto& alias : aliases) {
        if (alias.name != name)
            continue;
        if (auto it = m_languages.find(std::string(alias.builtin)); it != m_languages.end())
            return it->second;
    }
    return std::nullopt;
}

// False both for an unknown name and for a known one without a grammar, such as "text" or its
// alias "plain".
bool LanguageRegistry::has_grammar(std::string_view name) const
{
    auto config = language(name);
    return config && config->grammar;
}

base::Result<std::pair<ts::Parser, ts::Language>> LanguageRegistry::parser_for(std::string_view name) const
{
    // Comes first so that a failed lookup returns before a parser is made. The caller still has to
    // pass the parser and grammar to `set_language`.
    auto grammar = TRY(grammar_for(name));
    return std::pair { ts::new_parser(), std::move(grammar) };
}

// Without a parser made only to be dropped: a pass of injections asks once per layer.
base::Result<ts::Language> LanguageRegistry::grammar_for(std::string_view name) const
{
    auto config = language(name);
    if (!config)
        return base::fail(fmt::format("language {} is not registered", name));
    if (!config->grammar)
        return base::fail(fmt::format("language {} has no grammar", name));
    // Moves out of the local copy that `language` returned; the registry's entry keeps its
    // grammar.
    return std::move(config->grammar);
}

base::Result<void> set_language(TSParser* parser, const ts::Language& grammar)
{
    // The empty check short-circuits, so the core is not handed a null grammar; that case is
    // reported as ABI 0.
    if (!grammar || !ts_parser_set_language(parser, grammar.get())) {
        std::uint32_t abi = grammar ? ts_language_abi_version(grammar.get()) : 0;
        return tl::unexpected(base::Error(fmt::format("grammar ABI {} is outside {}..{}", abi,
                                              TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION,
                                              TREE_SITTER_LANGUAGE_VERSION))
                .context("parse set_language"));
    }
    return {};
}

// Not among the built-ins, so a lookup of "perl" finds nothing until this config is registered.
LanguageConfig perl_language() { return LanguageConfig::make("perl", tree_sitter_perl(), hl_query_perl_highlights); }

std::shared_ptr<const theme::HighlightTheme> HighlighterRegistry::default_theme()
{
    static const std::shared_ptr<const theme::HighlightTheme> theme = theme::default_highlight_theme();
    return theme;
}

namespace {

// Separate from the registry's own counter, so raising it does not build the registry.
std::atomic<std::uint64_t> extra_generation { 0 };

} // namespace

// Both counters only go up, so raising either changes the sum: 2 and 1 give 3, and one more raise
// of either gives 4. Compare it for equality with a remembered value; the sum does not tell which
// counter moved.
std::uint64_t language_registry_generation()
{
    return LanguageRegistry::global().generation() + extra_generation.load(std::memory_order_acquire);
}

void raise_language_registry_generation() { extra_generation.fetch_add(1, std::memory_order_acq_rel); }

} // namespace ui_components::highlighter
