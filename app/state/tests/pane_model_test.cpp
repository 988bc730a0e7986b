// The window's panes restored from a saved session and saved again, and the session-save
// bookkeeping (placement sanitising, pane snapshots, debounce, retry).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/state/pane_model.hpp"
#include "app/state/session_bookkeeping.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::state;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Fixture {
    base::testing::TempDir dir;
    std::vector<std::string> log;
    RestoreEnvironment env()
    {
        RestoreEnvironment e;
        e.folder_exists = [](const SavedLocation& s) {
            auto* local = std::get_if<SavedLocation::Local>(&s.value);
            return local && fs::is_directory(local->path);
        };
        e.file_exists = [](const SavedLocation& s) {
            auto* local = std::get_if<SavedLocation::Local>(&s.value);
            return local && fs::exists(local->path);
        };
        e.open_collection = [](std::int64_t id) -> base::Result<StoredCollection> {
            if (id == 1)
                return StoredCollection { "Kept", "[]" };
            return base::fail(base::Error("no such collection").context("Could not open saved collection"));
        };
        e.log = [this](std::string_view line) { log.emplace_back(line); };
        e.home = (dir.path() / "home").string();
        return e;
    }
    SavedTab folder(const std::string& name)
    {
        fs::create_directories(dir.path() / name);
        DirectoryTab tab;
        tab.path = SavedLocation::local_path((dir.path() / name).string());
        return tab;
    }
    SavedTab missing(const std::string& name)
    {
        DirectoryTab tab;
        tab.path = SavedLocation::local_path((dir.path() / name).string());
        return tab;
    }
};

std::string path_of(const PaneTab& tab) { return std::get<SavedLocation::Local>(std::get<DirectoryTab>(tab.saved).path.value).path; }

TEST(PaneModel, LayoutValuesAreClampedAsTheWindowTakesThem)
{
    struct Case {
        float font, terminal, split;
        std::uint64_t active;
        float want_font, want_terminal, want_split;
        std::size_t want_active;
    } cases[] = {
        { 8, 50, -0.2f, 5, 10, 100, 0, 1 },
        { 30, 900, 1.5f, 0, 24, 700, 1, 0 },
        { 14, 300, 0.3f, 1, 14, 300, 0.3f, 1 },
        { NAN, NAN, NAN, 0, 13, 240, 0.5f, 0 },
    };
    for (const Case& c : cases) {
        WindowSession session;
        session.layout.font_size = c.font;
        session.layout.terminal_height = c.terminal;
        session.layout.split = c.split;
        session.layout.active_pane = c.active;
        PaneLayout layout = clamp_layout(session.layout);
        EXPECT_EQ(layout.font_size, c.want_font);
        EXPECT_EQ(layout.terminal_height, c.want_terminal);
        EXPECT_EQ(layout.split, c.want_split);
        EXPECT_EQ(layout.active_pane, c.want_active);
    }
}

TEST(PaneModel, DroppedTabsMoveTheActiveTabToTheNearestRestoredOneBefore)
{
    Fixture f;
    WindowSession session;
    session.panes[0].tabs = { f.folder("a"), f.folder("b"), f.missing("gone"), f.folder("c") };
    session.panes[0].active = 2;
    session.panes[1].tabs = { f.missing("x"), f.folder("d") };
    session.panes[1].active = 0;
    PaneModel model = PaneModel::restore(session, f.env());
    ASSERT_EQ(model.panes[0].tabs.size(), 3u);
    EXPECT_EQ(model.panes[0].active, 1u);
    EXPECT_EQ(path_of(model.panes[0].tabs[1]), (f.dir.path() / "b").string());
    ASSERT_EQ(model.panes[1].tabs.size(), 1u);
    EXPECT_EQ(model.panes[1].active, 0u);
    // Tab ids are the window's, one per tab.
    EXPECT_EQ(model.panes[0].tabs[0].id, 1u);
    EXPECT_EQ(model.panes[1].tabs[0].id, 4u);
}

