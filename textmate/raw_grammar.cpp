/*
 * Converts grammar JSON into a RawGrammar and checks its patterns. Reader walks the JSON
 * recursively and puts each rule it makes into the grammar's storage, while patterns, captures and
 * repositories link to those rules by plain pointer. parse_raw_grammar first reads the whole
 * document as one rule, then derives the self rule, injections and remaining fields from it and
 * the JSON. first_pattern_error works on a finished grammar by going through that same storage.
 * The rule pointers are valid only as long as the grammar that owns them.
 */
#include "textmate/raw_grammar.hpp"

#include <charconv>

#include <fmt/format.h>

#include "textmate/regex.hpp"

namespace textmate {

namespace {

using Json = base::json::Value;

class Reader {
public:
    explicit Reader(RawGrammar& grammar)
        : m_grammar(grammar)
    {
    }

    // Makes one rule and, by recursion, the rules nested in it. The result is not null even for
    // JSON that is no object, which gives a rule with nothing set, so lists keep their length and
    // callers need no null test.
    const RawRule* rule(const Json& json)
    {
        auto owned = std::make_unique<RawRule>();
        RawRule& r = *owned;
        // Stored before the nested rules are read, so a parent precedes its children. `r` stays
        // valid while the recursion grows the vector, because only the owning pointers move, not
        // the rule on the heap.
        m_grammar.storage.push_back(std::move(owned));
        if (!json.is_object())
            return &r;
        // Values of the wrong type count as absent, as they do for the reference tokenizer's
        // truthiness checks; an empty string is absent too.
        auto text = [&](const char* key) -> std::optional<std::string> {
            auto it = json.find(key);
            if (it == json.end() || !it->is_string())
                return std::nullopt;
            auto s = it->get<std::string>();
            if (s.empty())
                return std::nullopt;
            return s;
        };
        r.include = text("include");
        r.name = text("name");
        r.content_name = text("contentName");
        r.match = text("match");
        // `begin` and `end` bypass text(), so an empty string here counts as present, unlike in
        // the other fields.
        if (auto it = json.find("begin"); it != json.end() && it->is_string())
            r.begin = it->get<std::string>();
        if (auto it = json.find("end"); it != json.end() && it->is_string())
            r.end = it->get<std::string>();
        r.while_ = text("while");
        if (auto it = json.find("patterns"); it != json.end() && it->is_array()) {
            // An empty array still sets `patterns`, to an empty list, which stays distinct from a
            // rule without the key.
            std::vector<const RawRule*> list;
            for (const auto& p : *it)
                list.push_back(rule(p));
            r.patterns = std::move(list);
        }
        if (auto it = json.find("repository"); it != json.end() && it->is_object())
            r.repository = repository(*it);
        r.captures = captures(json, "captures");
        r.begin_captures = captures(json, "beginCaptures");
        r.end_captures = captures(json, "endCaptures");
        r.while_captures = captures(json, "whileCaptures");
        // Accepts true or a non-zero number, so 1 sets the flag while 0, false and strings leave
        // it off.
        if (auto it = json.find("applyEndPatternLast"); it != json.end())
            r.apply_end_pattern_last = (it->is_boolean() && it->get<bool>())
                || (it->is_number() && it->get<double>() != 0);
        return &r;
    }

    RawRepository repository(const Json& json)
    {
        RawRepository out;
        for (auto it = json.begin(); it != json.end(); ++it)
            out.emplace(it.key(), rule(it.value()));
        return out;
    }

