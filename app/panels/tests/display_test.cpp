#include <gtest/gtest.h>

#include "app/panels/display.hpp"

using namespace app::panels;

TEST(DisplaySafeName, ReplacesWhatCannotBeShownSafely)
{
    struct Row {
        std::string name;
        DisplayMode mode;
        std::string shown;
    };
    const Row rows[] = {
        { "plain.txt", DisplayMode::Strict, "plain.txt" },
        { "a\tb\n", DisplayMode::Strict, "a\u2409b\u240A" },
        { "a\tb\n", DisplayMode::Lenient, "a\tb\n" },
        { "del\x7F", DisplayMode::Strict, "del\u2421" },
        { "evil\u202Etxt.exe", DisplayMode::Strict, "evil⟨U+202E⟩txt.exe" },
        { "zero\u200Bwidth", DisplayMode::Strict, "zero⟨U+200B⟩width" },
        { "c1\u0085", DisplayMode::Strict, "c1⟨U+0085⟩" },
        { "tag\U000E0041", DisplayMode::Strict, "tag⟨U+E0041⟩" },
        { "\u2764\uFE0F", DisplayMode::Strict, "\u2764\uFE0F" },          // emoji presentation is fine
        { "a\uFE0F", DisplayMode::Strict, "a⟨U+FE0F⟩" },                  // but not after a letter
        { "\U0001F468\u200D\U0001F469", DisplayMode::Strict, "\U0001F468\u200D\U0001F469" }, // emoji sequence
        { "bad\xff", DisplayMode::Strict, "bad\uFFFD" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(display_safe_name(row.name, row.mode), row.shown) << row.name;
}

TEST(NameWarning, ByPriority)
{
    EXPECT_EQ(name_warning("ok"), std::nullopt);
    EXPECT_EQ(*name_warning("a\u202Eb\x01"), "Name contains characters that reverse the displayed text");
    EXPECT_EQ(*name_warning("a\x01\u200B"), "Name contains control characters");
    EXPECT_EQ(*name_warning("a\u200Bb"), "Name contains invisible characters");
    EXPECT_EQ(*name_warning("a\uFFFDb"), "Name is not valid Unicode; some characters cannot be shown");
}
