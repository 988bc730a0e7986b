/*
 * Checks how file names are made fit to show and when they earn a warning. Tables pair a raw name
 * with its expected display text, and a second group also checks whether the result borrows the
 * input or owns a changed copy. The warning tests cover each kind of warning and which one wins
 * when several apply.
 */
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
    // Control characters become their picture symbols, 0x09 giving U+2409 and 0x7F giving U+2421,
    // while other hidden characters are spelled out as their code point. Lenient mode lets tab and
    // newline through. A byte that is not valid UTF-8 becomes U+FFFD.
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
    // Each of the first two mixed names holds two kinds of trouble, which fixes the order:
    // reversal before control, control before invisible.
    EXPECT_EQ(*name_warning("a\u202Eb\x01"), "Name contains characters that reverse the displayed text");
    EXPECT_EQ(*name_warning("a\x01\u200B"), "Name contains control characters");
    EXPECT_EQ(*name_warning("a\u200Bb"), "Name contains invisible characters");
    EXPECT_EQ(*name_warning("a\uFFFDb"), "Name is not valid Unicode; some characters cannot be shown");
}

TEST(SafeDisplayName, BorrowsTheNameWhenNothingNeedsEscaping)
{
    struct Row {
        std::string name;
        bool multi_line;
        bool borrowed;
        std::string shown;
    };
    // Joiners and variation selectors depend on their neighbours: U+200C stays between Arabic
    // letters but is escaped between Latin ones, and U+200D is escaped when no emoji follows it. A
    // real U+FFFD in the name is valid text and stays borrowed, whereas an invalid byte forces a
    // copy.
    const Row rows[] = {
        { "", false, true, "" },
        { "report.txt", false, true, "report.txt" },
        { "Отчёт 2026.txt", false, true, "Отчёт 2026.txt" },
        { "\u2764\uFE0F", false, true, "\u2764\uFE0F" },
        { "\u0628\u200C\u0628", false, true, "\u0628\u200C\u0628" }, // joiner between Arabic letters
        { "a\u200Cb", false, false, "a⟨U+200C⟩b" },
        { "\U0001F468\u200D", false, false, "\U0001F468⟨U+200D⟩" },
        { "\uFE0Fstart", false, false, "⟨U+FE0F⟩start" },
        { "a\tb", false, false, "a\u2409b" },
        { "a\tb", true, true, "a\tb" },
        { "a\x1b", true, false, "a\u241B" },
        { "soft\u00ADhyphen", false, false, "soft⟨U+00AD⟩hyphen" },
        { "bad\xff", false, false, "bad\uFFFD" },
        { "\uFFFD", false, true, "\uFFFD" },
    };
    for (const auto& row : rows) {
        // `multi_line` picks the variant that keeps a tab, though it still replaces other controls
        // such as 0x1B.
        auto shown = row.multi_line ? safe_display_text(row.name) : safe_display_name(row.name);
        EXPECT_EQ(shown.view(), row.shown) << row.name;
        EXPECT_EQ(shown.borrowed(), row.borrowed) << row.name;
        if (shown.borrowed()) {
            // Equal text would not reveal a copy, so the addresses are compared; the view depends
            // on `row.name` staying alive.
            EXPECT_EQ(shown.view().data(), row.name.data()) << row.name;
        }
    }
}

TEST(SafeDisplayName, WarningPrefersReversalThenControlThenInvisible)
{
    struct Row {
        const char* name;
        std::optional<std::string> warning;
    };
    // A name may warn without being altered: U+FFFD is shown as it is, yet it reports invalid
    // Unicode. The last two rows sit just outside the printable range, at 0x7F and 0x1F.
    const Row rows[] = {
        { "", std::nullopt },
        { "a\tb", "Name contains control characters" },
        { "x\u202E\x01", "Name contains characters that reverse the displayed text" },
        { "a\u200Cb", "Name contains invisible characters" },
        { "\u0628\u200C\u0628", std::nullopt },
        { "only\uFFFD", "Name is not valid Unicode; some characters cannot be shown" },
        // Printable ASCII from space to tilde warns of nothing; its neighbours are controls.
        { " !\"#$%&'()*+,-./0-9:;<=>?@A-Z[\\]^_`a-z{|}~ ", std::nullopt },
        { "rubout\x7F", "Name contains control characters" },
        { "unit\x1F", "Name contains control characters" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(name_warning(row.name), row.warning) << row.name;
}
