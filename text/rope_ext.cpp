/*
 * Stateless helpers over a rope that turn offsets into rows, columns, characters and UTF-16 units,
 * and that find grapheme and word boundaries. Offsets are mostly clipped to the text and to a
 * character boundary first, and the result is then built from the rope's own conversions. Word
 * lookups walk the characters outwards from an offset through two chunk scanners and stop when a
 * visitor returns false. Word movement goes through the segmentation functions on a slice instead.
 * Two different rules decide what belongs to a word, one from Unicode properties and one from
 * fixed ranges, so their callers can disagree on the same character.
 */
#include "text/rope_ext.hpp"

#include "base/fatal.hpp"
#include "base/utf8.hpp"
#include "text/segmentation.hpp"

#include <unicode/uchar.h>

namespace text {

namespace {

using base::utf8::is_continuation;

// Visits the characters from `offset` onwards with their byte lengths until `visit`
// returns false; reads the rope chunk by chunk.
template <typename F>
void scan_forward(const Rope& text, ByteCount offset, F&& visit)
{
    // The offset has to be a character boundary, because the first piece is cut exactly there and
    // decoding starts at its first byte.
    for (std::string_view chunk : text.chunks({ offset, text.len() })) {
        for (std::size_t i = 0; i < chunk.size();) {
            auto decoded = base::utf8::decode(chunk, i);
            // A failed decode ends the scan just as a visitor returning false does, so callers
            // can't tell the two apart.
            if (!decoded || !visit(decoded->code_point, decoded->length))
                return;
            i += decoded->length;
        }
    }
}

// Visits the characters before `offset`, nearest first.
template <typename F>
void scan_backward(const Rope& text, ByteCount offset, F&& visit)
{
    while (offset > ByteCount()) {
        // The Before side is what makes the loop advance: on a chunk border, After would give the
        // chunk starting at the offset, leaving no bytes to read and the offset unchanged for
        // ever.
        text::Chunk chunk = text.chunk_at(offset, text::ChunkSide::Before);
        std::size_t end = (offset - chunk.start).value;
        while (end > 0) {
            std::size_t start = end - 1;
            // Step back over continuation bytes to the lead byte, since decoding works forwards
            // only.
            while (start > 0 && is_continuation(static_cast<unsigned char>(chunk.text[start])))
                --start;
            auto decoded = base::utf8::decode(chunk.text, start);
            if (!decoded || !visit(decoded->code_point, decoded->length))
                return;
            end = start;
        }
        offset = chunk.start;
    }
}

// Superscripts and other non-decimal numbers count too, so "x²" is one word here, while char_kind
// takes "²" for punctuation.
bool is_identifier_char(char32_t c)
{
    if (c == U'_')
        return true;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC))
        return true;
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// True for an empty range, as the visitor stops before it tests a character.
bool all_white_space(const Rope& text, ByteRange range)
{
    bool all = true;
    ByteCount at = range.start;
    scan_forward(text, range.start, [&](char32_t c, std::size_t size) {
        // The scan runs on to the end of the text, so the range's end has to be checked here.
        if (at >= range.end)
            return false;
        at += ByteCount(size);
        all = is_white_space(c);
        return all;
    });
    return all;
}

// The round trip through UTF-16 units brings an offset past the end to the text length and one
// inside a character to that character's start, so slices cut there hold whole characters.
ByteCount utf16_normalised(const Rope& text, ByteCount offset)
{
    return RopeExt::offset_from_utf16(text, RopeExt::offset_to_utf16(text, offset));
}

} // namespace

// One more than the line feeds: empty text has 1 row and "a\n" has 2. The result is never 0, so
// subtracting 1 to get the last row can't underflow.
RowCount RopeExt::lines_len(const Rope& text) { return text.line_feeds() + RowCount(1); }

ByteCount RopeExt::line_start_offset(const Rope& text, RowCount row)
{
    return row < lines_len(text) ? text.row_start(row) : text.len();
}

ByteCount RopeExt::line_end_offset(const Rope& text, RowCount row)
{
    if (row > lines_len(text))
        return text.len();
    return line_start_offset(text, row) + line_len(text, row);
}

Rope RopeExt::slice_line(const Rope& text, RowCount row)
{
    if (row >= lines_len(text))
        return Rope();
    return text.slice({ text.row_start(row), text.row_end(row) });
}

// The LF is not counted but a CR before it is: row 0 of "ab\r\n" has length 3.
ByteCount RopeExt::line_len(const Rope& text, RowCount row)
{
    if (row >= lines_len(text))
        return ByteCount();
    return text.row_end(row) - text.row_start(row);
}

// With "é" in bytes 0 to 2, offset 1 gives 0 for Left and 2 for Right.
ByteCount RopeExt::clip_offset(const Rope& text, ByteCount offset, Bias bias)
{
    if (offset >= text.len())
        return text.len();
    return bias == Bias::Left ? text.floor_char_boundary(offset) : text.ceil_char_boundary(offset);
}

Point RopeExt::offset_to_point(const Rope& text, ByteCount offset) { return text.offset_to_point(offset); }

