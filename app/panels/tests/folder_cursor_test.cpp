// Mouse maths of a folder column (clicks, the wheel, the page), the navigation snapshot,
// the cached totals and the listing cache, on listings built in memory.
#include <gtest/gtest.h>

#include "app/panels/folder_cursor.hpp"
#include "app/panels/listing_cache.hpp"

namespace {

using namespace app::panels;
using namespace std::chrono_literals;

FolderView listing(std::size_t files, bool with_parent = true)
{
    FolderView view { PanelLocation::local("/d"), 1 };
    std::vector<FolderEntry> entries;
    if (with_parent)
        entries.push_back(parent_entry(PanelLocation::local("/")));
    for (std::size_t i = 0; i < files; ++i) {
        FolderEntry entry { "f" + std::to_string(i), PanelLocation::local("/d/f" + std::to_string(i)) };
        entry.size = 100;
        entries.push_back(std::move(entry));
    }
    view.entries = std::make_shared<const std::vector<FolderEntry>>(std::move(entries));
    return view;
}

TEST(FolderCursor, ClicksMoveTheCursorAndMarkWithTheirModifiers)
{
    FolderView view = listing(10);
    EXPECT_TRUE(click_folder_entry(view, 7, ExtendMarks::No, ToggleMark::No));
    EXPECT_EQ(view.cursor, 7u);
    // Shift: from the old cursor to the clicked entry, either direction, never "..".
    EXPECT_TRUE(click_folder_entry(view, 0, ExtendMarks::Yes, ToggleMark::No));
    EXPECT_EQ(view.marked.size(), 7u);
    EXPECT_FALSE(view.marked.contains(".."));
    EXPECT_TRUE(click_folder_entry(view, 3, ExtendMarks::No, ToggleMark::Yes));
    EXPECT_FALSE(view.marked.contains("f2"));
    EXPECT_TRUE(click_folder_entry(view, 3, ExtendMarks::No, ToggleMark::Yes));
    EXPECT_TRUE(view.marked.contains("f2"));
    // Ctrl on the parent entry moves the cursor and marks nothing.
    auto before = view.marked;
    EXPECT_TRUE(click_folder_entry(view, 0, ExtendMarks::No, ToggleMark::Yes));
    EXPECT_EQ(view.cursor, 0u);
    EXPECT_EQ(view.marked, before);
    EXPECT_FALSE(click_folder_entry(view, 11, ExtendMarks::No, ToggleMark::No));
}

TEST(FolderCursor, TheWheelTurnsWholeRowsIntoMovesAndKeepsTheFraction)
{
    struct Step {
        float delta;
        std::size_t cursor;
        std::size_t top;
    };
    struct Case {
        const char* name;
        PageShape shape;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "half rows", { 5, 1, false }, { { -13, 0, 0 }, { -13, 1, 1 }, { 13, 1, 1 }, { 13, 0, 0 } } },
        { "whole rows move cursor and top together", { 5, 1, false }, { { -26 * 3, 3, 3 }, { -26 * 4, 7, 7 }, { 26 * 2, 5, 5 } } },
        { "clamped at both ends", { 5, 1, false }, { { -26 * 100, 30, 26 }, { 26 * 100, 0, 0 } } },
        { "icons move a grid row of entries", { 2, 4, true }, { { -116, 4, 4 }, { -116 * 2, 12, 12 }, { 116, 8, 8 } } },
    };
    for (const Case& c : cases) {
        FolderView view = listing(30);
        float row = c.shape.row_major ? 116.0f : 26.0f;
        for (const Step& step : c.steps) {
            wheel_folder_entries(view, step.delta, row, c.shape);
            EXPECT_EQ(view.cursor, step.cursor) << c.name << " after " << step.delta;
            EXPECT_EQ(view.top, step.top) << c.name << " after " << step.delta;
        }
    }
    FolderView empty = listing(0, false);
    EXPECT_FALSE(wheel_folder_entries(empty, -100, 26, { 5, 1, false }));
}

TEST(FolderCursor, ThePageFollowsTheCursorOnGridRowBoundaries)
{
    FolderView view = listing(29); // 30 entries
    view.cursor = 17;
    keep_cursor_on_page(view, { 2, 4, true });
    EXPECT_EQ(view.top % 4, 0u);
    EXPECT_LE(view.top, 17u);
    EXPECT_GT(view.top + 8, 17u);
    view.cursor = 2;
    keep_cursor_on_page(view, { 2, 4, true });
    EXPECT_EQ(view.top, 0u);
    // Brief: a page of three columns of four.
    view.cursor = 29;
    keep_cursor_on_page(view, { 4, 3, false });
    EXPECT_EQ(view.top, 18u);
}

