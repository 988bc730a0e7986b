// Rename Symbol against the scripted language server: prepareRename's answer (its range, its
// placeholder or the word at the cursor) is the prompt's selected text; the accepted name goes
// to the server trimmed; its workspace edit changes the open editor, a closed file and a file
// it renames first, whose open editor moves to the new name; a file operation under an open tab
// that cannot follow refuses the whole edit.
#include <gtest/gtest.h>

#include <fstream>

#include "app/dialogs/modal_state.hpp"
#include "app/viewers/hex_buffer.hpp"
#include "app/viewers/hex_file.hpp"
#include "app/viewers/hex_view.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/operations/archives.hpp"
#include "app/window/viewers/viewers.hpp"
#include "app/window/editor/tests/served_editor.hpp"
#include "base/file_uri.hpp"
#include "base/testing/temp_dir.hpp"
#include "ui-components/notification/notification_list.hpp"
#include "ui-components/notification/window_notifications.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;
using app::language::Json;
using app::window::fixtures::ServedEditor;

// Builds a protocol range within one line, counted from 0, with the end exclusive. In "export
// const count = 1;" the word "count" takes characters 13 to 17, so range(0, 13, 18) covers it.
Json range(int line, int a, int b)
{
    return Json { { "start", { { "line", line }, { "character", a } } }, { "end", { { "line", line }, { "character", b } } } };
}

// A file that can't be opened reads as an empty string, so a missing file fails a comparison with
// its expected text instead of throwing.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Null both when no modal is open and when the open one is of another kind. The pointer leads into
// the modal surface's own state, so fetch it again after keys that may close or replace the
// prompt.
const app::dialogs::TextPromptModal* prompt_of(const Ostrel& ostrel)
{
    const auto& state = ostrel.modal.surface.state;
    return state ? std::get_if<app::dialogs::TextPromptModal>(&*state) : nullptr;
}

// A refused edit is told in a card of the window's notification list (title, message), not
// in a notice that holds the window.
std::vector<std::pair<std::string, std::string>> cards_of(app::window::fixtures::OpenWindow& w)
{
    // The strings are copied out, so the result stays usable after the window update ends.
    std::vector<std::pair<std::string, std::string>> out;
    (void)w.handle.update(w.cx.app(), [&](gui::Window& window, gui::App& app) {
        // A window that has no list yet gives no cards, which lets the waits below poll this
        // before the first refusal arrives.
        if (auto list = ui_components::notification::window_notifications(window, app))
            for (const auto& entry : list->read(app).queue().entries()) {
                const auto& shown = entry.item.entity.read(app);
                out.emplace_back(shown.title.value_or(""), shown.message.value_or(""));
            }
    });
    return out;
}

// prepareProvider announces that the server answers textDocument/prepareRename, the request whose
// answer fills the prompt.
const Json capabilities { { "textDocumentSync", 2 }, { "renameProvider", { { "prepareProvider", true } } } };
// ASCII throughout, so the byte offset given to the editor and the character sent to the server
// are the same number. The caret at 15 stands between the "o" and the "u" of "count".
const std::string served_text = "export const count = 1;\n";

// The served editor with its caret inside "count", and Rename Symbol run.
void start_rename(ServedEditor& served)
{
    // The caret is placed and the command run within one update, so the command starts from the
    // new caret.
    served.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        o.editors.documents.find(served.id)->view.update(c.app(), [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& ec) {
            s.move_to(::text::ByteCount(15), false, ec);
        });
        run_command(o, "rename-symbol", window, c);
    });
    // The result of the wait is not checked here; each caller asserts the prompt itself before it
    // types.
    fixtures::settle_long(served.w, [&] { return prompt_of(served.ostrel()) != nullptr; });
}

