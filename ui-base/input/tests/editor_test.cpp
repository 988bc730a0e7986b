// The code editor's mode of the input state on the test platform: its gutter (width, number
// labels, fold indicators, markers), folds hiding rows from layout and from caret motion,
// the editor key context, and that only the rows in view are laid out and numbered.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/testing/temp_dir.hpp"
#include "gui/keymap.hpp"
#include "gui/platform/test/test_platform.hpp"
#include "ui-base/input/decorations.hpp"
#include "ui-base/input/definitions.hpp"
#include "ui-base/input/diagnostics.hpp"
#include "ui-base/input/document_colors.hpp"
#include "ui-base/input/editor_gutter.hpp"
#include "ui-base/input/gutter_style.hpp"
#include "ui-base/theme/theme.hpp"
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

// A window holding one code editor. The mode is set in the constructor, before any text, and each
// test then fills the editor through `input.set`, where "|" marks the caret.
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
    // Hands the fold map its candidate ranges directly, so the tests need no parser. A range {
    // first, last } keeps both of those rows on screen and hides what lies between: { 2, 6 } hides
    // rows 3 to 5, and { 10, 11 } hides nothing. The draw at the end puts the fold indicators into
    // the window, where the tests look them up.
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
    // The first row adds up as 3 digits * 8 = 24 for the numbers, 6 for the gap and 18 for the
    // fold column, 48 in all. Five lines still reserve three digits, and two billion lines stop at
    // nine. With the numbers off, their digits count as 0 but the gap of 6 stays.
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
    // `line_label` takes a row counted from 0 and writes it counted from 1. The last row of two
    // billion would need ten digits, so it is capped at nine nines, the same nine digits that
    // `gutter_metrics` reserves.
    EXPECT_EQ(line_label(0), "1");
    EXPECT_EQ(line_label(41), "42");
    EXPECT_EQ(line_label(1'999'999'999), "999999999");
}

TEST(EditorGutter, APaddingWidensTheGutterAndMovesTheNumbersAndTheTextRecordWithIt)
{
    struct Case {
        const char* name;
        std::uint64_t lines;
        float digit;
        GutterSwitches switches;
        float width;
        float number_right;
        float text_record_left;
    };
    // In each case the text record's left edge is the width minus the gap: 61.5 - 6 = 55.5, or 54
    // - 12 = 42. The number edge is the digits plus the marker column, so folding does not move
    // it: the 18 px fold column lies to the right of the numbers, 24 + 18 = 42. Digit widths are
    // not rounded, 5 * 7.5 = 37.5.
    const Case cases[] = {
        // A widest digit of 7.5 px: five digits are 37.5 px, plus the default 6.
        { "7.5 px digits", 12'345, 7.5f, { true, false, false, 3, 6 }, 43.5f, 37.5f, 37.5f },
        { "7.5 px digits, folding", 12'345, 7.5f, { true, true, false, 3, 6 }, 61.5f, 37.5f, 55.5f },
        // 12 px: 6 px wider than the default; the numbers and the text record 12 px left of
        // the gutter's right edge (and the fold column).
        { "padding 12", 5, 8, { true, false, false, 3, 12 }, 36, 24, 24 },
        { "padding 12, folding", 5, 8, { true, true, false, 3, 12 }, 54, 24, 42 },
        { "padding 12, no numbers", 5, 8, { false, false, false, 3, 12 }, 12, 0, 0 },
        { "padding 16, markers", 5, 8, { true, false, true, 3, 16 }, 24 + 16 + 7, 24 + 7, 24 + 7 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = gutter_metrics(c.lines, c.digit, c.switches);
        EXPECT_FLOAT_EQ(m.width, c.width);
        EXPECT_FLOAT_EQ(m.number_right, c.number_right);
        EXPECT_FLOAT_EQ(m.text_record_left(), c.text_record_left);
        // `text_record_left()` takes no argument, so the gap has to travel inside the metrics for
        // callers to get an edge that matches the width.
        EXPECT_FLOAT_EQ(m.gap, c.switches.gap);
    }
}

TEST(EditorGutter, TheGutterStyleSetsOnlyWhatItNames)
{
    namespace gs = ui_base::input::gutter_style;
    // Paddings: unset, pixels, rems at a 16 px rem.
    struct Pad {
        gs::GutterLength length;
        float pixels;
    };
    // The second argument of `gutter_padding` is the rem size in pixels: 0.5 rem at 16 px is 8 px.
    // Lengths given in pixels ignore it.
    for (const auto& c : { Pad { {}, 6 }, Pad { gs::GutterLength::px(12), 12 }, Pad { gs::GutterLength::rems(1), 16 }, Pad { gs::GutterLength::rems(0.5f), 8 } }) {
        gs::GutterStyle style;
        style.padding = c.length;
        EXPECT_FLOAT_EQ(gs::gutter_padding(style, 16), c.pixels);
    }
    // An unset length yields no value at all, so the 6 px in the first case above comes from
    // `gutter_padding` and not from the length.
    EXPECT_FALSE(gs::GutterLength {}.pixels(16).has_value());

    // The text style: family and size where set, every other attribute the editor's.
    gui::TextStyle editor;
    // All four attributes are set on the editor's style so that the checks below can tell an
    // inherited value from an overridden one. An empty gutter style must give back an equal style.
    editor.font_family = "DejaVu Sans Mono";
    editor.font_size = gui::px(14);
    editor.line_height = gui::px(21);
    editor.font_weight = gui::FontWeight::bold();
    EXPECT_EQ(gs::gutter_text_style(editor, {}), editor);
    gs::GutterStyle sized;
    sized.font_family = "DejaVu Sans";
    // At a 16 px rem this is 0.625 * 16 = 10 px. The line height stays at the editor's 21 px
    // although the font is smaller, which keeps the labels on the same row pitch as the text.
    sized.font_size = gs::GutterLength::rems(0.625f);
    auto t = gs::gutter_text_style(editor, sized);
    EXPECT_EQ(t.font_family, "DejaVu Sans");
    EXPECT_FLOAT_EQ(t.font_size_in_pixels(gui::px(16)).value, 10);
    EXPECT_EQ(t.font_weight, editor.font_weight);
    EXPECT_FLOAT_EQ(t.line_height_in_pixels(gui::px(16)).value, 21);

    // Label colours: the set colour, else the theme's text colour (current row) or muted one.
    gui::Hsla text = gui::black(), muted = gui::Hsla { 0, 0, 0.45f, 1 }, red = gui::Hsla { 0, 1, 0.5f, 1 }, green = gui::Hsla { 0.33f, 1, 0.5f, 1 };
    struct Colour {
        const char* name;
        std::optional<gui::Hsla> line, current;
        gui::Hsla current_row, other_row;
    };
    // The two colours fall back separately. With only the others set to green, the current row
    // takes the theme's text colour and not green; with only the current one set to red, the other
    // rows keep the muted colour.
    const Colour colours[] = {
        { "unset", {}, {}, text, muted },
        { "only the current", {}, red, red, muted },
        { "only the others", green, {}, text, green },
        { "both", green, red, red, green },
    };
    for (const auto& c : colours) {
        SCOPED_TRACE(c.name);
        gs::GutterStyle style;
        style.line_number_color = c.line;
        style.current_line_number_color = c.current;
        EXPECT_EQ(gs::label_color(style, true, text, muted), c.current_row);
        EXPECT_EQ(gs::label_color(style, false, text, muted), c.other_row);
    }
}

TEST(EditorView, NumbersOnlyTheRowsInViewRightOfTheMarkersAndBesideTheText)
{
    Editor editor(10);
    // The leading "|" puts the caret at the start, so the view stays at the top and row 0 is among
    // the rows drawn.
    editor.input.set("|" + numbered_lines(5000));
    editor.input.window().draw();
    const auto& s = editor.state();
    ASSERT_TRUE(s.last_layout());
    // Ten rows tall: the rows in view and one on either side, never the 5,000.
    EXPECT_LE(s.last_layout()->lines.size(), 12u);
    // The bound is twice the 12 rows allowed above and far below 5,000, so it fails as soon as
    // numbering depends on the length of the text.
    EXPECT_LE(s.mode_data().numbered_rows, 24u);
    // Element ids count buffer rows from 0 while the label shown counts from 1, so "line-number-0"
    // reads "1".
    const auto& first = editor.input.window().find("line-number-0");
    EXPECT_EQ(first.text, "1");
    EXPECT_EQ(editor.input.window().try_find("line-number-4000"), nullptr);
    // The text starts right of the gutter: a press there lands on the row's text.
    float text_x = s.last_layout()->bounds.origin.x.value;
    EXPECT_GT(text_x, first.bounds.origin.x.value + first.bounds.size.width.value);

    // Gutter markers add their column: the numbers move right, and back when they go.
    float right = first.bounds.origin.x.value + first.bounds.size.width.value;
    // One marker anywhere is enough to open the column: 3 px for the bar and 4 px beside it, the
    // same 7 px as in the marker case of `gutter_metrics`. The decorations are written straight
    // into the mode's data, so the test asks for the repaint itself.
    editor.input.update([](EditorState& s, gui::Window& w, auto&) {
        s.mode_data().decorations.gutter_markers.push_back({ ::text::ByteCount(0), ::text::ByteCount(3) });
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

// The switch takes the numbers out of the gutter and the text moves left by their column;
// setting what is already set tells no observer.
TEST(EditorView, LineNumbersGoAndComeBackAndTheSameValueRedrawsNothing)
{
    Editor editor(10);
    editor.input.set("|" + numbered_lines(20));
    editor.input.window().draw();
    int notified = 0;
    auto sub = editor.input.cx().app().observe(editor.input.entity(), [&](gui::Entity<EditorState>, gui::App&) { ++notified; });
    float with_numbers = editor.state().last_layout()->bounds.origin.x.value;
    // `notifications` is a running total and not a count per step. The editor starts with its
    // numbers on, so the first step sets what is already set and the total stays 0; the third
    // repeats the second and the total stays 1.
    struct Step {
        bool on;
        int notifications;
        bool shown;
    };
    const Step steps[] = { { true, 0, true }, { false, 1, false }, { false, 1, false }, { true, 2, true } };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.on);
        editor.input.update([&](EditorState& s, gui::Window&, auto& cx) { s.set_line_numbers(step.on, cx); });
        editor.input.window().draw();
        EXPECT_EQ(notified, step.notifications);
        EXPECT_EQ(editor.input.window().try_find("line-number-0") != nullptr, step.shown);
        // The edge is read again after each draw. It has to return to exactly the first value when
        // the numbers come back, so a leftover offset from switching would fail the last step.
        float text_x = editor.state().last_layout()->bounds.origin.x.value;
        if (step.shown)
            EXPECT_FLOAT_EQ(text_x, with_numbers);
        else
            EXPECT_LT(text_x, with_numbers);
    }
}

// `marker_shapes` works from the display rows in view, each given as a buffer row and its top. A
// buffer row may appear several times when wrapped, may be missing when folded, and may stand
// further from the next than one line height when a suggestion lies between, so heights cannot be
// computed from row numbers alone.
TEST(EditorGutterMarkers, BarsCoverTheirRowsAndEmptyRangesArePillsOnARowBoundary)
{
    // Rows 20 px tall: row 2 followed by two rows of an inline suggestion, row 4 wrapped in
    // three, row 6 folded over rows 7 and 8.
    const std::vector<VisibleRow> rows = { { 0, 0 }, { 1, 20 }, { 2, 40 }, { 3, 100 }, { 4, 120 }, { 4, 140 }, { 4, 160 },
        { 5, 180 }, { 6, 200 }, { 9, 220 }, { 10, 240 } };
    const gui::Hsla color { 0.1f, 1, 0.5f, 1 }, second { 0.6f, 1, 0.5f, 1 };
    // The span holds the first and last row and four flags: the range is empty, it starts at a
    // row's start, it ends at a row's start, and its start is hidden by a fold. An expected shape
    // is top, height, colour and corner radius.
    struct Case {
        const char* name;
        MarkerSpan span;
        std::optional<gui::Hsla> second_color;
        std::vector<MarkerShape> expected;
    };
    // A pill is 8 px tall and centred on its boundary: row 3 starts at 100, so the pill's top is
    // 100 - 4 = 96, and on the row's bottom edge at 120 it is 116. Its radius of 1.5 is half the
    // bar width. A bar runs from the top of its first display row to the bottom of its last: rows
    // 2 and 3 span 40 to 120 and include the suggestion's 40 px. Row 4 wraps until 180, so a bar
    // over rows 3 and 4 is 80 px tall.
    const std::vector<Case> cases = {
        { "empty at a row's start: on its top edge", { 3, 3, true, true, true, false }, second, { { 96, 8, color, 1.5f } } },
        { "empty inside a row: on its bottom edge", { 3, 3, true, false, false, false }, second, { { 116, 8, color, 1.5f } } },
        { "empty inside a wrapped row: below its last display row", { 4, 4, true, false, false, false }, second, { { 176, 8, color, 1.5f } } },
        { "rows 0 to 2", { 0, 2, false, true, false, false }, second, { { 0, 60, color, 0 } } },
        { "across the suggestion's rows", { 2, 3, false, true, false, false }, second, { { 40, 80, color, 0 } } },
        { "ending at a row's start stops on the row before", { 3, 5, false, true, true, false }, second, { { 100, 80, color, 0 } } },
        { "one wrapped row: all its display rows", { 4, 4, false, false, false, false }, second, { { 120, 60, color, 0 } } },
        { "start hidden by a fold: the next row in the second colour, the rest in the first", { 7, 10, false, false, false, true }, second,
            { { 220, 20, second, 0 }, { 240, 20, color, 0 } } },
        { "start hidden without a second colour", { 8, 9, false, false, false, true }, std::nullopt, { { 220, 20, color, 0 } } },
        { "an empty range a fold hides is a one-row bar", { 8, 8, true, false, false, true }, second, { { 220, 20, second, 0 } } },
        { "below the rows in view", { 20, 22, false, true, false, false }, second, {} },
        { "an empty range on a row out of view", { 20, 20, true, true, true, false }, second, {} },
    };
    // The plain numbers in the call are the line height of 20 px and the bar width of 3 px. An
    // empty range hidden by a fold becomes a full bar on the next shown row, here row 9 at 220,
    // because its own row boundary is not on screen.
    for (const auto& c : cases)
        EXPECT_EQ(marker_shapes(c.span, rows, 20, 3, color, c.second_color), c.expected) << c.name;
}

TEST(EditorView, IndentationGuidesStandAtEachStepARowsIndentationReachesAndRunThroughBlankRows)
{
    // Tab size 4: guides per row 0, 1, 2, 1 (blank: the fewer of its neighbours), 1, 1 (a TAB), 0.
    const std::string text = "fn a() {\n    if x {\n        y();\n\n    }\n\tz();\n}";
    // Row 2 is indented by eight columns and so has guides at columns 0 and 4. The TAB in row 5
    // reaches column 4 and counts as one full step. The last row has no indentation and therefore
    // no guide.
    const std::vector<std::size_t> expected = { 0, 1, 2, 1, 1, 1, 0 };
    for (bool on : { true, false }) {
        SCOPED_TRACE(on ? "guides on" : "guides off");
        Editor editor(12);
        // The helper's constructor does not set the tab size or the guides, so the mode is set a
        // second time with both, before the text goes in.
        editor.input.update([&](EditorState& s, gui::Window&, auto&) {
            ui_base::input::mode::CodeEditorSetting setting;
            setting.rows = 12;
            setting.tab_size = 4;
            setting.indent_guides = on;
            s.set_mode(setting);
        });
        editor.input.set("|" + text);
        const auto& layout = *editor.state().last_layout();
        auto guide = ui_base::theme::Theme::current_or_default(editor.input.cx().app()).colors.border;
        // One step is a tab's width in pixels, taken from the space width that the layout
        // measured, so the check does not depend on the font.
        float step = layout.space_width * 4;
        std::vector<std::size_t> per_row(layout.lines.size(), 0);
        for (const auto& p : editor.input.window().scene().primitives()) {
            // Other parts of the scene may use the border colour too, so a quad counts as a guide
            // only if it is also exactly 1 px wide.
            const auto* quad = std::get_if<gui::Quad>(&p);
            if (!quad || !(quad->background == gui::Fill(guide)) || quad->bounds.size.width.value != 1)
                continue;
            float y = quad->bounds.origin.y.value - layout.origin.y.value;
            // The division gives a row index with float noise, and rounding removes it. A quad
            // above the first row would give a negative number, which turns into a huge index here
            // and is stopped by the assertion before it is used.
            auto row = static_cast<std::size_t>(std::lround(y / layout.line_height));
            ASSERT_LT(row, per_row.size());
            float k = (quad->bounds.origin.x.value - layout.origin.x.value) / step;
            // `per_row[row]` is the number of guides seen in this row so far, so it is also the
            // step at which the next one must stand: the first at 0, the second at 1. This relies
            // on the guides of a row being painted from left to right.
            EXPECT_NEAR(k, static_cast<float>(per_row[row]), 0.01f) << "row " << row;
            // Each guide is as tall as the row, so the pieces of neighbouring rows meet and look
            // like one line.
            EXPECT_NEAR(quad->bounds.size.height.value, layout.line_height, 0.01f);
            ++per_row[row];
        }
        // Comparing whole vectors also checks the number of rows laid out, which has to be seven
        // with the guides off as well.
        EXPECT_EQ(per_row, on ? expected : std::vector<std::size_t>(expected.size(), 0));
    }
}

TEST(EditorFolds, AFoldedRowGetsTheOwnersBandOnlyWhileFoldingIsOn)
{
    // A colour used for nothing else in this test, so the quads of the band can be picked out of
    // the scene by their fill alone.
    const gui::Hsla band { 0.55f, 0.5f, 0.5f, 0.3f };
    for (bool folding : { true, false }) {
        SCOPED_TRACE(folding ? "folding on" : "folding off");
        Editor editor(12, true, folding);
        editor.input.set("|" + numbered_lines(12));
        editor.foldable({ { 2, 6 }, { 8, 10 } });
        // Both passes make the same calls, including the toggle, so the switch in the mode is the
        // one difference between them. With folding off, neither the owner's colour nor the toggle
        // may lead to a band.
        editor.input.update([&](EditorState& s, gui::Window& w, auto& cx) {
            s.mode_data().folded_row_background = band;
            s.toggle_fold(2, cx);
            w.refresh();
        });
        editor.input.window().draw();
        const auto& layout = *editor.state().last_layout();
        std::vector<float> tops;
        for (const auto& p : editor.input.window().scene().primitives())
            if (const auto* quad = std::get_if<gui::Quad>(&p); quad && quad->background == gui::Fill(band)) {
                // Tops are measured from the layout's origin. No row above row 2 is folded, so its
                // band belongs at exactly two line heights.
                tops.push_back(quad->bounds.origin.y.value - layout.origin.y.value);
                EXPECT_NEAR(quad->bounds.size.height.value, layout.line_height, 0.01f);
                // The band begins at the left edge of the text area and leaves the gutter alone.
                EXPECT_NEAR(quad->bounds.origin.x.value, layout.bounds.origin.x.value, 0.01f);
            }
        // Only row 2 is folded; row 8 merely could be.
        EXPECT_EQ(tops, folding ? std::vector<float> { 2 * layout.line_height } : std::vector<float> {});
    }
}

TEST(EditorFolds, AFoldHidesItsInnerRowsFromLayoutNumbersAndCaretMotion)
{
    Editor editor(12);
    editor.input.set("|" + numbered_lines(20));
    editor.foldable({ { 2, 6 }, { 10, 11 } });
    auto& window = editor.input.window();
    // Only ranges that hide something get an indicator; ids name the buffer row.
    ASSERT_NE(window.try_find("fold-2"), nullptr);
    // The text of an indicator is its icon's name: the chevron points down while the range is open
    // and right once it is folded.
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
    // Reads the caret from the current state on each call and turns its byte offset into a buffer
    // row, so hidden rows still count in the result.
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

TEST(EditorFolds, CtrlShiftBracketsFoldAndUnfoldTheInnermostRangeAroundTheCaret)
{
    struct Case {
        std::uint64_t caret_row;
        std::vector<std::string> keys;
        std::vector<std::uint64_t> folded; // first rows of the folded ranges afterwards
    };
    // The first case runs like this: row 4 lies in both { 2, 6 } and { 3, 5 }, the inner range
    // folds, and the caret moves to the end of row 3. Row 3 still lies inside { 2, 6 }, so a
    // second press folds that one and takes the caret to row 2. The result lists folds by first
    // row, so it reads 2, 3 although 3 was folded first.
    const Case cases[] = {
        { 4, { "ctrl-shift-[" }, { 3 } },
        // The caret left the inner fold for its first row; the next press folds the range around it.
        { 4, { "ctrl-shift-[", "ctrl-shift-[" }, { 2, 3 } },
        { 6, { "ctrl-shift-[" }, { 2 } }, // the closing row belongs to its range
        { 8, { "ctrl-shift-[" }, {} },    // outside every range
        // Folding the outer range took the caret to its first row, so the first unfold opens it
        // and the inner fold, below the caret now, stays.
        { 4, { "ctrl-shift-[", "ctrl-shift-[", "ctrl-shift-]", "ctrl-shift-]" }, { 3 } },
        { 4, { "ctrl-shift-[", "ctrl-shift-]" }, {} },
        { 12, { "ctrl-shift-]" }, {} },
    };
    for (const auto& c : cases) {
        // A new editor for each case, so folds from one case cannot change which range is
        // innermost in the next.
        Editor editor(16);
        editor.input.set("|" + numbered_lines(20));
        editor.foldable({ { 2, 6 }, { 3, 5 }, { 10, 14 } });
        // The caret is placed after the ranges are set and while they are all open, so it can
        // stand in rows that the keys hide later.
        editor.input.update([&](EditorState& s, gui::Window&, auto& cx) {
            s.move_to(::text::RopeExt::line_end_offset(s.text(), ::text::RowCount(c.caret_row)), false, cx);
        });
        // Keys are sent one at a time with a draw between them, so each press works on the layout
        // and caret the previous fold left behind.
        for (const auto& key : c.keys) {
            editor.input.keys(key);
            editor.input.window().draw();
        }
        std::vector<std::uint64_t> folded;
        for (const auto& f : editor.state().display_map().fold_map().folded())
            folded.push_back(f.start);
        EXPECT_EQ(folded, c.folded) << "caret row " << c.caret_row << ", " << c.keys.size() << " keys";
    }
}

TEST(EditorView, BindingsForTheEditorReachOnlyTheEditorMode)
{
    // "Input mode=editor" bindings apply to the code editor and leave text areas alone.
    Editor editor(4);
    // The predicate asks for two things of the focused element's key context: that it is an input
    // and that its mode is the editor. The text area below gets the same binding and meets just
    // the first.
    editor.input.cx().app().keymap().add_bindings({ gui::KeyBinding::make("ctrl-e", ui_base::input::MoveToEnd {}, "Input && mode == editor") });
    editor.input.set("|abc\ndef");
    editor.input.window().draw();
    editor.input.keys("ctrl-e");
    // `marked()` is the reverse of `set()`: it writes the text with "|" at the caret and square
    // brackets around a selection, so one comparison checks text and caret together.
    EXPECT_EQ(editor.input.marked(), "abc\ndef|");

    InputWindow<ui_base::input::state::TextareaState> area("|abc\ndef");
    area.cx().app().keymap().add_bindings({ gui::KeyBinding::make("ctrl-e", ui_base::input::MoveToEnd {}, "Input && mode == editor") });
    area.window().draw();
    area.keys("ctrl-e");
    EXPECT_EQ(area.marked(), "|abc\ndef");
}

TEST(EditorView, PaintsRowHighlightsWhitespaceAndTheCurrentRow)
{
    // Pictures go into the test's own folder, never into the working folder.
    base::testing::TempDir pictures;
    Editor editor(6);
    editor.input.set("fn main() {\n\tlet x = 1;\n|}\n");
    editor.input.update([](EditorState& s, gui::Window& w, auto&) {
        s.mode_data().show_whitespace = true;
        // Row highlights are keyed by buffer row. The translucent red is used by no other part of
        // the test, so counting quads with this fill counts the bands.
        s.mode_data().decorations.row_highlights[0] = { gui::Hsla { 0.0f, 0.8f, 0.5f, 0.3f } };
        // "main" decorated without a colour of its own.
        s.mode_data().decorations.insert_layer(ui_base::input::decorations::DecorationSetKind::Background,
            { { { ::text::ByteCount(3), ::text::ByteCount(7) } } }, s.text());
        w.refresh();
    });
    editor.input.window().draw();
    const auto& scene = editor.input.window().scene();
    // A band across the whole element for row 0, dots for the spaces, the TAB's arrow.
    gui::Hsla faint = ui_base::theme::Theme::current_or_default(editor.input.cx().app()).colors.foreground;
    // A decoration without its own colour is painted in the theme's foreground at 12 percent of
    // its opacity, and the count of `decorated` depends on building exactly that colour here.
    faint.a *= 0.12f;
    std::size_t wide_bands = 0, dots = 0, arrows = 0, decorated = 0;
    for (const auto& p : scene.primitives()) {
        if (const auto* run = std::get_if<gui::GlyphRun>(&p)) {
            // Each whitespace sign is painted as a run of its own, so the whole text of the run is
            // compared and a bullet inside other text would not count. The comparison adds 0 or 1.
            dots += run->text == "\u2022";
            arrows += run->text == "\u2192";
        }
        const auto* q = std::get_if<gui::Quad>(&p);
        if (!q)
            continue;
        if (q->background == gui::Fill(gui::Hsla { 0.0f, 0.8f, 0.5f, 0.3f }))
            ++wide_bands;
        if (q->background == gui::Fill(faint))
            ++decorated;
    }
    EXPECT_EQ(wide_bands, 2u); // the text area and again over the gutter strip
    EXPECT_EQ(dots, 5u); // "fn main() {" has two spaces, "let x = 1;" three
    EXPECT_EQ(arrows, 1u);
    EXPECT_EQ(decorated, 1u);
    EXPECT_TRUE(editor.input.window().save_png(pictures.path() / "editor-gutter-whitespace.png"));
}

TEST(EditorDecorations, RangesAndPointsFollowEdits)
{
    using ::text::ByteCount;
    using ::text::ByteRange;
    namespace deco = ui_base::input::decorations;
    // An edit replaces bytes c to d with n new bytes. A boundary behind the edit shifts by n - (d
    // - c): replacing 0 to 2 with 5 bytes moves 4..8 by 3 to 7..11. An end inside the replaced
    // bytes goes behind the new text: replacing 6 to 10 with 1 byte gives 6 + 1 = 7. Text typed at
    // either edge stays outside the range, so the start moves right and the end stays.
    struct Case {
        const char* name;
        ByteRange range;
        std::uint64_t c, d, n;
        ByteRange expected;
    };
    const Case cases[] = {
        { "typing at the start moves it right", { ByteCount(4), ByteCount(8) }, 4, 4, 2, { ByteCount(6), ByteCount(10) } },
        { "typing at the end does not extend it", { ByteCount(4), ByteCount(8) }, 8, 8, 2, { ByteCount(4), ByteCount(8) } },
        { "typing inside grows it", { ByteCount(4), ByteCount(8) }, 6, 6, 3, { ByteCount(4), ByteCount(11) } },
        { "deleting across its start", { ByteCount(4), ByteCount(8) }, 2, 6, 0, { ByteCount(2), ByteCount(4) } },
        { "deleting all of it empties it", { ByteCount(4), ByteCount(8) }, 3, 9, 0, { ByteCount(3), ByteCount(3) } },
        { "a replacement inside its end", { ByteCount(4), ByteCount(8) }, 6, 10, 1, { ByteCount(4), ByteCount(7) } },
        { "an edit before it shifts it", { ByteCount(4), ByteCount(8) }, 0, 2, 5, { ByteCount(7), ByteCount(11) } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(deco::move_through_edit(c.range, ByteCount(c.c), ByteCount(c.d), ByteCount(c.n)), c.expected) << c.name;

    deco::EditorDecorations d;
    ::text::Rope text(std::string(20, 'x'));
    // The highlight covers 4..8 and the edit deletes 3..9, so nothing of it remains and it is
    // dropped. The gutter marker is empty from the beginning, so being empty is no reason to drop
    // it; it moves to byte 3.
    d.insert_layer(std::vector<deco::HighlightDecoration> { { { ByteCount(4), ByteCount(8) } } }, text);
    d.gutter_markers.push_back({ ByteCount(5), ByteCount(5) }); // a point
    d.adjust_for_edit(ByteCount(3), ByteCount(9), ByteCount(0));
    EXPECT_TRUE(d.highlights.empty()); // its whole text went
    ASSERT_EQ(d.gutter_markers.size(), 1u);
    EXPECT_EQ(d.gutter_markers[0].start, ByteCount(3)); // the point moved to the deletion's start
}

TEST(EditorDiagnostics, OverlapRuleCodeActionRangeAndUnderlines)
{
    using ::text::ByteCount;
    namespace dg = ui_base::input::diagnostics;
    struct Overlap {
        std::uint64_t a, b, c, d;
        bool expected;
    };
    // Ranges include their start and exclude their end, and an empty range acts as a point. The
    // point 5 touches 5..9 but the point 9 does not, 2..5 and 5..9 only meet and do not overlap,
    // and two equal points do overlap.
    const Overlap overlaps[] = { { 5, 5, 5, 9, true }, { 9, 9, 5, 9, false }, { 5, 5, 5, 5, true }, { 2, 6, 5, 9, true }, { 2, 5, 5, 9, false },
        { 5, 9, 7, 7, true } };
    for (const auto& o : overlaps)
        EXPECT_EQ(dg::ranges_overlap(ByteCount(o.a), ByteCount(o.b), ByteCount(o.c), ByteCount(o.d)), o.expected) << o.a << " " << o.b << " " << o.c << " " << o.d;

    // "let x = 1;\nlet y;\n": an empty diagnostic at the end of row 1.
    ::text::Rope text("let x = 1;\nlet y;\n");
    // Row 0 takes 11 bytes with its newline, so row 1 runs from 11 to 17 and the diagnostic sits
    // at its very end. A caret anywhere in that row is widened to the whole row, which lets code
    // actions reach a diagnostic the caret does not touch.
    dg::DiagnosticSet set;
    set.replace({ dg::EditorDiagnostic { .range = { ByteCount(17), ByteCount(17) }, .severity = 1, .message = "expected expression" } });
    using P = std::pair<ByteCount, ByteCount>;
    EXPECT_EQ(set.code_action_range(text, ByteCount(12), ByteCount(12)), P(ByteCount(11), ByteCount(17))); // widened to row 1
    EXPECT_EQ(set.code_action_range(text, ByteCount(2), ByteCount(2)), P(ByteCount(2), ByteCount(2)));      // row 0 has none
    EXPECT_EQ(set.code_action_range(text, ByteCount(12), ByteCount(14)), P(ByteCount(12), ByteCount(14)));  // a selection stays

    dg::SeverityColors colors { gui::Hsla { 0, 1, 0.5f, 1 }, gui::Hsla { 0.1f, 1, 0.5f, 1 }, gui::Hsla { 0.6f, 1, 0.5f, 1 }, gui::Hsla { 0.3f, 1, 0.5f, 1 } };
    // Severities count from 1, so 2 selects the second colour. A severity of 0 gets the hint
    // colour instead of reading outside the four.
    EXPECT_EQ(dg::diagnostic_underline_style(2, colors).underline->color, colors.warning);
    EXPECT_EQ(dg::diagnostic_underline_style(0, colors).underline->color, colors.hint);
    EXPECT_EQ(dg::diagnostic_underline_style(1, colors).underline->shape, gui::UnderlineShape::Wavy);

    // The editor underlines a visible diagnostic, which follows typing before it.
    Editor editor(4);
    editor.input.set("let x = 1;|");
    editor.input.update([&](EditorState& s, gui::Window& w, auto&) {
        s.mode_data().diagnostic_colors = colors;
        s.mode_data().set_diagnostics({ dg::EditorDiagnostic { .range = { ByteCount(4), ByteCount(5) }, .severity = 2, .message = "unused" } });
        w.refresh();
    });
    // The space goes in at byte 0, so the diagnostic moves from 4..5 to 5..6 without being set
    // again.
    editor.input.keys("home space");
    editor.input.window().draw();
    EXPECT_EQ(editor.state().mode_data().diagnostics.all()[0].range.start, ByteCount(5));
    std::size_t wavy = 0;
    for (const auto& p : editor.input.window().scene().primitives())
        if (const auto* u = std::get_if<gui::Underline>(&p))
            wavy += u->shape == gui::UnderlineShape::Wavy && u->color == colors.warning;
    EXPECT_EQ(wavy, 1u);
}

TEST(EditorDocumentColors, SortedKeptUntilChangedAndClearedPastTheCap)
{
    namespace dc = ui_base::input::document_colors;
    using ::text::ByteCount;
    dc::DocumentColors colors;
    // Each entry is a start and an end position, as row and character, followed by red, green,
    // blue and alpha. The blue one in row 1 comes first to show that `apply` sorts.
    std::vector<dc::ColorInformation> answer = { { { 1, 7 }, { 1, 14 }, 0, 0, 1, 1 }, { { 0, 7 }, { 0, 11 }, 1, 0, 0, 1 } };
    // `apply` returns whether the colours kept have changed, which tells the caller if a repaint
    // is needed.
    EXPECT_TRUE(colors.apply(answer));
    ASSERT_EQ(colors.entries().size(), 2u);
    EXPECT_EQ(colors.entries()[0].start.row, 0u); // given in reverse, kept by start
    EXPECT_FALSE(colors.apply(answer)); // the same answer again: nothing to repaint

    // Row 0 "a { c: #f00; }" (the colour at characters 7..11), row 1 off the visible rows.
    ::text::Rope text("a { c: #f00; }\nb { c: #0000ff; }\n");
    // Both row numbers are included, so 0, 0 asks for row 0 alone. The positions come back as byte
    // offsets into the text, and "#f00" begins at byte 7.
    auto shown = colors.visible(text, 0, 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].start, ByteCount(7));
    EXPECT_EQ(shown[0].end, ByteCount(11));

    // Exactly as many as the cap allows are accepted. They are all identical, and the size check
    // shows that duplicates are kept.
    std::vector<dc::ColorInformation> many(dc::max_colors, dc::ColorInformation { { 0, 0 }, { 0, 1 } });
    EXPECT_TRUE(colors.apply(many));
    EXPECT_EQ(colors.entries().size(), dc::max_colors);
    many.push_back({ { 0, 1 }, { 0, 2 } });
    // One past the cap clears what was shown rather than leaving it standing.
    EXPECT_TRUE(colors.apply(many));
    EXPECT_TRUE(colors.entries().empty());
}

// Answers with the colours it holds, or an error; counts the requests and keeps the texts.
struct FakeColors final : ui_base::input::document_colors::DocumentColorProvider {
    std::vector<ui_base::input::document_colors::ColorInformation> colors;
    std::vector<std::string> asked;
    bool fail { false };
    gui::Task<base::Result<std::vector<ui_base::input::document_colors::ColorInformation>>> document_colors(const ::text::Rope& text, gui::App&) override
    {
        asked.push_back(text.to_string());
        if (fail)
            return gui::Task<base::Result<std::vector<ui_base::input::document_colors::ColorInformation>>>::ready(base::fail("no colours"));
        return gui::Task<base::Result<std::vector<ui_base::input::document_colors::ColorInformation>>>::ready(colors);
    }
};

TEST(EditorDocumentColors, TheProviderIsAskedAShortWhileAfterTheLastEditAndAnErrorKeepsTheColours)
{
    InputWindow<EditorState> input;
    auto provider = std::make_shared<FakeColors>();
    provider->colors = { { { 0, 7 }, { 0, 11 }, 1, 0, 0, 1 } };
    input.update([&](EditorState& s, gui::Window& w, auto& cx) {
        s.set_mode(ui_base::input::mode::CodeEditorSetting {});
        s.mode_data().document_color_provider = provider;
        s.set_value("a { c: #f00; }", w, cx);
        s.set_caret(::text::ByteCount(14));
    });
    input.window().draw();
    // Moves the test clock forward, runs what has become due and draws, so that an answer is both
    // stored and painted when this returns.
    auto wait = [&](int ms) {
        input.cx().advance_clock(std::chrono::milliseconds(ms));
        input.cx().run_until_parked();
        input.window().draw();
    };
    input.keys("x");
    input.window().draw();
    // The second key comes 60 ms after the first. At the check 120 ms have passed since "x" but 60
    // since "y", and nothing has been asked; 50 ms later one request goes out. The wait is
    // therefore longer than 60 ms and at most 110, and it would have ended before the check if "y"
    // had not restarted it.
    wait(60);
    input.keys("y");
    input.window().draw();
    wait(60);
    EXPECT_TRUE(provider->asked.empty()) << "each edit restarts the wait";
    wait(50);
    ASSERT_EQ(provider->asked.size(), 1u);
    EXPECT_EQ(provider->asked[0], "a { c: #f00; }xy") << "the text after the last edit";
    ASSERT_EQ(input.state().mode_data().document_colors.entries().size(), 1u);
    // The painter draws the colour behind its text, and that text in black over a light
    // colour (pure red has a lightness of one half).
    std::optional<gui::Bounds<gui::Pixels>> swatch;
    std::optional<gui::Hsla> spelled;
    for (const auto& p : input.window().scene().primitives()) {
        if (const auto* q = std::get_if<gui::Quad>(&p); q && q->background == gui::Fill(gui::Rgba { 1, 0, 0, 1 }.to_hsla()))
            swatch = q->bounds;
        // The colour's text is compared as a whole run, which works because it is painted in a
        // colour of its own and so is split from the text around it.
        if (const auto* run = std::get_if<gui::GlyphRun>(&p); run && run->text == "#f00")
            spelled = run->color;
    }
    auto box = input.state().bounds_for_range(::text::ByteCount(7), ::text::ByteCount(11));
    // Stops the test here if the quad was not painted or the range has no bounds, since both
    // optionals are dereferenced next.
    ASSERT_TRUE(swatch && box);
    EXPECT_EQ(*swatch, *box);
    EXPECT_EQ(spelled, (gui::Hsla { 0, 0, 0, 1 }));

    provider->fail = true;
    input.keys("z");
    input.window().draw();
    // Longer than the wait measured above, so the failing request has certainly been made; the
    // count of 2 confirms that the colours stayed in spite of an answer and not for lack of one.
    wait(150);
    EXPECT_EQ(provider->asked.size(), 2u);
    EXPECT_EQ(input.state().mode_data().document_colors.entries().size(), 1u) << "an error keeps what was shown";
    // There is no wait after this call: the colours have to be gone at once, because their
    // positions belong to the old text.
    input.update([&](EditorState& s, gui::Window& w, auto& cx) { s.set_value("b {}", w, cx); });
    EXPECT_TRUE(input.state().mode_data().document_colors.entries().empty()) << "a new text drops the old colours";
}

// Answers every request with the links it was given, and counts the requests.
struct FakeDefinitions final : ui_base::input::definitions::DefinitionProvider {
    std::vector<ui_base::input::definitions::LocationLink> links;
    int asked { 0 };
    gui::Task<ui_base::input::definitions::Definitions> definitions(const ::text::Rope&, ::text::ByteCount, gui::App&) override
    {
        ++asked;
        return gui::Task<ui_base::input::definitions::Definitions>::ready(ui_base::input::definitions::Definitions(links));
    }
};

TEST(EditorDefinitions, TargetsOpenOutsideOnlyForWebAndMailAndElseSelectHere)
{
    namespace def = ui_base::input::definitions;
    using ::text::ByteCount;
    struct Scheme {
        const char* uri;
        bool external;
    };
    // The scheme decides, in any letter case, and those not listed as web or mail stay inside the
    // editor, as does a string without a scheme.
    const Scheme schemes[] = { { "https://example.org/a", true }, { "HTTP://example.org", true }, { "mailto:me@example.org", true },
        { "file:///etc/passwd", false }, { "javascript:alert(1)", false }, { "command:workbench.action.quit", false }, { "no scheme", false } };
    for (const auto& c : schemes)
        EXPECT_EQ(def::opens_externally(c.uri), c.external) << c.uri;

    struct Case {
        const char* uri;
        bool handler_takes;
        const char* opened;    // what the platform was asked to open, "" for nothing
        const char* selection; // the editor afterwards
    };
    // A link that does not open outside is treated as a place in this text, so its range 4..5 gets
    // selected whatever file it names. When the handler takes the target, neither happens: nothing
    // is opened and the caret stays where it was.
    const Case cases[] = {
        { "https://example.org/docs", false, "https://example.org/docs", "let |x = 1;\nx" },
        { "file:///src/main.rs", false, "", "let [x|] = 1;\nx" },
        { "javascript:alert(1)", false, "", "let [x|] = 1;\nx" },
        { "https://example.org/docs", true, "", "let |x = 1;\nx" },
    };
    for (const auto& c : cases) {
        Editor editor(4);
        auto provider = std::make_shared<FakeDefinitions>();
        provider->links = { def::LocationLink { c.uri, { ByteCount(4), ByteCount(5) } } };
        int handled = 0;
        editor.input.update([&](EditorState& s, gui::Window&, auto&) {
            s.mode_data().definition_provider = provider;
            // The return value says whether the handler has dealt with the target; false lets the
            // editor go on with its own handling. `takes` is copied into the handler, while the
            // counter is shared by reference.
            s.mode_data().location_handler = [&, takes = c.handler_takes](const def::LocationTarget& t, gui::Modifiers, gui::Window&, gui::App&) {
                ++handled;
                EXPECT_EQ(t.web, def::is_web(t.uri));
                return takes;
            };
        });
        editor.input.set("let |x = 1;\nx");
        editor.input.window().draw();
        editor.input.update([](EditorState& s, gui::Window& w, auto& cx) { s.go_to_definition({}, w, cx); });
        editor.input.cx().run_until_parked();
        const auto& opened = editor.input.cx().platform().opened_urls();
        // The list may be empty, so that is tested before `back()` is called.
        EXPECT_EQ(opened.empty() ? std::string() : opened.back(), c.opened) << c.uri;
        EXPECT_EQ(editor.input.marked(), c.selection) << c.uri;
        // The handler is asked once for each target, including those the editor would not open
        // outside.
        EXPECT_EQ(handled, 1) << c.uri;
    }

    // An answer that comes after the caret moved is dropped.
    Editor editor(4);
    auto provider = std::make_shared<FakeDefinitions>();
    provider->links = { def::LocationLink { "file:///src/main.rs", { ByteCount(4), ByteCount(5) } } };
    // The request and the second caret move happen in the same update, so the caret has already
    // left byte 11 when the answer is processed. The count of 1 at the end shows that the question
    // was asked and its answer ignored.
    editor.input.update([&](EditorState& s, gui::Window& w, auto& cx) {
        s.mode_data().definition_provider = provider;
        s.set_value("let x = 1;\nx", w, cx);
        s.move_to(ByteCount(11), false, cx);
        s.go_to_definition({}, w, cx);
        s.move_to(ByteCount(0), false, cx);
    });
    editor.input.cx().run_until_parked();
    EXPECT_EQ(editor.input.marked(), "|let x = 1;\nx");
    EXPECT_EQ(provider->asked, 1);
}

TEST(EditorPointer, PressesBesideTheGutterPlaceSelectAndAddCarets)
{
    Editor editor(6);
    editor.input.set("|alpha beta\ngamma delta\nepsilon");
    auto& window = editor.input.window();
    window.draw();
    const auto& layout = *editor.state().last_layout();
    float lh = layout.line_height;
    // A point over character `column` of `row` (the text starts right of the gutter).
    auto at = [&](std::uint64_t row, std::size_t column) {
        const auto& line = editor.state().last_layout()->lines[row];
        float x = line.layout.lines.front().shaped->x_for_index(::text::ByteCount(column)).value;
        return gui::Point<gui::Pixels> { layout.origin.x + gui::px(x + 1), layout.origin.y + gui::px(line.top + lh / 2) };
    };
    struct Case {
        const char* name;
        std::uint64_t row;
        std::size_t column;
        std::uint64_t clicks;
        gui::Modifiers modifiers;
        const char* expected;
    };
    // A triple click leaves the row's newline out of the selection. The shift case starts from the
    // caret at the beginning of the text and selects up to row 2, column 3, with the caret at the
    // far end.
    const Case cases[] = {
        { "a click places the caret", 1, 2, 1, {}, "alpha beta\nga|mma delta\nepsilon" },
        { "a double click selects the word", 0, 7, 2, {}, "alpha [beta|]\ngamma delta\nepsilon" },
        { "a triple click selects the row", 1, 3, 3, {}, "alpha beta\n[gamma delta|]\nepsilon" },
        { "shift extends from the caret", 2, 3, 1, { .shift = true }, "[alpha beta\ngamma delta\neps|]ilon" },
    };
    // The text and caret are set again for each case, since the shift case extends from wherever
    // the caret was left.
    for (const auto& c : cases) {
        editor.input.set("|alpha beta\ngamma delta\nepsilon");
        window.draw();
        window.simulate_click(at(c.row, c.column), gui::MouseButton::Left, c.modifiers, c.clicks);
        EXPECT_EQ(editor.input.marked(), c.expected) << c.name;
    }
    // Alt adds a caret and keeps the first.
    editor.input.set("|alpha beta\ngamma delta\nepsilon");
    window.draw();
    window.simulate_click(at(1, 5), gui::MouseButton::Left, { .alt = true });
    EXPECT_EQ(editor.state().selections().size(), 2u);
    // A press in the gutter left of the text lands at the row's start, never in another row.
    window.simulate_click({ layout.bounds.origin.x - gui::px(20), at(2, 0).y });
    // The plain press also replaces the two carets from the alt click with one, as the marked text
    // shows a single "|".
    EXPECT_EQ(editor.input.marked(), "alpha beta\ngamma delta\n|epsilon");
}

TEST(EditorTokens, ActivateTokenTakesTheTokenTheSelectionCoversExactlyWithOrWithoutAHoverListener)
{
    using ui_base::input::state::TokenActivation;
    using ui_base::input::state::TokenRenderer;
    struct Case {
        const char* name;
        bool hover_listener;
        std::size_t start, end; // the selection, in "see #7 and #8" (tokens at 4..6 and 11..13)
        const char* activated;  // the label, or "" for none
    };
    // A token is activated only when the selection's start and end both equal the token's. One
    // byte more, both tokens at once or a caret at its edge give nothing. The second case leaves
    // the hover callback unset, because the keyboard must not depend on it.
    const Case cases[] = {
        { "exactly the first token", true, 4, 6, "#7" },
        { "exactly the second, nobody listening for hovers", false, 11, 13, "#8" },
        { "one byte longer", false, 3, 6, "" },
        { "both tokens", false, 4, 13, "" },
        { "a caret", false, 6, 6, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor;
        std::vector<TokenActivation> activated;
        auto renderer = std::make_shared<TokenRenderer>();
        renderer->on_activate = [&](const TokenActivation& a, gui::Window&, gui::App&) { activated.push_back(a); };
        if (c.hover_listener)
            renderer->on_hover = [](const auto&, gui::Window&, gui::App&) { };
        editor.input.set("see |");
        editor.input.update([&](EditorState& s, gui::Window& w, auto& cx) {
            s.set_token_renderer(renderer);
            // The pending token applies to the next text inserted, which becomes its label in the
            // buffer. It is used up by that, so " and " goes in as plain text, and the second
            // token has to be announced again before "#8".
            s.set_pending_token({ "ref", "7", "#7" });
            s.replace_text_in_range(std::nullopt, "#7", w, cx);
            s.replace_text_in_range(std::nullopt, " and ", w, cx);
            s.set_pending_token({ "ref", "8", "#8" });
            s.replace_text_in_range(std::nullopt, "#8", w, cx);
        });
        editor.input.window().draw();
        ASSERT_EQ(editor.state().value(), "see #7 and #8");
        editor.input.update([&](EditorState& s, gui::Window&, auto& cx) { s.select_range(::text::ByteCount(c.start), ::text::ByteCount(c.end), cx); });
        // Drawn again after the selection changes, so the token has been laid out when the action
        // runs and its box can be reported with a real width.
        editor.input.window().draw();
        editor.input.window().update([](gui::Window& w, gui::App&) { w.dispatch_action(ui_base::input::ActivateToken {}); });
        editor.input.cx().run_until_parked();
        // An empty label stands for no activation, so the first character decides which branch is
        // checked.
        if (*c.activated) {
            ASSERT_EQ(activated.size(), 1u);
            // The identity keeps the three strings in the order they were given to
            // `set_pending_token`, so index 2 is the label.
            EXPECT_EQ(activated[0].token.identity[2], c.activated);
            EXPECT_EQ(activated[0].trigger, TokenActivation::Trigger::Keyboard);
            EXPECT_GT(activated[0].box.size.width.value, 0.0f);
        } else {
            EXPECT_TRUE(activated.empty());
        }
    }
}

} // namespace
