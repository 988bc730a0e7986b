// The embedded codicon font and name table.
#include <gtest/gtest.h>

#include "ui-components/codicons.hpp"
#include "base/utf8.hpp"

namespace {

using namespace ui_components;

TEST(Codicons, NamesMapToPrivateUseCharacters)
{
    auto account = codicon("account");
    ASSERT_TRUE(account);
    auto decoded = base::utf8::decode(*account, 0);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->code_point, 0xEB99u);
    EXPECT_TRUE(codicon("arrow-left"));
    EXPECT_FALSE(codicon("short_name"));
    EXPECT_FALSE(codicon("no-such-icon"));
    EXPECT_EQ(codicon("ellipsis-vertical"), codicon("kebab-vertical"));
    // A glyph narrower than its box is moved right so that its outline sits in the middle.
    EXPECT_EQ(codicon_centring_shift(16, 1, 12), 1.0f);
    EXPECT_EQ(codicon_centring_shift(16, 0, 16), 0.0f);
    // The font is a TrueType file.
    auto font = codicon_font_bytes();
    ASSERT_GT(font.size(), 4u);
    EXPECT_EQ(std::to_integer<int>(font[0]), 0);
    EXPECT_EQ(std::to_integer<int>(font[1]), 1);
}

TEST(Codicons, TableLinesWithoutACharacterAddNothingAndLaterLinesWin)
{
    auto map = parse_codicon_table("short_name,character,unicode\na,x,1\nbroken\nb,y,2\na,z,3\n");
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map["a"], "z");
    EXPECT_EQ(map["b"], "y");
}

} // namespace
