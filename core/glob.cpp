/*
 * Compiles a pattern into a flat list of tokens, then matches text against it byte by byte.
 * Malformed patterns are refused while compiling, so match_from() needs no error path. It eats
 * single-byte tokens in a loop; a star with tokens after it tries lengths, shortest first, by
 * calling match_from() on the rest. A match must use up the whole text, so an empty pattern
 * matches only an empty text.
 */
#include "core/glob.hpp"

namespace core {

base::Result<Glob> Glob::compile(std::string_view pattern)
{
    Glob glob;
    std::size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        Token token;
        if (c == '\\') {
            if (i + 1 >= pattern.size())
                return base::fail("dangling '\\'");
            // The kind stays Literal, so "\*" matches a plain star.
            token.literal = pattern[i + 1];
            i += 2;
        } else if (c == '?') {
            token.kind = Token::Kind::AnyChar;
            ++i;
        } else if (c == '*') {
            std::size_t run = i;
            while (run < pattern.size() && pattern[run] == '*')
                ++run;
            if (run - i >= 3)
                return base::fail("invalid use of **; must be one path component");
            bool at_start = i == 0 || pattern[i - 1] == '/';
            bool at_end = run == pattern.size() || pattern[run] == '/';
            if (run - i == 2) {
                if (!at_start || !at_end)
                    return base::fail("invalid use of **; must be one path component");
                token.kind = Token::Kind::GlobStar;
                // "**/" also matches no folder at all, so the slash belongs to the token.
                i = run < pattern.size() ? run + 1 : run;
            } else {
                token.kind = Token::Kind::Star;
                i = run;
            }
        } else if (c == '[') {
            token.kind = Token::Kind::Class;
            std::size_t j = i + 1;
            if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) {
                token.negated = true;
                ++j;
            }
            // A ']' in first place, also after '!' or '^', is a member and not the end: "[]a]"
            // holds ']' and 'a', while "[]" stays unclosed.
            bool first = true;
            bool closed = false;
            while (j < pattern.size()) {
                unsigned char lo = static_cast<unsigned char>(pattern[j]);
                if (lo == ']' && !first) {
                    closed = true;
                    ++j;
                    break;
                }
                first = false;
                ++j;
                unsigned char hi = lo;
                // A '-' right before ']' is a member itself: "[a-]" holds 'a' and '-'. A single
                // byte is stored as a range from itself to itself.
                if (j + 1 < pattern.size() && pattern[j] == '-' && pattern[j + 1] != ']') {
                    hi = static_cast<unsigned char>(pattern[j + 1]);
                    if (hi < lo)
                        return base::fail("invalid range; '" + std::string(1, char(lo)) + "' > '"
                                          + std::string(1, char(hi)) + "'");
                    j += 2;
                }
                token.ranges.emplace_back(lo, hi);
            }
            if (!closed)
                return base::fail("unclosed character class; missing ']'");
            i = j;
        } else {
            token.literal = c;
            ++i;
        }
        glob.m_tokens.push_back(std::move(token));
    }
    return glob;
}

bool Glob::matches(std::string_view text) const { return match_from(0, text); }

bool Glob::match_from(std::size_t t, std::string_view text) const
{
    while (t < m_tokens.size()) {
        const Token& token = m_tokens[t];
        switch (token.kind) {
        case Token::Kind::Literal:
            if (text.empty() || text.front() != token.literal)
                return false;
            text.remove_prefix(1);
            ++t;
            break;
        case Token::Kind::AnyChar:
            if (text.empty() || text.front() == '/')
                return false;
            text.remove_prefix(1);
            ++t;
            break;
        case Token::Kind::Class: {
            // The slash is refused before the ranges are looked at, so even "[!a]" cannot match
            // it.
            if (text.empty() || text.front() == '/')
                return false;
            unsigned char c = static_cast<unsigned char>(text.front());
            bool in = false;
            for (auto [lo, hi] : token.ranges)
                in = in || (c >= lo && c <= hi);
            if (in == token.negated)
                return false;
            text.remove_prefix(1);
            ++t;
            break;
        }
        case Token::Kind::Star:
            // For "*.c" on "a.c", n = 0 leaves "a.c" and fails, n = 1 leaves ".c" and matches. The
            // rest is tried before the byte at n is checked, so the star may end right before a
            // '/' or at the end of the text.
            for (std::size_t n = 0;; ++n) {
                if (match_from(t + 1, text.substr(n)))
                    return true;
                if (n >= text.size() || text[n] == '/')
                    return false;
            }
        case Token::Kind::GlobStar:
            // Zero or more whole folders (or, at the end, everything that is left).
            if (t + 1 == m_tokens.size())
                return true;
            for (std::size_t n = 0;;) {
                if (match_from(t + 1, text.substr(n)))
                    return true;
                std::size_t slash = text.find('/', n);
                if (slash == std::string_view::npos)
                    return false;
                n = slash + 1;
            }
        }
    }
    return text.empty();
}

} // namespace core
