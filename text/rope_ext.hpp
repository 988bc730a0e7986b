// The position rules of text inputs: how byte offsets move to rows and columns, character
// and UTF-16 positions, grapheme clusters and words, and what happens past the end,
// inside a character or between CR and LF. Every caret, selection, platform text-input
// range and language-protocol position of the input goes through these. Nothing here
// reports an error: out-of-range arguments are clamped.
#pragma once

#include "text/rope.hpp"
#include "text/units.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// The direction in which an offset that is not valid moves.
enum class Bias { Left, Right };

// How a language-protocol position that names no character boundary of the text converts.
enum class PositionRule {
    // The line to the last line, the column to the end of its line (before the LF, after
    // a CR that ends the line), a column between the halves of a surrogate pair to the
    // start of that character: for positions a server reports about the text it has.
    Clamp,
    // None for a line past the last, a column past the end of its line or one between the
    // halves of a surrogate pair: for edits that must land exactly where they say.
    Exact,
};

// The class of a character for selection by word granularity.
enum class CharKind { Word, Whitespace, Newline, Punctuation };

struct RopeExt {
    // Rows are separated by LF alone: k line feeds make k + 1 rows.
    static RowCount lines_len(const Rope& text);
    // The row's first byte; the text length at or past the row count.
    static ByteCount line_start_offset(const Rope& text, RowCount row);
    // Just before the row's LF (a CR before it stays in the row); the text length past
    // the row count.
    static ByteCount line_end_offset(const Rope& text, RowCount row);
    // The row's text without its LF; empty at or past the row count.
    static Rope slice_line(const Rope& text, RowCount row);
    static ByteCount line_len(const Rope& text, RowCount row);

    // The offset itself on a character boundary; inside a character its start (Left) or
    // end (Right); past the end the text length.
    static ByteCount clip_offset(const Rope& text, ByteCount offset, Bias bias);
    static Point offset_to_point(const Rope& text, ByteCount offset);
    // The column is clamped to the row's characters (a CR before the LF counts); a row
    // at or past the row count gives the text length.
    static ByteCount char_point_to_offset(const Rope& text, RowCount row, CharCount column);
    static Position offset_to_position(const Rope& text, ByteCount offset);
    static Utf16Count offset_to_utf16(const Rope& text, ByteCount offset);
    // An index between the two units of a surrogate pair gives the character's start.
    static ByteCount offset_from_utf16(const Rope& text, Utf16Count index);
    static std::optional<char32_t> char_at(const Rope& text, ByteCount offset);
    // The byte offset of a protocol position (row, UTF-16 column within the row).
    static std::optional<ByteCount> position_to_offset(const Rope& text, Position position, PositionRule rule);
    // The same position as an editor point, clamped (the column counted in characters).
    static CharPoint position_to_char_point(const Rope& text, Position position);
    // True when `offset` lies between a CR and the LF after it.
    static bool splits_crlf(const Rope& text, ByteCount offset);

    // Extended grapheme clusters; CR LF is one cluster.
    static ByteCount next_grapheme_boundary(const Rope& text, ByteCount offset);
    static ByteCount prev_grapheme_boundary(const Rope& text, ByteCount offset);

    // The identifier-like word (letters, numbers, '_') around the offset, also when the
    // offset is just after it; for hover, definition, references and rename.
    static std::optional<ByteRange> word_at(const Rope& text, ByteCount offset);

    // The offset in the masked display text, which shows one U+2022 per character.
    static ByteCount masked_offset(const Rope& text, ByteCount offset);

    // Removes the range (start clipped left, end clipped right) and inserts `replacement`
    // at its start.
    static void replace(Rope& text, ByteRange range, std::string_view replacement);
};

std::string rope_to_string(const Rope& text);
std::string rope_slice_to_string(const Rope& text, ByteRange range);

// The end of the next word-bound segment that is not white space, counted from `offset`
// as if the text began there; the text length when there is none. The input state adds
// masking and inline tokens on top.
ByteCount next_word_end(const Rope& text, ByteCount offset);
// The start of the previous such segment in the text before `offset`; 0 when none.
ByteCount previous_word_start(const Rope& text, ByteCount offset);

// Selection by word granularity (double-click): the run of characters of the kind found
// at the offset, at most 128 characters on each side; none at the text end.
CharKind char_kind(char32_t c);
bool char_kind_continues(CharKind kind, char32_t c);
std::optional<ByteRange> word_range_at(const Rope& text, ByteCount offset);

// Text edits from language results, given in character points, and the same edits in
// byte ranges of the current text (empty ranges are kept), in input order.
struct CharPointEdit {
    CharPoint start;
    CharPoint end;
    std::string text;
};
struct OffsetEdit {
    ByteRange range;
    std::string text;
};
std::vector<OffsetEdit> char_point_edits_to_offsets(const Rope& text, const std::vector<CharPointEdit>& edits);

// Styled ranges in character points (semantic tokens) and the byte ranges of those that
// touch the rows [first_row, last_row] and stay non-empty after clamping.
template <typename Payload>
struct CharPointRange {
    CharPoint start;
    CharPoint end;
    Payload payload;
};
template <typename Payload>
struct OffsetRange {
    ByteRange range;
    Payload payload;
};
template <typename Payload>
std::vector<OffsetRange<Payload>> visible_char_ranges_to_offsets(const Rope& text,
    const std::vector<CharPointRange<Payload>>& ranges, RowCount first_row, RowCount last_row)
{
    std::vector<OffsetRange<Payload>> out;
    for (const auto& r : ranges) {
        if (r.start.row > last_row || r.end.row < first_row)
            continue;
        ByteCount start = RopeExt::char_point_to_offset(text, r.start.row, r.start.column);
        ByteCount end = RopeExt::char_point_to_offset(text, r.end.row, r.end.column);
        if (start < end)
            out.push_back({ { start, end }, r.payload });
    }
    return out;
}

} // namespace text
