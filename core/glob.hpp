// Glob patterns of the copy filter: case-sensitive, "*" and "?" never match "/", "**" as
// a whole component matches any number of folders, "[...]" classes (with "!" or "^" for
// negation and ranges), and backslash escapes the next character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace core {

class Glob {
public:
    // A bad pattern fails with the reason ("unclosed character class; missing ']'").
    static base::Result<Glob> compile(std::string_view pattern);

    bool matches(std::string_view text) const;

private:
    struct Token {
        enum class Kind { Literal, AnyChar, Star, GlobStar, Class };
        Kind kind { Kind::Literal };
        char literal { 0 };
        bool negated { false };
        std::vector<std::pair<unsigned char, unsigned char>> ranges;
    };

    bool match_from(std::size_t token, std::string_view text) const;

    std::vector<Token> m_tokens;
};

} // namespace core
