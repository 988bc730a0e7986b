// The window's two panes on the test platform with real temporary folders: both folders
// listed through the background loader, clicks with their modifiers, double clicks that
// navigate with the short snapshot and the cached listing, the wheel, the splitter, and
// tab moves that keep every id unique.
#include <gtest/gtest.h>

#include "app/commands/command_table.hpp"

#include <fstream>
#include <thread>

#include "app/commands/actions.hpp"
#include "app/commands/keybindings.hpp"
#include "app/archives/opened.hpp"
#include "app/window/operations/archives.hpp"
#include "app/window/core/keys.hpp"
#include "archive/api/testing/archive_testing.hpp"
#include "archive/zip/zip_backend.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/operations/folder_sizes.hpp"
#include "app/window/panes/folder_watches.hpp"
#include "app/window/panes/temporary_panels.hpp"
#include "app/window/panes/quick_view.hpp"
#include "app/window/editor/editor.hpp"
#include "core/file_watcher.hpp"
#include "app/window/core/opening.hpp"
#include "app/state/workspace.hpp"
#include "base/testing/temp_dir.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/init.hpp"

namespace {

using namespace app::window;
namespace state = app::state;
namespace panels = app::panels;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_file(const fs::path& path, std::size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, 'x');
}

struct Panes {
    base::testing::TempDir dir;
    gui::TestAppContext cx;
    std::optional<state::WorkspaceHandle> workspace;
    std::optional<gui::WindowHandle> handle;
    std::optional<gui::TestWindow> window;
    fs::path left = dir.path() / "left";
    fs::path right = dir.path() / "right";

    explicit Panes(state::Presentation right_presentation = state::Presentation::Details)
    {
        cx.update([&](gui::App& app) {
            ui_components::init(app);
            for (auto& call : app::commands::key_binding_calls(dir.path() / "keybindings.json", stderr))
                app.bind_keys(std::move(call));
            app::commands::register_command_actions(app.action_registry());
        });
        fs::create_directories(left / "sub" / "inner");
        fs::create_directories(right);
        write_file(left / "a.txt", 1000);
        write_file(left / "b.txt", 2000);
        write_file(left / "c.txt", 10);
        write_file(left / "sub" / "in-sub.txt", 5);
        write_file(right / "one.txt", 1);
        write_file(right / "two.txt", 2);
        workspace = state::open_state_db(dir.path() / "settings.json");
        state::WindowSession session = workspace->borrow()->saved_sessions().begin()->second;
        for (std::size_t p = 0; p < 2; ++p) {
            state::DirectoryTab tab;
            tab.path = state::SavedLocation::local_path((p == 0 ? left : right).string());
            session.panes[p] = { { tab }, 0 };
        }
        session.layout.presentations = { state::Presentation::Brief, right_presentation };
        session.layout.show_hidden = false;
        handle = *cx.update([&](gui::App& app) { return open_window(*workspace, session, app); });
        window.emplace(cx, *handle);
        window->simulate_resize({ gui::px(1200), gui::px(800) });
        cx.run_until_parked();
    }

    gui::Entity<Ostrel> ostrel()
    {
        auto root = handle->root<ui_base::root::Root>(cx.app());
        return *root->read(cx.app()).view().downcast<Ostrel>();
    }
    const Ostrel& read() { return ostrel().read(cx.app()); }
    template <typename F>
    auto with(F fn)
    {
        return ostrel().update(cx.app(), [&](Ostrel& o, gui::Context<Ostrel>& c) { return fn(o, c); });
    }
    const panels::FolderView& view(std::size_t pane)
    {
        const state::PaneTab* tab = read().panes.panes[pane].active_tab();
        return panels::location_list_current(*tab->folder_list());
    }
    std::string entry_id(std::size_t pane, std::size_t index)
    {
        return "file-" + std::to_string(pane) + "-" + std::to_string(view(pane).view_id) + "-" + std::to_string(index);
    }
    gui::Point<gui::Pixels> center(const std::string& id)
    {
        window->draw();
        auto bounds = window->find(id).bounds;
        return { bounds.origin.x + bounds.size.width * 0.5f, bounds.origin.y + bounds.size.height * 0.5f };
    }
    void click(std::size_t pane, std::size_t index, gui::Modifiers modifiers = {}, std::uint64_t count = 1)
    {
        window->simulate_click(center(entry_id(pane, index)), gui::MouseButton::Left, modifiers, count);
        cx.run_until_parked();
    }
    std::vector<std::string> names(std::size_t pane)
    {
        std::vector<std::string> out;
        for (const auto& entry : *view(pane).entries)
            out.push_back(entry.name);
        return out;
    }
};

TEST(WindowPanes, BothFoldersAreListedWithTheirSummaries)
{
    Panes f;
    EXPECT_EQ(f.names(0), (std::vector<std::string> { "..", "sub", "a.txt", "b.txt", "c.txt" }));
    EXPECT_EQ(f.names(1), (std::vector<std::string> { "..", "one.txt", "two.txt" }));
    f.window->draw();
    EXPECT_EQ(f.window->find("folder-summary-0").text, "3 files, 2.9 K");
    EXPECT_EQ(f.window->find("folder-summary-1").text, "2 files, 3");
    // Details shows the header and its cells; brief does not.
    EXPECT_TRUE(f.window->try_find("sort-1-Name"));
    EXPECT_FALSE(f.window->try_find("sort-0-Name"));
    EXPECT_TRUE(f.window->try_find("breadcrumbs:0"));
    EXPECT_EQ(f.window->find("focused-entry-size-0").text, "Up");
    // Both panes sit side by side, the right one past the splitter.
    auto left = f.window->find("pane:0").bounds;
    auto right = f.window->find("pane:1").bounds;
    EXPECT_LT(left.origin.x.value + left.size.width.value, right.origin.x.value);
}

// A listing keeps the real path of the local folder it listed: a folder reached through a link
// keeps where the link leads, a folder inside an archive keeps none.
TEST(WindowPanes, AListingKeepsTheRealPathOfALocalFolderAndNoneForAnArchive)
{
    Panes f;
    fs::create_directory_symlink(f.left / "sub", f.dir.path() / "link");
    fs::path zip = f.dir.path() / "a.zip";
    std::ofstream(zip, std::ios::binary) << archive_api::testing::create_bytes(
        extensions::zip::zip_backend(), { archive_api::testing::file_entry("kept.txt", "k") }).value();
    const std::pair<panels::PanelLocation, std::optional<fs::path>> cases[] = {
        { panels::PanelLocation::local(f.dir.path() / "link"), fs::canonical(f.left / "sub") },
        { *archive_root_for(zip), std::nullopt },
        { panels::PanelLocation::local(f.right), fs::canonical(f.right) },
    };
    for (const auto& [location, real] : cases) {
        f.with([&](Ostrel& o, gui::Context<Ostrel>& c) { o.navigate_folder(0, location, c); });
        for (int i = 0; i < 500 && (f.view(0).loading || !(f.view(0).location == location)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            f.cx.run_until_parked();
        }
        const panels::FolderView& view = f.view(0);
        EXPECT_FALSE(view.loading) << location.to_display_string();
        EXPECT_FALSE(view.error) << location.to_display_string();
        EXPECT_EQ(view.canonical_path, real) << location.to_display_string();
    }
}

TEST(WindowPanes, ClicksMoveTheCursorAndShiftAndCtrlMark)
{
    Panes f;
    f.click(0, 3);
    EXPECT_EQ(f.view(0).cursor, 3u);
    EXPECT_TRUE(f.view(0).marked.empty());
    // Shift-click above the cursor marks the range upwards; ".." stays unmarked.
    f.click(0, 0, gui::Modifiers { .shift = true });
    EXPECT_EQ(f.view(0).cursor, 0u);
    EXPECT_EQ(f.view(0).marked, (std::set<std::string> { "sub", "a.txt", "b.txt" }));
    f.window->draw();
    std::uint64_t folder_size = (*f.view(0).entries)[1].size;
    EXPECT_EQ(f.window->find("folder-summary-0").text, "3 marked · " + app::operations::format_size(3000 + folder_size));
    // Ctrl-click toggles; on the parent entry it only moves the cursor.
    f.click(0, 2, gui::Modifiers { .control = true });
    EXPECT_EQ(f.view(0).marked, (std::set<std::string> { "sub", "b.txt" }));
    f.click(0, 0, gui::Modifiers { .control = true });
    EXPECT_EQ(f.view(0).cursor, 0u);
    EXPECT_EQ(f.view(0).marked, (std::set<std::string> { "sub", "b.txt" }));
    // A click in the other pane makes it the active pane.
    EXPECT_EQ(f.read().panes.layout.active_pane, 0u);
    f.click(1, 2);
    EXPECT_EQ(f.read().panes.layout.active_pane, 1u);
    EXPECT_EQ(f.view(1).cursor, 2u);
}

TEST(WindowPanes, AClickOnAViewThatReloadedMeanwhileIsIgnored)
{
    Panes f;
    auto target = f.center(f.entry_id(0, 3));
    // The listing reloads after the frame the click was aimed at.
    f.with([](Ostrel& o, gui::Context<Ostrel>& c) { o.load_folder_view(o.pane_folder_view(0)->view_id, c); });
    std::uint64_t generation = f.view(0).generation;
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) {
        o.click_folder_entry({ 0, 0, o.pane_folder_view(0)->view_id, generation - 1, 3, {}, 1 }, c);
    });
    EXPECT_EQ(f.view(0).cursor, 0u);
    (void)target;
    f.cx.run_until_parked();
    f.click(0, 3);
    EXPECT_EQ(f.view(0).cursor, 3u);
}