TEST(FolderCursor, TheNavigationSnapshotLivesFor100Ms)
{
    FolderView view = listing(3);
    view.cursor = 2;
    view.marked = { "f1" };
    base::Instant t0 { 1s };
    take_navigation_snapshot(view, t0);
    view.entries = std::make_shared<const std::vector<FolderEntry>>();
    const FolderSnapshot* shown = live_navigation_snapshot(view, t0 + 99ms);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->entries->size(), 4u);
    EXPECT_EQ(shown->cursor, 2u);
    EXPECT_EQ(shown->marked, view.marked);
    EXPECT_FALSE(live_navigation_snapshot(view, t0 + 100ms));
    EXPECT_FALSE(view.snapshot);
}

TEST(FolderTotals, AreComputedOncePerListingAndMarks)
{
    FolderView view = listing(1000);
    const FolderTotals* totals = &folder_totals(view);
    EXPECT_EQ(totals->files, 1000u);
    EXPECT_EQ(totals->file_bytes, 100000u);
    EXPECT_EQ(view.totals_cache.listing, view.entries.get());
    view.marked = { "f1", "f2", ".." };
    EXPECT_EQ(folder_totals(view).marked, 2u);
    EXPECT_EQ(folder_totals(view).marked_bytes, 200u);
    // A new listing of the same generation (a shared one from the cache) is counted again.
    view.entries = listing(3).entries;
    EXPECT_EQ(folder_totals(view).files, 3u);
    EXPECT_EQ(folder_totals(view).marked, 2u);
}

TEST(ListingCache, KeepsRecentListingsAndMarksAFolderAndItsChildrenStale)
{
    ListingCache cache(3);
    auto entries = listing(1).entries;
    cache.store(PanelLocation::local("/a"), entries);
    cache.store(PanelLocation::local("/a/b"), entries);
    cache.store(PanelLocation::local("/a/b/c"), entries);
    cache.store(PanelLocation::local("/x"), entries);
    cache.mark_stale_around(PanelLocation::local("/a"));
    // Shared, never copied.
    ASSERT_TRUE(cache.find(PanelLocation::local("/a/b")));
    EXPECT_EQ(cache.find(PanelLocation::local("/a/b"))->entries.get(), entries.get());
    EXPECT_TRUE(cache.find(PanelLocation::local("/a/b"))->stale);
    EXPECT_FALSE(cache.find(PanelLocation::local("/a/b/c"))->stale);
    EXPECT_FALSE(cache.find(PanelLocation::local("/x"))->stale);
    // The least recently used one went when the fourth came.
    EXPECT_FALSE(cache.find(PanelLocation::local("/a")));
    cache.store(PanelLocation::local("/a/b"), listing(2).entries);
    EXPECT_FALSE(cache.find(PanelLocation::local("/a/b"))->stale);
    EXPECT_EQ(cache.size(), 3u);
}

