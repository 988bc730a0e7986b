// The questions the window asks before it changes files, driven by real keys on the test
// platform: the prompts and confirmations, the copy and move options, and the conflict
// question of a running copy, each ending in real files of a temporary folder.
#include <gtest/gtest.h>

#include "app/dialogs/marketplace_page.hpp"
#include "app/packages/install.hpp"
#include "app/prompts/prompt_action.hpp"
#include "app/remote/connections.hpp"
#include "app/remote/profiles.hpp"
#include "app/window/extensions/marketplace.hpp"
#include "app/window/operations/suggestions.hpp"
#include "app/window/operations/tests/prompt_fixture.hpp"
#include "base/testing/process.hpp"
#include "core/file_data.hpp"
#include "remote/api/testing/vsftpd_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::window;
using namespace app::window::fixtures;
using namespace std::chrono_literals;

// The window's close waits: a notice not yet read stays in front of it (nothing happens), and
// a running extension installation refuses it with its notice; once both are over it closes.
TEST(WindowPrompts, ClosingTheWindowWaitsForAQueuedNoticeAndAnExtensionInstallation)
{
    PromptWindow f;
    auto close = [&] {
        f.window->simulate_close();
        f.settle(2);
    };
    auto texts = [&] {
        std::vector<std::string> out;
        for (const auto& notice : f.o().notices.queue())
            out.push_back(notice.text);
        return out;
    };
    auto dismiss_all = [&] {
        f.in_window([](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            while (!o.notices.empty()) {
                auto first = o.notices.queue()[0];
                o.notices.dismiss(first);
            }
            c.notify();
        });
        f.settle(2);
    };
    f.in_window([](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.show_error_string("Disk full");
        c.notify();
    });
    close();
    ASSERT_TRUE(f.window->is_open()) << "the unread notice would have gone with the window";
    EXPECT_EQ(texts(), (std::vector<std::string> { "Disk full" }));
    EXPECT_FALSE(f.o().modal.surface.state.has_value());
    dismiss_all();

    for (app::dialogs::PageActivity running : { app::dialogs::PageActivity { app::packages::Installing { "pub.tools" } },
             app::dialogs::PageActivity { app::packages::InstallingFile {} } }) {
        f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.marketplace.page.activity = running; });
        close();
        ASSERT_TRUE(f.window->is_open());
        EXPECT_EQ(texts(), (std::vector<std::string> { "Wait for the extension installation to finish before closing this window." }));
        // A second close while the notice is unread changes nothing.
        close();
        ASSERT_TRUE(f.window->is_open());
        EXPECT_EQ(texts().size(), 1u);
        dismiss_all();
    }
    f.in_window([](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.marketplace.page.activity.reset(); });
    close();
    EXPECT_FALSE(f.window->is_open());
}

TEST(WindowPrompts, NewFolderAsksForANameAndARefusedNameKeepsThePromptAndItsText)
{
    PromptWindow f;
    f.keys("f7");
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(f.prompt()->title, "New Folder");
    // Only spaces: refused with its message; the same prompt keeps what was typed.
    f.type("   ");
    f.keys("enter");
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(f.prompt()->title, "New Folder");
    EXPECT_EQ(f.o().modal.surface.input_text, "   ");
    EXPECT_EQ(f.notice_texts(), std::vector<std::string> { "Error: Enter a file or folder path" });
    f.keys("enter"); // the notice's OK: the prompt is answerable again
    EXPECT_TRUE(f.notice_texts().empty());
    f.type("made/inner");
    f.keys("enter");
    EXPECT_FALSE(f.prompt());
    ASSERT_TRUE(f.wait_for([&] { return f.idle(); }));
    EXPECT_TRUE(fs::is_directory(f.left / "made/inner"));
}

