/*
 * Turns language names into shared editing rules and builds such rules from JSON. A lookup passes
 * the name through the provider's normalisation and then asks that same provider for settings,
 * which fall back to a default when a table has no entry. Contributed JSON starts from a copy of
 * the defaults, and each section replaces its part only when it has the expected type. Finished
 * settings are handed out as pointers to const, so many holders can share one object. A built-in
 * pattern that does not compile is fatal, while a contributed one is dropped.
 */
#include "ui-base/input/language.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include "base/fatal.hpp"
#include "gui/context.hpp"

namespace ui_base::input::language {

namespace {

struct LanguagesGlobal {
    // Created together with the global, so the handle that `Languages::global` returns is not null
    // from the first use.
    std::shared_ptr<Languages> registry { std::make_shared<Languages>() };
};

std::shared_ptr<const search::Regex> compile_builtin(std::string_view pattern)
{
    auto regex = search::Regex::compile(pattern);
    if (!regex)
        base::fatal("a built-in indentation pattern does not compile", regex.error().chain());
    return std::make_shared<const search::Regex>(std::move(*regex));
}

} // namespace

const SharedSettings& default_settings()
{
    static const SharedSettings settings = std::make_shared<const LanguageSettings>();
    return settings;
}

const IndentRules& default_indent_rules()
{
    // The first pattern needs the opener or colon to be last apart from whitespace: "if (x) {  "
    // matches, "{ a" does not. The second needs the closer to come first: "  } else" matches, "x
    // }" does not.
    static const IndentRules rules { compile_builtin(R"([\{\(\[:]\s*$)"), compile_builtin(R"(^\s*[\}\)\]])") };
    return rules;
}

namespace {

// An object with string "open" and "close", or an array whose first two elements are strings.
std::optional<std::pair<std::string, std::string>> read_pair(const nlohmann::json& value)
{
    if (value.is_object()) {
        auto open = value.find("open");
        auto close = value.find("close");
        if (open != value.end() && close != value.end() && open->is_string() && close->is_string())
            return std::pair { open->get<std::string>(), close->get<std::string>() };
        return std::nullopt;
    }
    // Elements after the second are ignored, so ["(", ")", 1] still gives a pair.
    if (value.is_array() && value.size() >= 2 && value[0].is_string() && value[1].is_string())
        return std::pair { value[0].get<std::string>(), value[1].get<std::string>() };
    return std::nullopt;
}

std::shared_ptr<const search::Regex> compile_contributed(const nlohmann::json& rules, const char* key)
{
    auto it = rules.find(key);
    if (it == rules.end() || !it->is_string())
        return nullptr;
    search::RegexOptions options;
    options.match_limit = contributed_match_limit;
    options.depth_limit = contributed_depth_limit;
    auto regex = search::Regex::compile(it->get<std::string>(), options);
    if (!regex)
        return nullptr;
    return std::make_shared<const search::Regex>(std::move(*regex));
}

} // namespace

SharedSettings settings_from_configuration(const nlohmann::json& configuration)
{
    // A copy, because the defaults are one const object shared by the whole process.
    LanguageSettings settings = *default_settings();
    if (!configuration.is_object())
        return std::make_shared<const LanguageSettings>(std::move(settings));
    if (auto it = configuration.find("brackets"); it != configuration.end() && it->is_array()) {
        settings.brackets.clear();
        for (const auto& element : *it)
            if (auto pair = read_pair(element))
                settings.brackets.push_back(std::move(*pair));
        // Brackets of their own close nothing unless pairs are given too.
        settings.auto_close_pairs.clear();
    }
    // Must come after "brackets", which empties this list: the other order would wipe the pairs
    // given here. With only "brackets": [["<", ">"]], the result has one bracket pair and no
    // auto-close pairs.
    if (auto it = configuration.find("autoClosingPairs"); it != configuration.end() && it->is_array()) {
        settings.auto_close_pairs.clear();
        for (const auto& element : *it) {
            auto pair = read_pair(element);
            if (!pair)
                continue;
            // `not_in` is emptied explicitly, since the struct's own default excludes strings and
            // comments; a pair without "notIn" thus excludes neither.
            AutoClosePair out { .not_in = {}, .open = pair->first, .close = pair->second };
            if (element.is_object())
                if (auto not_in = element.find("notIn"); not_in != element.end() && not_in->is_array())
                    for (const auto& scope : *not_in) {
                        // An entry that is not a string compares unequal to both names and is
                        // skipped.
                        if (scope == "string")
                            out.not_in.push_back(SyntaxContextKind::String);
                        else if (scope == "comment")
                            out.not_in.push_back(SyntaxContextKind::Comment);
                    }
            settings.auto_close_pairs.push_back(std::move(out));
        }
    }
    if (auto it = configuration.find("autoCloseBefore"); it != configuration.end() && it->is_string())
        settings.close_before = it->get<std::string>();
    if (auto it = configuration.find("indentationRules"); it != configuration.end() && it->is_object()) {
        auto increase = compile_contributed(*it, "increaseIndentPattern");
        auto decrease = compile_contributed(*it, "decreaseIndentPattern");
        // One pattern is enough, so either pointer in the rules can be null. With neither, the
        // defaults' unset rules stay.
        if (increase || decrease)
            settings.indent_rules = IndentRules { std::move(increase), std::move(decrease) };
    }
    return std::make_shared<const LanguageSettings>(std::move(settings));
}

std::string lowercase_name(std::string_view name)
{
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
    // The root locale keeps the result independent of the user's language: under Turkish rules "I"
    // would not become "i".
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

TableProvider::TableProvider(std::map<std::string, SharedSettings, std::less<>> table, SharedSettings fallback)
    : m_table(std::move(table))
    , m_fallback(std::move(fallback))
{
}

SharedSettings TableProvider::settings_for(std::string_view canonical) const
{
    // Keys have to be lower-case already: `lookup` searches for "rust" when asked for "Rust", so a
    // key "Rust" would be missed and the fallback returned.
    auto it = m_table.find(canonical);
    return it != m_table.end() ? it->second : m_fallback;
}

std::shared_ptr<Languages> Languages::global(gui::App& app) { return app.get_or_default<LanguagesGlobal>().registry; }

void Languages::set_provider(std::shared_ptr<const LanguageSettingsProvider> provider)
{
    // A null provider is ignored and the current one stays, because `lookup` dereferences
    // `m_provider` without a check.
    if (provider)
        m_provider = std::move(provider);
}

SharedSettings Languages::lookup(std::string_view name) const
{
    return m_provider->settings_for(m_provider->normalize_name(name));
}

} // namespace ui_base::input::language