// Big folders are bounded by their memory as well as by the count: a visited folder of
// 100,000 entries takes tens of megabytes, and 64 of them would stay resident.
TEST(ListingCache, DropsTheLeastRecentlyShownListingsOnceTheirBytesPassTheBudget)
{
    auto big = [](std::size_t files) {
        std::vector<FolderEntry> entries;
        for (std::size_t i = 0; i < files; ++i) {
            std::string name = "a-rather-long-file-name-" + std::to_string(i) + ".txt";
            entries.push_back(FolderEntry { name, PanelLocation::local("/home/someone/projects/big/" + name) });
        }
        return std::make_shared<const std::vector<FolderEntry>>(std::move(entries));
    };
    auto hundred_thousand = big(100'000);
    std::size_t one = listing_bytes(*hundred_thousand);
    // Records, names and paths: what such a folder really takes, not just its records.
    EXPECT_GT(one, 100'000 * (sizeof(FolderEntry) + 2 * 40));

    ListingCache cache;
    for (int i = 0; i < 64; ++i)
        cache.store(PanelLocation::local("/f" + std::to_string(i)), hundred_thousand);
    EXPECT_EQ(cache.size(), ListingCache::default_byte_budget / one);
    EXPECT_LE(cache.bytes(), ListingCache::default_byte_budget);
    EXPECT_TRUE(cache.find(PanelLocation::local("/f63")));
    EXPECT_FALSE(cache.find(PanelLocation::local("/f0")));

    // The one shown last stays; the least recently shown goes, and the newest always stays
    // even when it alone passes the budget.
    auto small = big(1'000);
    ListingCache bounded(64, 3 * listing_bytes(*small));
    for (const char* where : { "/a", "/b", "/c" })
        bounded.store(PanelLocation::local(where), small);
    ASSERT_TRUE(bounded.find(PanelLocation::local("/a")));
    bounded.store(PanelLocation::local("/d"), small);
    EXPECT_FALSE(bounded.find(PanelLocation::local("/b")));
    EXPECT_TRUE(bounded.find(PanelLocation::local("/a")));
    EXPECT_EQ(bounded.size(), 3u);
    bounded.store(PanelLocation::local("/huge"), hundred_thousand);
    EXPECT_EQ(bounded.size(), 1u);
    EXPECT_TRUE(bounded.find(PanelLocation::local("/huge")));
    // A listing replaced in place is counted once.
    bounded.store(PanelLocation::local("/huge"), small);
    EXPECT_EQ(bounded.bytes(), listing_bytes(*small));
}

TEST(FolderListing, ASharedListingIsKeptAndMarksOfVanishedEntriesGo)
{
    FolderView view = listing(0);
    view.marked = { "f1", "gone" };
    view.generation = 4;
    auto shared = listing(3).entries;
    EXPECT_FALSE(apply_folder_listing(view, 3, base::Result<SharedListing>(shared)));
    EXPECT_TRUE(apply_folder_listing(view, 4, base::Result<SharedListing>(shared)));
    EXPECT_EQ(view.entries.get(), shared.get());
    EXPECT_EQ(view.marked, (std::set<std::string> { "f1" }));
    // A later column leaves the parent entry out.
    FolderView column = listing(0);
    column.parent_entry = false;
    EXPECT_TRUE(apply_folder_listing(column, 0, base::Result<SharedListing>(shared)));
    EXPECT_EQ(column.entries->size(), 3u);
    EXPECT_FALSE(column.entries->front().parent);
}

TEST(FolderListing, AReloadKeepsTheCursorOnItsEntryAndOnItsPlaceWhenTheEntryWent)
{
    auto with = [](std::vector<std::string> names) {
        std::vector<FolderEntry> entries { parent_entry(PanelLocation::local("/")) };
        for (const std::string& name : names)
            entries.push_back(FolderEntry { name, PanelLocation::local("/d/" + name) });
        return entries;
    };
    FolderView view = listing(3); // .., f0, f1, f2
    view.cursor = 3;
    view.top = 1;
    // A new entry sorted above the cursor: the cursor stays on f2, the top row on f0.
    EXPECT_TRUE(apply_folder_listing(view, 0, with({ "a-new", "f0", "f1", "f2" })));
    EXPECT_EQ(view.cursor, 4u);
    EXPECT_EQ(view.top, 2u);
    // The cursor's entry went: the cursor keeps its place, within the listing.
    EXPECT_TRUE(apply_folder_listing(view, 0, with({ "a-new", "f0", "f1" })));
    EXPECT_EQ(view.cursor, 3u);
    // A name asked for wins over the entry under the cursor.
    view.cursor_name = "f0";
    EXPECT_TRUE(apply_folder_listing(view, 0, with({ "a-new", "f0", "f1" })));
    EXPECT_EQ(view.cursor, 2u);
}

TEST(IconGrid, ANewTargetGlidesThereIn150MsAndAnotherGridJumps)
{
    IconGridScroll scroll;
    base::Instant t { 1s };
    EXPECT_EQ(icon_grid_offset(scroll, 0, 4, t, false), std::make_pair(0.0f, false));
    auto [mid, going] = icon_grid_offset(scroll, 8, 4, t, false);
    EXPECT_EQ(mid, 0.0f);
    EXPECT_TRUE(going);
    std::tie(mid, going) = icon_grid_offset(scroll, 8, 4, t + 75ms, false);
    EXPECT_NEAR(mid, 8 * (1 - 0.125), 0.01);
    EXPECT_TRUE(going);
    EXPECT_EQ(icon_grid_offset(scroll, 8, 4, t + 150ms, false), std::make_pair(8.0f, false));
    // A wider pane (another grid) or reduced motion jumps.
    EXPECT_EQ(icon_grid_offset(scroll, 2, 5, t + 200ms, false), std::make_pair(2.0f, false));
    EXPECT_EQ(icon_grid_offset(scroll, 9, 5, t + 200ms, true), std::make_pair(9.0f, false));
}

} // namespace
