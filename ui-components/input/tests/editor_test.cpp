// The `Editor` component on the test platform with the real grammars and the pinned fonts: a
// Rust file coloured by tree-sitter with its folds in the gutter, and the find panel over it
// (keys, counter, stepping, replace one and all, closing back to the editor).
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "base/testing/temp_dir.hpp"
#include "ui-components/input/editor.hpp"
#include "ui-components/input/tests/editor_window_fixture.hpp"
#include "ui-base/theme/theme.hpp"
#include "ui-components/theme/theme.hpp"

namespace {

using namespace ui_components::input;
using ui_base::input::state::EditorState;
using ::text::ByteCount;

const char* rust_source = R"(use std::collections::HashMap;

/// Counts the words of a text.
fn count_words(text: &str) -> HashMap<String, usize> {
    let mut counts = HashMap::new();
    for word in text.split_whitespace() {
        *counts.entry(word.to_string()).or_insert(0) += 1;
    }
    counts
}

fn main() {
    let text = "the quick brown fox jumps over the lazy dog";
    let counts = count_words(text);
    println!("{} distinct words", counts.len());
}
)";

// The editor as a file view shows it, taller than the fixture's default, with the helpers
// these tests read the find panel and the painted runs through.
class EditorWindow : public ui_components::input::testing::EditorTestWindow {
public:
    explicit EditorWindow(std::string_view text, std::optional<std::string> language = "rust")
        : EditorTestWindow(text, { .language = std::move(language), .height = 420, .caret_at_start = false, .draw_passes = 2 })
    {
    }

    // The text the counter label shows.
    std::string counter()
    {
        for (const auto& e : window().elements())
            if (e.kind == "text" && e.global_id.find("search-counter") != std::string::npos)
                return e.text;
        return "(no counter)";
    }
    void focus_query()
    {
        auto field = panel().query_field();
        window().update([&](gui::Window& w, gui::App& app) { field.update(app, [&](auto& f, auto& c) { f.focus(w, c); }); });
        draw();
    }
    const EditorPanel& panel() { return app().get_or_default<InputOverlayRegistry>().find(entity())->read(app()); }
    // What the owner renders the editor with from the next frame on.
    void set_gutter(gutter_style::GutterStyle style)
    {
        *options().gutter = std::move(style);
        refresh();
    }
    // The first glyph run of the frame whose text starts with `prefix`.
    const gui::GlyphRun* run_starting(std::string_view prefix)
    {
        for (const auto& p : window().scene().primitives())
            if (const auto* run = std::get_if<gui::GlyphRun>(&p))
                if (run->text.starts_with(prefix))
                    return run;
        return nullptr;
    }
    // The glyphs of a row's number (the code may show the same digits).
    const gui::GlyphRun* label_run(std::uint64_t row)
    {
        const auto* label = window().try_find("line-number-" + std::to_string(row));
        if (!label)
            return nullptr;
        for (const auto& p : window().scene().primitives())
            if (const auto* run = std::get_if<gui::GlyphRun>(&p))
                if (run->text == label->text && std::abs((run->origin.x - label->bounds.origin.x).value) < 0.01f)
                    return run;
        return nullptr;
    }
};

// The colours the frame's glyph runs were painted in.
std::set<std::string> run_colors(const gui::Scene& scene)
{
    std::set<std::string> out;
    for (const auto& p : scene.primitives())
        if (const auto* run = std::get_if<gui::GlyphRun>(&p))
            out.insert(gui::to_string(gui::Primitive(gui::Quad { .background = gui::Fill(run->color) })));
    return out;
}

