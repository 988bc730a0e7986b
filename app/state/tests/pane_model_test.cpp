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
        e.open_collection = [](std::int64_t id) -> base::Result<void> {
            if (id == 1)
                return {};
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
        session.font_size = c.font;
        session.terminal_height = c.terminal;
        session.split = c.split;
        session.active = c.active;
        PaneLayout layout = clamp_layout(session);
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
    session.active = 1;
    session.split = 0.25f;
    session.font_size = 16;
    PaneModel model = PaneModel::restore(session, f.env());
    WindowPlacement placement { 10, 20, 800, 600, false };
    WindowSession saved = model.snapshot(3, placement);
    EXPECT_EQ(saved.panes[0], session.panes[0]);
    EXPECT_EQ(saved.panes[1].tabs, session.panes[1].tabs);
    EXPECT_EQ(saved.active, 1u);
    EXPECT_EQ(saved.split, 0.25f);
    EXPECT_EQ(saved.font_size, 16.0f);
    EXPECT_EQ(saved.placement, placement);

    // Settings pages are never saved; the active tab saved is the one before them.
    PaneTab page;
    page.id = model.take_tab_id();
    page.settings_page = true;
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

} // namespace
