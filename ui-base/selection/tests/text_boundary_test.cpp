/*
 * Checks how byte offsets into UTF-8 text widen to words and to lines, and how single characters
 * are classed.
 */
#include "ui-base/selection/text_boundary.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace ui_base::text_boundary;

std::string unit(std::string_view text, std::size_t index)
{
    auto r = word_at(text, index);
    return r ? std::string(text.substr(r->start, r->end - r->start)) : std::string("<none>");
}

TEST(TextBoundary, WordsByCharacterClass)
{
    struct Case {
        std::string_view text;
        std::size_t index;
        std::string_view expected;
    };
    // Indexes count bytes: "Ä" takes two, so 3 is the "g", and "漢" takes three, so 3 starts "字".
    const Case cases[] = {
        { "say foo_bar2 now", 6, "foo_bar2" },
        { "foo-bar", 1, "foo" },
        { "foo-bar", 3, "-" },
        { "a   b", 2, "   " },
        { "x\ny", 1, "\n" },
        { "Ärger über Öl", 3, "Ärger" }, // Latin-1 and Latin Extended letters
        { "слово дело", 4, "слово" }, // Cyrillic, index inside a character snaps back
        { "漢字", 3, "字" }, // Han characters are one unit each
        { "abc", 3, "<none>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(unit(c.text, c.index), c.expected) << c.text << " @" << c.index;
}

TEST(TextBoundary, LongWordsAreCutAt128CharactersEachWay)
{
    std::string word(300, 'a');
    auto r = word_at(word, 150);
    ASSERT_TRUE(r);
    // The range runs from 22 to 279: 128 characters before the index, the one at it and 128 after.
    EXPECT_EQ(r->start, 150u - 128);
    EXPECT_EQ(r->end, 151u + 128);
}

TEST(TextBoundary, LinesBetweenLineFeeds)
{
    // The line feeds are bytes 1 and 4 and belong to no range; index 6 is the text's end.
    std::string_view text = "a\nbc\nd";
    EXPECT_EQ(line_at(text, 3), (ByteRange { 2, 4 }));
    EXPECT_EQ(line_at(text, 2), (ByteRange { 2, 4 }));
    EXPECT_EQ(line_at(text, 4), (ByteRange { 2, 4 })); // on the line feed itself
    EXPECT_EQ(line_at(text, 0), (ByteRange { 0, 1 }));
    EXPECT_EQ(line_at(text, 6), (ByteRange { 5, 6 }));
    EXPECT_EQ(char_class(U'\u00a0'), CharClass::Whitespace);
    EXPECT_EQ(char_class(U'\u0301'), CharClass::Word); // combining marks join words
    EXPECT_EQ(char_class(U'.'), CharClass::Other);
}

} // namespace