TEST(EditorComponent, ColoursRustByItsGrammarAndFoldsItsBlocksFromTheGutter)
{
    EditorWindow editor(rust_source);
    // Keywords, strings, comments and names each in their theme colour: far more than the
    // text colour alone.
    EXPECT_GE(run_colors(editor.window().scene()).size(), 5u);
    EXPECT_GT(editor.state().mode_data().styled_rows, 0u);
    // The function bodies are foldable: their header rows carry a chevron.
    ASSERT_NE(editor.window().try_find("fold-3"), nullptr);
    ASSERT_NE(editor.window().try_find("fold-11"), nullptr);
    auto box = editor.window().find("fold-3").bounds;
    editor.window().simulate_click({ box.origin.x + gui::px(5), box.origin.y + gui::px(5) });
    editor.draw();
    EXPECT_EQ(editor.window().find("fold-3").text, "input-fold-chevron-right");
    EXPECT_EQ(editor.window().try_find("line-number-5"), nullptr);
    // The line below the folded block follows the header directly.
    EXPECT_FLOAT_EQ(editor.window().find("line-number-9").bounds.origin.y.value - editor.window().find("line-number-3").bounds.origin.y.value,
        editor.state().last_layout()->line_height);

    // An edit that adds a row above moves the fold with its block.
    editor.update([](EditorState& s, gui::Window& w, auto& c) { s.replace_text_in_range(s.range_to_utf16({ ByteCount(0), ByteCount(0) }), "\n", w, c); });
    EXPECT_EQ(editor.window().find("fold-4").text, "input-fold-chevron-right");
    EXPECT_EQ(editor.window().try_find("line-number-6"), nullptr);
}

TEST(EditorComponent, FindPanelCountsStepsAndReplaces)
{
    EditorWindow editor(rust_source);
    // ctrl-f with "counts" selected opens the panel with that query; the selection's match is
    // current. The search ignores case, so the doc comment's "Counts" is the first of six.
    std::string text = editor.state().value();
    std::size_t at = text.find("counts");
    editor.update([&](EditorState& s, gui::Window&, auto& c) { s.select_range(ByteCount(at), ByteCount(at + 6), c); });
    editor.keys("ctrl-f");
    ASSERT_TRUE(editor.panel().is_open());
    EXPECT_EQ(editor.panel().query_field().read(editor.cx().app()).value(), "counts");
    EXPECT_EQ(editor.counter(), "2/6");
    // The matches are painted under the text.
    EXPECT_EQ(editor.state().mode_data().highlight_layers.size(), 6u);

    struct Step {
        const char* keys;
        const char* counter;
    };
    const Step steps[] = { { "enter", "3/6" }, { "ctrl-enter", "4/6" }, { "shift-enter", "3/6" }, { "shift-enter", "2/6" }, { "shift-enter", "1/6" },
        { "shift-enter", "6/6" }, { "enter", "1/6" } };
    for (const auto& step : steps) {
        editor.keys(step.keys);
        EXPECT_EQ(editor.counter(), step.counter) << step.keys;
    }
    // Typing narrows the query at once; a query that matches nothing reads 0/0.
    editor.keys("backspace w w w");
    EXPECT_EQ(editor.counter(), "0/0");
    editor.keys("backspace backspace backspace c o u n t s");
    EXPECT_EQ(editor.counter(), "1/6");
    // Case-sensitive, the doc comment's "Counts" drops out.
    editor.window().simulate_click(editor.window().find("case-insensitive").bounds.center());
    editor.draw();
    EXPECT_EQ(editor.counter(), "1/5");
    editor.focus_query();

    // Replace mode: one replacement, then all of them in one undo step.
    editor.keys("ctrl-h");
    ASSERT_TRUE(editor.panel().replace_mode());
    editor.keys("t a l l y");
    editor.window().simulate_click(editor.window().find("replace-one").bounds.center());
    editor.draw();
    EXPECT_EQ(editor.counter(), "1/4");
    editor.window().simulate_click(editor.window().find("replace-all").bounds.center());
    editor.draw();
    std::string replaced = editor.state().value();
    EXPECT_EQ(replaced.find("counts"), std::string::npos);
    EXPECT_NE(replaced.find("let tally = count_words(text);"), std::string::npos);
    EXPECT_EQ(editor.counter(), "0/0");

    // Escape closes the panel, clears the highlights and gives the editor back its focus;
    // one undo takes back every replacement of Replace All.
    editor.focus_query();
    editor.keys("escape");
    EXPECT_FALSE(editor.panel().is_open());
    EXPECT_TRUE(editor.state().mode_data().highlight_layers.empty());
    editor.keys("ctrl-z");
    std::string undone = editor.state().value();
    std::size_t count = 0;
    for (std::size_t p = undone.find("counts"); p != std::string::npos; p = undone.find("counts", p + 1))
        ++count;
    EXPECT_EQ(count, 4u);
}

