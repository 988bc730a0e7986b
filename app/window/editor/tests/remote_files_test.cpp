// Files of a saved connection in the window, on a real FTP server: F4 opens one for editing,
// Ctrl+S writes it back over the version that was read, and a save meets a file another
// client changed, or a connection whose settings changed, with its refusal and the edits kept;
// an archive on the server opens as a folder whose members read, and F3 on a folder counts
// what it holds.
#include <gtest/gtest.h>

#include "archive/api/testing/archive_testing.hpp"
#include "archive/zip/zip_backend.hpp"

#include "app/remote/connections.hpp"
#include "app/remote/profiles.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/operations/folder_sizes.hpp"
#include "app/window/operations/tests/prompt_fixture.hpp"
#include "remote/api/testing/vsftpd_server.hpp"

namespace {

namespace fs = std::filesystem;
using app::window::Ostrel;
using app::window::fixtures::PromptWindow;
using app::window::fixtures::slurp;

app::settings::remote::Profile ftp_profile(const remote_testing::VsftpdServer& server)
{
    return app::window::fixtures::ftp_profile(server, "Files");
}

// A refusal is followed by the server's own reason, which each server words its own way.
constexpr std::string_view file_changed = "Could Not Save File: The remote file changed. Your edits are still open.";
constexpr std::string_view connection_changed = "Could Not Save File: The remote connection changed. Your edits are still open.";
bool last_notice_starts_with(const std::vector<std::string>& notices, std::string_view expected)
{
    return !notices.empty() && notices.back().starts_with(expected);
}

struct RemoteFiles : testing::Test {
    remote_testing::VsftpdServer server;
    PromptWindow f;

    void SetUp() override
    {
        ASSERT_EQ(server.error(), "");
        server.put("notes.txt", "hello\n");
        namespace archive = archive_api::testing;
        server.put("bundle.zip", archive::create_bytes(extensions::zip::zip_backend(),
                                                       { archive::file_entry("inner/a.txt", "inside the zip\n"),
                                                         archive::file_entry("b.txt", "second") })
                                     .value());
        server.put("docs/one.txt", "123");
        server.put("docs/deeper/two.txt", "45678");
        // After the window's start, which sets the saved connections from its own settings.
        app::remote::connections().update({ ftp_profile(server) }, "/config");
        f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            o.navigate_folder(0, app::panels::PanelLocation::provider(app::remote::connection_location(ftp_profile(server))), c);
        });
        ASSERT_TRUE(f.wait_for([&] { return listed("notes.txt"); })) << testing::PrintToString(f.notice_texts());
    }
    void TearDown() override { app::remote::connections().update({}, "/config"); }

    bool listed(std::string_view name) { return f.listed(name); }
    const app::editor::EditorDocument* document()
    {
        const app::state::PaneTab* tab = f.o().panes.panes[0].active_tab();
        return tab && tab->editor_id() ? f.o().editors.documents.find(*tab->editor_id()) : nullptr;
    }
    std::string text() { return document()->view.read(f.cx.app()).text().to_string(); }
    bool unsaved() { return app::editor::has_unsaved_changes(*document(), f.cx.app()); }
    // Longer than one wait: a sanitized window and a server on a busy machine.
    template <typename F> bool wait_long(F done)
    {
        for (int i = 0; i < 10 && !done(); ++i)
            f.wait_for(done);
        return done();
    }
    void save()
    {
        f.keys("ctrl-s");
        ASSERT_TRUE(f.wait_for([&] { return !document()->saving; }));
    }
};

TEST_F(RemoteFiles, F4EditsTheFileAndCtrlSWritesItBackOnTheServer)
{
    f.cursor_on("notes.txt");
    f.keys("f4");
    ASSERT_TRUE(f.wait_for([&] { return document() != nullptr; })) << testing::PrintToString(f.notice_texts());
    EXPECT_EQ(text(), "hello\n");
    EXPECT_FALSE(document()->read_only);
    f.window->draw();
    f.type("more ");
    save();
    EXPECT_EQ(slurp(server.files() / "notes.txt"), "more hello\n") << testing::PrintToString(f.notice_texts());
    EXPECT_FALSE(unsaved());
    // The next save goes over the version the first one made.
    f.type("and ");
    save();
    EXPECT_EQ(slurp(server.files() / "notes.txt"), "more and hello\n") << testing::PrintToString(f.notice_texts());
    EXPECT_TRUE(f.notice_texts().empty()) << testing::PrintToString(f.notice_texts());
}