// A connection keeps no trash: F8 there asks to delete its entries, names the button so,
// and the entries go from the server.
TEST(WindowPrompts, F8InASavedConnectionAsksToDeleteEntriesAndDeletesThemOnTheServer)
{
    remote_testing::VsftpdServer server;
    ASSERT_EQ(server.error(), "");
    server.put("old.txt", "on the server");
    app::settings::remote::Profile profile;
    profile.protocol = app::settings::remote::Protocol::Ftp;
    profile.name = "Files";
    profile.endpoint = server.endpoint();
    profile.root = server.profile_root();
    PromptWindow f;
    // After the window's start, which sets the saved connections from its own settings.
    app::remote::connections().update({ profile }, "/config");
    struct Forget {
        ~Forget() { app::remote::connections().update({}, "/config"); }
    } forget;
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.navigate_folder(0, app::panels::PanelLocation::provider(app::remote::connection_location(profile)), c);
    });
    ASSERT_TRUE(f.wait_for([&] {
        bool listed = false;
        f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
            const app::panels::FolderView* view = o.pane_folder_view(0);
            for (std::size_t i = 0; view && i < view->entries->size(); ++i)
                listed = listed || (*view->entries)[i].name == "old.txt";
        });
        return listed;
    })) << testing::PrintToString(f.notice_texts());
    f.cursor_on("old.txt");
    f.keys("f8");
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(f.prompt()->action.kind, app::prompts::PromptKind::DeleteRemoteEntries);
    EXPECT_EQ(app::prompts::prompt_confirm_label(f.prompt()->action), "Delete Entries");
    // The server keeps no trash, so the question starts on Cancel: Enter keeps the entry.
    f.keys("enter");
    EXPECT_FALSE(f.prompt());
    f.settle();
    EXPECT_TRUE(fs::exists(server.files() / "old.txt"));
    // Tab moves to "Delete Entries", and Enter deletes the entry on the server.
    f.keys("f8");
    ASSERT_TRUE(f.prompt());
    f.keys("tab enter");
    EXPECT_TRUE(f.wait_for([&] { return f.idle() && !fs::exists(server.files() / "old.txt"); }));
}

TEST(WindowPrompts, EveryStarterRefusesWhileAnOperationRunsAndKeepsItsPrompt)
{
    PromptWindow f;
    f.write({ { "left/a.txt", "alpha" } });
    struct Case {
        const char* keys;
        const char* typed;
        const char* title;
    };
    for (const Case& c : { Case { "f7", "new", "New Folder" }, Case { "shift-f4", "new.txt", "Open / Create File" },
             Case { "f2", "", "Rename" }, Case { "shift-delete", "", "Delete Permanently" },
             Case { "f8", "", "Move to Trash" }, Case { "f5", "", "Copy" } }) {
        SCOPED_TRACE(c.keys);
        f.cursor_on("a.txt");
        f.keys(c.keys);
        ASSERT_TRUE(f.prompt());
        EXPECT_EQ(f.prompt()->title, c.title);
        f.type(c.typed);
        std::string text = f.o().modal.surface.input_text;
        // An operation that never ends takes the window's slot while the prompt is open.
        auto [tx, rx] = base::channel<core::OperationEvent>();
        f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
            o.operation.emplace(std::move(rx), core::new_cancel_flag(), core::OperationKind::Copy);
        });
        // A permanent delete starts on Cancel: its confirm is a move away.
        f.keys(std::string_view(c.keys) == "shift-delete" ? "tab enter" : "enter");
        ASSERT_TRUE(f.prompt()) << "a refused start keeps its prompt";
        EXPECT_EQ(f.prompt()->title, c.title);
        EXPECT_EQ(f.o().modal.surface.input_text, text);
        auto texts = f.notice_texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), "Error: Wait for the current operation to finish");
        f.keys("escape"); // the notice first, then the prompt
        ASSERT_TRUE(f.prompt());
        f.keys("escape");
        EXPECT_FALSE(f.prompt());
        f.in_window([](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.operation.reset(); });
    }
    EXPECT_EQ(slurp(f.left / "a.txt"), "alpha");
    EXPECT_FALSE(fs::exists(f.left / "new"));
    EXPECT_FALSE(fs::exists(f.right / "a.txt"));
}