TEST(EditorComponent, TheFindPanelsButtonsHaveKeysInBothFields)
{
    EditorWindow editor(rust_source);
    editor.keys("ctrl-home ctrl-h");
    ASSERT_TRUE(editor.panel().replace_mode());
    editor.keys("c o u n t s");
    EXPECT_EQ(editor.counter(), "1/6");
    editor.keys("alt-c"); // case-sensitive: the doc comment's "Counts" drops out
    EXPECT_FALSE(editor.panel().case_insensitive());
    EXPECT_EQ(editor.counter(), "1/5");
    editor.keys("tab t a l l y"); // the replacement field
    editor.keys("ctrl-shift-1");
    EXPECT_EQ(editor.counter(), "1/4");
    editor.keys("alt-c"); // "Counts" is back, before the current match
    EXPECT_EQ(editor.counter(), "2/5");
    editor.keys("ctrl-alt-enter");
    std::string replaced = editor.state().value();
    EXPECT_EQ(replaced.find("counts"), std::string::npos);
    EXPECT_EQ(replaced.find("Counts"), std::string::npos);
    EXPECT_EQ(editor.counter(), "0/0");
    EXPECT_EQ(editor.panel().replacement_field().read(editor.cx().app()).value(), "tally");
}

TEST(EditorComponent, ScreenshotOfAHighlightedFileWithAFoldASelectionAndTheFindPanel)
{
    // Pictures go into the test's own folder, never into the working folder.
    base::testing::TempDir pictures;
    EditorWindow editor(rust_source);
    auto box = editor.window().find("fold-11").bounds;
    editor.window().simulate_click({ box.origin.x + gui::px(5), box.origin.y + gui::px(5) });
    std::string text = editor.state().value();
    std::size_t at = text.find("HashMap::new");
    editor.update([&](EditorState& s, gui::Window&, auto& c) { s.select_range(ByteCount(at), ByteCount(at + 7), c); });
    editor.keys("ctrl-f");
    EXPECT_EQ(editor.counter(), "3/3");
    EXPECT_TRUE(editor.window().save_png(pictures.path() / "editor-rust-find.png"));
}

TEST(EditorComponent, DiagnosticsThatArriveWithoutAnEditReachTheScrollbar)
{
    EditorWindow editor(rust_source);
    gui::Hsla danger = ui_components::theme::Theme::global(editor.cx().app()).colors[ui_components::theme::ColorSlot::DangerBackground];
    auto stripes = [&] {
        std::size_t n = 0;
        for (const auto& p : editor.window().scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p))
                n += q->background == gui::Fill(danger);
        return n;
    };
    EXPECT_EQ(stripes(), 0u);
    // The language client publishes an error a while after the last keystroke.
    editor.update([](EditorState& s, gui::Window&, auto& c) {
        namespace dg = ui_base::input::diagnostics;
        s.mode_data().set_diagnostics({ dg::EditorDiagnostic { .range = { ByteCount(40), ByteCount(45) }, .severity = 1, .message = "unresolved" } });
        c.notify();
    });
    EXPECT_EQ(stripes(), 1u);
    editor.update([](EditorState& s, gui::Window&, auto& c) {
        s.mode_data().set_diagnostics({});
        c.notify();
    });
    EXPECT_EQ(stripes(), 0u);
}

