/*
 * Parses and stores the key contexts of nested levels, and evaluates predicates over a path of
 * them. A context is a list of unique keys, each with or without a value. A predicate's text goes
 * through a recursive descent parser into a flat vector of nodes that refer to each other by
 * index. Evaluation starts at the root node for one depth of the path, where depth 1 is the first
 * entry, and depth_of tries the depths from the last entry back. Both types can be written back as
 * text.
 */
#include "gui/key_context.hpp"

#include <fmt/format.h>

namespace gui {

namespace {

bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
        || c == '.';
}

bool is_name(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!is_name_char(c))
            return false;
    return true;
}

} // namespace

// Reads words separated by spaces: "Editor mode=full" gives the key Editor without a value and
// mode with the value full. When a key is repeated, the last word decides its value, but the key
// keeps its first place.
base::Result<KeyContext> KeyContext::parse(std::string_view text)
{
    KeyContext out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        auto end = text.find(' ', i);
        if (end == std::string_view::npos)
            end = text.size();
        auto word = text.substr(i, end - i);
        // Splits at the first "="; since "=" isn't a name character, "a=b=c" fails on its value,
        // as does "a=" with an empty one.
        auto eq = word.find('=');
        auto key = word.substr(0, eq);
        if (!is_name(key))
            return base::fail(fmt::format("invalid key context \"{}\": \"{}\" is not a context name", text, word));
        if (eq == std::string_view::npos) {
            out.add(key);
        } else {
            auto value = word.substr(eq + 1);
            if (!is_name(value))
                return base::fail(fmt::format("invalid key context \"{}\": \"{}\" has no valid value", text, word));
            out.set(key, value);
        }
        i = end;
    }
    return out;
}

// Adding a key that is already there drops its value, so a key never appears twice.
void KeyContext::add(std::string_view key)
{
    for (auto& e : m_entries)
        if (e.key == key) {
            e.value.reset();
            return;
        }
    m_entries.push_back({ std::string(key) });
}

void KeyContext::set(std::string_view key, std::string_view value)
{
    for (auto& e : m_entries)
        if (e.key == key) {
            e.value = std::string(value);
            return;
        }
    m_entries.push_back({ std::string(key), std::string(value) });
}

// On a shared key the other context wins, and its bare key removes a value set here.
void KeyContext::extend(const KeyContext& other)
{
    for (const auto& e : other.m_entries) {
        if (e.value)
            set(e.key, *e.value);
        else
            add(e.key);
    }
}

bool KeyContext::contains(std::string_view key) const
{
    for (const auto& e : m_entries)
        if (e.key == key)
            return true;
    return false;
}

// None means either that the key is absent or that it has no value; contains() tells the two
// apart. The view points into the stored entry, so it must not outlive a change to this context.
std::optional<std::string_view> KeyContext::get(std::string_view key) const
{
    for (const auto& e : m_entries)
        if (e.key == key)
            return e.value ? std::optional<std::string_view>(*e.value) : std::nullopt;
    return std::nullopt;
}

std::string KeyContext::to_string() const
{
    std::string out;
    for (const auto& e : m_entries) {
        if (!out.empty())
            out += ' ';
        out += e.key;
        if (e.value)
            out += '=' + *e.value;
    }
    return out;
}

// Recursive descent over the predicate text; one instance per parse.
class PredicateParser {
public:
    // Keeps only a view, so the text must outlive the parser.
    explicit PredicateParser(std::string_view text)
        : m_text(text)
    {
    }

    // Good for one call, as the finished predicate is moved out.
    base::Result<ContextPredicate> run()
    {
        skip_space();
        if (m_pos == m_text.size())
            return base::fail("empty key-context predicate");
        int root = TRY(parse_descendant());
        skip_space();
        // The grammar stops at the first token it can't use. For "a b" it stops after `a`, and
        // without this check `b` would be silently ignored.
        if (m_pos != m_text.size())
            return error(fmt::format("unexpected \"{}\"", token_text()));
        m_out.m_root = root;
        return std::move(m_out);
    }

private:
    using Kind = ContextPredicate::Kind;