TEST(WindowPrompts, DeletionAndRenameHappenOnlyAfterTheQuestion)
{
    PromptWindow f;
    fs::path home = f.place / "home";
    fs::create_directories(home);
    std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    f.write({ { "left/a.txt", "alpha" }, { "left/b.txt", "beta" }, { "left/c.txt", "gamma" } });

    // Escape keeps the files.
    f.cursor_on("a.txt");
    f.keys("shift-delete");
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(f.prompt()->message,
        "Permanently delete " + (f.left / "a.txt").string()
            + "? This bypasses the Trash. Selected folders and their contents will be removed.");
    f.keys("escape");
    f.settle();
    EXPECT_TRUE(fs::exists(f.left / "a.txt"));

    // The question starts on Cancel: Enter keeps the files too.
    f.keys("shift-delete");
    ASSERT_TRUE(f.prompt());
    f.keys("enter");
    EXPECT_FALSE(f.prompt());
    f.settle();
    EXPECT_TRUE(fs::exists(f.left / "a.txt"));

    // Tab moves to "Delete Permanently", and Enter deletes for good.
    f.keys("shift-delete");
    f.keys("tab enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle() && !fs::exists(f.left / "a.txt"); }));
    EXPECT_FALSE(fs::exists(home / ".local/share/Trash/files/a.txt"));

    // F8 asks "Move to Trash" and moves into the trash.
    f.refresh();
    f.cursor_on("b.txt");
    f.keys("f8");
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(f.prompt()->title, "Move to Trash");
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle() && !fs::exists(f.left / "b.txt"); }));
    EXPECT_EQ(slurp(home / ".local/share/Trash/files/b.txt"), "beta");

    // F2 offers the name, refuses one that leaves the folder, renames in place.
    f.refresh();
    f.cursor_on("c.txt");
    f.keys("f2");
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(f.o().modal.surface.input_text, "c.txt");
    f.keys("backspace backspace backspace backspace backspace");
    f.type("../c.txt");
    f.keys("enter");
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(f.notice_texts().back(), "Error: Enter one valid file name");
    f.keys("enter");
    f.keys("backspace backspace backspace backspace backspace backspace backspace backspace");
    f.type("d.txt");
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle() && fs::exists(f.left / "d.txt"); }));
    EXPECT_EQ(slurp(f.left / "d.txt"), "gamma");
    EXPECT_FALSE(fs::exists(f.left / "c.txt"));

    // Shift+F6 offers the name too: a new name renames, a folder's name moves into it.
    fs::create_directories(f.left / "sub");
    for (auto [typed, lands] : { std::pair { "e.txt", f.left / "e.txt" }, std::pair { "sub", f.left / "sub/e.txt" } }) {
        SCOPED_TRACE(typed);
        f.refresh();
        f.cursor_on(lands.filename() == "e.txt" && fs::exists(f.left / "e.txt") ? "e.txt" : "d.txt");
        f.keys("shift-f6");
        ASSERT_TRUE(f.prompt());
        EXPECT_EQ(f.prompt()->title, "Rename/Move");
        EXPECT_EQ(f.o().modal.surface.input_text, fs::exists(f.left / "e.txt") ? "e.txt" : "d.txt");
        f.keys("backspace backspace backspace backspace backspace");
        f.type(typed);
        f.keys("enter");
        ASSERT_TRUE(f.wait_for([&] { return f.idle() && fs::exists(lands); }));
        EXPECT_EQ(slurp(lands), "gamma");
    }

    // A new name in another folder moves the entry there under that name.
    // (The move above left the pane in the folder it moved into.)
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.navigate_folder(0, app::panels::PanelLocation::local(f.left), c);
    });
    f.write({ { "left/g.txt", "gee" } });
    f.cursor_on("g.txt");
    f.keys("shift-f6");
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(f.o().modal.surface.input_text, "g.txt");
    f.keys("backspace backspace backspace backspace backspace");
    f.type((f.right / "renamed.txt").string());
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle() && fs::exists(f.right / "renamed.txt"); }))
        << testing::PrintToString(f.notice_texts());
    EXPECT_EQ(slurp(f.right / "renamed.txt"), "gee");
    EXPECT_FALSE(fs::exists(f.left / "g.txt"));
    ::setenv("HOME", old_home.c_str(), 1);
}

TEST(WindowPrompts, CopyOptionsOpenWithTheOtherFolderAndEnterCopies)
{
    PromptWindow f;
    f.write({ { "left/a.txt", "alpha" }, { "left/b.txt", "beta" } });
    f.keys("ctrl-a");
    f.keys("f5");
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(f.prompt()->title, "Copy");
    EXPECT_EQ(f.o().modal.surface.input_text, f.right.string());
    // Escape copies nothing.
    f.keys("escape");
    f.settle();
    EXPECT_FALSE(f.prompt());
    EXPECT_TRUE(fs::is_empty(f.right));
    f.keys("f5");
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle() && fs::exists(f.right / "b.txt"); }));
    EXPECT_EQ(slurp(f.right / "a.txt"), "alpha");
    EXPECT_EQ(slurp(f.right / "b.txt"), "beta");
    // The destination is remembered for the next transfer.
    auto workspace = f.workspace->borrow_mut();
    auto history = app::state::read_path_history(workspace->state_db().db(), "transfer", {});
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.front().value, f.right.string());
}

