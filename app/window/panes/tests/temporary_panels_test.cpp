// Temporary Panels in real windows on the test platform: references sent from a folder
// (temp-send, F5 toward the panel) held once, F8 and Shift+Delete removing references and no
// file, revealing an original, the saved collection shared by two windows, and the errors of
// saving, a vanished collection and forgetting.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/archives/opened.hpp"
#include "app/commands/actions.hpp"
#include "app/commands/availability.hpp"
#include "app/commands/keybindings.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/panes/collections.hpp"
#include "app/window/panes/drops.hpp"
#include "app/window/panes/listing_layouts.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/panes/temporary_panels.hpp"
#include "app/window/core/opening.hpp"
#include "app/state/collection_store.hpp"
#include "app/state/workspace.hpp"
#include "base/testing/temp_dir.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/init.hpp"
#include "archive/api/testing/archive_testing.hpp"
#include "archive/zip/zip_backend.hpp"
#include "app/remote/connections.hpp"
#include "app/remote/profiles.hpp"
#include "base/fs.hpp"
#include "remote/api/testing/vsftpd_server.hpp"

namespace {

using namespace app::window;
namespace state = app::state;
namespace panels = app::panels;
namespace locations = app::locations;
namespace fs = std::filesystem;

// A scratch folder tree, one app context and the windows opened on one shared workspace. The
// member order matters: dir comes first because left and right are built from it and the other
// members may still use its files, so it is destroyed last, and the workspace and window handles
// go before the app context.
struct Windows {
    base::testing::TempDir dir;
    gui::TestAppContext cx;
    std::optional<state::WorkspaceHandle> workspace;
    std::vector<gui::WindowHandle> handles;
    fs::path left = dir.path() / "left";
    fs::path right = dir.path() / "right";

    Windows()
    {
        // Bindings and actions are registered before the first window opens, because keys()
        // presses real key names and relies on them being bound. The bindings are asked for with a
        // path inside the scratch folder, and no test here writes that file, so a developer's own
        // key settings cannot change the outcome.
        cx.update([&](gui::App& app) {
            ui_components::init(app);
            for (auto& call : app::commands::key_binding_calls(dir.path() / "keybindings.json", stderr))
                app.bind_keys(std::move(call));
            app::commands::register_command_actions(app.action_registry());
        });
        // Creating "left/sub" creates "left" as well. The folders have to be there before the loop
        // below, since an ofstream opens a file but never makes its folder. The right folder stays
        // empty, which lets a test prove that nothing was copied by checking just that.
        fs::create_directories(left / "sub");
        fs::create_directories(right);
        // Each file contains its own path as text, so its size is known without a second table:
        // b.txt has 5 bytes and sub/in-sub.txt has 14.
        for (const char* name : { "a.txt", "b.txt", "c.txt", "sub/in-sub.txt" })
            std::ofstream(left / name) << name;
        // The workspace must be filled before open(), which dereferences the optional without
        // checking it.
        workspace = state::open_state_db(dir.path() / "settings.json");
        open();
    }
    // Opens one more window on the shared workspace and returns its index, which the other helpers
    // take as their window argument. The first saved session serves as a template: its panes are
    // replaced, so every window starts with the left folder in pane 0, the right folder in pane 1
    // and pane 0 active, whatever was saved.
    std::size_t open()
    {
        state::WindowSession session = workspace->borrow()->saved_sessions().begin()->second;
        // The first window keeps the id of the saved session. A later one is copied from the same
        // template and needs an id of its own, or two open windows would stand for one session.
        if (!handles.empty())
            session.id = workspace->borrow_mut()->next_window_id();
        // Each pane gets exactly one folder tab, which is active. The tab counts in the tests
        // start from this: a pane has 2 tabs once a panel has been opened in it.
        for (std::size_t p = 0; p < 2; ++p) {
            state::DirectoryTab tab;
            tab.path = state::SavedLocation::local_path((p == 0 ? left : right).string());
            session.panes[p] = { { tab }, 0 };
        }
        session.layout.active_pane = 0;
        handles.push_back(*cx.update([&](gui::App& app) { return open_window(*workspace, session, app); }));
        gui::TestWindow(cx, handles.back()).simulate_resize({ gui::px(1200), gui::px(800) });
        cx.run_until_parked();
        return handles.size() - 1;
    }
    // Goes from the window's root view to the Ostrel inside it. Both steps are dereferenced
    // without a check, so the window must be open and must hold that view.
    gui::Entity<Ostrel> ostrel(std::size_t w = 0)
    {
        auto root = handles[w].root<ui_base::root::Root>(cx.app());
        return *root->read(cx.app()).view().downcast<Ostrel>();
    }
    const Ostrel& read(std::size_t w = 0) { return ostrel(w).read(cx.app()); }
    // Runs fn on the window's Ostrel with mutable access, then lets queued work finish, so that
    // the next line of a test sees the settled state.
    template <typename F>
    auto with(std::size_t w, F fn)
    {
        using R = decltype(fn(std::declval<Ostrel&>(), std::declval<gui::Context<Ostrel>&>()));
        // A void result cannot be kept in a variable while the queued work runs, so that case has
        // a branch of its own.
        if constexpr (std::is_void_v<R>) {
            ostrel(w).update(cx.app(), [&](Ostrel& o, gui::Context<Ostrel>& c) { fn(o, c); });
            cx.run_until_parked();
        } else {
            // The result is taken before the queued work runs. A value returned from fn therefore
            // shows the state as fn left it, not what the queued work makes of it afterwards.
            R result = ostrel(w).update(cx.app(), [&](Ostrel& o, gui::Context<Ostrel>& c) { return fn(o, c); });
            cx.run_until_parked();
            return result;
        }
    }
    // Runs a command by its id, without any key binding. run_command needs the Window as well as
    // the Ostrel, so the update of the entity is nested inside an update of the window.
    void command(std::size_t w, std::string_view id)
    {
        (void)handles[w].update(cx.app(), [&](gui::Window& window, gui::App& app) {
            ostrel(w).update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { run_command(o, id, window, c); });
        });
        cx.run_until_parked();
    }
    // Presses keys as a user would, so the outcome also depends on which pane and field have the
    // focus. Tests call activate_pane first when the key is meant for the other side.
    void keys(std::size_t w, std::string_view keystrokes)
    {
        gui::TestWindow(cx, handles[w]).simulate_keystrokes(keystrokes);
        cx.run_until_parked();
    }
    // The rows of the side's active Temporary Panel as "name:kind".
    std::vector<std::string> rows(std::size_t w, std::size_t side)
    {
        std::vector<std::string> out;
        const state::PaneTab* tab = read(w).panes.panes[side].active_tab();
        // A missing tab or one without a listing gives the single row "no listing". A comparison
        // then fails with a readable value instead of a crash on a null pointer.
        if (!tab || !tab->listing_rows())
            return { "no listing" };
        // Only visible rows are read, in the order shown, so a filter shortens this list and a
        // sort reorders it. Cell 0 is the name and cell 1 the kind, for example "a.txt:File".
        for (const auto& row : tab->listing_rows()->visible)
            out.push_back(row.cells[0].text + ":" + row.cells[1].text);
        return out;
    }
    // The side's active tab must show a listing, since neither pointer is checked. Where an editor
    // or a folder may have come to the front, tests select the listing's tab again before they
    // call this.
    panels::ListingState& listing(Ostrel& o, std::size_t side) { return *o.panes.panes[side].active_tab()->listing_rows(); }
    // Puts the folder cursor of window 0 on the entry with this name by setting the index
    // directly. The side must show a folder. A name that is not there leaves the cursor where it
    // was, with no failure of its own.
    void cursor_on(std::size_t side, const std::string& name)
    {
        with(0, [&](Ostrel& o, gui::Context<Ostrel>&) {
            panels::FolderView* view = o.pane_folder_view(side);
            for (std::size_t i = 0; i < view->entries->size(); ++i)
                if ((*view->entries)[i].name == name)
                    view->cursor = i;
        });
    }
};

