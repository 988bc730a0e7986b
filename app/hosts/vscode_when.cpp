/*
 * Compiles the text of a condition into a tree of constant nodes, evaluates that tree against a
 * JSON object of context values, and lists the keys it reads. Parsing goes by recursive descent,
 * and a null node passed up from any level means the whole text failed. `WhenClause::parse` turns
 * such a failure into a clause that is never true, so evaluation and key collection can rely on
 * having a root. Both of these walk the tree recursively and leave it unchanged.
 */
#include "app/hosts/vscode_when.hpp"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "base/overloaded.hpp"

namespace app::hosts {

namespace {

using NodePtr = std::shared_ptr<const WhenClause::Node>;

// Bounds the recursion of the parser and, through the tree it builds, that of evaluation and key
// collection. A key behind 63 `!` signs still parses, and behind 64 it does not. Long chains of
// `&&` or `||` do not count, as their operands lie side by side in one node.
constexpr int max_depth = 64;
// Patterns come from extensions: a match that works too hard is no match.
constexpr std::uint32_t pattern_match_limit = 100'000;
constexpr std::uint32_t pattern_depth_limit = 1'000;

// Unlike `std::isspace`, this does not depend on the C locale and accepts negative `char` values.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

NodePtr make(auto content) { return std::make_shared<const WhenClause::Node>(WhenClause::Node { std::move(content) }); }

struct WhenParser {
    // The text not yet consumed. It is a view, so the source must outlive the parser, while the
    // nodes own copies of their strings.
    std::string_view rest;
    int depth { 0 };

    std::size_t space() const
    {
        std::size_t i = 0;
        while (i < rest.size() && is_space(rest[i]))
            ++i;
        return i;
    }
    // Moves `rest` only on a match, so callers can try one literal after another. It tests a bare
    // prefix and does not ask whether a word ends there.
    bool eat(std::string_view literal)
    {
        std::size_t skip = space();
        if (rest.substr(skip).starts_with(literal)) {
            rest.remove_prefix(skip + literal.size());
            return true;
        }
        return false;
    }
    // Ends at a space or an operator character, so "lang==php" yields "lang". Dots, colons, dashes
    // and slashes belong to the word.
    std::optional<std::string> word()
    {
        std::size_t skip = space();
        std::size_t end = skip;
        while (end < rest.size() && !is_space(rest[end]) && std::string_view("()!&|=<>").find(rest[end]) == std::string_view::npos)
            ++end;
        if (end == skip)
            return std::nullopt;
        std::string out(rest.substr(skip, end - skip));
        rest.remove_prefix(end);
        return out;
    }

    // One function serves both precedence levels: the operands of `||` are whole `&&` chains, so
    // "a || b && c" becomes Or{a, And{b, c}}. A lone operand is returned without a wrapper, and an
    // operator with nothing valid after it fails the clause.
    NodePtr level(bool is_or)
    {
        std::vector<NodePtr> operands;
        NodePtr first = is_or ? level(false) : primary();
        if (!first)
            return nullptr;
        operands.push_back(std::move(first));
        while (eat(is_or ? "||" : "&&")) {
            NodePtr next = is_or ? level(false) : primary();
            if (!next)
                return nullptr;
            operands.push_back(std::move(next));
        }
        if (operands.size() == 1)
            return std::move(operands.front());
        if (is_or)
            return make(WhenClause::Or { std::move(operands) });
        return make(WhenClause::And { std::move(operands) });
    }

    NodePtr primary()
    {
        if (depth >= max_depth)
            return nullptr;
        // Raised and lowered around a single call, whichever way that call returns, so `depth`
        // counts nesting and not the number of operands.
        ++depth;
        NodePtr node = primary_inside();
        --depth;
        return node;
    }

    NodePtr primary_inside()
    {
        // Negates the next primary, which includes a comparison: "!a == b" is Not{a == b}, while
        // "!a && b" is And{Not{a}, b}.
        if (eat("!")) {
            NodePtr inner = primary();
            return inner ? make(WhenClause::Not { std::move(inner) }) : nullptr;
        }
        if (eat("(")) {
            NodePtr inner = level(true);
            if (!inner || !eat(")"))
                return nullptr;
            return inner;
        }
        auto key = word();
        if (!key)
            return nullptr;
        if (eat("=~"))
            return match(std::move(*key));
        // Longer operators come before their own prefixes. If "==" were tried before "===", "a ===
        // b" would leave "= b", where no word can be read. The space in "in " keeps it from
        // matching the start of a longer word.
        for (std::string_view op : { "===", "!==", "!=", "==", ">=", "<=", ">", "<", "not in ", "in " }) {
            if (!eat(op))
                continue;
            std::optional<std::string> value;
            // A quoted value runs to the next quote, with no escapes. It can hold spaces and
            // operator characters or be empty, which a bare word cannot.
            if (eat("'")) {
                std::size_t close = rest.find('\'');
                if (close == std::string_view::npos)
                    return nullptr;
                value = std::string(rest.substr(0, close));
                rest.remove_prefix(close + 1);
            } else {
                value = word();
            }
            if (!value)
                return nullptr;
            // Drops the space that was needed for matching, since evaluation and key collection
            // compare with "in" and "not in".
            std::string stored(op);
            while (!stored.empty() && stored.back() == ' ')
                stored.pop_back();
            return make(WhenClause::Compare { std::move(*key), std::move(stored), std::move(*value) });
        }
        // Reached only when no operator follows, so in "true == x" the word `true` is a context
        // key and not the constant.
        if (*key == "true")
            return make(WhenClause::True {});
        if (*key == "false")
            return make(WhenClause::False {});
        return make(WhenClause::Key { std::move(*key) });
    }

