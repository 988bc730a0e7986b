// The Processes listing in a real window on the test platform, over this machine's real
// process table: opening it (once per side), its rows refreshed by the frame loop, the
// process tree with a child of this test under it, terminating that child after the
// question, revealing an executable in the other panel, the session, and the source
// released once no Processes tab is shown.
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/commands/actions.hpp"
#include "app/commands/keybindings.hpp"
#include "app/editor/documents.hpp"
#include "app/state/cursor_store.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/opening.hpp"
#include "app/state/workspace.hpp"
#include "base/testing/temp_dir.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/init.hpp"
#include "app/window/viewers/processes.hpp"

namespace {

using namespace app::window;
namespace state = app::state;
namespace panels = app::panels;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ProcessesWindow {
    base::testing::TempDir dir;
    gui::TestAppContext cx;
    std::optional<state::WorkspaceHandle> workspace;
    std::optional<gui::WindowHandle> handle;
    std::optional<gui::TestWindow> window;

    ProcessesWindow()
    {
        cx.update([&](gui::App& app) {
            ui_components::init(app);
            for (auto& call : app::commands::key_binding_calls(dir.path() / "keybindings.json", stderr))
                app.bind_keys(std::move(call));
            app::commands::register_command_actions(app.action_registry());
        });
        fs::create_directories(dir.path() / "left");
        fs::create_directories(dir.path() / "right");
        workspace = state::open_state_db(dir.path() / "settings.json");
        state::WindowSession session = workspace->borrow()->saved_sessions().begin()->second;
        for (std::size_t p = 0; p < 2; ++p) {
            state::DirectoryTab tab;
            tab.path = state::SavedLocation::local_path((dir.path() / (p == 0 ? "left" : "right")).string());
            session.panes[p] = { { tab }, 0 };
        }
        session.layout.active_pane = 0;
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
    Ostrel& o() { return const_cast<Ostrel&>(ostrel().read(cx.app())); }
    void command(std::string_view id)
    {
        (void)handle->update(cx.app(), [&](gui::Window& w, gui::App& app) {
            ostrel().update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { run_command(self, id, w, c); });
        });
        cx.run_until_parked();
    }
    void keys(std::string_view keystrokes)
    {
        window->simulate_keystrokes(keystrokes);
        cx.run_until_parked();
    }
    // Frames, workers and `virtual_time` of the window's clock.
    template <typename F>
    bool wait_for(F done, gui::Duration virtual_time = 33ms)
    {
        for (int i = 0; i < 400; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(5ms);
            cx.advance_clock(virtual_time);
            cx.run_until_parked();
        }
        return done();
    }
    panels::ListingState* listing(std::size_t side = 0) { return active_processes_tab(o(), side); }
    std::optional<std::size_t> row_of(std::uint32_t pid)
    {
        panels::ListingState* state = listing();
        for (std::size_t i = 0; state && i < state->visible.size(); ++i)
            if (std::get<panels::ProcessKey>(state->visible[i].key).pid == pid)
                return i;
        return std::nullopt;
    }
    void cursor_on(std::uint32_t pid)
    {
        auto row = row_of(pid);
        ostrel().update(cx.app(), [&](Ostrel& self, gui::Context<Ostrel>& c) {
            if (row)
                active_processes_tab(self, 0)->cursor = *row;
            c.notify();
        });
        cx.run_until_parked();
    }
    const app::dialogs::TextPromptModal* prompt()
    {
        const auto& state = o().modal.surface.state;
        return state ? std::get_if<app::dialogs::TextPromptModal>(&*state) : nullptr;
    }
};

struct Child {
    pid_t pid { -1 };
    explicit Child(const fs::path& program)
    {
        std::string name = program.filename().string();
        std::string seconds = "60";
        char* argv[] = { name.data(), seconds.data(), nullptr };
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid = -1;
    }
    // How it ended: the signal that ended it, or 0.
    int reap()
    {
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
            return -1;
        pid = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

TEST(ProcessesWindow, ListsTheMachinesProcessesAsATreeAndTerminatesOneAfterTheQuestion)
{
    ProcessesWindow f;
    fs::path sleep_binary = fs::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep";
    fs::path program = f.dir.path() / "ostrel-sleeper";
    fs::create_symlink(sleep_binary, program);
    Child child(program);
    ASSERT_GT(child.pid, 0);
    auto me = static_cast<std::uint32_t>(::getpid());
    auto them = static_cast<std::uint32_t>(child.pid);

    f.command("processes");
    ASSERT_TRUE(f.listing());
    EXPECT_EQ(f.o().panes.panes[0].tabs.size(), 2u);
    // The first snapshot arrives; later ones follow about once a second.
    ASSERT_TRUE(f.wait_for([&] { return f.row_of(me) && f.row_of(them); }, 300ms));
    f.command("processes");
    EXPECT_EQ(f.o().panes.panes[0].tabs.size(), 2u) << "the side's Processes tab comes forward again";
    // The columns after "Status" start hidden.
    EXPECT_TRUE(f.listing()->hidden.contains(6));
    EXPECT_FALSE(f.listing()->hidden.contains(5));

    // The tree, by the palette's command and back by the button: the child under this test.
    f.command("process-tree");
    ASSERT_TRUE(f.listing()->tree);
    ASSERT_TRUE(f.wait_for([&] { return f.row_of(them).has_value(); }));
    std::size_t parent_row = *f.row_of(me), child_row = *f.row_of(them);
    EXPECT_GT(child_row, parent_row);
    EXPECT_EQ(panels::listing_row_depth(*f.listing(), child_row), panels::listing_row_depth(*f.listing(), parent_row) + 1);
    f.window->draw();
    EXPECT_EQ(f.window->text_in("tree"), "Flat list");
    f.window->simulate_click(f.window->find("tree").bounds.center());
    f.cx.run_until_parked();
    EXPECT_FALSE(f.listing()->tree);
    EXPECT_EQ(f.window->text_in("tree"), "Process tree");

    // This test's own process cannot be stopped from here: no question.
    f.cursor_on(me);
    f.command("trash");
    EXPECT_FALSE(f.prompt());
    // The child: the question names it, and the answer terminates it.
    f.cursor_on(them);
    f.command("trash");
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(f.prompt()->title, "Terminate process?");
    EXPECT_EQ(f.prompt()->message,
              "Terminate ostrel-sleeper (PID " + std::to_string(them) + ")? Unsaved work may be lost.");
    f.keys("enter");
    EXPECT_FALSE(f.prompt());
    EXPECT_EQ(child.reap(), SIGTERM);
    // The list is due again, so the ended process leaves it.
    EXPECT_FALSE(f.o().processes.last_refresh);
    EXPECT_TRUE(f.wait_for([&] { return !f.row_of(them); }, 300ms));

    // Enter reveals the executable in the other panel, its cursor on the file.
    f.cursor_on(me);
    f.keys("enter");
    const panels::FolderView* other = f.o().pane_folder_view(1);
    ASSERT_TRUE(other);
    auto executable = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(other->location, panels::PanelLocation::local(executable.parent_path()));

    // The session keeps the tab; showing something else releases the process source.
    auto saved = f.o().session_snapshot();
    EXPECT_TRUE(std::holds_alternative<state::ProcessesTab>(saved.panes[0].tabs[1]));
    EXPECT_TRUE(f.o().processes.source || f.o().processes.in_flight);
    f.ostrel().update(f.cx.app(), [](Ostrel& self, gui::Context<Ostrel>& c) { self.select_tab(0, 0, c); });
    EXPECT_TRUE(f.wait_for([&] { return !f.o().processes.source && !f.o().processes.in_flight; }));
    EXPECT_TRUE(f.o().processes.details.empty());
}

// A new listing shows neither io column, so its refreshes skip the io files ("—" in the
// hidden cells); once "Read" shows, the next refresh reads them.
TEST(ProcessesWindow, TheIoColumnsAreReadOnceOneOfThemShows)
{
    ProcessesWindow f;
    const auto me = static_cast<std::uint32_t>(::getpid());
    auto read_cell = [&]() -> std::string {
        auto row = f.row_of(me);
        return row ? f.listing()->visible[*row].cells[9].text : "";
    };
    f.command("processes");
    ASSERT_TRUE(f.wait_for([&] { return f.row_of(me).has_value(); }, 300ms));
    EXPECT_EQ(read_cell(), "—");
    f.ostrel().update(f.cx.app(), [](Ostrel& self, gui::Context<Ostrel>& c) {
        panels::listing_toggle_column(*active_processes_tab(self, 0), 9);
        c.notify();
    });
    EXPECT_TRUE(f.wait_for([&] { return read_cell().ends_with(" MiB"); }, 300ms)) << read_cell();
}

// The listing's rows are lower than a file panel's: its page holds as many as its body fits,
// with no empty band under the last one.
// F3 on a process shows its details in a new tab; the editors' cursors are remembered then,
// as when any other tab takes the pane.
TEST(ProcessesWindow, DetailsOfAProcessRememberTheEditorCursorsFirst)
{
    ProcessesWindow f;
    fs::path file = f.dir.write("right/notes.txt", "one\ntwo\nthree\n");
    auto editor_in_right = [&]() -> std::optional<std::uint64_t> {
        const state::PaneTab* tab = f.o().panes.panes[1].active_tab();
        return tab ? tab->editor_id() : std::nullopt;
    };
    (void)f.handle->update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
        f.ostrel().update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { open_editor_file(self, 1, file, false, w, c); });
    });
    ASSERT_TRUE(f.wait_for([&] { return editor_in_right().has_value(); }));
    f.ostrel().update(f.cx.app(), [&](Ostrel& self, gui::Context<Ostrel>&) { self.panes.layout.active_pane = 0; });
    f.cx.run_until_parked();
    f.command("processes");
    ASSERT_TRUE(f.wait_for([&] { return f.row_of(static_cast<std::uint32_t>(::getpid())).has_value(); }, 300ms));
    // The caret moves after the last save of the session.
    auto* document = f.o().editors.documents.find(*editor_in_right());
    ASSERT_TRUE(document);
    document->view.update(f.cx.app(), [&](auto& s, auto& c) { app::editor::restore_cursor_position(s, { 2, 1, 0, 0 }, c); });
    f.cx.run_until_parked();
    f.cursor_on(static_cast<std::uint32_t>(::getpid()));
    f.command("view");
    auto key = app::editor::cursor_key(fs::canonical(file));
    ASSERT_TRUE(key);
    auto saved = state::restore_cursor_text(f.workspace->borrow_mut()->state_db().db(), *key);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(*saved) << "no cursor remembered";
    auto position = state::read_cursor_position(**saved);
    ASSERT_TRUE(position);
    EXPECT_EQ(position->line, 2u);
    EXPECT_EQ(position->character, 1u);
}

