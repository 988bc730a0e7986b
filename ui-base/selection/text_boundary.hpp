// What a double press selects (a word: a run of one character class, at most 128 characters
// each way) and what a triple press selects (the line between line feeds), as byte ranges
// of a run's text. The window text selection's gestures use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ui_base::text_boundary {

enum class CharClass : std::uint8_t { Word = 0, Whitespace = 1, LineBreak = 2, Other = 3 };

CharClass char_class(char32_t c);
// Whether a unit that starts with class `start` goes on over `c`.
bool continues_class(CharClass start, char32_t c);

struct ByteRange {
    std::size_t start { 0 };
    std::size_t end { 0 };
    bool operator==(const ByteRange&) const = default;
};

inline constexpr std::size_t max_word_scan = 128;

// The word (or run of spaces, or single other character) at byte `index`; none past the end.
std::optional<ByteRange> word_at(std::string_view text, std::size_t index);
// The line holding byte `index`, without its line feed.
ByteRange line_at(std::string_view text, std::size_t index);

} // namespace ui_base::text_boundary
