/*
 * Checks the conversions between byte offsets, rows, characters and UTF-16 units on a rope, along
 * with grapheme and word steps, edits and the adapters for ranges given in characters. Most tests
 * run a table of cases over a few shared texts, building a fresh rope per case and comparing with
 * results worked out by hand. The tables concentrate on the places where units disagree: inside a
 * multi-byte character, between CR and LF, at the end of a row and past the end of the text.
 */
#include "text/rope_ext.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace text;
using text::bytes;
using text::chars;
using text::rows;
using text::utf16;

namespace {

// The texts every table runs over.
const std::string kEmpty;
const std::string kAscii = "ab\ncd"; // rows "ab", "cd"
// The literal is split before the "b" because b is a hex digit and would otherwise be read as part
// of the \xB1 escape. By bytes: a at 0, the euro sign at 1 to 3, LF at 4, ñ at 5 and 6, b at 7.
const std::string kMulti = "a\xE2\x82\xAC\n\xC3\xB1"
                           "b"; // a € LF ñ b: 8 bytes
// By bytes: a at 0, the first emoji at 1 to 4, b at 5, LF at 6, the second emoji at 7 to 10. Each
// emoji takes two UTF-16 units.
const std::string kAstral = "a\xF0\x9F\x98\x80"
                            "b\n\xF0\x9F\x98\x80"; // a 😀 b LF 😀: 11 bytes, 7 UTF-16 units
// CR is byte 2 and LF byte 3, so the second row starts at 4.
const std::string kCrlf = "ab\r\ncd";
const std::string kSmiley = "a\xF0\x9F\x98\x80"
                            "b"; // 6 bytes

// The units of `in` and `out` depend on the table: bytes to UTF-16 units, the reverse, or bytes on
// both sides. `text` is only pointed to, so the string must outlive the table.
struct OffsetCase {
    const std::string* text;
    std::uint64_t in;
    std::uint64_t out;
};

} // namespace

// A row ends before its LF but keeps a CR, so row 0 of "ab\r\ncd" is 0..3. A row past the last one
// is an empty range at the end of the text, not an error: rows 2 and 9 of "ab\ncd" both give 5..5.
TEST(RopeExt, Rows)
{
    struct Case {
        const std::string* text;
        std::uint64_t row;
        std::uint64_t start, end, len;
        std::string line;
    };
    const std::string trailing = "a\n";
    const std::vector<Case> cases = {
        { &kEmpty, 0, 0, 0, 0, "" },
        { &kEmpty, 1, 0, 0, 0, "" },
        { &kAscii, 0, 0, 2, 2, "ab" },
        { &kAscii, 1, 3, 5, 2, "cd" },
        { &kAscii, 2, 5, 5, 0, "" },
        { &kAscii, 9, 5, 5, 0, "" },
        { &kCrlf, 0, 0, 3, 3, "ab\r" },
        { &kCrlf, 1, 4, 6, 2, "cd" },
        { &kMulti, 0, 0, 4, 4, "a\xE2\x82\xAC" },
        { &kMulti, 1, 5, 8, 3, "\xC3\xB1"
                               "b" },
        { &kAstral, 1, 7, 11, 4, "\xF0\x9F\x98\x80" },
        { &trailing, 1, 2, 2, 0, "" },
    };
    for (const Case& c : cases) {
        Rope text(*c.text);
        // Several expectations share one case, and the trace names the text and row in whichever
        // of them fails.
        SCOPED_TRACE(*c.text + " row " + std::to_string(c.row));
        EXPECT_EQ(RopeExt::line_start_offset(text, rows(c.row)), bytes(c.start));
        EXPECT_EQ(RopeExt::line_end_offset(text, rows(c.row)), bytes(c.end));
        EXPECT_EQ(RopeExt::line_len(text, rows(c.row)), bytes(c.len));
        EXPECT_EQ(RopeExt::slice_line(text, rows(c.row)).to_string(), c.line);
    }
    // The row count is the number of line feeds plus one: the empty text has one row, and "a\n"
    // has two, the second empty.
    EXPECT_EQ(RopeExt::lines_len(Rope(kEmpty)), rows(1));
    EXPECT_EQ(RopeExt::lines_len(Rope(kCrlf)), rows(2));
    EXPECT_EQ(RopeExt::lines_len(Rope(trailing)), rows(2));
}

