/*
 * Exercises the tree-sitter highlighting adapter in two ways: directly, through update calls with
 * hand-built edits, and inside a code-editor text area that gets typed keys and whole-text loads.
 * The direct tests pass a context made of the test app's executors and a callback that collects
 * fold candidates. Background work is driven by run_until_parked, so a test can look at the
 * pending state before that call and at the installed result after it. The checks cover folds,
 * styles, string and comment context, and the counts of started and installed background parses.
 */
#include <gtest/gtest.h>

#include "gui/app.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/input/tests/input_fixture.hpp"
#include "ui-components/highlighter/input_adapter.hpp"
#include "ui-components/highlighter/registry.hpp"

namespace ui_components::highlighter {
namespace {

using ui_base::input::mode::InputEdit;
using ui_base::input::syntax::EditorContext;
using ui_base::input::syntax::FoldCandidate;
using ::text::ByteCount;
using ::text::Rope;

// An insertion of `inserted` at `at` into `before`, as the text state reports it.
InputEdit insertion(const Rope& before, std::size_t at, std::string_view inserted)
{
    // The edit needs both texts: the start and old end are located in the untouched `before`,
    // while the new end exists only in `after`. Inserting "x" at 0 gives start and old end 0 and
    // new end 1.
    Rope after = before;
    after.insert(ByteCount(at), inserted);
    InputEdit edit;
    edit.start_byte = edit.old_end_byte = at;
    edit.new_end_byte = at + inserted.size();
    edit.start_point = edit.old_end_point = before.offset_to_point(ByteCount(at));
    edit.new_end_point = after.offset_to_point(ByteCount(at + inserted.size()));
    edit.text = after;
    return edit;
}

// Stands in for the editor that owns an adapter. The fold callback captures `this`, so an Editor
// must stay in place and outlive any parse that may still deliver to it.
struct Editor {
    gui::TestAppContext cx;
    std::vector<std::optional<std::vector<FoldCandidate>>> delivered;
    bool alive { true };

