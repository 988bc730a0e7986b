/*
 * Loads a token theme from JSON and works out the style of a scope stack. Loading splits each
 * entry's scope into selectors, parses them into rules and files each rule under the first segment
 * of its last scope; entries without a usable selector feed the defaults instead. The lookup walks
 * the stack from its deepest scope outwards and settles foreground, background and font style
 * separately. The order in which selectors are read breaks ties, so callers must pass the rules
 * with the strongest first.
 */
#include "textmate/theme.hpp"

#include <cctype>

#include "base/json.hpp"
#include "textmate/matcher.hpp"

namespace textmate {

namespace {

// Accepts "#" with 3, 4, 6 or 8 hex digits. A name such as "red" is refused.
bool is_hex_colour(const std::string& text)
{
    if (text.empty() || text[0] != '#')
        return false;
    std::size_t digits = text.size() - 1;
    if (digits != 3 && digits != 4 && digits != 6 && digits != 8)
        return false;
    for (std::size_t i = 1; i < text.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

// A missing, non-string or malformed colour counts as not set, which leaves the attribute to
// another rule and does not reject the theme.
std::optional<std::string> colour_of(const base::json::Value& settings, const char* key)
{
    auto it = settings.find(key);
    if (it == settings.end() || !it->is_string() || !is_hex_colour(it->get_ref<const std::string&>()))
        return std::nullopt;
    return it->get<std::string>();
}

// No value and zero differ: without a "fontStyle" string the rule says nothing, while "" gives 0,
// a plain style that hides less specific rules. "bold underline" sets both flags, and unknown
// words are ignored.
std::optional<std::uint8_t> font_of(const base::json::Value& settings)
{
    auto it = settings.find("fontStyle");
    if (it == settings.end() || !it->is_string())
        return std::nullopt;
    std::uint8_t flags = 0;
    std::string_view text = it->get_ref<const std::string&>();
    while (!text.empty()) {
        auto space = text.find(' ');
        auto word = text.substr(0, space);
        if (word == "italic")
            flags |= font_italic;
        else if (word == "bold")
            flags |= font_bold;
        else if (word == "underline")
            flags |= font_underline;
        else if (word == "strikethrough")
            flags |= font_strikethrough;
        // A double space yields an empty word, which matches no flag.
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    }
    return flags;
}

// Splits at runs of whitespace and yields no empty words. The selector signs "-" and ">" count
// only as words of their own, so a hyphen within a scope name stays part of it.
std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i > start)
            out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

// "string.quoted.double" gives "string"; a scope without a dot is returned whole. Loading and
// lookup must both use this key to meet in the same bucket.
std::string_view head_of(std::string_view scope) { return scope.substr(0, scope.find('.')); }

// One selector ("meta.tag > string - string.quoted"); false for an empty one.
bool parse_selector(std::string_view text, Theme::Rule& rule)
{
    // For "meta.tag > string - string.quoted", path becomes {meta.tag, string}, direct {false,
    // true} and excluded {{string.quoted}}. The rule then has scope "string" and one parent,
    // meta.tag, marked direct. Parents are stored nearest first, the order in which parents_match
    // and outranks read them.
    std::vector<std::string> path;
    std::vector<bool> direct;
    std::vector<std::vector<std::string>> excluded;
    bool next_direct = false;
    for (auto& word : words(text)) {
        if (word == "-") {
            excluded.emplace_back();
            continue;
        }
        // After the first "-", words go to the latest exclusion. A ">" is dropped there, so an
        // exclusion asks for order but not for adjacency.
        if (!excluded.empty()) {
            if (word != ">")
                excluded.back().push_back(word);
            continue;
        }
        if (word == ">") {
            next_direct = true;
            continue;
        }
        path.push_back(word);
        // The exchange clears the flag, so a ">" binds only the word right after it.
        direct.push_back(std::exchange(next_direct, false));
    }
    // A "-" with nothing after it leaves an empty path, which path_in would find in any stack, and
    // the rule would never apply.
    std::erase_if(excluded, [](const auto& e) { return e.empty(); });
    if (path.empty())
        return false;
    rule.scope = path.back();
    // Segments are dots plus one: "string.quoted" has 2.
    rule.segments = 1;
    for (char c : rule.scope)
        rule.segments += c == '.';
    // The flag of an entry says whether it must sit right around the entry after it.
    for (std::size_t i = path.size() - 1; i-- > 0;)
        rule.parents.push_back({ path[i], static_cast<bool>(direct[i + 1]) });
    rule.excluded = std::move(excluded);
    return true;
}

// Goes outwards from the matched entry and gives each parent the nearest entry that fits,
// continuing from there for the next parent. A direct parent must fit the very next entry. With
// the stack source.ts, meta.block, string.quoted.single.ts, the rule "source.ts >
// string.quoted.single" meets meta.block first and fails.
bool parents_match(const Theme::Rule& rule, const std::vector<std::string_view>& scopes, std::size_t matched)
{
    std::size_t next = matched; // entries below this index are still free
    for (const auto& parent : rule.parents) {
        bool found = false;
        while (next > 0) {
            --next;
            if (scope_is_under(scopes[next], parent.scope)) {
                found = true;
                break;
            }
            if (parent.direct)
                return false;
        }
        if (!found)
            return false;
    }
    return true;
}

// True when the path's scopes occur in this order from the outside in, with gaps allowed. Each
// stack entry serves at most one scope of the path.
bool path_in(const std::vector<std::string>& path, const std::vector<std::string_view>& scopes)
{
    std::size_t at = 0;
    for (const auto& want : path) {
        while (at < scopes.size() && !scope_is_under(scopes[at], want))
            ++at;
        if (at == scopes.size())
            return false;
        ++at;
    }
    return true;
}

// Whether `a` outranks `b` at the same depth of the stack.
bool outranks(const Theme::Rule& a, const Theme::Rule& b)
{
    // Segments come before parents: "string.quoted" with 2 beats "meta.block string" with 1.
    if (a.segments != b.segments)
        return a.segments > b.segments;
    // Parents are compared pairwise from the nearest by the length of their names; the first
    // unequal pair decides.
    for (std::size_t i = 0; i < a.parents.size() && i < b.parents.size(); ++i)
        if (a.parents[i].scope.size() != b.parents[i].scope.size())
            return a.parents[i].scope.size() > b.parents[i].scope.size();
    if (a.parents.size() != b.parents.size())
        return a.parents.size() > b.parents.size();
    // Each selector gets its own order number, so two different rules never tie here.
    return a.order < b.order;
}

} // namespace

base::Result<std::shared_ptr<const Theme>> Theme::load(std::string_view json_text)
{
    auto document = base::json::Value::parse(json_text, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return base::fail("The token theme is not a JSON object");
    auto list = document.find("tokenColors");
    if (list == document.end())
        list = document.find("settings");
    auto theme = std::shared_ptr<Theme>(new Theme());
    // A theme without a rule list is valid and simply has no rules.
    if (list == document.end() || list->is_null())
        return theme;
    if (!list->is_array())
        return base::fail("The token theme's rules are not a list");
    std::size_t order = 0;
    for (const auto& entry : *list) {
        if (!entry.is_object())
            return base::fail("A token theme rule is not an object");
        auto settings = entry.find("settings");
        // An entry without settings is skipped, not an error, and takes no order number.
        if (settings == entry.end() || !settings->is_object())
            continue;
        ThemeStyle style { colour_of(*settings, "foreground"), colour_of(*settings, "background"), font_of(*settings) };
        std::vector<std::string> selectors;
        // Cuts at commas: "keyword, storage" gives "keyword" and " storage", whose leading space
        // goes when the selector is split into words. Empty text still gives one empty selector,
        // which makes the entry global.
        auto split = [&](std::string_view text) {
            while (true) {
                auto comma = text.find(',');
                selectors.emplace_back(text.substr(0, comma));
                if (comma == std::string_view::npos)
                    break;
                text.remove_prefix(comma + 1);
            }
        };
        auto scope = entry.find("scope");
        if (scope != entry.end() && scope->is_string())
            split(scope->get_ref<const std::string&>());
        else if (scope != entry.end() && scope->is_array()) {
            for (const auto& item : *scope)
                if (item.is_string())
                    split(item.get_ref<const std::string&>());
        }
        // An entry with no scope text styles the defaults. An empty selector among others does so
        // as well, while the others still become rules.
        bool global = selectors.empty();
        for (const auto& text : selectors) {
            Rule rule;
            rule.style = style;
            rule.order = order++;
            if (!parse_selector(text, rule)) {
                global = true;
                continue;
            }
            // The current size is the index the rule is about to get, so this must come before the
            // push_back below.
            theme->m_by_head[std::string(head_of(rule.scope))].push_back(theme->m_rules.size());
            theme->m_rules.push_back(std::move(rule));
        }
        if (global) {
            // An earlier rule wins a tie, as everywhere in the list.
            auto& d = theme->m_defaults;
            if (!d.foreground)
                d.foreground = style.foreground;
            if (!d.background)
                d.background = style.background;
            if (!d.font_style)
                d.font_style = style.font_style;
        }
    }
    return theme;
}

// Attributes may come from different rules and depths. If the deepest scope's rule sets only a
// background, the foreground is still taken from a scope further out. What no rule sets stays
// empty; the defaults are not filled in here, so the caller must apply them.
ThemeStyle Theme::style(const std::vector<std::string_view>& scopes) const
{
    ThemeStyle out;
    // Slots 0, 1 and 2 stand for foreground, background and font style, here and in the arrays
    // below.
    const Rule* best[3] = { nullptr, nullptr, nullptr };
    for (std::size_t depth = scopes.size(); depth-- > 0;) {
        auto found = m_by_head.find(std::string(head_of(scopes[depth])));
        if (found == m_by_head.end())
            continue;
        const Rule* here[3] = { nullptr, nullptr, nullptr };
        for (std::size_t index : found->second) {
            const Rule& rule = m_rules[index];
            if (!scope_is_under(scopes[depth], rule.scope) || !parents_match(rule, scopes, depth))
                continue;
            // Exclusions are tested against the whole stack, including entries deeper than the one
            // being matched.
            bool excluded = false;
            for (const auto& path : rule.excluded)
                excluded = excluded || path_in(path, scopes);
            if (excluded)
                continue;
            bool sets[3] = { rule.style.foreground.has_value(), rule.style.background.has_value(),
                rule.style.font_style.has_value() };
            // An attribute settled at a deeper entry is left alone; otherwise the strongest rule
            // at this depth that sets it is kept.
            for (int a = 0; a < 3; ++a)
                if (sets[a] && !best[a] && (!here[a] || outranks(rule, *here[a])))
                    here[a] = &rule;
        }
        // Copied only after the whole bucket has been tried, so that all rules matching at this
        // depth can compete first.
        for (int a = 0; a < 3; ++a)
            if (!best[a])
                best[a] = here[a];
        if (best[0] && best[1] && best[2])
            break;
    }
    if (best[0])
        out.foreground = best[0]->style.foreground;
    if (best[1])
        out.background = best[1]->style.background;
    if (best[2])
        out.font_style = best[2]->style.font_style;
    return out;
}

} // namespace textmate
