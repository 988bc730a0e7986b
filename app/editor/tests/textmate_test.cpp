// The editor's TextMate highlighting: which grammar a document gets, and the per-document
// highlighter's spans, line cache and long-line rule.
#include <gtest/gtest.h>

#include "app/editor/textmate.hpp"
#include "app/themes/vscode_theme.hpp"
#include "gui/app.hpp"
#include "gui/platform/test/test_app_context.hpp"

namespace app::editor {
namespace {

namespace fs = std::filesystem;

// Built on the first call and shared by the tests of this file through one static pointer, so a
// change made to it by one test would show in the others.
const std::shared_ptr<textmate::Registry>& registry()
{
    static auto r = builtin_grammar_registry();
    return r;
}

// What the editor has when no extension contributes anything: the built-in grammars and empty
// language maps.
LanguageContributions builtin_only()
{
    LanguageContributions c;
    c.registry = registry();
    return c;
}

TEST(TextMateChoice, DocumentsGetTreeSitterOrTheGrammarOfTheirLanguage)
{
    // The two results are independent. The builtin name falls back to "text" when there is no
    // tree-sitter language, and the scope is empty when no TextMate grammar fits, so a document
    // may get both, either or neither.
    struct Case {
        const char* path;
        std::optional<std::string> language;
        const char* builtin;
        std::optional<std::string> scope;
    };
    // "done" and "COMMIT_EDITMSG" have no extension and are recognised by their place and name,
    // and "App.TSX" shows that case does not matter. With an explicit id the path no longer
    // counts: an unknown id leaves plain text without a grammar.
    const Case cases[] = {
        { "/p/main.cpp", std::nullopt, "text", "source.cpp" },
        { "/p/app.rb", std::nullopt, "text", "source.ruby" },
        { "/p/Main.java", std::nullopt, "text", "source.java" },
        { "/p/lib.rs", std::nullopt, "rust", std::nullopt },
        { "/p/notes.xyz", std::nullopt, "text", std::nullopt },
        { "/repo/.git/COMMIT_EDITMSG", std::nullopt, "text", "text.git-commit" },
        { "/repo/.git/rebase-merge/done", std::nullopt, "text", "text.git-rebase" },
        { "/repo/.gitignore", std::nullopt, "text", "source.ignore" },
        { "/p/App.TSX", std::nullopt, "typescriptreact", "source.tsx" },
        // An explicit id names the built-in grammar of that language.
        { "/p/x.txt", std::string("ruby"), "text", "source.ruby" },
        { "/p/x.txt", std::string("typescriptreact"), "typescript", "source.tsx" },
        { "/p/x.txt", std::string("no-such-language"), "text", std::nullopt },
    };
    auto contributions = builtin_only();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto choice = choose_highlighting(contributions, c.path, c.language);
        EXPECT_EQ(choice.builtin_name, c.builtin);
        EXPECT_EQ(choice.scope, c.scope);
    }
    // An extension's ".d.ts" wins over its ".ts" for index.d.ts, and its file names are taken.
    contributions.file_extensions = { { ".d.ts", "dts" }, { ".ts", "ts-other" } };
    // The two extensions lead to different languages, so the result shows which one matched
    // "index.d.ts": the longer ".d.ts" gives "dts", the shorter would give "ts-other".
    contributions.language_scopes = { { "dts", "source.ts" }, { "ts-other", "source.js" }, { "make", "source.makefile" } };
    // The key is in lower case, the form in which extension file names are stored, and still has
    // to match "Makefile".
    contributions.file_names = { { "makefile", "make" } };
    EXPECT_EQ(choose_highlighting(contributions, "/p/index.d.ts", std::nullopt).language, "dts");
    EXPECT_EQ(choose_highlighting(contributions, "/p/Makefile", std::nullopt).scope, "source.makefile");
    // Without a registry the same path that gets "source.cpp" above gets no scope, so a null
    // registry has to be tolerated.
    EXPECT_FALSE(choose_highlighting(LanguageContributions {}, "/p/main.cpp", std::nullopt).scope);
}

TEST(TextMateChoice, TextMateTakesTheSlotFromTreeSitterOnlyForExtensionGrammarsAndSpecialFiles)
{
    auto contributions = builtin_only();
    // Only "source.ts" is among the registered grammars; "source.zeta" is named by the map alone,
    // which must not be enough to take over.
    contributions.language_scopes = { { "typescript", "source.ts" }, { "zeta", "source.zeta" } };
    struct Case {
        const char* path;
        std::optional<std::string> language;
        bool textmate;
    };
    // Having a scope is not sufficient. "App.tsx" without an id wins as a special file, but the
    // same kind of file with the explicit id "typescriptreact" stays with tree-sitter.
    const Case cases[] = {
        { "/p/main.cpp", std::nullopt, true }, // no tree-sitter language
        { "/p/lib.rs", std::nullopt, false }, // tree-sitter, no grammar chosen
        { "/p/App.tsx", std::nullopt, true }, // a special file's grammar
        { "/p/x.ts", std::string("typescript"), true }, // an extension's grammar for the id
        { "/p/x.js", std::string("javascript"), false }, // only the built-in grammar by name
        { "/p/x.tsx", std::string("typescriptreact"), false },
        { "/p/page.zeta", std::string("zeta"), false }, // its scope is not registered
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The decision builds on the choice made for the same path and id, so both calls must
        // receive identical values.
        auto choice = choose_highlighting(contributions, c.path, c.language);
        EXPECT_EQ(textmate_over_tree_sitter(contributions, choice, c.path, c.language), c.textmate);
    }
}

TEST(TextMateHighlighter, ATokenThemeStylesTokensByItsRulesInsteadOfTheEditorThemesNames)
{
    // The three rules set different parts of a style, which lets the checks below see both what a
    // rule sets and what it leaves unset.
    auto theme = textmate::Theme::load(R"({"tokenColors": [
        {"scope": "comment", "settings": {"foreground": "#00ff00", "fontStyle": "italic underline"}},
        {"scope": "storage.type", "settings": {"foreground": "#ff0000", "fontStyle": "bold strikethrough"}},
        {"scope": "constant.numeric", "settings": {"background": "#0000ff"}}
    ]})");
    ASSERT_TRUE(theme);
    auto h = TextMateHighlighter::create("cpp", "source.cpp", registry(), *theme);
    ASSERT_TRUE(h && h->theme());
    ::text::Rope text("int x = 1; // c\n");
    // Hands the highlighter its text, with nothing cached from row 0 on; this has to come before
    // spans are asked for.
    h->invalidate_from(text, 0);
    bool asked = false;
    // The resolver only records that it was called. With a token theme in charge, the editor
    // theme's names must not be looked up at all.
    auto spans = h->styles({ ::text::ByteCount(0), text.len() }, [&](std::string_view) {
        asked = true;
        return std::optional<gui::HighlightStyle>();
    });
    EXPECT_FALSE(asked);
    // Returns the style of the span covering a byte offset, with the end exclusive. In the text
    // above, offset 0 is in "int", 4 is "x", 8 is the number 1 and 12 is in the comment.
    auto at = [&](std::size_t offset) {
        for (const auto& s : spans)
            if (s.start <= offset && offset < s.end)
                return s.style;
        return gui::HighlightStyle {};
    };
    EXPECT_EQ(at(0).color, themes::parse_theme_color("#ff0000"));
    EXPECT_EQ(at(0).font_weight, gui::FontWeight { 700 });
    EXPECT_TRUE(at(0).strikethrough);
    EXPECT_FALSE(at(0).font_style);
    EXPECT_EQ(at(8).background_color, themes::parse_theme_color("#0000ff"));
    // This rule sets only a background, so the text colour stays unset instead of getting a
    // default.
    EXPECT_FALSE(at(8).color);
    EXPECT_EQ(at(12).color, themes::parse_theme_color("#00ff00"));
    EXPECT_EQ(at(12).font_style, gui::FontStyle::Italic);
    EXPECT_TRUE(at(12).underline);
    EXPECT_FALSE(at(12).font_weight);
    // No rule matches the scopes of "x", so it keeps the default style.
    EXPECT_EQ(at(4), gui::HighlightStyle {});
    // A theme without rules leaves the editor theme's names in charge.
    auto empty = textmate::Theme::load(R"({"tokenColors": []})");
    EXPECT_FALSE(TextMateHighlighter::create("cpp", "source.cpp", registry(), *empty)->theme());
}