// The bias matters only inside a character: byte 1 of the euro sign goes left to 0 or right to 3.
// An offset on a boundary stays, and one past the end becomes the length under either bias.
TEST(RopeExt, ClipOffset)
{
    const std::string euro = "\xE2\x82\xAC"
                             "abcdefg"; // 10 bytes
    struct Case {
        const std::string* text;
        std::uint64_t in;
        Bias bias;
        std::uint64_t out;
    };
    const std::vector<Case> cases = {
        { &euro, 1, Bias::Left, 0 },
        { &euro, 1, Bias::Right, 3 },
        { &euro, 100, Bias::Left, 10 },
        { &euro, 100, Bias::Right, 10 },
        { &euro, 3, Bias::Left, 3 },
        { &kAstral, 3, Bias::Left, 1 },
        { &kAstral, 3, Bias::Right, 5 },
        { &kCrlf, 3, Bias::Left, 3 }, // between CR and LF is a character boundary
        { &kEmpty, 5, Bias::Right, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RopeExt::clip_offset(Rope(*c.text), bytes(c.in), c.bias), bytes(c.out)) << *c.text << " @" << c.in;
}

// The column is counted in bytes from the start of the row: offset 7 in kMulti lies in row 1,
// which starts at 5, giving column 2. An offset inside a character is first moved back to its
// start, and one past the end is treated as the end.
TEST(RopeExt, OffsetToPoint)
{
    struct Case {
        const std::string* text;
        std::uint64_t in;
        std::uint64_t row, column;
    };
    const std::vector<Case> cases = {
        { &kEmpty, 5, 0, 0 },
        { &kAscii, 2, 0, 2 },
        { &kAscii, 3, 1, 0 },
        { &kCrlf, 3, 0, 3 },
        { &kCrlf, 4, 1, 0 },
        { &kCrlf, 6, 1, 2 },
        { &kMulti, 2, 0, 1 }, // inside the euro sign
        { &kMulti, 7, 1, 2 },
        { &kMulti, 99, 1, 3 },
        { &kAstral, 9, 1, 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RopeExt::offset_to_point(Rope(*c.text), bytes(c.in)), (Point { rows(c.row), bytes(c.column) }))
            << *c.text << " @" << c.in;
    }
}

// Here the column counts characters, so (0, 2) in kMulti passes a (1 byte) and the euro sign (3
// bytes) and lands on 4. A column too large stops at the end of its row, while a row too large
// goes to the end of the text.
TEST(RopeExt, CharPointToOffset)
{
    struct Case {
        const std::string* text;
        std::uint64_t row, column;
        std::uint64_t out;
    };
    const std::vector<Case> cases = {
        { &kEmpty, 0, 3, 0 },
        { &kEmpty, 1, 0, 0 },
        { &kCrlf, 0, 9, 3 }, // past the row's end: after the CR, before the LF
        { &kCrlf, 0, 2, 2 },
        { &kCrlf, 1, 1, 5 },
        { &kCrlf, 5, 0, 6 },
        { &kMulti, 0, 1, 1 },
        { &kMulti, 0, 2, 4 },
        { &kMulti, 1, 1, 7 },
        { &kAstral, 0, 2, 5 },
        { &kAstral, 1, 1, 11 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RopeExt::char_point_to_offset(Rope(*c.text), rows(c.row), chars(c.column)), bytes(c.out))
            << *c.text << " (" << c.row << ", " << c.column << ")";
    }
}

// The column is counted in UTF-16 units: before offset 6 in kAstral lie a (1), the emoji (2) and b
// (1), which gives column 4.
TEST(RopeExt, OffsetToPosition)
{
    struct Case {
        const std::string* text;
        std::uint64_t in;
        std::uint64_t row, column;
    };
    const std::vector<Case> cases = {
        { &kEmpty, 0, 0, 0 },
        { &kSmiley, 5, 0, 3 },
        { &kSmiley, 3, 0, 1 }, // inside the four-byte character: its start
        { &kAstral, 6, 0, 4 },
        { &kAstral, 7, 1, 0 },
        { &kAstral, 11, 1, 2 },
        { &kAstral, 50, 1, 2 },
        { &kMulti, 4, 0, 2 },
        { &kMulti, 8, 1, 2 },
        { &kCrlf, 3, 0, 3 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RopeExt::offset_to_position(Rope(*c.text), bytes(c.in)),
            (Position { rows(c.row), utf16(c.column) }))
            << *c.text << " @" << c.in;
    }
}

// These count units from the start of the text, line breaks included, not from the start of a row.
// Offset 5 in kSmiley follows a (1 unit) and the emoji (2 units), so it is 3.
TEST(RopeExt, Utf16Conversions)
{
    const std::vector<OffsetCase> to_utf16 = {
        { &kEmpty, 3, 0 },
        { &kSmiley, 5, 3 },
        { &kSmiley, 3, 1 },
        { &kSmiley, 6, 4 },
        { &kSmiley, 100, 4 },
        { &kMulti, 4, 2 },
        { &kAstral, 11, 7 },
        { &kCrlf, 4, 4 },
    };
    for (const OffsetCase& c : to_utf16)
        EXPECT_EQ(RopeExt::offset_to_utf16(Rope(*c.text), bytes(c.in)), utf16(c.out)) << *c.text << " @" << c.in;

    // Unit 2 falls in the middle of the emoji and goes back to byte 1, the same answer as unit 1,
    // so not every unit survives a round trip.
    const std::vector<OffsetCase> from_utf16 = {
        { &kEmpty, 2, 0 },
        { &kSmiley, 1, 1 },
        { &kSmiley, 2, 1 }, // between the two surrogates
        { &kSmiley, 3, 5 },
        { &kSmiley, 4, 6 },
        { &kSmiley, 9, 6 },
        { &kMulti, 2, 4 },
        { &kAstral, 6, 7 },
        { &kCrlf, 3, 3 },
    };
    for (const OffsetCase& c : from_utf16)
        EXPECT_EQ(RopeExt::offset_from_utf16(Rope(*c.text), utf16(c.in)), bytes(c.out)) << *c.text << " #" << c.in;
}

// A character is returned only at its first byte; an offset inside it or at the end of the text
// gives none.
TEST(RopeExt, CharAtAndMaskedOffset)
{
    Rope multi(kMulti);
    EXPECT_EQ(RopeExt::char_at(multi, bytes(0)), U'a');
    EXPECT_EQ(RopeExt::char_at(multi, bytes(1)), U'\u20AC');
    EXPECT_EQ(RopeExt::char_at(multi, bytes(2)), std::nullopt);
    EXPECT_EQ(RopeExt::char_at(multi, bytes(8)), std::nullopt);
    EXPECT_EQ(RopeExt::char_at(Rope(kAstral), bytes(1)), U'\U0001F600');

    // Each character before the offset counts as three bytes in the masked text. Unlike the
    // conversions above, an offset inside a character counts that character in full: offset 2, in
    // the middle of ñ, gives 6 and not 3.
    Rope masked("a\xC3\xB1");
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = { { 0, 0 }, { 1, 3 }, { 2, 6 }, { 3, 6 }, { 9, 6 } };
    for (auto [in, out] : cases)
        EXPECT_EQ(RopeExt::masked_offset(masked, bytes(in)), bytes(out)) << in;
}

// A step at either end of the text stays where it is, and an offset past the end counts as the
// end, so stepping back from 60 in kCrlf gives 5. From inside a character, stepping back stops at
// the start of that same character: 3 in kAstral gives 1, not 0.
TEST(RopeExt, GraphemeSteps)
{
    // The e and its combining accent (2 bytes) form one cluster of 3 bytes, so stepping from 0
    // passes both.
    const std::string accent = "e\xCC\x81x";
    const std::vector<OffsetCase> next = {
        { &kEmpty, 0, 0 },
        { &kCrlf, 0, 1 },
        { &kCrlf, 2, 4 }, // CR LF is one cluster
        { &kCrlf, 6, 6 },
        { &kCrlf, 60, 6 },
        { &accent, 0, 3 },
        { &kAstral, 1, 5 },
        { &kAstral, 2, 5 }, // inside a character: from its start
    };
    for (const OffsetCase& c : next)
        EXPECT_EQ(RopeExt::next_grapheme_boundary(Rope(*c.text), bytes(c.in)), bytes(c.out)) << *c.text << " @" << c.in;

    const std::vector<OffsetCase> prev = {
        { &kEmpty, 0, 0 },
        { &kCrlf, 4, 2 },
        { &kCrlf, 3, 2 },
        { &kCrlf, 60, 5 },
        { &accent, 3, 0 },
        { &kAstral, 3, 1 },
        { &kAstral, 1, 0 },
    };
    for (const OffsetCase& c : prev)
        EXPECT_EQ(RopeExt::prev_grapheme_boundary(Rope(*c.text), bytes(c.in)), bytes(c.out)) << *c.text << " @" << c.in;
}

// Letters, digits and underscores form a word, including those outside ASCII. An offset just after
// a word still finds it, but the end of the text finds none, even straight after "bar". With a
// space on both sides of the offset there is no word either.
TEST(RopeExt, WordAt)
{
    struct Case {
        std::string text;
        std::uint64_t in;
        std::optional<ByteRange> out;
    };
    auto range = [](std::uint64_t a, std::uint64_t b) { return std::optional<ByteRange>({ bytes(a), bytes(b) }); };
    const std::vector<Case> cases = {
        { "let foo_1 = 2", 6, range(4, 9) },
        { "foo bar", 3, range(0, 3) }, // just after a word
        { "foo bar", 4, range(4, 7) },
        { "foo bar", 7, std::nullopt },
        { "a_b1", 2, range(0, 4) },
        { "x  y", 2, std::nullopt },
        { "", 0, std::nullopt },
        { "h\xC3\xA9llo w", 2, range(0, 6) }, // inside é
        { "x \xD9\xA3\xE2\x85\xA2", 3, range(2, 7) }, // Arabic-Indic three (Nd), Roman numeral three (Nl)
    };
    for (const Case& c : cases)
        EXPECT_EQ(RopeExt::word_at(Rope(c.text), bytes(c.in)), c.out) << c.text << " @" << c.in;
}

// Moving forward skips white space and stops at the end of the next segment; moving back skips it
// and stops at a segment's start. Punctuation is a segment of its own: from 8 the caret passes
// just the comma to 9, and from 10 it goes back over the space to the comma's start at 8.
TEST(RopeExt, WordMovement)
{
    Rope text("foo  bar, baz");
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> next = { { 0, 3 }, { 3, 8 }, { 8, 9 }, { 9, 13 }, { 13, 13 } };
    for (auto [in, out] : next)
        EXPECT_EQ(next_word_end(text, bytes(in)), bytes(out)) << "next from " << in;
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> prev = { { 13, 10 }, { 10, 8 }, { 8, 5 }, { 5, 0 }, { 0, 0 } };
    for (auto [in, out] : prev)
        EXPECT_EQ(previous_word_start(text, bytes(in)), bytes(out)) << "previous from " << in;

    // A full stop between letters does not end a word under UAX #29, so the step runs through to
    // the space at 7.
    EXPECT_EQ(next_word_end(Rope("bar.baz qux"), bytes(0)), bytes(7));
    // Only white space after the caret: the end; line breaks count as white space.
    EXPECT_EQ(next_word_end(Rope("ab \r\n  "), bytes(2)), bytes(7));
    // With nothing but white space before the caret, the step goes to the start of the text,
    // across the line feed.
    EXPECT_EQ(previous_word_start(Rope(" \n ab"), bytes(3)), bytes(0));
    // Inside a four-byte character the caret starts from the character's start.
    EXPECT_EQ(next_word_end(Rope(kSmiley), bytes(3)), bytes(5));
}

// The range is a run of characters of one kind around the offset, so a run of spaces is selected
// as well as a word. The run is limited on both sides: in 300 letters, offset 150 takes 128
// characters before it, its own and 128 after it, giving 22..279. At the end of the text there is
// no character to start from, hence none.
TEST(RopeExt, WordRangeForSelection)
{
    struct Case {
        std::string text;
        std::uint64_t in;
        std::optional<ByteRange> out;
    };
    auto range = [](std::uint64_t a, std::uint64_t b) { return std::optional<ByteRange>({ bytes(a), bytes(b) }); };
    const std::vector<Case> cases = {
        { "a  b", 1, range(1, 3) },
        { "x,y", 1, range(1, 2) },
        { std::string(300, 'q'), 150, range(22, 279) },
        { "ab\r\ncd", 2, range(2, 3) },
        { "ab", 2, std::nullopt },
        { "caf\xC3\xA9\xC3\x97x y", 1, range(0, 8) }, // é and × lie in the word ranges
        { "\xCE\xB1\xCE\xB2", 0, range(0, 2) }, // Greek is punctuation here: one character
    };
    for (const Case& c : cases)
        EXPECT_EQ(word_range_at(Rope(c.text), bytes(c.in)), c.out) << c.text << " @" << c.in;

    // The no-break space is white space here. A line feed or a punctuation mark does not extend
    // even to another of its own kind, so each is selected alone.
    EXPECT_EQ(char_kind(U'\u00A0'), CharKind::Whitespace);
    EXPECT_EQ(char_kind(U'\n'), CharKind::Newline);
    EXPECT_FALSE(char_kind_continues(CharKind::Newline, U'\n'));
    EXPECT_FALSE(char_kind_continues(CharKind::Punctuation, U','));
}

// The empty range 2..2 lies inside the euro sign at 1..4 and widens to all of it, so what looks
// like an insertion replaces the character. The second edit's end, 50, is cut to the length.
TEST(RopeExt, ReplaceWidensToCharacters)
{
    Rope text("a\xE2\x82\xAC"
              "b");
    RopeExt::replace(text, { bytes(2), bytes(2) }, "x");
    EXPECT_EQ(rope_to_string(text), "axb");
    RopeExt::replace(text, { bytes(1), bytes(50) }, "yz");
    EXPECT_EQ(rope_to_string(text), "ayz");
    EXPECT_EQ(rope_slice_to_string(text, { bytes(1), bytes(3) }), "yz");
}

TEST(RopeExt, CharPointAdapters)
{
    Rope crlf(kCrlf);
    // The first edit runs from row 0, character 1 (byte 1) to row 1, character 1 (row start 4 plus
    // 1, byte 5). The second names a row past the end and becomes an empty range at 6.
    auto edits = char_point_edits_to_offsets(crlf,
        { { { rows(0), chars(1) }, { rows(1), chars(1) }, "X" }, { { rows(5), chars(0) }, { rows(5), chars(0) }, "" } });
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0].range, (ByteRange { bytes(1), bytes(5) }));
    EXPECT_EQ(edits[0].text, "X");
    EXPECT_EQ(edits[1].range, (ByteRange { bytes(6), bytes(6) }));

    // Each row takes 3 bytes with its LF, so row r starts at 3r. That makes the first range 3..28
    // and the last one 10..15.
    Rope lines("r0\nr1\nr2\nr3\nr4\nr5\nr6\nr7\nr8\nr9");
    std::vector<CharPointRange<int>> ranges = {
        { { rows(1), chars(0) }, { rows(9), chars(1) }, 1 }, // spans the window: kept whole
        { { rows(0), chars(0) }, { rows(1), chars(0) }, 2 }, // ends before the window
        { { rows(4), chars(2) }, { rows(4), chars(2) }, 3 }, // empty
        { { rows(4), chars(2) }, { rows(4), chars(9) }, 4 }, // end clamps onto the start
        { { rows(6), chars(0) }, { rows(7), chars(0) }, 5 }, // starts after the window
        { { rows(3), chars(1) }, { rows(5), chars(0) }, 6 },
    };
    // Ranges outside the window and those that turn out empty are dropped; the rest keep their
    // order, their payload and their full extent, even beyond the window. The fourth range counts
    // as empty only after its column 9 is cut to the row's end, where it also starts.
    auto visible = visible_char_ranges_to_offsets(lines, ranges, rows(3), rows(5));
    ASSERT_EQ(visible.size(), 2u);
    EXPECT_EQ(visible[0].payload, 1);
    EXPECT_EQ(visible[0].range, (ByteRange { bytes(3), bytes(28) }));
    EXPECT_EQ(visible[1].payload, 6);
    EXPECT_EQ(visible[1].range, (ByteRange { bytes(10), bytes(15) }));
}

