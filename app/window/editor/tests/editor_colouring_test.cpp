// The colouring the window asks of the scripted language server for its active editors:
// semantic tokens shown, kept and moved through typing until the next answer, and gone when
// the setting turns them off; inlay hints asked again after empty answers, and removed when
// turned off.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app/commands/availability.hpp"
#include "app/window/editor/comments.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/editor/editor_colouring.hpp"
#include "app/window/language/language.hpp"
#include "app/window/editor/save_participants.hpp"
#include "app/window/editor/tests/served_editor.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "ui-base/input/editor_scrollbar.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;
using app::language::Json;
namespace st = ui_base::input::semantic_tokens;
using app::window::fixtures::ServedEditor;

TEST(EditorColouring, SemanticTokensShowMoveWithTypingUntilTheNextAnswerAndGoWhenTurnedOff)
{
    app::window::fixtures::OpenWindow w;
    // The legend gives "variable" index 0 and "keyword" index 1. Tokens refer to their type by
    // this index.
    Json caps { { "textDocumentSync", 2 },
        { "semanticTokensProvider", { { "legend", { { "tokenTypes", { "variable", "keyword" } }, { "tokenModifiers", Json::array() } } }, { "range", true } } } };
    // The first answer colours "a"; every later one colours "x".
    Json answers { { "textDocument/semanticTokens/range", { { "fake/sequence", Json::array({ { { "data", { 0, 4, 1, 1, 0 } } }, { { "data", { 0, 0, 1, 1, 0 } } } }) } } } };
    ServedEditor served(w, caps, answers, "let a = 1;\nlet b = a;\n");
    ASSERT_NE(served.id, 0u);
    fixtures::settle_long(w, [&] { return !served.semantic().empty(); });
    // The number in "semantic.0" is not the legend index, which is 1 for a keyword; the style
    // table checked next links the name to its style.
    ASSERT_EQ(served.semantic(), (std::vector<st::SemanticTokenEntry> { { 0, 4, 0, 5, "semantic.0" } }));
    EXPECT_TRUE(served.state().mode_data().semantic_tokens.styles().at("semantic.0").has_value()) << "a keyword has the theme's keyword style";
    auto asked = served.requests("textDocument/semanticTokens/range");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["range"]["start"], (Json { { "line", 0 }, { "character", 0 } }));
    EXPECT_EQ(asked[0]["range"]["end"], (Json { { "line", 2 }, { "character", 0 } })) << "the visible rows and their margin reach the end";

    // Typing keeps the colour on "a", one column further, until the server's next answer.
    served.type_at_start("x");
    // Checked without waiting, so this is the old answer moved from columns 4-5 to 5-6 and not a
    // new one.
    EXPECT_EQ(served.semantic(), (std::vector<st::SemanticTokenEntry> { { 0, 5, 0, 6, "semantic.0" } }));
    // Only the second answer has a token at column 0, so this tells it apart from the moved first
    // one.
    fixtures::settle_long(w, [&] { return !served.semantic().empty() && served.semantic()[0].start_column == 0; });
    EXPECT_EQ(served.semantic(), (std::vector<st::SemanticTokenEntry> { { 0, 0, 0, 1, "semantic.0" } }));

    // Frames with nothing changed ask nothing more.
    auto before = served.ostrel().colouring.semantic_requests;
    int frames = 0;
    // Lets about 30 frames pass; a request repeated in every frame would raise the counter.
    w.settle([&] { return ++frames > 30; });
    EXPECT_EQ(served.ostrel().colouring.semantic_requests, before);

    served.set_user_setting("editor.semanticHighlighting.enabled", false);
    fixtures::settle_long(w, [&] { return served.semantic().empty(); });
    EXPECT_TRUE(served.semantic().empty());
    // Besides the colours in the view, the window's own record for the editor has to go, or old
    // tokens could be shown again.
    EXPECT_TRUE(served.ostrel().colouring.semantic.empty());
}

TEST(EditorColouring, InlayHintsAreAskedAgainAfterEmptyAnswersAndGoWhenTurnedOff)
{
    app::window::fixtures::OpenWindow w;
    Json caps { { "textDocumentSync", 2 }, { "inlayHintProvider", true } };
    Json hint { { "position", { { "line", 0 }, { "character", 5 } } }, { "label", ": number" }, { "paddingLeft", true } };
    // An empty answer may mean that the server is not ready yet, so it is not taken as final. The
    // hint comes with the third request.
    Json answers { { "textDocument/inlayHint", { { "fake/sequence", Json::array({ Json::array(), Json::array(), Json::array({ hint }) }) } } } };
    ServedEditor served(w, caps, answers, "let a = 1;\n");
    ASSERT_NE(served.id, 0u);
    fixtures::settle_long(w, [&] { return !served.inlays().empty(); });
    // Offset 5 is just after "let a". The left padding becomes a space in front of the label,
    // which gives " : number".
    EXPECT_EQ(served.inlays(), (std::vector<ui_base::input::display_map::Inlay> { { 5, " : number" } }));
    EXPECT_EQ(served.requests("textDocument/inlayHint").size(), 3u) << "two empty answers, then the hints";

    // The command flips the user's setting: off removes the hints in the next frame.
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { run_command(o, "toggle-inlay-hints", window, c); });
    // The server would still answer with the hint, so an empty list here comes from the setting
    // and not from the server.
    fixtures::settle_long(w, [&] { return served.inlays().empty(); });
    EXPECT_TRUE(served.inlays().empty());
    // The file is read back because the command must change the saved setting and not just this
    // window. The value is the string "off", not false.
    std::ifstream saved(w.settings_path());
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(R"("editor.inlayHints.enabled": "off")"), std::string::npos) << text;
}

