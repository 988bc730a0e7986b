// What the scripted language server changes while the user types and saves: the ranges it
// links (typing in one types in all), its on-type formatting (one step to undo), and its
// will-save edits, which its client gives in the language host, before the file is written.
#include <gtest/gtest.h>

#include <fstream>

#include "app/window/editor/editor.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/editor/linked_editing.hpp"
#include "app/window/editor/save_participants.hpp"
#include "app/window/editor/tests/served_editor.hpp"
#include "base/fs.hpp"

namespace {

using namespace app::window;
using app::language::Json;
using fixtures::ServedEditor;
using ::text::ByteCount;
namespace fs = std::filesystem;

// A protocol range within one line. The texts here are ASCII, so characters and bytes count the
// same within a line.
Json range(std::uint32_t line, std::uint32_t from, std::uint32_t to)
{
    return { { "start", { { "line", line }, { "character", from } } }, { "end", { { "line", line }, { "character", to } } } };
}

// A protocol text edit; with `from` equal to `to` it inserts and replaces nothing.
Json edit(std::uint32_t line, std::uint32_t from, std::uint32_t to, const std::string& text)
{
    return { { "range", range(line, from, to) }, { "newText", text } };
}

std::string text_of(ServedEditor& editor) { return editor.state().text().to_string(); }

// Moves the caret to `at` and types each of `keys` there.
void type_at(ServedEditor& editor, std::size_t at, const std::vector<std::string>& keys)
{
    editor.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>&) {
        o.editors.documents.find(editor.id)->view.update(editor.w.cx.app(), [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& c) {
            s.move_to(ByteCount(at), false, c);
            // With no range given, the text goes in at the selection, so each key lands after the
            // one before it.
            for (const auto& key : keys)
                s.replace_text_in_range(std::nullopt, key, window, c);
        });
    });
}

void move_caret(ServedEditor& editor, std::size_t at)
{
    editor.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        o.editors.documents.find(editor.id)->view.update(editor.w.cx.app(),
            [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& c) { s.move_to(ByteCount(at), false, c); });
    });
}

// An editor can have a record without linked ranges in it, so both the record and its `linked`
// value are checked.
bool has_linked_ranges(ServedEditor& editor)
{
    const auto& all = editor.ostrel().linked_editing.editors;
    auto found = all.find(editor.id);
    return found != all.end() && found->second.linked.has_value();
}

TEST(WindowLinkedEditing, TypingInALinkedTagTypesInBothUntilTheWordBreaks)
{
    fixtures::OpenWindow w;
    // In "<div>x</div>" the opening name is at columns 1 to 4 and the closing one at 8 to 11, ends
    // excluded.
    Json answers { { "textDocument/linkedEditingRange", { { "ranges", { range(0, 1, 4), range(0, 8, 11) } } } } };
    ServedEditor editor(w, Json { { "textDocumentSync", 2 }, { "linkedEditingRangeProvider", true } }, answers, "<div>x</div>\n");
    // Column 4 is just after the opening "div". The end of a range counts as inside it, so typing
    // there extends the name.
    move_caret(editor, 4);
    fixtures::settle_long(w, [&] { return has_linked_ranges(editor); });
    ASSERT_TRUE(has_linked_ranges(editor)) << "the ranges around the caret came";
    // Counted before the typing, so the comparison further down covers both the edit and the caret
    // move: neither may cause a new request.
    std::size_t asked = editor.requests("textDocument/linkedEditingRange").size();

    type_at(editor, 4, { "a" });
    fixtures::settle_long(w, [&] { return text_of(editor) == "<diva>x</diva>\n"; });
    EXPECT_EQ(text_of(editor), "<diva>x</diva>\n");
    ASSERT_TRUE(has_linked_ranges(editor)) << "the ranges moved with the edit";
    // The first range grows by the typed "a", from 1-4 to 1-5. The second moves by that one byte
    // and grows by its own copy, from 8-11 to 9-13.
    EXPECT_EQ(editor.ostrel().linked_editing.editors.at(editor.id).linked->ranges,
        (std::vector<::text::ByteRange> { { ByteCount(1), ByteCount(5) }, { ByteCount(9), ByteCount(13) } }));
    // Moving within the ranges asks nothing more.
    move_caret(editor, 2);
    // The condition is never true, so this waits the full time. A request sent by mistake gets its
    // chance to show up before the count is checked.
    w.settle([] { return false; });
    EXPECT_EQ(editor.requests("textDocument/linkedEditingRange").size(), asked);

    // A space does not match the word pattern: only the edited tag changes and the link goes.
    type_at(editor, 5, { " " });
    // Offset 5 is the end of "diva", still inside the linked range. The wait runs its full time so
    // that a wrong copy of the space into the closing tag would be seen.
    w.settle([] { return false; });
    EXPECT_EQ(text_of(editor), "<diva >x</diva>\n");
}

