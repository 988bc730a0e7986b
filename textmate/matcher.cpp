/*
 * Turns selector text into callable predicates. A recursive-descent Parser pulls one token at a
 * time from a Tokenizer, and each grammar level returns a closure built from the closures of the
 * level below. At match time these end in names_match, which compares single names through
 * scope_is_under. The closures own copies of their names, so the results may outlive both the
 * parser and the selector text.
 */
#include "textmate/matcher.hpp"

#include <memory>
#include <optional>

namespace textmate {

bool scope_is_under(std::string_view scope, std::string_view selector)
{
    if (scope.empty())
        return false;
    if (scope == selector)
        return true;
    // The character after the prefix must be a dot: "source.ts" covers "source.ts.x" but not
    // "source.tsx". The size test comes first so that this index exists.
    return scope.size() > selector.size() && scope.substr(0, selector.size()) == selector
        && scope[selector.size()] == '.';
}

namespace {

bool names_match(const std::vector<std::string>& identifiers, const ScopeList& scopes)
{
    if (scopes.size() < identifiers.size())
        return false;
    std::size_t last = 0;
    // Each name takes the earliest scope that fits, and the next search starts behind it, so one
    // scope cannot serve two names. With names "source.ts", "comment" and scopes "source.ts",
    // "meta.block", "comment.line", `last` goes 0, 1, 3 and the match succeeds.
    for (const auto& identifier : identifiers) {
        bool found = false;
        for (std::size_t i = last; i < scopes.size(); ++i)
            if (scope_is_under(scopes[i], identifier)) {
                last = i + 1;
                found = true;
                break;
            }
        if (!found)
            return false;
    }
    return true;
}

bool is_identifier_char(char c)
{
    // The dash is left out because it cannot start a name: "a-b" is read as one name, while the
    // dash in "a -b" becomes the negation operator.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'
        || c == ':';
}

// Tokens: "L:" / "R:", names of [\w.:][\w.:-]*, and the operators , | - ( ).
class Tokenizer {
public:
    explicit Tokenizer(std::string_view text)
        : m_text(text)
    {
    }
    std::optional<std::string> next()
    {
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos];
            // Tested ahead of names, because the letter and the colon are name characters too and
            // would be swallowed below.
            if ((c == 'L' || c == 'R') && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == ':') {
                m_pos += 2;
                return std::string(1, c) + ":";
            }
            if (is_identifier_char(c)) {
                std::size_t start = m_pos++;
                while (m_pos < m_text.size() && (is_identifier_char(m_text[m_pos]) || m_text[m_pos] == '-'))
                    ++m_pos;
                return std::string(m_text.substr(start, m_pos - start));
            }
            // Stepping on before the test drops spaces and unknown characters and keeps the loop
            // moving.
            ++m_pos;
            if (c == ',' || c == '|' || c == '-' || c == '(' || c == ')')
                return std::string(1, c);
        }
        return std::nullopt;
    }

private:
    std::string_view m_text;
    std::size_t m_pos { 0 };
};

bool is_name(const std::optional<std::string>& token)
{
    if (!token)
        return false;
    for (char c : *token)
        if (is_identifier_char(c))
            return true;
    return false;
}

class Parser {
public:
    explicit Parser(std::string_view text)
        : m_tokens(text)
    {
        m_token = m_tokens.next();
    }

    std::vector<PrioritisedMatcher> parse()
    {
        std::vector<PrioritisedMatcher> out;
        while (m_token) {
            int priority = 0;
            if (m_token->size() == 2 && (*m_token)[1] == ':') {
                priority = (*m_token)[0] == 'R' ? 1 : -1;
                m_token = m_tokens.next();
            }
            out.push_back({ conjunction(), priority });
            // conjunction() stops at the first token that cannot start an operand. A comma leads
            // to the next alternative; any other token ends the parse with the rest unread.
            if (m_token != ",")
                break;
            m_token = m_tokens.next();
        }
        return out;
    }

private:
    ScopeMatcher operand()
    {
        if (m_token == "-") {
            m_token = m_tokens.next();
            auto inner = operand();
            // The dash negates the whole run of names after it: "-a b" fails only where a and then
            // b appear. With no operand behind the dash `inner` is null, so "a -" matches nothing.
            return [inner](const ScopeList& s) { return inner && !inner(s); };
        }
        if (m_token == "(") {
            m_token = m_tokens.next();
            std::vector<ScopeMatcher> alternatives;
            auto m = conjunction();
            while (m) {
                alternatives.push_back(m);
                if (m_token != "|" && m_token != ",")
                    break;
                // Runs of separators collapse, so "(a || b)" reads as "(a | b)".
                do
                    m_token = m_tokens.next();
                while (m_token == "|" || m_token == ",");
                m = conjunction();
            }
            // A group that the text leaves open is accepted as if it were closed at the end.
            if (m_token == ")")
                m_token = m_tokens.next();
            return [alternatives](const ScopeList& s) {
                for (const auto& a : alternatives)
                    if (a(s))
                        return true;
                return false;
            };
        }
        if (is_name(m_token)) {
            std::vector<std::string> names;
            do {
                names.push_back(*m_token);
                m_token = m_tokens.next();
            } while (is_name(m_token));
            return [names](const ScopeList& s) { return names_match(names, s); };
        }
        // Null tells conjunction() that the run of operands is over; the token stays unread for
        // the caller.
        return nullptr;
    }

    // Operands side by side all have to match; a conjunction is never absent, although it may
    // hold nothing and then matches everything.
    ScopeMatcher conjunction()
    {
        std::vector<ScopeMatcher> all;
        for (auto m = operand(); m; m = operand())
            all.push_back(m);
        return [all](const ScopeList& s) {
            for (const auto& m : all)
                if (!m(s))
                    return false;
            return true;
        };
    }

    Tokenizer m_tokens;
    // The one token of lookahead, not yet consumed; empty once the text has run out.
    std::optional<std::string> m_token;
};

} // namespace

std::vector<PrioritisedMatcher> create_matchers(std::string_view selector)
{
    return Parser(selector).parse();
}

} // namespace textmate
