// The window object on the test platform: opening with the saved session, the frame task
// and its wake-ups, the debounced session save, settings re-application and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "app/chrome/toolbar_model.hpp"
#include "app/commands/actions.hpp"
#include "app/commands/command_table.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/keybindings.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/dialogs/quick_input.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/extensions/host_reloads.hpp"
#include "app/hosts/tests/recording_host.hpp"
#include "app/window/operations/operations.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/operations/operation_commands.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/settings_watcher.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/core/opening.hpp"
#include "app/state/workspace.hpp"
#include "base/fs.hpp"
#include "base/testing/process.hpp"
#include "base/testing/temp_dir.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/init.hpp"
#include "app/themes/appearance.hpp"
#include "app/settings/machine_policy.hpp"
#include "app/settings/policy_store.hpp"
#include "ui-components/theme/theme.hpp"
#include "app/window/core/appearance.hpp"
#include "app/window/core/app_event_relay.hpp"
#include "app/window/panes/listing_loads.hpp"
#include "app/window/panes/results.hpp"
#include "app/window/viewers/terminal.hpp"
#include "app/window/viewers/viewers.hpp"

namespace {

// The machine policy is read once per process and kept: a test that points it at its own file
// reads that file now, and leaves the default policy read again for the tests after it.
struct MachinePolicyFile {
    explicit MachinePolicyFile(const std::filesystem::path& file)
    {
        app::settings::set_machine_policy_file(file);
        (void)app::settings::recheck_machine_policy();
    }
    ~MachinePolicyFile()
    {
        app::settings::set_machine_policy_file(std::string(app::settings::default_machine_policy_path));
        (void)app::settings::recheck_machine_policy();
    }
};

using namespace app::window;
using namespace app::window::fixtures;
namespace state = app::state;
using namespace std::chrono_literals;

TEST(WindowObject, OpensTitledWithTheSessionAndRunsFramesWithoutRepainting)
{
    WindowFixture f;
    auto handle = f.open();
    gui::Window* window = f.cx.app().window(handle.id());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), "Ostrel");
    auto ostrel = f.ostrel(handle);
    EXPECT_EQ(ostrel.read(f.cx.app()).panes.panes[0].tabs.size(), 1u);
    auto frames = window->frame_count();
    auto ticks = ostrel.read(f.cx.app()).frames_run;
    f.cx.advance_clock(1s);
    // About thirty bodies a second, and not one repaint while nothing changed.
    EXPECT_GE(ostrel.read(f.cx.app()).frames_run - ticks, 25u);
    EXPECT_LE(ostrel.read(f.cx.app()).frames_run - ticks, 31u);
    EXPECT_EQ(window->frame_count(), frames);
}

TEST(WindowObject, AChannelSendRunsTheDrainAtOnceWithoutADraw)
{
    WindowFixture f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    auto sender = ostrel.read(f.cx.app()).app_event_sender();
    auto ticks = ostrel.read(f.cx.app()).frames_run;
    std::thread worker([sender] { sender.send(AppEvent { AppEventKind::FolderChanged, FolderChanged { 42 } }); });
    worker.join();
    // No clock movement: the wake-up alone ran a frame body, which drained the channel.
    f.cx.run_until_parked();
    EXPECT_GT(ostrel.read(f.cx.app()).frames_run, ticks);
    EXPECT_FALSE(ostrel.read(f.cx.app()).folder_reloads.empty());
}

// The mounted volumes come through the same channel from their own thread: the wake-up alone
// hands them to the window, in the order they were sent, the last list replacing the others.
TEST(WindowObject, MountedVolumesFromAWorkerReplaceTheWindowsListInTheOrderSent)
{
    WindowFixture f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    auto sender = ostrel.read(f.cx.app()).app_event_sender();
    using Paths = std::vector<std::filesystem::path>;
    std::thread worker([sender] {
        sender.send(AppEvent { AppEventKind::VolumesScanned, VolumesScanned { Paths { "/media/first", "/media/second" } } });
        sender.send(AppEvent { AppEventKind::VolumesScanned, VolumesScanned { Paths { "/run/media/user/stick" } } });
    });
    worker.join();
    // No clock movement: the wake-up alone ran a frame body, which drained both.
    f.cx.run_until_parked();
    EXPECT_EQ(ostrel.read(f.cx.app()).modal.menus.drives, Paths { "/run/media/user/stick" });
}

// What the active pane's listing answers: its view and the request it is waiting for.
struct ListingRequest {
    std::uint64_t view_id { 0 };
    std::uint64_t generation { 0 };
};

ListingRequest active_listing(gui::Entity<Ostrel>& ostrel, gui::App& app)
{
    return ostrel.update(app, [](Ostrel& o, gui::Context<Ostrel>&) {
        const app::panels::FolderView* view = o.pane_folder_view(o.panes.layout.active_pane);
        return view ? ListingRequest { view->view_id, view->generation } : ListingRequest {};
    });
}

AppEvent failed_listing(ListingRequest request, std::string why, bool user_initiated = true, bool cancelled = false)
{
    return AppEvent { AppEventKind::ListingLoaded,
        ListingLoaded { request.view_id, request.generation, user_initiated, app::panels::PanelLocation::local("/nowhere"), std::nullopt,
            tl::unexpected(cancelled ? base::Error::cancelled(std::move(why)) : base::Error(std::move(why))) } };
}

AppEvent listed_rows(ListingRequest request, const std::filesystem::path& folder)
{
    app::panels::FolderEntry stale { "stale.txt", app::panels::PanelLocation::local(folder / "stale.txt") };
    return AppEvent { AppEventKind::ListingLoaded,
        ListingLoaded { request.view_id, request.generation, true, app::panels::PanelLocation::local(folder), folder,
            std::make_shared<const std::vector<app::panels::FolderEntry>>(std::vector { stale }) } };
}

std::uint64_t color_theme_request(const WindowFixture& f) { return f.workspace->borrow()->color_theme_generation; }

AppEvent failed_color_theme(std::uint64_t generation, std::string why)
{
    return AppEvent { AppEventKind::ColorThemeLoaded,
        ColorThemeLoaded { generation, tl::unexpected(base::Error(std::move(why))) } };
}

// Each names its file: the notice board shows two equal notices once.
base::Error missing(const std::filesystem::path& path) { return base::Error(path.string() + ": No such file or directory"); }

AppEvent failed_document_open(DocumentRequest request, std::filesystem::path path)
{
    auto error = missing(path);
    return AppEvent { AppEventKind::OpenResult,
        DocumentOpened { std::move(request), DocumentSource { std::move(path), std::nullopt }, false, tl::unexpected(error) } };
}

AppEvent failed_bytes_open(std::size_t pane, std::uint64_t request, std::filesystem::path path, bool keyed = false)
{
    auto error = missing(path);
    return AppEvent { AppEventKind::OpenResult,
        BytesOpened { pane, request, std::move(path), app::viewers::Presentation::Auto, true, std::nullopt, keyed, {},
            tl::unexpected(error) } };
}

// Results of different kinds, sent by workers before one frame, are handled in that frame in
// the order they were sent (not in the order of their kinds): each one's notice lands in turn.
TEST(WindowObject, ResultsOfSeveralKindsFromWorkersAreHandledInTheOrderSent)
{
    WindowFixture f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    ListingRequest listing = active_listing(ostrel, f.cx.app());
    ASSERT_NE(listing.view_id, 0u);
    // A save of the profile's settings file whose editor is gone still reads the file again.
    std::ofstream(f.settings_path()) << "{ not json";
    // The panes' open requests the results answer, as they stand before each round.
    std::array<std::uint64_t, 2> requests {};
    struct Sent {
        std::function<AppEvent()> event;
        std::string title;
    };
    const std::vector<Sent> table {
        { [] {
             return AppEvent { AppEventKind::DesktopOpenFailed, DesktopOpenFailed { "No application opens a.odt" } };
         },
            std::string(desktop_open_failed_title) },
        { [&] { return failed_color_theme(color_theme_request(f), "no colors"); }, "Error" },
        { [&] { return failed_listing(listing, "Permission denied"); }, "Could Not List Folder" },
        { [&] { return AppEvent { AppEventKind::SaveResult,
                    SaveResult { 9999, f.settings_path(), 1, app::editor::WriteResult(app::editor::DiskStamp {}) } }; },
            std::string(could_not_reload_settings_title) },
        { [&] { return failed_document_open(DocumentRequest { 0, requests[0] }, f.dir.path() / "gone.txt"); },
            std::string(could_not_open_title) },
        { [&] { return failed_bytes_open(1, requests[1], f.dir.path() / "gone.bin"); }, std::string(could_not_open_title) },
    };
    auto titles = [&] {
        std::vector<std::string> out;
        for (const auto& notice : ostrel.read(f.cx.app()).notices.queue())
            out.push_back(notice.title);
        return out;
    };
    for (bool reversed : { false, true }) {
        for (std::size_t pane = 0; pane < 2; ++pane)
            requests[pane] = ostrel.read(f.cx.app()).panes.panes[pane].revision;
        std::vector<const Sent*> order;
        for (const Sent& sent : table)
            order.push_back(&sent);
        if (reversed)
            std::reverse(order.begin(), order.end());
        auto sender = ostrel.read(f.cx.app()).app_event_sender();
        // The first half from one worker, the rest from another started after it: one frame takes all.
        std::size_t half = order.size() / 2;
        std::thread first([&] {
            for (std::size_t i = 0; i < half; ++i)
                sender.send(order[i]->event());
        });
        first.join();
        std::thread second([&] {
            for (std::size_t i = half; i < order.size(); ++i)
                sender.send(order[i]->event());
        });
        second.join();
        f.cx.run_until_parked();
        std::vector<std::string> expected;
        for (const Sent* sent : order)
            expected.push_back(sent->title);
        EXPECT_EQ(titles(), expected) << (reversed ? "reversed" : "table order");
        ostrel.update(f.cx.app(), [](Ostrel& o, gui::Context<Ostrel>&) {
            while (!o.notices.empty())
                o.notices.dismiss(o.notices.queue().front());
        });
    }
}

// A library's own sender handed to a worker: what two workers send at once reaches the window's
// channel as app events, each worker's values in its order, and the relay is let go once the
// last sender is gone.
TEST(WindowObject, ALibrarySenderRelaysItsValuesAsAppEventsAndIsReleasedWithItsSenders)
{
    AppEvents events;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> relay_alive = token;
    {
        auto sender = app_event_relay<int>(*events.sender, [token = std::move(token)](int value) {
            return AppEvent { AppEventKind::SearchEvent, value };
        });
        auto send = [&](int from) {
            return std::thread([sender, from] {
                for (int i = from; i < from + 500; ++i)
                    sender.send(i);
            });
        };
        std::thread first = send(0);
        std::thread second = send(1000);
        first.join();
        second.join();
        EXPECT_FALSE(relay_alive.expired());
    }
    EXPECT_TRUE(relay_alive.expired());
    std::vector<int> firsts, seconds;
    while (auto event = events.receiver->try_recv()) {
        ASSERT_EQ(event->kind, AppEventKind::SearchEvent);
        int value = std::any_cast<int>(event->payload);
        (value < 1000 ? firsts : seconds).push_back(value);
    }
    ASSERT_EQ(firsts.size(), 500u);
    ASSERT_EQ(seconds.size(), 500u);
    EXPECT_TRUE(std::is_sorted(firsts.begin(), firsts.end()));
    EXPECT_TRUE(std::is_sorted(seconds.begin(), seconds.end()));
}