    tl::unexpected<base::Error> error(const std::string& why) const
    {
        std::string where = m_pos >= m_text.size() ? std::string("at the end") : fmt::format("at offset {}", m_pos);
        return base::fail(fmt::format("invalid key-context predicate \"{}\": {} {}", m_text, why, where));
    }

    void skip_space()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t'))
            ++m_pos;
    }

    // Spaces are skipped even when the operator doesn't match, so a later error points at the next
    // token rather than at the gap before it.
    bool eat(std::string_view op)
    {
        skip_space();
        if (m_text.substr(m_pos, op.size()) != op)
            return false;
        // "!" must not swallow the first character of "!=".
        if (op == "!" && m_text.substr(m_pos, 2) == "!=")
            return false;
        m_pos += op.size();
        return true;
    }

    // For messages only: the whole run of name characters at the position, or one character of
    // anything else. The position doesn't move.
    std::string token_text() const
    {
        if (m_pos >= m_text.size())
            return {};
        std::size_t end = m_pos;
        if (is_name_char(m_text[end]))
            while (end < m_text.size() && is_name_char(m_text[end]))
                ++end;
        else
            ++end;
        return std::string(m_text.substr(m_pos, end - m_pos));
    }

    std::optional<std::string> name()
    {
        skip_space();
        std::size_t start = m_pos;
        while (m_pos < m_text.size() && is_name_char(m_text[m_pos]))
            ++m_pos;
        if (m_pos == start)
            return std::nullopt;
        return std::string(m_text.substr(start, m_pos - start));
    }

    // Children are added before their parent, and links are indexes because the vector may
    // reallocate as it grows. Leaves pass -1 for both sides.
    int add(Kind kind, int lhs, int rhs, std::string name = {}, std::string value = {})
    {
        m_out.m_nodes.push_back({ kind, std::move(name), std::move(value), lhs, rhs });
        return static_cast<int>(m_out.m_nodes.size() - 1);
    }

    // The loosest level; parse_or, parse_and and parse_unary each bind tighter. "a > b || c && d"
    // therefore groups as a > (b || (c && d)), and chains group to the left: "a > b > c" is (a >
    // b) > c.
    base::Result<int> parse_descendant()
    {
        int lhs = TRY(parse_or());
        while (eat(">"))
            lhs = add(Kind::Descendant, lhs, TRY(parse_or()));
        return lhs;
    }

    base::Result<int> parse_or()
    {
        int lhs = TRY(parse_and());
        while (eat("||"))
            lhs = add(Kind::Or, lhs, TRY(parse_and()));
        return lhs;
    }

    base::Result<int> parse_and()
    {
        int lhs = TRY(parse_unary());
        while (eat("&&"))
            lhs = add(Kind::And, lhs, TRY(parse_unary()));
        return lhs;
    }

    base::Result<int> parse_unary()
    {
        // Applies to the next unary term, comparison included: "!a == b" negates the comparison,
        // while "!a && b" negates only `a`.
        if (eat("!"))
            return add(Kind::Not, TRY(parse_unary()), -1);
        if (eat("(")) {
            // Parentheses restart at the loosest level, so any expression may stand inside them.
            int inner = TRY(parse_descendant());
            if (!eat(")"))
                return error(m_pos >= m_text.size() ? std::string("missing \")\"")
                                                    : fmt::format("expected \")\" instead of \"{}\"", token_text()));
            return inner;
        }
        auto id = name();
        if (!id)
            return error(m_pos >= m_text.size()
                    ? std::string("expected a context name, \"!\" or \"(\"")
                    : fmt::format("expected a context name, \"!\" or \"(\" instead of \"{}\"", token_text()));
        // At most one comparison per name: in "a == b == c" the second "==" is left over, and run
        // rejects it.
        for (auto [op, kind] : { std::pair { std::string_view("=="), Kind::Equal }, { "!=", Kind::NotEqual } }) {
            if (eat(op)) {
                auto value = name();
                if (!value)
                    return error(fmt::format("expected a value after \"{}\"", op));
                return add(kind, -1, -1, std::move(*id), std::move(*value));
            }
        }
        return add(Kind::Name, -1, -1, std::move(*id));
    }

    std::string_view m_text;
    std::size_t m_pos { 0 };
    ContextPredicate m_out;
};