// Takes one panel through its whole life: a reference sent by command, more sent by key, one whose
// file is gone, then removal by cursor and by marks, and last what the session would save. Each
// step starts from the rows the step before left, so the order of the steps cannot be changed.
TEST(TemporaryPanels, ReferencesAreSentOnceAndRemovingThemTouchesNoFile)
{
    Windows f;
    // Nothing is marked yet, so temp-send takes the entry under the cursor.
    f.cursor_on(0, "a.txt");
    f.command(0, "temp-send");
    // A panel was opened on the other side; this side stays active.
    EXPECT_EQ(f.read().panes.layout.active_pane, 0u);
    // The right folder's own tab and the new panel.
    EXPECT_EQ(f.read().panes.panes[1].tabs.size(), 2u);
    EXPECT_EQ(f.rows(0, 1), (std::vector<std::string> { "a.txt:File" }));
    // F5 toward the panel adds the marked entries and copies nothing.
    f.with(0, [](Ostrel& o, gui::Context<Ostrel>&) { o.pane_folder_view(0)->marked = { "a.txt", "b.txt", "sub" }; });
    f.keys(0, "f5");
    // a.txt was marked as well but is already in the panel, so it stays a single row in its old
    // place. The two new references follow it with the folder before the file, not in the order
    // the names were marked above.
    EXPECT_EQ(f.rows(0, 1), (std::vector<std::string> { "a.txt:File", "sub:Folder", "b.txt:File" }));
    // No operation running and an empty right folder together show that F5 toward a panel starts
    // no copy at all, rather than one that has not finished yet.
    EXPECT_FALSE(f.read().operation.has_value());
    EXPECT_TRUE(fs::is_empty(f.right));
    // A file that goes away is Missing when it is added.
    fs::remove(f.left / "c.txt");
    // The file is deleted before its reference is added, and the reference says only that it is no
    // folder. The kind Missing therefore comes from looking at the disk.
    f.with(0, [&](Ostrel& o, gui::Context<Ostrel>& c) {
        temporary_panel_rows(o, 1, { { panels::PanelLocation::local(f.left / "c.txt"), false } }, c);
    });
    EXPECT_EQ(f.rows(0, 1).back(), "c.txt:Missing");

    // F8 and Shift+Delete in the panel remove references only.
    f.with(0, [&](Ostrel& o, gui::Context<Ostrel>& c) {
        o.activate_pane(1, c);
        // No row is marked in the panel, so F8 acts on the row under the cursor, which is a.txt.
        f.listing(o, 1).cursor = 0;
    });
    f.keys(0, "f8");
    EXPECT_EQ(f.rows(0, 1), (std::vector<std::string> { "sub:Folder", "b.txt:File", "c.txt:Missing" }));
    // Marks are kept by row key, not by index. Here they cover sub and b.txt, so the command
    // removes those two together and leaves c.txt, which is not marked.
    f.with(0, [&](Ostrel& o, gui::Context<Ostrel>&) {
        auto& l = f.listing(o, 1);
        l.marked.insert(l.visible[0].key);
        l.marked.insert(l.visible[1].key);
    });
    f.command(0, "delete-permanently");
    EXPECT_EQ(f.rows(0, 1), (std::vector<std::string> { "c.txt:Missing" }));
    // The originals are checked only after both kinds of removal, including the permanent one, so
    // that neither can have touched them. The file inside sub shows that the folder was not
    // emptied either.
    EXPECT_TRUE(fs::exists(f.left / "a.txt"));
    EXPECT_TRUE(fs::exists(f.left / "b.txt"));
    EXPECT_TRUE(fs::exists(f.left / "sub" / "in-sub.txt"));
    // The session keeps the unsaved panel with its references.
    state::WindowSession session = f.read().session_snapshot();
    ASSERT_EQ(session.panes[1].tabs.size(), 2u);
    // Tab 0 is the folder and tab 1 the panel. get_if gives null for any other kind of tab, so the
    // assertion below fails cleanly instead of throwing. The one saved entry is c.txt: a reference
    // is kept even while its file is missing.
    const auto* saved = std::get_if<state::TemporaryTab>(&session.panes[1].tabs[1]);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->entries.size(), 1u);
    EXPECT_EQ(saved->entries[0].first, state::SavedLocation::local_path((f.left / "c.txt").string()));
}

// F4 is offered on a reference only where the file can be edited: local files and members of
// archives on this disk, never folders or places of a provider that cannot hold the file.
TEST(TemporaryPanels, EditIsOfferedOnlyForReferencesThatCanBeEdited)
{
    Windows f;
    // The archive is a real one, written by the zip backend with one member, so the member's
    // location below refers to something that can be opened.
    auto zip = f.dir.write("a.zip", archive_api::testing::create_bytes(extensions::zip::zip_backend(),
                                                                        { archive_api::testing::file_entry("m.txt", "x") })
                                        .value());
    auto member = panels::PanelLocation::archive(
        app::archives::make_handle(panels::PanelLocation::local(zip), extensions::zip::zip_backend()), "m.txt");
    // The star unwraps the outcome of parsing, and what remains can still be empty, hence the
    // check below and the second star where it is used. The address is well formed, but nothing in
    // this test sets up a provider for it.
    auto elsewhere = *locations::ProviderPath::parse("nowhere://host/file.txt");
    ASSERT_TRUE(elsewhere);
    struct Row {
        panels::Reference reference;
        bool editable;
    };
    const std::vector<Row> rows {
        { { panels::PanelLocation::local(f.left / "a.txt"), false }, true },
        { { panels::PanelLocation::local(f.left / "sub"), true }, false },
        { { member, false }, true },
        { { panels::PanelLocation::provider(*elsewhere), false }, false },
    };
    f.with(0, [&](Ostrel& o, gui::Context<Ostrel>& c) {
        std::vector<panels::Reference> references;
        for (const Row& row : rows)
            references.push_back(row.reference);
        // The panel has to exist before rows can be added to it, and its pane has to be the active
        // one, since the snapshot below is taken for the window as it stands, and the question is
        // about the panel's row.
        open_temporary_panel(o, 1, c);
        temporary_panel_rows(o, 1, references, c);
        o.activate_pane(1, c);
    });
    ASSERT_EQ(f.rows(0, 1).size(), rows.size());
    // Relies on the panel keeping the order in which references were added: row i of the panel is
    // entry i of the table. The count checked above would reveal a reference that was dropped or
    // merged.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        bool enabled = false;
        (void)f.handles[0].update(f.cx.app(), [&](gui::Window& window, gui::App& app) {
            f.ostrel().update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) {
                // The cursor is moved and the snapshot taken inside one update, so the answer
                // belongs to this row. Nothing is pressed and no editor opens; only the
                // availability of the command is asked for.
                f.listing(o, 1).cursor = i;
                enabled = app::commands::command_enabled("edit", command_snapshot(o, window, c), {});
            });
        });
        EXPECT_EQ(enabled, rows[i].editable) << f.rows(0, 1)[i];
    }
}

