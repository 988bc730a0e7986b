#include <gtest/gtest.h>

#include "app/git/source_control.hpp"

namespace {

using app::git::ChangeRecord;
using app::operations::GitEntryStatus;

TEST(SourceControlRows, AClickSelectsACopyOfItsChangeOnlyInATabThatStillShowsThePane)
{
    app::git::SourceControlTabs tabs;
    tabs.show(3);
    tabs.show(5);
    int redraws = 0;
    auto redraw = [&] { ++redraws; };
    ChangeRecord renamed { "src/new.cpp", "src/old.cpp", GitEntryStatus::Renamed, true };
    ChangeRecord modified { "README.md", std::nullopt, GitEntryStatus::Modified, false };

    {
        // The row's record is copied: a rescan that changes the list leaves the selection.
        ChangeRecord row = renamed;
        app::git::select_change_row(tabs, 3, row, redraw);
        row.path = "changed";
    }
    EXPECT_EQ(tabs.state_by_tab_id(3)->selected_change, renamed);
    EXPECT_EQ(tabs.state_by_tab_id(5)->selected_change, std::nullopt) << "other tabs keep their own";

    app::git::select_change_row(tabs, 3, modified, redraw);
    EXPECT_EQ(tabs.state_by_tab_id(3)->selected_change, modified) << "the earlier selection is dropped";

    // A click captured before its tab closed or moved on changes nothing, and still redraws.
    tabs.forget(5);
    app::git::select_change_row(tabs, 5, renamed, redraw);
    app::git::select_change_row(tabs, 99, renamed, redraw);
    EXPECT_EQ(tabs.state_by_tab_id(5), nullptr);
    EXPECT_EQ(tabs.state_by_tab_id(99), nullptr);
    EXPECT_EQ(redraws, 4);

    // Showing the pane again in a tab that shows it keeps its selection.
    tabs.show(3);
    EXPECT_EQ(tabs.state_by_tab_id(3)->selected_change, modified);
}

} // namespace
