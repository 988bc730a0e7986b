/*
 * Pins the UTF-8 helpers to chosen byte sequences: which are valid, how malformed ones are
 * replaced, where text is cut and how byte offsets relate to UTF-16 units. Sizes and limits count
 * bytes, so é (2 bytes, 1 unit) and an emoji (4 bytes, 2 units) tell the two measures apart. The
 * continuation and white space classes are run over all 256 byte values.
 */
#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace {

namespace utf8 = base::utf8;

TEST(Utf8, Validity)
{
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        { "", true },
        { "plain", true },
        { "\xC3\xA9t\xC3\xA9", true },         // été
        { "\xF0\x9F\x98\x80", true },          // astral
        { "\xC0\xAF", false },                 // overlong
        { "\xED\xA0\x80", false },             // surrogate
        { "\xF4\x90\x80\x80", false },         // above U+10FFFF
        { "\xE2\x82", false },                 // truncated
        { "\x80", false },                     // stray continuation
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8::is_valid(c.text), c.valid) << c.text;
}

TEST(Utf8, LossyReplacesMaximalSubparts)
{
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one.
    EXPECT_EQ(utf8::lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // A truncated three-byte sequence is one replacement, not two.
    EXPECT_EQ(utf8::lossy("\xE2\x82" "x"), "\xEF\xBF\xBD" "x");
    EXPECT_EQ(utf8::lossy("ok"), "ok");
}

TEST(Utf8, TruncateCutsOnBoundaries)
{
    // é fills bytes 1 and 2, so a limit of 2 falls inside it and backs up to 1, while 3 ends right
    // after it.
    EXPECT_EQ(utf8::truncate("héllo", 2), "h");
    EXPECT_EQ(utf8::truncate("héllo", 3), "hé");
    // The ellipsis takes 3 of the 5 bytes, which leaves 2 for the text.
    EXPECT_EQ(utf8::truncate("abcdef", 5, "…"), "ab…");
    EXPECT_EQ(utf8::truncate("abc", 5, "…"), "abc");
}

TEST(Utf8, Utf16RoundTrip)
{
    std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";
    // One unit each for a, é and z, and a surrogate pair for the emoji.
    EXPECT_EQ(utf8::utf16_length(text), 5u);
    auto wide = utf8::to_utf16(text);
    EXPECT_EQ(wide.size(), 5u);
    EXPECT_EQ(utf8::from_utf16(wide), text);
    EXPECT_EQ(utf8::from_utf16(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

} // namespace

namespace {

TEST(Utf8, Utf16OffsetsLandOnTheCharacterThatHoldsThem)
{
    const std::string emoji_a = "\xF0\x9F\x98\x80" "a"; // U+1F600 (two units), then "a"
    struct Case {
        std::string text;
        std::size_t units;
        std::size_t byte;
    } cases[] = {
        { "", 0, 0 }, { "", 5, 0 }, { "abc", 0, 0 }, { emoji_a, 0, 0 }, { emoji_a, 1, 0 }, { emoji_a, 2, 4 },
        { emoji_a, 3, 5 }, { emoji_a, 99, 5 }, { "\xC3\xA9t\xC3\xA9", 2, 3 }, { "\xE2\x82\xAC!", 1, 3 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(base::utf8::utf16_to_byte_offset(c.text, c.units), c.byte) << c.text.size() << " bytes, " << c.units;
}

TEST(Utf8, ContinuationControlAndSpaceClasses)
{
    for (unsigned b = 0; b < 256; ++b)
        EXPECT_EQ(utf8::is_continuation(char(b)), b >= 0x80 && b <= 0xBF) << b;

    struct Case {
        char32_t cp;
        bool control;
    } cases[] = { { 0, true }, { 0x1F, true }, { ' ', false }, { '~', false }, { 0x7F, true },
                  { 0x80, true }, { 0x9F, true }, { 0xA0, false }, { 0x200B, false }, { 0x1F600, false } };
    // The cast is for printing: C++20 deletes the output of a char32_t to a narrow stream.
    for (const auto& c : cases)
        EXPECT_EQ(utf8::is_control(c.cp), c.control) << std::uint32_t(c.cp);

    std::string spaces;
    for (int c = 0; c < 256; ++c)
        if (utf8::is_ascii_space(char(c)))
            spaces += char(c);
    // Collected in byte order: 0x09 to 0x0D, then the space.
    EXPECT_EQ(spaces, "\t\n\v\f\r ");
}

} // namespace