// A read-only archive in the other pane is no place to copy to: F5 opens the prompt without a
// destination instead of refusing one the user never chose.
TEST(WindowPrompts, CopyOptionsOfferNoDestinationWhenTheOtherPaneShowsAReadOnlyArchive)
{
    PromptWindow f;
    f.write({ { "left/a.txt", "alpha" }, { "packed/p.txt", "inside" } });
    ASSERT_EQ(base::testing::run_process("/usr/bin/tar", { "-cf", (f.right / "pack.tar").string(), "-C", (f.place / "packed").string(), "p.txt" })
                  .exit_code,
              0);
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        auto source = app::panels::make_archive_source(app::panels::PanelLocation::local(f.right / "pack.tar"),
                                                       *app::panels::archive_backend_by_id("ostrel.tar"));
        o.navigate_folder(1, app::panels::PanelLocation::archive(source, ""), c);
        o.activate_pane(0, c);
    });
    f.settle();
    f.cursor_on("a.txt");
    f.keys("f5");
    ASSERT_TRUE(f.prompt()) << testing::PrintToString(f.notice_texts());
    EXPECT_EQ(f.prompt()->title, "Copy");
    EXPECT_EQ(f.o().modal.surface.input_text, "");
    EXPECT_TRUE(f.notice_texts().empty());
}

TEST(WindowPrompts, MultipleDestinationsCopyEverySourceIntoEachListedFolder)
{
    PromptWindow f;
    fs::create_directories(f.place / "third");
    f.write({ { "left/a.txt", "alpha" }, { "left/b.txt", "beta" } });
    f.keys("ctrl-a");
    f.keys("f5");
    ASSERT_TRUE(f.prompt());
    f.click("copy-multiple");
    ASSERT_TRUE(f.o().modal.surface.multiple_destinations);
    f.type("; \"" + (f.place / "third").string() + "\"");
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle() && fs::exists(f.place / "third/b.txt"); }))
        << testing::PrintToString(f.notice_texts());
    for (const fs::path& folder : { f.right, f.place / "third" }) {
        EXPECT_EQ(slurp(folder / "a.txt"), "alpha");
        EXPECT_EQ(slurp(folder / "b.txt"), "beta");
    }
    // A list with an empty entry is refused and the prompt stays.
    f.keys("f5");
    f.click("copy-multiple");
    f.type(";;");
    f.keys("enter");
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(f.notice_texts().back(), "Error: Enter a folder for each destination");
}

// Two files that exist in the destination: each answer of the question, given by keys,
// ends with what it says on disk; Cancel and Escape end as cancelled, never as a failure.
TEST(WindowPrompts, EachAnswerToTheConflictQuestion)
{
    struct Case {
        const char* name;
        std::vector<const char*> answers; // per question expected: keys, or the id of a button to click
        const char* a;
        const char* b;
        bool cancelled;
        // What the end says beyond "Operation completed": the files left alone.
        const char* skipped = "";
    };
    const char* both = ". Skipped 2 entries that already exist: a.txt, b.txt";
    const std::vector<Case> cases {
        { "overwrite", { "enter", "enter" }, "new a", "new b", false },
        { "skip", { "right enter", "right enter" }, "old a", "old b", false, both },
        { "overwrite all", { "right right enter" }, "new a", "new b", false },
        { "skip all", { "right right right enter" }, "old a", "old b", false, both },
        { "cancel", { "left enter" }, "old a", "old b", true },
        // Over the progress of the copy, the question's buttons take clicks.
        { "skip and overwrite by clicks", { "conflict:1", "conflict:0" }, "old a", "new b", false,
          ". Skipped 1 entry that already exists: a.txt" },
        { "cancel by click", { "conflict:4" }, "old a", "old b", true },
        { "escape", { "escape" }, "old a", "old b", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PromptWindow f;
        f.write({ { "left/a.txt", "new a" }, { "left/b.txt", "new b" }, { "right/a.txt", "old a" },
            { "right/b.txt", "old b" } });
        f.keys("ctrl-a");
        f.keys("f5");
        f.keys("enter");
        for (const char* answer : c.answers) {
            ASSERT_TRUE(f.wait_for([&] { return f.conflict_open(); }));
            std::string asked = f.conflict_source();
            if (std::string_view(c.name) == "escape") {
                // The window does not close under an open question of a worker.
                EXPECT_FALSE(f.window->simulate_close());
                EXPECT_TRUE(f.conflict_open());
                EXPECT_EQ(f.notice_texts(),
                    std::vector<std::string> {
                        "Error: Respond to or cancel the pending file prompt before closing this window." });
                f.in_window([](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
                    o.notices.dismiss(o.notices.queue().front());
                });
            }
            if (std::string_view(answer).starts_with("conflict:"))
                f.click(answer);
            else
                f.keys(answer);
            // Answered: closed, or already the next file's question.
            EXPECT_TRUE(!f.conflict_open() || f.conflict_source() != asked);
        }
        ASSERT_TRUE(f.wait_for([&] { return f.idle(); }));
        EXPECT_EQ(slurp(f.right / "a.txt"), c.a);
        EXPECT_EQ(slurp(f.right / "b.txt"), c.b);
        EXPECT_EQ(f.o().notices.status_text(),
            c.cancelled ? std::string("Operation cancelled. Completed changes are retained.")
                        : std::string("Operation completed") + c.skipped);
        EXPECT_TRUE(f.notice_texts().empty()) << f.notice_texts().front();
    }
}

} // namespace