TEST(EditorColouring, DiagnosticsGetRowMarkersAndAPressOnTheirOverviewMarkerMovesTheCursorThere)
{
    app::window::fixtures::OpenWindow w;
    std::string text;
    // Each ordinary row is 11 bytes with its newline. Row 300 is the one with "ERR", and it is far
    // enough down that its place on the scrollbar is clearly not the top.
    for (int row = 0; row < 400; ++row)
        text += row == 300 ? "let ERR = 1;\n" : "let a = 1;\n";
    ServedEditor served(w, Json { { "textDocumentSync", 2 } }, Json::object(), text);
    ASSERT_NE(served.id, 0u);
    // The geometry is waited for as well, because the click position below is worked out from it.
    fixtures::settle_long(w, [&] { return !served.state().mode_data().decorations.gutter_markers.empty() && served.state().scrollbar_geometry(); });
    const auto& mode = served.state().mode_data();
    ASSERT_EQ(mode.decorations.gutter_markers.size(), 1u);
    // The 300 rows before it make 3300 bytes, and "let " is four more, so the error starts at
    // 3304. The gutter marker sits at 3300, the start of the row.
    std::uint64_t error_start = 300 * 11 + 4;
    EXPECT_EQ(mode.decorations.gutter_markers[0].start, ::text::ByteCount(300 * 11)) << "the marker sits at the row's start";
    ASSERT_TRUE(mode.diagnostic_colors);
    EXPECT_EQ(mode.decorations.gutter_markers[0].color, mode.diagnostic_colors->error);
    ASSERT_TRUE(mode.overview_press);

    const auto& g = *served.state().scrollbar_geometry();
    auto column = ui_base::input::editor_scrollbar::marker_column(g.bounds, g.scrollbar_left);
    // The strip stands for the content height plus whatever the bar is taller than the view. With
    // bar and view equally high, rows of 20 and no padding, 400 rows make 8000, and row 300 at
    // 6000 falls three quarters of the way down.
    double extent = (double(g.bounds.size.height.value) - g.view_size.height.value) + g.content_height;
    float y = column.origin.y.value + float((300 * g.row_height + g.top_padding) / extent) * g.bounds.size.height.value;
    // Eight pixels in from the column's left edge, so that the press lands inside the strip and
    // not on its border.
    gui::Point<gui::Pixels> at { column.origin.x + gui::px(8), gui::px(y) };

    // Only the left button jumps.
    w.window.simulate_click(at, gui::MouseButton::Right);
    // The right click comes first, while the cursor is still elsewhere; after the left click it
    // could not be told whether it had moved it.
    w.settle([] { return true; });
    EXPECT_NE(served.state().cursor_offset(), ::text::ByteCount(error_start));
    w.window.simulate_click(at);
    fixtures::settle_long(w, [&] { return served.state().cursor_offset() == ::text::ByteCount(error_start); });
    EXPECT_EQ(served.state().cursor_offset(), ::text::ByteCount(error_start));

    // Once the server reports none, markers and the strip go.
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>&) {
        // Replaces the three bytes of "ERR" with "b", so the server has nothing left to report for
        // the new text.
        o.editors.documents.find(served.id)->view.update(w.cx.app(), [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& c) {
            auto start = ::text::ByteCount(error_start);
            s.select_range(start, start + ::text::ByteCount(3), c);
            s.replace_text_in_range(std::nullopt, "b", window, c);
        });
    });
    fixtures::settle_long(w, [&] { return served.state().mode_data().decorations.gutter_markers.empty(); });
    EXPECT_TRUE(served.state().mode_data().decorations.gutter_markers.empty());
    // With no diagnostics the press handler goes as well, so the empty strip no longer takes
    // clicks.
    EXPECT_FALSE(served.state().mode_data().overview_press);
}

