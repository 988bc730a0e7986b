// The listing panel model: refreshes that keep the cursor and marks, the filter, marking,
// the sort cycle, column widths and visibility, the layout key and the provider events.
#include <gtest/gtest.h>

#include "app/panels/listing_state.hpp"

namespace {

using namespace app::panels;

// The id becomes the NamedKey by which the cursor and marks find the row again after a refresh;
// without a number the second cell has no value and an empty text.
ListingEntry row(std::string id, std::string text, std::optional<std::uint64_t> number = std::nullopt)
{
    ListingCell first { std::nullopt, text };
    ListingCell second { number ? std::optional<std::variant<std::uint64_t, std::int64_t, double>>(*number) : std::nullopt,
        number ? std::to_string(*number) : "" };
    return ListingEntry { { first, second }, NamedKey { std::move(id) }, false };
}

ListingDescriptor two_columns { "Sample", { { "Name", 0.5f }, { "Size", 0.5f } }, {} };

// Works only for rows built by row(): std::get throws std::bad_variant_access when a visible row
// carries a ProcessKey instead.
std::vector<std::string> ids(const ListingState& state)
{
    std::vector<std::string> out;
    for (const auto& r : state.visible)
        out.push_back(std::get<NamedKey>(r.key).id);
    return out;
}

TEST(ListingState, RefreshesKeepTheCursorOnItsRowAndMarksOfRowsThatStay)
{
    ListingState state = ListingState::make(two_columns, "", { row("a", "A"), row("b", "B"), row("c", "C") });
    // A plain select moves the cursor to b without marking it; the toggle then marks c and takes
    // the cursor there, so c is the single mark.
    listing_select(state, 1, false, false);
    listing_select(state, 2, true, false);
    listing_apply_rows(state, { row("c", "C"), row("x", "X"), row("b", "B") });
    EXPECT_EQ(state.cursor, 0u) << "still on c, where the toggle left it";
    EXPECT_EQ(state.marked.size(), 1u);
    listing_apply_rows(state, { row("x", "X") });
    EXPECT_EQ(state.cursor, 0u);
    EXPECT_TRUE(state.marked.empty());
    // An empty listing remembers the cursor row until it comes back.
    listing_apply_rows(state, {});
    ASSERT_TRUE(state.pending_cursor_key);
    // x comes back at index 2, not at the default 0, so the cursor can only have been placed by
    // the remembered key, which is then cleared.
    listing_apply_rows(state, { row("y", "Y"), row("z", "Z"), row("x", "X") });
    EXPECT_EQ(state.cursor, 2u);
    EXPECT_FALSE(state.pending_cursor_key);
}

TEST(ListingState, TheFilterNarrowsAndWidensFromAllRowsAndKeepsHiddenMarks)
{
    ListingState state = ListingState::make(two_columns, "", { row("a", "Alpha"), row("b", "Beta"), row("g", "Gamma") });
    listing_select(state, 0, true, false);
    listing_select(state, 1, true, false);
    // The text is trimmed and lower-cased before it is stored, and rows match regardless of case,
    // so "alp" finds "Alpha".
    listing_set_filter(state, "  ALP ");
    EXPECT_EQ(state.filter, "alp");
    EXPECT_EQ(ids(state), (std::vector<std::string> { "a" }));
    // b is still marked but hidden, and hidden marks are not counted; once the filter is cleared
    // the count is 2 again.
    EXPECT_EQ(listing_selection_count(state), 1u);
    listing_set_filter(state, "nothing");
    EXPECT_TRUE(state.visible.empty());
    EXPECT_EQ(listing_selection_count(state), 0u);
    listing_set_filter(state, "");
    EXPECT_FALSE(state.all_rows);
    EXPECT_EQ(ids(state), (std::vector<std::string> { "a", "b", "g" }));
    EXPECT_EQ(listing_selection_count(state), 2u);
}

TEST(ListingState, MarkingStepsAndTheProcessesListingOnlyMovesTheCursor)
{
    std::vector<ListingEntry> rows;
    for (int i = 0; i < 9; ++i)
        rows.push_back(row(std::to_string(i), "r" + std::to_string(i)));
    ListingState state = ListingState::make(two_columns, "", rows);
    listing_select(state, 7, false, false);
    // The range runs from the cursor at 7 to 3 with both ends included, so five rows are marked;
    // toggling 5 then leaves four.
    listing_select(state, 3, false, true);
    EXPECT_EQ(state.marked.size(), 5u);
    listing_select(state, 5, true, false);
    EXPECT_EQ(state.marked.size(), 4u);
    listing_select(state, 8, false, false);
    // The flag means backwards, and steps wrap round: forwards from the last row 8 gives 0,
    // backwards from 0 gives 8.
    listing_step_cursor(state, false);
    EXPECT_EQ(state.cursor, 0u);
    listing_step_cursor(state, true);
    EXPECT_EQ(state.cursor, 8u);
    ListingState processes = ListingState::make(processes_listing(), "", rows);
    // The rows are the same as above, so it is the descriptor that makes both the toggle and the
    // range flag ineffective here.
    listing_select(processes, 4, true, true);
    EXPECT_EQ(processes.cursor, 4u);
    EXPECT_TRUE(processes.marked.empty());
}

TEST(ListingState, HeaderClicksCycleTheSortAndNumbersComeAfterMissingOnes)
{
    ListingState state
        = ListingState::make(two_columns, "", { row("a", "a", 30), row("b", "b"), row("c", "c", 4), row("d", "d", 100) });
    listing_select(state, 2, false, false);
    listing_sort_by_column(state, 1);
    // Values are compared as numbers, 4 before 30 before 100, where their texts would put "100"
    // first. The cursor follows c from index 2 to 1.
    EXPECT_EQ(ids(state), (std::vector<std::string> { "b", "c", "a", "d" }));
    EXPECT_EQ(ids(state)[state.cursor], "c");
    listing_sort_by_column(state, 1);
    EXPECT_EQ(state.direction, SortDirection::Descending);
    // Descending reverses the whole order, so the row without a number goes last; a third click
    // returns to ascending, not to an unsorted state.
    EXPECT_EQ(ids(state), (std::vector<std::string> { "d", "a", "c", "b" }));
    listing_sort_by_column(state, 1);
    EXPECT_EQ(state.direction, SortDirection::Ascending);
    listing_sort_by_column(state, 0);
    EXPECT_EQ(state.sort_column, 0u);
    EXPECT_EQ(state.direction, SortDirection::Ascending);
}

TEST(ListingState, ResizesKeepBothColumnsAtTheirMinimumAndTheLastColumnStaysVisible)
{
    ListingState state = ListingState::make(temporary_panel_listing(), "", {});
    // Far left: the first column keeps 36 px of a 600 px table.
    listing_resize_column(state, 0, 0, 600);
    // 36 / 600 is 0.06. What column 0 gives up goes to column 1, which becomes 0.42, so the pair
    // still adds up to 0.48.
    EXPECT_NEAR(listing_column_width(state, 0), 36.0f / 600, 1e-5);
    EXPECT_NEAR(listing_column_width(state, 0) + listing_column_width(state, 1), 0.48f, 1e-5);
    EXPECT_TRUE(state.layout_dirty);
    // Far right: the second keeps its minimum.
    listing_resize_column(state, 0, 600, 600);
    EXPECT_NEAR(listing_column_width(state, 1), 36.0f / 600, 1e-5);
    // A tiny table: half of the pair each at most.
    listing_resize_column(state, 0, 0, 40);
    // 36 / 40 would be 0.9, more than the 0.48 the pair has, so the minimum is capped at half of
    // it, 0.24.
    EXPECT_NEAR(listing_column_width(state, 0), 0.24f, 1e-5);
    listing_toggle_column(state, 0);
    listing_toggle_column(state, 1);
    listing_toggle_column(state, 2);
    EXPECT_TRUE(listing_column_visible(state, 2)) << "the last visible column stays";
    listing_toggle_column(state, 0);
    EXPECT_TRUE(listing_column_visible(state, 0));
}

TEST(ListingState, LayoutKeysAndProviderEvents)
{
    ListingState processes = ListingState::make(processes_listing(), "", {});
    // The key is a JSON array of title, provider and column names, with null for whichever of the
    // first two is absent, so a renamed column gives another key.
    EXPECT_EQ(listing_layout_key(processes), "[\"Processes\",null,\"Process\",\"PID\",\"CPU\",\"Memory\",\"User\",\"Status\","
                                             "\"Parent PID\",\"Uptime\",\"Virtual\",\"Read\",\"Written\"]");
    ListingState panel;
    panel.columns = two_columns.columns;
    panel.provider = { "ext.id", "panel" };
    EXPECT_EQ(listing_layout_key(panel), "[null,[\"ext.id\",\"panel\"],\"Name\",\"Size\"]");
    listing_apply_rows(panel, { row("a", "A"), row("b", "B"), ListingEntry { {}, ProcessKey { 1, 2 }, false } });
    listing_select(panel, 1, false, false);
    // With nothing marked, the cursor row stands in as the selection, and a missing action id
    // makes the event a refresh.
    EXPECT_EQ(listing_event(panel, std::nullopt).dump(), R"({"type":"refresh","id":null,"focused":"b","selected":["b"]})");
    listing_select(panel, 0, true, false);
    listing_select(panel, 2, true, false);
    // The cursor is now on the ProcessKey row, which has no string id: focused becomes null and
    // its mark is left out of selected.
    EXPECT_EQ(listing_event(panel, std::string("open")).dump(),
        R"({"type":"action","id":"open","focused":null,"selected":["a"]})");
    panel.marked.clear();
    EXPECT_EQ(listing_event(panel, std::nullopt)["selected"].dump(), "[]");
}

TEST(ListingState, ARowsContributedCommandNamesOnlyThatRowWhileItAndTheCommandStay)
{
    ListingState panel;
    panel.columns = two_columns.columns;
    panel.provider = { "ext.id", "panel" };
    listing_apply_rows(panel, { row("a", "A"), row("b", "B") });
    panel.row_extras["b"].actions = { { "reveal", "Reveal" }, { "copy", "Copy" } };
    listing_select(panel, 0, true, false); // marks elsewhere do not travel with a row's command

    // The event is built from the named row alone: selected is ["b"] although a is marked, and the
    // added context tells it from a panel-wide action.
    auto chosen = contributed_row_command(panel, "b", "copy");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->row, 1u);
    EXPECT_EQ(chosen->event.dump(), R"({"type":"action","id":"copy","focused":"b","selected":["b"],"context":"row"})");

    struct Gone {
        const char* what;
        const char* row;
        const char* command;
    } gone[] = { { "a command the row does not offer", "b", "delete" }, { "a row without commands", "a", "copy" },
        { "a row no longer listed", "c", "copy" } };
    for (const Gone& g : gone)
        EXPECT_FALSE(contributed_row_command(panel, g.row, g.command)) << g.what;
    // The actions were put straight into row_extras, yet the command also needs b to be among the
    // listed rows.
    listing_apply_rows(panel, { row("a", "A") });
    EXPECT_FALSE(contributed_row_command(panel, "b", "copy")) << "the row went with a refresh";
    panel.provider.reset();
    EXPECT_FALSE(contributed_row_command(panel, "a", "copy")) << "only extension panels have providers";
}

} // namespace