// Uses one panel for two things: revealing an original moves the folder on the other side, and F5
// copies out of the panel when that side shows a folder rather than a panel.
TEST(TemporaryPanels, RevealPutsTheOtherSideOnTheOriginalAndCopyFromThePanelCopiesFiles)
{
    Windows f;
    f.with(0, [&](Ostrel& o, gui::Context<Ostrel>& c) {
        open_temporary_panel(o, 1, c);
        temporary_panel_rows(o, 1, { { panels::PanelLocation::local(f.left / "sub" / "in-sub.txt"), false },
                                        { panels::PanelLocation::local(f.left / "b.txt"), false } }, c);
    });
    // Opening the panel made its side active without a call to activate_pane. The reveal below
    // depends on that, as it works from the active panel toward the other side.
    EXPECT_EQ(f.read().panes.layout.active_pane, 1u);
    f.command(0, "temp-reveal");
    // pane_folder_view is called on a mutable Ostrel, which read() does not give, so the pointer
    // is fetched through an update.
    const panels::FolderView* view = f.ostrel().update(f.cx.app(), [](Ostrel& o, gui::Context<Ostrel>&) { return o.pane_folder_view(0); });
    ASSERT_TRUE(view);
    // The cursor was on the first reference, in-sub.txt, so the left side goes to the folder that
    // holds the file and puts its cursor on it. The bounds check comes first because the next line
    // indexes the entries.
    EXPECT_EQ(view->location, panels::PanelLocation::local(f.left / "sub"));
    ASSERT_LT(view->cursor, view->entries->size());
    EXPECT_EQ((*view->entries)[view->cursor].name, "in-sub.txt");

    // With a folder on the other side, F5 asks first, with the copy options toward it; Enter copies.
    f.with(0, [&](Ostrel& o, gui::Context<Ostrel>& c) {
        // Pane 0 now shows the right folder, which makes that folder the target of the copy. The
        // panel becomes active again and its cursor goes to row 1, b.txt.
        o.navigate_folder(0, panels::PanelLocation::local(f.right), c);
        o.activate_pane(1, c);
        f.listing(o, 1).cursor = 1;
    });
    f.keys(0, "f5");
    const auto& surface = f.read().modal.surface;
    ASSERT_TRUE(surface.state && std::holds_alternative<app::dialogs::TextPromptModal>(*surface.state));
    EXPECT_EQ(std::get<app::dialogs::TextPromptModal>(*surface.state).message, "Copy b.txt");
    // Before Enter there is neither an operation nor a file, so the prompt really holds the copy
    // back.
    EXPECT_FALSE(f.read().operation.has_value());
    EXPECT_FALSE(fs::exists(f.right / "b.txt"));
    f.keys(0, "enter");
    // The copy needs real time, so the loop alternates short sleeps with running queued work, for
    // at most 200 rounds of 10 ms, about 2 seconds. Running out of rounds is not an error here;
    // the check after the loop reports it.
    for (int i = 0; i < 200 && !fs::exists(f.right / "b.txt"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        f.cx.run_until_parked();
    }
    EXPECT_TRUE(fs::exists(f.right / "b.txt"));
    EXPECT_TRUE(fs::exists(f.left / "b.txt"));
    EXPECT_EQ(f.rows(0, 1).size(), 2u) << "the references stay";
}

// F6 on references from two folders asks once and moves them all; references of different
// kinds are refused with the transfer's own reason.
TEST(TemporaryPanels, MoveFromThePanelAsksFirstAndMixedReferencesAreRefused)
{
    Windows f;
    f.with(0, [&](Ostrel& o, gui::Context<Ostrel>& c) {
        // This time the panel is in pane 0, so the other side is pane 1 with the right folder,
        // which is where F6 moves the files.
        open_temporary_panel(o, 0, c);
        temporary_panel_rows(o, 0, { { panels::PanelLocation::local(f.left / "sub" / "in-sub.txt"), false },
                                        { panels::PanelLocation::local(f.left / "a.txt"), false } }, c);
        o.activate_pane(0, c);
        // All rows are marked, so F6 takes both references even though they come from different
        // folders. The prompt counts them, where a single entry would be named instead.
        auto& l = f.listing(o, 0);
        for (const auto& row : l.visible)
            l.marked.insert(row.key);
    });
    f.keys(0, "f6");
    const auto& surface = f.read().modal.surface;
    ASSERT_TRUE(surface.state && std::holds_alternative<app::dialogs::TextPromptModal>(*surface.state));
    EXPECT_EQ(std::get<app::dialogs::TextPromptModal>(*surface.state).message, "Move 2 items");
    EXPECT_TRUE(fs::exists(f.left / "a.txt"));
    f.keys(0, "enter");
    // Waits for both files, since the first may arrive well before the second.
    for (int i = 0; i < 200 && !(fs::exists(f.right / "a.txt") && fs::exists(f.right / "in-sub.txt")); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        f.cx.run_until_parked();
    }
    EXPECT_TRUE(fs::exists(f.right / "a.txt"));
    EXPECT_TRUE(fs::exists(f.right / "in-sub.txt"));
    EXPECT_FALSE(fs::exists(f.left / "a.txt"));
    EXPECT_FALSE(fs::exists(f.left / "sub" / "in-sub.txt"));

    auto elsewhere = *locations::ProviderPath::parse("nowhere://host/file.txt");
    f.with(0, [&](Ostrel& o, gui::Context<Ostrel>& c) {
        open_temporary_panel(o, 0, c);
        temporary_panel_rows(o, 0, { { panels::PanelLocation::local(f.left / "b.txt"), false },
                                        { panels::PanelLocation::provider(*elsewhere), false } }, c);
        o.activate_pane(0, c);
        auto& l = f.listing(o, 0);
        for (const auto& row : l.visible)
            l.marked.insert(row.key);
    });
    f.keys(0, "f6");
    // Exactly one notice in the queue, so the move above must not have left one of its own.
    ASSERT_EQ(f.read().notices.queue().size(), 1u);
    EXPECT_EQ(f.read().notices.queue().front(), (app::notices::Notice { "Could Not Transfer Files",
                                                    "Transfer local, remote and archive entries in separate groups." }));
    // The refusal comes instead of the prompt, not after it, and b.txt stays although it could
    // have been moved alone: a mixed group is refused as a whole.
    EXPECT_FALSE(f.read().modal.surface.state.has_value());
    EXPECT_TRUE(fs::exists(f.left / "b.txt"));
}

// References into a saved connection copy down into the folder on the other side, and local
// references go up into a connection the other side shows, each after the transfer prompt.
TEST(TemporaryPanels, F5AndF6CarryReferencesToAndFromASavedConnection)
{
    remote_testing::VsftpdServer server;
    ASSERT_EQ(server.error(), "");
    server.put("remote.txt", "from the server");
    app::settings::remote::Profile profile;
    profile.protocol = app::settings::remote::Protocol::Ftp;
    profile.name = "Files";
    profile.endpoint = server.endpoint();
    profile.root = server.profile_root();
    Windows f;
    // After the window's start, which sets the saved connections from its own settings.
    app::remote::connections().update({ profile }, "/config");
    // The list of connections is reached without a window, so the profile would still be there for
    // later tests. The destructor empties the list however the test ends, also when a failed
    // ASSERT returns early.
    struct Forget {
        ~Forget() { app::remote::connections().update({}, "/config"); }
    } forget;
    auto root = app::remote::connection_location(profile);
    // Works on a copy of the root, so each call gives a path directly under the connection and the
    // root itself stays usable as the folder to open.
    auto in_connection = [&](std::string name) {
        auto path = root;
        path.components.push_back(std::move(name));
        return panels::PanelLocation::provider(std::move(path));
    };
    // Polls for up to 400 rounds of 10 ms, about 4 seconds, and then asks once more, so the result
    // is false when time runs out. The condition is called many times and must not change anything
    // a second call would notice.
    auto wait = [&](auto done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            f.cx.run_until_parked();
        }
        return done();
    };
    auto prompt_message = [&]() -> std::string {
        const auto& surface = f.read().modal.surface;
        const auto* prompt = surface.state ? std::get_if<app::dialogs::TextPromptModal>(&*surface.state) : nullptr;
        return prompt ? prompt->message : "no prompt";
    };
    // Gathers the window's notices as text. The checks print them on failure, so a refused
    // transfer shows its reason and not just a missing file.
    auto notices = [&] {
        std::vector<std::string> out;
        for (const auto& notice : f.read().notices.queue())
            out.push_back(notice.title + ": " + notice.text);
        return out;
    };

    // Down: a reference into the connection, the local folder on the other side.
    f.with(0, [&](Ostrel& o, gui::Context<Ostrel>& c) {
        open_temporary_panel(o, 1, c);
        temporary_panel_rows(o, 1, { { in_connection("remote.txt"), false } }, c);
        o.activate_pane(1, c);
        f.listing(o, 1).cursor = 0;
    });
    f.keys(0, "f5");
    EXPECT_EQ(prompt_message(), "Copy remote.txt") << testing::PrintToString(notices());
    f.keys(0, "enter");
    // The file can exist before all its bytes are there, so the wait also asks for the operation
    // to be over. Only then is it right to compare the contents, and only then does the next
    // transfer start with none running.
    EXPECT_TRUE(wait([&] { return fs::exists(f.left / "remote.txt") && !f.read().operation; })) << testing::PrintToString(notices());
    EXPECT_EQ(base::read_file(f.left / "remote.txt").value_or(""), "from the server");

    // Up: local references, the connection on the other side; F6 moves them there.
    f.with(0, [&](Ostrel& o, gui::Context<Ostrel>& c) {
        o.navigate_folder(0, panels::PanelLocation::provider(root), c);
        temporary_panel_rows(o, 1, { { panels::PanelLocation::local(f.right / "up.txt"), false } }, c);
        o.activate_pane(1, c);
    });
    std::ofstream(f.right / "up.txt") << "going up";
    f.with(0, [&](Ostrel& o, gui::Context<Ostrel>&) {
        auto& l = f.listing(o, 1);
        // The row is looked up by name because the panel still holds remote.txt from the first
        // half, and F6 without marks would move whichever row the cursor is on.
        for (std::size_t i = 0; i < l.visible.size(); ++i)
            if (l.visible[i].cells[0].text == "up.txt")
                l.cursor = i;
    });
    // The folder on the server opens in its own time. F6 has to wait until pane 0 has a folder
    // view, because that view is the target of the move.
    ASSERT_TRUE(wait([&] { return f.with(0, [](Ostrel& o, gui::Context<Ostrel>&) { return o.pane_folder_view(0) != nullptr; }); }));
    f.keys(0, "f6");
    EXPECT_EQ(prompt_message(), "Move up.txt") << testing::PrintToString(notices());
    f.keys(0, "enter");
    EXPECT_TRUE(wait([&] { return fs::exists(server.files() / "up.txt") && !f.read().operation; })) << testing::PrintToString(notices());
    EXPECT_EQ(base::read_file(server.files() / "up.txt").value_or(""), "going up");
    // The file is on the server and no longer on this disk, which is what sets the move apart from
    // a copy.
    EXPECT_FALSE(fs::exists(f.right / "up.txt"));
}