TEST(SaveParticipants, FormatOnSaveInTheFoldersSettingsFormatsTheSavedText)
{
    app::window::fixtures::OpenWindow w;
    Json caps { { "textDocumentSync", 2 }, { "documentFormattingProvider", true } };
    // Whatever it is asked, the formatter adds a last line.
    Json edit = Json::array({ { { "range", { { "start", { { "line", 1 }, { "character", 0 } } }, { "end", { { "line", 1 }, { "character", 0 } } } } },
        { "newText", "// formatted" } } });
    ServedEditor served(w, caps, Json { { "textDocument/formatting", edit } }, "let   a = 1;\n");
    ASSERT_NE(served.id, 0u);
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.settings.settings.trusted_folders.push_back(w.place.path()); });
    fs::path file = w.place.path() / "a.ts";
    auto on_disk = [&] {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Takes the path with save participants, as formatting happens between the request to save and
    // the write.
    auto save = [&] {
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { save_with_participants(o, served.id, window, c); });
    };

    // Without the setting the text is saved as it is.
    served.type_at_start("/**/");
    save();
    // The typed prefix tells this write from the file's earlier contents. Each save in this test
    // gets its own prefix for that reason.
    fixtures::settle_long(w, [&] { return on_disk().starts_with("/**/"); });
    EXPECT_EQ(on_disk(), "/**/let   a = 1;\n");

    // The folder's settings turn it on for TypeScript: the save goes through the formatter.
    fs::create_directories(w.place.path() / ".vscode");
    // Written after the first save, so the second one has to pick up a settings file that was not
    // there before. The setting sits in the TypeScript block and applies here because the file is
    // a.ts.
    std::ofstream(w.place.path() / ".vscode" / "settings.json") << R"({ "[typescript]": { "editor.formatOnSave": true } })";
    served.type_at_start("x");
    save();
    fixtures::settle_long(w, [&] { return on_disk().starts_with("x/"); });
    // The formatter's line follows the last newline and has none of its own, so the file now ends
    // without one.
    EXPECT_EQ(on_disk(), "x/**/let   a = 1;\n// formatted");
}

TEST(LanguageConfiguration, TheServersConfigurationGivesTheCommentsAndBracketsOfTheEditor)
{
    app::window::fixtures::OpenWindow w;
    ServedEditor served(w, Json { { "textDocumentSync", 2 } }, Json::object(), "let a = 1;\n");
    ASSERT_NE(served.id, 0u);
    // Puts the caret on the first line and toggles its comment, then returns the whole text. Calls
    // build on each other: a second one with the same comment marker takes the comment off again.
    auto comment_first_line = [&] {
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
            o.editors.documents.find(served.id)->view.update(w.cx.app(), [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& ec) {
                s.move_to(::text::ByteCount(0), false, ec);
            });
            run_command(o, "editor.action.commentLine", window, c);
        });
        return ::text::rope_to_string(served.state().text());
    };
    // Without a configuration the program's own table gives TypeScript "//".
    EXPECT_EQ(comment_first_line(), "// let a = 1;\n");
    EXPECT_EQ(comment_first_line(), "let a = 1;\n");

    // Sets the configuration straight on the document's features and applies it, so the test does
    // not depend on a server sending one.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.language.documents.at(served.id)->features->language_configuration
            = Json { { "comments", { { "lineComment", "#" } } }, { "brackets", Json::array({ Json::array({ "<", ">" }) }) } };
        apply_language_configuration(o, served.id, c.app());
    });
    EXPECT_EQ(comment_first_line(), "# let a = 1;\n");
    auto settings = served.state().language_settings(w.cx.app());
    ASSERT_TRUE(settings);
    // The configured brackets replace the usual ones as a whole, so "<" and ">" are the only pair
    // left.
    EXPECT_EQ(settings->brackets, (std::vector<std::pair<std::string, std::string>> { { "<", ">" } }));

    // Another language chosen for the editor leaves the old configuration behind.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { editor_set_language(o, served.id, "javascript", c.app()); });
    // JavaScript comments with "//" again. The "# " from the step before is no comment there, so
    // it stays as text and the line gets a second marker instead of losing the first.
    EXPECT_EQ(comment_first_line(), "// # let a = 1;\n");
    settings = served.state().language_settings(w.cx.app());
    // Having no settings at all is accepted too; what matters is that the old bracket pair is
    // gone.
    EXPECT_TRUE(!settings || settings->brackets != (std::vector<std::pair<std::string, std::string>> { { "<", ">" } }));
}

// The palette offers a server's navigation commands exactly when the server reports them.
TEST(LanguageCommandAvailability, TheServersFeaturesEnableItsNavigationCommands)
{
    app::window::fixtures::OpenWindow w;
    // Three navigation features are reported and three are left out, so both outcomes are covered
    // for the same editor.
    ServedEditor served(w,
        Json { { "textDocumentSync", 2 }, { "referencesProvider", true }, { "documentSymbolProvider", true }, { "implementationProvider", true } },
        Json::object(), "let a = 1;\n");
    ASSERT_NE(served.id, 0u);
    std::map<std::string, bool> enabled;
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        auto snapshot = command_snapshot(o, window, c);
        for (const char* id : { "references", "document-symbols", "implementation", "workspace-symbols", "type-definition", "declaration" })
            enabled[id] = app::commands::command_enabled(id, snapshot, {});
    });
    // Comparing the whole map shows every wrong command in one failure, and also catches a feature
    // that enables a neighbouring command, such as document symbols enabling workspace symbols.
    EXPECT_EQ(enabled, (std::map<std::string, bool> { { "declaration", false }, { "document-symbols", true }, { "implementation", true },
                           { "references", true }, { "type-definition", false }, { "workspace-symbols", false } }));
}

} // namespace