    EditorContext context()
    {
        return EditorContext { cx.app().foreground_executor(), cx.app().background_executor(),
            [this](std::optional<std::vector<FoldCandidate>> folds) {
                // Returning false tells the caller that the receiver is gone; nothing is recorded,
                // so the size of `delivered` counts accepted deliveries only.
                if (!alive)
                    return false;
                delivered.push_back(std::move(folds));
                return true;
            } };
    }
};

// A large JavaScript text: `functions` three-row functions.
std::string large_js(std::size_t bytes)
{
    // Whole functions are appended until the size is reached, so the result may run past `bytes`
    // by part of one function. Function i fills rows 3i to 3i+2, which makes the first fold 0 to
    // 2.
    std::string code;
    for (int i = 0; code.size() < bytes; ++i)
        code += "function f" + std::to_string(i) + "(a) {\n  return a + " + std::to_string(i) + ";\n}\n";
    return code;
}

TEST(SyntaxAdapter, FactoryAnswersOnlyLanguagesWithAGrammar)
{
    // The factory maps an editor's language id to an adapter and answers null when there is none.
    // The id may be an alias: "js" yields an adapter that reports "javascript".
    const auto& factory = *syntax_adapter_factory();
    EXPECT_EQ(factory("text"), nullptr);
    EXPECT_EQ(factory("klingon"), nullptr);
    auto adapter = factory("js");
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->language_name(), "javascript");
    // The editor's id of a .tsx file reaches the TSX grammar, not plain TypeScript's.
    auto tsx = factory("typescriptreact");
    ASSERT_NE(tsx, nullptr);
    EXPECT_EQ(tsx->language_name(), "tsx");
}

TEST(SyntaxAdapter, FoldCandidatesKeepTheOutermostNodePerRow)
{
    // rows:           0            1                   2         3           4      5     6
    std::string code = "let a = 1;\nfunction f() {\n  if (a) {\n    g([\n  1]);\n  }\n}\n";
    // Without an edit and with a text this short, update parses before it returns, so the folds
    // can be read without running the executors.
    Editor editor;
    auto cx = editor.context();
    auto adapter = make_syntax_adapter("javascript");
    Rope text(code);
    adapter->update(std::nullopt, text, 1, false, cx);
    auto folds = adapter->fold_ranges();
    // function 1..6, its body starts on row 1 too (dropped); if 2..5; g([ ... ]) spans 3..4: none.
    EXPECT_EQ(folds, (std::vector<FoldCandidate> { { 1, 6 }, { 2, 5 } }));
    // A one-byte range on row 3 still yields both folds, since the function and the if enclose it
    // although they start on earlier rows. Bytes 0 to 3 lie in the one-row `let` statement, which
    // has none.
    auto inside = adapter->fold_ranges_in(ByteCount(code.find("g([")), ByteCount(code.find("g([") + 1));
    EXPECT_EQ(inside, (std::vector<FoldCandidate> { { 1, 6 }, { 2, 5 } }));
    EXPECT_TRUE(adapter->fold_ranges_in(ByteCount(0), ByteCount(3)).empty());
    EXPECT_FALSE(adapter->pending());
}

TEST(SyntaxAdapter, LargeTextsParseInTheBackgroundAndInstallOnlyCurrentResults)
{
    Editor editor;
    auto cx = editor.context();
    auto adapter = make_syntax_adapter("javascript");
    Rope text(large_js(300000));
    adapter->update(std::nullopt, text, 1, true, cx);
    EXPECT_TRUE(adapter->pending());
    // `started` and `installed` count background parses only: the small text parsed synchronously
    // further down changes neither pending work nor `installed`.
    EXPECT_EQ(adapter_counters(*adapter).started, 1u);
    editor.cx.run_until_parked();
    EXPECT_EQ(adapter_counters(*adapter).installed, 1u);
    ASSERT_EQ(editor.delivered.size(), 1u);
    ASSERT_TRUE(editor.delivered[0]);
    EXPECT_EQ(editor.delivered[0]->front(), (FoldCandidate { 0, 2 }));

    // Two quick edits: the first parse is cancelled when the second replaces it.
    InputEdit first = insertion(text, 0, "x");
    adapter->update(first, first.text, 2, false, cx);
    // Styles meanwhile come from the edited old tree: "function" moved by one byte.
    auto keyword = [](std::string_view name) -> std::optional<gui::HighlightStyle> {
        if (name != "keyword")
            return std::nullopt;
        return gui::HighlightStyle { .color = gui::Hsla { 0.5f, 1, 0.5f, 1 } };
    };
    // No executor has run since the edit, so this reads the shifted tree. The inserted "x" is the
    // uncoloured range 0 to 1, and "function" now begins at byte 1.
    auto styles = adapter->styles({ ByteCount(0), ByteCount(20) }, keyword);
    ASSERT_FALSE(styles.empty());
    EXPECT_FALSE(styles.front().style.color);
    EXPECT_EQ(styles.front().end, 1u);
    EXPECT_TRUE(styles[1].style.color);
    // Built on first.text, not on the original, because each edit's offsets must refer to the text
    // the adapter saw last.
    InputEdit second = insertion(first.text, 1, "y");
    adapter->update(second, second.text, 3, false, cx);
    // Three starts: the load, the first edit and the second edit. Only the load and the second
    // edit reach `installed`, which gives 2.
    EXPECT_EQ(adapter_counters(*adapter).started, 3u);
    editor.cx.run_until_parked();
    EXPECT_EQ(adapter_counters(*adapter).installed, 2u) << "only the second result";
    EXPECT_EQ(editor.delivered.size(), 2u);

    // A synchronous parse that finishes drops the background parse an earlier update started.
    InputEdit third = insertion(second.text, 0, "z");
    adapter->update(third, third.text, 4, false, cx);
    EXPECT_TRUE(adapter->pending());
    Rope small("let a = 1;\n");
    // Passing no edit means the text is unrelated to the previous one. `pending` turns false
    // before any executor runs, and `installed` stays at 2 afterwards, so the dropped parse cannot
    // overwrite this tree.
    adapter->update(std::nullopt, small, 5, false, cx);
    EXPECT_FALSE(adapter->pending());
    editor.cx.run_until_parked();
    EXPECT_EQ(adapter_counters(*adapter).installed, 2u);
    EXPECT_EQ(adapter->context_at(ByteCount(4)), ui_base::input::language::SyntaxContextKind::Code);

    // The editor is gone when a result arrives: its folds are dropped.
    editor.alive = false;
    // The tree is still installed, taking the count to 3, while the refused folds leave
    // `delivered` at 2.
    adapter->update(std::nullopt, text, 6, true, cx);
    editor.cx.run_until_parked();
    EXPECT_EQ(editor.delivered.size(), 2u);
    EXPECT_EQ(adapter_counters(*adapter).installed, 3u);
}

TEST(SyntaxAdapter, ReadsStringAndCommentContextFromItsTree)
{
    Editor editor;
    auto cx = editor.context();
    auto adapter = make_syntax_adapter("python");
    std::string code = "x = 'abc'  # note\n";
    adapter->update(std::nullopt, Rope(code), 1, false, cx);
    using Kind = ui_base::input::language::SyntaxContextKind;
    // "abc" starts at byte 5, inside the quotes, and "note" at byte 13, after the hash. Byte 1 is
    // the space after x, which belongs to neither and so counts as code.
    EXPECT_EQ(adapter->context_at(ByteCount(code.find("abc"))), Kind::String);
    EXPECT_EQ(adapter->context_at(ByteCount(code.find("note"))), Kind::Comment);
    EXPECT_EQ(adapter->context_at(ByteCount(1)), Kind::Code);
}

} // namespace
} // namespace ui_components::highlighter

