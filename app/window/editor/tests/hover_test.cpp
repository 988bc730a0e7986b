// The window's hover popup over an editor served by the scripted language server through its
// installed client: what the pointer rests on, when the server is asked, what the popup shows
// and when it goes.
#include <gtest/gtest.h>

#include <thread>

#include "app/window/editor/hover.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/editor/tests/served_editor.hpp"

namespace {

using namespace app::window;
using app::language::Json;
using fixtures::ServedEditor;
using namespace std::chrono_literals;
using ::text::ByteCount;

const char* const hover_text = "let value = a + b;\n\n\nlet other = value;\n";

Json hover_caps() { return Json { { "textDocumentSync", 2 }, { "hoverProvider", true } }; }

gui::Point<gui::Pixels> centre_of(const app::editor::EditorState& state, std::size_t start, std::size_t end)
{
    auto rect = state.bounds_for_range(ByteCount(start), ByteCount(end));
    EXPECT_TRUE(rect.has_value());
    if (!rect)
        return {};
    float width = std::max(rect->size.width.value, 4.0f);
    return { rect->origin.x + gui::px(width / 2), rect->origin.y + rect->size.height / 2.0f };
}

const WindowHover& hover_of(ServedEditor& editor) { return editor.ostrel().hover; }

// Moves the pointer and lets the window draw.
void move_to(ServedEditor& editor, gui::Point<gui::Pixels> at)
{
    editor.w.window.simulate_mouse_move(at);
    editor.w.cx.run_until_parked();
    editor.w.window.draw();
}

// Lets virtual time pass in steps, with real time for the server's thread to answer.
template <typename D>
void wait_for(ServedEditor& editor, D done, int steps = 2000)
{
    for (int i = 0; i < steps && !done(); ++i) {
        std::this_thread::sleep_for(5ms);
        editor.w.cx.run_until_parked();
        editor.w.cx.advance_clock(10ms);
    }
    editor.w.window.draw();
}

TEST(WindowHover, TheHitTestTakesWordsThenCharactersThenBlanksUnderADiagnostic)
{
    fixtures::OpenWindow w;
    ServedEditor editor(w, hover_caps(), Json::object(), hover_text);
    // The server's first diagnostics (none for this text) replace what the editor shows, and
    // they may come after the server said it is ready: the warning goes on once they came.
    auto delivered = [&] { return editor.ostrel().language.documents.at(editor.id)->diagnostics_revision() > 0; };
    wait_for(editor, delivered);
    ASSERT_TRUE(delivered()) << "the server published the diagnostics of the opened text";
    // A warning over " a + " so that its blanks hover as the diagnostic.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        o.editors.documents.find(editor.id)->view.update(w.cx.app(), [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& c) {
            ui_base::input::diagnostics::EditorDiagnostic warning;
            warning.range = { ByteCount(11), ByteCount(16) };
            warning.severity = 2;
            warning.message = "odd sum";
            s.add_diagnostic_source("test");
            s.set_source_diagnostics("test", { warning }, c);
        });
    });
    struct Case {
        const char* what;
        std::size_t start, end;
        std::optional<HoverKind> kind;
        std::size_t hit_start, hit_end;
    };
    const Case cases[] = {
        { "a word", 5, 6, HoverKind::Symbol, 4, 9 },
        { "an operator", 14, 15, HoverKind::Symbol, 14, 15 },
        { "a blank under the warning", 13, 14, HoverKind::Diagnostics, 13, 14 },
        { "a blank with nothing over it", 3, 4, std::nullopt, 0, 0 },
    };
    for (const auto& c : cases) {
        auto hit = hover_target_at(editor.state(), centre_of(editor.state(), c.start, c.end));
        ASSERT_EQ(hit.has_value(), c.kind.has_value()) << c.what;
        if (!hit)
            continue;
        EXPECT_EQ(hit->kind, *c.kind) << c.what;
        EXPECT_EQ(hit->start.value, c.hit_start) << c.what;
        EXPECT_EQ(hit->end.value, c.hit_end) << c.what;
    }

    // Resting on the blank shows only the diagnostic, and no server is asked.
    move_to(editor, centre_of(editor.state(), 13, 14));
    wait_for(editor, [&] { return hover_of(editor).is_visible(); });
    ASSERT_TRUE(hover_of(editor).is_visible());
    EXPECT_TRUE(hover_of(editor).content->texts.empty());
    ASSERT_EQ(hover_of(editor).content->diagnostics.size(), 1u);
    EXPECT_EQ(w.window.text_in("hover-diagnostic:0"), "odd sum");
    EXPECT_TRUE(editor.requests("textDocument/hover").empty());
}