TEST(RenameSymbol, ThePromptOffersWhatPrepareRenameAnswersSelected)
{
    struct Case {
        Json answer;
        std::string offered;
        const char* what;
    };
    // The answers take the three shapes the protocol allows. "countOf" appears nowhere in the
    // text, so offering it proves that the placeholder wins over the text of its range; the last
    // case carries no range, and "count" has to be found around the caret.
    const Case cases[] = {
        { range(0, 13, 18), "count", "a range: its text" },
        { Json { { "range", range(0, 13, 18) }, { "placeholder", "countOf" } }, "countOf", "a placeholder" },
        { Json { { "defaultBehavior", true } }, "count", "the default: the word at the cursor" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The scripted answer is fixed when the served editor is built, so each case gets its own
        // window and server.
        app::window::fixtures::OpenWindow w;
        ServedEditor served(w, capabilities, Json { { "textDocument/prepareRename", c.answer } }, served_text);
        // Has to come before start_rename, which looks the document up by this id and uses the
        // result without a check.
        ASSERT_NE(served.id, 0u);
        start_rename(served);
        const auto* prompt = prompt_of(served.ostrel());
        ASSERT_TRUE(prompt);
        EXPECT_EQ(prompt->title, "Rename Symbol");
        EXPECT_EQ(prompt->message, "Enter the new name for this symbol across the project.");
        EXPECT_EQ(served.ostrel().modal.surface.input_text, c.offered);
        auto asked = served.requests("textDocument/prepareRename");
        // An ASSERT, since the next line indexes the first request.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0]["position"], (Json { { "line", 0 }, { "character", 15 } }));
        // Typing replaces the whole offered text.
        w.window.simulate_keystrokes("x");
        // If the offered text were not selected, its letters would remain beside the typed "x" and
        // this wait would not be met.
        fixtures::settle_long(w, [&] { return served.ostrel().modal.surface.input_text == "x"; });
        EXPECT_EQ(served.ostrel().modal.surface.input_text, "x");
    }
}

TEST(RenameSymbol, TheEditRenamesAFileFirstItsOpenEditorFollowsAndEveryFileChanges)
{
    app::window::fixtures::OpenWindow w;
    // The paths are compared as written with those the editors hold, so symbolic links in the
    // temporary folder's path are resolved first.
    fs::path root = fs::canonical(w.place.path());
    fs::path a = root / "a.ts", b = root / "b.ts", c = root / "c.ts", d = root / "d.ts";
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before anything reads the file.
    std::ofstream(b) << "import { count } from './a';\n";
    std::ofstream(c) << "count;\n";
    auto uri = [](const fs::path& p) { return *base::path_to_file_uri(p); };
    // documentChanges is an ordered list: the last entry edits d.ts, which exists only once the
    // entry before it has renamed c.ts. In b.ts "import { " takes 9 characters, so "count" is at 9
    // to 14. A null version ties an edit to no particular version of its document.
    Json edit { { "documentChanges",
        Json::array({ Json { { "textDocument", { { "uri", uri(a) }, { "version", nullptr } } }, { "edits", Json::array({ { { "range", range(0, 13, 18) }, { "newText", "total" } } }) } },
            Json { { "textDocument", { { "uri", uri(b) }, { "version", nullptr } } }, { "edits", Json::array({ { { "range", range(0, 9, 14) }, { "newText", "total" } } }) } },
            Json { { "kind", "rename" }, { "oldUri", uri(c) }, { "newUri", uri(d) } },
            Json { { "textDocument", { { "uri", uri(d) }, { "version", nullptr } } }, { "edits", Json::array({ { { "range", range(0, 0, 5) }, { "newText", "total" } } }) } } }) } };
    ServedEditor served(w, capabilities, Json { { "textDocument/prepareRename", range(0, 13, 18) }, { "textDocument/rename", edit } }, served_text);
    ASSERT_NE(served.id, 0u);
    // c.ts open in the other pane, then back to a.ts.
    std::uint64_t moved = 0;
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) { open_editor_file(o, 1, c, false, window, cx); });
    // The editor is looked for until it turns up among the open documents, with 0 meaning not
    // found yet. Its id is kept because the path is about to change.
    fixtures::settle_long(w, [&] {
        for (const auto& [id, document] : served.ostrel().editors.documents)
            if (document.path == c)
                moved = id;
        return moved != 0;
    });
    ASSERT_NE(moved, 0u);
    // The rename command names no document, so the pane with a.ts has to be active again before it
    // runs.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& cx) { o.activate_pane(0, cx); });

    start_rename(served);
    ASSERT_TRUE(prompt_of(served.ostrel()));
    // The first space replaces the selected "count" and the last follows the name, so the prompt
    // holds " total " when Enter accepts it.
    w.window.simulate_keystrokes("space t o t a l space enter");
    fixtures::settle_long(w, [&] { return served.ostrel().notices.status_text().starts_with("Renamed"); });
    // Three files remain at the end, yet the count is 4: the edit has four entries and names four
    // paths, a.ts, b.ts, c.ts and d.ts.
    EXPECT_EQ(served.ostrel().notices.status_text(), "Renamed symbol in 4 file(s)");
    ASSERT_EQ(served.requests("textDocument/rename").size(), 1u);
    EXPECT_EQ(served.requests("textDocument/rename")[0]["newName"], "total") << "the name goes trimmed";
    // The position sent is the caret's own, 15, not the start of the prepared range, 13.
    EXPECT_EQ(served.requests("textDocument/rename")[0]["position"], (Json { { "line", 0 }, { "character", 15 } }));

    auto text_of = [&](std::uint64_t id) { return ::text::rope_to_string(served.ostrel().editors.documents.find(id)->view.read(w.cx.app()).text()); };
    EXPECT_EQ(text_of(served.id), "export const total = 1;\n") << "the open editor took its edit";
    EXPECT_EQ(read_file(served.file), served_text) << "and its file waits for the save";
    EXPECT_EQ(read_file(b), "import { total } from './a';\n");
    EXPECT_FALSE(fs::exists(c));
    EXPECT_EQ(read_file(d), "count;\n") << "the renamed file is open: its editor takes the edit";
    // Found under the id noted before the rename: the same document lives on with a new path,
    // rather than being closed and opened again.
    ASSERT_TRUE(served.ostrel().editors.documents.find(moved));
    EXPECT_EQ(served.ostrel().editors.documents.find(moved)->path, d) << "the editor moved with its file";
    EXPECT_EQ(text_of(moved), "total;\n");
    EXPECT_TRUE(served.ostrel().notices.empty());
}

