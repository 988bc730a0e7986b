// Archives in the window, driven by real keys on the test platform: Enter opens a ZIP
// file as a folder, and F5, F6, F7 and F8 copy into it, move out of it, create in it and
// delete from it through the window's file operation, ending in a real archive on disk.
#include <gtest/gtest.h>

#include <set>

#include "app/archives/bounded.hpp"
#include "app/archives/opened.hpp"
#include "app/window/operations/archives.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/operations/tests/prompt_fixture.hpp"
#include "archive/api/testing/archive_testing.hpp"
#include "archive/zip/zip_backend.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::window;
using namespace app::window::fixtures;
using app::panels::PanelLocation;

// Every member of the ZIP file: folders as "name/", files as "name=content".
std::set<std::string> members(const fs::path& file)
{
    auto handle = app::archives::make_handle(PanelLocation::local(file), extensions::zip::zip_backend());
    auto listing = app::archives::open_archive_and_list(handle, window_archive_context());
    std::set<std::string> out;
    if (!listing)
        return out;
    for (const auto& [path, node] : (*listing)->nodes)
        out.insert(node.is_dir ? path + "/"
                               : path + "="
                + app::archives::read_file_bounded_16mib(PanelLocation::archive(handle, path), window_archive_context())
                      .value_or("?"));
    return out;
}

struct ArchiveWindow : PromptWindow {
    fs::path zip = place / "left/a.zip";

    ArchiveWindow()
    {
        using archive_api::testing::file_entry;
        using archive_api::testing::folder_entry;
        place.write("left/a.zip", archive_api::testing::create_bytes(extensions::zip::zip_backend(),
                                      { folder_entry("docs"), file_entry("docs/old.txt", "old") })
                                      .value());
        write({ { "right/r.txt", "from right" } });
    }
    std::vector<std::string> names(std::size_t pane)
    {
        std::vector<std::string> out;
        in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>&) {
            if (const auto* view = self.pane_folder_view(pane))
                for (const auto& entry : *view->entries)
                    out.push_back(entry.name);
        });
        return out;
    }
    void cursor_in(std::size_t pane, std::string_view name)
    {
        in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>&) {
            app::panels::FolderView* view = self.pane_folder_view(pane);
            for (std::size_t i = 0; view && i < view->entries->size(); ++i)
                if ((*view->entries)[i].name == name)
                    view->cursor = i;
        });
    }
    bool shows(std::size_t pane, std::string_view name)
    {
        auto listed = names(pane);
        return std::find(listed.begin(), listed.end(), name) != listed.end();
    }
    bool pane_in_archive(std::size_t pane)
    {
        bool inside = false;
        in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>&) {
            const auto* view = self.pane_folder_view(pane);
            inside = view && view->location.as_archive();
        });
        return inside;
    }
};