// A reference into a saved connection (a real FTP server) opens as the same file does in its
// own folder: F3 reads a copy, F4 edits the file on the server, and Ctrl+S writes it there.
TEST(TemporaryPanels, AReferenceIntoASavedConnectionOpensForViewingAndEditing)
{
    remote_testing::VsftpdServer server;
    ASSERT_EQ(server.error(), "");
    server.put("docs/remote.txt", "from the server\n");
    Windows f;
    // The copy F3 reads lands in the program's cache: this test's own.
    struct Cache {
        // Empty when the variable was not set at all, which the destructor must tell apart from a
        // value that is an empty text.
        std::optional<std::string> before;
        explicit Cache(const fs::path& folder)
        {
            // The old value is copied into a string before setenv runs, because the pointer from
            // getenv may no longer be valid once the variable has changed.
            if (const char* cache = std::getenv("XDG_CACHE_HOME"))
                before = cache;
            ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
        }
        // Puts the environment of the whole process back as it was: the old value if there was
        // one, otherwise no variable, so later tests do not use a deleted folder as their cache.
        ~Cache()
        {
            if (before)
                ::setenv("XDG_CACHE_HOME", before->c_str(), 1);
            else
                ::unsetenv("XDG_CACHE_HOME");
        }
    } cache { f.dir.path() / "cache" };
    app::settings::remote::Profile profile;
    profile.protocol = app::settings::remote::Protocol::Ftp;
    profile.name = "Files";
    profile.endpoint = server.endpoint();
    profile.root = server.profile_root();
    app::remote::connections().update({ profile }, "/config");
    struct Forget {
        ~Forget() { app::remote::connections().update({}, "/config"); }
    } forget;
    auto path = app::remote::connection_location(profile);
    // Replaces all components at once. The first one is the name the profile was given above, and
    // the other two lead to the file on the server.
    path.components = { "Files", "docs", "remote.txt" };
    auto location = panels::PanelLocation::provider(path);
    f.with(0, [&](Ostrel& o, gui::Context<Ostrel>& c) {
        open_temporary_panel(o, 1, c);
        temporary_panel_rows(o, 1, { { location, false } }, c);
        o.activate_pane(1, c);
    });
    auto notices = [&] {
        std::vector<std::string> out;
        for (const auto& notice : f.read().notices.queue())
            out.push_back(notice.title + ": " + notice.text);
        return out;
    };
    // Null while the side's active tab is not an editor, and also when the tab names a document
    // that is not in the list. The waits below use that to tell when a file has opened.
    auto editor = [&]() -> const app::editor::EditorDocument* {
        const state::PaneTab* tab = f.read().panes.panes[1].active_tab();
        return tab && tab->editor_id() ? f.read().editors.documents.find(*tab->editor_id()) : nullptr;
    };
    // Dereferences editor() without a check, so it may be called only after an assertion that the
    // editor is there.
    auto text = [&] { return editor()->view.read(f.cx.app()).text().to_string(); };
    // Each round sleeps 10 ms of real time for the server and moves the test clock on by 33 ms for
    // anything waiting on a timer, as sleeping does not advance that clock. The limit is 3000
    // rounds, about 30 seconds.
    auto wait = [&](auto done) {
        for (int i = 0; i < 3000 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            f.cx.advance_clock(std::chrono::milliseconds(33));
            f.cx.run_until_parked();
        }
        return done();
    };
    // An opened file comes to the front as a tab of the same pane. Before the next key the panel's
    // tab has to be selected again, or the key would go to the editor and editor() would still
    // return the previous document.
    auto on_reference = [&] {
        f.with(0, [&](Ostrel& o, gui::Context<Ostrel>& cx) {
            for (const auto& tab : o.panes.panes[1].tabs)
                if (tab.listing_rows())
                    o.select_tab(1, *o.panes.panes[1].index_of(tab.id), cx);
            f.listing(o, 1).cursor = 0;
        });
    };

    on_reference();
    f.keys(0, "f3");
    // A notice ends the wait as well, so a failure is reported at once with its text instead of
    // after the full time limit. That is why the editor is checked again on the next line.
    ASSERT_TRUE(wait([&] { return editor() != nullptr || !notices().empty(); })) << "F3 opened nothing";
    ASSERT_NE(editor(), nullptr) << testing::PrintToString(notices());
    EXPECT_TRUE(editor()->read_only);
    EXPECT_EQ(text(), "from the server\n");

    on_reference();
    f.keys(0, "f4");
    // The read-only copy from F3 must not count as success here, so the condition asks for an
    // editor that can be changed.
    ASSERT_TRUE(wait([&] { return (editor() != nullptr && !editor()->read_only) || !notices().empty(); })) << "F4 opened nothing";
    ASSERT_NE(editor(), nullptr) << testing::PrintToString(notices());
    EXPECT_FALSE(editor()->read_only);
    EXPECT_EQ(text(), "from the server\n");
    // The caret goes to the end first. The file ends with a newline, so the typed text becomes a
    // line of its own and the expected contents are "from the server", a newline, then "and back".
    f.keys(0, "ctrl-end");
    gui::TestWindow(f.cx, f.handles[0]).simulate_input("and back");
    f.cx.run_until_parked();
    f.keys(0, "ctrl-s");
    // Reads the file in the server's own folder, not the editor's text, so this passes only once
    // the save has reached the server.
    EXPECT_TRUE(wait([&] { return base::read_file(server.files() / "docs/remote.txt").value_or("") == "from the server\nand back"; }))
        << base::read_file(server.files() / "docs/remote.txt").value_or("") << testing::PrintToString(notices());
    EXPECT_TRUE(notices().empty()) << testing::PrintToString(notices());
}

