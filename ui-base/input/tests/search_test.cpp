/*
 * Checks a literal text search by giving an InputSearch a query first and a text second, then
 * reading its matches back as half-open byte ranges. The search keeps its result between calls, so
 * repeating the same pair costs no new scan. For replacing, the matches become a list of edits
 * with offsets into the searched text; the input applies that list, and map_through uses it to
 * move offsets.
 */
#include <gtest/gtest.h>

#include "ui-base/input/search.hpp"
#include "ui-base/input/tests/input_fixture.hpp"

namespace {

using namespace ui_base::input::find;
using input_test::InputWindow;
using ui_base::input::state::TextareaState;

std::vector<std::pair<std::uint64_t, std::uint64_t>> found(const SearchMatcher& m)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const auto& r : m.matches())
        out.emplace_back(r.start.value, r.end.value);
    return out;
}

TEST(InputFind, FindsLiteralMatchesLeftToRightWithoutOverlaps)
{
    struct Case {
        const char* name;
        std::string text;
        std::string query;
        bool insensitive;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> matches;
    };
    // After a match the scan resumes at its end: "aa" in "aaaa" gives 0-2 and 2-4, never 1-3.
    // Offsets are bytes, so the single letter é covers 0-2.
    const std::vector<Case> cases = {
        { "an empty query", "abc", "", false, {} },
        { "no overlaps", "aaaa", "aa", false, { { 0, 2 }, { 2, 4 } } },
        { "case matters", "Ab ab AB", "ab", false, { { 3, 5 } } },
        { "ASCII case folds", "Ab ab AB", "ab", true, { { 0, 2 }, { 3, 5 }, { 6, 8 } } },
        { "accented letters do not fold", "\xC3\xA9 \xC3\x89", "\xC3\xA9", true, { { 0, 2 } } },
        { "regex characters are literal", "a.c abc", "a.c", false, { { 0, 3 } } },
    };
    for (const auto& c : cases) {
        InputSearch search;
        search.build_query(c.query, c.insensitive);
        search.set_text(Rope(c.text));
        EXPECT_EQ(found(search.matcher()), c.matches) << c.name;
        EXPECT_EQ(search.matcher().has_query(), !c.query.empty()) << c.name;
    }
}

TEST(InputFind, FindsAcrossChunksAndStopsAtTheCap)
{
    // Matches straddle the 64 KiB windows and the rope's chunks.
    std::string text;
    while (text.size() < 300000)
        text += "xyzzy-filler-filler-filler-needle-";
    InputSearch search;
    search.build_query("needle", false);
    search.set_text(Rope(text));
    std::size_t expected = 0;
    // Stepping by 6, the length of "needle", counts without overlaps, as the matcher does. The
    // 34-byte unit is repeated 8824 times.
    for (std::size_t at = text.find("needle"); at != std::string::npos; at = text.find("needle", at + 6))
        ++expected;
    // At the cap the count would be cut short and the label would gain a plus sign, so the checks
    // below need fewer matches than that.
    ASSERT_LT(expected, max_matches);
    EXPECT_EQ(search.matcher().matches().size(), expected);
    EXPECT_EQ(search.matcher().count_label(), std::to_string(expected));

    std::string many(25000, 'a');
    search.build_query("a", false);
    search.set_text(Rope(many));
    EXPECT_EQ(search.matcher().matches().size(), max_matches);
    EXPECT_TRUE(search.matcher().capped());
    EXPECT_EQ(search.matcher().count_label(), "10,000+");

    // The same text and query search nothing again.
    auto searches = search.matcher().searches();
    search.build_query("a", false);
    // The rope is built afresh from the same string, so skipping the search cannot depend on
    // receiving the same Rope object.
    search.set_text(Rope(many));
    EXPECT_EQ(search.matcher().searches(), searches);
}

TEST(InputFind, PicksTheMatchAtAnOffset)
{
    InputSearch search;
    search.build_query("ab", false);
    search.set_text(Rope("ab ab ab"));
    // The matches are 0-2, 3-5 and 6-8. Offset 2, the end of the first, still picks the first; 99
    // lies past them all and picks the last.
    const std::pair<std::uint64_t, std::size_t> cases[] = { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 1 }, { 8, 2 }, { 99, 2 } };
    for (auto [offset, index] : cases) {
        search.select_match_at(ByteCount(offset));
        EXPECT_EQ(search.current(), index) << offset;
    }
}

TEST(InputFind, ReplaceAllIsOneUndoStepAndMapsTheCaret)
{
    InputWindow<TextareaState> input;
    input.set("foo bar fo|o foo");
    InputSearch search;
    search.build_query("foo", false);
    // The search must hold the same text as the input, because the edits carry offsets into it.
    search.set_text(input.state().text());
    auto edits = search.replace_all_edits("quux");
    ASSERT_EQ(edits.size(), 3u);
    input.update([&](auto& s, auto& w, auto& cx) { s.replace_all(edits, w, cx); });
    // The caret starts at 10, inside the match 8-11. The first replacement adds one byte, so the
    // second fills 9-13 and the caret lands at 13.
    EXPECT_EQ(input.marked(), "quux bar quux| quux") << "a caret inside a match lands after its replacement";
    input.keys("ctrl-z");
    EXPECT_EQ(input.state().value(), "foo bar foo foo");
    // Offset 3 ends the first match and maps to the end of "quux"; offset 4 lies after it and
    // shifts by the one byte gained.
    EXPECT_EQ(map_through(ByteCount(3), edits), ByteCount(4));
    EXPECT_EQ(map_through(ByteCount(4), edits), ByteCount(5));
}

} // namespace