// A result for a request that was made again since (an older colour theme or listing, an icon
// theme that is no longer the committed one, a file read for an earlier open of its pane) or for
// a folder view, editor or tab that was closed changes nothing and shows nothing; an open that
// held the keys still lets them go.
TEST(WindowObject, ResultsForClosedViewsAndEditorsAndEarlierRequestsAreDroppedWithoutANotice)
{
    WindowFixture f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    ostrel.update(f.cx.app(), [](Ostrel& o, gui::Context<Ostrel>&) { o.notices.set_status_text("unchanged"); });
    // A second folder tab in the active pane, listed and closed again: its view is gone.
    std::uint64_t second_tab = ostrel.update(f.cx.app(), [&](Ostrel& o, gui::Context<Ostrel>& c) {
        o.open_folder_tab(o.panes.layout.active_pane, app::panels::PanelLocation::local(f.dir.path()), c);
        return o.panes.panes[o.panes.layout.active_pane].active_tab()->id;
    });
    f.cx.run_until_parked();
    ListingRequest closed = active_listing(ostrel, f.cx.app());
    ostrel.update(f.cx.app(), [&](Ostrel& o, gui::Context<Ostrel>& c) { o.close_tab_now(o.panes.layout.active_pane, second_tab, c); });
    f.cx.run_until_parked();
    ListingRequest listing = active_listing(ostrel, f.cx.app());
    ASSERT_NE(listing.view_id, 0u);
    ASSERT_NE(closed.view_id, listing.view_id);
    auto rows = [&] {
        return ostrel.update(f.cx.app(), [](Ostrel& o, gui::Context<Ostrel>&) {
            const app::panels::FolderView* view = o.pane_folder_view(o.panes.layout.active_pane);
            return std::pair { view->entries, view->error };
        });
    };
    auto before = rows();
    ASSERT_TRUE(before.first) << "the pane's own listing has landed";
    ASSERT_FALSE(before.second);
    // A quick view in the right pane that waits for b.txt, its cursor having moved on from a.txt.
    std::uint64_t quick_view = 0;
    std::array<std::uint64_t, 2> requests {};
    std::array<std::size_t, 2> tabs {};
    ostrel.update(f.cx.app(), [&](Ostrel& o, gui::Context<Ostrel>&) {
        state::PaneTab tab;
        tab.id = quick_view = o.panes.take_tab_id();
        tab.content = state::PreviewContent { f.dir.path() / "b.txt" };
        o.panes.panes[1].tabs.push_back(std::move(tab));
        for (std::size_t pane = 0; pane < 2; ++pane) {
            requests[pane] = o.panes.panes[pane].revision;
            tabs[pane] = o.panes.panes[pane].tabs.size();
        }
    });
    auto icons = std::make_shared<const app::themes::FileIconTheme>();
    app::editor::WriteError conflict { base::Error("changed on disk"), app::editor::WriteConflict { true } };
    const std::filesystem::path a = f.dir.path() / "a.txt";
    // The host that asked for a reload of an editor closed since: it hears, the window shows nothing.
    app::hosts::testing::RecordingHost host;
    struct Stale {
        std::string name;
        std::function<AppEvent()> event;
        bool keyed { false };
    };
    const std::vector<Stale> table {
        { "colour theme of an earlier request", [&] { return failed_color_theme(color_theme_request(f) - 1, "old"); } },
        { "rows of a closed tab's latest request", [&] { return listed_rows(closed, f.dir.path()); } },
        { "failure of a view that never was", [&] { return failed_listing({ listing.view_id + 1000, 0 }, "gone"); } },
        { "rows of an earlier request", [&] { return listed_rows({ listing.view_id, listing.generation - 1 }, f.dir.path()); } },
        { "failure of an earlier request",
            [&] { return failed_listing({ listing.view_id, listing.generation - 1 }, "superseded"); } },
        { "icon theme read again over one no longer committed",
            [&] {
                IconThemeSwapped swapped { icons, app::themes::FileIconTheme {} };
                return AppEvent { AppEventKind::IconThemeSwapped, std::move(swapped) };
            } },
        { "conflict of a closed editor",
            [&] { return AppEvent { AppEventKind::SaveResult, SaveResult { 9999, a, 1, tl::unexpected(conflict) } }; } },
        { "failure of a closed editor",
            [&] { return AppEvent { AppEventKind::SaveResult,
                      SaveResult { 9999, a, 1,
                          tl::unexpected(app::editor::WriteError { base::Error("disk full"), std::nullopt }) } }; } },
        { "failed read for an earlier open of its pane",
            [&] { return failed_document_open(DocumentRequest { 0, requests[0] - 1 }, a); }, true },
        { "text read for an earlier open of its pane",
            [&] { return AppEvent { AppEventKind::OpenResult,
                      DocumentOpened { DocumentRequest { 0, requests[0] - 1 }, DocumentSource { a, std::nullopt }, false,
                          app::editor::LoadedFile { "text", {} } } }; },
            true },
        { "failed read for a closed tab", [&] { return failed_document_open(DocumentRequest { 1, 0, 9999 }, a); } },
        { "failed read for a quick view now on another file",
            [&] { return failed_document_open(DocumentRequest { 1, 0, quick_view, a }, a); } },
        { "failed byte open for an earlier open of its pane",
            [&] { return failed_bytes_open(1, requests[1] - 1, a, true); }, true },
        { "file read again in another encoding for a closed editor",
            [&] { return AppEvent { AppEventKind::OpenResult,
                      HostDocumentReloaded { 9999, 1, host.sink, 7, std::pair { a, app::editor::LoadedFile { "text", {} } } } }; } },
        { "bytes for a restored tab that was closed",
            [&] { return AppEvent { AppEventKind::OpenResult,
                      BytesOpened { 0, requests[0], a, app::viewers::Presentation::Hex, true, 9999, false, {},
                          app::viewers::OpenedFile(app::viewers::OpenedBinary {
                              archive_api::VirtualFile::from_bytes(std::string("\0\1", 2)), std::nullopt }),
                          true } }; } },
    };
    for (const Stale& stale : table) {
        if (stale.keyed)
            ostrel.update(f.cx.app(), [](Ostrel& o, gui::Context<Ostrel>& c) { begin_keyed_open(o, c); });
        std::thread worker([&, sender = ostrel.read(f.cx.app()).app_event_sender()] { sender.send(stale.event()); });
        worker.join();
        f.cx.run_until_parked();
        const Ostrel& o = ostrel.read(f.cx.app());
        EXPECT_TRUE(o.notices.empty()) << stale.name;
        EXPECT_FALSE(o.modal.surface.state) << stale.name;
        EXPECT_EQ(o.notices.status_text(), "unchanged") << stale.name;
        EXPECT_FALSE(o.file_icons.committed) << stale.name;
        EXPECT_TRUE(o.editors.documents.empty()) << stale.name;
        for (std::size_t pane = 0; pane < 2; ++pane)
            EXPECT_EQ(o.panes.panes[pane].tabs.size(), tabs[pane]) << stale.name;
        const auto& preview = std::get<state::PreviewContent>(o.panes.panes[1].tabs.back().content);
        EXPECT_EQ(preview.problem, std::nullopt) << stale.name;
        EXPECT_EQ(o.commands.held.opening, 0u) << stale.name;
        auto after = rows();
        EXPECT_EQ(after.first, before.first) << stale.name;
        EXPECT_FALSE(after.second) << stale.name;
    }
    ASSERT_EQ(host.received.size(), 1u);
    EXPECT_EQ(host.received.front().value("id", 0), 7);
    EXPECT_EQ(host.received.front().value("error", ""), "Document is no longer open");
}

// A failed listing of the active pane says why in the pane; only one the user asked for that
// was not cancelled also shows a notice.
TEST(WindowObject, AListingFailureIsANoticeOnlyWhenTheUserAskedAndItWasNotCancelled)
{
    WindowFixture f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    f.cx.run_until_parked();
    const struct {
        const char* what;
        bool user_initiated;
        bool cancelled;
        bool notice;
    } cases[] = {
        { "asked for by the user", true, false, true },
        { "a reload the program started", false, false, false },
        { "cancelled", true, true, false },
    };
    for (const auto& c : cases) {
        ListingRequest listing = active_listing(ostrel, f.cx.app());
        ASSERT_NE(listing.view_id, 0u);
        std::thread worker([&, sender = ostrel.read(f.cx.app()).app_event_sender()] {
            sender.send(failed_listing(listing, "Permission denied", c.user_initiated, c.cancelled));
        });
        worker.join();
        f.cx.run_until_parked();
        std::vector<std::string> titles;
        std::optional<std::string> error;
        ostrel.update(f.cx.app(), [&](Ostrel& o, gui::Context<Ostrel>&) {
            for (const auto& notice : o.notices.queue())
                titles.push_back(notice.title);
            while (!o.notices.empty())
                o.notices.dismiss(o.notices.queue().front());
            error = o.pane_folder_view(o.panes.layout.active_pane)->error;
        });
        EXPECT_EQ(titles, c.notice ? std::vector<std::string> { "Could Not List Folder" } : std::vector<std::string> {}) << c.what;
        EXPECT_TRUE(error && error->find("Permission denied") != std::string::npos) << c.what;
    }
}

TEST(WindowObject, ABoundsChangeIsSavedOnce200MsLaterAndClosingKeepsTheLastWindow)
{
    WindowFixture f;
    auto handle = f.open();
    gui::TestWindow window(f.cx, handle);
    auto id = f.ostrel(handle).read(f.cx.app()).window_id;
    window.simulate_resize({ gui::px(900), gui::px(640) });
    EXPECT_EQ(f.ostrel(handle).read(f.cx.app()).session.placement->width, 900);
    f.cx.advance_clock(100ms);
    auto saved_placement = [&] {
        auto ws = f.workspace->borrow();
        auto it = ws->saved_sessions().find(id);
        return it == ws->saved_sessions().end() ? std::optional<state::WindowPlacement> {} : it->second.placement;
    };
    EXPECT_FALSE(saved_placement() && saved_placement()->width == 900);
    // Frames come every 33 ms: the save lands in the first frame 200 ms after the change.
    f.cx.advance_clock(200ms);
    ASSERT_TRUE(saved_placement());
    EXPECT_EQ(saved_placement()->width, 900);
    EXPECT_EQ(saved_placement()->height, 640);

    // The request itself is refused; the close path saves and removes the window.
    window.simulate_close();
    f.cx.run_until_parked();
    EXPECT_FALSE(window.is_open());
    // The only window keeps its row: the next start finds it.
    f.workspace.reset();
    auto reopened = state::open_state_db(f.settings_path());
    auto sessions = reopened.borrow()->saved_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.begin()->second.placement->width, 900);
}

// A window whose object is released without its closing save (the program quitting) is no
// longer counted open, and an appearance preview it showed ends for the other windows.
TEST(WindowObject, AReleasedWindowEndsItsPreviewAndIsNoLongerCountedOpen)
{
    WindowFixture f;
    auto handle = f.open();
    const std::uint64_t id = f.ostrel(handle).read(f.cx.app()).window_id;
    const auto committed = ui_components::theme::Theme::global(f.cx).color(ui_components::theme::ColorSlot::Background);
    app::themes::AppearancePreview preview;
    preview.owner = id;
    preview.colors = app::themes::builtin_appearance("mocha");
    f.cx.update([&](gui::App& app) { app::themes::start_preview(preview, app); });
    ASSERT_NE(ui_components::theme::Theme::global(f.cx).color(ui_components::theme::ColorSlot::Background), committed);
    EXPECT_TRUE(f.workspace->borrow()->open_windows().contains(id));

    (void)handle.update(f.cx.app(), [](gui::Window& w, gui::App&) { w.remove_window(); });
    f.cx.run_until_parked();
    EXPECT_FALSE(app::themes::profile_appearance(f.cx.app()).preview);
    EXPECT_EQ(ui_components::theme::Theme::global(f.cx).color(ui_components::theme::ColorSlot::Background), committed);
    EXPECT_FALSE(f.workspace->borrow()->open_windows().contains(id));
}

TEST(WindowObject, ASessionThatCannotBeSavedKeepsTheWindowOpenWithANotice)
{
    WindowFixture f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    // A draft on the in-memory database cannot be kept.
    f.workspace->borrow_mut()->state_db() = state::StateDb::open_in_memory().value();
    ostrel.update(f.cx.app(), [](Ostrel& o, gui::Context<Ostrel>&) {
        o.panes.panes[0].tabs.push_back({ 99, state::TextDraft {}, {}, false });
    });
    gui::TestWindow window(f.cx, handle);
    EXPECT_FALSE(window.simulate_close());
    f.cx.run_until_parked();
    EXPECT_TRUE(window.is_open());
    const auto& queue = ostrel.read(f.cx.app()).notices.queue();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].title, "Could not preserve window session");
    EXPECT_EQ(queue[0].text, state::drafts_unavailable_message);
}

