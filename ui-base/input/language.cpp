#include "ui-base/input/language.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/fatal.hpp"
#include "gui/context.hpp"

namespace ui_base::input::language {

namespace {

struct LanguagesGlobal {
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
    static const IndentRules rules { compile_builtin(R"([\{\(\[:]\s*$)"), compile_builtin(R"(^\s*[\}\)\]])") };
    return rules;
}

std::string lowercase_name(std::string_view name)
{
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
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
    auto it = m_table.find(canonical);
    return it != m_table.end() ? it->second : m_fallback;
}

std::shared_ptr<Languages> Languages::global(gui::App& app) { return app.get_or_default<LanguagesGlobal>().registry; }

void Languages::set_provider(std::shared_ptr<const LanguageSettingsProvider> provider)
{
    if (provider)
        m_provider = std::move(provider);
}

SharedSettings Languages::lookup(std::string_view name) const
{
    return m_provider->settings_for(m_provider->normalize_name(name));
}

} // namespace ui_base::input::language