TEST(WindowPanes, DoubleClickOpensAFolderAndTheParentPutsTheCursorBackFromCache)
{
    Panes f;
    std::uint64_t view_id = f.view(0).view_id;
    f.click(0, 1, {}, 1);
    f.window->simulate_click(f.center(f.entry_id(0, 1)), gui::MouseButton::Left, {}, 2);
    // The listing runs on a background job: until it lands, the old content stays drawn.
    EXPECT_EQ(f.view(0).location, panels::PanelLocation::local(f.left / "sub"));
    ASSERT_TRUE(f.view(0).snapshot);
    f.window->draw();
    EXPECT_TRUE(f.window->try_find("file-0-" + std::to_string(view_id) + "-4")) << "the snapshot shows the old folder";
    f.cx.run_until_parked();
    f.cx.advance_clock(150ms);
    f.window->draw();
    EXPECT_EQ(f.names(0), (std::vector<std::string> { "..", "inner", "in-sub.txt" }));
    EXPECT_FALSE(f.window->try_find("file-0-" + std::to_string(view_id) + "-4"));
    EXPECT_TRUE(f.window->try_find("crumb:" + std::to_string(std::distance(f.left.begin(), f.left.end()))));
    // Back to the parent (the ".." entry): the cached listing shows at once, cursor on "sub".
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) { o.navigate_folder(0, panels::PanelLocation::local(f.left), c); });
    EXPECT_EQ(f.view(0).location, panels::PanelLocation::local(f.left));
    EXPECT_TRUE(f.view(0).loading);
    EXPECT_EQ(f.names(0).size(), 5u) << "shown from the cache before the fresh listing lands";
    EXPECT_EQ(f.view(0).cursor, 1u);
    f.cx.run_until_parked();
    EXPECT_FALSE(f.view(0).loading);
    EXPECT_EQ(f.view(0).cursor, 1u);
    // The back history holds the folder left.
    const auto& list = *f.read().panes.panes[0].active_tab()->folder_list();
    ASSERT_FALSE(list.back.empty());
    EXPECT_EQ(list.back.back().location, panels::PanelLocation::local(f.left / "sub"));
}

TEST(WindowPanes, TheWheelMovesWholeRowsAndKeepsTheRemainder)
{
    Panes f;
    auto over = f.center(f.entry_id(1, 1));
    // Negative deltas scroll towards the end; half a row moves nothing.
    f.window->simulate_scroll(over, gui::ScrollDelta::pixels(gui::px(0), gui::px(-13)));
    f.cx.run_until_parked();
    EXPECT_EQ(f.view(1).cursor, 0u);
    f.window->simulate_scroll(over, gui::ScrollDelta::pixels(gui::px(0), gui::px(-13)));
    f.cx.run_until_parked();
    EXPECT_EQ(f.view(1).cursor, 1u);
    // Far beyond the end: clamped to the last entry.
    f.window->simulate_scroll(over, gui::ScrollDelta::pixels(gui::px(0), gui::px(-2600)));
    f.cx.run_until_parked();
    EXPECT_EQ(f.view(1).cursor, 2u);
    // A mostly horizontal gesture is ignored.
    f.window->simulate_scroll(over, gui::ScrollDelta::pixels(gui::px(-80), gui::px(40)));
    f.cx.run_until_parked();
    EXPECT_EQ(f.view(1).cursor, 2u);
}

TEST(WindowPanes, TheSplitterDragsSnapsAndResetsOnDoubleClick)
{
    Panes f;
    auto splitter = f.center("panel-splitter");
    f.window->simulate_drag(splitter, { gui::px(300), splitter.y });
    f.cx.run_until_parked();
    float available = f.read().content.width - 17;
    EXPECT_NEAR(f.read().panes.layout.split, (300 - f.read().content.left - 8.5f) / available, 0.01f);
    f.window->draw();
    EXPECT_NEAR(f.window->find("pane:0").bounds.size.width.value, f.read().panes.layout.split * available, 1.0f);
    // Within 8 px of the middle the split is exactly one half.
    f.window->simulate_drag(f.center("panel-splitter"), { gui::px(f.read().content.width / 2 + 5), splitter.y });
    f.cx.run_until_parked();
    EXPECT_EQ(f.read().panes.layout.split, 0.5f);
    f.with([](Ostrel& o, gui::Context<Ostrel>& c) {
        o.panes.layout.split = 0.3f;
        c.notify();
    });
    f.window->simulate_click(f.center("panel-splitter"), gui::MouseButton::Left, {}, 2);
    f.cx.run_until_parked();
    EXPECT_EQ(f.read().panes.layout.split, 0.5f);
}

TEST(WindowPanes, TheSplittersIndicatorGrowsWhileThePointerRestsOnItAndGoesWhenItLeaves)
{
    Panes f;
    auto settle = [&] {
        f.cx.advance_clock(2s);
        f.cx.run_until_parked();
        f.window->draw();
    };
    f.window->draw();
    EXPECT_FALSE(f.window->try_find("panel-splitter.indicator"));
    f.window->simulate_mouse_move(f.center("panel-splitter"));
    settle();
    ASSERT_TRUE(f.window->try_find("panel-splitter.indicator"));
    EXPECT_FLOAT_EQ(f.window->find("panel-splitter.indicator").bounds.size.height.value, 28);
    EXPECT_FLOAT_EQ(f.window->find("panel-splitter.indicator").bounds.size.width.value, 3);
    f.window->simulate_mouse_move(f.center("pane:0"));
    settle();
    EXPECT_FALSE(f.window->try_find("panel-splitter.indicator"));
}

TEST(WindowPanes, TabIdsComeFromOneCounterSoMovedAndCopiedTabsNeverCollide)
{
    Panes f;
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) { o.open_folder_tab(0, panels::PanelLocation::local(f.left / "sub"), c); });
    f.cx.run_until_parked();
    std::uint64_t moved = f.read().panes.panes[0].tabs[1].id;
    // Copy the tab into the other pane (Alt), then move it there.
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) { o.move_tab(moved, 1, 0, true, c); });
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) { o.move_tab(moved, 1, 2, false, c); });
    f.cx.run_until_parked();
    std::set<std::uint64_t> tab_ids, view_ids;
    std::size_t tabs = 0, views = 0;
    for (const auto& pane : f.read().panes.panes)
        for (const auto& tab : pane.tabs) {
            ++tabs;
            tab_ids.insert(tab.id);
            for (const auto& column : tab.folder_list()->columns) {
                ++views;
                view_ids.insert(column.view_id);
            }
        }
    EXPECT_EQ(tabs, 4u);
    EXPECT_EQ(tab_ids.size(), tabs);
    EXPECT_EQ(view_ids.size(), views);
    EXPECT_EQ(f.read().panes.panes[0].tabs.size(), 1u);
    ASSERT_EQ(f.read().panes.panes[1].tabs.size(), 3u);
    EXPECT_EQ(f.read().panes.panes[1].tabs[2].id, moved);
    // The copy lists its folder on its own.
    EXPECT_EQ(panels::location_list_current(*f.read().panes.panes[1].tabs[0].folder_list()).entries->size(), 3u);
    // Closing the last tab of a pane opens a folder tab where it was.
    std::uint64_t last = f.read().panes.panes[0].tabs[0].id;
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) { o.close_tab_now(0, last, c); });
    f.cx.run_until_parked();
    ASSERT_EQ(f.read().panes.panes[0].tabs.size(), 1u);
    EXPECT_NE(f.read().panes.panes[0].tabs[0].id, last);
    EXPECT_EQ(f.view(0).location, panels::PanelLocation::local(f.left));
}

TEST(WindowPanes, MovingAPanesOnlyTabLeavesItsFolderThereAndUnlinksThePreviewsThatFollowedIt)
{
    Panes f;
    std::uint64_t left_tab = f.read().panes.panes[0].active_tab()->id;
    // Ctrl+F3 on a.txt: a preview in the right pane follows the left tab's cursor.
    for (const char* id : { "down", "down", "quick-view" })
        (void)f.handle->update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
            f.ostrel().update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { run_command(o, id, w, c); });
        });
    f.cx.advance_clock(40ms);
    f.cx.run_until_parked();
    std::optional<std::uint64_t> preview;
    for (const auto& tab : f.read().panes.panes[1].tabs)
        if (tab.preview_source == left_tab)
            preview = tab.id;
    ASSERT_TRUE(preview) << f.read().panes.layout.active_pane << " " << f.read().panes.panes[0].tabs.size() << " "
                         << f.read().panes.panes[1].tabs.size();

    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) { o.move_tab(left_tab, 1, 0, false, c); });
    f.cx.run_until_parked();
    const auto& left = f.read().panes.panes[0];
    ASSERT_EQ(left.tabs.size(), 1u);
    EXPECT_NE(left.tabs[0].id, left_tab);
    EXPECT_EQ(f.view(0).location, panels::PanelLocation::local(f.left)) << "not the home folder";
    EXPECT_EQ(f.names(0), (std::vector<std::string> { "..", "sub", "a.txt", "b.txt", "c.txt" }));
    const auto& right = f.read().panes.panes[1];
    EXPECT_EQ(right.tabs[0].id, left_tab);
    auto kept = right.index_of(*preview);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(right.tabs[*kept].preview_source);
    EXPECT_FALSE(right.tabs[*kept].preview);
}