// The files the server names are written wherever they are: a header beside the project,
// outside the folder the renaming file's root markers give, and not open in any editor.
TEST(RenameSymbol, AFileOutsideTheRenamingFilesFolderIsWrittenToo)
{
    app::window::fixtures::OpenWindow w;
    // A temporary folder of its own, so the header has no ancestor in common with a.ts inside the
    // project folder. It is declared before the served editor and so outlives it.
    base::testing::TempDir beside;
    fs::path root = fs::canonical(w.place.path());
    fs::path header = fs::canonical(beside.write("include/count.h", "extern int count;\n"));
    auto uri = [](const fs::path& p) { return *base::path_to_file_uri(p); };
    // The plain "changes" form maps each file to its edits and can hold no file operation. In the
    // header "extern int " takes 11 characters, which puts "count" at 11 to 16.
    Json edit { { "changes",
        { { uri(root / "a.ts"), Json::array({ { { "range", range(0, 13, 18) }, { "newText", "total" } } }) },
            { uri(header), Json::array({ { { "range", range(0, 11, 16) }, { "newText", "total" } } }) } } } };
    ServedEditor served(w, capabilities, Json { { "textDocument/prepareRename", range(0, 13, 18) }, { "textDocument/rename", edit } }, served_text);
    ASSERT_NE(served.id, 0u);
    start_rename(served);
    ASSERT_TRUE(prompt_of(served.ostrel()));
    w.window.simulate_keystrokes("t o t a l enter");
    // Ends on a notice as well as on success, so a failed rename stops the wait early and the next
    // line prints the notice's text.
    fixtures::settle_long(w, [&] { return served.ostrel().notices.status_text().starts_with("Renamed") || !served.ostrel().notices.empty(); });
    // The streamed text is evaluated only when the assertion fails, and then the queue holds at
    // least one notice to index.
    ASSERT_TRUE(served.ostrel().notices.empty()) << served.ostrel().notices.queue()[0].text;
    EXPECT_EQ(served.ostrel().notices.status_text(), "Renamed symbol in 2 file(s)");
    EXPECT_EQ(read_file(header), "extern int total;\n");
}