TEST(ArchiveWindow, KeysCopyIntoMoveOutOfCreateInAndDeleteFromAZipFile)
{
    ArchiveWindow f;
    f.cursor_in(0, "a.zip");
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.pane_in_archive(0) && f.shows(0, "docs"); }));

    // F5 from the other pane copies into the archive's root.
    f.keys("tab");
    f.cursor_in(1, "r.txt");
    f.keys("f5");
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(f.prompt()->title, "Copy");
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle() && f.shows(0, "r.txt"); })) << testing::PrintToString(f.notice_texts());
    EXPECT_EQ(members(f.zip), (std::set<std::string> { "docs/", "docs/old.txt=old", "r.txt=from right" }));

    // The same copy again meets the member: the question comes, Skip keeps the member.
    f.place.write("right/r.txt", "changed");
    f.keys("f5");
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.conflict_open(); }));
    EXPECT_EQ(f.conflict_source(), (f.right / "r.txt").string());
    f.keys("right enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle(); }));
    EXPECT_TRUE(members(f.zip).count("r.txt=from right"));

    // F7 inside the archive makes a folder member.
    f.keys("tab");
    f.keys("f7");
    ASSERT_TRUE(f.prompt());
    f.type("made");
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle() && f.shows(0, "made"); })) << testing::PrintToString(f.notice_texts());
    EXPECT_TRUE(members(f.zip).count("made/"));

    // Shift+F6 gives a member a new name inside its archive.
    f.cursor_in(0, "r.txt");
    f.keys("shift-f6");
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(f.o().modal.surface.input_text, "r.txt");
    f.keys("backspace backspace backspace backspace backspace");
    f.type("s.txt");
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle() && f.shows(0, "s.txt"); })) << testing::PrintToString(f.notice_texts());
    EXPECT_EQ(members(f.zip), (std::set<std::string> { "docs/", "docs/old.txt=old", "made/", "s.txt=from right" }));
    f.cursor_in(0, "s.txt");
    f.keys("shift-f6");
    f.keys("backspace backspace backspace backspace backspace");
    f.type("r.txt");
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle() && f.shows(0, "r.txt"); })) << testing::PrintToString(f.notice_texts());

    // F8 on a member asks, then deletes it from the archive (an archive has no trash).
    f.cursor_in(0, "r.txt");
    f.keys("f8");
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(f.prompt()->title, "Delete Archive Entries");
    // The question starts on Cancel: Enter keeps the member, Tab moves to "Delete Entries".
    f.keys("enter");
    EXPECT_FALSE(f.prompt());
    f.settle();
    EXPECT_TRUE(members(f.zip).count("r.txt=from right"));
    f.keys("f8");
    ASSERT_TRUE(f.prompt());
    f.keys("tab enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle() && !f.shows(0, "r.txt"); })) << testing::PrintToString(f.notice_texts());
    EXPECT_EQ(members(f.zip), (std::set<std::string> { "docs/", "docs/old.txt=old", "made/" }));

    // F5 copies a folder member out and leaves the archive as it was.
    f.cursor_in(0, "docs");
    f.keys("f5");
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(f.prompt()->title, "Extract Archive");
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle() && fs::exists(f.right / "docs/old.txt"); }))
        << testing::PrintToString(f.notice_texts());
    EXPECT_EQ(members(f.zip), (std::set<std::string> { "docs/", "docs/old.txt=old", "made/" }));
    fs::remove_all(f.right / "docs");

    // F6 moves a folder member out into the other pane's folder and out of the archive.
    f.cursor_in(0, "docs");
    f.keys("f6");
    ASSERT_TRUE(f.prompt());
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle() && !f.shows(0, "docs"); })) << testing::PrintToString(f.notice_texts());
    EXPECT_EQ(slurp(f.right / "docs/old.txt"), "old");
    EXPECT_EQ(members(f.zip), (std::set<std::string> { "made/" }));
    EXPECT_TRUE(f.notice_texts().empty()) << testing::PrintToString(f.notice_texts());
}

} // namespace

