// Installed extensions' languages, grammars, projection rules and the colour theme's token
// rules in the window: the editors they highlight, and how that follows an extension that
// arrives or leaves and a theme that changes; the end of a long file coloured a slice at a time.
#include <gtest/gtest.h>

#include <fstream>

#include "app/themes/appearance.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/language/language.hpp"
#include "app/window/language/language_restart.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/language/projection_sources.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/editor/textmate.hpp"
#include "app/editor/textmate.hpp"
#include "app/window/editor/range_rows.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;

// Walks the open documents until one has this exact path and returns its TextMate state as JSON,
// whose "scope", "language" and "themed" members the tests read. Nothing comes back both when no
// document has the path and when the inspection itself gives nothing, so a caller that must tell
// the two apart has to look at the documents as well.
std::optional<base::json::Value> shown(fixtures::OpenWindow& w, const fs::path& path)
{
    const auto& o = w.view.read(w.cx.app());
    for (const auto& [id, document] : o.editors.documents)
        if (document.path == path)
            return textmate_inspection(document, w.cx.app());
    return std::nullopt;
}

TEST(ExtensionGrammars, AnExtensionsGrammarHighlightsItsLanguageAndGoesWithTheExtension)
{
    fixtures::OpenWindow w;
    fs::path extension = w.dir.path() / "extensions/acme.zeta-1.0.0/extension";
    // The manifest declares one language, two grammars and a projection script. The second grammar
    // is for "typescript", an id the extension does not declare itself, which lets the test see
    // what a grammar for somebody else's language changes.
    w.dir.write("extensions/acme.zeta-1.0.0/extension/package.json", R"({
        "publisher": "acme", "name": "zeta", "version": "1.0.0",
        "contributes": {
            "languages": [{"id": "zeta", "extensions": [".zeta"]}],
            "grammars": [{"language": "zeta", "scopeName": "source.zeta", "path": "zeta.json"},
                         {"language": "typescript", "scopeName": "source.zts", "path": "zts.json"}],
            "ostrelVirtualDocuments": [{"version": 1, "extension": "zeta", "script": "project.js"}]
        }})");
    w.dir.write("extensions/acme.zeta-1.0.0/extension/zeta.json",
        R"({"scopeName": "source.zeta", "patterns": [{"match": "let", "name": "keyword.control.zeta"}]})");
    w.dir.write("extensions/acme.zeta-1.0.0/extension/zts.json", R"({"scopeName": "source.zts", "patterns": []})");
    w.dir.write("extensions/acme.zeta-1.0.0/extension/project.js", "function project(input) { return input; }\n");
    fs::path a = w.place.path() / "a.zeta";
    fs::path b = w.place.path() / "b.ts";
    fs::path c = w.place.path() / "c.tsx";
    for (const auto& path : { a, b, c })
        std::ofstream(path) << "let x = 1;\n";
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
        // The extension is on disk and named as enabled before the refresh, and the editors open
        // after it, so each of them meets the contributed grammars from its first frame.
        o.settings.settings.vscode.enabled = { "acme.zeta" };
        refresh_editor_languages(o, cx.app());
        open_editor_file(o, 0, a, false, window, cx);
        open_editor_file(o, 1, b, false, window, cx);
        open_editor_file(o, 1, c, false, window, cx);
    });
    auto zeta = shown(w, a);
    ASSERT_TRUE(zeta);
    EXPECT_EQ((*zeta)["scope"], "source.zeta");
    EXPECT_EQ((*zeta)["language"], "zeta");
    // No theme with token rules has been applied yet. The same member turns true further down,
    // once one has.
    EXPECT_EQ((*zeta)["themed"], false);
    // The extension's grammar for an id takes the slot from tree-sitter only when the id is
    // given; a special file's grammar takes it always.
    EXPECT_FALSE(shown(w, b));
    auto tsx = shown(w, c);
    ASSERT_TRUE(tsx);
    // The .tsx file keeps "source.tsx": the contributed "source.zts" grammar is for the id
    // "typescript" and does not reach it.
    EXPECT_EQ((*tsx)["scope"], "source.tsx");
    {
        const auto& o = w.view.read(w.cx.app());
        for (const auto& [id, document] : o.editors.documents) {
            if (document.path == a) {
                EXPECT_EQ(document.language, "zeta");
            }
        }
        // No page.zeta is ever written, so the provider is found from the path alone.
        EXPECT_TRUE(projection_provider_for(o, w.place.path() / "page.zeta"));
    }

    // A colour theme with token rules styles the editors by them from the next frame.
    auto theme = textmate::Theme::load(R"({"tokenColors": [{"scope": "keyword", "settings": {"foreground": "#ff00ff"}}]})");
    ASSERT_TRUE(theme);
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& cx) {
        auto colours = app::themes::builtin_appearance("ayu");
        colours.tokenizer_theme = *theme;
        app::themes::apply_to_ui_theme(colours, std::nullopt, cx.app());
        // The first call picks up the new token rules and reports a change; the second finds
        // nothing new and returns false. The order matters, since the first call uses the change
        // up.
        EXPECT_TRUE(follow_highlighting_sources(o, cx.app()));
        EXPECT_FALSE(follow_highlighting_sources(o, cx.app()));
    });
    EXPECT_EQ((*shown(w, a))["themed"], true);

    // The extension removed: its grammar, language and projection go at the next frame.
    fs::remove_all(w.dir.path() / "extensions/acme.zeta-1.0.0");
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& cx) {
        // The directory is deleted first and the revision raised after it, so what is read again
        // because of the new revision no longer finds the extension.
        ++o.workspace.borrow_mut()->extensions_revision;
        EXPECT_TRUE(follow_highlighting_sources(o, cx.app()));
    });
    EXPECT_FALSE(shown(w, a));
    const auto& o = w.view.read(w.cx.app());
    // The editor outlives its language: the document falls back to "text" instead of closing.
    for (const auto& [id, document] : o.editors.documents) {
        if (document.path == a) {
            EXPECT_EQ(document.language, "text");
        }
    }
    EXPECT_FALSE(projection_provider_for(o, w.place.path() / "page.zeta"));
    // An editor whose grammar did not come from the extension is untouched by the removal.
    EXPECT_EQ((*shown(w, c))["scope"], "source.tsx");
}