    std::optional<RawCaptures> captures(const Json& json, const char* key)
    {
        auto it = json.find(key);
        if (it == json.end() || !it->is_object())
            return std::nullopt;
        RawCaptures out;
        for (auto c = it->begin(); c != it->end(); ++c) {
            // The group number is the key's leading digits, as parseInt reads it.
            const std::string& k = c.key();
            int group = 0;
            auto [p, ec] = std::from_chars(k.data(), k.data() + k.size(), group);
            // "12x" gives group 12. Keys without leading digits, negative numbers and numbers too
            // large for int are passed over, and no rule is made for them.
            if (ec != std::errc() || p == k.data() || group < 0)
                continue;
            out.emplace_back(group, rule(c.value()));
        }
        return out;
    }

private:
    RawGrammar& m_grammar;
};

bool has_back_references(const std::string& source)
{
    // Looks for a backslash followed by a digit, as in "\1". Writing the bound as i + 1 keeps an
    // empty source from wrapping the unsigned size.
    for (std::size_t i = 0; i + 1 < source.size(); ++i)
        if (source[i] == '\\' && source[i + 1] >= '0' && source[i + 1] <= '9')
            return true;
    return false;
}

} // namespace

base::Result<std::shared_ptr<const RawGrammar>> parse_raw_grammar(const base::json::Value& json)
{
    if (!json.is_object())
        return tl::unexpected(base::Error("Expected grammar object"));
    auto scope = json.find("scopeName");
    if (scope == json.end() || !scope->is_string())
        return tl::unexpected(base::Error("Grammar has no scopeName"));
    auto grammar = std::make_shared<RawGrammar>();
    grammar->scope_name = scope->get<std::string>();
    Reader reader(*grammar);
    const RawRule* root = reader.rule(json);
    grammar->as_rule = root;
    // Copies the map of pointers, not the rules, so both repositories lead to the same records.
    if (root->repository)
        grammar->repository = *root->repository;
    // A separate record is needed because the root rule's name comes from the JSON's "name" key,
    // whereas this one carries the scope name. It shares the root's pattern pointers and has no
    // repository of its own.
    auto self = std::make_unique<RawRule>();
    self->patterns = root->patterns;
    self->name = grammar->scope_name;
    // The address is taken before the move into storage; moving the owner does not move the rule.
    grammar->self_rule = self.get();
    grammar->storage.push_back(std::move(self));
    // The same reader is used, so injection rules land in the same storage and first_pattern_error
    // covers them too.
    if (auto it = json.find("injections"); it != json.end() && it->is_object())
        for (auto i = it->begin(); i != it->end(); ++i)
            grammar->injections.emplace_back(i.key(), reader.rule(i.value()));
    if (auto it = json.find("injectionSelector"); it != json.end() && it->is_string())
        grammar->injection_selector = it->get<std::string>();
    if (auto it = json.find("injectTo"); it != json.end() && it->is_array())
        for (const auto& target : *it)
            if (target.is_string())
                grammar->inject_to.push_back(target.get<std::string>());
    return std::shared_ptr<const RawGrammar>(std::move(grammar));
}

base::Result<std::shared_ptr<const RawGrammar>> parse_raw_grammar_text(std::string_view text)
{
    // With exceptions turned off, malformed text comes back as a discarded value, tested next.
    auto json = base::json::Value::parse(text, nullptr, false);
    if (json.is_discarded())
        return tl::unexpected(base::Error("Grammar is not valid JSON"));
    return parse_raw_grammar(json);
}

std::optional<std::string> first_pattern_error(const RawGrammar& grammar)
{
    // Storage holds nested, repository, capture and injection rules alike, so this flat loop needs
    // no recursion and cannot run in circles.
    for (const auto& rule : grammar.storage) {
        auto check = [&](const std::optional<std::string>& source, bool skip_back_references) -> std::optional<std::string> {
            // Only `end` and `while_` pass true here: with a back reference they are not compiled
            // as they stand, so an error found now would say nothing about the final pattern.
            if (!source || (skip_back_references && has_back_references(*source)))
                return std::nullopt;
            if (auto error = pattern_error(*source))
                return fmt::format("{}: {}", *source, *error);
            return std::nullopt;
        };
        if (auto e = check(rule->match, false))
            return e;
        if (auto e = check(rule->begin, false))
            return e;
        if (auto e = check(rule->end, true))
            return e;
        if (auto e = check(rule->while_, true))
            return e;
    }
    return std::nullopt;
}

} // namespace textmate