namespace {

// A ZIP file whose member is encrypted with "pw", for the password question.
struct LockedArchiveWindow : ArchiveWindow {
    LockedArchiveWindow()
    {
        using archive_api::testing::file_entry;
        place.write("left/locked.zip", archive_api::testing::create_bytes(extensions::zip::zip_backend(),
                                           { file_entry("secret.txt", "hidden") }, { { "password", "pw" } })
                                           .value());
        refresh();
    }
    const app::dialogs::UnlockArchiveModal* question()
    {
        const auto& state = o().modal.surface.state;
        return state ? std::get_if<app::dialogs::UnlockArchiveModal>(&*state) : nullptr;
    }
    // Enter on the encrypted archive: its listing needs no password.
    void open_locked()
    {
        cursor_in(0, "locked.zip");
        keys("enter");
        ASSERT_TRUE(wait_for([&] { return pane_in_archive(0) && shows(0, "secret.txt"); }));
    }
    // F5 on the encrypted member into the other pane, accepted: the job runs and asks.
    void copy_member_out()
    {
        cursor_in(0, "secret.txt");
        keys("f5");
        ASSERT_TRUE(prompt());
        keys("enter");
        ASSERT_TRUE(wait_for([&] { return question() != nullptr; })) << testing::PrintToString(notice_texts());
    }
};

TEST(ArchiveWindow, EncryptedMemberAsksForThePasswordAgainWhenWrongAndCopiesWithTheRightOne)
{
    LockedArchiveWindow f;
    ASSERT_NO_FATAL_FAILURE(f.open_locked());

    ASSERT_NO_FATAL_FAILURE(f.copy_member_out());
    EXPECT_EQ(f.question()->archive, (f.place / "left/locked.zip").string());
    EXPECT_EQ(f.question()->detail, "secret.txt");
    EXPECT_FALSE(f.question()->wrong_password);
    // Typed characters stay in the question, masked; Backspace takes the last one back.
    f.keys("w r o n g x backspace");
    EXPECT_EQ(f.question()->password.view(), "wrong");
    EXPECT_TRUE(f.o().modal.surface.input_text.empty());
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.question() && f.question()->wrong_password; }));
    EXPECT_TRUE(f.question()->password.empty());
    EXPECT_FALSE(fs::exists(f.right / "secret.txt"));

    f.keys("p w enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle(); }));
    EXPECT_EQ(slurp(f.right / "secret.txt"), "hidden");
    EXPECT_FALSE(f.question());
    EXPECT_TRUE(f.notice_texts().empty()) << testing::PrintToString(f.notice_texts());

    // Within the password cache time the next copy of that archive does not ask.
    fs::remove(f.right / "secret.txt");
    f.cursor_in(0, "secret.txt");
    f.keys("f5");
    ASSERT_TRUE(f.prompt());
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.idle() || f.question(); }));
    EXPECT_FALSE(f.question());
    ASSERT_TRUE(f.wait_for([&] { return f.idle(); }));
    EXPECT_EQ(slurp(f.right / "secret.txt"), "hidden");
}

TEST(ArchiveWindow, EscapeOrACancelledJobEndsThePasswordQuestionAsCancelledWithNothingWritten)
{
    LockedArchiveWindow f;
    ASSERT_NO_FATAL_FAILURE(f.open_locked());

    // Escape: the question closes and the copy ends cancelled, not failed.
    ASSERT_NO_FATAL_FAILURE(f.copy_member_out());
    f.keys("p escape");
    ASSERT_TRUE(f.wait_for([&] { return f.idle(); }));
    EXPECT_FALSE(f.question());
    EXPECT_EQ(f.o().notices.status_text(), app::operations::cancelled_status);
    EXPECT_TRUE(f.notice_texts().empty()) << testing::PrintToString(f.notice_texts());
    EXPECT_FALSE(fs::exists(f.right / "secret.txt"));

    // The job cancelled from elsewhere: its open question goes away with it.
    f.in_window([](Ostrel& self, gui::Window&, gui::Context<Ostrel>&) { self.notices.set_status_text(""); });
    ASSERT_NO_FATAL_FAILURE(f.copy_member_out());
    f.in_window([](Ostrel& self, gui::Window&, gui::Context<Ostrel>&) { self.operation->cancel.set(); });
    ASSERT_TRUE(f.wait_for([&] { return f.idle() && !f.question(); }));
    EXPECT_EQ(f.o().notices.status_text(), app::operations::cancelled_status);
    EXPECT_FALSE(fs::exists(f.right / "secret.txt"));
    EXPECT_FALSE(f.o().modal.surface.state);
}

