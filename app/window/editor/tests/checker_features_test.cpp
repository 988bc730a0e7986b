// Editor features against the real TypeScript checker (`ostrel-typescript serve`), started by
// an installed language client extension in the test window: Find All References across the files of a project, open or not, and the checker's
// quick fixes under the light bulb and Ctrl+.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "app/window/core/keys.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/editor/quick_actions.hpp"
#include "app/window/editor/symbol_lists.hpp"
#include "app/window/language/language.hpp"
#include "app/window/language/tests/language_host_fixture.hpp"
#include "app/window/panes/results.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;

using fixtures::LanguageWindow;
using fixtures::settle_long;

// "lib.ts:1 main.ts:2 …": the files of the references view in `pane` and their rows.
std::string listed_references(LanguageWindow& t, std::size_t pane)
{
    const ResultsTab* tab = shown_results_tab(const_cast<Ostrel&>(t.ostrel()), pane);
    if (!tab || !tab->files)
        return "";
    std::string out;
    for (const auto& file : *tab->files)
        out += (out.empty() ? "" : " ") + file.location.display_name() + ":" + std::to_string(file.matches.size());
    return out;
}

TEST(CheckerFeatures, ReferencesListEveryUseOfAnExportedFunctionInEveryFileOpenOrNot)
{
    LanguageWindow t { fixtures::TypeScriptChecker {} };
    fs::path folder = fs::canonical(t.w.place.path()) / "project";
    fs::create_directories(folder);
    std::ofstream(folder / "tsconfig.json") << R"({ "compilerOptions": { "strict": true } })";
    std::ofstream(folder / "lib.ts") << "export function greet(name: string): string {\n  return name;\n}\n";
    std::ofstream(folder / "main.ts") << "import { greet } from \"./lib\";\nexport const a = greet(\"a\");\n";
    std::ofstream(folder / "other.ts") << "import { greet } from \"./lib\";\nexport const c = greet(\"c\") + greet(\"d\");\n";
    const std::string every_use = "lib.ts:1 main.ts:2 other.ts:3";

    struct Case {
        fs::path file;      // the editor asked from, opened in pane 0 now
        std::size_t offset; // inside "greet" there
        const char* what;
    };
    const Case cases[] = {
        { folder / "main.ts", 50, "a use, only its file open" },
        { folder / "lib.ts", 18, "the declaration, the other files not open" },
        { folder / "other.ts", 50, "a use, with every file open" },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(t.open(c.file, 0)) << c.what;
        t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
            run_symbol_command(o, t.id, ::text::ByteCount(c.offset), "textDocument/references", window, cx);
        });
        EXPECT_TRUE(settle_long(t.w, [&] { return listed_references(t, 1) == every_use; }))
            << c.what << ": " << listed_references(t, 1);
        EXPECT_TRUE(t.ostrel().notices.empty()) << c.what;
    }
}

// The checker's quick fixes reach the bulb and the Ctrl+. list: a call of a function that is
// not imported offers the import, and Enter adds it. The checker (7.1) has no spelling fix: for
// a misspelt name it answers the request with no actions, and the bulb stays dark.
TEST(CheckerFeatures, TheCheckersQuickFixesLightTheBulbAndCtrlDotListsThem)
{
    struct Case {
        std::string text;
        std::string at;                  // the caret goes just after its first character
        std::optional<std::string> fix;  // the fix offered, none when the checker has none
        std::string fixed;               // how the text starts after Enter on it
    };
    const Case cases[] = {
        { "export const b = greet(\"b\");\n", "greet(", "Add import from \"./lib\"",
            "import { greet } from \"./lib\";\n" },
        { "import { greet } from \"./lib\";\nexport const a = greet(\"a\");\nexport const b = gret(\"b\");\n", "gret(", std::nullopt, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LanguageWindow t { fixtures::TypeScriptChecker {} };
        fs::path folder = fs::canonical(t.w.place.path()) / "project";
        fs::create_directories(folder);
        std::ofstream(folder / "tsconfig.json") << R"({ "compilerOptions": { "strict": true } })";
        std::ofstream(folder / "lib.ts") << "export function greet(name: string): string {\n  return name;\n}\n";
        std::ofstream(folder / "main.ts") << c.text;
        ASSERT_TRUE(t.open(folder / "main.ts", 0));
        auto state = [&]() -> const app::editor::EditorState& { return t.ostrel().editors.documents.find(t.id)->view.read(t.w.cx.app()); };
        ASSERT_TRUE(settle_long(t.w, [&] { return !state().mode_data().diagnostics.all().empty(); }));
        // The caret in the name the problem is about, the editor holding the keys.
        const std::size_t at = c.text.find(c.at) + 1;
        t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>&) {
            o.editors.documents.find(t.id)->view.update(t.w.cx.app(), [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& ec) {
                s.move_to(::text::ByteCount(at), false, ec);
                window.focus(s.focus_handle());
            });
        });
        // The bulb asks once the caret rests; the request goes out either way.
        std::uint64_t asked = t.ostrel().quick_actions.requests;
        auto answered = [&] {
            const auto& served = *t.ostrel().language.documents.at(t.id);
            return t.ostrel().quick_actions.requests > asked && served.code_actions && served.code_actions->start.value == at;
        };
        ASSERT_TRUE(settle_long(t.w, answered)) << "the bulb asked the checker, which answered";
        if (c.fix)
            settle_long(t.w, [&] { return t.ostrel().quick_actions.has_actions; });
        EXPECT_EQ(t.ostrel().quick_actions.has_actions, c.fix.has_value()) << "the bulb lights exactly when there are actions";
        if (!c.fix)
            continue;
        t.w.window.simulate_keystrokes("ctrl-.");
        ASSERT_TRUE(settle_long(t.w, [&] { return state().mode_data().code_actions.open; })) << "Ctrl+. shows the list";
        std::vector<std::string> titles;
        for (const auto& item : state().mode_data().code_actions.items)
            titles.push_back(item.action.title);
        ASSERT_FALSE(titles.empty());
        EXPECT_EQ(titles[0], *c.fix) << ::testing::PrintToString(titles);
        t.w.window.simulate_keystrokes("enter");
        EXPECT_TRUE(settle_long(t.w, [&] { return t.text().starts_with(c.fixed) && t.text().ends_with(c.text); })) << t.text();
    }
}

} // namespace