TEST(ProcessesWindow, TheListingPageFillsItsBody)
{
    ProcessesWindow f;
    f.command("processes");
    ASSERT_TRUE(f.listing());
    ASSERT_TRUE(f.wait_for([&] { return f.listing()->visible.size() > 40; }, 300ms));
    // Plain, with the filter bar (Ctrl+F), with the columns strip too; at two heights.
    for (int bars = 0; bars < 3; ++bars)
    for (float height : { 420.0f, 800.0f }) {
        SCOPED_TRACE(testing::Message() << height << " px, bars " << bars);
        f.window->simulate_resize({ gui::px(1000), gui::px(height) });
        f.cx.run_until_parked();
        if (bars == 1 && height == 420.0f)
            f.keys("ctrl-f");
        if (bars == 2 && height == 420.0f) {
            f.window->draw();
            auto button = f.window->find("columns").bounds;
            f.window->simulate_click({ button.origin.x + button.size.width * 0.5f, button.origin.y + button.size.height * 0.5f });
            f.cx.run_until_parked();
            ASSERT_TRUE(f.listing()->columns_strip_open);
        }
        f.window->draw();
        auto body = f.window->find("listing-rows").bounds;
        std::size_t shown = 0;
        float bottom = 0;
        for (std::size_t r = 0; r < f.listing()->visible.size(); ++r)
            if (const auto* row = f.window->try_find("row:" + std::to_string(r))) {
                ++shown;
                bottom = std::max(bottom, row->bounds.origin.y.value + row->bounds.size.height.value);
            }
        ASSERT_GT(shown, 0u);
        EXPECT_EQ(shown, f.o().pane_page_geometry(0).rows);
        float end = body.origin.y.value + body.size.height.value;
        EXPECT_LE(bottom, end) << "the last row is whole";
        EXPECT_LT(end - bottom, app::state::listing_row_height) << "no room for another row is left empty";
    }
}

} // namespace