TEST(WindowOnTypeFormatting, TheServersEditsGoInAsOneStepToUndo)
{
    fixtures::OpenWindow w;
    Json caps { { "textDocumentSync", 2 }, { "documentOnTypeFormattingProvider", { { "firstTriggerCharacter", ";" } } } };
    // Both edits refer to the text with the ";" already in it, "let   a=1;". The second turns the
    // three spaces at columns 3 to 6 into one, and its columns must not be moved by the five
    // characters the first puts in at 0.
    Json answers { { "textDocument/onTypeFormatting", Json::array({ edit(0, 0, 0, "/*a*/"), edit(0, 3, 6, " ") }) } };
    ServedEditor editor(w, caps, answers, "let   a=1");
    // Offset 9 is the end of "let   a=1", and ";" is the trigger character the server declared.
    type_at(editor, 9, { ";" });
    fixtures::settle_long(w, [&] { return text_of(editor).starts_with("/*a*/"); });
    EXPECT_EQ(text_of(editor), "/*a*/let a=1;");
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>&) {
        o.editors.documents.find(editor.id)->view.update(w.cx.app(), [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& c) {
            // A single undo. If the two edits had gone in as separate steps, one of them would
            // remain in the text.
            s.undo_redo(ui_base::input::state::UndoDirection::Undo, window, c);
        });
    });
    EXPECT_EQ(text_of(editor), "let   a=1;") << "one undo takes both edits back, the typed character stays";
}

// An answer that comes after the file was saved is for a version the user has left behind:
// the saved text stays as saved and the tab is not marked modified again.
TEST(WindowOnTypeFormatting, AnAnswerArrivingAfterASaveIsDropped)
{
    fixtures::OpenWindow w;
    Json caps { { "textDocumentSync", 2 }, { "documentOnTypeFormattingProvider", { { "firstTriggerCharacter", ";" } } } };
    // The scripted server holds this answer back for 400 ms, which leaves time to save while the
    // request is still open.
    Json late { { "fake/delay_ms", 400 }, { "fake/result", Json::array({ edit(0, 0, 0, "/*a*/") }) } };
    ServedEditor editor(w, caps, Json { { "textDocument/onTypeFormatting", late } }, "let a=1");
    type_at(editor, 7, { ";" });
    // The request must have gone out before the save. Otherwise the save could come first and the
    // test would not reach the late answer at all.
    fixtures::settle_long(w, [&] { return editor.requests("textDocument/onTypeFormatting").size() == 1; });
    ASSERT_EQ(editor.requests("textDocument/onTypeFormatting").size(), 1u);
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { save_editor(o, editor.id, std::nullopt, false, c); });
    fixtures::settle_long(w, [&] { return base::read_file(editor.file).value_or("") == "let a=1;"; });
    ASSERT_EQ(base::read_file(editor.file).value_or(""), "let a=1;");
    // Past the answer's delay: frames go by with real time.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    // Stops as soon as the text changes, so a failure shows early. Otherwise it waits 1500 ms of
    // real time, well past the 400 ms delay, since an unchanged text proves nothing before the
    // answer has come.
    fixtures::settle_long(w, [&] { return text_of(editor) != "let a=1;" || std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(text_of(editor), "let a=1;");
    // An edit applied after the save would also leave the document modified, which the text on
    // disk alone would not show.
    EXPECT_FALSE(app::editor::has_unsaved_changes(*editor.ostrel().editors.documents.find(editor.id), w.cx.app()));
}

// A server that takes part in saves: its client listens for the editor's saves in the host.
Json will_save_caps() { return Json { { "textDocumentSync", { { "openClose", true }, { "change", 2 }, { "willSaveWaitUntil", true } } } }; }

// The features are unset until they have been reported, so a missing value counts as not taking
// part. The tests assert this first: without a participant a save would write at once and check
// nothing of the edits.
bool takes_part_in_saves(ServedEditor& editor)
{
    const auto& features = editor.ostrel().language.documents.at(editor.id)->features;
    return features && features->will_save;
}

// Starts the save that lets participants edit first. It may return before the file is written, so
// callers wait for the text on disk or for a notice.
void save(ServedEditor& editor)
{
    editor.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { save_with_participants(o, editor.id, window, c); });
}

