// The code editor's mode of the input state on the test platform: its gutter (width, number
// labels, fold indicators, markers), folds hiding rows from layout and from caret motion,
// the editor key context, and that only the rows in view are laid out and numbered.
#include <gtest/gtest.h>

#include <string>

#include "gui/keymap.hpp"
#include "ui-base/input/editor_gutter.hpp"
#include "ui-base/input/tests/input_fixture.hpp"

namespace {

using namespace input_test;
using ui_base::input::state::EditorState;
using namespace ui_base::input::editor_gutter;

std::string numbered_lines(std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += "line " + std::to_string(i) + (i + 1 < n ? "\n" : "");
    return out;
}

struct Editor {
    InputWindow<EditorState> input;
    explicit Editor(std::uint64_t rows = 10, bool line_numbers = true, bool folding = true)
    {
        input.update([&](EditorState& s, gui::Window&, auto&) {
            ui_base::input::mode::CodeEditorSetting setting;
            setting.rows = rows;
            setting.line_number = line_numbers;
            setting.folding = folding;
            s.set_mode(setting);
        });
    }
    const EditorState& state() { return input.state(); }
    void foldable(std::vector<ui_base::input::display_map::FoldMap::Fold> folds)
    {
        input.update([&](EditorState& s, gui::Window& w, auto&) {
            s.display_map().fold_map().set_foldable(std::move(folds));
            w.refresh();
        });
        input.window().draw();
    }
};

TEST(EditorGutter, WidthFollowsTheLineCountAndTheSwitches)
{
    struct Case {
        std::uint64_t lines;
        GutterSwitches switches;
        std::uint32_t digits;
        float width;
        float number_right;
    };
    const float d = 8; // digit width
    const Case cases[] = {
        { 5, { true, true, false }, 3, 3 * d + 6 + 18, 3 * d },
        { 12'345, { true, true, false }, 5, 5 * d + 24, 5 * d },
        { 2'000'000'000, { true, false, false }, 9, 9 * d + 6, 9 * d },
        { 5, { false, false, false }, 0, 6, 0 },
        { 5, { false, true, false }, 0, 24, 0 },
        // Markers sit left of the numbers: the numbers move right by the column and 4 px.
        { 5, { true, true, true, 3 }, 3, 3 * d + 24 + 7, 3 * d + 7 },
    };
    for (const auto& c : cases) {
        auto m = gutter_metrics(c.lines, d, c.switches);
        EXPECT_EQ(m.digits, c.digits) << c.lines;
        EXPECT_FLOAT_EQ(m.width, c.width) << c.lines;
        EXPECT_FLOAT_EQ(m.number_right, c.number_right) << c.lines;
    }
    EXPECT_EQ(line_label(0), "1");
    EXPECT_EQ(line_label(41), "42");
    EXPECT_EQ(line_label(1'999'999'999), "999999999");
}

TEST(EditorView, NumbersOnlyTheRowsInViewRightOfTheMarkersAndBesideTheText)
{
    Editor editor(10);
    editor.input.set("|" + numbered_lines(5000));
    editor.input.window().draw();
    const auto& s = editor.state();
    ASSERT_TRUE(s.last_layout());
    // Ten rows tall: the rows in view and one on either side, never the 5,000.
    EXPECT_LE(s.last_layout()->lines.size(), 12u);
    EXPECT_LE(s.mode_data().numbered_rows, 24u);
    const auto& first = editor.input.window().find("line-number-0");
    EXPECT_EQ(first.text, "1");
    EXPECT_EQ(editor.input.window().try_find("line-number-4000"), nullptr);
    // The text starts right of the gutter: a press there lands on the row's text.
    float text_x = s.last_layout()->bounds.origin.x.value;
    EXPECT_GT(text_x, first.bounds.origin.x.value + first.bounds.size.width.value);

    // Gutter markers add their column: the numbers move right, and back when they go.
    float right = first.bounds.origin.x.value + first.bounds.size.width.value;
    editor.input.update([](EditorState& s, gui::Window& w, auto&) {
        s.mode_data().decorations.gutter_markers[0].push_back({ ::text::ByteCount(0), ::text::ByteCount(3) });
        w.refresh();
    });
    editor.input.window().draw();
    float moved = editor.input.window().find("line-number-0").bounds.origin.x.value + editor.input.window().find("line-number-0").bounds.size.width.value;
    EXPECT_FLOAT_EQ(moved, right + 3 + 4);
    editor.input.update([](EditorState& s, gui::Window& w, auto&) {
        s.mode_data().decorations.gutter_markers.clear();
        w.refresh();
    });
    editor.input.window().draw();
    const auto& back = editor.input.window().find("line-number-0");
    EXPECT_FLOAT_EQ(back.bounds.origin.x.value + back.bounds.size.width.value, right);
}

TEST(EditorFolds, AFoldHidesItsInnerRowsFromLayoutNumbersAndCaretMotion)
{
    Editor editor(12);
    editor.input.set("|" + numbered_lines(20));
    editor.foldable({ { 2, 6 }, { 10, 11 } });
    auto& window = editor.input.window();
    // Only ranges that hide something get an indicator; ids name the buffer row.
    ASSERT_NE(window.try_find("fold-2"), nullptr);
    EXPECT_EQ(window.find("fold-2").text, "input-fold-chevron-down");
    EXPECT_EQ(window.try_find("fold-10"), nullptr);

    // A press on the indicator folds rows 3 to 5 away.
    auto box = window.find("fold-2").bounds;
    window.simulate_click({ box.origin.x + gui::px(4), box.origin.y + gui::px(4) });
    window.draw();
    EXPECT_EQ(window.find("fold-2").text, "input-fold-chevron-right");
    EXPECT_NE(window.try_find("line-number-2"), nullptr);
    EXPECT_EQ(window.try_find("line-number-3"), nullptr);
    EXPECT_EQ(window.try_find("line-number-5"), nullptr);
    ASSERT_NE(window.try_find("line-number-6"), nullptr);
    // Row 6 sits one line below row 2.
    EXPECT_FLOAT_EQ(window.find("line-number-6").bounds.origin.y.value - window.find("line-number-2").bounds.origin.y.value,
        editor.state().last_layout()->line_height);

    // Down from row 1 goes to row 2, then straight to row 6, and back up the same way.
    editor.input.update([](EditorState& s, gui::Window&, auto& cx) { s.move_to(::text::ByteCount(7), false, cx); }); // "line 1"
    const std::string text = editor.state().value();
    auto row_of = [&] { return ::text::RopeExt::offset_to_point(editor.state().text(), editor.state().cursor_offset()).row.value; };
    editor.input.keys("down");
    EXPECT_EQ(row_of(), 2u);
    editor.input.keys("down");
    EXPECT_EQ(row_of(), 6u);
    editor.input.keys("up");
    EXPECT_EQ(row_of(), 2u);

    // A caret inside a fold moves out to the end of its first row.
    window.simulate_click({ box.origin.x + gui::px(4), box.origin.y + gui::px(4) }); // unfold
    editor.input.update([](EditorState& s, gui::Window&, auto& cx) { s.move_to(::text::ByteCount(4 * 7 + 2), false, cx); }); // row 4
    editor.input.update([](EditorState& s, gui::Window&, auto& cx) { s.toggle_fold(2, cx); });
    EXPECT_EQ(row_of(), 2u);
    EXPECT_EQ(editor.state().cursor_offset(), ::text::RopeExt::line_end_offset(editor.state().text(), ::text::RowCount(2)));
}

TEST(EditorView, BindingsForTheEditorReachOnlyTheEditorMode)
{
    // "Input mode=editor" bindings apply to the code editor and leave text areas alone.
    Editor editor(4);
    editor.input.cx().app().keymap().add_bindings({ gui::KeyBinding::make("ctrl-e", ui_base::input::MoveToEnd {}, "Input && mode == editor") });
    editor.input.set("|abc\ndef");
    editor.input.window().draw();
    editor.input.keys("ctrl-e");
    EXPECT_EQ(editor.input.marked(), "abc\ndef|");

    InputWindow<ui_base::input::state::TextareaState> area("|abc\ndef");
    area.cx().app().keymap().add_bindings({ gui::KeyBinding::make("ctrl-e", ui_base::input::MoveToEnd {}, "Input && mode == editor") });
    area.window().draw();
    area.keys("ctrl-e");
    EXPECT_EQ(area.marked(), "|abc\ndef");
}

TEST(EditorView, PaintsRowHighlightsWhitespaceAndTheCurrentRow)
{
    Editor editor(6);
    editor.input.set("fn main() {\n\tlet x = 1;\n|}\n");
    editor.input.update([](EditorState& s, gui::Window& w, auto&) {
        s.mode_data().show_whitespace = true;
        s.mode_data().decorations.row_highlights[0] = { gui::Hsla { 0.0f, 0.8f, 0.5f, 0.3f } };
        w.refresh();
    });
    editor.input.window().draw();
    const auto& scene = editor.input.window().scene();
    // A band across the whole element for row 0, dots for the spaces, the TAB's arrow.
    std::size_t wide_bands = 0, dots = 0;
    for (const auto& p : scene.primitives()) {
        const auto* q = std::get_if<gui::Quad>(&p);
        if (!q)
            continue;
        if (q->background == gui::Fill(gui::Hsla { 0.0f, 0.8f, 0.5f, 0.3f }))
            ++wide_bands;
        if (q->bounds.size.width.value < 3 && q->bounds.size.height.value < 3)
            ++dots;
    }
    EXPECT_EQ(wide_bands, 2u); // the text area and again over the gutter strip
    EXPECT_EQ(dots, 5u); // "fn main() {" has two spaces, "let x = 1;" three
    EXPECT_TRUE(std::any_of(scene.primitives().begin(), scene.primitives().end(), [](const auto& p) { return std::holds_alternative<gui::Path>(p); }));
    EXPECT_TRUE(editor.input.window().save_png("editor-gutter-whitespace.png"));
}

} // namespace
