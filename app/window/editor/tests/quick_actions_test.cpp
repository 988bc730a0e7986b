// The code-action light bulb of an editor served by the scripted language server: when the
// server is asked, where the bulb shows, how an action is chosen by keys and by the mouse, and
// what a moved selection or a dialog does to it.
#include <gtest/gtest.h>

#include <thread>

#include "app/window/core/window_records.hpp"
#include "app/window/editor/quick_actions.hpp"
#include "app/window/editor/tests/served_editor.hpp"
#include "base/file_uri.hpp"
#include "text/rope_ext.hpp"

namespace {

using namespace app::window;
using app::language::Json;
using fixtures::ServedEditor;
using namespace std::chrono_literals;
using ::text::ByteCount;

// Every "ERR" is a diagnostic of the scripted server; its one quick fix replaces the first.
const char* const text_with_errors = "ERR ERR ERR\n\nlet fine = 1;\n";

Json caps() { return Json { { "textDocumentSync", 2 }, { "codeActionProvider", true } }; }

Json answers(const std::filesystem::path& file)
{
    Json edit { { "range", { { "start", { { "line", 0 }, { "character", 0 } } }, { "end", { { "line", 0 }, { "character", 3 } } } } },
        { "newText", "OK!" } };
    Json action { { "title", "Replace the first ERR" }, { "kind", "quickfix" },
        { "edit", { { "changes", { { *base::path_to_file_uri(file), Json::array({ edit }) } } } } } };
    return Json { { "textDocument/codeAction", Json::array({ action }) } };
}

struct Bulb {
    fixtures::OpenWindow w;
    std::filesystem::path file { w.place.path() / "a.ts" };
    ServedEditor editor { w, caps(), answers(file), text_with_errors };

    Bulb()
    {
        // The scripted server has said where the errors are.
        frames_until([&] { return !editor.state().mode_data().diagnostics.all().empty(); }, 4000);
    }
    const QuickActions& quick() { return editor.ostrel().quick_actions; }
    void caret_to(std::size_t offset)
    {
        w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
            o.editors.documents.find(editor.id)->view.update(w.cx.app(), [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& c) {
                s.move_to(ByteCount(offset), false, c);
            });
        });
    }
    // Virtual time goes by in frames, with real time for the server's thread to answer.
    template <typename D>
    void frames_until(D done, int frames, std::chrono::milliseconds step = 10ms)
    {
        for (int i = 0; i < frames && !done(); ++i) {
            std::this_thread::sleep_for(5ms);
            w.cx.run_until_parked();
            w.cx.advance_clock(step);
        }
        w.window.draw();
    }
    void frames_for(std::chrono::milliseconds span)
    {
        for (auto passed = 0ms; passed < span; passed += 10ms) {
            w.cx.advance_clock(10ms);
            w.cx.run_until_parked();
        }
        w.window.draw();
    }
    std::string text() { return ::text::rope_to_string(editor.state().text()); }
    std::size_t asked() { return editor.requests("textDocument/codeAction").size(); }
    std::size_t asked_at(int character)
    {
        std::size_t n = 0;
        for (const Json& sent : editor.requests("textDocument/codeAction"))
            n += sent["range"]["start"] == Json { { "line", 0 }, { "character", character } };
        return n;
    }
    // What the server last said about the text, in the editor's server document.
    const std::vector<app::language::DeliveredDiagnostic>& delivered()
    {
        return editor.ostrel().language.documents.at(editor.id)->diagnostics();
    }
};

TEST(QuickActionBulb, AsksOnlyOnceTheSelectionRestsAndShowsBesideTheCaretRow)
{
    Bulb b;
    // The caret may have rested at the start while a loaded machine made the server's first
    // diagnostics late (the clock runs on meanwhile): only what comes after counts.
    b.caret_to(1);
    b.frames_for(100ms);
    const std::size_t requests_before = b.quick().requests;
    const std::size_t asked_before = b.asked();
    // A caret that moves every 100 ms is never asked about.
    for (std::size_t offset = 2; offset <= 8; ++offset) {
        b.caret_to(offset);
        b.frames_for(100ms);
    }
    EXPECT_EQ(b.quick().requests, requests_before);
    EXPECT_EQ(b.asked(), asked_before);
    if (asked_before == 0) {
        EXPECT_FALSE(b.w.window.try_find("editor-quick-actions"));
    }

    // Resting 250 ms asks once, and the answer shows the bulb.
    b.frames_until([&] { return b.quick().has_actions; }, 4000);
    ASSERT_TRUE(b.quick().has_actions);
    b.frames_for(500ms);
    EXPECT_EQ(b.quick().requests, requests_before + 1);
    EXPECT_EQ(b.asked(), asked_before + 1) << "one request for one resting selection";
    Json sent = b.editor.requests("textDocument/codeAction").back();
    EXPECT_EQ(sent["range"]["start"], (Json { { "line", 0 }, { "character", 8 } }));
    EXPECT_EQ(sent["context"]["diagnostics"].size(), 1u) << "the diagnostic the caret touches goes with it";

    const auto* bulb = b.w.window.try_find("editor-quick-actions");
    ASSERT_TRUE(bulb) << "the bulb is painted";
    auto caret = b.editor.state().bounds_for_range(ByteCount(8), ByteCount(8));
    ASSERT_TRUE(caret);
    EXPECT_LT(bulb->bounds.origin.x.value, b.editor.state().last_layout()->bounds.origin.x.value) << "left of the text";
    EXPECT_LE(bulb->bounds.origin.y.value, caret->origin.y.value + caret->size.height.value);
    EXPECT_GE(bulb->bounds.origin.y.value + bulb->bounds.size.height.value, caret->origin.y.value) << "on the caret's row";
}