// The editors of every window are the edit's: b.ts open in a second window takes the rename in
// its editor, and its file waits for that editor's save; a hex tab there holding unsaved bytes
// of b.ts refuses the next rename whole.
TEST(RenameSymbol, AFileOpenInAnotherWindowChangesInItsEditorAndItsUnsavedBytesRefuseTheEdit)
{
    app::window::fixtures::OpenWindow w;
    fs::path root = fs::canonical(w.place.path());
    fs::path a = root / "a.ts", b = root / "b.ts";
    const std::string b_text = "import { count } from './a';\n";
    std::ofstream(b) << b_text;
    auto uri = [](const fs::path& p) { return *base::path_to_file_uri(p); };
    Json edit { { "changes",
        { { uri(a), Json::array({ { { "range", range(0, 13, 18) }, { "newText", "total" } } }) },
            { uri(b), Json::array({ { { "range", range(0, 9, 14) }, { "newText", "total" } } }) } } } };
    ServedEditor served(w, capabilities, Json { { "textDocument/prepareRename", range(0, 13, 18) }, { "textDocument/rename", edit } }, served_text);
    ASSERT_NE(served.id, 0u);

    // Ctrl+N: a second window, where b.ts gets an editor.
    w.window.simulate_keystrokes("ctrl-n");
    w.cx.run_until_parked();
    std::optional<gui::WindowHandle> second;
    // Two windows are open now, so the one whose id differs from the first window's is the new
    // one.
    for (const auto& handle : w.cx.app().windows())
        if (handle.id() != w.handle.id())
            second = handle;
    ASSERT_TRUE(second);
    auto other = w.ostrel(*second);
    // Does for the second window what in_window does for the first. The pending work runs after
    // the update has returned, so its effects are in place when the next line looks.
    auto in_other = [&](auto fn) {
        (void)second->update(w.cx.app(), [&](gui::Window& window, gui::App& app) {
            other.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { fn(o, window, c); });
        });
        w.cx.run_until_parked();
    };
    in_other([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { open_editor_file(o, 0, b, false, window, c); });
    std::uint64_t theirs = 0;
    // Each window keeps its own documents, so this id is searched for, and later looked up, in the
    // second window's state and not through served.
    fixtures::settle_long(w, [&] {
        for (const auto& [id, document] : other.read(w.cx.app()).editors.documents)
            if (document.path == b)
                theirs = id;
        return theirs != 0;
    });
    ASSERT_NE(theirs, 0u);
    auto their_text = [&] {
        return ::text::rope_to_string(other.read(w.cx.app()).editors.documents.find(theirs)->view.read(w.cx.app()).text());
    };
    // A document in the map is not taken as proof that its text has arrived; the rename starts
    // only once the editor shows what the file holds.
    fixtures::settle_long(w, [&] { return their_text() == b_text; });
    ASSERT_EQ(their_text(), b_text);

    // Run in the first window, where a.ts is served; the second window only holds an editor of a
    // file that the edit names.
    start_rename(served);
    ASSERT_TRUE(prompt_of(served.ostrel()));
    w.window.simulate_keystrokes("t o t a l enter");
    fixtures::settle_long(w, [&] { return served.ostrel().notices.status_text().starts_with("Renamed") || !served.ostrel().notices.empty(); });
    ASSERT_TRUE(served.ostrel().notices.empty()) << served.ostrel().notices.queue()[0].text;
    EXPECT_EQ(served.ostrel().notices.status_text(), "Renamed symbol in 2 file(s)");
    EXPECT_EQ(their_text(), "import { total } from './a';\n") << "the other window's editor took the edit";
    EXPECT_TRUE(app::editor::has_unsaved_changes(*other.read(w.cx.app()).editors.documents.find(theirs), w.cx.app()));
    EXPECT_EQ(read_file(b), b_text) << "and its file waits for that editor's save";

    // A hex tab of b.ts in the second window with a byte not saved yet: the file is busy.
    in_other([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        auto opened = app::viewers::open_for_editing(app::panels::PanelLocation::local(b), false, app::viewers::Presentation::Hex,
                                                     window_archive_context());
        // ASSERT_TRUE leaves only the lambda, not the test. If the tab did not open, the check of
        // edited below ends the test.
        ASSERT_TRUE(opened) << opened.error().message();
        // std::get throws if the opened file is not the binary alternative, so this relies on the
        // Hex presentation asked for above.
        open_hex_viewer(o, 1, std::get<app::viewers::OpenedBinary>(std::move(*opened)), b, false, false, window, c, std::nullopt,
                        app::viewers::Presentation::Hex);
    });
    bool edited = false;
    in_other([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        // Other kinds of viewer are passed over by get_if; edited records that a hex tab was
        // really found and changed.
        for (const auto& [id, viewer] : o.viewers.tabs)
            if (const auto* hex = std::get_if<gui::Entity<app::viewers::HexView>>(&viewer.view)) {
                hex->read(w.cx.app()).buffer().update(w.cx.app(), [](app::viewers::HexBuffer& buffer, gui::Context<app::viewers::HexBuffer>& c) {
                    // The first rename left b.ts untouched on disk, so its first byte is still the
                    // "i" of "import"; making it "I" gives the buffer one unsaved change.
                    buffer.set_hex_edit(0, 'i', 'I', c);
                });
                edited = true;
            }
    });
    ASSERT_TRUE(edited);
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        // The first rename's "Renamed symbol in 2 file(s)" would otherwise still stand while the
        // second one runs.
        o.notices.set_status_text("");
        c.notify();
    });
    // The editor of a.ts now reads "total" where "count" was. Both words have five letters, so the
    // caret at 15 and the scripted range 13 to 18 still fit.
    start_rename(served);
    ASSERT_TRUE(prompt_of(served.ostrel()));
    w.window.simulate_keystrokes("t o t a l enter");
    // A refusal is told in a card, so the wait looks there and not at the status text.
    fixtures::settle_long(w, [&] { return !cards_of(w).empty(); });
    ASSERT_FALSE(cards_of(w).empty());
    EXPECT_EQ(cards_of(w)[0].second, "Pending changes or a save in progress for " + b.string());
    EXPECT_TRUE(served.ostrel().notices.empty());
    EXPECT_EQ(their_text(), "import { total } from './a';\n") << "nothing of the refused edit happened";
    EXPECT_EQ(read_file(b), b_text);
}