TEST(ArchiveWindow, F4EditsAMemberAndCtrlSWritesItBackIntoTheArchiveAskingWhenItChangedOutside)
{
    ArchiveWindow f;
    f.cursor_in(0, "a.zip");
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.pane_in_archive(0) && f.shows(0, "docs"); }));
    f.cursor_in(0, "docs");
    f.keys("enter");
    ASSERT_TRUE(f.wait_for([&] { return f.shows(0, "old.txt"); }));
    f.cursor_in(0, "old.txt");
    f.keys("f4");
    auto document = [&]() -> const app::editor::EditorDocument* {
        const auto* tab = f.o().panes.panes[0].active_tab();
        return tab && tab->editor_id() ? f.o().editors.documents.find(*tab->editor_id()) : nullptr;
    };
    ASSERT_TRUE(f.wait_for([&] { return document() != nullptr; })) << testing::PrintToString(f.notice_texts());
    EXPECT_FALSE(document()->read_only);
    EXPECT_EQ(document()->path.filename(), "old.txt");
    EXPECT_EQ(document()->view.read(f.cx.app()).text().to_string(), "old");
    // The session keeps the tab as the member's location.
    const auto* saved = std::get_if<app::state::FileTab>(&f.o().panes.panes[0].active_tab()->saved);
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(std::holds_alternative<app::state::SavedLocation::Archive>(saved->path.value));

    f.type("new ");
    EXPECT_TRUE(app::editor::has_unsaved_changes(*document(), f.cx.app()));
    f.keys("ctrl-s");
    ASSERT_TRUE(f.wait_for([&] { return !document()->saving && members(f.zip).count("docs/old.txt=new old"); }))
        << testing::PrintToString(members(f.zip));
    EXPECT_EQ(members(f.zip), (std::set<std::string> { "docs/", "docs/old.txt=new old" }));
    EXPECT_FALSE(app::editor::has_unsaved_changes(*document(), f.cx.app()));
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(f.zip.parent_path()))
        beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string> { "a.zip" }) << "no temporary file stays";

    // Another program rewrites the member while the editor has edits: Ctrl+S asks, and
    // nothing is written until "Yes".
    f.type("more ");
    // No draft keeps a member's unsaved text, so closing the window would ask about it.
    app::commands::CloseFacts facts;
    describe_editors_for_close(f.o(), facts, f.cx.app());
    EXPECT_TRUE(facts.other_unsaved_changes);
    EXPECT_FALSE(facts.dirty_text_drafts);
    f.place.write("left/outside.zip", archive_api::testing::create_bytes(extensions::zip::zip_backend(),
                                          { archive_api::testing::folder_entry("docs"),
                                            archive_api::testing::file_entry("docs/old.txt", "theirs") })
                                          .value());
    fs::rename(f.place / "left/outside.zip", f.zip);
    f.keys("ctrl-s");
    ASSERT_TRUE(f.wait_for([&] {
        const auto& state = f.o().modal.surface.state;
        return state && std::holds_alternative<app::dialogs::ExternalChangeModal>(*state);
    }));
    EXPECT_TRUE(std::get<app::dialogs::ExternalChangeModal>(*f.o().modal.surface.state).exists);
    EXPECT_EQ(members(f.zip), (std::set<std::string> { "docs/", "docs/old.txt=theirs" }));
    f.in_window([](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) { answer_external_change(o, 0, w, c); });
    ASSERT_TRUE(f.wait_for([&] { return members(f.zip).count("docs/old.txt=new more old"); }))
        << testing::PrintToString(members(f.zip));
    ASSERT_TRUE(f.wait_for([&] { return !document()->saving; }));

    // While the editor is clean, a change from outside is read again.
    f.place.write("left/outside.zip", archive_api::testing::create_bytes(extensions::zip::zip_backend(),
                                          { archive_api::testing::folder_entry("docs"),
                                            archive_api::testing::file_entry("docs/old.txt", "reread") })
                                          .value());
    fs::rename(f.place / "left/outside.zip", f.zip);
    ASSERT_TRUE(f.wait_for([&] {
        f.cx.advance_clock(std::chrono::milliseconds(500));
        return document()->view.read(f.cx.app()).text().to_string() == "reread";
    }));
    EXPECT_FALSE(app::editor::has_unsaved_changes(*document(), f.cx.app()));
}

} // namespace