// Stepping through files under a quick view keeps the last file's editor on screen while the
// next one opens, for a moment only, and then lets it go.
TEST(WindowPanes, AQuickViewShowsTheLastFileBrieflyWhileTheNextOpensAndThenLetsItGo)
{
    Panes f;
    auto run = [&](std::string_view id) {
        (void)f.handle->update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
            f.ostrel().update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { run_command(o, id, w, c); });
        });
        f.cx.run_until_parked();
    };
    auto frames = [&](gui::Duration d) {
        f.cx.advance_clock(d);
        f.cx.run_until_parked();
        f.window->draw();
    };
    run("down");
    run("down"); // a.txt
    run("quick-view");
    frames(40ms);
    std::optional<std::uint64_t> preview;
    for (const auto& tab : f.read().panes.panes[1].tabs)
        if (tab.preview_source)
            preview = tab.id;
    ASSERT_TRUE(preview);
    auto shown_file = [&](const state::PaneTab& tab) -> std::optional<fs::path> {
        auto editor = tab.editor_id();
        const auto* document = editor ? f.read().editors.documents.find(*editor) : nullptr;
        return document ? std::optional(document->path) : std::nullopt;
    };
    auto preview_tab = [&]() -> const state::PaneTab& {
        const auto& pane = f.read().panes.panes[1];
        return pane.tabs[*pane.index_of(*preview)];
    };
    ASSERT_EQ(shown_file(preview_tab()), f.left / "a.txt");
    std::uint64_t first_editor = *preview_tab().editor_id();
    EXPECT_FALSE(f.window->try_find("retained-preview:1"));

    run("down"); // b.txt
    frames(40ms);
    const state::PaneTab* retained = f.with([&](Ostrel& o, gui::Context<Ostrel>&) { return retained_preview(o, *preview); });
    ASSERT_TRUE(retained);
    EXPECT_EQ(shown_file(*retained), f.left / "a.txt");
    EXPECT_TRUE(f.window->try_find("retained-preview:1"));
    EXPECT_TRUE(f.window->try_find("editor-" + std::to_string(first_editor))) << "the pane still shows a.txt";
    EXPECT_TRUE(f.read().editors.documents.find(first_editor));

    frames(200ms);
    EXPECT_FALSE(f.with([&](Ostrel& o, gui::Context<Ostrel>&) { return retained_preview(o, *preview); }));
    EXPECT_FALSE(f.window->try_find("retained-preview:1"));
    EXPECT_FALSE(f.window->try_find("editor-" + std::to_string(first_editor)));
    EXPECT_EQ(shown_file(preview_tab()), f.left / "b.txt");
    EXPECT_FALSE(f.read().editors.documents.find(first_editor)) << "the retained editor is closed with it";
}

TEST(WindowPanes, DuplicateTabCopiesTheActiveTabToTheEndOfItsOwnPane)
{
    Panes f;
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) { o.open_folder_tab(0, panels::PanelLocation::local(f.left / "sub"), c); });
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) { o.select_tab(0, 0, c); });
    f.cx.run_until_parked();
    std::uint64_t source = f.read().panes.panes[0].tabs[0].id;
    (void)f.handle->update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
        f.ostrel().update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { run_command(o, "duplicate-panel-tab", w, c); });
    });
    f.cx.run_until_parked();
    const auto& left = f.read().panes.panes[0];
    ASSERT_EQ(left.tabs.size(), 3u);
    EXPECT_EQ(f.read().panes.panes[1].tabs.size(), 1u) << "the other pane is left alone";
    EXPECT_EQ(left.tabs[0].id, source);
    EXPECT_NE(left.tabs[2].id, source);
    EXPECT_EQ(left.active, 2u) << "the copy is selected";
    EXPECT_EQ(panels::location_list_current(*left.tabs[2].folder_list()).location, panels::PanelLocation::local(f.left));
    ASSERT_TRUE(panels::location_list_current(*left.tabs[2].folder_list()).entries);
    EXPECT_EQ(panels::location_list_current(*left.tabs[2].folder_list()).entries->size(),
              panels::location_list_current(*left.tabs[0].folder_list()).entries->size())
        << "the copy lists its folder";
}

TEST(WindowPanes, NamesThatAreNotUtf8AreShownLossyAndOpenedByTheirBytes)
{
    Panes f;
    fs::path odd = f.left / fs::path(std::string("caf\xe9"));
    fs::create_directories(odd);
    write_file(odd / "inside.txt", 1);
    f.with([](Ostrel& o, gui::Context<Ostrel>& c) { o.refresh_all_listings(c); });
    f.cx.run_until_parked();
    auto names = f.names(0);
    auto at = std::find(names.begin(), names.end(), "caf\xEF\xBF\xBD");
    ASSERT_NE(at, names.end());
    std::size_t index = static_cast<std::size_t>(at - names.begin());
    f.window->draw();
    f.click(0, index, {}, 1);
    f.click(0, index, {}, 2);
    f.cx.run_until_parked();
    // The tab stands on the folder's own bytes; listing such a folder is refused with a reason.
    EXPECT_EQ(f.view(0).location, panels::PanelLocation::local(odd));
    EXPECT_EQ(f.view(0).error, "Folder is not valid UTF-8");
    f.cx.advance_clock(150ms);
    f.window->draw();
    EXPECT_EQ(f.window->find("file-list-error-0").text, "Folder is not valid UTF-8");
    // The session still saves: the tab is kept at the nearest folder whose path it can write.
    ASSERT_TRUE(f.with([](Ostrel& o, gui::Context<Ostrel>&) { return o.save_window_session().has_value(); }));
    auto saved = f.read().session_snapshot();
    const auto& tab = std::get<state::DirectoryTab>(saved.panes[0].tabs[0]);
    EXPECT_EQ(tab.path, state::SavedLocation::local_path(f.left.string()));
}

} // namespace

namespace {

TEST(WindowPanes, IconsAndColumnsPresentations)
{
    Panes f;
    f.with([](Ostrel& o, gui::Context<Ostrel>& c) {
        o.set_pane_presentation(0, state::Presentation::Icons, c);
        o.set_pane_presentation(1, state::Presentation::Columns, c);
    });
    f.cx.run_until_parked();
    // Icons: one 112 px cell per entry, as many to a grid row as the pane holds.
    auto geometry = f.read().pane_page_geometry(0);
    EXPECT_EQ(geometry.columns, static_cast<std::size_t>((f.read().pane_widths().left - 8) / 112));
    f.window->draw();
    auto cell = f.window->find(f.entry_id(0, 1)).bounds;
    EXPECT_FLOAT_EQ(cell.size.height.value, 112);
    auto next = f.window->find(f.entry_id(0, 2)).bounds;
    EXPECT_FLOAT_EQ(next.origin.y.value, cell.origin.y.value);
    EXPECT_GT(next.origin.x.value, cell.origin.x.value);
    // Columns: a click on a folder opens it as the next 240 px column.
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) { o.navigate_folder(1, panels::PanelLocation::local(f.left), c); });
    f.cx.run_until_parked();
    f.cx.advance_clock(150ms);
    f.click(1, 1);
    const auto& list = *f.read().panes.panes[1].active_tab()->folder_list();
    ASSERT_EQ(list.columns.size(), 2u);
    EXPECT_EQ(list.columns[1].location, panels::PanelLocation::local(f.left / "sub"));
    EXPECT_EQ(list.columns[1].entries->size(), 2u) << "a later column lists no parent entry";
    f.window->draw();
    EXPECT_FLOAT_EQ(f.window->find("finder-column-" + std::to_string(list.columns[1].view_id)).bounds.size.width.value, 240);
    (void)f.window->save_png(f.dir.path() / "presentations.png");
    if (const char* keep = std::getenv("OSTREL_KEEP_PNG"))
        std::filesystem::copy_file(f.dir.path() / "presentations.png", keep, std::filesystem::copy_options::overwrite_existing);
}