// A referenced text file opens in the editor: Enter and F3 read-only, F4 for editing; a
// referenced folder is entered.
TEST(TemporaryPanels, ReferencesOpenInTheEditorAndFoldersAreEntered)
{
    Windows f;
    f.with(0, [&](Ostrel& o, gui::Context<Ostrel>& c) {
        open_temporary_panel(o, 1, c);
        temporary_panel_rows(o, 1, { { panels::PanelLocation::local(f.left / "a.txt"), false },
                                        { panels::PanelLocation::local(f.left / "sub"), true } }, c);
    });
    // The path and the read-only state of the file in the side's active editor, or nothing while
    // that tab is not an editor.
    auto editor_tab = [&]() -> std::optional<std::pair<fs::path, bool>> {
        const state::PaneTab* tab = f.read().panes.panes[1].active_tab();
        if (!tab || !tab->editor_id())
            return std::nullopt;
        const auto* document = f.read().editors.documents.find(*tab->editor_id());
        if (!document)
            return std::nullopt;
        return std::pair { document->path, document->read_only };
    };
    // Ends as soon as any editor is in front. This works only because each case first selects the
    // panel's tab again; otherwise the editor from the case before would end the wait immediately.
    auto settle = [&] {
        for (int i = 0; i < 200 && !editor_tab(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            f.cx.run_until_parked();
        }
    };
    struct Case {
        const char* key;
        bool read_only;
    };
    // The three keys open the same file one after the other, so F4 must give an editable editor
    // although the file has already been opened read-only.
    for (const Case& c : { Case { "enter", true }, Case { "f3", true }, Case { "f4", false } }) {
        f.with(0, [&](Ostrel& o, gui::Context<Ostrel>& cx) {
            for (const auto& tab : o.panes.panes[1].tabs)
                if (tab.listing_rows())
                    o.select_tab(1, *o.panes.panes[1].index_of(tab.id), cx);
            f.listing(o, 1).cursor = 0;
        });
        f.keys(0, c.key);
        settle();
        auto shown = editor_tab();
        ASSERT_TRUE(shown) << c.key;
        EXPECT_EQ(shown->first, f.left / "a.txt") << c.key;
        EXPECT_EQ(shown->second, c.read_only) << c.key;
    }
    EXPECT_TRUE(fs::exists(f.left / "a.txt"));

    f.with(0, [&](Ostrel& o, gui::Context<Ostrel>& cx) {
        for (const auto& tab : o.panes.panes[1].tabs)
            if (tab.listing_rows())
                o.select_tab(1, *o.panes.panes[1].index_of(tab.id), cx);
        f.listing(o, 1).cursor = 1;
    });
    f.keys(0, "enter");
    // Pane 1 itself now shows the folder: entering a reference happens on the panel's own side,
    // while revealing one uses the other side.
    const panels::FolderView* view = f.ostrel().update(f.cx.app(), [](Ostrel& o, gui::Context<Ostrel>&) { return o.pane_folder_view(1); });
    ASSERT_TRUE(view);
    EXPECT_EQ(view->location, panels::PanelLocation::local(f.left / "sub"));
}

// Saves a collection, shares it between two windows, then deletes it from the database directly.
// It covers the refused names, changes travelling in both directions, and what remains of the
// panels when the stored row is gone.
TEST(TemporaryPanels, ASavedCollectionIsTheSameInEveryWindowAndItsErrorsKeepTheReferences)
{
    Windows f;
    auto add = [&](std::size_t w, const char* name) {
        f.with(w, [&](Ostrel& o, gui::Context<Ostrel>& c) {
            temporary_panel_rows(o, 1, { { panels::PanelLocation::local(f.left / name), false } }, c);
        });
    };
    f.with(0, [](Ostrel& o, gui::Context<Ostrel>& c) {
        open_temporary_panel(o, 1, c);
        // A name of blanks only and one with a control character get the same refusal. In the
        // second text the hex escape ends before the "r", which is no hex digit, so the name is
        // "wo", the character 1, then "rk".
        EXPECT_EQ(save_temporary_collection_as(o, "  ", c).error().message(), "Enter a collection name");
        EXPECT_EQ(save_temporary_collection_as(o, "wo\x01rk", c).error().message(), "Enter a collection name");
        // With the folder in pane 0 active there is no panel to save, so even a good name is
        // refused.
        o.activate_pane(0, c);
        EXPECT_EQ(save_temporary_collection_as(o, "work", c).error().message(), "Open a temporary panel first");
        o.activate_pane(1, c);
    });
    add(0, "a.txt");
    add(0, "b.txt");
    // The blanks around the name are dropped: the panel's title becomes "work", and the next
    // attempt with plain "work" is refused as a duplicate, although it comes from the very panel
    // that has that name.
    ASSERT_TRUE(f.with(0, [](Ostrel& o, gui::Context<Ostrel>& c) { return save_temporary_collection_as(o, " work ", c); }));
    EXPECT_EQ(f.read().panes.panes[1].active_tab()->listing_rows()->title, "work");
    std::int64_t id = *f.read().panes.panes[1].active_tab()->listing_rows()->collection;
    f.with(0, [](Ostrel& o, gui::Context<Ostrel>& c) {
        EXPECT_EQ(save_temporary_collection_as(o, "work", c).error().message(), "A collection with that name already exists");
    });

    // A second window shows the same collection; a change in one is a change in both.
    std::size_t second = f.open();
    f.with(second, [&](Ostrel& o, gui::Context<Ostrel>& c) {
        o.activate_pane(1, c);
        ASSERT_TRUE(open_collection_panel(o, id, c));
    });
    EXPECT_EQ(f.rows(second, 1), (std::vector<std::string> { "a.txt:File", "b.txt:File" }));
    // Removing row 0 in the second window takes a.txt out of the first window's panel too. The
    // c.txt added below in the first window then shows the same thing the other way round.
    f.with(second, [&](Ostrel& o, gui::Context<Ostrel>& c) {
        f.listing(o, 1).cursor = 0;
        remove_selected_references(o, 1, c);
    });
    EXPECT_EQ(f.rows(0, 1), (std::vector<std::string> { "b.txt:File" }));
    add(0, "c.txt");
    EXPECT_EQ(f.rows(second, 1), (std::vector<std::string> { "b.txt:File", "c.txt:File" }));

    // The row deleted behind their back: the next change unlinks both panels and says why.
    (void)f.workspace->borrow_mut()->state_db().db().execute("DELETE FROM collections");
    // This change is what brings the loss to light: it cannot be saved, so both panels go back to
    // the plain title and lose their link, including the one in the window where nothing was done.
    add(0, "a.txt");
    for (std::size_t w : { std::size_t(0), second }) {
        const auto& listing = *f.read(w).panes.panes[1].active_tab()->listing_rows();
        EXPECT_EQ(listing.title, "Temporary Panel");
        EXPECT_FALSE(listing.collection);
    }
    // The reference whose saving failed is still added, after the two that were there.
    EXPECT_EQ(f.rows(0, 1), (std::vector<std::string> { "b.txt:File", "c.txt:File", "a.txt:File" }));
    // Checked before back() is used, which needs a queue that is not empty.
    ASSERT_FALSE(f.read().notices.queue().empty());
    EXPECT_EQ(f.read().notices.queue().back().text,
        "Could not save collection. References remain in the temporary panel. Collection no longer exists");
}

// Covers the confirmation rule directly, without the dialog: the case of the letters must match,
// but blanks around the name do not matter.
TEST(TemporaryPanels, ForgettingAsksForTheExactNameAndLeavesTheReferences)
{
    Windows f;
    f.with(0, [&](Ostrel& o, gui::Context<Ostrel>& c) {
        open_temporary_panel(o, 1, c);
        temporary_panel_rows(o, 1, { { panels::PanelLocation::local(f.left / "a.txt"), false } }, c);
        ASSERT_TRUE(save_temporary_collection_as(o, "Notes", c));
        // "notes" differs from "Notes" only in case and is refused, and the check below it shows
        // that the panel is still linked afterwards.
        EXPECT_EQ(forget_collection(o, 1, "notes", c).error().message(), "Enter the collection name to confirm");
        EXPECT_TRUE(f.listing(o, 1).collection);
        ASSERT_TRUE(forget_collection(o, 1, "  Notes ", c));
        EXPECT_FALSE(f.listing(o, 1).collection);
        EXPECT_EQ(f.listing(o, 1).title, "Temporary Panel");
    });
    EXPECT_EQ(f.rows(0, 1), (std::vector<std::string> { "a.txt:File" }));
    // Asks the database itself, so the collection is really deleted and not merely unlinked from
    // this panel.
    auto listed = app::state::list_collections(f.workspace->borrow_mut()->state_db().db());
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
}

// Goes through the dialogs for saving, opening and forgetting in one run. The "beta" saved by the
// first dialog is what the pick and both forget prompts work on, while "Alpha" is added directly
// to the database to give the pick a second row.
TEST(TemporaryPanels, TheCollectionDialogsSaveOpenAndForgetByKeys)
{
    Windows f;
    auto type = [&](std::string_view text) {
        gui::TestWindow(f.cx, f.handles[0]).simulate_input(text);
        f.cx.run_until_parked();
    };
    // Points into the window's own state, so the pointer is good only until the dialog changes or
    // closes. The test asks again after each step instead of keeping an old one.
    auto open_state = [&]() -> const app::dialogs::ModalState* {
        const auto& state = f.read().modal.surface.state;
        return state ? &*state : nullptr;
    };
    f.with(0, [&](Ostrel& o, gui::Context<Ostrel>& c) {
        open_temporary_panel(o, 1, c);
        temporary_panel_rows(o, 1, { { panels::PanelLocation::local(f.left / "a.txt"), false } }, c);
    });
    // Nothing saved yet: Open only says so.
    f.command(0, "temp-open");
    EXPECT_FALSE(open_state());
    EXPECT_EQ(f.read().notices.status_text(), "No saved collections. Use Save As in a temporary panel.");

    f.command(0, "temp-save");
    ASSERT_TRUE(open_state());
    // get_if gives null for another kind of dialog, and the assertion turns that into a clear
    // failure before the title is read.
    const auto* prompt = std::get_if<app::dialogs::TextPromptModal>(open_state());
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title, "Save collection as");
    type("beta");
    f.keys(0, "enter");
    EXPECT_FALSE(open_state());
    EXPECT_EQ(f.read().panes.panes[1].active_tab()->listing_rows()->title, "beta");

    // Open lists the collections by name, letters of either case together.
    ASSERT_TRUE(state::insert_collection(f.workspace->borrow_mut()->state_db().db(), "Alpha", "[]"));
    f.command(0, "temp-open");
    const auto* pick = open_state() ? std::get_if<app::dialogs::OptionPickModal>(open_state()) : nullptr;
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->title, "Open Saved Collection");
    ASSERT_EQ(pick->options.size(), 2u);
    // Alpha was stored after beta and still comes first, so the list is not in the order of
    // saving.
    EXPECT_EQ(pick->options[0].label, "Alpha");
    EXPECT_EQ(pick->options[1].label, "beta");
    std::size_t tabs = f.read().panes.panes[1].tabs.size();
    // Up and Down move the highlight within the rows.
    f.keys(0, "down");
    // Two options, so the highlight goes from 0 to 1, and the second Down leaves it at 1 instead
    // of wrapping round to the top.
    EXPECT_EQ(f.read().modal.surface.selection, 1u);
    f.keys(0, "down");
    EXPECT_EQ(f.read().modal.surface.selection, 1u);
    f.keys(0, "up");
    EXPECT_EQ(f.read().modal.surface.selection, 0u);
    // Typing filters the pick; Enter opens the highlighted collection.
    type("bet");
    // The highlight was on row 0, which was Alpha in the full list. With "bet" typed only beta is
    // left, and Enter opens that one, so the highlight counts the filtered rows and not all of
    // them.
    f.keys(0, "enter");
    EXPECT_FALSE(open_state());
    // The collection opens in a tab of its own, although a panel for it is already in this pane.
    ASSERT_EQ(f.read().panes.panes[1].tabs.size(), tabs + 1);
    EXPECT_EQ(f.read().panes.panes[1].active_tab()->listing_rows()->title, "beta");
    EXPECT_EQ(f.rows(0, 1), (std::vector<std::string> { "a.txt:File" }));

    // The linked panel's toolbar has "Forget…", which asks for the exact name; a wrong one
    // keeps the prompt and the collection.
    {
        gui::TestWindow window(f.cx, f.handles[0]);
        // Elements can be found only once a frame has been drawn, so the draw comes before the
        // search for the button.
        window.draw();
        window.simulate_click(window.find("forget").bounds.center());
        f.cx.run_until_parked();
    }
    prompt = open_state() ? std::get_if<app::dialogs::TextPromptModal>(open_state()) : nullptr;
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title, "Forget saved collection");
    type("Beta");
    f.keys(0, "enter");
    ASSERT_TRUE(open_state());
    EXPECT_TRUE(f.read().panes.panes[1].active_tab()->listing_rows()->collection);
    // The keyboard's way to the same prompt: the palette's "Forget Saved Collection".
    f.keys(0, "enter"); // the refusal's OK
    // Two dialogs have to go: the Enter above closes the refusal and this Escape closes the prompt
    // that had stayed open behind it.
    f.keys(0, "escape");
    EXPECT_FALSE(open_state());
    f.command(0, "temp-forget");
    prompt = open_state() ? std::get_if<app::dialogs::TextPromptModal>(open_state()) : nullptr;
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title, "Forget saved collection");
    type("beta");
    f.keys(0, "enter");
    EXPECT_FALSE(open_state());
    EXPECT_FALSE(f.read().panes.panes[1].active_tab()->listing_rows()->collection);
    EXPECT_EQ(f.rows(0, 1), (std::vector<std::string> { "a.txt:File" }));
    // An unsaved panel has nothing to forget: the command stays off.
    f.command(0, "temp-forget");
    EXPECT_FALSE(open_state());
    auto listed = app::state::list_collections(f.workspace->borrow_mut()->state_db().db());
    ASSERT_TRUE(listed);
    // Only the collection that was named is gone. Alpha was never opened or forgotten and is still
    // stored.
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().name, "Alpha");
}