// Works in character counts from the start of the text, with the column limited to the row so that
// it can't run into the next one: in "ab\ncd", row 0 column 9 gives offset 2.
ByteCount RopeExt::char_point_to_offset(const Rope& text, RowCount row, CharCount column)
{
    if (row >= lines_len(text))
        return text.len();
    CharCount row_start = text.offset_to_chars(text.row_start(row));
    CharCount row_chars = text.offset_to_chars(text.row_end(row)) - row_start;
    return text.chars_to_offset(row_start + text::min(column, row_chars));
}

Position RopeExt::offset_to_position(const Rope& text, ByteCount offset)
{
    text::TextSummary before = text.summary_to(offset);
    // Bytes before the offset less those since the last LF give the row's start. For "ab\né" at
    // offset 5 that is 5 - 2 = 3, and the column is 4 - 3 = 1 UTF-16 unit.
    Utf16Count row_start = text.offset_to_utf16(before.bytes - before.last_row_bytes);
    return { before.line_feeds, before.utf16 - row_start };
}

Utf16Count RopeExt::offset_to_utf16(const Rope& text, ByteCount offset)
{
    return offset > text.len() ? text.utf16_len() : text.offset_to_utf16(offset);
}

ByteCount RopeExt::offset_from_utf16(const Rope& text, Utf16Count index)
{
    return index > text.utf16_len() ? text.len() : text.utf16_to_offset(index);
}

// In "a😀b" the emoji covers units 1 and 2, so column 2 gives offset 1 under Clamp and nothing
// under Exact.
std::optional<ByteCount> RopeExt::position_to_offset(const Rope& text, Position position, PositionRule rule)
{
    RowCount last = lines_len(text) - RowCount(1);
    if (position.row > last) {
        if (rule == PositionRule::Exact)
            return std::nullopt;
        position.row = last;
    }
    ByteCount start = line_start_offset(text, position.row);
    ByteCount end = start + line_len(text, position.row);
    Utf16Count first = text.offset_to_utf16(start);
    Utf16Count width = text.offset_to_utf16(end) - first;
    if (position.column > width) {
        if (rule == PositionRule::Exact)
            return std::nullopt;
        position.column = width;
    }
    ByteCount offset = text.utf16_to_offset(first + position.column);
    // utf16_to_offset goes to the character's start inside a surrogate pair; the count
    // back tells whether it did.
    if (rule == PositionRule::Exact && text.offset_to_utf16(offset) != first + position.column)
        return std::nullopt;
    return offset;
}

CharPoint RopeExt::position_to_char_point(const Rope& text, Position position)
{
    // The dereference relies on Clamp: each empty return in position_to_offset requires Exact.
    ByteCount offset = *position_to_offset(text, position, PositionRule::Clamp);
    // Must clamp the row as position_to_offset does, or the column would be measured from another
    // row's start.
    RowCount row = min(position.row, lines_len(text) - RowCount(1));
    ByteCount start = line_start_offset(text, row);
    return { row, text.offset_to_chars(offset) - text.offset_to_chars(start) };
}

bool RopeExt::splits_crlf(const Rope& text, ByteCount offset)
{
    if (offset == ByteCount() || offset >= text.len())
        return false;
    return text.char_before(offset) == U'\r' && text.char_at(offset) == U'\n';
}

std::optional<char32_t> RopeExt::char_at(const Rope& text, ByteCount offset)
{
    if (!text.is_char_boundary(offset))
        return std::nullopt;
    return text.char_at(offset);
}

ByteCount RopeExt::next_grapheme_boundary(const Rope& text, ByteCount offset)
{
    ByteCount from = clip_offset(text, offset, Bias::Left);
    if (from >= text.len())
        return text.len();
    if (auto found = text::next_grapheme_boundary(text, from))
        return *found;
    // Without a boundary from the segmentation, move by one character: one byte on, rounded up,
    // goes from 0 to 2 over "é".
    return clip_offset(text, from + ByteCount(1), Bias::Right);
}

ByteCount RopeExt::prev_grapheme_boundary(const Rope& text, ByteCount offset)
{
    // Rounding up first means that an offset inside a character steps back to that character's
    // start or earlier, not past it to the one before.
    ByteCount from = clip_offset(text, offset, Bias::Right);
    if (from == ByteCount())
        return from;
    if (auto found = text::prev_grapheme_boundary(text, from))
        return *found;
    return clip_offset(text, from - ByteCount(1), Bias::Left);
}

// A word that merely ends at the offset counts as well: in "foo bar", offset 3 is the space and
// gives 0 to 3. At the end of the text there is no result, even right after a word.
std::optional<ByteRange> RopeExt::word_at(const Rope& text, ByteCount offset)
{
    if (offset >= text.len())
        return std::nullopt;
    ByteCount at = clip_offset(text, offset, Bias::Left);
    ByteCount before;
    ByteCount after;
    scan_backward(text, at, [&](char32_t c, std::size_t size) {
        if (!is_identifier_char(c))
            return false;
        before += ByteCount(size);
        return true;
    });
    scan_forward(text, at, [&](char32_t c, std::size_t size) {
        if (!is_identifier_char(c))
            return false;
        after += ByteCount(size);
        return true;
    });
    if (before == ByteCount() && after == ByteCount())
        return std::nullopt;
    return ByteRange { at - before, at + after };
}