// Brief shows two columns of names, details one: a cursor near the end of the brief page
// would lie below the details page unless the switch brings it into view (and back).
TEST(WindowPanes, ChangingThePresentationKeepsTheCursorOnThePage)
{
    Panes f;
    for (int i = 0; i < 300; ++i)
        write_file(f.left / ("many-" + std::to_string(1000 + i) + ".txt"), 1);
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) { o.navigate_folder(0, panels::PanelLocation::local(f.left), c); });
    // Frames go by: the listing waits in the window's events behind what the watcher saw of
    // the 300 new files, more than one frame handles.
    for (int i = 0; i < 400 && f.view(0).entries->size() < 300; ++i) {
        std::this_thread::sleep_for(5ms);
        f.cx.run_until_parked();
        f.cx.advance_clock(33ms);
    }
    ASSERT_GT(f.view(0).entries->size(), 300u);
    f.window->simulate_keystrokes("pagedown pagedown");
    f.cx.run_until_parked();
    for (auto presentation : { state::Presentation::Details, state::Presentation::Icons, state::Presentation::Brief }) {
        f.with([&](Ostrel& o, gui::Context<Ostrel>& c) { o.set_pane_presentation(0, presentation, c); });
        f.cx.run_until_parked();
        auto g = f.read().pane_page_geometry(0);
        const auto& view = f.view(0);
        EXPECT_GE(view.cursor, view.top);
        EXPECT_LT(view.cursor, view.top + g.rows * g.columns);
        f.window->draw();
        EXPECT_NE(f.window->try_find(f.entry_id(0, view.cursor)), nullptr) << "the cursor's entry is drawn";
    }
    // A window made lower has a shorter page: the cursor at the foot of the old one stays drawn.
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) { o.set_pane_presentation(0, state::Presentation::Details, c); });
    f.cx.run_until_parked();
    f.window->draw();
    f.window->simulate_keystrokes("pagedown");
    f.cx.run_until_parked();
    f.window->draw();
    f.window->simulate_resize({ gui::px(1200), gui::px(400) });
    f.cx.run_until_parked();
    f.window->draw();
    const auto& view = f.view(0);
    auto g = f.read().pane_page_geometry(0);
    EXPECT_LT(view.cursor, view.top + g.rows * g.columns);
    EXPECT_NE(f.window->try_find(f.entry_id(0, view.cursor)), nullptr) << "the cursor's entry is drawn after the resize";
}

} // namespace

namespace {

TEST(WindowPanes, TabBarSelectsClosesAndKeepsTheActiveTabInView)
{
    Panes f;
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) {
        for (int i = 0; i < 11; ++i)
            o.open_folder_tab(0, panels::PanelLocation::local(i % 2 ? f.left : f.right), c);
    });
    f.cx.run_until_parked();
    f.window->draw();
    f.window->draw();
    const auto& pane = f.read().panes.panes[0];
    ASSERT_EQ(pane.tabs.size(), 12u);
    EXPECT_EQ(pane.active, 11u);
    // The last tab was opened active: the strip scrolled it into view.
    auto strip = f.window->find("pane-tabs:0").bounds;
    auto last = f.window->find("tab:" + std::to_string(pane.tabs[11].id)).bounds;
    EXPECT_LE(last.origin.x.value + last.size.width.value, strip.origin.x.value + strip.size.width.value + 0.5f);
    EXPECT_LT(f.read().strip_scrolls[0].offset().x.value, 0);
    // A wheel scroll over the strip leaves it where the user put it.
    auto over = f.center("pane-tabs:0");
    f.window->simulate_scroll(over, gui::ScrollDelta::pixels(gui::px(5000), gui::px(0)));
    f.cx.run_until_parked();
    EXPECT_EQ(f.read().strip_scrolls[0].offset().x.value, 0) << "scrolled back to the first tab";
    f.cx.run_until_parked();
    EXPECT_TRUE(f.read().tab_strips[0].suspended);
    // Clicking a tab selects it; its close button closes it without selecting it first.
    std::uint64_t second = pane.tabs[1].id;
    std::uint64_t third = pane.tabs[2].id;
    f.window->simulate_click(f.center("tab:" + std::to_string(second)));
    f.cx.run_until_parked();
    EXPECT_EQ(f.read().panes.panes[0].active, 1u);
    EXPECT_FALSE(f.read().tab_strips[0].suspended);
    f.window->simulate_click(f.center("close-tab:" + std::to_string(third)));
    f.cx.run_until_parked();
    EXPECT_FALSE(f.read().panes.panes[0].index_of(third));
    EXPECT_EQ(f.read().panes.panes[0].active, 1u);
    EXPECT_EQ(f.read().panes.panes[0].tabs[1].id, second);
    // A middle click closes a tab too.
    std::uint64_t fourth = f.read().panes.panes[0].tabs[3].id;
    f.window->simulate_click(f.center("tab:" + std::to_string(fourth)), gui::MouseButton::Middle);
    f.cx.run_until_parked();
    EXPECT_FALSE(f.read().panes.panes[0].index_of(fourth));
}

} // namespace

namespace {

TEST(WindowPanes, AFolderChangeListsTheTabAgain100MsLater)
{
    Panes f;
    write_file(f.left / "new.txt", 3);
    std::uint64_t tab = f.read().panes.panes[0].tabs[0].id;
    f.read().app_event_sender().send(AppEvent { AppEventKind::FolderChanged, FolderChanged { tab } });
    f.cx.run_until_parked();
    EXPECT_EQ(f.names(0).size(), 5u);
    f.cx.advance_clock(150ms);
    f.cx.run_until_parked();
    EXPECT_EQ(f.names(0).size(), 6u);
}

} // namespace

namespace {

// A folder tab behind another keeps following its folder: what changed on disk while it was
// not on show is listed when it comes back, a removed file gone and a new one there.
TEST(WindowPanes, AFolderTabBehindAnotherListsWhatChangedWhileItWasHidden)
{
    Panes f;
    const std::uint64_t hidden = f.read().panes.panes[0].tabs[0].id;
    // A second tab in front, moved into "sub" so that it watches another folder.
    f.window->simulate_keystrokes("ctrl-t");
    f.cx.run_until_parked();
    ASSERT_EQ(f.read().panes.panes[0].tabs.size(), 2u);
    ASSERT_EQ(f.read().panes.panes[0].active, 1u);
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) {
        o.navigate_folder(0, panels::PanelLocation::local(f.left / "sub"), c);
    });
    for (int i = 0; i < 400 && f.names(0) != std::vector<std::string> { "..", "inner", "in-sub.txt" }; ++i) {
        std::this_thread::sleep_for(5ms);
        f.cx.run_until_parked();
        f.window->draw();
    }
    ASSERT_EQ(f.names(0), (std::vector<std::string> { "..", "inner", "in-sub.txt" }));

    for (int i = 0; i < 5; ++i) {
        f.cx.advance_clock(40ms);
        f.cx.run_until_parked();
        f.window->draw();
    }
    ASSERT_EQ(f.read().folder_watches.watched.size(), 3u) << "both tabs of the left pane and the right one";
    EXPECT_EQ(f.read().folder_watches.watched.at(hidden), f.left);
    ASSERT_TRUE(f.read().folder_watches.watcher);
    EXPECT_FALSE(f.read().folder_watches.watcher->creation_error()) << *f.read().folder_watches.watcher->creation_error();
    fs::remove(f.left / "a.txt");
    write_file(f.left / "new.txt", 3);
    auto listed = [&] {
        const auto* list = f.read().panes.panes[0].tabs[0].folder_list();
        std::vector<std::string> out;
        for (const auto& entry : *panels::location_list_current(*list).entries)
            out.push_back(entry.name);
        return out;
    };
    const std::vector<std::string> now { "..", "sub", "b.txt", "c.txt", "new.txt" };
    for (int i = 0; i < 1500 && listed() != now; ++i) {
        std::this_thread::sleep_for(10ms);
        f.cx.advance_clock(150ms);
        f.cx.run_until_parked();
        f.window->draw();
    }
    EXPECT_EQ(listed(), now) << "the hidden tab was listed again";
    f.window->simulate_keystrokes("ctrl-pagedown");
    f.cx.run_until_parked();
    ASSERT_EQ(f.read().panes.panes[0].active_tab()->id, hidden);
    EXPECT_EQ(f.names(0), now);
}

TEST(WindowPanes, RestrictedModeShowsForFoldersOutsideTheTrustedOnes)
{
    Panes f;
    f.window->draw();
    EXPECT_TRUE(f.window->try_find("folder-restricted-mode-0"));
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) {
        o.settings.settings.trusted_folders.push_back(f.dir.path());
        c.notify();
    });
    f.window->draw();
    EXPECT_FALSE(f.window->try_find("folder-restricted-mode-0"));
    EXPECT_FALSE(f.window->try_find("folder-restricted-mode-1"));
}

// The left pane in the columns presentation, `split` of the window wide, with the folder chain
// left/sub/inner/d1… opened column after column (each made current in turn, its glide over).
void open_column_chain(Panes& f, float split, int levels)
{
    fs::path deep = f.left / "sub" / "inner";
    for (int level = 1; level + 2 <= levels; ++level) {
        deep /= "d" + std::to_string(level);
        fs::create_directories(deep);
    }
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) {
        o.set_pane_presentation(0, state::Presentation::Columns, c);
        o.panes.layout.split = split;
    });
    f.cx.run_until_parked();
    // Open folder after folder, each as the next column, making each current.
    for (int level = 0; level < levels; ++level) {
        const auto& list = *f.read().panes.panes[0].active_tab()->folder_list();
        std::size_t column = list.current;
        std::size_t folder_index = column == 0 ? 1 : 0;
        f.window->draw();
        auto id = "file-0-" + std::to_string(list.columns[column].view_id) + "-" + std::to_string(folder_index);
        f.window->simulate_click(f.center(id));
        f.cx.run_until_parked();
        f.with([&](Ostrel& o, gui::Context<Ostrel>& c) {
            auto* l = o.pane_location_list(0);
            panels::location_list_select(*l, l->columns.size() - 1);
            c.notify();
        });
        f.cx.advance_clock(300ms);
    }
}

