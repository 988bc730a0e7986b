// Range highlights over a leaf's runs: splitting, overlapping ranges, ignored ranges.
#include <gtest/gtest.h>

#include "ui-base/text/range_highlights.hpp"

using namespace ui_base::text;

namespace {

const gui::Hsla red = colour_from_rgb(255, 0, 0);
const gui::Hsla blue = colour_from_rgb(0, 0, 255);

} // namespace

// Every range below starts from one bold run, so the checks also show that each cut piece keeps
// the style of the run it came from.
TEST(RangeHighlights, RangesCutRunsAndTheLaterRangeWins)
{
    RunStyle bold;
    bold.bold = true;
    std::vector<LeafRun> runs { { 0, 9, bold, std::nullopt } };
    std::string_view text = "abcdefghi";
    // No range: the runs stay as built.
    EXPECT_EQ(apply_range_highlights(runs, text, {}), runs);

    auto middle = apply_range_highlights(runs, text, { { 3, 6, red } });
    ASSERT_EQ(middle.size(), 3u);
    EXPECT_EQ(middle[0], (LeafRun { 0, 3, bold, std::nullopt }));
    EXPECT_EQ(middle[1], (LeafRun { 3, 6, bold, red }));
    EXPECT_EQ(middle[2], (LeafRun { 6, 9, bold, std::nullopt }));

    auto overlap = apply_range_highlights(runs, text, { { 2, 6, red }, { 4, 8, blue } });
    // Cuts at 2, 4, 6 and 8 leave [0, 2), [2, 4), [4, 6), [6, 8) and [8, 9). The two blue
    // neighbours stay separate runs although style and colour match.
    ASSERT_EQ(overlap.size(), 5u);
    EXPECT_EQ(overlap[1].highlight, red);   // [2, 4)
    EXPECT_EQ(overlap[2].highlight, blue);  // [4, 6): both, the later wins
    EXPECT_EQ(overlap[3].highlight, blue);  // [6, 8)
}

TEST(RangeHighlights, RangesInsideACharacterOrEmptyAreIgnored)
{
    std::vector<LeafRun> runs { { 0, 4, RunStyle {}, std::nullopt } };
    std::string_view text = "a\xC3\xA4z";  // "a", a two-byte letter, "z"
    // The letter takes bytes 1 and 2, so a start of 2 falls inside it; the range is dropped, not
    // moved to the nearest boundary.
    EXPECT_EQ(apply_range_highlights(runs, text, { { 2, 4, red } }), runs);
    EXPECT_EQ(apply_range_highlights(runs, text, { { 3, 3, red } }), runs);
    // An end past the text is cut to its 4 bytes, which leaves [3, 4) highlighted.
    auto clipped = apply_range_highlights(runs, text, { { 3, 99, red } });
    ASSERT_EQ(clipped.size(), 2u);
    EXPECT_EQ(clipped[1], (LeafRun { 3, 4, RunStyle {}, red }));
}
