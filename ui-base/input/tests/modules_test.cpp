// The support modules of the input on their own: snippet expansion and tab stops, masks'
// raw values, and accessibility runs.
#include <gtest/gtest.h>

#include "ui-base/input/a11y_text.hpp"
#include "ui-base/input/mask_pattern.hpp"
#include "ui-base/input/snippets.hpp"
#include "ui-base/input/tab_stops.hpp"

namespace {

using namespace ui_base::input;
using ::text::ByteCount;
using ::text::ByteRange;
using ::text::Rope;

// Ranges are half-open byte offsets into the text, so r(4, 4) is an empty range at offset 4.
ByteRange r(std::uint64_t a, std::uint64_t b) { return { ByteCount(a), ByteCount(b) }; }

// One row of the expansion table. The stops map a tab stop's number to its ranges in the expanded
// text, one range for each place the number occurs.
struct SnippetCase {
    const char* snippet;
    const char* text;
    std::map<std::uint32_t, std::vector<ByteRange>> stops;
};

TEST(Snippets, ExpansionTable)
{
    constexpr auto fin = snippets::final_stop;
    // Each row also expects a final stop. A snippet without $0 gets it at the end of its text:
    // "UNKNOWN UNKNOWN x" is 7 + 1 + 7 + 1 + 1 bytes, hence 17. The first occurrence of a stop
    // fixes its text, so "$1${1:foo}" stays empty although a default follows. A number too large
    // for the 32-bit key is kept as plain text without its dollar sign.
    const SnippetCase cases[] = {
        { "$1 $0 $1", "  ", { { 1, { r(0, 0), r(2, 2) } }, { fin, { r(1, 1) } } } },
        { "${1:foo}$1", "foofoo", { { 1, { r(0, 3), r(3, 6) } }, { fin, { r(6, 6) } } } },
        { "$1${1:foo}", "", { { 1, { r(0, 0), r(0, 0) } }, { fin, { r(0, 0) } } } },
        { "${1|a,b|}", "a", { { 1, { r(0, 1) } }, { fin, { r(1, 1) } } } },
        { "${1:a ${2:b}}", "a b", { { 1, { r(0, 3) } }, { 2, { r(2, 3) } }, { fin, { r(3, 3) } } } },
        { "$UNKNOWN ${UNKNOWN} ${UNKNOWN:x}", "UNKNOWN UNKNOWN x", { { fin, { r(17, 17) } } } },
        { "$99999999999", "99999999999", { { fin, { r(11, 11) } } } },
        { "$ ${ x \\$ \\\\ \\}", "$ ${ x $ \\ }", { { fin, { r(12, 12) } } } },
        { "${TM_FILENAME}", "main.cpp", { { fin, { r(8, 8) } } } },
    };
    for (const auto& c : cases) {
        auto e = snippets::Snippet::expand(c.snippet, { { "TM_FILENAME", "main.cpp" } });
        EXPECT_EQ(e.text, c.text) << c.snippet;
        EXPECT_EQ(e.stops, c.stops) << c.snippet;
    }
    // The escaped comma belongs to the second choice instead of starting a third.
    auto choice = snippets::Snippet::expand("${1|one,t\\,wo|}", {});
    EXPECT_EQ(choice.choices.at(1), (std::vector<std::string> { "one", "t,wo" }));
    // A choice list that is never closed still expands to its first entry.
    auto open = snippets::Snippet::expand("${1|a,b", {});
    EXPECT_EQ(open.text, "a");
}

TEST(TabStops, FollowEditGrowsTheCurrentStopAndDropsOverlappedRanges)
{
    tab_stops::TabStops stops;
    // Three stops meet the insertion at 4. The current one takes the new text in and becomes 4 to
    // 6, the empty range of stop 2 at the same offset is pushed to 6, and ranges further on shift
    // by 2.
    stops.stops = { { 1, { r(4, 4) } }, { 2, { r(4, 4), r(8, 10) } }, { 3, { r(5, 9) } } };
    stops.current = 1;
    ASSERT_TRUE(stops.follow_edit(r(4, 4), ByteCount(2)));
    EXPECT_EQ(stops.stops.at(1), (std::vector<ByteRange> { r(4, 6) }));
    EXPECT_EQ(stops.stops.at(2), (std::vector<ByteRange> { r(6, 6), r(10, 12) }));
    EXPECT_EQ(stops.stops.at(3), (std::vector<ByteRange> { r(7, 11) }));
    // An edit at 0 lies outside the current stop, which is answered with false.
    EXPECT_FALSE(stops.follow_edit(r(0, 0), ByteCount(1)));
    stops.current = 3;
    // Removing 9 to 11 stays inside stop 3 at 7 to 11 but cuts into stop 2's range at 10 to 12.
    // The check below passes whether only that range is gone or the whole stop.
    ASSERT_TRUE(stops.follow_edit(r(9, 11), ByteCount(0)));
    EXPECT_FALSE(stops.stops.contains(2) && stops.stops.at(2).size() == 2);
}

TEST(Masks, RawValuesPlaceholdersAndNormalisation)
{
    using namespace mask_pattern;
    MaskPattern phone(PatternMask { { MaskToken::Literal('('), MaskToken::Digit(), MaskToken::Digit(), MaskToken::Literal(')') } });
    EXPECT_EQ(phone.placeholder(), "(__)");
    EXPECT_EQ(phone.unmask("(12)"), "12");
    MaskPattern number(NumberMask { std::nullopt, U',' });
    // Group separators and trailing zeros of the fraction go, but the decimal point stays even
    // when no fraction digit is left, as the next check shows.
    EXPECT_EQ(number.unmask("1,212.500"), "1212.5");
    EXPECT_EQ(number.unmask("3.000"), "3.");
    EXPECT_FALSE(number.placeholder());
    // Three multi-byte characters come out as an ASCII digit, minus and point, and the line break
    // is dropped.
    EXPECT_EQ(number.clean_inserted("\xEF\xBC\x91\xE2\x88\x92\xE3\x80\x82\n"), "1-.");
    EXPECT_EQ(shortest_decimal(5.0), "5");
    EXPECT_EQ(shortest_decimal(2.5), "2.5");
    EXPECT_FALSE(number.accepts("1.2.3"));
    EXPECT_FALSE(number.accepts("1-2"));
    EXPECT_TRUE(number.accepts("-1,234.5"));
}

TEST(AccessibilityText, RunsPerLineWithWordStartsAndLongLinesCut)
{
    using namespace a11y_text;
    // Empty text still yields one run, so the selection has a run to point into.
    auto empty = build(Rope(""), ByteCount(), ByteCount(), 1);
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->runs.size(), 1u);
    EXPECT_EQ(empty->selection, (TextSelection { 0, 0 }));