TEST(ExtensionGrammars, TheEndOfALongFileShowsAtOnceAndTakesItsColoursWhileTheWindowRunsOn)
{
    fixtures::OpenWindow w;
    fs::path big = w.place.path() / "big.cpp";
    {
        // The inner block closes the stream, so all 3000 rows are on disk before the editor opens
        // the file.
        std::ofstream out(big);
        // Row 2990 opens a block comment that nothing closes, so rows 2991 to 2999 are code by
        // their own text and comment only to a tokenizer that has come through row 2990.
        for (int i = 0; i < 3000; ++i)
            out << (i == 2990 ? "/* open\n" : "int x = 1; // c\n");
    }
    std::uint64_t id = 0;
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) { open_editor_file(o, 0, big, false, window, cx); });
    w.settle([&] {
        for (const auto& [editor, document] : w.view.read(w.cx.app()).editors.documents)
            if (document.path == big)
                id = editor;
        return id != 0;
    });
    ASSERT_NE(id, 0u);
    // Looks the document up by id at each call, so no pointer is kept across frames that may
    // replace the highlighter. The result is null if the document is gone or its syntax adapter is
    // of another type.
    auto highlighter = [&]() -> const app::editor::TextMateHighlighter* {
        const auto* document = w.view.read(w.cx.app()).editors.documents.find(id);
        return document ? dynamic_cast<const app::editor::TextMateHighlighter*>(document->view.read(w.cx.app()).syntax_adapter()) : nullptr;
    };
    ASSERT_TRUE(highlighter()) << "a C++ file gets the TextMate grammar";
    // Row 2999 is the last one with text. The cursor moves there before the draw, so that the
    // frame has to show the end while most rows above are still untokenized.
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) { EXPECT_TRUE(set_editor_cursor(o, id, 2999, 0, window, cx)); });
    w.window.draw();
    auto tokenized = highlighter()->lines_tokenized();
    EXPECT_LT(tokenized, 1000u) << "the frame at the end tokenized the whole file";
    EXPECT_TRUE(highlighter()->catching_up());
    // Each turn moves the virtual clock by 1 ms to let the remaining slices run. The bound of 200
    // turns makes a highlighter that never finishes fail the next check instead of hanging the
    // test.
    for (int turn = 0; turn < 200 && highlighter()->catching_up(); ++turn)
        w.cx.advance_clock(std::chrono::milliseconds(1));
    EXPECT_FALSE(highlighter()->catching_up());
    EXPECT_GE(highlighter()->lines_tokenized(), 2990u);
    // The comment opened on the last rows but one colours them.
    EXPECT_EQ(highlighter()->context_at(::text::ByteCount(16 * 2995)), ui_base::input::language::SyntaxContextKind::Comment);
}

} // namespace
