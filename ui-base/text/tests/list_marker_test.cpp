// List item markers: decimal and letter numbering with their overflow, bullets by depth.
#include <gtest/gtest.h>

#include "ui-base/text/list_marker.hpp"

using namespace ui_base::text;

TEST(ListMarker, NumbersInDecimalAndLetters)
{
    struct Case {
        std::optional<uint32_t> start;
        uint64_t index;
        Numbering numbering;
        std::string marker;
    };
    const Case cases[] = {
        { std::nullopt, 0, Numbering::Decimal, "1. " },
        { 3, 1, Numbering::Decimal, "4. " },
        // A list starting at 0 counts in decimal whatever its style.
        { 0, 2, Numbering::LowerLetters, "2. " },
        { std::nullopt, 0, Numbering::LowerLetters, "a. " },
        { std::nullopt, 25, Numbering::LowerLetters, "z. " },
        { std::nullopt, 26, Numbering::LowerLetters, "aa. " },
        { std::nullopt, 701, Numbering::LowerLetters, "zz. " },
        { std::nullopt, 702, Numbering::UpperLetters, "AAA. " },
        // Overflow stops at the largest 32-bit number.
        { 4294967290u, 10, Numbering::Decimal, "4294967295. " },
        { std::nullopt, uint64_t(1) << 40, Numbering::Decimal, "4294967295. " },
    };
    for (const auto& c : cases)
        EXPECT_EQ(numbered_marker(c.start, c.index, c.numbering), c.marker) << c.index;
}

TEST(ListMarker, BulletsByDepth)
{
    const char* const want[] = { "\xE2\x80\xA2 ", "\xE2\x97\xA6 ", "\xE2\x96\xAA ", "\xE2\x80\xA3 ", "\xE2\x81\x83 ",
                                 "\xE2\x81\x83 " };
    for (uint64_t d = 0; d < 6; ++d)
        EXPECT_EQ(bullet_marker(d), want[d]) << d;
}