// Every name gets a colour, "keyword" one hue and the rest another. A span without a colour was
// therefore not styled from a name, which is how the tests below recognise plain text.
ui_base::input::syntax::StyleResolver resolver()
{
    return [](std::string_view name) -> std::optional<gui::HighlightStyle> {
        gui::HighlightStyle style;
        style.color = gui::Hsla { name == "keyword" ? 0.5f : 0.1f, 1.f, 0.5f, 1.f };
        return style;
    };
}

TEST(TextMateHighlighter, SpansCoverTheRangeInOrderAndFollowEdits)
{
    auto h = TextMateHighlighter::create("cpp", "source.cpp", registry());
    ASSERT_TRUE(h);
    std::string source;
    // Each line is 15 characters plus "\r\n", 17 bytes, so row n starts at byte 17 * n.
    for (int i = 0; i < 1000; ++i)
        source += "int x = 1; // c\r\n";
    ::text::Rope text(source);
    h->invalidate_from(text, 0);
    EXPECT_TRUE(h->styles({ ::text::ByteCount(5), ::text::ByteCount(5) }, resolver()).empty());
    auto spans = h->styles({ ::text::ByteCount(0), ::text::ByteCount(17 * 900) }, resolver());
    ASSERT_FALSE(spans.empty());
    std::size_t cursor = 0;
    for (const auto& s : spans) {
        // Every span starts where the one before ended and is not empty, so stretches without a
        // token are filled with spans as well.
        EXPECT_EQ(s.start, cursor);
        EXPECT_LT(s.start, s.end);
        cursor = s.end;
    }
    EXPECT_EQ(cursor, 17u * 900);
    // The range ends at byte 17 * 900, the start of row 900, and that row is tokenized too: rows 0
    // to 900 make 901.
    EXPECT_EQ(h->cached_lines(), 901u);
    // "int" is a keyword-like type, "// c" a comment; the carriage return is not part of it.
    EXPECT_EQ(h->context_at(::text::ByteCount(12)), ui_base::input::language::SyntaxContextKind::Comment);
    EXPECT_EQ(h->context_at(::text::ByteCount(1)), ui_base::input::language::SyntaxContextKind::Code);
    // An edit on line 10 drops the cached lines from 10 on; lines before it stay.
    ui_base::input::mode::InputEdit edit;
    // Only the start row and the text are set, as the cache is cut at the row where an edit
    // starts.
    edit.start_point.row = ::text::RowCount(10);
    edit.text = text;
    std::vector<ui_base::input::mode::InputEdit> edits { edit };
    ui_base::input::syntax::EditorContext cx;
    h->update_many(edits, 2, false, cx);
    EXPECT_EQ(h->cached_lines(), 10u);
    // This range ends at the start of row 9, the last row still cached, so nothing needs to be
    // added and the count stays at 10.
    h->styles({ ::text::ByteCount(0), ::text::ByteCount(17 * 9) }, resolver());
    EXPECT_EQ(h->cached_lines(), 10u);
    // A range past the end of the text is one default span.
    auto past = h->styles({ ::text::ByteCount(source.size() + 5), ::text::ByteCount(source.size() + 9) }, resolver());
    ASSERT_EQ(past.size(), 1u);
    EXPECT_FALSE(past[0].style.color);
}

