/*
 * Answers requests for component texts from the embedded string tables. The first request parses
 * all eight tables into one map per locale; later requests read those maps without parsing again.
 * A label request copies the current locale, tries it, then its shorter forms, then English, and
 * ends with the key itself. Keys and texts stay views into the embedded tables until label copies
 * its result into an owned string. The maps do not change once built, while the current locale can
 * change at any time under its mutex.
 */
#include "ui-components/i18n/strings.hpp"

#include <array>
#include <map>
#include <mutex>
#include <utility>

#include "base/fatal.hpp"

extern const std::string_view ui_components_strings_en;
extern const std::string_view ui_components_strings_it;
extern const std::string_view ui_components_strings_ja;
extern const std::string_view ui_components_strings_pt_br;
extern const std::string_view ui_components_strings_ru;
extern const std::string_view ui_components_strings_zh_cn;
extern const std::string_view ui_components_strings_zh_hk;
extern const std::string_view ui_components_strings_zh_tw;

namespace ui_components::i18n {

namespace {

constexpr std::string_view fallback_locale = "en";

const std::array<std::pair<std::string_view, const std::string_view*>, 8>& locales()
{
    static const std::array<std::pair<std::string_view, const std::string_view*>, 8> all { {
        { "en", &ui_components_strings_en },
        { "it", &ui_components_strings_it },
        { "ja", &ui_components_strings_ja },
        { "pt-BR", &ui_components_strings_pt_br },
        { "ru", &ui_components_strings_ru },
        { "zh-CN", &ui_components_strings_zh_cn },
        { "zh-HK", &ui_components_strings_zh_hk },
        { "zh-TW", &ui_components_strings_zh_tw },
    } };
    return all;
}

// Leaves pos just past the delimiter on success, so calls can be chained: "17,6;" read up to ','
// gives 17 with pos 3, then read up to ';' gives 6 with pos 5.
base::Result<std::size_t> read_number(std::string_view table, std::size_t& pos, char delimiter)
{
    std::size_t value = 0;
    bool digits = false;
    while (pos < table.size() && table[pos] != delimiter) {
        char c = table[pos++];
        if (c < '0' || c > '9')
            return base::fail("string table has a stray byte in a number");
        value = value * 10 + static_cast<std::size_t>(c - '0');
        digits = true;
    }
    if (pos >= table.size())
        return base::fail("string table ends inside a number");
    // Without this check a bare delimiter would pass as the number 0.
    if (!digits)
        return base::fail("string table has an empty number");
    ++pos; // the delimiter
    return value;
}

using Store = std::map<std::string_view, KeyMap, std::less<>>;

const Store& store()
{
    static Store built;
    static std::once_flag once;
    // Threads that arrive during the build wait here; afterwards the map is only read, so lookups
    // need no lock.
    std::call_once(once, [] {
        for (auto& [locale, table] : locales()) {
            auto map = parse_table(*table);
            if (!map)
                base::fatal("embedded component string table is broken", map.error().chain());
            built.emplace(locale, std::move(*map));
        }
    });
    return built;
}

// Matches one locale exactly, with no fallback; an unknown locale and a missing key both give
// nullopt.
std::optional<std::string_view> ask(std::string_view locale, std::string_view key)
{
    const auto& s = store();
    auto map = s.find(locale);
    if (map == s.end())
        return std::nullopt;
    auto it = map->second.find(key);
    if (it == map->second.end())
        return std::nullopt;
    return it->second;
}

std::mutex locale_mutex;
std::string locale_value { fallback_locale };

} // namespace

base::Result<KeyMap> parse_table(std::string_view table)
{
    std::size_t pos = 0;
    std::size_t count = TRY(read_number(table, pos, ';'));
    KeyMap map;
    map.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t key_length = TRY(read_number(table, pos, ','));
        std::size_t text_length = TRY(read_number(table, pos, ';'));
        // read_number never leaves pos beyond the end, so the subtraction cannot wrap. For
        // "1;4,4;abc" pos is 6 and 3 bytes remain, fewer than the 8 announced.
        if (table.size() - pos < key_length + text_length)
            return base::fail("string table ends inside a record");
        std::string_view key = table.substr(pos, key_length);
        std::string_view text = table.substr(pos + key_length, text_length);
        map.insert_or_assign(key, text); // a repeated key keeps the later text
        pos += key_length + text_length;
    }
    return map;
}

std::string_view embedded_table(std::string_view locale)
{
    for (auto& [name, table] : locales())
        if (name == locale)
            return *table;
    return {};
}

// "zh-Hant-TW" is tried as given, then as "zh-Hant", "zh" and finally "en"; the first locale that
// has the key wins.
std::optional<std::string_view> lookup(std::string_view locale, std::string_view key)
{
    if (auto text = ask(locale, key))
        return text;
    std::string_view shorter = locale;
    for (;;) {
        auto dash = shorter.rfind('-');
        if (dash == std::string_view::npos)
            break;
        shorter = shorter.substr(0, dash);
        // A private-use marker left at the end ("en-x") goes with the cut.
        while (shorter.ends_with("-x"))
            shorter.remove_suffix(2);
        if (auto text = ask(shorter, key))
            return text;
    }
    return ask(fallback_locale, key);
}

std::string current_locale()
{
    std::lock_guard lock(locale_mutex);
    return locale_value;
}

void set_current_locale(std::string locale)
{
    std::lock_guard lock(locale_mutex);
    locale_value = std::move(locale);
}

std::string label(std::string_view key)
{
    // The locale string is a temporary that dies after this statement; the text stays valid
    // because it points into the embedded table.
    auto text = lookup(current_locale(), key);
    return std::string(text ? *text : key);
}

} // namespace ui_components::i18n