ByteCount RopeExt::masked_offset(const Rope& text, ByteCount offset)
{
    // Each character before the offset counts as 3 bytes: for "aé", offset 2 is rounded up to 3,
    // which is 2 characters and gives 6.
    return ByteCount(3 * text.offset_to_chars(clip_offset(text, offset, Bias::Right)).value);
}

void RopeExt::replace(Rope& text, ByteRange range, std::string_view replacement)
{
    // The ends are rounded outwards, so a range that touches part of a character replaces all of
    // it.
    ByteCount start = clip_offset(text, range.start, Bias::Left);
    ByteCount end = clip_offset(text, range.end, Bias::Right);
    if (start > end)
        base::fatal("text replacement range starts after its end");
    text.replace({ start, end }, replacement);
}

std::string rope_to_string(const Rope& text) { return text.to_string(); }

std::string rope_slice_to_string(const Rope& text, ByteRange range) { return text.to_string(range); }

ByteCount next_word_end(const Rope& text, ByteCount offset)
{
    ByteCount from = utf16_normalised(text, offset);
    Rope rest = text.slice({ from, text.len() });
    ByteCount result = text.len();
    text::visit_word_segments(rest, text::Direction::Forward, [&](ByteRange segment) {
        if (all_white_space(rest, segment))
            return true;
        // Segments are relative to the slice, hence the shift: from offset 3 in "foo  bar", "bar"
        // ends at 5 in the slice and at 8 in the text. If only white space follows, the text
        // length stands.
        result = from + segment.end;
        return false;
    });
    return result;
}

ByteCount previous_word_start(const Rope& text, ByteCount offset)
{
    ByteCount to = utf16_normalised(text, offset);
    Rope before = text.slice({ ByteCount(), to });
    ByteCount result;
    text::visit_word_segments(before, text::Direction::Backward, [&](ByteRange segment) {
        if (all_white_space(before, segment))
            return true;
        // No shift is needed, because this slice starts at 0. With only white space before the
        // offset the result stays 0.
        result = segment.start;
        return false;
    });
    return result;
}

CharKind char_kind(char32_t c)
{
    bool word = c == U'_' || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')
        || (c >= 0x00C0 && c <= 0x024F) || (c >= 0x0300 && c <= 0x036F) || (c >= 0x0400 && c <= 0x04FF)
        || (c >= 0x1E00 && c <= 0x1EFF);
    if (word)
        return CharKind::Word;
    // Has to come before the white space test, which also accepts CR and LF.
    if (c == U'\r' || c == U'\n')
        return CharKind::Newline;
    if (is_white_space(c))
        return CharKind::Whitespace;
    return CharKind::Punctuation;
}

bool char_kind_continues(CharKind kind, char32_t c)
{
    switch (kind) {
    case CharKind::Whitespace:
    case CharKind::Word:
        return char_kind(c) == kind;
    // These kinds never form runs, so word_range_at selects a single character of "==" or of a CR
    // LF pair.
    case CharKind::Newline:
    case CharKind::Punctuation:
        return false;
    }
    return false;
}

std::optional<ByteRange> word_range_at(const Rope& text, ByteCount offset)
{
    // The limit holds for each direction separately and leaves out the starting character, so a
    // range covers at most 257 characters.
    constexpr int kMaxRun = 128;
    ByteCount at = RopeExt::clip_offset(text, offset, Bias::Left);
    std::optional<char32_t> first = text.char_at(at);
    if (!first)
        return std::nullopt;
    CharKind kind = char_kind(*first);
    std::size_t first_size = *first < 0x80 ? 1 : *first < 0x800 ? 2 : *first < 0x10000 ? 3 : 4;
    ByteRange range { at, at + ByteCount(first_size) };
    int taken = 0;
    scan_backward(text, at, [&](char32_t c, std::size_t size) {
        if (taken == kMaxRun || !char_kind_continues(kind, c))
            return false;
        ++taken;
        range.start -= ByteCount(size);
        return true;
    });
    taken = 0;
    // The scanner takes its offset by value, so moving range.end in the visitor doesn't disturb
    // the scan.
    scan_forward(text, range.end, [&](char32_t c, std::size_t size) {
        if (taken == kMaxRun || !char_kind_continues(kind, c))
            return false;
        ++taken;
        range.end += ByteCount(size);
        return true;
    });
    return range;
}

// Every edit is resolved against the same unchanged text, in the order given. Applying one may
// shift the text that later offsets refer to.
std::vector<OffsetEdit> char_point_edits_to_offsets(const Rope& text, const std::vector<CharPointEdit>& edits)
{
    std::vector<OffsetEdit> out;
    out.reserve(edits.size());
    for (const CharPointEdit& edit : edits) {
        out.push_back({ { RopeExt::char_point_to_offset(text, edit.start.row, edit.start.column),
                            RopeExt::char_point_to_offset(text, edit.end.row, edit.end.column) },
            edit.text });
    }
    return out;
}

} // namespace text
