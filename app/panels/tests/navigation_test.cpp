/*
 * Checks how panels remember where the user has been: first as a bounded list of editor visits
 * with a cursor, then as back and forward stacks over folder columns, and lastly how results tabs
 * are titled and filtered by path. What the code would ask of a live window, such as pane
 * revisions, target availability and the act of navigating, is passed in as lambdas. An editor
 * step comes in two halves: editor_navigation_step picks an entry and leaves a pending restore,
 * and the next record_editor_focus at the matching revision uses it up instead of adding a visit.
 */
#include <gtest/gtest.h>

#include "app/panels/navigation.hpp"
#include "app/panels/results.hpp"

using namespace app::panels;

namespace {

// With the defaults, two visits differ by path alone, which is enough for the tests about order.
NavigationEntry visit(const std::string& path, std::uint8_t pane = 0, std::uint32_t line = 0)
{
    return NavigationEntry { SavedLocation { SavedLocation::Local { path } }, pane, false, { line, 0, 0, 0 } };
}

std::vector<std::string> paths(const NavigationHistory& h)
{
    std::vector<std::string> out;
    // std::get throws when a location is not Local, so this helper suits histories filled through
    // visit().
    for (std::size_t i = 0; i < h.size(); ++i)
        out.push_back(std::get<SavedLocation::Local>(h.entry(i).location.value).path);
    return out;
}

FolderEntry folder_entry(const std::string& name) { return FolderEntry { name, PanelLocation::local("/r/" + name) }; }

using Names = std::vector<std::string>;

} // namespace

TEST(NavigationHistory, PushDropsForwardEntriesAndKeeps256)
{
    NavigationHistory h;
    h.push(visit("A"));
    h.push(visit("B"));
    h.push(visit("C"));
    h.set_cursor(0);
    // B and C lie after the cursor, so they are dropped before D goes in, and the cursor follows
    // to index 1.
    h.push(visit("D"));
    EXPECT_EQ(paths(h), (Names { "A", "D" }));
    EXPECT_EQ(h.cursor(), 1u);

    NavigationHistory full;
    // One push more than fits: "0" falls off the front, leaving "1" to "256" with the cursor on
    // the last index, 255.
    for (int i = 0; i < 257; ++i)
        full.push(visit(std::to_string(i)));
    EXPECT_EQ(full.size(), 256u);
    EXPECT_EQ(paths(full).front(), "1");
    EXPECT_EQ(full.cursor(), 255u);
    EXPECT_FALSE(full.can_go(NavigationDirection::Forward));
    EXPECT_FALSE(NavigationHistory {}.can_go(NavigationDirection::Back));
}

TEST(NavigationHistory, FocusRecordsOnceAndRestoresPendingPositions)
{
    NavigationHistory h;
    record_editor_focus(h, 1, 0, 10, visit("A"));
    record_editor_focus(h, 1, 0, 10, visit("A"));
    EXPECT_EQ(h.size(), 1u); // the same editor focused twice
    record_editor_focus(h, 2, 0, 11, visit("B"));
    EXPECT_EQ(paths(h), (Names { "A", "B" }));

    // Back: A is shown in a tab of pane 0; its revision advances on selection.
    h.entry(0).position.line = 42;
    std::uint64_t revision = 11;
    auto step = editor_navigation_step(
        h, NavigationDirection::Back, [](const NavigationEntry&) { return TargetAvailability::ShownInTab; },
        [&](std::uint8_t) { return revision; });
    ASSERT_TRUE(step);
    EXPECT_EQ(step->index, 0u);
    auto outcome = record_editor_focus(h, 1, 0, revision + 1, visit("A"));
    ASSERT_TRUE(outcome.restore);
    EXPECT_EQ(outcome.restore->line, 42u);
    EXPECT_EQ(h.cursor(), 0u);
    EXPECT_EQ(h.size(), 2u);

    // A pending restore whose revision no longer matches is a new visit.
    h.pending_restore = PendingRestore { 1, 99 };
    // The cursor is on A, so the new visit drops the old B after it and adds another: the paths
    // read the same as before.
    record_editor_focus(h, 3, 0, 12, visit("B"));
    EXPECT_EQ(paths(h), (Names { "A", "B" }));
    EXPECT_EQ(h.cursor(), 1u);
}