// An unreadable file gives an empty string, so a wait on the contents simply goes on.
std::string on_disk(const fs::path& file)
{
    auto read = base::read_file(file);
    return read ? *read : std::string();
}

TEST(WindowSaveParticipants, TheLanguageHostsEditsGoInBeforeTheWriteAndBadOnesAreSkipped)
{
    fixtures::OpenWindow w;
    // First a valid answer, then edits that overlap.
    Json sequence = Json::array({ Json::array({ edit(0, 0, 0, "// saved\n") }), Json::array({ edit(0, 0, 3, "var"), edit(0, 1, 2, "x") }) });
    // The sequence gives the first save a valid insertion and the second a pair in which columns 1
    // to 2 lie inside columns 0 to 3.
    ServedEditor editor(w, will_save_caps(), Json { { "textDocument/willSaveWaitUntil", { { "fake/sequence", sequence } } } }, "let a = 1;\n");
    ASSERT_TRUE(takes_part_in_saves(editor)) << "the host says its client listens for saves";
    // The space goes in after the ";" at offset 10. It shows that the file gets the typed text and
    // the server's line together.
    type_at(editor, 10, { " " });
    save(editor);
    fixtures::settle_long(w, [&] { return on_disk(editor.file) == "// saved\nlet a = 1; \n"; });
    EXPECT_EQ(on_disk(editor.file), "// saved\nlet a = 1; \n");
    auto asked = editor.requests("textDocument/willSaveWaitUntil");
    // One save asks the server once, and for this document.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["textDocument"]["uri"], editor.ostrel().language.documents.at(editor.id)->uri());

    // Overlapping edits are refused whole; the file is still written.
    type_at(editor, 0, { "x" });
    // The server's second answer is the overlapping pair. Neither "var" nor "x" from it may reach
    // the text; the "x" at the start of the file is the one typed here.
    save(editor);
    fixtures::settle_long(w, [&] { return on_disk(editor.file) == "x// saved\nlet a = 1; \n"; });
    EXPECT_EQ(on_disk(editor.file), "x// saved\nlet a = 1; \n");
    // The mark of a running save must also be cleared after refused edits, or later saves of this
    // editor could be held up.
    EXPECT_TRUE(editor.ostrel().editors.participants_running.empty());
}