TEST(PaneModel, APaneWithNothingRestorableOpensTheHomeFolderAndLogsALostCollection)
{
    Fixture f;
    WindowSession session;
    session.panes[0].tabs = { NamedCollectionTab { 9 } };
    session.panes[1].tabs = { NamedCollectionTab { 1 } };
    PaneModel model = PaneModel::restore(session, f.env());
    ASSERT_EQ(model.panes[0].tabs.size(), 1u);
    EXPECT_EQ(path_of(model.panes[0].tabs[0]), (f.dir.path() / "home").string());
    EXPECT_TRUE(std::holds_alternative<NamedCollectionTab>(model.panes[1].tabs[0].saved));
    ASSERT_EQ(f.log.size(), 1u);
    EXPECT_EQ(f.log[0], "Panel storage: Could not open saved collection: no such collection");
}

TEST(PaneModel, FolderColumnsStopAtTheFirstThatIsGoneOrNotInsideThePreviousOne)
{
    Fixture f;
    f.folder("r/s/t");
    f.folder("other");
    auto col = [&](const std::string& rel) {
        SavedColumn c;
        c.path = SavedLocation::local_path((f.dir.path() / rel).string());
        return c;
    };
    DirectoryTab tab;
    tab.path = col("r/s/t").path;
    tab.columns = { col("r"), col("r/s"), col("other"), col("r/s/t") };
    WindowSession session;
    session.panes[0].tabs = { tab };
    PaneModel model = PaneModel::restore(session, f.env());
    const auto& restored = std::get<DirectoryTab>(model.panes[0].tabs[0].saved);
    ASSERT_EQ(restored.columns.size(), 2u);
    // The tab's own column was cut off: the last restored column is current.
    EXPECT_EQ(restored.path, col("r/s").path);
    EXPECT_EQ(model.panes[0].tabs[0].column_ids.size(), 2u);
}

TEST(PaneModel, TheSnapshotKeepsTabsLayoutAndPlacement)
{
    Fixture f;
    WindowSession session;
    session.id = 3;
    session.panes[0].tabs = { f.folder("a"), f.folder("b") };
    session.panes[0].active = 1;
    session.panes[1].tabs = { f.folder("c") };
    session.layout.active_pane = 1;
    session.layout.split = 0.25f;
    session.layout.font_size = 16;
    PaneModel model = PaneModel::restore(session, f.env());
    WindowPlacement placement { 10, 20, 800, 600, false };
    WindowSession saved = model.snapshot(3, placement);
    EXPECT_EQ(saved.panes[0], session.panes[0]);
    EXPECT_EQ(saved.panes[1].tabs, session.panes[1].tabs);
    EXPECT_EQ(saved.layout.active_pane, 1u);
    EXPECT_EQ(saved.layout.split, 0.25f);
    EXPECT_EQ(saved.layout.font_size, 16.0f);
    EXPECT_EQ(saved.placement, placement);

    // Settings pages are never saved; the active tab saved is the one before them.
    PaneTab page;
    page.id = model.take_tab_id();
    page.content = SettingsContent {};
    page.saved = WebviewTab {};
    model.panes[0].insert_after_active(page);
    ASSERT_EQ(model.panes[0].active, 2u);
    saved = model.snapshot(3, placement);
    EXPECT_EQ(saved.panes[0], session.panes[0]);
    model.panes[0].active = 0;
    model.panes[0].move_tab(2, 0);
    saved = model.snapshot(3, placement);
    EXPECT_EQ(saved.panes[0].tabs, session.panes[0].tabs);
    EXPECT_EQ(saved.panes[0].active, 0u);

    // Nor is a text document (the details of a process): what it shows is gone after a restart.
    PaneTab details;
    details.id = model.take_tab_id();
    details.content = TextDocumentContent { "process.txt", "sleep (12)", "processes://12/99" };
    details.saved = ProcessesTab {}; // the window's placeholder record for tabs it never saves
    model.panes[1].insert_after_active(details);
    ASSERT_EQ(model.panes[1].tabs.size(), 2u);
    saved = model.snapshot(3, placement);
    EXPECT_EQ(saved.panes[1].tabs, session.panes[1].tabs);
    // It closes towards its left neighbour, as editors do.
    EXPECT_TRUE(is_document_tab(model.panes[1].tabs[1]));
}