    // A CR LF pair counts as one character of length 2 and ends the first run.
    auto crlf = build(Rope("a\r\nb"), ByteCount(), ByteCount(), 1);
    ASSERT_EQ(crlf->runs.size(), 2u);
    EXPECT_EQ(crlf->runs[0].character_lengths, (std::vector<std::uint8_t> { 1, 2 }));
    // A final line break opens an empty second run. Index 2 is both the end of the first run and
    // the start of the second, and locate picks the second.
    auto trailing = build(Rope("a\n"), ByteCount(), ByteCount(2), 1);
    ASSERT_EQ(trailing->runs.size(), 2u);
    EXPECT_EQ(trailing->runs[1].first_character_index, 2u);
    EXPECT_EQ(locate(trailing->runs, 2), (std::pair<std::size_t, std::uint64_t> { 1, 0 }));

    auto words = build(Rope("  foo bar"), ByteCount(5), ByteCount(2), 1);
    EXPECT_EQ(words->runs[0].word_starts, (std::vector<std::uint8_t> { 2, 6 }));
    EXPECT_EQ(words->selection, (TextSelection { 5, 2 }));

    // A run holds at most 255 characters, so 300 split into 255 and 45, and 511 into 255, 255 and
    // 1.
    auto long_line = build(Rope(std::string(300, 'x')), ByteCount(), ByteCount(), 1);
    ASSERT_EQ(long_line->runs.size(), 2u);
    EXPECT_EQ(long_line->runs[1].first_character_index, 255u);
    EXPECT_TRUE(long_line->runs[0].continues);
    EXPECT_EQ(build(Rope(std::string(511, 'x')), ByteCount(), ByteCount(), 1)->runs.size(), 3u);

    std::string combining = "a";
    for (int i = 0; i < 130; ++i)
        combining += "\xCC\x81"; // 261 bytes in one grapheme
    // A character's length is stored in one byte, which cannot hold 261, so no result is built.
    EXPECT_FALSE(build(Rope(combining), ByteCount(), ByteCount(), 1));

    // Above the window only the bytes around the focus are converted.
    std::string big(10000, 'y');
    // The window is 4096 bytes centred on the focus, here 2952 to 7048. The focus becomes index
    // 2048, and the anchor at 0 lies before the window and is clamped to its start.
    auto windowed = build_windowed(Rope(big), ByteCount(0), ByteCount(5000), 1);
    ASSERT_TRUE(windowed);
    EXPECT_EQ(windowed->runs.front().first_character_index, 0u);
    std::uint64_t chars = 0;
    for (const auto& run : windowed->runs)
        chars += run.character_lengths.size();
    EXPECT_EQ(chars, 4096u);
    EXPECT_EQ(windowed->selection, (TextSelection { 0, 2048 }));
}

} // namespace