TEST(WindowPanes, TheColumnsStripGlidesToShowTheCurrentColumn)
{
    Panes f;
    open_column_chain(f, 0.1f, 4);
    const auto& list = *f.read().panes.panes[0].active_tab()->folder_list();
    ASSERT_GE(list.columns.size(), 4u);
    float viewport = f.read().pane_widths().left - 2;
    float right = static_cast<float>(list.current + 1) * 240;
    EXPECT_NEAR(f.read().columns_scroll[0], right - viewport, 0.5f);
}

// The wheel over the columns: sideways movement (or any movement with Shift) moves the strip,
// bounded by the columns' width past the viewport; a plain vertical wheel leaves the strip to
// the entries; a wheel during a glide stops the glide where it is.
TEST(WindowPanes, TheWheelScrollsTheColumnsSidewaysWithinTheirWidth)
{
    Panes f;
    open_column_chain(f, 0.3f, 3);
    f.cx.run_until_parked();
    f.window->draw();
    f.cx.advance_clock(300ms);
    f.cx.run_until_parked();
    f.window->draw();
    const auto& list = *f.read().panes.panes[0].active_tab()->folder_list();
    ASSERT_EQ(list.columns.size(), 4u);
    const auto& viewport = f.window->find("columns-viewport").bounds;
    const float limit = 4 * 240 - viewport.size.width.value;
    ASSERT_GT(limit, 300);
    auto at = viewport.center();
    gui::Modifiers shift;
    shift.shift = true;
    auto scroll = [&](gui::ScrollDelta delta, gui::Modifiers modifiers = {}) {
        f.window->simulate_scroll(at, delta, gui::TouchPhase::Moved, false, modifiers);
        f.cx.run_until_parked();
        f.window->draw();
        return f.read().columns_scroll[0];
    };
    // The last column is current: the strip stands at its end (the glide measures the pane,
    // not its border, so it may stop a pixel or two short).
    const float start = f.read().columns_scroll[0];
    EXPECT_NEAR(start, limit, 2.5f);
    std::size_t top = f.view(0).top;
    EXPECT_NEAR(scroll(gui::ScrollDelta::lines(0, -3)), start, 0.5f) << "a plain vertical wheel is the entries'";
    EXPECT_NEAR(scroll(gui::ScrollDelta::lines(0, 2), shift), start - 52, 0.5f) << "Shift: two lines back";
    EXPECT_EQ(f.view(0).top, top);
    EXPECT_NEAR(scroll(gui::ScrollDelta::pixels(gui::px(100), gui::px(10))), start - 152, 0.5f);
    EXPECT_NEAR(scroll(gui::ScrollDelta::pixels(gui::px(-5000), gui::px(0))), limit, 0.5f) << "no further than the end";
    EXPECT_NEAR(scroll(gui::ScrollDelta::pixels(gui::px(5000), gui::px(0))), 0, 0.5f) << "no further than the start";

    // The first column made current glides the strip there; a wheel meanwhile stops the glide.
    EXPECT_NEAR(scroll(gui::ScrollDelta::pixels(gui::px(-5000), gui::px(0))), limit, 0.5f);
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) {
        panels::location_list_select(*o.pane_location_list(0), 0);
        c.notify();
    });
    f.window->draw();
    f.cx.advance_clock(60ms);
    f.window->draw();
    float gliding = f.read().columns_scroll[0];
    ASSERT_GT(gliding, 0.5f);
    ASSERT_LT(gliding, limit - 0.5f);
    float stopped = scroll(gui::ScrollDelta::pixels(gui::px(-10), gui::px(0)));
    EXPECT_NEAR(stopped, gliding + 10, 0.5f);
    f.cx.advance_clock(300ms);
    f.cx.run_until_parked();
    f.window->draw();
    EXPECT_NEAR(f.read().columns_scroll[0], stopped, 0.5f) << "the glide ended with the wheel";
}

// The banner of the inactive pane makes that pane active and opens trust management for
// its folder.
TEST(WindowPanes, TheRestrictedModeBannerOpensTrustForItsPane)
{
    Panes f;
    f.window->draw();
    ASSERT_EQ(f.read().panes.layout.active_pane, 0u);
    const auto& tree = f.window->window().input().rendered_accessibility_tree();
    std::size_t banners = 0;
    for (std::size_t node : tree.find(gui::AccessibleRole::Button))
        banners += tree.node(node).name == std::optional<std::string>("Restricted Mode. Manage Workspace Trust");
    EXPECT_EQ(banners, 2u) << "one per pane";
    f.window->simulate_click(f.center("folder-restricted-mode-1"));
    f.cx.run_until_parked();
    EXPECT_EQ(f.read().panes.layout.active_pane, 1u);
    const auto& modal = f.read().modal.surface.state;
    ASSERT_TRUE(modal);
    const auto* trust = std::get_if<app::dialogs::WorkspaceTrustModal>(&*modal);
    ASSERT_TRUE(trust);
    EXPECT_EQ(trust->folder, std::optional<std::string>(f.right.string()));
}

} // namespace

namespace {

TEST(WindowPanes, HeaderCellsSortTheirPaneAndMakeItActive)
{
    Panes f;
    ASSERT_EQ(f.read().panes.layout.active_pane, 0u);
    f.window->simulate_click(f.center("sort-1-Size"));
    f.cx.run_until_parked();
    EXPECT_EQ(f.read().panes.layout.active_pane, 1u);
    EXPECT_EQ(f.view(1).sort, panels::SortKey::Size);
    EXPECT_EQ(f.view(0).sort, panels::SortKey::Name);
}

TEST(WindowPanes, ViewOnAFolderCountsItsSizeForTheStatusBarAndAChangeMarksItApproximate)
{
    Panes f;
    write_file(f.left / "sub" / "inner" / "deep.bin", 4000);
    f.click(0, 1); // "sub"
    auto run = [&](std::string_view id) {
        (void)f.handle->update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
            f.ostrel().update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { run_command(o, id, w, c); });
        });
    };
    auto size_text = [&] {
        f.window->draw();
        return f.window->find("focused-entry-size-0").text;
    };
    EXPECT_EQ(size_text(), "<DIR>");
    run("view");
    for (int i = 0; i < 500 && f.read().folder_sizes.job; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        f.cx.run_until_parked();
    }
    EXPECT_EQ(size_text(), app::operations::format_size(4005));
    // A change below a counted folder makes its size approximate.
    write_file(f.left / "sub" / "more.bin", 10);
    for (int i = 0; i < 500 && size_text().front() != '~'; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        f.cx.run_until_parked();
    }
    EXPECT_EQ(size_text(), "~" + app::operations::format_size(4005));
    // Escape on the folder being counted stops the count; what was counted stays approximate.
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) {
        c.notify();
        o.folder_sizes.job = FolderSizes::Job { (*o.pane_folder_view(0)->entries)[1].location, core::new_cancel_flag(), 99, 7 };
    });
    EXPECT_EQ(size_text(), "Scanning… · " + app::operations::format_size(7));
    run("escape");
    EXPECT_FALSE(f.read().folder_sizes.job);
    EXPECT_EQ(size_text(), "~" + app::operations::format_size(7));
}

// The question a drop opens: its title and the destination in its field.
std::pair<std::string, std::string> open_prompt(Panes& f)
{
    const auto& state = f.read().modal.surface.state;
    const auto* prompt = state ? std::get_if<app::dialogs::TextPromptModal>(&*state) : nullptr;
    if (!prompt)
        return {};
    return { prompt->title, f.read().modal.surface.input_text };
}

void accept_prompt(Panes& f)
{
    f.window->simulate_keystrokes("enter");
    f.cx.run_until_parked();
}

