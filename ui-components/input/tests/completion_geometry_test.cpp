// The completion popup's geometry: list width and place, visible rows, the documentation
// pane's side, and the wheel's rows.
#include <gtest/gtest.h>

#include "ui-components/input/completion_geometry.hpp"

namespace {

namespace cg = ui_components::input::completion_geometry;

TEST(CompletionGeometry, TheListIsAsWideAsTheWindowAllowsAndStaysInside)
{
    struct Case {
        float width;
        float caret_left;
        float list_width;
        float x;
    };
    const Case cases[] = {
        { 1200, 40, 320, 35 },       // 1190 × 0.45 = 535.5, capped at 320
        { 400, 40, 320, 35 },        // a narrow window: all of it, capped
        { 300, 40, 290, 5 },         // narrower than the cap: the window less its margins
        { 1000, 900, 320, 675 },     // near the right edge: kept 5 px inside
    };
    for (const auto& c : cases) {
        auto placed = cg::place_list({ c.width, 800 }, { c.caret_left, 100, 20 }, 3, 0);
        EXPECT_FLOAT_EQ(placed.width, c.list_width) << c.width;
        EXPECT_FLOAT_EQ(placed.x, c.x) << c.width;
    }
}

TEST(CompletionGeometry, RoomForTheDocumentationMovesTheList)
{
    // W = 700: the list is 310.5 wide, and with its x between 169.5 and 220 neither side
    // keeps 215 px. Left of the window's centre it moves to 700 − 220 − 310.5, right of
    // it to 220.
    auto left = cg::place_list({ 700, 800 }, { 180, 100, 20 }, 3, 0);
    EXPECT_FLOAT_EQ(left.width, 310.5f);
    EXPECT_FLOAT_EQ(left.x, 169.5f);
    auto right = cg::place_list({ 700, 800 }, { 200, 100, 20 }, 3, 0);
    EXPECT_FLOAT_EQ(right.x, 220);
    // One side with room: the list stays where the caret put it.
    EXPECT_FLOAT_EQ(cg::place_list({ 700, 800 }, { 150, 100, 20 }, 3, 0).x, 145);
    // A window too narrow for list and pane leaves the list where the caret put it.
    EXPECT_FLOAT_EQ(cg::place_list({ 400, 800 }, { 100, 100, 20 }, 3, 0).x, 75);
}

TEST(CompletionGeometry, VisibleRowsFollowTheRoomAndKeepTheSelectionOnTheLastRow)
{
    struct Case {
        const char* what;
        float height, caret_top;
        std::size_t items, selected;
        std::size_t rows, first;
    };
    const Case cases[] = {
        { "near the top: nine rows", 800, 20, 20, 12, 9, 4 },
        { "the first page", 800, 20, 20, 8, 9, 0 },
        { "fewer items than rows", 800, 20, 3, 2, 3, 0 },
        { "no room either side: one row", 60, 20, 5, 3, 1, 3 },
        { "more room above: rows counted there", 400, 350, 20, 0, 9, 0 },
    };
    for (const auto& c : cases) {
        auto placed = cg::place_list({ 1000, c.height }, { 100, c.caret_top, 20 }, c.items, c.selected);
        EXPECT_EQ(placed.rows, c.rows) << c.what;
        EXPECT_EQ(placed.first, c.first) << c.what;
    }
    // Below the caret's line when it fits; above when it does not and there is more room.
    EXPECT_FLOAT_EQ(cg::list_y({ 1000, 800 }, { 100, 20, 20 }, 245), 45);
    EXPECT_FLOAT_EQ(cg::list_y({ 1000, 400 }, { 100, 350, 20 }, 245), 100);
    EXPECT_FLOAT_EQ(cg::list_y({ 1000, 100 }, { 100, 60, 20 }, 245), 5) << "never above the top margin";
}

TEST(CompletionGeometry, TheDocumentationGoesBesideWithRoomElseOverOrUnder)
{
    cg::ListBox list { 5, 45, 320, 245 };
    auto right = cg::place_info({ 1000, 800 }, list);
    EXPECT_TRUE(right.side);
    EXPECT_FLOAT_EQ(right.width, 410);
    EXPECT_FLOAT_EQ(right.x, 330);
    EXPECT_FLOAT_EQ(right.max_height, 0.47f * 800);
    EXPECT_FLOAT_EQ(cg::info_y({ 1000, 800 }, list, right, 6, 2, 100), 45 + 4 * 27) << "level with the selected row";

    cg::ListBox at_right { 675, 45, 320, 245 };
    auto left = cg::place_info({ 1000, 800 }, at_right);
    EXPECT_TRUE(left.side);
    EXPECT_FLOAT_EQ(left.x, 675 - 5 - left.width);

    cg::ListBox wide { 5, 45, 290, 245 };
    auto stacked = cg::place_info({ 300, 800 }, wide);
    EXPECT_FALSE(stacked.side);
    EXPECT_FLOAT_EQ(stacked.width, 290);
    EXPECT_FLOAT_EQ(stacked.max_height, 0.3f * 800);
    EXPECT_FLOAT_EQ(cg::info_y({ 300, 800 }, wide, stacked, 0, 0, 100), 45 + 245 + 5);
    // Under the list would pass the bottom: over it.
    cg::ListBox low { 5, 500, 290, 245 };
    auto over = cg::place_info({ 300, 800 }, low);
    EXPECT_FLOAT_EQ(cg::info_y({ 300, 800 }, low, over, 0, 0, 100), 500 - 100 - 5);
}

TEST(CompletionGeometry, TheWheelMovesWholeRows)
{
    EXPECT_EQ(cg::wheel_rows(0), 0);
    EXPECT_EQ(cg::wheel_rows(81), 3);
    EXPECT_EQ(cg::wheel_rows(-81), -3);
    EXPECT_EQ(cg::wheel_rows(5), 1) << "any movement is at least one row";
    EXPECT_EQ(cg::wheel_rows(40.5f), 2) << "half a row rounds away from zero";
}

} // namespace
