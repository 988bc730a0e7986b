// UTF-8 helpers shared by every layer that handles text from outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::utf8 {

struct Decoded {
    char32_t code_point;
    std::size_t length; // bytes consumed
};

// Decodes the code point at `offset`; none for a malformed, overlong, surrogate or
// truncated sequence.
std::optional<Decoded> decode(std::string_view text, std::size_t offset);

bool is_valid(std::string_view text);

// Valid, malformed, or valid but for a sequence cut off by the end of the text (what a
// sample taken from a longer file may end in).
enum class Validity { Valid, Invalid, Truncated };
Validity validity(std::string_view text);

// True when the text holds a C0 or C1 control character (U+0000 to U+001F, U+007F to
// U+009F) or is not valid UTF-8: labels drawn inside a line must hold neither.
bool has_control_character(std::string_view text);

// No byte at or above 0x80.
inline bool is_ascii(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The length of the sequence a lead byte starts (1 to 4), for text already known valid.
inline std::size_t sequence_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return 4;
}

// A byte that continues a multi-byte sequence (10xxxxxx), never the start of a code point.
inline bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The control characters: C0, DEL and C1 (general category Cc).
inline bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// The ASCII white space of the C locale: space, tab, line feed, carriage return, form feed
// and vertical tab.
inline bool is_ascii_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The text without ASCII white space at either end.
inline std::string_view trim_ascii_space(std::string_view text)
{
    while (!text.empty() && is_ascii_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// The runs of the text between ASCII white space, in order.
inline std::vector<std::string_view> ascii_words(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_ascii_space(text[i]))
            ++i;
        std::size_t start = i;
        while (i < text.size() && !is_ascii_space(text[i]))
            ++i;
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Lower-cases A to Z only; every other byte, UTF-8 sequences included, stays.
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// The text with A to Z lower-cased.
inline std::string to_ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

// Whether `text` from `at` on begins with `lower_word` (written lower-case) once A to Z are
// lower-cased in the text.
inline bool starts_with_ascii_lower(std::string_view text, size_t at, std::string_view lower_word)
{
    if (at > text.size() || text.size() - at < lower_word.size())
        return false;
    for (size_t i = 0; i < lower_word.size(); ++i)
        if (ascii_lower(text[at + i]) != lower_word[i])
            return false;
    return true;
}

// Whether two texts are equal once A to Z are lower-cased in both.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Appends the UTF-8 form of `cp` (which must be a scalar value).
void append(std::string& out, char32_t cp);

// Replaces each malformed sequence by U+FFFD, as the WHATWG decoder does.
std::string lossy(std::string_view bytes);

// Whether `offset` falls on a code-point boundary (also true at the end).
bool is_boundary(std::string_view text, std::size_t offset);

// The largest boundary not after `offset`.
std::size_t floor_boundary(std::string_view text, std::size_t offset);

// At most `max_bytes` bytes of `text`, cut on a code-point boundary, with `ellipsis`
// appended (within the limit) when anything was cut.
std::string truncate(std::string_view text, std::size_t max_bytes, std::string_view ellipsis = "");

// Number of UTF-16 code units of valid UTF-8 text.
std::size_t utf16_length(std::string_view text);

// The byte offset in valid UTF-8 text of UTF-16 offset `units`: the start of the character
// that holds that unit (so the second unit of a surrogate pair gives its character's start),
// or the text's length at or past its UTF-16 length.
std::size_t utf16_to_byte_offset(std::string_view text, std::size_t units);

std::u16string to_utf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string from_utf16(std::u16string_view text);

} // namespace base::utf8