TEST(WindowSaveParticipants, TypingWhileAParticipantWorksAbandonsTheSave)
{
    fixtures::OpenWindow w;
    Json edits = Json::array({ edit(0, 0, 0, "// saved\n") });
    // The answer comes late, so that the typing below lands while the participant works on
    // any machine (an answer already in would be taken in at the first look).
    Json late { { "fake/delay_ms", 300 }, { "fake/result", edits } };
    // The save cannot finish for at least 300 ms, as its participant's answer is held back that
    // long.
    ServedEditor editor(w, will_save_caps(), Json { { "textDocument/willSaveWaitUntil", late } }, "let a = 1;\n");
    ASSERT_TRUE(takes_part_in_saves(editor));
    // Nothing is waited for between the save and the typing, so the "y" changes the text while the
    // participant's edits, made for the older text, are still to come.
    save(editor);
    type_at(editor, 0, { "y" });
    // The notice marks the end of the abandoned save. Checking the disk before it would prove
    // nothing, because the write might still be coming.
    fixtures::settle_long(w, [&] { return !editor.ostrel().notices.empty(); });
    ASSERT_FALSE(editor.ostrel().notices.empty());
    EXPECT_EQ(editor.ostrel().notices.queue().back().text, save_changed_during_participants);
    EXPECT_EQ(on_disk(editor.file), "let a = 1;\n") << "nothing was written";
    // The typed "y" stays and the participant's "// saved" line is not added to the newer text.
    EXPECT_EQ(text_of(editor), "ylet a = 1;\n");
    EXPECT_TRUE(editor.ostrel().editors.participants_running.empty()) << "saving again starts over";
}

// Each group is one participant's set of edits, and each non-empty group comes out as a single
// byte edit. Any fault refuses the whole answer, not just the group it is in.
TEST(WindowSaveParticipants, WillSaveGroupsResolveAgainstTheTextTheyWereMadeFor)
{
    ::text::Rope text("abc\ndef\n");
    // `edits` holds the expected result in text order, or nothing where the groups must be
    // refused. An empty list is a success with nothing to change.
    struct Case {
        const char* what;
        Json groups;
        std::optional<std::vector<app::language::ByteEdit>> edits;
    };
    using app::language::ByteEdit;
    // In "abc\ndef\n" the second line starts at byte 4, so its first character is bytes 4 to 5. In
    // the merged case the edits at 0-1 and 2-3 become one over 0-3, with the untouched "b" filled
    // in: "AbC". Column 9 of a three-character line is refused and not cut back to the line's end.
    const Case cases[] = {
        { "two groups, given back to front", Json::array({ Json::array({ edit(1, 0, 1, "D") }), Json::array({ edit(0, 0, 1, "A") }) }),
            std::vector<ByteEdit> { { { ByteCount(0), ByteCount(1) }, "A" }, { { ByteCount(4), ByteCount(5) }, "D" } } },
        { "one group merged over its span", Json::array({ Json::array({ edit(0, 0, 1, "A"), edit(0, 2, 3, "C") }) }),
            std::vector<ByteEdit> { { { ByteCount(0), ByteCount(3) }, "AbC" } } },
        { "empty groups skipped", Json::array({ Json::array() }), std::vector<ByteEdit> {} },
        { "a position past its line", Json::array({ Json::array({ edit(0, 0, 9, "A") }) }), std::nullopt },
        { "two groups over one place", Json::array({ Json::array({ edit(0, 0, 2, "A") }), Json::array({ edit(0, 1, 3, "B") }) }), std::nullopt },
        { "not an array of arrays", Json::array({ edit(0, 0, 1, "A") }), std::nullopt },
    };
    for (const auto& c : cases) {
        auto edits = check_will_save_edits(c.groups, text);
        // Asserted before the values are compared, since both sides are read only when the two
        // agree that there is a result.
        ASSERT_EQ(edits.has_value(), c.edits.has_value()) << c.what;
        if (edits) {
            EXPECT_EQ(*edits, *c.edits) << c.what;
        }
    }
    EXPECT_EQ(check_will_save_edits(Json::array({ Json::array({ edit(0, 0, 9, "A") }) }), text).error().message(), invalid_will_save_edits);
}

} // namespace