// Sends the events of a file drag from outside the program to the middle of the panel, with one
// path given twice and one that is relative.
TEST(TemporaryPanels, FilesDroppedOnThePanelBecomeReferences)
{
    Windows f;
    f.with(0, [](Ostrel& o, gui::Context<Ostrel>& c) { open_temporary_panel(o, 1, c); });
    gui::TestWindow window(f.cx, f.handles[0]);
    window.draw();
    auto bounds = window.find("temporary-drop:1").bounds;
    gui::Point<gui::Pixels> at { bounds.origin.x + bounds.size.width * 0.5f, bounds.origin.y + bounds.size.height * 0.5f };
    std::vector<fs::path> paths { f.left / "a.txt", f.left / "sub", f.left / "a.txt", "relative" };
    // The paths come with the Entered event and the Dropped event carries none, so the window has
    // to remember them from the start of the drag. Without this first event the drop would have
    // nothing to add.
    window.simulate_event(gui::FileDropEvent { gui::FileDropEvent::Phase::Entered, at, paths, {} });
    window.simulate_event(gui::FileDropEvent { gui::FileDropEvent::Phase::Dropped, at, {}, {} });
    f.cx.run_until_parked();
    // Four paths give two rows: the second a.txt is already there and "relative" is left out.
    EXPECT_EQ(f.rows(0, 1), (std::vector<std::string> { "a.txt:File", "sub:Folder" }));
    EXPECT_FALSE(f.read().operation.has_value()) << "a drop on the panel copies nothing";
}