TEST(WindowPanes, DroppedEntriesAndOutsideFilesAreCopiedOrWithShiftMovedIntoTheFolderUnderThem)
{
    Panes f;
    auto wait_for = [&](const fs::path& path, bool present) {
        for (int i = 0; i < 500 && (fs::exists(path) != present || f.read().operation); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            f.cx.run_until_parked();
        }
        return fs::exists(path) == present;
    };
    auto drop_outside = [&](const std::string& on, std::vector<fs::path> paths, gui::Modifiers modifiers = {}) {
        auto at = f.center(on);
        f.window->simulate_event(gui::FileDropEvent { gui::FileDropEvent::Phase::Entered, at, paths, modifiers });
        f.window->simulate_event(gui::FileDropEvent { gui::FileDropEvent::Phase::Dropped, at, {}, modifiers });
        f.cx.run_until_parked();
    };
    using Prompt = std::pair<std::string, std::string>;
    // An entry dragged onto the other panel's free space is copied into its folder, after
    // the copy question with that folder.
    std::string right_list = "file-list-" + std::to_string(f.view(1).view_id);
    f.window->simulate_drag(f.center(f.entry_id(0, 2)), f.center(right_list));
    f.cx.run_until_parked();
    EXPECT_EQ(open_prompt(f), Prompt("Copy", f.right.string()));
    EXPECT_FALSE(fs::exists(f.right / "a.txt"));
    accept_prompt(f);
    EXPECT_TRUE(wait_for(f.right / "a.txt", true));
    EXPECT_TRUE(fs::exists(f.left / "a.txt"));
    // Marked entries go together; onto a folder row they go into that folder, with Shift moved.
    f.with([](Ostrel& o, gui::Context<Ostrel>& c) {
        o.pane_folder_view(0)->marked = { "b.txt", "c.txt" };
        c.notify();
    });
    f.window->simulate_drag(f.center(f.entry_id(0, 3)), f.center(f.entry_id(0, 1)), 4, gui::Modifiers { .shift = true });
    f.cx.run_until_parked();
    EXPECT_EQ(open_prompt(f), Prompt("Move", (f.left / "sub").string()));
    accept_prompt(f);
    EXPECT_TRUE(wait_for(f.left / "sub" / "c.txt", true));
    EXPECT_TRUE(fs::exists(f.left / "sub" / "b.txt"));
    EXPECT_FALSE(fs::exists(f.left / "b.txt"));
    // Files from another program: those already in the folder are skipped.
    base::testing::TempDir outside;
    write_file(outside.path() / "from-outside.txt", 3);
    f.cx.run_until_parked();
    drop_outside(right_list, { outside.path() / "from-outside.txt", f.right / "one.txt", "relative.txt" });
    EXPECT_EQ(open_prompt(f), Prompt("Copy", f.right.string()));
    accept_prompt(f);
    EXPECT_TRUE(wait_for(f.right / "from-outside.txt", true));
    EXPECT_TRUE(fs::exists(outside.path() / "from-outside.txt"));
    // When every one of them is there already, nothing happens.
    drop_outside(right_list, { f.right / "one.txt" });
    EXPECT_EQ(open_prompt(f), Prompt());
    // A folder dropped onto itself: the error, and nothing moves.
    f.window->simulate_drag(f.center(f.entry_id(0, 1)), f.center(f.entry_id(0, 1)) + gui::Point<gui::Pixels> { gui::px(0), gui::px(6) });
    f.cx.run_until_parked();
    EXPECT_EQ(open_prompt(f), Prompt());
    ASSERT_FALSE(f.read().notices.queue().empty());
    EXPECT_EQ(f.read().notices.queue().back().title, "Could Not Transfer Files");
    EXPECT_EQ(f.read().notices.queue().back().text, "Choose a destination outside the dragged items");
    f.with([](Ostrel& o, gui::Context<Ostrel>& c) {
        app::notices::Notice shown = o.notices.queue().back();
        o.notices.dismiss(shown);
        c.notify();
    });
    // Onto a panel that shows a ZIP file's inside, the files become members of the archive.
    fs::path zip = outside.path() / "drop.zip";
    {
        std::ofstream(zip, std::ios::binary) << archive_api::testing::create_bytes(
            extensions::zip::zip_backend(), { archive_api::testing::file_entry("kept.txt", "k") }).value();
    }
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) { o.navigate_folder(1, *archive_root_for(zip), c); });
    for (int i = 0; i < 200 && f.view(1).loading; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        f.cx.run_until_parked();
    }
    drop_outside("file-list-" + std::to_string(f.view(1).view_id), { outside.path() / "from-outside.txt" });
    EXPECT_EQ(open_prompt(f).first, "Copy");
    accept_prompt(f);
    auto members = [&] {
        auto listing = app::archives::open_archive_and_list(
            app::archives::make_handle(panels::PanelLocation::local(zip), extensions::zip::zip_backend()),
            window_archive_context());
        std::vector<std::string> names;
        if (listing)
            for (const auto& [path, node] : (*listing)->nodes)
                names.push_back(path);
        return names;
    };
    for (int i = 0; i < 500 && (members().size() < 2 || f.read().operation); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        f.cx.run_until_parked();
    }
    EXPECT_EQ(members(), (std::vector<std::string> { "from-outside.txt", "kept.txt" }));
    EXPECT_TRUE(fs::exists(outside.path() / "from-outside.txt"));
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) { o.navigate_folder(1, panels::PanelLocation::local(f.right), c); });
    for (int i = 0; i < 200 && f.view(1).loading; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        f.cx.run_until_parked();
    }
    right_list = "file-list-" + std::to_string(f.view(1).view_id);
    // A drop while a dialog is open is ignored.
    f.with([](Ostrel& o, gui::Context<Ostrel>&) { o.url_prompt_open = true; });
    write_file(outside.path() / "ignored.txt", 1);
    drop_outside(right_list, { outside.path() / "ignored.txt" });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    f.cx.run_until_parked();
    EXPECT_EQ(open_prompt(f), Prompt());
    EXPECT_FALSE(fs::exists(f.right / "ignored.txt"));
}

TEST(WindowPanes, AFileDragRestingOnATabBringsItForwardAndDropsOnTabsGoWhereTheTabShows)
{
    Panes f;
    std::uint64_t folder_tab = 0, temporary_tab = 0, draft_tab = 0;
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) {
        o.open_folder_tab(1, panels::PanelLocation::local(f.left / "sub"), c);
        folder_tab = o.panes.panes[1].tabs.back().id;
        open_temporary_panel(o, 1, c);
        temporary_tab = o.panes.panes[1].tabs.back().id;
        state::PaneTab draft;
        draft.id = o.panes.take_tab_id();
        draft.saved = state::ProcessesTab {};
        draft_tab = draft.id;
        o.panes.panes[1].tabs.push_back(std::move(draft));
        o.select_tab(1, 0, c);
        o.activate_pane(0, c);
    });
    f.cx.run_until_parked();
    auto tab = [&](std::uint64_t id) { return f.center("tab:" + std::to_string(id)); };
    auto active_tab_id = [&] { return f.read().panes.panes[1].active_tab()->id; };
    auto move_to = [&](gui::Point<gui::Pixels> at) {
        f.window->simulate_mouse_move(at, gui::MouseButton::Left);
        f.cx.run_until_parked();
    };
    auto wait = [&](int ms) {
        f.cx.advance_clock(std::chrono::milliseconds(ms));
        f.cx.run_until_parked();
    };
    std::uint64_t first_tab = active_tab_id();

    // A drag of a.txt rests on the folder tab, then moves on to the Temporary Panel's tab
    // before a second has passed: the wait starts again there.
    auto from = f.center(f.entry_id(0, 2));
    auto list = f.center("file-list-" + std::to_string(f.view(0).view_id));
    f.window->simulate_mouse_move(from);
    f.window->simulate_mouse_down(from);
    move_to(from + gui::Point<gui::Pixels> { gui::px(20), gui::px(0) });
    move_to(tab(folder_tab));
    wait(900);
    EXPECT_EQ(active_tab_id(), first_tab);
    move_to(tab(temporary_tab));
    wait(500);
    EXPECT_EQ(active_tab_id(), first_tab);
    wait(500);
    EXPECT_EQ(active_tab_id(), temporary_tab);
    EXPECT_EQ(f.read().panes.layout.active_pane, 1u);
    // Leaving the strip stops the wait.
    move_to(tab(folder_tab));
    wait(400);
    move_to(list);
    wait(2000);
    EXPECT_EQ(active_tab_id(), temporary_tab);
    // Dropped on the folder tab: the tab comes forward and the copy question names its folder.
    move_to(tab(folder_tab));
    f.window->simulate_mouse_up(tab(folder_tab));
    f.cx.run_until_parked();
    EXPECT_EQ(active_tab_id(), folder_tab);
    EXPECT_EQ(open_prompt(f), (std::pair<std::string, std::string>("Copy", (f.left / "sub").string())));
    // The drop ended the wait: nothing else comes forward later.
    wait(2000);
    EXPECT_EQ(active_tab_id(), folder_tab);
    accept_prompt(f);
    for (int i = 0; i < 500 && (!fs::exists(f.left / "sub" / "a.txt") || f.read().operation); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        f.cx.run_until_parked();
    }
    EXPECT_TRUE(fs::exists(f.left / "sub" / "a.txt"));

    // Files from another program dropped on the Temporary Panel's tab become references;
    // dropped on a tab that takes no files, nothing happens.
    auto drop_outside = [&](std::uint64_t on, std::vector<fs::path> paths) {
        auto at = tab(on);
        f.window->simulate_event(gui::FileDropEvent { gui::FileDropEvent::Phase::Entered, at, paths, {} });
        f.window->simulate_event(gui::FileDropEvent { gui::FileDropEvent::Phase::Dropped, at, {}, {} });
        f.cx.run_until_parked();
    };
    drop_outside(draft_tab, { f.right / "one.txt" });
    EXPECT_EQ(active_tab_id(), folder_tab);
    EXPECT_EQ(open_prompt(f), (std::pair<std::string, std::string>()));
    drop_outside(temporary_tab, { f.right / "one.txt", f.right / "two.txt" });
    EXPECT_EQ(active_tab_id(), temporary_tab);
    EXPECT_EQ(f.read().panes.panes[1].active_tab()->listing_rows()->visible.size(), 2u);
    EXPECT_EQ(open_prompt(f), (std::pair<std::string, std::string>()));
}

} // namespace

// Which of the window's part views the last frame rendered, rather than reused.
struct PartsRendered {
    bool left { false };
    bool right { false };
    bool bottom_bar { false };
    bool operator==(const PartsRendered&) const = default;
};