namespace {

// An old folder that a Move/Overwrite killed in an earlier run had set aside, whose name the user
// has since given to a file of their own: the next copy into that folder cannot put it back,
// keeps it, and the window says where once the copy ends.
TEST(WindowPrompts, ACopyEndsWithANoticeOfAnOldEntryItsSweepCouldNotPutBack)
{
    PromptWindow f;
    const fs::path aside = f.right / ".ostrel-copy-Aside1";
    f.write({ { "left/a.txt", "alpha" }, { "right/e", "a file of the user's" },
        { "right/.ostrel-copy-Aside1/data/old", "mine" } });
    {
        std::ofstream marker(aside / core::temp_folder_owner_marker, std::ios::binary);
        marker << core::temp_folder_aside_text << "replaced-by 1 2\nname e";
    }
    const auto before_this_run = fs::file_time_type::clock::now() - 1h;
    for (const fs::path& p : { aside / core::temp_folder_owner_marker, aside / "data", aside })
        fs::last_write_time(p, before_this_run);
    (void)core::take_kept_asides(); // what earlier tests of this process kept
    f.cursor_on("a.txt");
    f.keys("f5");
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle() && fs::exists(f.right / "a.txt"); }))
        << testing::PrintToString(f.notice_texts());
    EXPECT_EQ(f.notice_texts(),
        std::vector<std::string> { "Entry Kept: An entry set aside by an interrupted move could not be put back as "
                                   "'e' and was kept at '"
            + (aside / "data").string() + "'" });
    EXPECT_EQ(slurp(aside / "data/old"), "mine");
    EXPECT_EQ(slurp(f.right / "e"), "a file of the user's");
}

} // namespace

