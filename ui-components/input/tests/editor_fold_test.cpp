// Folded rows of the code editor on the test platform with the pinned fonts and the Rust
// grammar's fold ranges: the owner's placeholder right after a folded row's last character
// (bounds and pixels, soft wrap on and off), a press on it that opens only its row, and that
// only folded rows in view get one.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/testing/temp_dir.hpp"
#include "gui/cairo_renderer.hpp"
#include "ui-components/input/tests/editor_window_fixture.hpp"

namespace {

using namespace ui_components::input;
using ui_base::input::state::EditorState;
using ::text::ByteCount;

class FoldWindow : public ui_components::input::testing::EditorTestWindow {
public:
    explicit FoldWindow(std::string_view text, float width = 640)
        : EditorTestWindow(text, "rust", width)
    {
    }
    void fold(std::uint64_t row)
    {
        update([&](EditorState& s, gui::Window&, auto& c) { s.toggle_fold(row, c); });
        ASSERT_TRUE(state().display_map().fold_map().is_folded(row)) << "row " << row << " has no fold range";
    }
    // The caret's box at the end of a row (window pixels): where its last character ends.
    gui::Bounds<gui::Pixels> row_end(std::uint64_t row)
    {
        auto end = ::text::RopeExt::line_end_offset(state().text(), ::text::RowCount(row));
        auto box = state().bounds_for_range(end, end);
        EXPECT_TRUE(box.has_value()) << "row " << row;
        return box.value_or(gui::Bounds<gui::Pixels> {});
    }
    const gui::ElementRecord* placeholder(std::uint64_t row) { return window().try_find("fold-placeholder:" + std::to_string(row)); }
    std::uint64_t laid_out() { return state().mode_data().fold_placeholders_laid_out; }
    std::size_t caret() { return state().cursor_offset().value; }
};

// Pixels inside `box` that differ from `background` (at scale 1).
int painted_in(const gui::Bitmap& bitmap, gui::Bounds<gui::Pixels> box, gui::Rgba background)
{
    int count = 0;
    for (int y = static_cast<int>(std::ceil(box.origin.y.value)); y < static_cast<int>(box.origin.y.value + box.size.height.value); ++y)
        for (int x = static_cast<int>(std::ceil(box.origin.x.value)); x < static_cast<int>(box.origin.x.value + box.size.width.value); ++x) {
            auto p = bitmap.pixel(x, y);
            if (std::abs(p.r - background.r) + std::abs(p.g - background.g) + std::abs(p.b - background.b) > 0.05f)
                ++count;
        }
    return count;
}

const std::string two_functions = "fn first() {\n    let a = 1;\n    let b = 2;\n}\nfn second() {\n    call();\n}\n";

TEST(EditorFoldPlaceholders, AFoldedRowShowsThePlaceholderRightAfterItsLastCharacterOnItsLastDisplayRow)
{
    // Pictures go into the test's own folder, never into the working folder.
    base::testing::TempDir pictures;
    struct Case {
        const char* name;
        bool wrap;
        float width;
        std::string first_row; // a function header, folded
    };
    const Case cases[] = {
        { "short row, no wrap", false, 640, "fn first() {" },
        { "long row, no wrap", false, 640, "fn first(alpha: u32, beta: u32, gamma: u32) {" },
        { "row wrapped into several display rows", true, 420,
            "fn first(alpha: u32, beta: u32, gamma: u32, delta: u32, epsilon: u32, zeta: u32, eta: u32) {" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FoldWindow w(c.first_row + "\n    let a = 1;\n    let b = 2;\n}\nfn second() {}\n", c.width);
        if (c.wrap)
            w.update([](EditorState& s, gui::Window&, auto& cx) { s.set_soft_wrap(true, cx); });
        std::size_t display_rows = w.state().display_map().wrapper().segments(0).size();
        EXPECT_EQ(display_rows > 1, c.wrap);
        EXPECT_EQ(w.placeholder(0), nullptr);
        w.fold(0);
        const gui::ElementRecord* p = w.placeholder(0);
        ASSERT_NE(p, nullptr);
        auto end = w.row_end(0);
        float lh = w.state().last_layout()->line_height;
        // Right after the last character, inside the row's last display row.
        EXPECT_NEAR(p->bounds.origin.x.value, end.origin.x.value, 0.5f);
        EXPECT_GE(p->bounds.origin.y.value, end.origin.y.value - 0.01f);
        EXPECT_LE(p->bounds.origin.y.value + p->bounds.size.height.value, end.origin.y.value + lh + 0.01f);
        EXPECT_GT(p->bounds.size.width.value, 4.0f);
        if (c.wrap) {
            auto first_top = w.state().bounds_for_range(ByteCount(0), ByteCount(0))->origin.y.value;
            EXPECT_NEAR(end.origin.y.value - first_top, static_cast<float>(display_rows - 1) * lh, 0.01f);
        }
        // The press shows the pointing hand there.
        EXPECT_EQ(p->style.mouse_cursor, gui::CursorStyle::PointingHand);
        // It is painted: its box is drawn where nothing was before the fold.
        auto bitmap = w.window().render();
        gui::Rgba background = bitmap.pixel(static_cast<int>(p->bounds.origin.x.value + p->bounds.size.width.value + 20),
            static_cast<int>(p->bounds.origin.y.value + 2));
        EXPECT_GT(painted_in(bitmap, p->bounds, background), 20);
        ASSERT_TRUE(w.window().save_png(pictures.path() / (c.wrap ? "editor-fold-placeholder-wrapped.png" : "editor-fold-placeholder.png")));
        // Opened again by the keyboard, the row ends with nothing after it.
        const auto shown = p->bounds;
        w.update([&](EditorState& s, gui::Window&, auto& cx) { s.move_to(ByteCount(0), false, cx); });
        w.keys("ctrl-shift-]");
        EXPECT_FALSE(w.state().display_map().fold_map().is_folded(0));
        EXPECT_EQ(w.placeholder(0), nullptr);
        auto opened = w.window().render();
        background = opened.pixel(static_cast<int>(shown.origin.x.value + shown.size.width.value + 20), static_cast<int>(shown.origin.y.value + 2));
        EXPECT_EQ(painted_in(opened, shown, background), 0);
    }
}

TEST(EditorFoldPlaceholders, ALeftPressOnThePlaceholderOpensOnlyItsRowAndLeavesTheCaret)
{
    FoldWindow w(two_functions);
    w.update([](EditorState& s, gui::Window&, auto& cx) { s.move_to(ByteCount(two_functions.size()), false, cx); });
    w.fold(0);
    w.fold(4);
    std::size_t caret = w.caret();
    ASSERT_NE(w.placeholder(0), nullptr);
    ASSERT_NE(w.placeholder(4), nullptr);
    auto box = w.placeholder(0)->bounds;
    gui::Point<gui::Pixels> middle { box.origin.x + box.size.width / 2.0f, box.origin.y + box.size.height / 2.0f };

    // The pointer over it shows the pointing hand, not the text's I-beam.
    w.window().simulate_mouse_move(middle);
    w.draw();
    EXPECT_EQ(w.window().platform_window().cursor_style(), gui::CursorStyle::PointingHand);

    // A left press opens row 0 only; the caret stays where it was.
    w.window().simulate_click(middle);
    w.draw();
    EXPECT_FALSE(w.state().display_map().fold_map().is_folded(0));
    EXPECT_TRUE(w.state().display_map().fold_map().is_folded(4));
    EXPECT_EQ(w.caret(), caret);
    EXPECT_EQ(w.placeholder(0), nullptr);
    ASSERT_NE(w.placeholder(4), nullptr);

    // A right press is the text's (its context menu): the fold stays.
    box = w.placeholder(4)->bounds;
    w.window().simulate_click({ box.origin.x + box.size.width / 2.0f, box.origin.y + box.size.height / 2.0f }, gui::MouseButton::Right);
    w.draw();
    EXPECT_TRUE(w.state().display_map().fold_map().is_folded(4));
    w.keys("escape");

    // Beside it, a press is the text's again: the caret goes to the end of row 4.
    auto end4 = w.row_end(4);
    w.window().simulate_click({ end4.origin.x - gui::px(1), end4.origin.y + end4.size.height / 2.0f });
    w.draw();
    EXPECT_EQ(w.caret(), two_functions.find("fn second() {") + std::string("fn second() {").size());
    EXPECT_TRUE(w.state().display_map().fold_map().is_folded(4));
}

TEST(EditorFoldPlaceholders, ThePlaceholderFollowsEditsAndScrolling)
{
    std::string text = two_functions;
    for (int i = 0; i < 40; ++i)
        text += "fn more_" + std::to_string(i) + "() {\n    call();\n}\n";
    FoldWindow w(text);
    w.fold(4);
    ASSERT_NE(w.placeholder(4), nullptr);
    auto before = w.placeholder(4)->bounds;

    // Typing at the end of the folded row moves its placeholder on by what was typed.
    w.update([&](EditorState& s, gui::Window&, auto& cx) {
        s.move_to(::text::RopeExt::line_end_offset(s.text(), ::text::RowCount(4)), false, cx);
    });
    w.keys("space x y");
    ASSERT_NE(w.placeholder(4), nullptr);
    auto typed = w.placeholder(4)->bounds;
    EXPECT_NEAR(typed.origin.x.value, w.row_end(4).origin.x.value, 0.5f);
    EXPECT_GT(typed.origin.x.value, before.origin.x.value + 2);
    EXPECT_NEAR(typed.origin.y.value, before.origin.y.value, 0.01f);

    // A row added above takes the fold, and its placeholder, one row down.
    w.update([](EditorState& s, gui::Window&, auto& cx) {
        s.move_to(::text::RopeExt::line_end_offset(s.text(), ::text::RowCount(1)), false, cx);
    });
    w.keys("enter");
    ASSERT_TRUE(w.state().display_map().fold_map().is_folded(5));
    EXPECT_EQ(w.placeholder(4), nullptr);
    ASSERT_NE(w.placeholder(5), nullptr);
    float lh = w.state().last_layout()->line_height;
    // (Element edges snap to whole pixels.)
    EXPECT_NEAR(w.placeholder(5)->bounds.origin.y.value, typed.origin.y.value + lh, 1.0f);
    EXPECT_NEAR(w.placeholder(5)->bounds.origin.x.value, w.row_end(5).origin.x.value, 0.5f);

    // Enter at the start of the folded row takes the fold along: its header is still the row
    // with the placeholder, and the new blank row above has none.
    w.update([](EditorState& s, gui::Window&, auto& cx) { s.move_to(::text::RopeExt::line_start_offset(s.text(), ::text::RowCount(5)), false, cx); });
    w.keys("enter");
    ASSERT_TRUE(w.state().display_map().fold_map().is_folded(6));
    EXPECT_FALSE(w.state().display_map().fold_map().is_folded(5));
    EXPECT_EQ(w.placeholder(5), nullptr);
    ASSERT_NE(w.placeholder(6), nullptr);
    EXPECT_NEAR(w.placeholder(6)->bounds.origin.x.value, w.row_end(6).origin.x.value, 0.5f);
    w.keys("backspace");
    ASSERT_TRUE(w.state().display_map().fold_map().is_folded(5));

    // Scrolled by a row, it stands a row higher; scrolled out of view, it is gone.
    float y = w.placeholder(5)->bounds.origin.y.value;
    w.update([&](EditorState& s, gui::Window&, auto& cx) { s.scroll_by(-lh, cx); });
    ASSERT_NE(w.placeholder(5), nullptr);
    EXPECT_NEAR(w.placeholder(5)->bounds.origin.y.value, y - lh, 1.0f);
    auto end = w.row_end(5);
    const auto& moved = w.placeholder(5)->bounds;
    EXPECT_NEAR((moved.origin.y + moved.size.height / 2.0f).value, (end.origin.y + end.size.height / 2.0f).value, 1.0f);
    w.update([&](EditorState& s, gui::Window&, auto& cx) { s.scroll_by(-30 * lh, cx); });
    EXPECT_EQ(w.placeholder(5), nullptr);
}

// A language client that suggests the same three lines wherever it is asked.
struct ThreeLineSuggestion : ui_base::input::completions::CompletionProvider {
    gui::Task<ui_base::input::completions::CompletionList> completions_at(
        const ::text::Rope&, ByteCount, const ui_base::input::completions::CompletionTrigger&, gui::App&) override
    {
        return gui::Task<ui_base::input::completions::CompletionList>::ready(std::vector<ui_base::input::completions::CompletionItem> {});
    }
    bool is_completion_trigger(ByteCount, std::string_view, gui::App&) override { return false; }
    gui::Task<ui_base::input::completions::InlineCompletionList> inline_completions(
        const ::text::Rope&, ByteCount, ui_base::input::completions::InlineTriggerKind, gui::App&) override
    {
        std::vector<ui_base::input::completions::InlineCompletionItem> items { { .insert_text = "one();\n    two();\n    three();" } };
        return gui::Task<ui_base::input::completions::InlineCompletionList>::ready(std::move(items));
    }
};

TEST(EditorFoldPlaceholders, AMultiLineSuggestionPushesThePlaceholdersBelowItsRowDownAndLeavesThoseAbove)
{
    const std::string text = "fn above() {\n    a();\n    b();\n}\nfn main() {\n    \n}\nfn below() {\n    c();\n    d();\n}\n";
    FoldWindow w(text);
    w.fold(0);
    w.fold(7);
    const std::size_t at = text.find("    \n}") + 4;
    w.update([&](EditorState& s, gui::Window&, auto& c) {
        s.mode_data().completion_provider = std::make_shared<ThreeLineSuggestion>();
        s.move_to(ByteCount(at), false, c);
    });
    ASSERT_NE(w.placeholder(0), nullptr);
    ASSERT_NE(w.placeholder(7), nullptr);
    const float above = w.placeholder(0)->bounds.origin.y.value, below = w.placeholder(7)->bounds.origin.y.value;
    w.update([](EditorState& s, gui::Window& win, auto& c) { s.run_inline_command("inline-trigger", win, c); });
    ASSERT_NE(w.state().shown_inline_suggestion(), nullptr);
    const float lh = w.state().last_layout()->line_height;
    EXPECT_NEAR(w.placeholder(0)->bounds.origin.y.value, above, 0.01f);
    EXPECT_NEAR(w.placeholder(7)->bounds.origin.y.value, below + 2 * lh, 1.0f);
    EXPECT_NEAR(w.placeholder(7)->bounds.origin.x.value, w.row_end(7).origin.x.value, 0.5f);
}

TEST(EditorFoldPlaceholders, OnlyFoldedRowsInViewGetOneAndNothingIsLaidOutWithoutFolds)
{
    std::string text = two_functions;
    for (int i = 0; i < 60; ++i)
        text += "fn more_" + std::to_string(i) + "() {\n    call();\n}\n";
    struct Case {
        const char* name;
        std::vector<std::uint64_t> folds;
        bool folding;
        bool renderer;
        std::uint64_t per_frame;
    };
    // Row 100 lies far below the view.
    const Case cases[] = {
        { "no fold", {}, true, true, 0 },
        { "one fold in view", { 0 }, true, true, 1 },
        { "two in view, one below it", { 0, 4, 100 }, true, true, 2 },
        { "folding switched off", { 0, 4 }, false, true, 0 },
        { "no renderer", { 0, 4 }, true, false, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FoldWindow w(text);
        for (auto row : c.folds)
            w.fold(row);
        w.update([&](EditorState& s, gui::Window&, auto& cx) {
            if (!c.renderer)
                s.mode_data().fold_placeholder.reset();
            if (!c.folding) {
                auto setting = std::get<ui_base::input::mode::CodeEditorSetting>(s.mode());
                setting.folding = false;
                s.set_mode(setting);
            }
            cx.notify();
        });
        auto start = w.laid_out();
        for (int frame = 0; frame < 3; ++frame)
            w.frame();
        EXPECT_EQ(w.laid_out() - start, 3 * c.per_frame) << "three frames";
        std::size_t shown = 0;
        for (auto row : c.folds)
            shown += w.placeholder(row) != nullptr;
        EXPECT_EQ(shown, c.per_frame);
    }
}

} // namespace

namespace {

// A plain-text editor given a language afterwards: the next render makes that language's
// syntax support, so its blocks fold and its strings count as strings for the pairs; going
// back to plain text takes both away again.
TEST(EditorLanguage, ANewLanguageBringsItsFoldsAndSyntaxAtTheNextRenderAndPlainTextTakesThemAway)
{
    const std::string text = two_functions + "const S: &str = \"(\";\n";
    ui_components::input::testing::EditorTestWindow editor(text, std::nullopt);
    ByteCount in_string(text.size() - 4);
    auto foldable = [&] { return editor.state().display_map().fold_map().foldable().size(); };
    auto scope = [&] { return editor.state().syntax_context_at(in_string, editor.app()); };
    ASSERT_EQ(foldable(), 0u);
    ASSERT_EQ(editor.state().syntax_adapter(), nullptr);
    struct Step {
        std::optional<std::string> language;
        bool folds;
    };
    const Step steps[] = { { "rust", true }, { std::nullopt, false }, { "rust", true } };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.language.value_or("plain text"));
        editor.update([&](EditorState& s, gui::Window&, auto& c) { s.set_language(step.language, c); });
        editor.cx().run_until_parked();
        editor.draw();
        EXPECT_EQ(foldable() > 0, step.folds);
        EXPECT_EQ(editor.state().syntax_adapter() != nullptr, step.folds);
        EXPECT_EQ(scope() == ui_base::input::language::SyntaxContextKind::String, step.folds);
        if (step.folds) {
            editor.update([&](EditorState& s, gui::Window&, auto& c) { s.toggle_fold(0, c); });
            EXPECT_TRUE(editor.state().display_map().fold_map().is_folded(0));
            editor.update([&](EditorState& s, gui::Window&, auto& c) { s.toggle_fold(0, c); });
        }
    }
}

} // namespace