base::Result<ContextPredicate> ContextPredicate::parse(std::string_view text) { return PredicateParser(text).run(); }

// `depth` counts from 1 and must lie within the path; holds_at checks this before the recursion
// starts.
bool ContextPredicate::holds(int index, KeyContextPath path, std::size_t depth) const
{
    const Node& n = m_nodes[static_cast<std::size_t>(index)];
    const KeyContext& here = path[depth - 1];
    switch (n.kind) {
    case Kind::Name:
        return here.contains(n.name);
    case Kind::Equal:
        return here.get(n.name) == std::optional<std::string_view>(n.value);
    case Kind::NotEqual:
        // Looks at this level only, and is also true when the key is absent or has no value.
        return here.get(n.name) != std::optional<std::string_view>(n.value);
    case Kind::Not:
        // Negation covers this level and every deeper one. For the path Workspace, Pane, Editor,
        // "!Editor" fails even at depth 1, because depth 3 matches. This is how it differs from
        // "!=".
        for (std::size_t d = depth; d <= path.size(); ++d)
            if (holds(n.lhs, path, d))
                return false;
        return true;
    case Kind::And:
        return holds(n.lhs, path, depth) && holds(n.rhs, path, depth);
    case Kind::Or:
        return holds(n.lhs, path, depth) || holds(n.rhs, path, depth);
    case Kind::Descendant:
        // The right side must hold here, the left at any shallower level, not just the direct
        // parent: "Workspace > Editor" holds at depth 3 of Workspace, Pane, Editor.
        if (!holds(n.rhs, path, depth))
            return false;
        for (std::size_t d = 1; d < depth; ++d)
            if (holds(n.lhs, path, d))
                return true;
        return false;
    }
    return false;
}

bool ContextPredicate::holds_at(KeyContextPath path, std::size_t depth) const
{
    // A predicate without a root holds nowhere.
    if (m_root < 0 || depth == 0 || depth > path.size())
        return false;
    return holds(m_root, path, depth);
}

std::optional<std::size_t> ContextPredicate::depth_of(KeyContextPath path) const
{
    // Deepest first, so the match nearest the end of the path wins. Stopping at 1 keeps the
    // unsigned counter from wrapping, and an empty path gives none.
    for (std::size_t d = path.size(); d >= 1; --d)
        if (holds_at(path, d))
            return d;
    return std::nullopt;
}

// Adds parentheses only where parsing the text again would otherwise group it differently, that
// is, where an operator is weaker than its surroundings demand: an "||" (2) under an "&&" (3)
// prints as "(a || b) && c".
std::string ContextPredicate::node_text(int index, int parent_strength) const
{
    const Node& n = m_nodes[static_cast<std::size_t>(index)];
    auto binary = [&](int strength, std::string_view op) {
        // The right side asks for one more because the parser groups to the left: a && (b && c)
        // keeps its parentheses, (a && b) && c loses them.
        std::string s = node_text(n.lhs, strength) + " " + std::string(op) + " " + node_text(n.rhs, strength + 1);
        return strength < parent_strength ? "(" + s + ")" : s;
    };
    switch (n.kind) {
    case Kind::Name:
        return n.name;
    case Kind::Equal:
        return n.name + " == " + n.value;
    case Kind::NotEqual:
        return n.name + " != " + n.value;
    case Kind::Not:
        // 5 is above every binary strength, so "&&", "||" and ">" get parentheses under "!".
        // Comparisons get none and still parse back the same.
        return "!" + node_text(n.lhs, 5);
    case Kind::And:
        return binary(3, "&&");
    case Kind::Or:
        return binary(2, "||");
    case Kind::Descendant:
        return binary(1, ">");
    }
    return {};
}

std::string ContextPredicate::to_string() const { return m_root < 0 ? std::string() : node_text(m_root, 0); }

} // namespace gui
