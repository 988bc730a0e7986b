// Type-to-find: what starts, extends and clears the search text, and which entry it finds.
#include <gtest/gtest.h>

#include "app/panels/listing.hpp"
#include "app/panels/listing_state.hpp"
#include "app/panels/type_to_find.hpp"

namespace {

using namespace app::panels;
using std::chrono::milliseconds;

// Builds fixed instants from a default one, so the pauses below are exact and no real clock is
// involved.
base::Instant at(int ms) { return base::Instant {} + milliseconds(ms); }

// The pause is measured from the previous key, not from the first one, and the returned text is
// already lower case: "E" comes back as part of "re".
TEST(TypeToFind, CharactersWithinThePauseGatherAndALongerPauseStartsAgain)
{
    TypeToFind state;
    EXPECT_EQ(type_to_find_key(state, "r", false, at(1000)), "r");
    EXPECT_EQ(type_to_find_key(state, "E", false, at(1900)), "re"); // exactly 900 ms later still counts
    // 2901 - 1900 = 1001 ms is past the pause, so "re" is dropped and the text starts again with
    // this key.
    EXPECT_EQ(type_to_find_key(state, "e", false, at(2901)), "e");
}

TEST(TypeToFind, KeysThatDoNotSearchLeaveTheTextAlone)
{
    TypeToFind state;
    ASSERT_EQ(type_to_find_key(state, "a", false, at(0)), "a");
    struct Case {
        const char* character;
        // Space, empty input, control characters (the two bytes c2 85 encode U+0085) and a key
        // with a modifier must all return nothing.
        bool modifier;
    } cases[] = { { " ", false }, { "", false }, { "\t", false }, { "\x7f", false }, { "\xc2\x85", false },
        { "b", true } };
    for (const Case& c : cases)
        EXPECT_FALSE(type_to_find_key(state, c.character, c.modifier, at(10))) << c.character;
    // Getting "ab" rather than "b" proves that the ignored keys did not clear the earlier "a".
    EXPECT_EQ(type_to_find_key(state, "b", false, at(20)), "ab");
}

TEST(TypeToFind, FindsTheFirstNameWithThePrefixIgnoringCase)
{
    std::vector<FolderEntry> entries;
    for (const char* name : { "..", "alpha", "Report.txt", "readme", "ÉTÉ" })
        entries.push_back(FolderEntry { name, PanelLocation::local(std::string("/d/") + name) });
    EXPECT_EQ(first_entry_with_prefix(entries, "re"), 2u);
    // The third letter rules out "Report.txt" at index 2, so the match moves on to "readme" at 3.
    EXPECT_EQ(first_entry_with_prefix(entries, "rea"), 3u);
    EXPECT_EQ(first_entry_with_prefix(entries, "été"), 4u);
    EXPECT_FALSE(first_entry_with_prefix(entries, "zz"));

    ListingDescriptor descriptor { "Sample", { { "Name", 0.5f }, { "Pid", 0.5f } }, {} };
    auto row = [](std::string name) {
        return ListingEntry { { ListingCell { std::nullopt, name }, ListingCell { std::nullopt, "1" } }, NamedKey { name }, false };
    };
    ListingState listing = ListingState::make(descriptor, "", { row("bash"), row("Xorg"), row("xterm") });
    EXPECT_EQ(first_listing_row_with_prefix(listing, "x"), 1u);
    EXPECT_EQ(first_listing_row_with_prefix(listing, "xt"), 2u);
    // Both rows and key names lack a leading "1", but every second cell is "1"; no result means
    // that column is not searched.
    EXPECT_FALSE(first_listing_row_with_prefix(listing, "1"));
}

} // namespace