TEST(TextMateHighlighter, AKeystrokeTokenizesOnlyTheLinesItChanges)
{
    auto h = TextMateHighlighter::create("cpp", "source.cpp", registry());
    ASSERT_TRUE(h);
    std::string source;
    for (int i = 0; i < 1000; ++i)
        source += "int x = 1; // c\n";
    ::text::Rope text(source);
    h->invalidate_from(text, 0);
    auto all = [&](const ::text::Rope& t) { return h->styles({ ::text::ByteCount(0), t.len() }, resolver()); };
    all(text);
    auto before = h->lines_tokenized();
    // The 1000 lines and the empty row after the last newline.
    ASSERT_EQ(before, 1001u);

    struct Case {
        const char* what;
        std::size_t at; // byte offset of the edit
        std::size_t removed;
        const char* inserted;
        // Left empty where the number of lines is not fixed; such a case is checked only by
        // comparing its spans.
        std::optional<std::uint64_t> retokenized; // lines tokenized for the whole text afterwards
    };
    const Case cases[] = {
        { "a character typed on line 500", 17 * 500 + 4, 0, "y", 1 },
        // The new line, and the line it pushed down, which sits at another row now.
        { "a line added before line 201", 17 * 201, 0, "int z;\n", 2 },
        { "a line removed after line 300", 17 * 301, 17, "", 1 },
        // A comment opened changes what follows: whatever is tokenized again, the spans are
        // those a fresh highlighter gives.
        { "a comment opened on line 990", 17 * 990, 0, "/*", std::nullopt },
    };
    // The text and the highlighter carry over from one case to the next, so each edit meets a
    // cache that already went through the earlier ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The start and the old end must be worked out before the replacement and the new end
        // after it, because the same byte offset can be another row and column once the text has
        // changed.
        auto start = text.offset_to_point(::text::ByteCount(c.at));
        auto old_end = text.offset_to_point(::text::ByteCount(c.at + c.removed));
        text.replace({ ::text::ByteCount(c.at), ::text::ByteCount(c.at + c.removed) }, c.inserted);
        auto new_end = text.offset_to_point(::text::ByteCount(c.at + std::string_view(c.inserted).size()));
        ui_base::input::mode::InputEdit edit;
        edit.start_point = start;
        edit.old_end_point = old_end;
        edit.new_end_point = new_end;
        edit.text = text;
        ui_base::input::syntax::EditorContext cx;
        h->update(edit, text, 0, false, cx);
        // Read after the update, so the difference below counts only the lines tokenized while
        // drawing.
        auto count = h->lines_tokenized();
        auto spans = all(text);
        if (c.retokenized) {
            EXPECT_EQ(h->lines_tokenized() - count, *c.retokenized);
        }
        // What reuse gives is what a fresh highlighter gives.
        auto fresh = TextMateHighlighter::create("cpp", "source.cpp", registry());
        fresh->invalidate_from(text, 0);
        auto expected = fresh->styles({ ::text::ByteCount(0), text.len() }, resolver());
        // Checked first, since the loop indexes both lists by the size of one.
        ASSERT_EQ(spans.size(), expected.size());
        for (std::size_t i = 0; i < spans.size(); ++i)
            ASSERT_TRUE(spans[i].start == expected[i].start && spans[i].end == expected[i].end
                && spans[i].style == expected[i].style)
                << i;
    }
}