TEST(WindowObject, SettingsChangedOnDiskAreAppliedAndAnUnreadableFileIsShownOnce)
{
    WindowFixture f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    ASSERT_TRUE(base::write_file_atomic(f.settings_path(), R"({"vscode":{"configuration":{"files.hotExit":"off"}}})"));
    ASSERT_TRUE(reload_profile_settings(*f.workspace->borrow_mut()));
    f.cx.advance_clock(40ms);
    const auto& o = ostrel.read(f.cx.app());
    EXPECT_EQ(o.settings.settings.vscode.configuration["files.hotExit"], "off");
    EXPECT_EQ(o.settings.applied_revision, f.workspace->borrow_mut()->settings().revision);

    std::string broken = R"({"vscode": {"configuration": )";
    ASSERT_TRUE(base::write_file_atomic(f.settings_path(), broken));
    reload_profile_settings(*f.workspace->borrow_mut());
    f.cx.advance_clock(200ms);
    ASSERT_EQ(o.notices.queue().size(), 1u);
    EXPECT_EQ(o.notices.queue()[0].title, "Invalid settings.json");
    // The settings in use stay, and the user's text is left as it is.
    EXPECT_EQ(o.settings.settings.vscode.configuration["files.hotExit"], "off");
    EXPECT_EQ(base::read_file(f.settings_path()).value(), broken);
    ostrel.update(f.cx.app(), [](Ostrel& self, gui::Context<Ostrel>&) { self.notices.dismiss(self.notices.queue()[0]); });
    f.cx.advance_clock(200ms);
    EXPECT_TRUE(o.notices.queue().empty());
}

TEST(WindowObject, AKeystrokeShowsUntil1500MsAfterTheLastOne)
{
    WindowFixture f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    auto show = [&](const char* text) {
        (void)handle.update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
            ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { o.show_keystroke(text, w, c); });
        });
    };
    show("ctrl-a");
    f.cx.advance_clock(1s);
    show("ctrl-b");
    f.cx.advance_clock(1s);
    show("ctrl-c");
    f.cx.advance_clock(1400ms);
    EXPECT_EQ(ostrel.read(f.cx.app()).keystroke.shown, "ctrl-c");
    f.cx.advance_clock(200ms);
    EXPECT_FALSE(ostrel.read(f.cx.app()).keystroke.shown);
}

} // namespace

namespace {

TEST(WindowObject, AClosedWindowWithARunningOperationClosesWhenItsOutcomeIsIn)
{
    WindowFixture f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    auto [tx, rx] = base::channel<core::OperationEvent>();
    auto flag = core::new_cancel_flag();
    ostrel.update(f.cx.app(), [&](Ostrel& o, gui::Context<Ostrel>&) {
        o.operation.emplace(std::move(rx), flag, core::OperationKind::Copy);
    });
    gui::TestWindow window(f.cx, handle);
    window.simulate_close();
    f.cx.advance_clock(100ms);
    ASSERT_TRUE(window.is_open());
    // Closing would cancel the operation: the window asks first and nothing stops yet.
    EXPECT_FALSE(flag.is_set());
    {
        const auto& state = ostrel.read(f.cx.app()).modal.surface.state;
        ASSERT_TRUE(state);
        const auto* question = std::get_if<app::dialogs::TextPromptModal>(&*state);
        ASSERT_TRUE(question);
        EXPECT_EQ(question->title, "Close Window");
        // The last window keeps its drafts ("files.hotExit" unset).
        EXPECT_EQ(question->message,
                  "Local text drafts will be restored. Discard other unsaved changes and cancel active operations?");
    }
    window.simulate_keystrokes("tab enter"); // the question starts on Cancel
    f.cx.advance_clock(100ms);
    ASSERT_TRUE(window.is_open());
    EXPECT_TRUE(flag.is_set());
    EXPECT_EQ(ostrel.read(f.cx.app()).notices.status_text(), "Cancelling the operation before closing…");
    // The worker stops and says so; the next frame closes the window.
    tx.send(core::Finished { core::FinishStatus::Cancelled, std::nullopt, base::Error::cancelled() });
    f.cx.advance_clock(100ms);
    EXPECT_FALSE(window.is_open());
}

TEST(WindowObject, TheWatcherReloadsSettingsWrittenByAnotherProgram)
{
    WindowFixture f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    f.cx.update([&](gui::App& app) { watch_settings_file(app, *f.workspace); });
    auto revision = ostrel.read(f.cx.app()).settings.applied_revision;
    ASSERT_TRUE(base::write_file_atomic(f.settings_path(), R"({"vscode":{"configuration":{"ostrel.shell":"/bin/sh"}}})"));
    // The watcher's thread posts to the UI thread; give it real time to notice.
    for (int i = 0; i < 200 && ostrel.read(f.cx.app()).settings.applied_revision == revision; ++i) {
        std::this_thread::sleep_for(10ms);
        f.cx.advance_clock(40ms);
    }
    EXPECT_GT(ostrel.read(f.cx.app()).settings.applied_revision, revision);
    EXPECT_EQ(ostrel.read(f.cx.app()).settings.settings.vscode.configuration["ostrel.shell"], "/bin/sh");
}

} // namespace

namespace {

TEST(WindowObject, APaneSlotMarkClears2SecondsAfterTheLastEntryIntoItsTabBar)
{
    WindowFixture f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    auto hover = [&](bool over) {
        (void)handle.update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
            ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { o.pane_tab_bar_hover(1, over, w, c); });
        });
    };
    ostrel.update(f.cx.app(), [](Ostrel& o, gui::Context<Ostrel>&) { o.pane_slots[1].pending = true; });
    hover(true);
    f.cx.advance_clock(1500ms);
    hover(true); // entering again restarts the period
    f.cx.advance_clock(1500ms);
    EXPECT_TRUE(ostrel.read(f.cx.app()).pane_slots[1].pending);
    hover(false); // leaving while a timer runs does not restart it
    f.cx.advance_clock(600ms);
    EXPECT_FALSE(ostrel.read(f.cx.app()).pane_slots[1].pending);
    EXPECT_TRUE(ostrel.read(f.cx.app()).pane_slots[1].last_change);
}

// The window's keys: the default bindings reach the dispatcher through the root.
TEST(WindowKeys, BoundKeysRunCommandsAndTheOverlayShowsThem)
{
    KeyedWindow f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    auto active = [&] { return ostrel.read(f.cx.app()).panes.layout.active_pane; };
    std::size_t before = active();
    window.simulate_keystrokes("ctrl-tab");
    f.cx.run_until_parked();
    EXPECT_EQ(active(), 1 - before);
    EXPECT_FALSE(ostrel.read(f.cx.app()).keystroke.shown);

    (void)handle.update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
        ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { run_command(o, "toggle-keystrokes", w, c); });
    });
    window.simulate_keystrokes("ctrl-tab");
    f.cx.run_until_parked();
    EXPECT_EQ(active(), before);
    EXPECT_EQ(ostrel.read(f.cx.app()).keystroke.shown, "ctrl-tab");
}

TEST(WindowKeys, TheBottomBarAndTheKeystrokeOverlayAreDrawn)
{
    KeyedWindow f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    window.simulate_activation(true);
    (void)handle.update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
        ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { run_command(o, "toggle-keystrokes", w, c); });
    });
    window.simulate_keystrokes("ctrl-tab");
    f.cx.run_until_parked();
    window.draw();
    EXPECT_NE(window.try_find("bottom-bar"), nullptr);
    EXPECT_NE(window.try_find("shell-path"), nullptr);
    ASSERT_NE(window.try_find("presentation-keystroke"), nullptr);
    EXPECT_EQ(window.find("presentation-keystroke").deferred_priority, 101);
    window.simulate_activation(false);
    window.draw();
    EXPECT_EQ(window.try_find("presentation-keystroke"), nullptr) << "an inactive window shows no keystroke";

    // The start button opens the terminal pane with a shell in it.
    window.simulate_activation(true);
    window.draw();
    window.simulate_click(window.find("start-shell").bounds.center());
    f.cx.run_until_parked();
    window.draw();
    EXPECT_NE(window.try_find("terminal"), nullptr);
    EXPECT_EQ(ostrel.read(f.cx.app()).terminals.sessions.size(), 1u);
}

TEST(WindowKeys, F1OpensThePaletteAndEnterRunsTheChosenCommand)
{
    KeyedWindow f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    auto open = [&] { return ostrel.read(f.cx.app()).modal.surface.state.has_value(); };
    window.simulate_keystrokes("f1");
    f.cx.run_until_parked();
    window.draw();
    ASSERT_TRUE(open());
    EXPECT_NE(window.try_find("modal-input"), nullptr);
    // Escape closes it and the pane keeps its keys.
    window.simulate_keystrokes("escape");
    f.cx.run_until_parked();
    EXPECT_FALSE(open());

    window.simulate_keystrokes("f1");
    f.cx.run_until_parked();
    window.draw();
    window.simulate_input("show all");
    f.cx.run_until_parked();
    window.draw();
    EXPECT_EQ(ostrel.read(f.cx.app()).modal.surface.input_text, "show all");
    window.simulate_keystrokes("ctrl-a backspace");
    window.simulate_input("settings");
    f.cx.run_until_parked();
    window.draw();
    EXPECT_EQ(ostrel.read(f.cx.app()).modal.surface.input_text, "settings");
    // Frames that change nothing reuse the palette's entries.
    auto builds = ostrel.read(f.cx.app()).modal.palette.builds();
    (void)handle.update(f.cx.app(), [](gui::Window& w, gui::App&) { w.refresh(); });
    window.draw();
    window.draw();
    EXPECT_EQ(ostrel.read(f.cx.app()).modal.palette.builds(), builds);
    window.simulate_keystrokes("enter");
    f.cx.run_until_parked();
    window.draw();
    EXPECT_FALSE(open());
    const auto& o = ostrel.read(f.cx.app());
    const auto* active = o.panes.panes[o.panes.layout.active_pane].active_tab();
    ASSERT_TRUE(active);
    EXPECT_TRUE(active->settings_content()) << "the palette ran the command whose title matched";
}

TEST(WindowKeys, F11OpensTheExtensionsDialog)
{
    KeyedWindow f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    window.simulate_keystrokes("f11");
    f.cx.run_until_parked();
    const auto& modal = ostrel.read(f.cx.app()).modal.surface.state;
    ASSERT_TRUE(modal.has_value());
    EXPECT_TRUE(std::holds_alternative<app::dialogs::ExtensionsModal>(*modal));
    EXPECT_TRUE(ostrel.read(f.cx.app()).notices.queue().empty());
}

// Notices wait one by one in the blocking dialog: the keys stay with it until its OK
// (Enter or Escape), and only then reach the panes again.
TEST(WindowKeys, ANoticeHoldsTheWindowUntilItsOk)
{
    KeyedWindow f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    ostrel.update(f.cx.app(), [](Ostrel& self, gui::Context<Ostrel>& c) {
        self.push_notice({ "First", "one went wrong" }, "one");
        self.push_notice({ "Second", "two went wrong" }, "two");
        c.notify();
    });
    window.draw();
    EXPECT_EQ(window.text_in("blocking-dialog"), "Firstone went wrongOK");
    ASSERT_TRUE(window.try_find("dismiss-error"));
    window.simulate_keystrokes("f9"); // held back: the settings page does not open
    f.cx.run_until_parked();
    window.simulate_keystrokes("enter");
    f.cx.run_until_parked();
    window.draw();
    EXPECT_EQ(window.text_in("blocking-dialog"), "Secondtwo went wrongOK");
    window.simulate_keystrokes("escape");
    f.cx.run_until_parked();
    window.draw();
    EXPECT_FALSE(window.try_find("blocking-dialog"));
    const auto& o = ostrel.read(f.cx.app());
    EXPECT_TRUE(o.notices.empty());
    const auto* active = o.panes.panes[o.panes.layout.active_pane].active_tab();
    ASSERT_TRUE(active);
    EXPECT_FALSE(active->settings_content()) << "F9 reached the panes under the notice";
}

TEST(WindowKeys, F9OpensOneSettingsTabAndBringsItForward)
{
    KeyedWindow f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    auto settings_tabs = [&] {
        std::size_t n = 0;
        for (const auto& pane : ostrel.read(f.cx.app()).panes.panes)
            for (const auto& tab : pane.tabs)
                n += tab.settings_content() != nullptr;
        return n;
    };
    window.simulate_keystrokes("f9");
    f.cx.run_until_parked();
    window.draw();
    EXPECT_EQ(settings_tabs(), 1u);
    const auto& o = ostrel.read(f.cx.app());
    const auto* active = o.panes.panes[o.panes.layout.active_pane].active_tab();
    ASSERT_TRUE(active && active->settings_content());
    EXPECT_NE(window.try_find("settings-search"), nullptr);
    window.simulate_keystrokes("f9");
    f.cx.run_until_parked();
    EXPECT_EQ(settings_tabs(), 1u);
    // Closing it drops its view.
    window.simulate_keystrokes("ctrl-w");
    f.cx.run_until_parked();
    EXPECT_EQ(settings_tabs(), 0u);
    EXPECT_TRUE(ostrel.read(f.cx.app()).settings_pages.empty());
}