    NodePtr match(std::string key)
    {
        if (!eat("/"))
            return nullptr;
        std::string pattern;
        // A slash inside a character class does not end the pattern: "/[/]x/" gives the pattern
        // "[/]x".
        bool in_class = false;
        std::size_t i = 0;
        for (;; ++i) {
            if (i >= rest.size())
                return nullptr;
            char c = rest[i];
            if (c == '\\' && i + 1 < rest.size()) {
                // An escaped slash is a plain slash; any other escape stays for the engine.
                if (rest[i + 1] == '/')
                    pattern += '/';
                else
                    pattern.append(rest.substr(i, 2));
                // Together with the loop's own step this passes both characters of the escape, so
                // an escaped bracket does not open or close a class.
                ++i;
                continue;
            }
            if (c == '[')
                in_class = true;
            else if (c == ']')
                in_class = false;
            else if (c == '/' && !in_class)
                break;
            pattern += c;
        }
        rest.remove_prefix(i + 1);
        search::RegexOptions options;
        options.match_limit = pattern_match_limit;
        options.depth_limit = pattern_depth_limit;
        bool dot_all = false;
        // Flags have to follow the slash directly. `u`, `g` and `y` are accepted without effect,
        // and another letter stays in `rest`, so "/a/ix" leaves an "x" that fails the whole
        // clause.
        while (!rest.empty() && std::string_view("isumgy").find(rest.front()) != std::string_view::npos) {
            if (rest.front() == 'i')
                options.case_mode = search::RegexCase::Insensitive;
            else if (rest.front() == 'm')
                options.multiline = true;
            else if (rest.front() == 's')
                dot_all = true;
            rest.remove_prefix(1);
        }
        auto compiled = search::Regex::compile(dot_all ? "(?s)" + pattern : pattern, options);
        if (!compiled)
            return nullptr;
        return make(WhenClause::Match { std::move(key), std::make_shared<const search::Regex>(std::move(*compiled)) });
    }
};

const base::json::Value& lookup(const base::json::Value& context, const std::string& key)
{
    // Static so that the returned reference stays valid. An absent key and a context that is no
    // object both read as null.
    static const base::json::Value null;
    if (!context.is_object())
        return null;
    auto found = context.find(key);
    return found == context.end() ? null : *found;
}

// Strings go by length, so "0" and "false" are true. Arrays and objects are true even when empty.
bool truthy(const base::json::Value& v)
{
    if (v.is_null())
        return false;
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number()) {
        double d = v.get<double>();
        return std::isnan(d) || d != 0;
    }
    if (v.is_string())
        return !v.get_ref<const std::string&>().empty();
    return true;
}

// The whole text has to be a number: "12" gives 12, "12px" and an empty text give nothing. The
// copy supplies the terminating zero that `strtod` needs.
std::optional<double> as_number(std::string_view text)
{
    std::string owned(text);
    if (owned.empty())
        return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(owned.c_str(), &end);
    if (end != owned.c_str() + owned.size())
        return std::nullopt;
    return d;
}

bool compare(const WhenClause::Compare& c, const base::json::Value& context)
{
    const base::json::Value& v = lookup(context, c.key);
    if (c.op == "==" || c.op == "===" || c.op == "!=" || c.op == "!==") {
        // Booleans and numbers are compared by their JSON text, so true equals 'true' and 5 equals
        // '5'. Null, arrays and objects equal nothing, which makes `==` false and `!=` true for an
        // absent key.
        bool equal = false;
        if (v.is_string())
            equal = v.get_ref<const std::string&>() == c.value;
        else if (v.is_boolean() || v.is_number())
            equal = v.dump() == c.value;
        return c.op.front() == '!' ? !equal : equal;
    }
    // Here the right side names another context key, not a literal. An array is searched for an
    // equal element and an object for a member of that name; with any other container `in` is
    // false and `not in` true.
    if (c.op == "in" || c.op == "not in") {
        const base::json::Value& container = lookup(context, c.value);
        bool member = false;
        if (container.is_array())
            for (const auto& element : container)
                member = member || element == v;
        else if (container.is_object())
            member = v.is_string() && container.contains(v.get_ref<const std::string&>());
        return c.op == "in" ? member : !member;
    }
    std::optional<double> left;
    if (v.is_number())
        left = v.get<double>();
    else if (v.is_string())
        left = as_number(v.get_ref<const std::string&>());
    std::optional<double> right = as_number(c.value);
    // Ordering works on numbers alone, so the string "10" is greater than 9. If either side is no
    // number, all four operators are false, and `a < 5` and `a >= 5` can then both fail.
    if (!left || !right)
        return false;
    if (c.op == ">")
        return *left > *right;
    if (c.op == ">=")
        return *left >= *right;
    if (c.op == "<")
        return *left < *right;
    if (c.op == "<=")
        return *left <= *right;
    return false;
}

bool evaluate_node(const WhenClause::Node& node, const base::json::Value& context)
{
    return std::visit(base::Overloaded {
                          [](const WhenClause::True&) { return true; },
                          [](const WhenClause::False&) { return false; },
                          [&](const WhenClause::Key& k) { return truthy(lookup(context, k.name)); },
                          [&](const WhenClause::Not& n) { return !evaluate_node(*n.node, context); },
                          [&](const WhenClause::And& a) {
                              for (const auto& n : a.nodes)
                                  if (!evaluate_node(*n, context))
                                      return false;
                              return true;
                          },
                          [&](const WhenClause::Or& o) {
                              for (const auto& n : o.nodes)
                                  if (evaluate_node(*n, context))
                                      return true;
                              return false;
                          },
                          [&](const WhenClause::Compare& c) { return compare(c, context); },
                          [&](const WhenClause::Match& m) {
                              const base::json::Value& v = lookup(context, m.key);
                              // A number or boolean is not turned into text first, so a pattern
                              // matches only string values.
                              return v.is_string() && m.pattern->matches(v.get_ref<const std::string&>());
                          },
                      },
                      node.content);
}

// Names without the prefix are left out; "config.editor.tabSize" is added as "editor.tabSize".
void add_setting_key(const std::string& name, std::set<std::string>& keys)
{
    if (name.starts_with("config."))
        keys.insert(name.substr(7));
}

void collect_keys(const WhenClause::Node& node, std::set<std::string>& keys, bool settings_only)
{
    auto add = [&](const std::string& name) {
        if (settings_only)
            add_setting_key(name, keys);
        else
            keys.insert(name);
    };
    // Visits all operands, unlike evaluation, which stops at the first that decides, so the keys
    // do not depend on the current context.
    std::visit(base::Overloaded {
                   [](const WhenClause::True&) { },
                   [](const WhenClause::False&) { },
                   [&](const WhenClause::Key& k) { add(k.name); },
                   [&](const WhenClause::Not& n) { collect_keys(*n.node, keys, settings_only); },
                   [&](const WhenClause::And& a) {
                       for (const auto& n : a.nodes)
                           collect_keys(*n, keys, settings_only);
                   },
                   [&](const WhenClause::Or& o) {
                       for (const auto& n : o.nodes)
                           collect_keys(*n, keys, settings_only);
                   },
                   [&](const WhenClause::Compare& c) {
                       add(c.key);
                       // For these two operators the value is a key as well; for the others it is
                       // a literal and must not be listed.
                       if (c.op == "in" || c.op == "not in")
                           add(c.value);
                   },
                   [&](const WhenClause::Match& m) { add(m.key); },
               },
               node.content);
}

} // namespace