// The gutter in the owner's style, measured against the same editor drawn without one: the
// text's left edge, the numbers' right edge, the labels' top and baseline.
TEST(EditorGutterStyle, FontSizeAndPaddingSetTheGutterAndTheNumbersKeepTheTextsBaseline)
{
    using gutter_style::GutterLength;
    using gutter_style::GutterStyle;
    EditorWindow editor(rust_source);
    struct Geometry {
        float text_left, number_right, label_top, label_baseline, text_baseline, label_size;
    };
    auto measure = [&] {
        const auto& layout = *editor.state().last_layout();
        const auto& label = editor.window().find("line-number-0");
        const auto* label_run = editor.label_run(0);
        const auto* text_run = editor.run_starting("use");
        EXPECT_TRUE(label_run && text_run);
        if (!label_run || !text_run)
            return Geometry {};
        return Geometry { layout.bounds.origin.x.value, (label.bounds.origin.x + label.bounds.size.width).value, label.bounds.origin.y.value,
            label_run->origin.y.value, text_run->origin.y.value, label_run->font_size.value };
    };
    const Geometry plain = measure();
    const float rem = *editor.window().update([](gui::Window& w, gui::App&) { return w.rem_size().value; });
    const float fold = 18;
    ASSERT_FLOAT_EQ(plain.text_left - plain.number_right, 6 + fold);

    struct Case {
        const char* name;
        GutterStyle style;
        float padding;
    };
    GutterStyle pad12, pad_rem, small, small_family;
    pad12.padding = GutterLength::px(12);
    pad_rem.padding = GutterLength::rems(1);
    small.font_size = GutterLength::px(10);
    small_family.font_family = "DejaVu Sans";
    small_family.font_size = GutterLength::rems(10 / rem);
    const Case cases[] = {
        { "unset", {}, 6 },
        { "padding 12 px", pad12, 12 },
        { "padding 1 rem", pad_rem, rem },
        { "font 10 px", small, 6 },
        { "another family at 10 px in rems", small_family, 6 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor.set_gutter(c.style);
        Geometry g = measure();
        // The numbers stand the padding (and the fold column) left of the text.
        EXPECT_FLOAT_EQ(g.text_left - g.number_right, c.padding + fold);
        // Every label's baseline is the text's, whatever its size.
        EXPECT_NEAR(g.label_baseline, g.text_baseline, 0.01f);
        EXPECT_FLOAT_EQ(g.text_baseline, plain.text_baseline);
        if (!c.style.font_size.is_set()) {
            // The editor's font: the same digits, the same labels, unshifted.
            EXPECT_FLOAT_EQ(g.text_left, plain.text_left + (c.padding - 6));
            EXPECT_FLOAT_EQ(g.label_top, plain.label_top);
            EXPECT_FLOAT_EQ(g.label_size, plain.label_size);
        } else {
            // Narrower digits give a narrower number column; the smaller labels sit lower.
            EXPECT_FLOAT_EQ(g.label_size, 10);
            EXPECT_LT(g.text_left, plain.text_left);
            EXPECT_GT(g.label_top, plain.label_top);
        }
    }
}

TEST(EditorGutterStyle, LabelsTakeTheThemesColoursUnlessTheStyleSetsThem)
{
    EditorWindow editor(rust_source);
    const auto& colors = ui_base::theme::Theme::current_or_default(editor.cx().app()).colors;
    // The highlight theme's editor colours, the base theme's where it has none.
    const auto& highlight = ui_components::theme::Theme::global(editor.cx().app()).highlight_theme;
    const auto& own = (highlight ? highlight : ui_components::theme::default_highlight_theme())->style;
    const gui::Hsla theme_current = own.editor_active_line_number.value_or(colors.foreground);
    const gui::Hsla theme_other = own.editor_line_number.value_or(colors.muted_foreground);
    const gui::Hsla red { 0, 1, 0.5f, 1 }, green { 0.33f, 1, 0.5f, 1 };
    struct Case {
        const char* name;
        std::optional<gui::Hsla> line, current;
        gui::Hsla current_row, other_row;
    };
    const Case cases[] = {
        { "unset", {}, {}, theme_current, theme_other },
        { "only the current row's", {}, red, red, theme_other },
        { "both", green, red, red, green },
    };
    editor.update([](EditorState& s, gui::Window&, auto& c) { s.move_to(ByteCount(0), false, c); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gutter_style::GutterStyle style;
        style.line_number_color = c.line;
        style.current_line_number_color = c.current;
        editor.set_gutter(style);
        const auto* current = editor.label_run(0);
        const auto* other = editor.label_run(2);
        ASSERT_TRUE(current && other);
        EXPECT_EQ(current->color, c.current_row);
        EXPECT_EQ(other->color, c.other_row);
    }
}

// A colour theme's editor colours paint the editor: its frame, text, current row, numbers,
// gutter strip and whitespace markers.
TEST(EditorComponent, TheColourThemesEditorColoursPaintTheFrameTheTextTheGutterAndTheWhitespace)
{
    EditorWindow editor("a b\nplain words\n", std::nullopt);
    namespace th = ui_components::theme;
    const gui::Hsla back { 0.6f, 0.5f, 0.2f, 1 }, fore { 0.1f, 0.9f, 0.7f, 1 }, gutter { 0.8f, 0.4f, 0.3f, 1 },
        number { 0.3f, 0.8f, 0.6f, 1 }, current { 0.45f, 0.8f, 0.4f, 1 }, invisible { 0.95f, 0.7f, 0.6f, 1 };
    editor.cx().update([&](gui::App& app) {
        th::Theme::update(app, [&](th::Theme& t) {
            auto highlight = std::make_shared<th::HighlightTheme>(t.highlight_theme ? *t.highlight_theme : *th::default_highlight_theme());
            highlight->style.editor_background = back;
            highlight->style.editor_foreground = fore;
            highlight->style.editor_gutter_background = gutter;
            highlight->style.editor_line_number = number;
            highlight->style.editor_active_line_number = current;
            highlight->style.editor_invisible = invisible;
            t.highlight_theme = highlight;
        });
    });
    editor.update([](EditorState& s, gui::Window&, auto& c) {
        s.mode_data().show_whitespace = true;
        s.move_to(ByteCount(0), false, c);
    });
    editor.refresh();
    auto quads_of = [&](gui::Hsla color) {
        std::size_t n = 0;
        for (const auto& p : editor.window().scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p); q && q->background == gui::Fill(color))
                ++n;
        return n;
    };
    EXPECT_GE(quads_of(back), 1u) << "the frame";
    EXPECT_GE(quads_of(gutter), 1u) << "the strip behind the numbers";
    const auto* dot = editor.run_starting("\u2022");
    ASSERT_TRUE(dot) << "the dot of the one space";
    EXPECT_EQ(dot->color, invisible);
    const auto* text = editor.run_starting("plain");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->color, fore);
    const auto* first = editor.label_run(0);
    const auto* second = editor.label_run(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->color, current);
    EXPECT_EQ(second->color, number);
}