TEST_F(RemoteFiles, ASaveOverAChangeOnTheServerOrAChangedConnectionIsRefusedAndTheEditsStay)
{
    f.cursor_on("notes.txt");
    f.keys("f4");
    ASSERT_TRUE(f.wait_for([&] { return document() != nullptr; }));
    f.window->draw();
    // Another client writes the file after it was read.
    server.put("notes.txt", "theirs, longer\n");
    f.type("mine ");
    save();
    EXPECT_EQ(slurp(server.files() / "notes.txt"), "theirs, longer\n");
    EXPECT_TRUE(unsaved());
    EXPECT_EQ(text(), "mine hello\n");
    EXPECT_PRED2(last_notice_starts_with, f.notice_texts(), file_changed);
    // The notice holds the keys until its OK.
    auto ok_notices = [&] {
        f.in_window([](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            while (!o.notices.empty())
                o.dismiss_oldest_notice(c);
        });
    };
    ok_notices();

    // The connection was renamed, or now signs in as someone else, since the file was read:
    // nothing goes to the server.
    struct Change {
        const char* what;
        void (*apply)(app::settings::remote::Profile&);
    };
    const Change changes[] = {
        { "renamed", [](app::settings::remote::Profile& p) { p.name = "Files elsewhere"; } },
        { "another user", [](app::settings::remote::Profile& p) { p.user = "someone-else"; } },
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        auto changed = ftp_profile(server);
        change.apply(changed);
        app::remote::connections().update({ changed }, "/config");
        save();
        EXPECT_EQ(slurp(server.files() / "notes.txt"), "theirs, longer\n");
        EXPECT_TRUE(unsaved());
        EXPECT_EQ(text(), "mine hello\n");
        EXPECT_PRED2(last_notice_starts_with, f.notice_texts(), connection_changed);
        ok_notices();
    }
}

// A read for viewing, after another client changed the file, leaves the editor's version as
// it was: its save still meets that change.
TEST_F(RemoteFiles, AViewReadAfterAnotherClientsChangeDoesNotLetTheEditorOverwriteIt)
{
    f.cursor_on("notes.txt");
    f.keys("f4");
    ASSERT_TRUE(wait_long([&] { return document() != nullptr; })) << testing::PrintToString(f.notice_texts());
    std::uint64_t editing = document()->id;
    f.window->draw();
    f.type("mine ");
    server.put("notes.txt", "theirs\n");

    // F3 on the same file in the other pane.
    auto root = app::panels::PanelLocation::provider(app::remote::connection_location(ftp_profile(server)));
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.navigate_folder(1, root, c);
        o.activate_pane(1, c);
    });
    auto cursor_in_other_pane = [&] {
        bool found = false;
        f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
            app::panels::FolderView* view = o.pane_folder_view(1);
            for (std::size_t i = 0; view && i < view->entries->size(); ++i)
                if ((*view->entries)[i].name == "notes.txt") {
                    view->cursor = i;
                    found = true;
                }
        });
        return found;
    };
    ASSERT_TRUE(wait_long(cursor_in_other_pane));
    f.keys("f3");
    auto viewed = [&]() -> const app::editor::EditorDocument* {
        const app::state::PaneTab* tab = f.o().panes.panes[1].active_tab();
        return tab && tab->editor_id() ? f.o().editors.documents.find(*tab->editor_id()) : nullptr;
    };
    ASSERT_TRUE(wait_long([&] { return viewed() != nullptr; })) << testing::PrintToString(f.notice_texts());
    EXPECT_TRUE(viewed()->read_only);
    EXPECT_NE(viewed()->id, editing);

    // Ctrl+S saves the active pane's editor.
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { o.activate_pane(0, c); });
    ASSERT_EQ(document()->id, editing);
    save();
    EXPECT_EQ(slurp(server.files() / "notes.txt"), "theirs\n");
    EXPECT_TRUE(unsaved());
    EXPECT_PRED2(last_notice_starts_with, f.notice_texts(), file_changed);
}

// Enter on an archive on the server lists its members, read from the server where the
// archive reader asks; F3 shows a member's text.
TEST_F(RemoteFiles, AnArchiveOnTheServerOpensAsAFolderAndItsMembersRead)
{
    f.cursor_on("bundle.zip");
    f.keys("enter");
    ASSERT_TRUE(wait_long([&] { return listed("inner") && listed("b.txt"); })) << testing::PrintToString(f.notice_texts());
    bool in_archive = false;
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { in_archive = o.pane_folder_view(0)->location.as_archive(); });
    EXPECT_TRUE(in_archive);
    f.cursor_on("inner");
    f.keys("enter");
    ASSERT_TRUE(wait_long([&] { return listed("a.txt"); })) << testing::PrintToString(f.notice_texts());
    f.cursor_on("a.txt");
    f.keys("f3");
    ASSERT_TRUE(wait_long([&] { return document() != nullptr; })) << testing::PrintToString(f.notice_texts());
    EXPECT_EQ(text(), "inside the zip\n");
    EXPECT_TRUE(document()->read_only);
}

// F3 on a folder of the connection adds up every file below it, at every depth.
TEST_F(RemoteFiles, F3OnAFolderOfTheConnectionCountsEveryFileBelowIt)
{
    f.cursor_on("docs");
    f.keys("f3");
    std::optional<app::panels::PanelLocation> docs;
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        const app::panels::FolderView* view = o.pane_folder_view(0);
        docs = (*view->entries)[view->cursor].location;
    });
    ASSERT_TRUE(docs && docs->as_provider());
    auto counted = [&]() -> std::optional<std::pair<std::uint64_t, bool>> {
        const auto& cache = f.o().folder_sizes.cache;
        auto found = cache.find(*docs);
        if (found == cache.end() || f.o().folder_sizes.job)
            return std::nullopt;
        return std::pair { found->second.size, found->second.incomplete };
    };
    ASSERT_TRUE(wait_long([&] { return counted().has_value(); })) << testing::PrintToString(f.notice_texts());
    EXPECT_EQ(counted(), (std::pair<std::uint64_t, bool> { 8, false }));
}

} // namespace