// Blank text means no condition and is true. Text that fails to parse is false, so a broken
// condition never holds.
WhenClause WhenClause::parse(std::string_view text)
{
    std::size_t first = 0;
    while (first < text.size() && is_space(text[first]))
        ++first;
    std::size_t last = text.size();
    while (last > first && is_space(text[last - 1]))
        --last;
    text = text.substr(first, last - first);
    if (text.empty())
        return WhenClause(make(True {}));
    WhenParser parser { text };
    NodePtr root = parser.level(true);
    // Leftover text is a failure too: "a b" parses `a`, leaves "b" unread and so becomes false.
    if (!root || parser.space() != parser.rest.size())
        return WhenClause(make(False {}));
    return WhenClause(std::move(root));
}

bool WhenClause::evaluate(const base::json::Value& context) const { return evaluate_node(*m_root, context); }

WhenClause WhenClause::never() { return WhenClause(make(False {})); }

// Adds to `keys` without clearing it, so one set can gather the keys of several clauses.
void WhenClause::setting_keys(std::set<std::string>& keys) const { collect_keys(*m_root, keys, true); }

// Settings are included here under their full name, with the "config." prefix kept.
void WhenClause::context_keys(std::set<std::string>& keys) const { collect_keys(*m_root, keys, false); }

} // namespace app::hosts