TEST(WindowKeys, AltAndALetterRunTheMnemonicOfTheSameKeyOnceWhileADialogShows)
{
    KeyedWindow f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    // A real dialog: its buttons register their labels while the frame is built.
    auto show_dialog = [&] {
        ostrel.update(f.cx.app(), [&](Ostrel& o, gui::Context<Ostrel>& c) {
            o.modal.surface.open(app::dialogs::TextPromptModal { "Delete", "",
                app::prompts::PromptAction::of(app::prompts::PromptKind::Delete) });
            c.notify();
        });
        f.cx.run_until_parked();
    };
    auto dialog_open = [&] { return ostrel.read(f.cx.app()).modal.surface.state.has_value(); };
    auto letter_of = [&](std::string_view label) -> std::optional<char32_t> {
        for (const auto& entry : ostrel.read(f.cx.app()).commands.shown_mnemonics.entries())
            if (*entry.label == label)
                return entry.assignment->letter;
        return std::nullopt;
    };
    show_dialog();
    // The shorter "Cancel" takes its first letter before "Move to Trash"; the close button
    // shows a glyph, no label.
    EXPECT_EQ(letter_of("Cancel"), U'C');
    EXPECT_EQ(letter_of("Move to Trash"), U'M');
    EXPECT_EQ(letter_of("\u00D7"), std::nullopt);
    window.simulate_key_down(gui::Keystroke::parse("alt-c").value(), true); // a held key repeats
    EXPECT_TRUE(dialog_open());
    window.simulate_keystrokes("alt-с"); // the same key on a Russian layout
    EXPECT_FALSE(dialog_open());
    show_dialog();
    window.simulate_keystrokes("alt-c");
    EXPECT_FALSE(dialog_open());
    // Without a dialog nothing collects, so Alt+C reaches no mnemonic.
    f.cx.run_until_parked();
    EXPECT_TRUE(ostrel.read(f.cx.app()).commands.shown_mnemonics.entries().empty());
}

// The index of an item in the toolbar's composed list for a context.
std::string toolbar_item(std::string_view context, std::string_view id)
{
    auto items = app::chrome::compose_toolbar_items({}, context);
    auto at = std::find(items.begin(), items.end(), id);
    return "toolbar-action:" + std::to_string(at - items.begin());
}

TEST(WindowToolbar, TheToolbarIsDrawnAndItsButtonsRunCommandsByPointerAndKeyboard)
{
    KeyedWindow f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    window.draw();
    ASSERT_NE(window.try_find("context-toolbar"), nullptr);
    EXPECT_LT(window.find("context-toolbar").bounds.top(), window.find("bottom-bar").bounds.top());
    EXPECT_NE(window.try_find("toolbar-view:0"), nullptr); // a folder tab: the presentation switch
    auto palette_open = [&] {
        const auto& state = ostrel.read(f.cx.app()).modal.surface.state;
        return state && std::holds_alternative<app::dialogs::CommandPaletteModal>(*state);
    };
    // The palette button runs "palette" through the dispatcher.
    window.simulate_click(window.find(toolbar_item("Files", "palette")).bounds.center());
    f.cx.run_until_parked();
    EXPECT_TRUE(palette_open());
    window.simulate_keystrokes("escape");
    f.cx.run_until_parked();
    window.draw();
    EXPECT_FALSE(palette_open());
    // By keyboard: with the keys at the window root (Tab switches panels inside a file
    // pane), Tab goes through the toolbar's buttons; Enter presses the palette's.
    (void)handle.update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
        w.focus(*ostrel.read(app).commands.root_focus);
    });
    std::string title(app::commands::find_command("palette")->title);
    auto focused_button = [&]() -> std::string {
        window.draw();
        const auto& tree = window.window().input().rendered_accessibility_tree();
        for (std::size_t node : tree.find(gui::AccessibleRole::Button))
            if (tree.node(node).focused)
                return tree.node(node).name.value_or("");
        return {};
    };
    bool pressed = false;
    for (int i = 0; i < 40 && !pressed; ++i) {
        if (focused_button().rfind(title, 0) == 0) {
            window.simulate_keystrokes("enter");
            f.cx.run_until_parked();
            pressed = true;
        } else {
            window.simulate_keystrokes("tab");
            f.cx.run_until_parked();
        }
    }
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(palette_open());
}

// The whole window for a look: the toolbar with the overflow menu open over the panels,
// both panels, the bottom bar and the keystroke overlay; written to window.png in the
// test binary's build folder.
TEST(WindowToolbar, TheFullWindowWithItsChromeIsWrittenForALook)
{
    KeyedWindow f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    window.simulate_activation(true);
    (void)handle.update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
        ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { run_command(o, "toggle-keystrokes", w, c); });
    });
    window.draw();
    window.simulate_click(window.find("toolbar-overflow").bounds.center());
    f.cx.run_until_parked();
    window.simulate_keystrokes("ctrl-tab");
    f.cx.run_until_parked();
    window.draw();
    EXPECT_NE(window.try_find("context-toolbar"), nullptr);
    EXPECT_NE(window.try_find("bottom-bar"), nullptr);
    EXPECT_NE(window.try_find("presentation-keystroke"), nullptr);
    bool menu = false;
    for (const auto& e : window.elements())
        menu = menu || (e.kind == "text" && e.text == "Customize Toolbar\u2026");
    EXPECT_TRUE(menu);
    ASSERT_TRUE(window.save_png(std::filesystem::path(OSTREL_TEST_ARTEFACT_DIR) / "window.png"));
    window.simulate_activation(false);
}

TEST(WindowToolbar, WithThePanelsHiddenTabReachesTheToolbarAndEnterShowsThemAgain)
{
    KeyedWindow f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    window.draw();
    window.simulate_keystrokes("ctrl-o");
    f.cx.run_until_parked();
    window.draw();
    ASSERT_FALSE(ostrel.read(f.cx.app()).panes.layout.panels_visible);
    // The terminal that fills the window has the keys; F12 hides it and leaves them at the
    // window's root, from where Tab goes through the toolbar.
    window.simulate_keystrokes("f12");
    f.cx.run_until_parked();
    window.draw();
    ASSERT_FALSE(ostrel.read(f.cx.app()).panes.layout.terminal_visible);
    // The toolbar of the "Terminal" context: back, forward, then its own group.
    std::string title(app::commands::find_command("panels")->title);
    auto focused_button = [&]() -> std::string {
        window.draw();
        const auto& tree = window.window().input().rendered_accessibility_tree();
        for (std::size_t node : tree.find(gui::AccessibleRole::Button))
            if (tree.node(node).focused)
                return tree.node(node).name.value_or("");
        return {};
    };
    int tabs = 0;
    while (tabs < 20 && focused_button().rfind(title, 0) != 0) {
        window.simulate_keystrokes("tab");
        f.cx.run_until_parked();
        ++tabs;
    }
    // Back, forward, New Terminal, Clear Screen and the toolbar's other tab stops before
    // it, from the window's root (the end-to-end run presses Tab as often).
    EXPECT_EQ(tabs, 5);
    window.simulate_keystrokes("enter");
    f.cx.run_until_parked();
    EXPECT_TRUE(ostrel.read(f.cx.app()).panes.layout.panels_visible);
}

TEST(WindowToolbar, TheCustomiserEditsAndSavesOnlyTheToolbarMember)
{
    KeyedWindow f;
    ASSERT_TRUE(base::write_file_atomic(f.settings_path(), "{\n  \"confirm_run_programs\": false\n}\n"));
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    auto run = [&](const char* id) {
        (void)handle.update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
            ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { run_command(o, id, w, c); });
        });
        f.cx.run_until_parked();
        window.draw();
    };
    auto click = [&](std::string_view id) {
        window.simulate_click(window.find(id).bounds.center());
        f.cx.run_until_parked();
        window.draw();
    };
    auto open = [&] { return ostrel.read(f.cx.app()).modal.surface.state.has_value(); };
    std::string before = base::read_file(f.settings_path()).value();

    run("customize-toolbar");
    ASSERT_TRUE(open());
    EXPECT_EQ(ostrel.read(f.cx.app()).toolbar.editor->context, "Files");
    EXPECT_EQ(window.try_find("tool-chip:0.remove"), nullptr);
    click("tool-chip:0"); // "parent" goes
    click("toolbar-mode:3"); // "Text only"
    click("cancel-toolbar");
    EXPECT_FALSE(open());
    EXPECT_EQ(base::read_file(f.settings_path()).value(), before);

    run("customize-toolbar");
    click("tool-chip:0");
    click("global-tools"); // the edit of "Files" stays while "Everywhere" is edited
    click("toolbar-mode:1");
    click("save-toolbar");
    EXPECT_TRUE(ostrel.read(f.cx.app()).notices.empty());
    EXPECT_FALSE(open());
    std::string after = base::read_file(f.settings_path()).value();
    EXPECT_NE(after.find("\"confirm_run_programs\": false"), std::string::npos) << after;
    const auto& toolbar = ostrel.read(f.cx.app()).settings.settings.toolbar;
    EXPECT_EQ(toolbar.display, app::settings::toolbar::Display::IconsAndText);
    ASSERT_TRUE(toolbar.layouts.contains("Files"));
    EXPECT_EQ(toolbar.layouts.at("Files").front(), "|");
    EXPECT_FALSE(toolbar.layouts.contains("Everywhere"));
    // The window shows labels beside the glyphs now.
    window.draw();
    EXPECT_GT(window.find(toolbar_item("Everywhere", "navigate-back")).bounds.size.width.value, 32);
}

TEST(WindowToolbar, AFailedWriteKeepsTheCustomiserOpenAndTheSettingsUnchanged)
{
    KeyedWindow f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    (void)handle.update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
        ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { run_command(o, "customize-toolbar", w, c); });
    });
    f.cx.run_until_parked();
    window.draw();
    // The settings file's place is taken by a folder: the write cannot succeed.
    std::filesystem::remove(f.settings_path());
    std::filesystem::create_directories(f.settings_path() / "blocked");
    window.simulate_click(window.find("toolbar-mode:3").bounds.center());
    f.cx.run_until_parked();
    window.draw();
    window.simulate_click(window.find("save-toolbar").bounds.center());
    f.cx.run_until_parked();
    EXPECT_TRUE(ostrel.read(f.cx.app()).modal.surface.state.has_value());
    EXPECT_EQ(ostrel.read(f.cx.app()).settings.settings.toolbar.display, app::settings::toolbar::Display::Icons);
    ASSERT_FALSE(ostrel.read(f.cx.app()).notices.queue().empty());
    EXPECT_EQ(ostrel.read(f.cx.app()).notices.queue().back().title, "Error");
}

TEST(WindowKeys, NewWindowOpensOnThePaneLocationsBesideThisOne)
{
    KeyedWindow f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    window.simulate_keystrokes("ctrl-n");
    f.cx.run_until_parked();
    ASSERT_EQ(f.cx.app().windows().size(), 2u);
    auto second = f.cx.app().windows()[1];
    auto other = f.ostrel(second);
    for (std::size_t p = 0; p < 2; ++p)
        EXPECT_EQ(state::pane_location(other.read(f.cx.app()).panes.panes[p]),
                  state::pane_location(ostrel.read(f.cx.app()).panes.panes[p]));
    EXPECT_NE(other.read(f.cx.app()).window_id, ostrel.read(f.cx.app()).window_id);
}

} // namespace