PartsRendered parts_rendered(Panes& f)
{
    const Ostrel& o = f.read();
    PartsRendered out;
    (void)f.window->update([&](gui::Window& w, gui::App&) {
        out = { w.rendered_anew(o.pane_views[0]->id()), w.rendered_anew(o.pane_views[1]->id()),
            w.rendered_anew(o.bottom_bar_view->id()) };
    });
    return out;
}

TEST(WindowPanes, AChangeOfOnePaneRendersOnlyThatPaneAndTheRestIsReused)
{
    struct Case {
        const char* name;
        std::function<void(Panes&)> change;
        PartsRendered rendered;
        std::size_t left_cursor;
        std::size_t right_cursor;
    };
    auto wheel_over_right = [](Panes& f) {
        f.window->simulate_scroll(f.center(f.entry_id(1, 1)), gui::ScrollDelta::pixels(gui::px(0), gui::px(-26)));
    };
    std::vector<Case> cases {
        { "cursor key", [](Panes& f) { f.window->simulate_keystrokes("down"); }, { true, false, false }, 1, 0 },
        { "marking key", [](Panes& f) { f.window->simulate_keystrokes("down insert"); }, { true, false, false }, 2, 0 },
        { "wheel over the other pane", wheel_over_right, { false, true, false }, 0, 1 },
        { "the window object notified", [](Panes& f) { f.with([](Ostrel&, gui::Context<Ostrel>& c) { c.notify(); }); },
            { true, true, true }, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panes f;
        // For the wheel the pointer rests over the right pane first, so that hover plays no
        // part; for the keys it stays outside (the toolbar follows the cursor, and a hover
        // change of the window's own boxes renders the window object, not its parts).
        if (c.rendered.right && !c.rendered.left)
            f.window->simulate_mouse_move(f.center(f.entry_id(1, 1)));
        f.window->draw();
        c.change(f);
        f.cx.run_until_parked();
        f.window->draw();
        EXPECT_EQ(parts_rendered(f), c.rendered);
        EXPECT_EQ(f.view(0).cursor, c.left_cursor);
        EXPECT_EQ(f.view(1).cursor, c.right_cursor);
        // The reused parts still show what they showed, and the rendered ones the change.
        EXPECT_EQ(f.window->find("folder-summary-1").text, "2 files, 3");
        EXPECT_EQ(f.window->find("focused-entry-size-0").text, c.left_cursor == 0 ? "Up" : c.left_cursor == 1 ? "<DIR>" : "1000");
        EXPECT_EQ(f.window->find("focused-entry-size-1").text, c.right_cursor == 0 ? "Up" : "1");
        EXPECT_EQ(f.window->find("folder-summary-0").text.find("marked") != std::string::npos, f.view(0).marked.size() > 0);
    }
}

// The entries of a pane whose views ran their render in the last frame.
std::set<std::size_t> rows_rendered(Panes& f, std::size_t pane)
{
    const Ostrel& o = f.read();
    std::uint64_t view_id = f.view(pane).view_id;
    std::set<std::size_t> out;
    (void)f.window->update([&](gui::Window& w, gui::App&) {
        for (std::size_t i = 0; i < f.view(pane).entries->size(); ++i)
            if (auto row = o.entry_rows[pane].view_of(view_id, i); row && w.rendered_anew(*row))
                out.insert(i);
    });
    return out;
}

// Repaints what the last frame damaged over `screen`, then checks that it, the last frame's
// own picture and a render of every view all look the same, and that the full render draws
// the same scene.
void expect_screen_equals_a_full_render(Panes& f, gui::Bitmap& screen)
{
    (void)f.window->update([&](gui::Window& w, gui::App&) { w.repaint_damage(screen); });
    std::string scene = f.window->scene().dump();
    gui::Bitmap drawn = f.window->render();
    (void)f.window->update([](gui::Window& w, gui::App&) { w.refresh(); });
    f.window->draw();
    EXPECT_TRUE(f.window->scene().dump() == scene) << "a full render draws another scene";
    gui::Bitmap full = f.window->render();
    ASSERT_EQ(full.size(), screen.size());
    int wrong = 0;
    for (int y = 0; y < full.size().height.value; y += 2)
        for (int x = 0; x < full.size().width.value; x += 2)
            wrong += screen.pixel(x, y) != full.pixel(x, y) || drawn.pixel(x, y) != full.pixel(x, y);
    EXPECT_EQ(wrong, 0);
}

TEST(WindowPanes, ACursorStepRendersOnlyTheEntriesItChangedAndTheScreenEqualsAFullRender)
{
    struct Case {
        const char* name;
        std::size_t pane;
        state::Presentation presentation; // the right pane's
        const char* keys;
        std::set<std::size_t> rendered;
    };
    const Case cases[] {
        { "brief, a step down", 0, state::Presentation::Brief, "down", { 0, 1 } },
        { "brief, marking", 0, state::Presentation::Brief, "down down insert", { 2, 3 } },
        // Marking next to a marked entry: the run's rounded end moves from one to the other.
        { "brief, marking beside a mark", 0, state::Presentation::Brief, "down insert insert", { 1, 2, 3 } },
        { "details, a step down", 1, state::Presentation::Details, "down", { 0, 1 } },
        { "columns, a step down", 1, state::Presentation::Columns, "down", { 0, 1 } },
        { "icons, a step right", 1, state::Presentation::Icons, "right", { 0, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panes f(c.presentation);
        if (c.pane == 1) {
            f.with([](Ostrel& o, gui::Context<Ostrel>& cx) { o.activate_pane(1, cx); });
            f.cx.run_until_parked();
        }
        // Glides of the columns strip come to an end.
        f.cx.advance_clock(1s);
        f.cx.run_until_parked();
        f.window->draw();
        gui::Bitmap screen = f.window->render();
        // All but the last key set the stage; the last is the step looked at.
        std::string keys = c.keys;
        std::size_t last = keys.rfind(' ');
        if (last != std::string::npos) {
            f.window->simulate_keystrokes(keys.substr(0, last));
            f.cx.run_until_parked();
            f.window->draw();
            screen = f.window->render();
            keys = keys.substr(last + 1);
        }
        std::uint64_t frames = f.window->frame_count();
        f.window->simulate_keystrokes(keys);
        f.cx.run_until_parked();
        f.window->draw();
        ASSERT_EQ(f.window->frame_count(), frames + 1) << "the step draws one frame";
        EXPECT_EQ(rows_rendered(f, c.pane), c.rendered);
        EXPECT_TRUE(rows_rendered(f, 1 - c.pane).empty()) << "the other pane's entries are reused";
        // What the frame repainted, over the screen before it, is what a full render shows;
        // and a full render of every view draws the same scene.
        expect_screen_equals_a_full_render(f, screen);
    }
}

TEST(WindowPanes, ACursorStepRendersTheToolbarOnlyWhenTheCursorEntrysFactsChange)
{
    // The left folder lists "..", "sub", then the files a.txt, b.txt and c.txt.
    struct Case {
        const char* name;
        const char* setup;
        bool toolbar_renders;
    };
    const Case cases[] {
        { "from a file to a file", "down down", false },
        { "from a folder to a file", "down", true },
        { "from the parent entry to a folder", "", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panes f;
        if (*c.setup)
            f.window->simulate_keystrokes(c.setup);
        f.cx.run_until_parked();
        f.window->draw();
        gui::Bitmap screen = f.window->render();
        f.window->simulate_keystrokes("down");
        f.cx.run_until_parked();
        f.window->draw();
        bool rendered = false;
        (void)f.window->update([&](gui::Window& w, gui::App&) { rendered = w.rendered_anew(f.read().toolbar_view->id()); });
        EXPECT_EQ(rendered, c.toolbar_renders);
        EXPECT_TRUE(parts_rendered(f).left) << "the pane shows the step";
        // A toolbar left as it was shows what a render of it shows now.
        expect_screen_equals_a_full_render(f, screen);
    }
}

TEST(WindowPanes, AScrollRendersOnlyTheEntriesThatCameIntoViewAndTheScreenEqualsAFullRender)
{
    struct Case {
        const char* name;
        state::Presentation presentation;
        // Where the cursor and the page's top stand before the key, from the page's row count.
        std::function<std::pair<std::size_t, std::size_t>(std::size_t rows)> start;
        const char* keys;
        // The entries that render, from the page's row count.
        std::function<std::set<std::size_t>(std::size_t rows)> rendered;
    };
    const Case cases[] {
        // The page moves one row on: the entry that came into view and the one the cursor left.
        { "details, a step past the page's end", state::Presentation::Details,
            [](std::size_t rows) { return std::pair { rows - 1, std::size_t { 0 } }; }, "down",
            [](std::size_t rows) { return std::set { rows - 1, rows }; } },
        { "details, a step before the page's top", state::Presentation::Details,
            [](std::size_t) { return std::pair { std::size_t { 10 }, std::size_t { 10 } }; }, "up",
            [](std::size_t) { return std::set<std::size_t> { 9, 10 }; } },
        { "columns, a step past the page's end", state::Presentation::Columns,
            [](std::size_t rows) { return std::pair { rows - 1, std::size_t { 0 } }; }, "down",
            [](std::size_t rows) { return std::set { rows - 1, rows }; } },
        // A whole page on: every entry is new.
        { "details, a page down", state::Presentation::Details,
            [](std::size_t rows) { return std::pair { rows - 1, std::size_t { 0 } }; }, "pagedown",
            [](std::size_t rows) {
                std::set<std::size_t> all;
                for (std::size_t i = rows; i < 2 * rows; ++i)
                    all.insert(i);
                return all;
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panes f(c.presentation);
        std::size_t rows = 0;
        f.with([&](Ostrel& o, gui::Context<Ostrel>& cx) {
            o.activate_pane(1, cx);
            std::vector<panels::FolderEntry> entries;
            for (std::size_t i = 0; i < 200; ++i) {
                std::string name = "entry-" + std::to_string(i) + ".txt";
                panels::FolderEntry entry { name, panels::PanelLocation::local((f.right / name).string()) };
                entry.size = i * 37;
                entries.push_back(std::move(entry));
            }
            panels::FolderView* view = o.pane_folder_view(1);
            view->entries = std::make_shared<const std::vector<panels::FolderEntry>>(std::move(entries));
            view->loading = false;
            rows = o.pane_page_geometry(1).rows;
            ASSERT_GT(rows, 12u);
            std::tie(view->cursor, view->top) = c.start(rows);
            cx.notify();
        });
        // Glides of the columns strip come to an end.
        f.cx.advance_clock(1s);
        f.cx.run_until_parked();
        f.window->draw();
        // The page's geometry may follow the first frame's layout.
        ASSERT_EQ(f.read().pane_page_geometry(1).rows, rows);
        gui::Bitmap screen = f.window->render();
        std::uint64_t frames = f.window->frame_count();
        f.window->simulate_keystrokes(c.keys);
        f.cx.run_until_parked();
        f.window->draw();
        ASSERT_EQ(f.window->frame_count(), frames + 1) << "the step draws one frame";
        EXPECT_EQ(rows_rendered(f, 1), c.rendered(rows));
        EXPECT_TRUE(rows_rendered(f, 0).empty()) << "the other pane's entries are reused";
        expect_screen_equals_a_full_render(f, screen);
        // A moved entry still takes its presses where it stands now.
        std::size_t pressed = f.view(1).top + 3;
        f.click(1, pressed);
        EXPECT_EQ(f.view(1).cursor, pressed);
    }
}

TEST(WindowPanes, TheEntryAreaTakesEachRowsPressesAndAPointerOverFileRowsDrawsNothing)
{
    using gui::px;
    // The entry area finds the pressed row from where the press lands: every edge of a row,
    // in each list column of the brief presentation and in details, on the first page and
    // after a page jump; a press beside a row, in its margin, only makes the pane active.
    struct Case {
        const char* name;
        std::size_t pane;
        bool second_page;
    };
    const Case cases[] { { "brief, first page", 0, false }, { "brief, a page on", 0, true },
        { "details, first page", 1, false }, { "details, a page on", 1, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panes f;
        std::size_t rows = 0, columns = 1;
        f.with([&](Ostrel& o, gui::Context<Ostrel>& cx) {
            std::vector<panels::FolderEntry> entries;
            for (std::size_t i = 0; i < 300; ++i) {
                std::string name = "entry-" + std::to_string(i) + ".txt";
                panels::FolderEntry entry { name, panels::PanelLocation::local((f.left / name).string()) };
                entries.push_back(std::move(entry));
            }
            panels::FolderView* view = o.pane_folder_view(c.pane);
            view->entries = std::make_shared<const std::vector<panels::FolderEntry>>(std::move(entries));
            view->loading = false;
            auto g = o.pane_page_geometry(c.pane);
            rows = g.rows;
            columns = c.pane == 0 ? std::max<std::size_t>(1, g.columns) : 1;
            view->top = c.second_page ? rows * columns : 0;
            view->cursor = view->top;
            cx.notify();
        });
        f.cx.run_until_parked();
        f.window->draw();
        ASSERT_GT(rows, 3u);
        if (c.pane == 0) {
            ASSERT_GE(columns, 2u) << "the brief page has more than one list column";
        }
        std::size_t top = f.view(c.pane).top;
        std::vector<std::size_t> pressed { top, top + rows - 1, top + 2 };
        if (columns > 1)
            pressed.insert(pressed.end(), { top + rows, top + 2 * rows - 1 });
        for (std::size_t index : pressed) {
            SCOPED_TRACE(index);
            gui::Bounds<gui::Pixels> row = f.window->find(f.entry_id(c.pane, index)).bounds;
            const gui::Point<gui::Pixels> points[] { { row.left() + px(0.5f), row.top() },
                { row.right() - px(0.5f), row.bottom() - px(0.5f) }, { row.left() + px(0.5f), row.bottom() - px(0.5f) },
                { row.right() - px(0.5f), row.top() } };
            for (const auto& at : points) {
                // Another row first, so each press has to move the cursor.
                f.with([&](Ostrel& o, gui::Context<Ostrel>& cx) {
                    o.pane_folder_view(c.pane)->cursor = index == top ? top + 1 : top;
                    o.activate_pane(1 - c.pane, cx);
                    o.redraw_pane(c.pane, cx);
                });
                f.cx.run_until_parked();
                f.window->draw();
                f.window->simulate_click(at);
                f.cx.run_until_parked();
                EXPECT_EQ(f.view(c.pane).cursor, index) << at.x.value << "," << at.y.value;
                EXPECT_EQ(f.read().panes.layout.active_pane, c.pane);
            }
            // In the margin left of the row: the pane becomes active, the cursor stays.
            std::size_t before = index == top ? top + 1 : top;
            f.with([&](Ostrel& o, gui::Context<Ostrel>& cx) {
                o.pane_folder_view(c.pane)->cursor = before;
                o.activate_pane(1 - c.pane, cx);
                o.redraw_pane(c.pane, cx);
            });
            f.cx.run_until_parked();
            f.window->draw();
            f.window->simulate_click({ row.left() - px(1), row.top() + px(5) });
            f.cx.run_until_parked();
            EXPECT_EQ(f.view(c.pane).cursor, before);
            EXPECT_EQ(f.read().panes.layout.active_pane, c.pane);
        }
        // File rows show nothing of the pointer: moving over them draws no frame.
        gui::Bounds<gui::Pixels> first = f.window->find(f.entry_id(c.pane, top + 1)).bounds;
        f.window->simulate_mouse_move(first.center());
        f.cx.run_until_parked();
        f.window->draw();
        std::uint64_t frames = f.window->frame_count();
        for (std::size_t step = 2; step < 6; ++step) {
            f.window->simulate_mouse_move(first.center() + gui::Point<gui::Pixels> { px(0), px(26.0f * static_cast<float>(step - 1)) });
            f.cx.run_until_parked();
            f.window->draw();
        }
        EXPECT_EQ(f.window->frame_count(), frames);
    }
}

TEST(WindowPanes, AProgressReportRedrawsOnlyTheOperationDialog)
{
    Panes f;
    auto [tx, rx] = base::channel<core::OperationEvent>();
    f.with([&, rx = std::move(rx)](Ostrel& o, gui::Context<Ostrel>& c) mutable {
        o.operation.emplace(std::move(rx), core::new_cancel_flag(), core::OperationKind::Copy);
        c.notify();
    });
    f.cx.run_until_parked();
    f.window->draw();
    for (int percent : { 25, 50 }) {
        SCOPED_TRACE(percent);
        tx.send(core::CopyProgress { "a.txt", static_cast<std::uint64_t>(percent), 100, 1, 4 });
        f.cx.advance_clock(100ms);
        f.window->draw();
        EXPECT_EQ(f.window->text_in("operation-percent"), std::to_string(percent) + "%");
        bool dialog = false;
        (void)f.window->update([&](gui::Window& w, gui::App&) { dialog = w.rendered_anew(f.read().operation_view->id()); });
        EXPECT_TRUE(dialog);
        EXPECT_EQ(parts_rendered(f), PartsRendered {}) << "neither pane nor the bottom bar";
    }
    // The end of the operation concerns the whole window.
    tx.send(core::Finished { core::FinishStatus::Succeeded, std::nullopt, std::nullopt });
    f.cx.advance_clock(100ms);
    f.window->draw();
    EXPECT_FALSE(f.read().operation);
    EXPECT_FALSE(f.window->try_find("operation-percent"));
}

TEST(WindowPanes, TheStatusTextReachesTheReusedBottomBarWhenTheWindowIsNotified)
{
    Panes f;
    f.window->draw();
    f.with([](Ostrel& o, gui::Context<Ostrel>& c) {
        o.notices.set_status_text("Status from elsewhere");
        c.notify();
    });
    f.cx.run_until_parked();
    f.window->draw();
    EXPECT_TRUE(parts_rendered(f).bottom_bar);
    // A later cursor step leaves the bar reused, and it still shows the text.
    f.window->simulate_keystrokes("down");
    f.cx.run_until_parked();
    f.window->draw();
    EXPECT_FALSE(parts_rendered(f).bottom_bar);
    EXPECT_EQ(f.window->text_in("status-message"), "Status from elsewhere");
}