namespace ui_components::highlighter {
namespace {

// A JavaScript code editor with the tree-sitter adapter.
void make_code_editor(input_test::InputWindow<ui_base::input::state::TextareaState>& input)
{
    input.update([](auto& s, auto&, auto& cx) {
        ui_base::input::mode::CodeEditorSetting setting;
        setting.rows = 8;
        setting.language = "javascript";
        s.set_mode(setting);
        s.set_syntax_adapter_factory(syntax_adapter_factory(), cx);
    });
}

// A code-editor text area with the tree-sitter adapter: pairs know strings and comments, and
// the parse's blocks become the foldable ranges.
TEST(SyntaxAdapter, GivesTheCodeEditorItsStringsCommentsAndFolds)
{
    input_test::InputWindow<ui_base::input::state::TextareaState> input;
    make_code_editor(input);
    ASSERT_NE(input.state().syntax_adapter(), nullptr);
    // The `|` marks the cursor both in the text passed to set and in the one marked returns.
    input.set("let s = \"a| b\"; // c \nf();");
    input.window().simulate_input("(");
    EXPECT_EQ(input.marked(), "let s = \"a(| b\"; // c \nf();") << "no pair inside a string";
    input.set("let s = \"a b\"; // c| \nf();");
    input.window().simulate_input("[");
    EXPECT_EQ(input.marked(), "let s = \"a b\"; // c[| \nf();") << "nor in a comment";
    input.set("f(|);");
    input.window().simulate_input("[");
    EXPECT_EQ(input.marked(), "f([|]);") << "in code it pairs";

    input.set("function f() {\n  a();\n  b();\n}\n|");
    // Folds are checked only after the executors have run. The function opens on row 0 and its
    // closing brace is on row 3, hence the fold 0 to 3.
    input.cx().run_until_parked();
    const auto& foldable = input.state().display_map().fold_map().foldable();
    ASSERT_FALSE(foldable.empty());
    EXPECT_EQ(foldable.front(), (ui_base::input::display_map::FoldMap::Fold { 0, 3 }));
}

// Loading a document replaces the whole text: highlighting starts again from the new text,
// also for texts over the synchronous limit, and a reload never reuses the previous text's
// tree (it would colour the new text by the old one's nodes).
TEST(SyntaxAdapter, AWholeTextLoadIsHighlightedFromTheNewTextAlone)
{
    input_test::InputWindow<ui_base::input::state::TextareaState> input;
    make_code_editor(input);
    auto named = [](std::string_view name) -> std::optional<gui::HighlightStyle> {
        // Each of the three names gets its own hue, so comparing hues compares kinds of token; -1
        // marks every other name as unstyled.
        float hue = name == "keyword" ? 0.1f : name == "comment" ? 0.3f : name == "string" ? 0.5f : -1;
        if (hue < 0)
            return std::nullopt;
        return gui::HighlightStyle { .color = gui::Hsla { hue, 1, 0.5f, 1 } };
    };
    // Reduces styles to start, end and hue of the coloured ranges, which makes two adapters'
    // results directly comparable.
    auto styles_of = [&](const ui_base::input::syntax::SyntaxInputAdapter& adapter, std::size_t bytes) {
        std::vector<std::tuple<std::size_t, std::size_t, float>> coloured;
        for (const auto& h : adapter.styles({ ByteCount(0), ByteCount(bytes) }, named))
            if (h.style.color)
                coloured.emplace_back(h.start, h.end, h.style.color->h);
        return coloured;
    };
    // The expected value comes from a new adapter that has never seen another text, so no earlier
    // tree can influence it.
    auto fresh_styles = [&](const std::string& code) {
        Editor editor;
        auto cx = editor.context();
        auto adapter = make_syntax_adapter("javascript");
        adapter->update(std::nullopt, Rope(code), 1, false, cx);
        editor.cx.run_until_parked();
        return styles_of(*adapter, 4000);
    };
    std::string reloaded;
    // Each round adds a comment, a keyword and a string, so all three hues occur, at other offsets
    // than in the function text loaded before it.
    for (int i = 0; reloaded.size() < 300000; ++i)
        reloaded += "// note " + std::to_string(i) + "\nconst s" + std::to_string(i) + " = \"text\";\n";
    // One input takes all four texts in turn, so each load after the first has a previous tree
    // that could leak through: large to large, large to small, then small to small. The last text
    // is cut mid-comment: ten rounds of 29 bytes and 55 of 31 make 1995, leaving "// no".
    for (const std::string& code : { large_js(300000), reloaded, large_js(1000), reloaded.substr(0, 2000) }) {
        SCOPED_TRACE(code.substr(0, 30));
        input.update([&](auto& s, auto& w, auto& cx) { s.set_value(code, w, cx); });
        input.cx().run_until_parked();
        ASSERT_NE(input.state().syntax_adapter(), nullptr);
        auto shown = styles_of(*input.state().syntax_adapter(), 4000);
        EXPECT_FALSE(shown.empty()) << "coloured before any edit";
        EXPECT_EQ(shown, fresh_styles(code));
    }
}

} // namespace
} // namespace ui_components::highlighter