TEST(WindowHover, AResterOnAWordAsksOnceShowsTheAnswerAndLeavingBothForAWhileTakesItAway)
{
    fixtures::OpenWindow w;
    Json answers { { "textDocument/hover", { { "contents", { { "kind", "markdown" }, { "value", "**let** value: number" } } } } } };
    ServedEditor editor(w, hover_caps(), answers, hover_text);
    auto on_value = centre_of(editor.state(), 4, 9);
    auto on_other = centre_of(editor.state(), 25, 30);
    auto blank = centre_of(editor.state(), 19, 19); // an empty row between the two lines

    // Less than the rest asks nothing.
    move_to(editor, on_value);
    w.cx.advance_clock(100ms);
    w.cx.run_until_parked();
    move_to(editor, blank);
    EXPECT_FALSE(hover_of(editor).target.has_value());

    move_to(editor, on_other);
    wait_for(editor, [&] { return hover_of(editor).is_visible(); });
    ASSERT_TRUE(hover_of(editor).is_visible());
    ASSERT_EQ(hover_of(editor).content->texts.size(), 1u);
    EXPECT_TRUE(hover_of(editor).content->texts[0].is_markdown);
    ASSERT_NE(w.window.try_find("lsp-hover"), nullptr);
    EXPECT_NE(w.window.try_find("lsp-hover-markdown:0"), nullptr);
    EXPECT_TRUE(w.window.save_png(OSTREL_TEST_ARTEFACT_DIR "/window-hover.png"));
    auto asked = editor.requests("textDocument/hover");
    ASSERT_EQ(asked.size(), 1u) << "the first rest was too short to ask";
    EXPECT_EQ(asked[0]["position"], (Json { { "line", 3 }, { "character", 6 } }));

    // Onto the popup it stays; off both for 350 ms it goes.
    auto popup = w.window.find("lsp-hover").bounds;
    move_to(editor, { popup.origin.x + gui::px(4), popup.origin.y + gui::px(4) });
    w.cx.advance_clock(500ms);
    w.cx.run_until_parked();
    EXPECT_TRUE(hover_of(editor).is_visible()) << "the pointer is on the popup";
    move_to(editor, blank);
    w.cx.advance_clock(200ms);
    w.cx.run_until_parked();
    EXPECT_TRUE(hover_of(editor).is_visible()) << "a short excursion keeps it";
    w.cx.advance_clock(200ms);
    w.cx.run_until_parked();
    w.window.draw();
    EXPECT_FALSE(hover_of(editor).is_visible());
    EXPECT_EQ(w.window.try_find("lsp-hover"), nullptr);

    // A press outside the popup takes it away at once.
    move_to(editor, on_value);
    wait_for(editor, [&] { return hover_of(editor).is_visible(); });
    ASSERT_TRUE(hover_of(editor).is_visible());
    w.window.simulate_mouse_down(blank);
    w.cx.run_until_parked();
    EXPECT_FALSE(hover_of(editor).is_visible());
}

