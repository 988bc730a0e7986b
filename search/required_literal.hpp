// The longest literal that every match of a PCRE2 pattern holds, found by a small parser of
// the pattern, and a vectorised scan for it. The line searcher looks for the literal first
// and runs PCRE2 only on the lines that hold it. The parser knows only the common syntax:
// anything it does not understand yields no literal, which costs speed, never matches.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace search {

struct RegexOptions;

struct RequiredLiteral {
    // Bytes every match holds, never a line feed; letters from caseless parts in lower case.
    std::string text;
    // Whether ASCII letters of the text compare without case.
    bool fold { false };
    // Whether a line's match can be decided on the line alone: no look-around, no start or
    // end of the subject, no atomic groups or verbs. Only then may a searcher skip the lines
    // without the literal and search each other line as a subject of its own.
    bool line_by_line { false };
    // Further literals every match holds, compared like `text`.
    std::vector<std::string> also {};
};

// The literal of `pattern` compiled with `options`; none when no literal is required or the
// pattern holds syntax the parser does not know.
std::optional<RequiredLiteral> required_literal(std::string_view pattern, const RegexOptions& options);

// The literal worth a scan, with the others in `also`: `literal.text` unless it is one
// common byte, which nearly every line holds; then the longest and rarest of the others that
// is not. None when no literal is worth it.
std::optional<RequiredLiteral> scanned_literal(RequiredLiteral literal);

// Finds a literal in text: a SIMD scan for two of its rarest bytes at their offsets, then a
// comparison of the whole literal at each candidate.
class LiteralFinder {
public:
    explicit LiteralFinder(RequiredLiteral literal);

    // The offset of the first occurrence starting at or after `from`, or npos.
    std::size_t find(std::string_view text, std::size_t from = 0) const;
    // Whether `line` holds each of the literal's `also`.
    bool holds_also(std::string_view line) const;
    const RequiredLiteral& literal() const { return m_literal; }

private:
    bool matches_at(const char* p) const;

    RequiredLiteral m_literal;
    // The two bytes scanned for, both cases of each when folded, at these offsets.
    std::size_t m_offset[2] { 0, 0 };
    unsigned char m_byte[2][2] {};
};

} // namespace search
