/*
 * Checks the rope's grapheme, word and ASCII line-break functions against ICU, which serves as the
 * reference. For graphemes and words, the same string goes into a Rope and into one flat buffer
 * read by ICU, and the two lists of byte offsets must agree in both directions. The generated text
 * is far from uniform, with clusters of one to eighteen bytes, so offsets cannot agree by chance.
 * The line-break test needs no rope: it feeds many short ASCII strings to both sides and compares
 * the interior breaks.
 */
#include "text/segmentation.hpp"

#include <gtest/gtest.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <random>
#include <string>
#include <vector>

using namespace text;

namespace {

// Boundaries ICU finds in the same text held in one contiguous buffer.
std::vector<std::int32_t> flat_boundaries(UBreakIteratorType type, const std::string& text)
{
    // ICU calls return at once when the status they are given already holds a failure, so the
    // single check after the last call covers all three.
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    UBreakIterator* it = ubrk_open(type, "", nullptr, 0, &status);
    ubrk_setUText(it, ut, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    std::vector<std::int32_t> out;
    // ubrk_first yields 0 and the last boundary is the text's size, so the list holds both ends.
    // The tests rely on that when they pair neighbours or seed their own lists.
    for (std::int32_t b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it))
        out.push_back(b);
    ubrk_close(it);
    utext_close(ut);
    return out;
}

// Clusters of many kinds, several bytes each, so that chunk borders fall inside clusters.
std::string mixed_text(std::size_t approx_bytes)
{
    const std::vector<std::string> clusters = {
        "e\xCC\x81", // e + combining acute
        "\r\n",
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", // family ZWJ sequence
        "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", // flag DE
        "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", // Hangul jamo L V T
        "word", " ", "foo.bar", "\xE2\x82\xAC", "42",
    };
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 rng(99);
    std::uniform_int_distribution<std::size_t> pick(0, clusters.size() - 1);
    std::string out;
    // Clusters are appended whole, so the text may run past approx_bytes by part of one cluster
    // but never ends in the middle of a UTF-8 sequence.
    while (out.size() < approx_bytes)
        out += clusters[pick(rng)];
    return out;
}

} // namespace

TEST(Segmentation, GraphemeStepsAcrossChunksMatchIcuOnContiguousText)
{
    std::string text = mixed_text(12000);
    Rope rope(text);
    std::vector<std::int32_t> expected = flat_boundaries(UBRK_CHARACTER, text);
    // Keeps the loop below from passing without having compared anything much.
    ASSERT_GT(expected.size(), 100u);
    // For each pair of neighbouring boundaries, stepping forward from the left one must land on
    // the right one, and stepping back must return.
    for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
        auto next = next_grapheme_boundary(rope, bytes(static_cast<std::uint64_t>(expected[i])));
        ASSERT_TRUE(next);
        ASSERT_EQ(next->value, static_cast<std::uint64_t>(expected[i + 1])) << "after " << expected[i];
        auto prev = prev_grapheme_boundary(rope, bytes(static_cast<std::uint64_t>(expected[i + 1])));
        ASSERT_TRUE(prev);
        ASSERT_EQ(prev->value, static_cast<std::uint64_t>(expected[i])) << "before " << expected[i + 1];
    }
}

TEST(Segmentation, WordSegmentsMatchIcuInBothDirections)
{
    std::string text = mixed_text(9000);
    Rope rope(text);
    std::vector<std::int32_t> expected = flat_boundaries(UBRK_WORD, text);

    // Seeded with 0 because only segment ends are collected. The check on each start proves that
    // segments touch, with no gap or overlap.
    std::vector<std::int32_t> forward { 0 };
    ASSERT_TRUE(visit_word_segments(rope, Direction::Forward, [&](ByteRange segment) {
        EXPECT_EQ(segment.start.value, static_cast<std::uint64_t>(forward.back()));
        forward.push_back(static_cast<std::int32_t>(segment.end.value));
        return true;
    }));
    EXPECT_EQ(forward, expected);

    // The mirror case: seeded with the text's end, and each start goes to the front, so the list
    // comes out ascending and can be compared directly.
    std::vector<std::int32_t> backward { static_cast<std::int32_t>(text.size()) };
    ASSERT_TRUE(visit_word_segments(rope, Direction::Backward, [&](ByteRange segment) {
        backward.insert(backward.begin(), static_cast<std::int32_t>(segment.start.value));
        return true;
    }));
    EXPECT_EQ(backward, expected);

    // The visitor stops the walk.
    int seen = 0;
    // The visitor returns true for 1 and 2 and false at 3, so a fourth call would show up in the
    // count.
    visit_word_segments(rope, Direction::Forward, [&](ByteRange) { return ++seen < 3; });
    EXPECT_EQ(seen, 3);
}