// The destination field's suggestion list: hidden until Up/Down, history rows first, the
// highlight stops at the ends, Shift+Delete forgets a history row in the store too, Escape
// hides only the list, and an applied folder row becomes the destination.
TEST(WindowPrompts, DestinationSuggestionsByKeys)
{
    PromptWindow f;
    fs::create_directories(f.right / "r1");
    fs::create_directories(f.right / "r2");
    f.write({ { "left/a.txt", "alpha" }, { "right/note.txt", "not a folder" } });
    {
        auto workspace = f.workspace->borrow_mut();
        app::state::record_path_history(workspace->state_db().db(), "transfer",
            { { "", "/srv/older", std::nullopt, true }, { "", "/srv/newer", std::nullopt, true } }, {});
    }
    auto rows = [&] {
        f.window->draw();
        return f.window->try_find("path-suggestions") ? f.window->text_in("path-suggestions") : std::string();
    };
    const auto& s = f.o().modal.suggestions;
    f.cursor_on("a.txt");
    f.keys("f5");
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(rows(), "");
    f.keys("down");
    ASSERT_TRUE(f.wait_for([&] { return s.completion && !s.completion->job_running(); }));
    // The history (newest first), then the folders that start like the typed name.
    EXPECT_EQ(rows(), "History▸/srv/newer▸/srv/olderFolders▸right/");
    EXPECT_FALSE(s.highlighted);
    f.keys("down down");
    EXPECT_EQ(s.highlighted, 1u);
    (void)f.window->save_png(std::filesystem::path(OSTREL_TEST_ARTEFACT_DIR) / "destination-suggestions.png");
    f.keys("up up up");
    EXPECT_EQ(s.highlighted, 0u);
    f.keys("shift-delete");
    EXPECT_EQ(rows(), "History▸/srv/olderFolders▸right/");
    {
        auto workspace = f.workspace->borrow_mut();
        auto stored = app::state::read_path_history(workspace->state_db().db(), "transfer", {});
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored.front().value, "/srv/older");
    }
    f.keys("escape");
    EXPECT_TRUE(f.prompt());
    EXPECT_EQ(rows(), "");
    // A press in the field shows the hidden list again.
    f.click("modal-input");
    // The history shows at once; the folders come when the listing of the field's folder ends.
    ASSERT_TRUE(f.wait_for([&] { return s.completion && !s.completion->job_running(); }));
    EXPECT_EQ(rows(), "History▸/srv/olderFolders▸right/");
    f.keys("escape");
    EXPECT_TRUE(f.prompt());
    f.keys("escape");
    EXPECT_FALSE(f.prompt());

    // Typing lists the typed folder's folders; Enter applies the highlighted row and
    // leaves the prompt open, the next Enter copies there.
    f.keys("f5");
    f.type("/r");
    ASSERT_TRUE(f.wait_for([&] { return rows().find("r2/") != std::string::npos; }));
    EXPECT_EQ(rows(), "Folders▸r1/▸r2/");
    // A click applies a row too, and the field keeps the keys.
    f.click("destination-suggestion:0");
    EXPECT_EQ(f.o().modal.surface.input_text, (f.right / "r1").string());
    f.keys("backspace");
    ASSERT_TRUE(f.wait_for([&] { return rows() == "Folders▸r1/▸r2/"; }));
    f.keys("down down enter");
    EXPECT_EQ(f.o().modal.surface.input_text, (f.right / "r2").string());
    ASSERT_TRUE(f.prompt());
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle() && fs::exists(f.right / "r2" / "a.txt"); }));
    EXPECT_FALSE(f.prompt());
}

// The New Folder prompt suggests the folders below the pane's folder; Tab takes the first
// one, written relative to the folder, and the new folder is made inside it.
TEST(WindowPrompts, NewFolderSuggestsFoldersRelativeToThePane)
{
    PromptWindow f;
    fs::create_directories(f.left / "sub");
    fs::create_directories(f.left / "second");
    f.write({ { "left/some.txt", "a file" } });
    const auto& s = f.o().modal.suggestions;
    f.keys("f7");
    ASSERT_TRUE(f.prompt());
    f.type("s");
    ASSERT_TRUE(f.wait_for([&] { return s.completion && s.completion->shown_candidates().size() == 2; }));
    f.window->draw();
    EXPECT_EQ(f.window->text_in("path-suggestions"), "Folders▸second/▸sub/");
    f.keys("tab");
    EXPECT_EQ(f.o().modal.surface.input_text, "second/");
    f.type("new");
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle() && fs::is_directory(f.left / "second" / "new"); }));
}

// Turning on "Multiple destinations" quotes a destination holding a separator, in the field
// too, so editing it afterwards still names the one folder the copy goes to.
TEST(WindowPrompts, MultipleDestinationsQuotesTheFieldAsShown)
{
    PromptWindow f;
    fs::create_directories(f.right / "a,b");
    f.write({ { "left/a.txt", "alpha" } });
    f.cursor_on("a.txt");
    f.keys("f5");
    ASSERT_TRUE(f.prompt());
    f.type("/a,b");
    f.click("copy-multiple");
    std::string quoted = "\"" + (f.right / "a,b").string() + "\"";
    EXPECT_EQ(f.o().modal.surface.input_text, quoted);
    f.type("x");
    f.keys("backspace");
    EXPECT_EQ(f.o().modal.surface.input_text, quoted);
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle() && fs::exists(f.right / "a,b" / "a.txt"); }));
}

namespace {

// Go to Folder opens with the pane's path selected: a typed path takes its place.
TEST(WindowPrompts, GoToFolderSelectsTheShownPathSoATypedOneReplacesIt)
{
    app::window::fixtures::PromptWindow f;
    f.keys("alt-d");
    ASSERT_TRUE(f.prompt());
    f.type(f.right.string());
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] {
        const auto* view = const_cast<app::window::Ostrel&>(f.o()).pane_folder_view(0);
        return view && view->location == app::panels::PanelLocation::local(f.right);
    })) << const_cast<app::window::Ostrel&>(f.o()).pane_folder_view(0)->location.to_display_string();
    EXPECT_TRUE(f.notice_texts().empty());
}

} // namespace