TEST(SessionBookkeeping, PlacementsThatCannotBeUsedAreDropped)
{
    float inf = std::numeric_limits<float>::infinity();
    struct Case {
        WindowPlacement placement;
        bool kept;
    } cases[] = {
        { { 0, 0, 800, 600, false }, true },     { { -50, -20, 800, 600, true }, true },
        { { NAN, 0, 800, 600, false }, false },  { { 0, inf, 800, 600, false }, false },
        { { 0, 0, 0, 600, false }, false },      { { 0, 0, 800, -1, false }, false },
        { { 0, 0, NAN, 600, false }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitize_placement(c.placement).has_value(), c.kept);
    EXPECT_FALSE(sanitize_placement(std::nullopt));
}

TEST(SessionBookkeeping, ABurstOfChangesSavesOnce200MsAfterTheLast)
{
    SessionBookkeeping keeper;
    base::Instant t {};
    PaneShown shown { true, { 1, 2, 3 }, 0, 0 };
    for (int frame = 0; frame < 10; ++frame) {
        shown.scroll = float(frame);
        keeper.observe_panes({ shown, {} }, t);
        EXPECT_FALSE(keeper.take_debounced_save(t));
        t += 33ms;
    }
    t += 150ms;
    EXPECT_FALSE(keeper.take_debounced_save(t));
    t += 50ms;
    EXPECT_TRUE(keeper.take_debounced_save(t));
    EXPECT_FALSE(keeper.take_debounced_save(t + 1s));
}

TEST(SessionBookkeeping, ANanScrollOffsetDoesNotKeepTheSessionDirty)
{
    SessionBookkeeping keeper;
    base::Instant t {};
    PaneShown shown { true, { 1, 2, 3 }, 4, NAN };
    keeper.observe_panes({ shown, {} }, t);
    for (int frame = 1; frame <= 10; ++frame)
        keeper.observe_panes({ shown, {} }, t + frame * 33ms);
    // The first sighting is the only change: the save comes 200 ms after it.
    EXPECT_TRUE(keeper.take_debounced_save(t + 200ms));
}

TEST(SessionBookkeeping, TheDividerDragSavesWhenTheButtonIsUp)
{
    SessionBookkeeping keeper;
    keeper.mark_split_changed();
    EXPECT_FALSE(keeper.take_split_save(true));
    EXPECT_TRUE(keeper.take_split_save(false));
    EXPECT_FALSE(keeper.take_split_save(false));
}

TEST(PaneGeometry, PagesFollowThePresentationAndWhatElseTheWindowShows)
{
    struct Case {
        Presentation presentation;
        PageSpace space;
        std::size_t rows;
        std::size_t columns;
        float row_height;
    };
    const Case cases[] = {
        { Presentation::Icons, { 600, 800, 0, false, std::nullopt }, 5, 5, 116 },
        { Presentation::Brief, { 600, 800, 0, false, std::nullopt }, 24, 2, 26 },
        { Presentation::Brief, { 8, 800, 0, false, std::nullopt }, 24, 1, 26 },
        { Presentation::Details, { 600, 800, 34, true, 240.0f }, 11, 1, 26 },
        { Presentation::Columns, { 600, 800, 0, false, std::nullopt }, 23, 1, 26 },
        // A row always below the panels (the command line) takes its height from every page.
        { Presentation::Columns, { 600, 800, 0, false, std::nullopt, 26 }, 22, 1, 26 },
        { Presentation::Brief, { 600, 800, 0, false, std::nullopt, 26 }, 23, 2, 26 },
        // Far too short still gives one row.
        { Presentation::Details, { 600, 100, 0, false, std::nullopt }, 1, 1, 26 },
    };
    for (const Case& c : cases) {
        PageGeometry g = page_geometry(c.presentation, c.space);
        EXPECT_EQ(g.rows, c.rows) << int(c.presentation) << " " << c.space.pane_width;
        EXPECT_EQ(g.columns, c.columns) << int(c.presentation) << " " << c.space.pane_width;
        EXPECT_EQ(g.row_height, c.row_height);
    }
}

TEST(PaneTabs, ClosingMovesTheActiveTabLeftForDocumentsAndRightForFolders)
{
    struct Case {
        bool document;
        std::size_t active;
        std::size_t removed;
        std::size_t expected;
    };
    const Case cases[] = {
        { true, 2, 2, 1 },  // the active editor: its left neighbour
        { false, 2, 2, 2 }, // the active folder: its right neighbour takes the index
        { false, 2, 0, 1 }, { true, 2, 0, 1 }, { false, 0, 3, 0 }, { true, 3, 3, 2 }, { false, 3, 3, 2 },
    };
    for (const Case& c : cases) {
        Pane pane;
        for (std::uint64_t i = 0; i < 4; ++i) {
            PaneTab tab { i + 1, DirectoryTab {}, {}, false };
            if (c.document && i == c.removed)
                tab.saved = FileTab {};
            pane.tabs.push_back(tab);
        }
        pane.active = c.active;
        PaneTab removed = pane.remove(c.removed);
        EXPECT_EQ(removed.id, c.removed + 1);
        EXPECT_EQ(pane.active, c.expected) << c.document << " " << c.active << " " << c.removed;
    }
}

TEST(PaneTabs, MovingATabKeepsTheActiveTabAndLandsBeforeTheTarget)
{
    auto ids = [](const Pane& pane) {
        std::vector<std::uint64_t> out;
        for (const auto& tab : pane.tabs)
            out.push_back(tab.id);
        return out;
    };
    Pane pane;
    for (std::uint64_t i = 1; i <= 4; ++i)
        pane.tabs.push_back({ i, DirectoryTab {}, {}, false });
    pane.active = 1;
    // Onto the right half of its left neighbour: unchanged.
    EXPECT_EQ(pane.move_tab(2, 2), 2u);
    EXPECT_EQ(ids(pane), (std::vector<std::uint64_t> { 1, 2, 3, 4 }));
    EXPECT_EQ(pane.move_tab(3, 0), 0u);
    EXPECT_EQ(ids(pane), (std::vector<std::uint64_t> { 4, 1, 2, 3 }));
    EXPECT_EQ(pane.active, 2u);
    EXPECT_EQ(pane.move_tab(0, 4), 3u);
    EXPECT_EQ(ids(pane), (std::vector<std::uint64_t> { 1, 2, 3, 4 }));
    EXPECT_EQ(pane.insert_after_active(PaneTab { 9, DirectoryTab {}, {}, false }), 2u);
    EXPECT_EQ(ids(pane), (std::vector<std::uint64_t> { 1, 2, 9, 3, 4 }));
    EXPECT_EQ(pane.index_of(3), 3u);
}

TEST(PaneModel, FolderTabsCarryTheirLiveColumnsAndSaveTheirCursors)
{
    Fixture f;
    fs::create_directories(f.dir.path() / "a" / "b");
    WindowSession session;
    DirectoryTab tab;
    tab.path = SavedLocation::local_path((f.dir.path() / "a" / "b").string());
    tab.columns = { { SavedLocation::local_path((f.dir.path() / "a").string()), "b", std::nullopt, ColumnSort::Size },
        { tab.path, std::nullopt, std::nullopt, ColumnSort::Name } };
    session.panes[0].tabs = { tab };
    PaneModel model = PaneModel::restore(session, f.env());
    const PaneTab& restored = model.panes[0].tabs[0];
    ASSERT_TRUE(restored.folder_list());
    ASSERT_EQ(restored.folder_list()->columns.size(), 2u);
    EXPECT_EQ(restored.folder_list()->current, 1u);
    EXPECT_EQ(restored.folder_list()->columns[0].cursor_name, "b");
    EXPECT_EQ(restored.folder_list()->columns[0].sort, app::panels::SortKey::Size);
    EXPECT_FALSE(restored.folder_list()->columns[1].parent_entry);
    // Ids of the columns are the tab's own counter's, all distinct.
    EXPECT_NE(restored.folder_list()->columns[0].view_id, restored.folder_list()->columns[1].view_id);
    EXPECT_NE(restored.folder_list()->columns[0].view_id, restored.id);
    EXPECT_EQ(model.find_folder_view(restored.folder_list()->columns[1].view_id), &model.panes[0].tabs[0].folder_list()->columns[1]);
    // Saved again: the same columns, the cursor names kept while nothing was listed.
    auto saved = model.snapshot(1, std::nullopt);
    EXPECT_EQ(std::get<DirectoryTab>(saved.panes[0].tabs[0]).columns, tab.columns);
    PaneTab fresh = model.new_folder_tab(app::panels::PanelLocation::local(f.dir.path()));
    EXPECT_GT(fresh.id, restored.folder_list()->columns[1].view_id);
    EXPECT_EQ(fresh.folder_list()->columns.front().view_id, fresh.id);
}

TEST(PaneTabs, PlacementsKeepAtMostOnePreviewTab)
{
    auto pane_of = [](std::vector<std::pair<std::uint64_t, bool>> tabs, std::size_t active) {
        Pane pane;
        for (auto [id, preview] : tabs)
            pane.tabs.push_back({ id, DirectoryTab {}, {}, preview });
        pane.active = active;
        return pane;
    };
    auto shape = [](const Pane& pane) {
        std::vector<std::pair<std::uint64_t, bool>> out;
        for (const auto& tab : pane.tabs)
            out.push_back({ tab.id, tab.preview });
        return out;
    };
    using Shape = std::vector<std::pair<std::uint64_t, bool>>;
    auto fresh = [](std::uint64_t id) { return PaneTab { id, FileTab {}, {}, false }; };
    {
        // Preview: the existing preview tab is replaced in place.
        Pane pane = pane_of({ { 1, false }, { 2, true }, { 3, false } }, 0);
        EXPECT_EQ(pane.place(fresh(9), std::nullopt, false, Placement::Preview, std::nullopt), 1u);
        EXPECT_EQ(shape(pane), (Shape { { 1, false }, { 9, true }, { 3, false } }));
    }
    {
        // Inserted previews close the older preview; a kept (unsaved) one is permanent.
        Pane pane = pane_of({ { 1, false }, { 2, true }, { 3, false } }, 2);
        EXPECT_EQ(pane.place(fresh(9), std::nullopt, false, Placement::PreviewInserted, std::nullopt), 2u);
        EXPECT_EQ(shape(pane), (Shape { { 1, false }, { 3, false }, { 9, true } }));
        EXPECT_EQ(pane.place(fresh(8), std::nullopt, true, Placement::PreviewInserted, std::nullopt), 2u);
        EXPECT_EQ(shape(pane), (Shape { { 1, false }, { 3, false }, { 8, false } }));
    }
    {
        // Next to its source: the preview lands right after the tab with that id.
        Pane pane = pane_of({ { 1, false }, { 2, false }, { 3, false } }, 2);
        EXPECT_EQ(pane.place(fresh(9), std::nullopt, false, Placement::NextToSource, 1), 1u);
        EXPECT_EQ(shape(pane), (Shape { { 1, false }, { 9, true }, { 2, false }, { 3, false } }));
    }
    {
        // An existing tab is activated instead and the new one dropped.
        Pane pane = pane_of({ { 1, false }, { 2, true }, { 3, false } }, 0);
        EXPECT_EQ(pane.place(fresh(9), 2, true, Placement::Preview, std::nullopt), 1u);
        EXPECT_EQ(shape(pane), (Shape { { 1, false }, { 3, false } }));
    }
}

} // namespace