namespace {

// Clamp moves a position to a place that exists; Exact answers only when the position is already
// such a place. Row 5 in "ab\ncd" clamps to the last row and keeps its column, so (5, 1) becomes
// byte 3 + 1 = 4, while Exact gives none.
TEST(RopeExt, ProtocolPositionsToOffsetsUnderBothRules)
{
    const std::string two_rows = "ab\ncd";
    const std::string crlf_row = "x\r\ny";
    struct Case {
        const std::string* text;
        std::uint64_t row;
        std::uint64_t column;
        std::optional<std::uint64_t> clamped;
        std::optional<std::uint64_t> exact;
        CharPoint point; // clamped, in characters
    } cases[] = {
        // a 😀 b LF 😀: the second unit of the pair is no boundary
        { &kAstral, 0, 0, 0, 0, { rows(0), chars(0) } },
        { &kAstral, 0, 1, 1, 1, { rows(0), chars(1) } },
        { &kAstral, 0, 2, 1, std::nullopt, { rows(0), chars(1) } },
        { &kAstral, 0, 3, 5, 5, { rows(0), chars(2) } },
        { &kAstral, 0, 4, 6, 6, { rows(0), chars(3) } },
        { &kAstral, 0, 99, 6, std::nullopt, { rows(0), chars(3) } },
        { &kAstral, 1, 2, 11, 11, { rows(1), chars(1) } },
        // a line past the end goes to the last line, or nowhere
        { &two_rows, 5, 1, 4, std::nullopt, { rows(1), chars(1) } },
        { &kEmpty, 3, 3, 0, std::nullopt, { rows(0), chars(0) } },
        { &kEmpty, 0, 0, 0, 0, { rows(0), chars(0) } },
        // the CR belongs to its row: past the end means after it, before the LF
        { &crlf_row, 0, 5, 2, std::nullopt, { rows(0), chars(2) } },
        { &crlf_row, 0, 2, 2, 2, { rows(0), chars(2) } },
        // a € LF ñ b
        { &kMulti, 0, 2, 4, 4, { rows(0), chars(2) } },
        { &kMulti, 1, 1, 7, 7, { rows(1), chars(1) } },
    };
    for (const auto& c : cases) {
        Rope text(*c.text);
        Position position { rows(c.row), utf16(c.column) };
        auto clamped = RopeExt::position_to_offset(text, position, PositionRule::Clamp);
        auto exact = RopeExt::position_to_offset(text, position, PositionRule::Exact);
        // Clamp must answer for every case, the empty text included, and the dereference below
        // relies on it.
        ASSERT_TRUE(clamped);
        EXPECT_EQ(clamped->value, *c.clamped) << *c.text << " " << c.row << ":" << c.column;
        EXPECT_EQ(exact.has_value(), c.exact.has_value()) << *c.text << " " << c.row << ":" << c.column;
        // A failed EXPECT does not end the test, so both sides are checked before they are
        // dereferenced.
        if (exact && c.exact) {
            EXPECT_EQ(exact->value, *c.exact);
        }
        // The conversion to a character point follows the clamping rule, also where the exact one
        // gives none.
        EXPECT_EQ(RopeExt::position_to_char_point(text, position), c.point) << *c.text << " " << c.row << ":" << c.column;
        // Every exact position converts back to itself.
        if (exact) {
            EXPECT_EQ(RopeExt::offset_to_position(text, *exact), position);
        }
    }
}

// The bytes are x, CR, LF, y, CR, so only offset 2 lies between a CR and its LF. The lone CR at
// the end does not count, and offset 6, past the end, is simply false.
TEST(RopeExt, SplitsCrlfOnlyBetweenTheTwo)
{
    Rope text("x\r\ny\r");
    for (std::uint64_t offset = 0; offset <= 6; ++offset)
        EXPECT_EQ(RopeExt::splits_crlf(text, bytes(offset)), offset == 2) << offset;
}

} // namespace