// F7 from the window: the job runs on its worker, the wake-ups drive the frame bodies,
// and the outcome reports, refreshes and shows the new folder in the active pane.
TEST(WindowObject, ANewFolderJobEndsWithTheFolderShownInTheActivePane)
{
    WindowFixture f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    base::testing::TempDir place;
    (void)handle.update(f.cx.app(), [&](gui::Window&, gui::App& app) {
        ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) {
            o.navigate_folder(o.panes.layout.active_pane, app::panels::PanelLocation::local(place.path()), c);
        });
    });
    auto job = [&](app::operations::Job j) {
        bool started = false;
        (void)handle.update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
            ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>&) { started = start_file_operation(o, w, std::move(j)); });
        });
        return started;
    };
    using Create = app::operations::CreateJob;
    ASSERT_TRUE(job(Create { Create::What::Folders, { place / "made here" } }));
    int i = 0;
    for (; i < 400 && ostrel.read(f.cx.app()).operation; ++i) {
        std::this_thread::sleep_for(5ms);
        f.cx.run_until_parked();
        f.cx.advance_clock(33ms);
    }
    const Ostrel& o = ostrel.read(f.cx.app());
    ASSERT_FALSE(o.operation) << i;
    EXPECT_TRUE(std::filesystem::is_directory(place / "made here"));
    EXPECT_EQ(o.notices.status_text(), "Operation completed");
    ostrel.update(f.cx.app(), [&](Ostrel& self, gui::Context<Ostrel>&) {
        const app::panels::FolderView* view = self.pane_folder_view(self.panes.layout.active_pane);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->location, app::panels::PanelLocation::local(place / "made here"));
    });
}

// Closing the tab that held the keys (the settings page's search, an editor's text) gives them
// back to the pane's listing: the next Down moves its cursor.
TEST(WindowKeys, ClosingTheTabThatHeldTheKeysGivesThemBackToThePane)
{
    for (const char* open_keys : { "f9", "f4" }) {
        SCOPED_TRACE(open_keys);
        OpenWindow f;
        auto [handle, ostrel, window, place] = f.parts();
        for (const char* name : { "a.txt", "b.txt", "c.txt" })
            place.write(name, "text\n");
        auto view_of = [&] { return const_cast<Ostrel&>(ostrel.read(f.cx.app())).pane_folder_view(0); };
        f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
            self.panes.layout.active_pane = 0;
            self.navigate_folder(0, app::panels::PanelLocation::local(place.path()), c);
        });
        f.settle([&] { return view_of() && view_of()->entries->size() == 4; });
        ASSERT_TRUE(view_of() && view_of()->entries->size() == 4);
        window.simulate_keystrokes("down");
        f.cx.run_until_parked();
        ASSERT_EQ(view_of()->cursor, 1u);
        const std::size_t tabs = ostrel.read(f.cx.app()).panes.panes[0].tabs.size();
        window.simulate_keystrokes(open_keys);
        f.settle([&] { return ostrel.read(f.cx.app()).panes.panes[0].tabs.size() == tabs + 1; });
        ASSERT_EQ(ostrel.read(f.cx.app()).panes.panes[0].tabs.size(), tabs + 1);
        window.simulate_keystrokes("ctrl-w");
        f.settle([&] { return ostrel.read(f.cx.app()).panes.panes[0].tabs.size() == tabs; });
        ASSERT_EQ(ostrel.read(f.cx.app()).panes.panes[0].tabs.size(), tabs);
        window.simulate_keystrokes("down");
        f.cx.run_until_parked();
        window.draw();
        ASSERT_NE(view_of(), nullptr);
        EXPECT_EQ(view_of()->cursor, 2u);
    }
}

// The panel menus, Jump To and Find Files in the window, by keys: Jump To puts the cursor on
// the typed name and steps through the matches; Alt+F2 toggles the right panel's menu and
// Enter runs its highlighted row; Find Files searches on its own thread and goes to a result.
TEST(WindowMenus, JumpToThePanelMenuAndFindFilesWorkByKeys)
{
    OpenWindow f;
    auto [handle, ostrel, window, place] = f.parts();
    for (const char* name : { "alpha.txt", "beta.txt", "omega.txt", "gamma/keep", "sub/deep/needle.txt" })
        place.write(name, "x");
    const Ostrel& o = ostrel.read(f.cx.app());
    auto view_of = [&](std::size_t pane) {
        return const_cast<Ostrel&>(ostrel.read(f.cx.app())).pane_folder_view(pane);
    };
    auto cursor_name = [&](std::size_t pane) {
        auto* view = view_of(pane);
        return view && view->cursor < view->entries->size() ? (*view->entries)[view->cursor].name : std::string();
    };
    f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
        self.panes.layout.active_pane = 0;
        self.navigate_folder(0, app::panels::PanelLocation::local(place.path()), c);
    });
    f.settle([&] { return view_of(0) && view_of(0)->entries->size() == 6; }); // "..", gamma, sub, three files
    ASSERT_EQ(view_of(0)->entries->size(), 6u);

    // Jump To: "ome" finds omega.txt; "a" steps gamma (a folder) first, then alpha.txt, beta.txt.
    f.in_window([&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) { run_command(self, "jump-to", w, c); });
    window.draw();
    ASSERT_TRUE(o.modal.surface.state);
    ASSERT_TRUE(std::holds_alternative<app::dialogs::PanelMenuModal>(*o.modal.surface.state));
    EXPECT_NE(window.try_find("panel-menu-surface"), nullptr);
    window.simulate_input("ome");
    f.cx.run_until_parked();
    EXPECT_EQ(cursor_name(0), "omega.txt");
    window.simulate_keystrokes("ctrl-a backspace");
    window.simulate_input("a");
    f.cx.run_until_parked();
    EXPECT_EQ(cursor_name(0), "gamma");
    for (const char* expected : { "alpha.txt", "beta.txt", "omega.txt", "gamma" }) {
        window.simulate_keystrokes("down");
        f.cx.run_until_parked();
        EXPECT_EQ(cursor_name(0), expected);
    }
    window.simulate_keystrokes("up");
    f.cx.run_until_parked();
    EXPECT_EQ(cursor_name(0), "omega.txt");
    window.simulate_keystrokes("escape");
    f.cx.run_until_parked();
    EXPECT_FALSE(o.modal.surface.state);

    // Alt+F2 opens and closes the right panel's menu; Enter runs its first row, which shows
    // the left panel's folder in the right panel.
    window.simulate_keystrokes("alt-f2");
    f.cx.run_until_parked();
    window.draw();
    ASSERT_TRUE(o.modal.surface.state);
    EXPECT_NE(window.try_find("panel-menu-item:0"), nullptr);
    EXPECT_EQ(o.panes.layout.active_pane, 1u);
    window.simulate_keystrokes("alt-f2");
    f.cx.run_until_parked();
    EXPECT_FALSE(o.modal.surface.state);
    window.simulate_keystrokes("alt-f2 enter");
    f.cx.run_until_parked();
    EXPECT_FALSE(o.modal.surface.state);
    ASSERT_TRUE(view_of(1));
    EXPECT_EQ(view_of(1)->location, app::panels::PanelLocation::local(place.path()));

    // Find Files below the right panel's folder; Enter with the platform key goes to the file.
    window.simulate_keystrokes("alt-f7");
    f.cx.run_until_parked();
    window.draw();
    ASSERT_TRUE(o.modal.surface.state);
    ASSERT_TRUE(std::holds_alternative<app::dialogs::FindFilesModal>(*o.modal.surface.state));
    window.simulate_input("NEEDLE*");
    window.simulate_keystrokes("enter");
    f.settle([&] { return o.modal.menus.shown.finished; });
    ASSERT_TRUE(o.modal.menus.shown.finished);
    EXPECT_EQ(o.modal.menus.shown.results, std::vector<std::string> { (place / "sub/deep/needle.txt").string() });
    EXPECT_NE(window.try_find("result:0"), nullptr);
    window.simulate_keystrokes("cmd-enter");
    f.settle([&] { return cursor_name(1) == "needle.txt"; });
    EXPECT_FALSE(o.modal.surface.state);
    EXPECT_EQ(view_of(1)->location, app::panels::PanelLocation::local(place / "sub/deep"));
    EXPECT_EQ(cursor_name(1), "needle.txt");
}

// A search whose root went away fails: the dialog's status shows the error, the window
// raises "File Search Failed" with it, and the search ends.
TEST(WindowMenus, FindFilesReportsASearchThatFails)
{
    OpenWindow f;
    auto [handle, ostrel, window, place] = f.parts();
    place.write("gone/file.txt", "x");
    f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
        self.navigate_folder(self.panes.layout.active_pane, app::panels::PanelLocation::local(place / "gone"), c);
    });
    std::filesystem::remove_all(place / "gone");
    const Ostrel& o = ostrel.read(f.cx.app());
    f.in_window([&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) { run_command(self, "find", w, c); });
    window.simulate_input("*.txt");
    window.simulate_keystrokes("enter");
    f.settle([&] { return o.modal.menus.shown.finished; });
    ASSERT_TRUE(o.modal.menus.shown.finished);
    ASSERT_TRUE(o.modal.menus.shown.error);
    EXPECT_TRUE(o.modal.menus.shown.results.empty());
    ASSERT_FALSE(o.notices.queue().empty());
    EXPECT_EQ(o.notices.queue().back().title, "File Search Failed");
    EXPECT_EQ(o.notices.queue().back().text, *o.modal.menus.shown.error);
    // Reports after the end, or of an earlier search, change nothing.
    std::uint64_t search = o.modal.menus.search->search;
    for (std::uint64_t id : { search, search - 1 })
        o.app_event_sender().send(AppEvent { AppEventKind::SearchEvent,
            app::panels::FileSearchEvent { id, app::panels::FileSearchEvent::Found { "late.txt", false } } });
    f.cx.run_until_parked();
    EXPECT_TRUE(o.modal.menus.shown.results.empty());
    EXPECT_EQ(o.modal.menus.shown.match_count, 0u);
}

// Ctrl+Shift+F starts in "Containing text"; Tab goes to the name pattern. The search
// closes the dialog and lists, in a results tab, only the files whose names match and
// that hold the text, in any case; without a text the dialog lists the names again.
TEST(WindowMenus, FindFilesWithContainingTextListsOnlyTheFilesHoldingIt)
{
    OpenWindow f;
    auto [handle, ostrel, window, place] = f.parts();
    place.write("notes/a.txt", "a needle in here\n");
    place.write("notes/b.txt", "nothing\n");
    place.write("c.md", "needle, but not a .txt\n");
    place.write("d.txt", "NEEDLE\n");
    place.write(".hidden/e.txt", "needle\n");
    f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
        self.panes.layout.show_hidden = false;
        self.navigate_folder(self.panes.layout.active_pane, app::panels::PanelLocation::local(place.path()), c);
    });
    const Ostrel& o = ostrel.read(f.cx.app());
    window.simulate_keystrokes("ctrl-shift-f");
    f.cx.run_until_parked();
    ASSERT_TRUE(o.modal.surface.state);
    ASSERT_TRUE(std::holds_alternative<app::dialogs::FindFilesModal>(*o.modal.surface.state));
    window.simulate_input("Needle");
    window.simulate_keystrokes("tab");
    window.simulate_input("*.txt");
    EXPECT_EQ(o.modal.surface.input_text, "*.txt");
    window.simulate_keystrokes("enter");
    auto found = [&] {
        std::vector<std::string> out;
        const auto* tab = o.panes.panes[o.panes.layout.active_pane].active_tab();
        auto record = tab ? o.results_tabs.tabs.find(tab->id) : o.results_tabs.tabs.end();
        if (record != o.results_tabs.tabs.end() && record->second.files)
            for (const auto& file : *record->second.files)
                out.push_back(file.location.to_display_string());
        return out;
    };
    f.settle([&] { return !found().empty(); });
    EXPECT_FALSE(o.modal.surface.state);
    EXPECT_EQ(found(), (std::vector<std::string> { (place / "d.txt").string(), (place / "notes/a.txt").string() }));
    (void)window.save_png(std::filesystem::path(OSTREL_TEST_ARTEFACT_DIR) / "find-containing-text.png");

    // Again without a text: the name pattern alone lists every match in the dialog, and now
    // that the window shows hidden files, the one in the hidden folder too.
    f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
        self.panes.layout.show_hidden = true;
        self.navigate_folder(self.panes.layout.active_pane, app::panels::PanelLocation::local(place.path()), c);
    });
    window.simulate_keystrokes("alt-f7");
    f.cx.run_until_parked();
    ASSERT_TRUE(o.modal.surface.state);
    window.simulate_keystrokes("ctrl-a backspace");
    window.simulate_input("*.txt");
    window.simulate_keystrokes("enter");
    f.settle([&] { return o.modal.menus.shown.finished && o.modal.menus.shown.results.size() == 4; });
    EXPECT_EQ(o.modal.menus.shown.results.size(), 4u);
    EXPECT_EQ(o.modal.menus.shown.results.front(), (place / ".hidden/e.txt").string());
}