TEST(Segmentation, EmptyText)
{
    Rope empty;
    int seen = 0;
    // The comma expression counts the call and still returns true, so a count of 0 means the
    // visitor was not called, not that it stopped the walk.
    EXPECT_TRUE(visit_word_segments(empty, Direction::Forward, [&](ByteRange) { return ++seen, true; }));
    EXPECT_EQ(seen, 0);
}

TEST(Segmentation, AsciiLineBreaksAreTheOnesIcuFinds)
{
    if (!ascii_line_breaks_match_icu())
        GTEST_SKIP() << "the table was not compared with this ICU release; soft wrap asks ICU";
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::vector<std::uint32_t> ours;
    std::vector<std::uint32_t> icu;
    int differences = 0;
    auto compare = [&](const std::string& text) {
        UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
        ubrk_setUText(it, ut, &status);
        icu.clear();
        // The first ubrk_next already moves past offset 0, and the filter drops the end of the
        // text, so only breaks inside the text are compared.
        for (std::int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it))
            if (static_cast<std::size_t>(b) < text.size())
                icu.push_back(static_cast<std::uint32_t>(b));
        utext_close(ut);
        ours.clear();
        ascii_line_breaks(text, ours);
        // The counter rises only on a mismatch, and reports stop after ten so that a systematic
        // difference does not flood the output.
        if (ours != icu && ++differences <= 10)
            ADD_FAILURE() << "breaks differ in \"" << text << "\"";
    };

    // One character of each break class, in every order up to four: every rule's context.
    const std::string classes = " !\"a$%()},-/0|";
    for (std::size_t length = 1; length <= 4; ++length) {
        // An odometer over the 14 characters, lowest position first: at length 2, digits 13,0
        // carry to 0,1. Lengths 1 to 4 give 14 + 196 + 2744 + 38416 = 41370 strings.
        std::vector<std::size_t> digits(length, 0);
        for (;;) {
            std::string text;
            for (auto d : digits)
                text += classes[d];
            compare(text);
            std::size_t p = 0;
            while (p < length && ++digits[p] == classes.size())
                digits[p++] = 0;
            // The carry runs off the end only when every digit has wrapped to 0, that is, after
            // the last combination.
            if (p == length)
                break;
        }
    }
    // Longer contexts (runs of spaces, numbers with separators) and every printable character.
    std::mt19937 random(31);
    for (int i = 0; i < 20000; ++i) {
        // Lengths run from 1 to 60. Even rounds draw from 0x20 to 0x7E, odd rounds from the class
        // characters, which makes meaningful contexts more frequent.
        std::string text(random() % 60 + 1, ' ');
        const bool any = i % 2 == 0;
        for (auto& c : text)
            c = any ? static_cast<char>(0x20 + random() % 95) : classes[random() % classes.size()];
        compare(text);
    }
    for (const char* line : { "    let value_12 = compute(alpha, beta, \"text\") + 12; // filler words",
             "if (a->b[i] >= -1.5e-3 && !done) { return $x ? 'y' : \"z\"; }", "see http://example.com/a-b?c=1&d=2#frag, then -v --flag",
             "price: $(12,345.67)% or 3/4 of 10kg; x=-y; (  [ a ] )", "a .5 .b ( .1 \" .1 ) -a -- -1 +1 \\\\ ~ ^ ` | |x" })
        compare(line);
    ubrk_close(it);
}