TEST(WindowHover, TypingOrAnOverlayEndsTheHoverAndALateAnswerIsDropped)
{
    fixtures::OpenWindow w;
    // The first answer is only spaces (nothing shows); the others say something.
    Json sequence = Json::array({ { { "contents", "  \n " } }, { { "contents", { { "language", "ts" }, { "value", "a ~~~~ b" } } } } });
    ServedEditor editor(w, hover_caps(), Json { { "textDocument/hover", { { "fake/sequence", sequence } } } }, hover_text);
    auto on_value = centre_of(editor.state(), 4, 9);
    auto on_other = centre_of(editor.state(), 25, 30);

    move_to(editor, on_value);
    wait_for(editor, [&] { return editor.requests("textDocument/hover").size() == 1 && hover_of(editor).content; }, 1000);
    wait_for(editor, [] { return false; }, 10);
    EXPECT_FALSE(hover_of(editor).is_visible()) << "white space alone shows nothing";

    move_to(editor, on_other);
    wait_for(editor, [&] { return hover_of(editor).is_visible(); });
    ASSERT_TRUE(hover_of(editor).is_visible());
    // The client made the server's code a fenced block of the host's Markdown; code alone still
    // shows as code.
    EXPECT_EQ(hover_of(editor).content->texts[0].text, "\n```ts\na ~~~~ b\n```\n");
    EXPECT_TRUE(hover_of(editor).content->texts[0].code_only);

    // The first keystroke in the editor closes it.
    editor.type_at_start("x");
    EXPECT_FALSE(hover_of(editor).target.has_value());
    EXPECT_FALSE(hover_of(editor).is_visible());

    // With a notice over the window nothing hovers.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.show_error_string("in the way"); });
    move_to(editor, centre_of(editor.state(), 5, 10));
    EXPECT_FALSE(hover_of(editor).target.has_value());
}

TEST(WindowHover, DecorationMessagesComeFirstAndSettingsAppliedAgainTakeThePopupAway)
{
    fixtures::OpenWindow w;
    Json answers { { "textDocument/hover", { { "contents", { { "kind", "markdown" }, { "value", "**let** value: number" } } } } } };
    ServedEditor editor(w, hover_caps(), answers, hover_text);
    // Two decorations over "value" (one says the same as the other) and one elsewhere, as an
    // extension host places them.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        o.editors.documents.find(editor.id)->view.update(w.cx.app(), [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& c) {
            auto message = [](const char* text) { return std::make_shared<const std::string>(text); };
            std::vector<ui_base::input::decorations::HighlightDecoration> entries {
                { .range = { ByteCount(4), ByteCount(9) }, .hover_message = message("*Assigned* once") },
                { .range = { ByteCount(6), ByteCount(8) }, .hover_message = message("*Assigned* once") },
                { .range = { ByteCount(4), ByteCount(9) } },
                { .range = { ByteCount(25), ByteCount(30) }, .hover_message = message("elsewhere") },
            };
            s.mode_data().decorations.insert_layer(std::move(entries), s.text());
            c.notify();
        });
    });
    move_to(editor, centre_of(editor.state(), 4, 9));
    wait_for(editor, [&] { return hover_of(editor).is_visible() && hover_of(editor).content->texts.size() == 2; });
    ASSERT_TRUE(hover_of(editor).is_visible());
    const auto& texts = hover_of(editor).content->texts;
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "*Assigned* once") << "the decoration's message, once, before the server's";
    EXPECT_TRUE(texts[0].is_markdown);
    EXPECT_EQ(texts[1].text, "**let** value: number");
    EXPECT_NE(w.window.text_in("lsp-hover").find("Assigned once"), std::string::npos) << w.window.text_in("lsp-hover");

    // The profile's settings are read again (its revision moves on): the next frame applies
    // them and the popup goes.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.workspace.borrow_mut()->settings().revision += 1; });
    wait_for(editor, [&] { return !hover_of(editor).is_visible(); });
    EXPECT_FALSE(hover_of(editor).is_visible());
    EXPECT_FALSE(hover_of(editor).target.has_value());
    EXPECT_EQ(w.window.try_find("lsp-hover"), nullptr);
}

} // namespace
