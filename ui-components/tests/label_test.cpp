#include "ui-components/label.hpp"

#include <gtest/gtest.h>

namespace ui_components {
namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(LabelTest, MatchRanges)
{
    struct Case {
        std::string text;
        HighlightsMatch match;
        Ranges expected;
    };
    const Case cases[] = {
        { "aaaa", HighlightsMatch::full("aa"), { { 0, 2 }, { 1, 3 }, { 2, 4 } } },
        { "save file", HighlightsMatch::prefix("Sav"), { { 0, 3 } } },
        { "file save", HighlightsMatch::prefix("sav"), {} },
        { "abc", HighlightsMatch::full(""), {} },
        { "ab", HighlightsMatch::full("abc"), {} },
        // İ lower-cases to "i̇" (three bytes): a match of "i" covers the whole İ, never a part.
        { "İx İy", HighlightsMatch::full("i"), { { 0, 2 }, { 4, 6 } } },
        { "İstanbul", HighlightsMatch::prefix("i̇s"), { { 0, 3 } } },
        // Ranges after a character whose lower case is longer or shorter land on the right bytes.
        { "İİab", HighlightsMatch::full("AB"), { { 4, 6 } } },
        { "\u212Aelvin", HighlightsMatch::full("elv"), { { 3, 6 } } }, // Kelvin sign: 3 bytes to 1
        { "ÄÖÜ äöü", HighlightsMatch::full("ö"), { { 2, 4 }, { 9, 11 } } },
    };
    for (const auto& c : cases) {
        auto ranges = match_ranges(CaseMapped::of(c.text), c.match.query, c.match.kind);
        EXPECT_EQ(ranges, c.expected) << c.text << " / " << c.match.query;
        for (auto [start, end] : ranges) {
            // Every range starts and ends on a character boundary of the shown text.
            EXPECT_TRUE(end <= c.text.size());
            EXPECT_NE(static_cast<unsigned char>(c.text[start]) & 0xC0, 0x80);
            if (end < c.text.size()) {
                EXPECT_NE(static_cast<unsigned char>(c.text[end]) & 0xC0, 0x80);
            }
        }
    }
}

TEST(LabelTest, MaskedTextIsOneBulletPerCharacter)
{
    EXPECT_EQ(Label("l", "abc").masked().displayed_text(), "•••");
    EXPECT_EQ(Label("l", "abc").secondary("x").masked().displayed_text(), "•••••");
    EXPECT_EQ(Label("l", "äß").masked().displayed_text(), "••");
    EXPECT_EQ(Label("l", "main").secondary("more").displayed_text(), "main more");
}

} // namespace
} // namespace ui_components