TEST(NavigationHistory, StepsSkipAndDropEntriesThatAreGone)
{
    NavigationHistory h;
    for (auto p : { "A", "gone1", "gone2" })
        h.push(visit(p));
    h.push(visit("D"));
    auto availability = [](const NavigationEntry& e) {
        return std::get<SavedLocation::Local>(e.location.value).path.starts_with("gone") ? TargetAvailability::Gone
                                                                                          : TargetAvailability::CanOpen;
    };
    auto revision = [](std::uint8_t) { return std::uint64_t { 5 }; };
    // Going back from D meets gone2 and gone1 first; both are erased on the way, and A is the
    // first entry that can still be opened.
    auto step = editor_navigation_step(h, NavigationDirection::Back, availability, revision);
    ASSERT_TRUE(step);
    EXPECT_EQ(std::get<SavedLocation::Local>(step->entry.location.value).path, "A");
    EXPECT_EQ(paths(h), (Names { "A", "D" }));
    // The pane reported 5, and opening the entry is expected to advance it by one.
    EXPECT_EQ(h.pending_restore->pane_revision, 6u);

    NavigationHistory dead;
    dead.push(visit("gone"));
    dead.push(visit("B"));
    // No step is possible, yet the dead entry is erased all the same, so Back is no longer offered
    // afterwards.
    EXPECT_FALSE(editor_navigation_step(dead, NavigationDirection::Back, availability, revision));
    EXPECT_EQ(paths(dead), Names { "B" });
    EXPECT_FALSE(dead.can_go(NavigationDirection::Back));
}

TEST(NavigationHistory, JumpToTheSamePositionAddsNothing)
{
    NavigationHistory h;
    h.push(visit("A", 0, 3));
    // Same line and other fields as the current entry, so there is nowhere new to return to.
    record_jump_within_editor(h, CursorPosition { 3, 0, 0, 0 });
    EXPECT_EQ(h.size(), 1u);
    record_jump_within_editor(h, CursorPosition { 9, 1, 0, 0 });
    EXPECT_EQ(h.size(), 2u);
    EXPECT_EQ(h.entry(1).position.line, 9u);
}

TEST(LocationList, SelectRecordsHistoryAndNextColumnRules)
{
    auto list = LocationList::single(PanelLocation::local("/r"), 1, 2);
    auto& first = list.columns[0];
    // Index 0 is the parent entry, 1 the folder "sub" and 2 the file; the cursor values below pick
    // among them.
    first.entries = std::make_shared<const std::vector<FolderEntry>>(std::vector<FolderEntry> {
        parent_entry(PanelLocation::local("/")), [] {
            auto e = folder_entry("sub");
            e.directory = true;
            return e;
        }(),
        folder_entry("file") });

    first.cursor = 2; // a file: no column
    EXPECT_FALSE(open_folder_in_next_column(list, 3));
    list.columns[0].cursor = 0; // the parent entry: no column
    EXPECT_FALSE(open_folder_in_next_column(list, 3));
    list.columns[0].cursor = 1;
    // The number handed in comes back when a column is opened; an empty result means nothing was.
    EXPECT_EQ(open_folder_in_next_column(list, 3), 3u);
    EXPECT_FALSE(open_folder_in_next_column(list, 4)); // already shown
    ASSERT_EQ(list.columns.size(), 2u);
    EXPECT_FALSE(list.columns[1].parent_entry);

    location_list_select(list, 0); // the current column: nothing
    location_list_select(list, 5); // past the end: nothing
    EXPECT_TRUE(list.back.empty());
    // Leaving a column stores its location and the name under its cursor, here index 1, "sub".
    location_list_select(list, 1);
    EXPECT_EQ(list.current, 1u);
    ASSERT_EQ(list.back.size(), 1u);
    EXPECT_EQ(list.back[0].location, PanelLocation::local("/r"));
    EXPECT_EQ(*list.back[0].cursor_name, "sub");

    // A column without the parent entry drops it from its listing.
    auto& second = list.columns[1];
    EXPECT_TRUE(apply_folder_listing(second, second.generation,
                                     std::vector<FolderEntry> { parent_entry(PanelLocation::local("/r")), folder_entry("x") }));
    ASSERT_EQ(second.entries->size(), 1u);
    // A listing is taken when its generation equals the column's; one carrying any other number,
    // as here, is refused.
    EXPECT_FALSE(apply_folder_listing(second, second.generation + 1, std::vector<FolderEntry> {}));
}