TEST(RenameSymbol, AFileOperationUnderATabThatCannotFollowRefusesTheWholeEdit)
{
    app::window::fixtures::OpenWindow w;
    fs::path root = fs::canonical(w.place.path());
    fs::path old_folder = root / "old";
    // The folder has to exist first, since opening an output stream creates a file but no folders.
    fs::create_directories(old_folder);
    fs::path kept = old_folder / "kept.ts", b = root / "b.ts";
    std::ofstream(kept) << "count;\n";
    std::ofstream(b) << "import { count } from './a';\n";
    auto uri = [](const fs::path& p) { return *base::path_to_file_uri(p); };
    // Its text edits come first, then the folder goes.
    Json edit { { "documentChanges",
        Json::array({ Json { { "textDocument", { { "uri", uri(root / "a.ts") }, { "version", nullptr } } }, { "edits", Json::array({ { { "range", range(0, 13, 18) }, { "newText", "total" } } }) } },
            Json { { "textDocument", { { "uri", uri(b) }, { "version", nullptr } } }, { "edits", Json::array({ { { "range", range(0, 9, 14) }, { "newText", "total" } } }) } },
            Json { { "kind", "delete" }, { "uri", uri(old_folder) }, { "options", { { "recursive", true } } } } }) } };
    ServedEditor served(w, capabilities, Json { { "textDocument/prepareRename", range(0, 13, 18) }, { "textDocument/rename", edit } }, served_text);
    ASSERT_NE(served.id, 0u);
    // This tab is what stands in the way: its file lies inside the folder that the edit deletes.
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) { open_editor_file(o, 1, kept, false, window, cx); });
    fixtures::settle_long(w, [&] {
        for (const auto& [id, document] : served.ostrel().editors.documents)
            if (document.path == kept)
                return true;
        return false;
    });
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& cx) { o.activate_pane(0, cx); });
    start_rename(served);
    ASSERT_TRUE(prompt_of(served.ostrel()));
    w.window.simulate_keystrokes("t o t a l enter");
    fixtures::settle_long(w, [&] { return !cards_of(w).empty(); });
    ASSERT_FALSE(cards_of(w).empty());
    // Title and message are compared as a pair. The message names the folder to be deleted, not
    // the open file inside it.
    EXPECT_EQ(cards_of(w)[0], (std::pair<std::string, std::string> { "Rename Symbol",
                                  "Close open tabs under " + old_folder.string() + " before replacing or deleting them" }));
    EXPECT_TRUE(served.ostrel().notices.empty());
    EXPECT_TRUE(fs::exists(kept)) << "nothing of the edit happened";
    // The edits of a.ts and b.ts come before the deletion in the list, so finding both unchanged
    // shows that the refusal came before the first step and not halfway through. b.ts is not open
    // and is checked on disk; a.ts is checked in its editor, where an edit would show first.
    EXPECT_EQ(read_file(b), "import { count } from './a';\n");
    EXPECT_EQ(::text::rope_to_string(served.state().text()), served_text);
}

} // namespace