// Checks the choice of dropped paths without a window. Each case gives a path and what should
// become of it: left out, kept as a file or kept as a folder.
TEST(TemporaryPanels, DroppedPathsAreKeptWhenTheyEndInAName)
{
    base::testing::TempDir dir;
    fs::path root = dir.path();
    fs::create_directories(root / "sub");
    std::ofstream(root / "a.txt") << "a";
    fs::create_directory_symlink(root / "sub", root / "link");
    struct Case {
        std::string dropped;
        std::optional<bool> folder; // none: left out
    };
    // A trailing slash or "/." still leaves "sub" as the name, so those are kept, but "/.." does
    // not end in a name. A full path to a file that does not exist is kept as a file, and a link
    // to a folder counts as a folder.
    const Case cases[] = {
        { "/", std::nullopt },
        { "", std::nullopt },
        { "relative/a.txt", std::nullopt },
        { (root / "sub").string() + "/..", std::nullopt },
        { (root / "sub").string() + "/", true },
        { (root / "sub").string() + "/.", true },
        { (root / "a.txt").string(), false },
        { (root / "gone.txt").string(), false },
        { (root / "link").string(), true },
    };
    for (const auto& c : cases) {
        auto found = external_references({ fs::path(c.dropped) });
        ASSERT_EQ(found.size(), c.folder ? 1u : 0u) << c.dropped;
        if (!c.folder)
            continue;
        // The location is compared with the path exactly as it was dropped, so a link is not
        // replaced by its target and a trailing "/." is not cleaned away.
        EXPECT_EQ(found[0].location, panels::PanelLocation::local(fs::path(c.dropped))) << "kept as dropped: " << c.dropped;
        EXPECT_EQ(found[0].folder, *c.folder) << c.dropped;
    }
    // A path left out does not end the list.
    EXPECT_EQ(external_references({ "", "/", (root / "a.txt") }).size(), 1u);
}

// Changes the columns of one panel, stores them, and expects a second panel of the same kind to
// take them over, including the effect on the order of its rows.
TEST(TemporaryPanels, ColumnLayoutsAreKeptForTheNextPanelOfTheirKind)
{
    Windows f;
    f.with(0, [&](Ostrel& o, gui::Context<Ostrel>& c) {
        open_temporary_panel(o, 1, c);
        temporary_panel_rows(o, 1, { { panels::PanelLocation::local(f.left / "a.txt"), false },
                                        { panels::PanelLocation::local(f.left / "sub"), true } }, c);
        // There is no layout to apply yet, hence false, but the panel is marked as loaded all the
        // same. Changes made from here on are the user's own and count as something to store.
        EXPECT_FALSE(sync_listing_layouts(o)) << "nothing stored yet";
        auto& listing = f.listing(o, 1);
        EXPECT_TRUE(listing.layout_loaded);
        panels::listing_toggle_column(listing, 1);
        // Rows keep the order in which they were added until a column is chosen. The first call
        // sorts by name upward and the second on the same column turns it round, which the second
        // panel shows below as Descending.
        panels::listing_sort_by_column(listing, 0);
        panels::listing_sort_by_column(listing, 0);
        EXPECT_TRUE(listing.layout_dirty);
        sync_listing_layouts(o);
        EXPECT_FALSE(listing.layout_dirty);

        open_temporary_panel(o, 0, c);
        temporary_panel_rows(o, 0, { { panels::PanelLocation::local(f.left / "a.txt"), false },
                                        { panels::PanelLocation::local(f.left / "b.txt"), false } }, c);
        // True this time, because a stored layout was applied to the new panel.
        EXPECT_TRUE(sync_listing_layouts(o));
        auto& second = f.listing(o, 0);
        EXPECT_EQ(second.hidden, (std::set<std::size_t> { 1 }));
        EXPECT_EQ(second.sort_column, 0u);
        EXPECT_EQ(second.direction, panels::SortDirection::Descending);
        // a.txt was added first, so b.txt on top shows that the rows were really sorted again and
        // not just the settings copied.
        EXPECT_EQ(second.visible[0].cells[0].text, "b.txt");
        // Taking over a stored layout is not a change by the user, so there is nothing to write
        // back.
        EXPECT_FALSE(second.layout_dirty);
    });
}