TEST(LocationList, FolderBackAndForward)
{
    auto list = LocationList::single(PanelLocation::local("/a"), 1, 2);
    auto navigate = [](LocationList& l, const PanelLocation& to) {
        // Recording has to come first: it saves the view being left, which the next line
        // overwrites.
        location_list_record_navigation(l, to);
        location_list_current(l) = FolderView { to, 9 };
        location_list_current(l).loading = true;
    };
    EXPECT_FALSE(folder_navigation_step(list, NavigationDirection::Back, navigate));
    list.columns[0].cursor_name = "picked";
    navigate(list, PanelLocation::local("/b"));
    EXPECT_TRUE(can_navigate_folder(list, NavigationDirection::Back));

    // The callback records a move like any other, yet afterwards back is empty and forward holds
    // one entry, so the step itself settles both stacks.
    EXPECT_TRUE(folder_navigation_step(list, NavigationDirection::Back, navigate));
    EXPECT_EQ(location_list_current(list).location, PanelLocation::local("/a"));
    EXPECT_EQ(*location_list_current(list).cursor_name, "picked"); // lands on the remembered entry
    EXPECT_TRUE(list.back.empty());
    ASSERT_EQ(list.forward.size(), 1u);

    EXPECT_TRUE(folder_navigation_step(list, NavigationDirection::Forward, navigate));
    EXPECT_EQ(location_list_current(list).location, PanelLocation::local("/b"));
    EXPECT_EQ(list.back.size(), 1u);
    EXPECT_TRUE(list.forward.empty());

    // With the entry already there, 301 moves are recorded, and the stack is cut to its limit.
    for (int i = 0; i < 300; ++i)
        navigate(list, PanelLocation::local("/n" + std::to_string(i)));
    EXPECT_EQ(list.back.size(), folder_history_limit);
}

TEST(Results, TitlesAndPathFilter)
{
    EXPECT_EQ(results_tab_title(ResultsKind::Search, "needle"), "Search · needle");
    EXPECT_EQ(results_tab_title(ResultsKind::References, ""), "References");
    EXPECT_EQ(results_tab_title(ResultsKind::References, "run"), "References · run");

    auto path = PanelLocation::local("/home/u/My Docs/a.txt");
    EXPECT_TRUE(result_passes_path_filter(path, ""));
    // The path keeps its capitals while the filter arrives in lower case, so the match folds the
    // path's side itself.
    EXPECT_TRUE(result_passes_path_filter(path, lower_filter_text("MY DOCS")));
    // A lone space is not trimmed to an empty filter; it must occur in the path.
    EXPECT_TRUE(result_passes_path_filter(path, " "));
    EXPECT_FALSE(result_passes_path_filter(PanelLocation::local("/nospace"), " "));
    auto member = PanelLocation::archive(
        make_archive_source(PanelLocation::local("/a.zip"), *archive_backend_by_id("ostrel.zip")), "dir/f.c");
    EXPECT_TRUE(result_passes_path_filter(member, "a.zip!/dir"));
}