// A right click on a pane tab opens its context menu: "Copy Path" copies the tab's folder
// and says so, "Close Other Tabs" leaves the tab alone in its pane; the pane menu button
// opens and closes the pane's Go To menu.
TEST(WindowMenus, TheTabContextMenuCopiesThePathAndClosesTheOtherTabs)
{
    OpenWindow f;
    auto [handle, ostrel, window, place] = f.parts();
    place.write("one/a.txt", "x");
    place.write("two/b.txt", "x");
    (void)handle.update(f.cx.app(), [&](gui::Window&, gui::App& app) {
        ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) {
            o.navigate_folder(0, app::panels::PanelLocation::local(place / "one"), c);
            o.open_folder_tab(0, app::panels::PanelLocation::local(place / "two"), c);
        });
    });
    f.cx.run_until_parked();
    window.draw();
    const Ostrel& o = ostrel.read(f.cx.app());
    ASSERT_EQ(o.panes.panes[0].tabs.size(), 2u);
    std::uint64_t first = o.panes.panes[0].tabs[0].id;
    std::string tab_id = "tab:" + std::to_string(first);
    ASSERT_NE(window.try_find(tab_id), nullptr);
    auto right_click = [&] {
        auto at = window.find(tab_id).bounds.center();
        window.simulate_mouse_down(at, gui::MouseButton::Right);
        window.simulate_mouse_up(at, gui::MouseButton::Right);
        f.cx.run_until_parked();
        window.draw();
        ASSERT_NE(window.try_find("popup-menu"), nullptr);
    };
    right_click();
    window.simulate_keystrokes("down enter");
    f.cx.run_until_parked();
    window.draw();
    EXPECT_EQ(window.try_find("popup-menu"), nullptr);
    EXPECT_EQ(o.notices.status_text(), "Path copied");
    const auto& clipboard = f.cx.platform().clipboard();
    ASSERT_TRUE(clipboard);
    EXPECT_EQ(clipboard->text, (place / "one").string());

    right_click();
    window.simulate_keystrokes("down down down down enter");
    f.cx.run_until_parked();
    window.draw();
    ASSERT_EQ(o.panes.panes[0].tabs.size(), 1u);
    EXPECT_EQ(o.panes.panes[0].tabs[0].id, first);

    // The pane menu button toggles that pane's Go To menu.
    for (bool open : { true, false }) {
        window.simulate_click(window.find("pane-menu:1").bounds.center());
        f.cx.run_until_parked();
        window.draw();
        ASSERT_EQ(o.modal.surface.state.has_value(), open);
        if (open) {
            EXPECT_EQ(std::get<app::dialogs::PanelMenuModal>(*o.modal.surface.state).side, 1u);
            EXPECT_NE(window.try_find("panel-menu-surface"), nullptr);
        }
    }
}

// Workspace Trust from the window: the active pane's folder is reviewed, "Trust Folder"
// writes it to settings.json and the window applies it; "Remove" takes it off again.
TEST(WindowMenus, WorkspaceTrustTrustsAndForgetsTheActiveFolder)
{
    OpenWindow f;
    auto [handle, ostrel, window, place] = f.parts();
    place.write("project/main.c", "int main;");
    auto folder = std::filesystem::canonical(place / "project");
    auto run = [&](std::string_view id) {
        (void)handle.update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
            ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { run_command(o, id, w, c); });
        });
        f.cx.run_until_parked();
        window.draw();
    };
    (void)handle.update(f.cx.app(), [&](gui::Window&, gui::App& app) {
        ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) {
            o.navigate_folder(o.panes.layout.active_pane, app::panels::PanelLocation::local(folder), c);
        });
    });
    f.cx.run_until_parked();
    const Ostrel& o = ostrel.read(f.cx.app());
    run("manage-workspace-trust");
    ASSERT_TRUE(o.modal.surface.state);
    ASSERT_TRUE(std::holds_alternative<app::dialogs::WorkspaceTrustModal>(*o.modal.surface.state));
    ASSERT_NE(window.try_find("trust-reviewed"), nullptr);
    window.simulate_click(window.find("trust-reviewed").bounds.center());
    f.cx.run_until_parked();
    window.draw();
    EXPECT_FALSE(o.modal.surface.state);
    EXPECT_EQ(o.settings.settings.trusted_folders, std::vector<std::filesystem::path> { folder });
    EXPECT_NE(base::read_file(f.settings_path())->find(folder.string()), std::string::npos);

    run("manage-workspace-trust");
    EXPECT_EQ(window.try_find("trust-reviewed"), nullptr); // trusted: nothing to trust
    ASSERT_NE(window.try_find("remove-trust:0"), nullptr);
    window.simulate_click(window.find("remove-trust:0").bounds.center());
    f.cx.run_until_parked();
    window.draw();
    EXPECT_TRUE(o.settings.settings.trusted_folders.empty());
    EXPECT_NE(window.try_find("trust-reviewed"), nullptr);
}

// With an editor tab active, Workspace Trust reviews the editor's own folder, links resolved
// (the listing it was opened from went through a link), and "Trust Folder" trusts it.
TEST(WindowMenus, WorkspaceTrustFromAnEditorTrustsTheEditorsFolder)
{
    OpenWindow f;
    auto [handle, ostrel, window, place] = f.parts();
    place.write("project/main.c", "int main;\n");
    auto folder = std::filesystem::canonical(place / "project");
    std::filesystem::create_directory_symlink(folder, place / "link");
    const Ostrel& o = ostrel.read(f.cx.app());
    f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
        self.panes.layout.active_pane = 0;
        self.navigate_folder(0, app::panels::PanelLocation::local(place / "link"), c);
    });
    f.settle([&] {
        const auto* view = const_cast<Ostrel&>(o).pane_folder_view(0);
        return view && view->entries->size() == 2;
    });
    window.simulate_keystrokes("end f4");
    f.settle([&] {
        const auto* tab = o.panes.panes[0].active_tab();
        return tab && tab->editor_id();
    });
    ASSERT_TRUE(o.panes.panes[0].active_tab() && o.panes.panes[0].active_tab()->editor_id());
    f.in_window([&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) { run_command(self, "manage-workspace-trust", w, c); });
    ASSERT_TRUE(o.modal.surface.state);
    const auto* trust = std::get_if<app::dialogs::WorkspaceTrustModal>(&*o.modal.surface.state);
    ASSERT_TRUE(trust);
    EXPECT_EQ(trust->folder, folder.string());
    ASSERT_NE(window.try_find("trust-reviewed"), nullptr);
    window.simulate_click(window.find("trust-reviewed").bounds.center());
    f.cx.run_until_parked();
    window.draw();
    EXPECT_TRUE(o.notices.empty()) << o.notices.queue().front().text;
    EXPECT_FALSE(o.modal.surface.state);
    EXPECT_EQ(o.settings.settings.trusted_folders, std::vector<std::filesystem::path> { folder });
}

// Create Archive from the window: two marked files propose "<folder>.tar" in the folder; the
// gzip choice switches the output to .tar.gz; Enter writes the archive on the operation's
// thread, and tar lists both files in it. A second accept onto the same name is refused.
TEST(WindowMenus, CreateArchiveWritesTheMarkedFilesThroughTheChosenFormat)
{
    OpenWindow f;
    auto [handle, ostrel, window, place] = f.parts();
    place.write("docs/a.txt", "alpha");
    place.write("docs/b.txt", "beta");
    const Ostrel& o = ostrel.read(f.cx.app());
    f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
        self.navigate_folder(self.panes.layout.active_pane, app::panels::PanelLocation::local(place / "docs"), c);
    });
    auto open_form = [&] {
        f.in_window([&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
            auto* view = self.pane_folder_view(self.panes.layout.active_pane);
            ASSERT_TRUE(view);
            view->marked = { "a.txt", "b.txt" };
            run_command(self, "create-archive", w, c);
        });
    };
    auto listed_rows = [&] {
        auto* view = const_cast<Ostrel&>(o).pane_folder_view(o.panes.layout.active_pane);
        return view ? view->entries->size() : 0;
    };
    for (int i = 0; i < 200 && listed_rows() < 3; ++i) {
        std::this_thread::sleep_for(5ms);
        f.cx.run_until_parked();
        f.cx.advance_clock(33ms);
    }
    open_form();
    ASSERT_TRUE(o.modal.surface.state);
    ASSERT_TRUE(std::holds_alternative<app::dialogs::CreateArchiveModal>(*o.modal.surface.state));
    EXPECT_EQ(o.modal.surface.input_text, (place / "docs/docs.zip").string());
    // The TAR format, then its gzip choice: the output follows the selected extension.
    ASSERT_NE(window.try_find("ostrel.tar"), nullptr);
    window.simulate_click(window.find("ostrel.tar").bounds.center());
    f.cx.run_until_parked();
    window.draw();
    EXPECT_EQ(o.modal.surface.input_text, (place / "docs/docs.tar").string());
    ASSERT_NE(window.try_find("archive-compression-gzip"), nullptr);
    window.simulate_click(window.find("archive-compression-gzip").bounds.center());
    f.cx.run_until_parked();
    window.draw();
    EXPECT_EQ(o.modal.surface.input_text, (place / "docs/docs.tar.gz").string());
    window.simulate_keystrokes("enter");
    for (int i = 0; i < 400 && (o.operation || !std::filesystem::exists(place / "docs/docs.tar.gz")); ++i) {
        std::this_thread::sleep_for(5ms);
        f.cx.run_until_parked();
        f.cx.advance_clock(33ms);
    }
    EXPECT_FALSE(o.modal.surface.state);
    EXPECT_FALSE(o.operation);
    auto listed = base::testing::run_process("/usr/bin/tar", { "-tzf", (place / "docs/docs.tar.gz").string() });
    EXPECT_EQ(listed.out, "a.txt\nb.txt\n");

    // The same output again: the form stays open and says why.
    open_form();
    window.simulate_click(window.find("ostrel.tar").bounds.center());
    window.simulate_click(window.find("archive-compression-gzip").bounds.center());
    f.cx.run_until_parked();
    window.simulate_keystrokes("enter");
    f.cx.run_until_parked();
    ASSERT_TRUE(o.modal.surface.state);
    ASSERT_FALSE(o.notices.queue().empty());
    EXPECT_EQ(o.notices.queue().back().title, "Create Archive");
    EXPECT_EQ(o.notices.queue().back().text, "Archive already exists: " + (place / "docs/docs.tar.gz").string());
}

// Create Archive opens with the base name selected, so typing renames the archive and keeps
// its folder and extension; Tab reaches the masked password field, whose text reaches the
// archive but never the dialog's state, and the password field is emptied with the form.
TEST(WindowMenus, CreateArchiveTakesATypedNameAndAPassword)
{
    OpenWindow f;
    auto [handle, ostrel, window, place] = f.parts();
    place.write("docs/photos.txt", "secret photos");
    const Ostrel& o = ostrel.read(f.cx.app());
    f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
        self.navigate_folder(self.panes.layout.active_pane, app::panels::PanelLocation::local(place / "docs"), c);
    });
    auto view = [&] { return const_cast<Ostrel&>(o).pane_folder_view(o.panes.layout.active_pane); };
    f.settle([&] { return view() && view()->entries->size() == 2; });
    f.in_window([&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
        auto* v = self.pane_folder_view(self.panes.layout.active_pane);
        ASSERT_TRUE(v);
        v->cursor = 1;
        run_command(self, "create-archive", w, c);
    });
    ASSERT_TRUE(o.modal.surface.state);
    const auto* form = std::get_if<app::dialogs::CreateArchiveModal>(&*o.modal.surface.state);
    ASSERT_TRUE(form);
    EXPECT_EQ(o.modal.surface.input_text, (place / "docs/photos.txt.zip").string());
    // Another format changes the extension and keeps the base name selected: typing still
    // replaces it.
    ASSERT_NE(window.try_find("ostrel.tar"), nullptr);
    window.simulate_click(window.find("ostrel.tar").bounds.center());
    f.cx.run_until_parked();
    window.draw();
    EXPECT_EQ(o.modal.surface.input_text, (place / "docs/photos.txt.tar").string());
    window.simulate_input("holiday");
    EXPECT_EQ(o.modal.surface.input_text, (place / "docs/holiday.tar").string());
    window.simulate_click(window.find("ostrel.zip").bounds.center());
    f.cx.run_until_parked();
    window.draw();
    EXPECT_EQ(o.modal.surface.input_text, (place / "docs/holiday.zip").string());
    window.simulate_keystrokes("tab");
    window.simulate_input("s3cret");
    window.draw();
    ASSERT_NE(window.try_find("archive-option-input:1"), nullptr);
    EXPECT_EQ(window.text_in("archive-option-input:1").find("s3cret"), std::string::npos);
    for (const auto& value : form->values)
        EXPECT_EQ(value.find("s3cret"), std::string::npos);
    (void)window.save_png(std::filesystem::path(OSTREL_TEST_ARTEFACT_DIR) / "create-archive-password.png");
    window.simulate_keystrokes("enter");
    auto archive = place / "docs/holiday.zip";
    f.settle([&] { return !o.operation && std::filesystem::exists(archive); });
    EXPECT_FALSE(o.modal.surface.state);
    EXPECT_TRUE(o.modal.menus.archive_inputs.empty());
    auto right = base::testing::run_process("/usr/bin/7z", { "t", "-ps3cret", archive.string() });
    EXPECT_EQ(right.exit_code, 0) << right.out;
    auto wrong = base::testing::run_process("/usr/bin/7z", { "t", "-pwrong", archive.string() });
    EXPECT_NE(wrong.exit_code, 0) << wrong.out;
}