// Starts with three rows in the active pane and works the filter bar by keys, then the columns
// strip by mouse. A frame is drawn before each search for an element, because the search sees the
// last frame drawn and not the current state.
TEST(TemporaryPanels, TheFilterBarNarrowsTheRowsByKeysAndTheColumnsStripHidesColumns)
{
    Windows f;
    f.command(0, "temp-new");
    f.with(0, [&](Ostrel& o, gui::Context<Ostrel>& c) {
        temporary_panel_rows(o, 0, { { panels::PanelLocation::local(f.left / "a.txt"), false },
                                     { panels::PanelLocation::local(f.left / "b.txt"), false },
                                     { panels::PanelLocation::local(f.left / "sub"), true } }, c);
    });
    gui::TestWindow window(f.cx, f.handles[0]);
    // Ctrl+F opens the bar with the keys in its field; typing filters across all columns.
    f.keys(0, "ctrl-f");
    window.draw();
    ASSERT_TRUE(window.try_find("listing-filter-input"));
    window.simulate_input("B.T");
    f.cx.run_until_parked();
    // "B.T" finds b.txt regardless of case. The dot stands for itself and the three characters
    // must be together, which a.txt and sub do not have.
    EXPECT_EQ(f.rows(0, 0), (std::vector<std::string> { "b.txt:File" }));
    window.draw();
    EXPECT_EQ(window.find("listing-filter-count").text, "1 / 3");
    // "folder" matches the Kind column of sub.
    f.keys(0, "backspace backspace backspace");
    window.simulate_input("folder");
    f.cx.run_until_parked();
    EXPECT_EQ(f.rows(0, 0), (std::vector<std::string> { "sub:Folder" }));
    // Escape closes the bar and every row comes back.
    f.keys(0, "escape");
    window.draw();
    EXPECT_FALSE(window.try_find("listing-filter-input"));
    EXPECT_EQ(f.rows(0, 0).size(), 3u);
    // Enter and Down step through the rows while the field has the keys, wrapping around.
    f.keys(0, "ctrl-f");
    f.keys(0, "down");
    // From row 0, Down goes to 1. The two Enters below go to 2 and back round to 0, and Up from 0
    // lands on the last row, 2.
    EXPECT_EQ(f.read().panes.panes[0].active_tab()->listing_rows()->cursor, 1u);
    f.keys(0, "enter enter");
    EXPECT_EQ(f.read().panes.panes[0].active_tab()->listing_rows()->cursor, 0u);
    f.keys(0, "up");
    EXPECT_EQ(f.read().panes.panes[0].active_tab()->listing_rows()->cursor, 2u);
    window.draw();
    // The button does more than empty the field: it takes the whole bar away, as Escape does.
    window.simulate_click(window.find("clear-filter").bounds.center());
    f.cx.run_until_parked();
    window.draw();
    EXPECT_FALSE(window.try_find("listing-filter-input"));

    // The columns strip: hiding "Kind" takes its header away; the last visible column stays.
    window.simulate_click(window.find("columns").bounds.center());
    f.cx.run_until_parked();
    window.draw();
    ASSERT_TRUE(window.try_find("visibility:1"));
    window.simulate_click(window.find("visibility:1").bounds.center());
    f.cx.run_until_parked();
    window.draw();
    // The toggle and the header both carry the column's index. The header of column 1 is gone
    // while its toggle stays, with an empty circle, so the column can be brought back.
    EXPECT_FALSE(window.try_find("column:1"));
    EXPECT_EQ(window.text_in("visibility:1"), "○ Kind");
    // Pressed again, "Columns" hides the toggles; the pane stays the active one.
    window.simulate_click(window.find("columns").bounds.center());
    f.cx.run_until_parked();
    window.draw();
    EXPECT_FALSE(window.try_find("visibility:1"));
    EXPECT_EQ(f.read().panes.layout.active_pane, 0u);
}

} // namespace

namespace {

// The Selection Inspector lists the marked entries of the active folder (else the one under
// the cursor) in a tab of the other pane, with kind and size; asked again, from the inspector
// itself too, it shows the folder's selection of now in the same tab; the session never
// keeps it.
TEST(SelectionInspector, ListsTheSelectionInTheOtherPaneAndShowsItAnewWhenAskedAgain)
{
    Windows f;
    f.with(0, [](Ostrel& o, gui::Context<Ostrel>&) { o.pane_folder_view(0)->marked = { "sub", "b.txt" }; });
    f.command(0, "selection.inspect");
    ASSERT_EQ(f.read().panes.panes[1].tabs.size(), 2u);
    EXPECT_EQ(f.rows(0, 1), (std::vector<std::string> { "sub:Folder", "b.txt:File" }));
    // Cell 2 holds the size in bytes as plain digits. b.txt contains its own name, so the text is
    // "5".
    EXPECT_EQ(f.with(0, [&](Ostrel& o, gui::Context<Ostrel>&) { return f.listing(o, 1).visible[1].cells[2].text; }),
              std::to_string(fs::file_size(f.left / "b.txt")));
    EXPECT_EQ(f.with(0, [&](Ostrel& o, gui::Context<Ostrel>&) { return f.listing(o, 1).help_line; }), f.left.string());
    // The pane has two tabs, yet only the folder's is in the snapshot.
    EXPECT_EQ(f.read().session_snapshot().panes[1].tabs.size(), 1u);
    EXPECT_TRUE(f.read().notices.empty());

    // From the inspector (now the active tab): the other pane's folder, only its cursor entry.
    f.with(0, [](Ostrel& o, gui::Context<Ostrel>&) { o.pane_folder_view(0)->marked.clear(); });
    // With the marks cleared, the entry under the cursor is all that is left to inspect. The names
    // differ from the first round, so old rows left in the tab would show.
    f.cursor_on(0, "c.txt");
    f.with(0, [](Ostrel& o, gui::Context<Ostrel>& c) { o.activate_pane(1, c); });
    f.command(0, "selection.inspect");
    // Still two tabs: the new answer replaced the rows of the inspector that was there. Its own
    // pane is the active one now, so the folder had to be taken from the other side.
    EXPECT_EQ(f.read().panes.panes[1].tabs.size(), 2u);
    EXPECT_EQ(f.rows(0, 1), (std::vector<std::string> { "c.txt:File" }));
}

} // namespace