TEST(QuickActionBulb, TheListOpensByKeysOrAClickAndTheChosenActionEditsTheText)
{
    for (bool by_keys : { true, false }) {
        SCOPED_TRACE(by_keys ? "Ctrl+. and Enter" : "a click on the bulb and Enter");
        Bulb b;
        b.caret_to(1);
        b.frames_until([&] { return b.quick().has_actions; }, 4000);
        ASSERT_TRUE(b.quick().has_actions);
        // Counted from here: the caret may also have rested at the start while the server was late.
        const std::size_t asked_before = b.asked();
        if (by_keys) {
            b.w.window.simulate_keystrokes("ctrl-.");
        } else {
            const auto* bulb = b.w.window.try_find("editor-quick-actions");
            ASSERT_TRUE(bulb);
            b.w.window.simulate_click(gui::Point<gui::Pixels> { bulb->bounds.origin.x + gui::px(8), bulb->bounds.origin.y + gui::px(8) });
        }
        b.frames_until([&] { return b.editor.state().mode_data().code_actions.open; }, 1000);
        ASSERT_TRUE(b.editor.state().mode_data().code_actions.open);
        EXPECT_EQ(b.editor.state().mode_data().code_actions.items.at(0).action.title, "Replace the first ERR");
        EXPECT_EQ(b.asked(), asked_before) << "the list comes from the answer the bulb holds";
        b.w.window.simulate_keystrokes("enter");
        b.frames_until([&] { return b.text().starts_with("OK!"); }, 2000);
        EXPECT_EQ(b.text(), "OK! ERR ERR\n\nlet fine = 1;\n");
    }
}

TEST(QuickActionBulb, AMovedSelectionOrADialogTakesTheBulbAwayAtOnce)
{
    Bulb b;
    b.caret_to(5);
    b.frames_until([&] { return b.quick().has_actions; }, 4000);
    ASSERT_TRUE(b.quick().has_actions);
    // Counted from here: the caret may also have rested at the start while the server started
    // (the clock runs on while the fixture waits for it).
    const std::size_t asked_before = b.asked();
    EXPECT_EQ(b.asked_at(5), 1u);

    // Moved elsewhere, the bulb goes at once: the answer was for another range. (The language
    // host is asked about any range that rests, diagnostics or not: this one does not rest.)
    const auto fine = std::string_view(text_with_errors).find("fine");
    b.caret_to(fine);
    b.frames_for(70ms);
    EXPECT_FALSE(b.quick().has_actions) << "the answer was for another range";
    EXPECT_FALSE(b.w.window.try_find("editor-quick-actions"));
    EXPECT_EQ(b.asked(), asked_before);

    // Back on the range that was answered, the kept answer shows at once.
    b.caret_to(5);
    b.frames_for(70ms);
    EXPECT_TRUE(b.quick().has_actions);

    b.w.in_window([](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.modal.surface.open(app::dialogs::CommandPaletteModal {}); });
    b.frames_for(70ms);
    EXPECT_FALSE(b.quick().has_actions) << "a dialog over the editor takes the bulb";
    b.w.in_window([](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.modal.surface.close(); });
    b.frames_for(400ms);
    EXPECT_EQ(b.asked(), asked_before) << "nothing changed in the text: the kept answer stands";
    EXPECT_EQ(b.asked_at(5), 1u);

    // An edit makes the old answer stale: the bulb goes and the new text is asked about.
    b.editor.type_at_start("x");
    b.frames_for(70ms);
    EXPECT_FALSE(b.quick().has_actions);
    // The session sends the change and the server checks it in real time; the clock waits
    // meanwhile, so the caret rests only on the text with its new diagnostics (a caret that
    // rests before they come is asked about once more when they do).
    b.frames_until([&] { return !b.delivered().empty() && b.delivered().front().start.column.value == 1; }, 4000, 0ms);
    ASSERT_FALSE(b.delivered().empty());
    EXPECT_EQ(b.delivered().front().start.column.value, 1u) << "the server checked the new text";
    EXPECT_EQ(b.asked(), asked_before);
    b.frames_until([&] { return b.quick().has_actions; }, 4000);
    EXPECT_TRUE(b.quick().has_actions);
    EXPECT_EQ(b.asked(), asked_before + 1);
    EXPECT_EQ(b.asked_at(1), 1u) << "the caret after the typed character";
}

} // namespace