// The strip behind the numbers starts at the view's left edge, in its padding: on the current
// row the band runs from the very left, where the frame's own fill would otherwise show.
TEST(EditorGutterStrip, TheStripReachesIntoTheViewsLeftPaddingSoNoBandOfTheFrameShowsBesideIt)
{
    EditorWindow editor(rust_source);
    editor.update([](EditorState& s, gui::Window&, auto& c) { s.move_to(ByteCount(0), false, c); });
    const auto& s = editor.state();
    float pad = s.mode_data().view_padding.left;
    ASSERT_GT(pad, 2.0f);
    ASSERT_TRUE(s.scrollbar_geometry().has_value());
    float element_left = s.scrollbar_geometry()->bounds.origin.x.value;
    const auto& layout = *s.last_layout();
    auto row_middle = [&](std::size_t row) { return static_cast<int>(layout.origin.y.value + layout.line_height * (static_cast<float>(row) + 0.5f)); };
    auto image = editor.window().render(gui::white());
    int in_padding = static_cast<int>(element_left - pad + 1), in_gutter = static_cast<int>(element_left + 2);
    // The current row's band over the strip: the same colour in the padding as in the gutter.
    EXPECT_EQ(image.pixel(in_padding, row_middle(0)), image.pixel(in_gutter, row_middle(0)));
    EXPECT_NE(image.pixel(in_padding, row_middle(0)), image.pixel(in_padding, row_middle(2)));
    // Rows without a band: the strip's colour on both sides of the element's edge.
    EXPECT_EQ(image.pixel(in_padding, row_middle(2)), image.pixel(in_gutter, row_middle(2)));
}

} // namespace

namespace {

// The gutter keeps its own space before the numbers: whatever the size, the code editor's
// left padding is at most 6 px, while the right one follows the size.
TEST(EditorComponent, TheLeftPaddingStaysAtMostSixPixelsForEverySize)
{
    EditorWindow editor(rust_source);
    struct Case {
        const char* name;
        ui_components::ComponentSize size;
        float left, right;
    };
    const Case cases[] = {
        { "extra small", ui_components::ComponentSize::xsmall(), 4, 4 },
        { "small", ui_components::ComponentSize::small(), 6, 8 },
        { "medium", ui_components::ComponentSize::medium(), 6, 10 },
        { "large", ui_components::ComponentSize::large(), 6, 12 },
    };
    auto element_left = [&] {
        const auto& geometry = editor.state().scrollbar_geometry();
        return geometry ? geometry->bounds.origin.x.value : -1.0f;
    };
    std::optional<float> smallest;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        *editor.options().size = c.size;
        editor.refresh();
        const auto& padding = editor.state().mode_data().view_padding;
        EXPECT_FLOAT_EQ(padding.left, c.left);
        EXPECT_FLOAT_EQ(padding.right, c.right);
        // The text element (gutter first) starts that much further right, no more.
        if (!smallest)
            smallest = element_left();
        EXPECT_FLOAT_EQ(element_left() - *smallest, c.left - 4);
    }
}

} // namespace
