// An extension's workspace edit in the test window, with the real language host running the
// "words" fixture: its command's edit goes into the open editor as an edit that undoes, into a
// closed file on disk and into a new file, inside the folder the user trusts; outside trust
// only open editors could change, so the edit is refused whole and nothing changes. A rename
// the host answers goes into the open editor, whose file waits for the save.
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "app/prompts/prompt_action.hpp"
#include "app/window/editor/rename.hpp"
#include "app/window/language/language_commands.hpp"
#include "app/window/language/tests/language_host_fixture.hpp"
#include "app/window/extensions/vscode_extensions.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;
using app::language::Json;
using fixtures::LanguageWindow;
using fixtures::settle_long;

std::string read_file(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct SignedFolder {
    LanguageWindow t { std::vector<std::string> { "words" } };
    fs::path folder { fs::canonical(t.w.place.path()) / "project" };
    fs::path file { folder / "a.txt" };

    explicit SignedFolder(bool trusted)
    {
        fs::create_directories(folder);
        std::ofstream(file) << "one two\n";
        std::ofstream(folder / "log.txt") << "first\n";
        if (trusted)
            t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.settings.settings.trusted_folders.push_back(folder); });
    }
    // Runs the command and waits for its status.
    std::string run(const char* command)
    {
        EXPECT_TRUE(settle_long(t.w, [&] { return language_host_offers_command(t.ostrel(), command); })) << command;
        t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
            o.notices.set_status_text("");
            run_vscode_command(o, fmt::format("vscode:ostrel-tests.words:{}", command), window, c);
        });
        settle_long(t.w, [&] { return !t.command_waits(); });
        return t.status();
    }
};

TEST(LanguageWorkspaceEdits, ACommandsEditChangesTheOpenEditorWithUndoAClosedFileAndANewOneInTheTrustedFolder)
{
    SignedFolder s(true);
    ASSERT_TRUE(s.t.open(s.file)) << "the language host started for the text file";
    ASSERT_EQ(s.run("words.sign"), "signed");
    EXPECT_EQ(s.t.text(), "signed: one two\n-- signed") << "the editor took both edits, the second at the first one's version";
    EXPECT_EQ(read_file(s.file), "one two\n") << "an open file is the editor's to save";
    EXPECT_EQ(read_file(s.folder / "log.txt"), "signed\nfirst\n");
    EXPECT_EQ(read_file(s.folder / "signature.txt"), "by words\n");
    // The host's copy follows the answer: it counts the words the editor shows.
    EXPECT_EQ(s.run("words.count"), "5 words");

    s.t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>&) {
        o.editors.documents.find(s.t.id)->view.update(s.t.w.cx.app(),
            [&](app::editor::EditorState& e, gui::Context<app::editor::EditorState>& c) { e.undo_redo(ui_base::input::state::UndoDirection::Undo, window, c); });
    });
    EXPECT_EQ(s.t.text(), "one two\n-- signed") << "one undo takes the last edit back";
    // A count that ran before the undo reached the host is dropped (no status): asked again.
    std::string counted;
    for (int i = 0; i < 5 && counted != "4 words"; ++i)
        counted = s.run("words.count");
    EXPECT_EQ(counted, "4 words");
}

// Typing that reaches the host as one change leaves the editor's count of versions ahead of
// the host's: the edits of a command, and the typing after them, must still meet the host at
// the text the editor shows.
TEST(LanguageWorkspaceEdits, TypingAroundACommandsEditsKeepsTheHostsCopyOfTheText)
{
    SignedFolder s(true);
    ASSERT_TRUE(s.t.open(s.file)) << "the language host started for the text file";
    s.t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        for (const char* typed : { "three\n", "four\n" }) {
            s.t.type(o, window, typed);
            sync_editor_document(o, s.t.id, c.app());
        }
    });
    ASSERT_EQ(s.run("words.sign"), "signed") << "the second edit names the version the first one's answer gave";
    EXPECT_EQ(s.t.text(), "signed: one two\nthree\nfour\n-- signed");
    // Each in its own frame, so each is a change of its own.
    for (const char* typed : { " five", " six" })
        s.t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>&) { s.t.type(o, window, typed); });
    EXPECT_EQ(s.t.text(), "signed: one two\nthree\nfour\n-- signed five six");
    EXPECT_EQ(s.run("words.count"), "9 words") << "the host took the typing after the edits";
}

TEST(LanguageWorkspaceEdits, OutsideTrustAnEditOfAClosedFileIsRefusedWhole)
{
    SignedFolder s(false);
    ASSERT_TRUE(s.t.open(s.file)) << "the language host started for the text file";
    EXPECT_EQ(s.run("words.sign"), "not signed");
    EXPECT_EQ(s.t.text(), "one two\n") << "the open editor kept its text";
    EXPECT_EQ(read_file(s.folder / "log.txt"), "first\n");
    EXPECT_FALSE(fs::exists(s.folder / "signature.txt"));
    EXPECT_EQ(s.run("words.count"), "2 words");
}

TEST(LanguageWorkspaceEdits, AHostsRenameChangesTheOpenEditorAndLeavesItsFileToTheSave)
{
    SignedFolder s(true);
    std::ofstream(s.file) << "one two one\n";
    ASSERT_TRUE(s.t.open(s.file)) << "the language host started for the text file";
    s.t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.notices.set_status_text("");
        auto [uri, version] = sync_editor_document(o, s.t.id, c.app());
        send_symbol_rename(o, app::prompts::SendSymbolRename { { s.t.id, uri, version, 0, 0 }, "uno" }, c);
    });
    ASSERT_TRUE(settle_long(s.t.w, [&] { return !s.t.status().empty(); }));
    EXPECT_EQ(s.t.status(), "Renamed symbol in 1 file(s)");
    EXPECT_EQ(s.t.text(), "uno two uno\n") << "the host's files, with the digest of the text they were made for";
    EXPECT_EQ(read_file(s.file), "one two one\n") << "an open file is the editor's to save";
}

} // namespace