// Enter on a plain local file hands it to the desktop (a recording stand-in for xdg-open);
// on an executable one it asks "Run Program?" first and opens it only when accepted.
TEST(WindowObject, EnterOnAFileHandsItToTheDesktopUnlessItCouldRun)
{
    WindowFixture f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    base::testing::TempDir place;
    std::filesystem::path record = place / "record";
    std::filesystem::path opener = place.write("opener", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record.string() + "'\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    use_desktop_opener(app::operations::DesktopOpener({ { opener.string() } }));
    place.write("docs/notes.txt", "text");
    std::filesystem::path script = place.write("docs/run-me", "#!/bin/sh\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    auto in_window = [&](auto fn) {
        (void)handle.update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
            ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { fn(o, w, c); });
        });
    };
    in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.navigate_folder(o.panes.layout.active_pane, app::panels::PanelLocation::local(place / "docs"), c);
    });
    auto entries = [&] {
        std::size_t count = 0;
        ostrel.update(f.cx.app(), [&](Ostrel& o, gui::Context<Ostrel>&) {
            if (const app::panels::FolderView* view = o.pane_folder_view(o.panes.layout.active_pane))
                count = view->entries->size();
        });
        return count;
    };
    for (int i = 0; i < 200 && entries() < 3; ++i) {
        std::this_thread::sleep_for(5ms);
        f.cx.run_until_parked();
        f.cx.advance_clock(33ms);
    }
    ASSERT_EQ(entries(), 3u); // "..", notes.txt, run-me
    auto enter_on = [&](std::string_view name) {
        in_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) {
            app::panels::FolderView* view = o.pane_folder_view(o.panes.layout.active_pane);
            for (std::size_t i = 0; i < view->entries->size(); ++i)
                if ((*view->entries)[i].name == name)
                    view->cursor = i;
            run_command(o, "open", w, c);
        });
    };
    auto recorded = [&](std::size_t lines) {
        std::string text;
        for (int i = 0; i < 200 && std::count(text.begin(), text.end(), '\n') < std::ptrdiff_t(lines); ++i) {
            std::this_thread::sleep_for(10ms);
            std::ifstream in(record);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        return text;
    };
    auto open_title = [&]() -> std::string {
        const auto& state = ostrel.read(f.cx.app()).modal.surface.state;
        const auto* prompt = state ? std::get_if<app::dialogs::TextPromptModal>(&*state) : nullptr;
        return prompt ? prompt->title : std::string();
    };
    gui::TestWindow window(f.cx, handle);
    // An executable asks first; Escape opens nothing.
    enter_on("run-me");
    EXPECT_EQ(open_title(), "Run Program?");
    window.simulate_keystrokes("escape");
    f.cx.run_until_parked();
    EXPECT_EQ(open_title(), "");
    enter_on("notes.txt");
    EXPECT_EQ(recorded(1), (place / "docs/notes.txt").string() + "\n");
    // Accepted, the program goes to the desktop too.
    enter_on("run-me");
    window.simulate_keystrokes("enter");
    f.cx.run_until_parked();
    EXPECT_EQ(open_title(), "");
    EXPECT_EQ(recorded(2), (place / "docs/notes.txt").string() + "\n" + script.string() + "\n");
    use_desktop_opener(app::operations::DesktopOpener());
}

// A trusted folder the active window shows has its use recorded in the profile, so one in
// daily use never expires back to Restricted Mode.
TEST(WindowObject, TheActiveFolderOfATrustedFolderRecordsItsUse)
{
    WindowFixture f;
    base::testing::TempDir place;
    std::uint64_t long_ago = app::settings::unix_now() - 170ull * 24 * 3600;
    ASSERT_TRUE(base::write_file_atomic(
        f.settings_path(), fmt::format(R"({{"trusted_folders": ["{0}"], "trust_usage": {{"{0}": {{"last_used": {1}}}}}}})",
                                       place.path().string(), long_ago)));
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    window.simulate_activation(true);
    (void)handle.update(f.cx.app(), [&](gui::Window&, gui::App& app) {
        ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) {
            o.navigate_folder(o.panes.layout.active_pane, app::panels::PanelLocation::local(place.path()), c);
        });
    });
    auto recorded = [&] {
        auto text = base::read_file(f.settings_path());
        if (!text)
            return std::uint64_t(0);
        auto read = app::settings::Settings::deserialize(*text);
        if (!read || !read->trust_usage.contains(place.path().string()))
            return std::uint64_t(0);
        return read->trust_usage.at(place.path().string()).last_used;
    };
    for (int i = 0; i < 100 && recorded() <= long_ago; ++i) {
        f.cx.run_until_parked();
        f.cx.advance_clock(33ms);
    }
    EXPECT_GE(recorded(), long_ago + 169ull * 24 * 3600);
}

// A desktop handler that fails (xdg-open ending with 3: nothing handles the type) is told in
// a notice of the window, not only on standard error.
TEST(WindowObject, AFailingDesktopOpenerShowsANotice)
{
    WindowFixture f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    base::testing::TempDir place;
    std::filesystem::path opener = place.write("opener", "#!/bin/sh\nexit 3\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    use_desktop_opener(app::operations::DesktopOpener({ { opener.string() } }));
    std::filesystem::path file = place.write("docs/notes.txt", "text");
    (void)handle.update(f.cx.app(), [&](gui::Window&, gui::App& app) {
        ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>&) { open_on_desktop(o, file); });
    });
    auto queued = [&] { return ostrel.read(f.cx.app()).notices.queue().size(); };
    for (int i = 0; i < 400 && queued() == 0; ++i) {
        std::this_thread::sleep_for(5ms);
        f.cx.run_until_parked();
        f.cx.advance_clock(33ms);
    }
    ASSERT_EQ(queued(), 1u);
    const auto& notice = ostrel.read(f.cx.app()).notices.queue()[0];
    EXPECT_EQ(notice.title, "Could Not Open File");
    EXPECT_EQ(notice.text, "Could not open " + file.string() + ": no application is set up to open it.");
    use_desktop_opener(app::operations::DesktopOpener());
}

namespace {

// "About" and "Organization Policies" are message dialogs of the desktop with one "OK".
TEST(WindowKeys, AboutAndOrganizationPoliciesAskTheDesktopForAMessageDialog)
{
    KeyedWindow f;
    f.dir.write("policy/policy.json", "{");
    MachinePolicyFile policy_file(f.dir / "policy/policy.json");
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    for (const char* id : { "about", "organization-policies" })
        (void)handle.update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
            ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { run_command(o, id, w, c); });
        });
    f.cx.run_until_parked();
    auto prompts = window.platform_window().open_prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].message, "Ostrel 0.1.0");
    EXPECT_EQ(prompts[0].detail, app::commands::about_detail());
    EXPECT_EQ(prompts[1].message, "Organization Policies");
    ASSERT_TRUE(prompts[1].detail);
    EXPECT_NE(prompts[1].detail->find("Last machine check failed"), std::string::npos) << *prompts[1].detail;
    for (const auto& prompt : prompts)
        EXPECT_EQ(prompt.buttons, std::vector<std::string> { "OK" });
    EXPECT_TRUE(ostrel.read(f.cx.app()).notices.empty()) << "no \"not available\" notice";
    EXPECT_TRUE(window.platform_window().answer_prompt(0));
    f.cx.run_until_parked();
}

// A host's quick input names its buttons' pictures by path: the window loads them and the
// button shows the picture once it is decoded.
TEST(WindowKeys, QuickInputButtonPicturesLoadAndShow)
{
    KeyedWindow f;
    auto picture = f.dir.write("refresh.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
                                              "<rect width='16' height='16' fill='#0a0'/></svg>");
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    ostrel.update(f.cx.app(), [&](Ostrel& o, gui::Context<Ostrel>& c) {
        app::dialogs::QuickInputFields fields;
        fields.kind = "input";
        app::dialogs::QuickInputButton button;
        button.tooltip = "Refresh";
        button.icon_light = picture.string();
        button.icon_dark = picture.string();
        fields.buttons = { button };
        o.modal.surface.show_quick_input(std::make_shared<app::dialogs::QuickInput>(1, nullptr, fields));
        c.notify();
    });
    window.draw();
    ASSERT_TRUE(window.try_find("prompt-button-picture"));
    for (int i = 0; i < 400 && window.find("prompt-button-picture").kind != "svg"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        f.cx.run_until_parked();
        window.draw();
    }
    EXPECT_EQ(window.find("prompt-button-picture").kind, "svg");
}