bool same_spans(const std::vector<gui::Highlight>& a, const std::vector<gui::Highlight>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].start != b[i].start || a[i].end != b[i].end || !(a[i].style == b[i].style))
            return false;
    return true;
}

TEST(TextMateHighlighter, TheFarEndOfALongFileDrawsPlainAtOnceAndGetsItsColoursASliceAtATime)
{
    // A block comment opened far from the end reaches into the last rows: their colours hang
    // on every line before them.
    std::string source;
    // Row 1500 opens a comment that row 1975 closes. The view starts at row 1950, in the middle of
    // it, so its colours are wrong unless the state from row 1500 has been carried all the way
    // down.
    for (int i = 0; i < 2000; ++i)
        source += i == 1500 ? "/* open\n" : i == 1975 ? "*/\n" : "int x = 1; // c\n";
    gui::TestAppContext app;
    int drawn_again = 0;
    // The callback stands for a redraw of the editor. The highlighter must report no folds through
    // it, and the counter shows how often it asks.
    ui_base::input::syntax::EditorContext cx { app.app().foreground_executor(), app.app().background_executor(),
        [&](std::optional<std::vector<ui_base::input::syntax::FoldCandidate>> folds) {
            EXPECT_FALSE(folds);
            ++drawn_again;
            return true;
        } };
    struct Case {
        const char* what;
        std::optional<std::size_t> edit_at; // typed into while the lines are being tokenized
    };
    const Case cases[] = { { "left alone", std::nullopt }, { "edited on line 100 meanwhile", 17 * 100 + 4 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drawn_again = 0;
        ::text::Rope text(source);
        auto h = TextMateHighlighter::create("cpp", "source.cpp", registry());
        // This passes on the context with its executors, which lets the work be split up. A
        // highlighter prepared by invalidate_from alone, like the fresh one below, tokenizes the
        // whole range in one call.
        h->update(std::nullopt, text, 0, false, cx);
        ::text::ByteRange view { text.row_start(::text::RowCount(1950)), text.len() };
        auto before = h->lines_tokenized();
        auto first = h->styles(view, resolver());
        // One call tokenizes a single slice from the top and stops short of the view, which comes
        // back as one plain span. The file has to stay long enough for two full slices before row
        // 1950.
        EXPECT_EQ(h->lines_tokenized() - before, TextMateHighlighter::default_slice_lines);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].style, gui::HighlightStyle {});
        EXPECT_TRUE(h->catching_up());
        // Asking again meanwhile adds a slice, not the rest.
        before = h->lines_tokenized();
        h->styles(view, resolver());
        EXPECT_EQ(h->lines_tokenized() - before, TextMateHighlighter::default_slice_lines);
        // The edit lies far above the view and arrives while the catching up is under way, so work
        // begun on the old text must not end up in the result.
        if (c.edit_at) {
            auto start = text.offset_to_point(::text::ByteCount(*c.edit_at));
            text.replace({ ::text::ByteCount(*c.edit_at), ::text::ByteCount(*c.edit_at) }, "y");
            ui_base::input::mode::InputEdit edit;
            edit.start_point = edit.old_end_point = start;
            edit.new_end_point = text.offset_to_point(::text::ByteCount(*c.edit_at + 1));
            edit.text = text;
            h->update(edit, text, 1, false, cx);
            // The inserted byte shifts the rows after it, so the view's offsets are worked out
            // again.
            view = { text.row_start(::text::RowCount(1950)), text.len() };
        }
        // The background work moves on only as the test clock does. The limit of 100 turns makes a
        // task that does not finish fail the check below instead of hanging the test.
        for (int turn = 0; turn < 100 && h->catching_up(); ++turn)
            app.advance_clock(std::chrono::milliseconds(1));
        EXPECT_FALSE(h->catching_up());
        // One redraw when everything is done, not one per slice, and none for work the edit made
        // obsolete.
        EXPECT_EQ(drawn_again, 1);
        before = h->lines_tokenized();
        auto done = h->styles(view, resolver());
        // Drawing the view afterwards comes entirely from the cache.
        EXPECT_EQ(h->lines_tokenized(), before);
        auto fresh = TextMateHighlighter::create("cpp", "source.cpp", registry());
        fresh->invalidate_from(text, 0);
        auto expected = fresh->styles({ ::text::ByteCount(0), text.len() }, resolver());
        // Cuts the spans of the whole text down to the view: those ending before it go, and the
        // first one left, which may begin earlier, is moved to the view's start.
        std::erase_if(expected, [&](const gui::Highlight& s) { return s.end <= view.start.value; });
        expected.front().start = view.start.value;
        EXPECT_TRUE(same_spans(done, expected));
        // Rules out that both lists agree only because each is one plain span.
        EXPECT_GT(done.size(), 40u);
    }
}

TEST(TextMateHighlighter, ALongLineStaysUnstyledAndPassesItsStateOn)
{
    auto h = TextMateHighlighter::create("cpp", "source.cpp", registry());
    ASSERT_TRUE(h);
    // A block comment opens before the long line and is still open after it.
    std::string text = "/* open\n" + std::string(20001, 'a') + "\nstill */ int\n";
    h->invalidate_from(::text::Rope(text), 0);
    auto long_start = 8u;
    auto spans = h->styles({ ::text::ByteCount(long_start), ::text::ByteCount(long_start + 20001) }, resolver());
    // One span without a colour although the line lies inside a comment. The resolver colours
    // every name, so this line was not styled.
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_FALSE(spans[0].style.color);
    auto after = static_cast<std::size_t>(long_start + 20002);
    EXPECT_EQ(h->context_at(::text::ByteCount(after + 1)), ui_base::input::language::SyntaxContextKind::Comment);
    EXPECT_EQ(h->context_at(::text::ByteCount(after + 10)), ui_base::input::language::SyntaxContextKind::Code);
}

} // namespace
} // namespace app::editor