// The settings page's "Edit keybindings.json" makes the file with its starter text only when
// there is none, and "Edit in settings.json" writes the profile's file first when it is
// missing; both open the file in an editor tab of the active pane.
TEST(WindowSettingsPage, ItsFileButtonsOpenKeybindingsAndSettingsJsonInTheEditor)
{
    namespace fs = std::filesystem;
    KeyedWindow f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    auto editor_path = [&]() -> std::optional<fs::path> {
        const Ostrel& o = ostrel.read(f.cx.app());
        const auto* tab = o.panes.panes[o.panes.layout.active_pane].active_tab();
        const auto* document = tab && tab->editor_id() ? o.editors.documents.find(*tab->editor_id()) : nullptr;
        return document ? std::optional(document->path) : std::nullopt;
    };
    auto settle = [&](auto done) {
        for (int i = 0; i < 300 && !done(); ++i) {
            f.cx.run_until_parked();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    };
    auto click_text = [&](std::string_view text) {
        window.draw();
        for (const auto& e : window.elements())
            if (e.text == text) {
                window.simulate_click(e.bounds.center());
                f.cx.run_until_parked();
                return true;
            }
        return false;
    };
    const fs::path keybindings = f.dir / "keybindings.json";
    const std::string starter = "[\n  {\"key\": \"secondary-shift-c\", \"command\": \"copy-path\", \"context\": \"Ostrel\"}\n]\n";
    for (int round = 0; round < 2; ++round) {
        window.simulate_keystrokes("f9");
        f.cx.run_until_parked();
        window.simulate_keystrokes("ctrl-a");
        window.simulate_input("keybindings");
        f.cx.run_until_parked();
        ASSERT_TRUE(click_text("Edit keybindings.json"));
        ASSERT_TRUE(settle([&] { return editor_path() == keybindings; }));
        if (round == 0) {
            EXPECT_EQ(base::read_file(keybindings).value(), starter);
            f.dir.write("keybindings.json", "[]\n"); // the user's own file is only opened
            window.simulate_keystrokes("ctrl-w");
            f.cx.run_until_parked();
        } else
            EXPECT_EQ(base::read_file(keybindings).value(), "[]\n");
    }
    EXPECT_TRUE(ostrel.read(f.cx.app()).notices.empty());

    fs::remove(f.settings_path());
    window.simulate_keystrokes("f9");
    f.cx.run_until_parked();
    window.simulate_keystrokes("ctrl-a");
    window.simulate_input("@id:editor.semanticTokenColorCustomizations");
    f.cx.run_until_parked();
    ASSERT_TRUE(click_text("Edit in settings.json"));
    ASSERT_TRUE(settle([&] { return editor_path() == f.settings_path(); }));
    EXPECT_TRUE(fs::exists(f.settings_path()));
    EXPECT_TRUE(ostrel.read(f.cx.app()).notices.empty());
    // The setting is revealed: missing from the file, it is added with its default and selected.
    auto revealed = [&]() -> std::optional<std::string> {
        const Ostrel& o = ostrel.read(f.cx.app());
        const app::editor::EditorDocument* document = nullptr;
        for (const auto& [id, open] : o.editors.documents)
            if (open.path == fs::canonical(f.settings_path()))
                document = &open;
        if (!document)
            return std::nullopt;
        const auto& state = document->view.read(f.cx.app());
        std::string text = state.value();
        const auto& selection = state.selections().primary();
        if (text.find("\"editor.semanticTokenColorCustomizations\": ") == std::string::npos || selection.start == selection.end)
            return std::nullopt;
        auto [from, to] = std::minmax(selection.start.value, selection.end.value);
        return text.substr(from, to - from);
    };
    for (int i = 0; i < 100 && !revealed(); ++i) {
        f.cx.advance_clock(std::chrono::milliseconds(50));
        f.cx.run_until_parked();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(revealed());
    EXPECT_EQ(*revealed(), "{}") << "the setting's default, an empty object";
}

// "Archive password cache · 15 min" asks for the minutes with the current ones filled in;
// a number is written to settings.json, other text is refused and keeps the prompt.
TEST(WindowSettingsPage, TheArchivePasswordCacheButtonAsksForTheMinutes)
{
    KeyedWindow f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    window.simulate_keystrokes("f9");
    f.cx.run_until_parked();
    window.simulate_input("archive password");
    f.cx.run_until_parked();
    window.draw();
    const gui::ElementRecord* button = nullptr;
    for (const auto& e : window.elements())
        if (e.text == "Archive password cache · 15 min")
            button = &e;
    ASSERT_TRUE(button);
    window.simulate_click(button->bounds.center());
    f.cx.run_until_parked();
    auto prompt = [&]() -> const app::dialogs::TextPromptModal* {
        const auto& state = ostrel.read(f.cx.app()).modal.surface.state;
        return state ? std::get_if<app::dialogs::TextPromptModal>(&*state) : nullptr;
    };
    ASSERT_TRUE(prompt());
    EXPECT_EQ(prompt()->title, "Archive Password Cache");
    EXPECT_EQ(prompt()->message, "Enter how many minutes to remember a password, or 0 to ask on the next operation.");
    EXPECT_EQ(ostrel.read(f.cx.app()).modal.surface.input_text, "15");
    for (const char* typed : { "soon", "30" }) {
        ostrel.update(f.cx.app(), [&](Ostrel& o, gui::Context<Ostrel>&) { o.modal.surface.input_text = typed; });
        window.simulate_keystrokes("enter");
        f.cx.run_until_parked();
        if (std::string_view(typed) == "soon") {
            EXPECT_TRUE(prompt()) << "a refused answer keeps the prompt";
            window.simulate_keystrokes("enter"); // the refusal's OK
            f.cx.run_until_parked();
        }
    }
    EXPECT_FALSE(prompt());
    auto written = base::read_file(f.settings_path());
    ASSERT_TRUE(written);
    EXPECT_NE(written->find("\"archive_password_cache_minutes\": 30"), std::string::npos) << *written;
}

TEST(WindowSettingsPage, AMachinePolicyThatDoesNotReadLocksTheUpdateMode)
{
    KeyedWindow f;
    // Not a policy the program can trust (unreadable JSON, and for a test user not root's
    // either): the page shows the fail-closed mode instead of an editor.
    f.dir.write("policy/policy.json", "{");
    MachinePolicyFile policy_file(f.dir / "policy/policy.json");
    auto handle = f.open();
    gui::TestWindow window(f.cx, handle);
    window.simulate_keystrokes("f9");
    f.cx.run_until_parked();
    window.simulate_input("@id:update.mode");
    f.cx.run_until_parked();
    window.draw();
    auto shows = [&](std::string_view text) {
        for (const auto& e : window.elements())
            if (e.text == text)
                return true;
        return false;
    };
    EXPECT_TRUE(shows("Locked by organization policy (none)"));
    EXPECT_EQ(window.try_find("setting-update.mode"), nullptr);
    window.simulate_keystrokes("ctrl-a");
    window.simulate_input("@id:extensions.allowed");
    f.cx.run_until_parked();
    window.draw();
    EXPECT_TRUE(shows("Extensions are blocked because the approval list could not be read. Check permissions and "
                      "JSON syntax at the source."));
}

using ui_components::theme::ColorSlot;
using ui_components::theme::Theme;

gui::Point<gui::Pixels> centre_of(const gui::TestWindow& window, std::string_view id)
{
    const auto& b = window.find(id).bounds;
    return { b.origin.x + b.size.width * 0.5f, b.origin.y + b.size.height * 0.5f };
}

TEST(WindowTheme, TheProfilesThemeShowsAndTheSettingsPageSwitchesIt)
{
    KeyedWindow f;
    ASSERT_TRUE(base::write_file_atomic(f.settings_path(), "{\n  \"theme\": \"light\",\n  \"kept\": 1\n}\n"));
    auto handle = f.open();
    gui::TestWindow window(f.cx, handle);
    auto background = [&] { return Theme::global(f.cx).color(ColorSlot::Background); };
    EXPECT_FALSE(Theme::global(f.cx).is_dark());
    EXPECT_EQ(background(), app::themes::builtin_appearance("light").background);

    window.simulate_keystrokes("f9");
    f.cx.run_until_parked();
    window.draw();
    window.simulate_click(centre_of(window, "theme-mocha"));
    f.cx.run_until_parked();
    window.draw();
    EXPECT_TRUE(Theme::global(f.cx).is_dark());
    EXPECT_EQ(background(), app::themes::builtin_appearance("mocha").background);
    EXPECT_EQ(window.platform_window().appearance(), gui::Appearance::Dark);
    std::string text = base::read_file(f.settings_path()).value();
    EXPECT_NE(text.find("\"theme\": \"mocha\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"kept\": 1"), std::string::npos) << text;

    // Another editor writes the file: the next frames show its theme.
    ASSERT_TRUE(base::write_file_atomic(f.settings_path(), "{\n  \"theme\": \"ayu\"\n}\n"));
    ASSERT_TRUE(reload_profile_settings(*f.workspace->borrow_mut()));
    f.cx.advance_clock(100ms);
    EXPECT_EQ(background(), app::themes::builtin_appearance("ayu").background);
}

TEST(WindowTheme, AnUnwritableSettingsFileLeavesTheThemeAndSaysWhy)
{
    KeyedWindow f;
    ASSERT_TRUE(base::write_file_atomic(f.settings_path(), "{ \"theme\": \"light\", // a comment\n}"));
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    // The file does not read: the window says so first, and its OK gives the keys back.
    window.draw();
    ASSERT_FALSE(ostrel.read(f.cx.app()).notices.empty());
    EXPECT_EQ(ostrel.read(f.cx.app()).notices.queue().front().title, std::string(settings_problem_title));
    ostrel.update(f.cx.app(), [](Ostrel& self, gui::Context<Ostrel>& c) { self.dismiss_oldest_notice(c); });
    f.cx.run_until_parked();
    window.draw();
    window.simulate_keystrokes("f9");
    f.cx.run_until_parked();
    window.draw();
    gui::Hsla before = Theme::global(f.cx).color(ColorSlot::Background);
    window.simulate_click(centre_of(window, "theme-light"));
    f.cx.run_until_parked();
    EXPECT_EQ(Theme::global(f.cx).color(ColorSlot::Background), before);
    bool said = false;
    for (const auto& notice : ostrel.read(f.cx.app()).notices.queue())
        said |= notice.title == "Could Not Set Color Theme";
    EXPECT_TRUE(said);
    EXPECT_EQ(base::read_file(f.settings_path()).value(), "{ \"theme\": \"light\", // a comment\n}");
}

// Shift+Tab before the page's first control gives the keys to the other pane; Tab from there
// comes back onto a control of the page, where typing goes on.
TEST(WindowSettingsPage, LeavingThePageByShiftTabAndComingBackByTabLandsOnAControl)
{
    KeyedWindow f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    auto press = [&](std::string_view keys) {
        window.simulate_keystrokes(keys);
        f.cx.run_until_parked();
        window.draw();
        f.cx.run_until_parked();
        window.draw();
    };
    press("f9");
    ASSERT_EQ(ostrel.read(f.cx.app()).settings_pages.size(), 1u);
    auto page = ostrel.read(f.cx.app()).settings_pages.begin()->second;
    const gui::FocusHandle page_focus = page.read(f.cx.app()).page_focus();
    auto on_a_control = [&] {
        const auto& input = window.window().input();
        return input.contains_focused(page_focus) && !input.is_focused(page_focus);
    };
    EXPECT_TRUE(on_a_control());
    const std::size_t page_pane = ostrel.read(f.cx.app()).panes.layout.active_pane;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        press("shift-tab");
        EXPECT_NE(ostrel.read(f.cx.app()).panes.layout.active_pane, page_pane);
        EXPECT_FALSE(window.window().input().contains_focused(page_focus));
        press("tab");
        EXPECT_EQ(ostrel.read(f.cx.app()).panes.layout.active_pane, page_pane);
        EXPECT_TRUE(on_a_control());
    }
    window.simulate_input("hidden");
    f.cx.run_until_parked();
    EXPECT_EQ(page.read(f.cx.app()).search_text(f.cx.app()), "hidden");
}

// The window keeps hidden files and the font size in its session: the page shows those values
// and each press steps from them, also when another key changed them meanwhile.
TEST(WindowSettingsPage, HiddenFilesAndTheFontSizeShowAndStepFromWhatTheWindowUses)
{
    KeyedWindow f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    window.simulate_keystrokes("f9");
    f.cx.run_until_parked();
    window.draw();
    auto layout = [&] { return ostrel.read(f.cx.app()).panes.layout; };
    auto click = [&](std::string_view id) {
        window.simulate_click(centre_of(window, id));
        f.cx.run_until_parked();
        window.draw();
    };
    auto box = [&]() -> std::optional<gui::Toggled> {
        const auto& tree = window.window().input().rendered_accessibility_tree();
        for (auto id : tree.find(gui::AccessibleRole::Checkbox))
            if (tree.node(id).name == std::optional<std::string>("Show hidden files"))
                return tree.node(id).toggled;
        return std::nullopt;
    };
    auto shows = [&](std::string_view text) {
        for (const auto& e : window.elements())
            if (e.text == text)
                return true;
        return false;
    };
    const bool at_start = layout().show_hidden;
    EXPECT_EQ(box(), at_start ? gui::Toggled::On : gui::Toggled::Off);
    for (bool expected : { !at_start, at_start, !at_start }) {
        click("hidden");
        EXPECT_EQ(layout().show_hidden, expected);
        EXPECT_EQ(box(), expected ? gui::Toggled::On : gui::Toggled::Off);
    }
    ostrel.update(f.cx.app(), [](Ostrel& o, gui::Context<Ostrel>&) { o.panes.layout.font_size = 13; });
    // The page's search (it has the keys) brings the section into view.
    window.simulate_input("font size");
    f.cx.run_until_parked();
    window.draw();
    EXPECT_TRUE(shows("Font size: 13 px"));
    for (int i = 0; i < 3; ++i)
        click("font-plus");
    EXPECT_EQ(layout().font_size, 16.0f);
    EXPECT_TRUE(shows("Font size: 16 px"));
    click("font-minus");
    EXPECT_EQ(layout().font_size, 15.0f);
    EXPECT_TRUE(shows("Font size: 15 px"));
}

} // namespace

// Every row of the command table reaches something that does the command: a command that
// falls through to "… is not available yet." is one the window offers and cannot do.
TEST(WindowCommands, EveryCommandOfTheTableHasAHandler)
{
    WindowFixture f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    const auto& entry_points = ostrel.read(f.cx.app()).commands.entry_points;
    std::vector<std::string> unhandled;
    for (const auto& row : app::commands::command_table())
        if (!app::commands::is_builtin_handled(row.id) && !entry_points.find(row.id))
            unhandled.emplace_back(row.id);
    EXPECT_EQ(unhandled, std::vector<std::string> {});
}
