// Alt+Left and Alt+Right in editors walk the window's navigation ring: the editors visited
// (opening another file, switching to its tab) and the jumps inside one file, each with the
// caret where it was left; a closed file opens again where it was. The editor's key context
// says which way the ring can go. The editor tab's chrome: the breadcrumbs of its file and the
// changes strip of a text comparison.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/editor/documents.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/extensions/host_documents.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "text/rope_ext.hpp"

namespace {

using namespace app::window;
using namespace app::window::fixtures;
namespace fs = std::filesystem;

struct RingWindow : OpenWindow {
    RingWindow()
    {
        std::string lines;
        for (int i = 0; i < 40; ++i)
            lines += "line " + std::to_string(i) + "\n";
        place.write("a.txt", lines);
        place.write("b.txt", lines);
        in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            o.panes.layout.active_pane = 0;
            o.navigate_folder(0, app::panels::PanelLocation::local(place.path()), c);
        });
        settle([&] { return folder() && folder()->entries->size() == 3; });
    }

    const Ostrel& read() { return view.read(cx.app()); }
    const app::panels::FolderView* folder() { return const_cast<Ostrel&>(read()).pane_folder_view(0); }
    // F4 on `name` in the folder tab of the left pane.
    void edit(const std::string& name)
    {
        window.simulate_keystrokes("home");
        for (int i = 0; i < 4 && folder()->entries->at(folder()->cursor).name != name; ++i)
            window.simulate_keystrokes("down");
        window.simulate_keystrokes("f4");
        settle([&] { return shown() == name; });
    }
    const app::editor::EditorDocument* document()
    {
        const auto* tab = read().panes.panes[0].active_tab();
        return tab && tab->editor_id() ? read().editors.documents.find(*tab->editor_id()) : nullptr;
    }
    // The file of the active editor tab, empty for another tab.
    std::string shown() { return document() ? document()->path.filename().string() : std::string(); }
    std::uint32_t caret_line() { return app::editor::cursor_position_of(document()->view.read(cx.app())).line; }
    bool editor_context(std::string_view word)
    {
        window.draw();
        bool found = false;
        for (const auto& context : window.window().input().context_stack())
            found = found || (context.contains("TextEditor") && context.contains(word));
        return found;
    }
    void keys(std::string_view typed)
    {
        window.simulate_keystrokes(typed);
        for (int i = 0; i < 3; ++i) {
            cx.run_until_parked();
            window.draw();
        }
    }
};

TEST(EditorNavigation, AltLeftAndRightWalkTheEditorsAndJumpsVisitedAcrossFiles)
{
    RingWindow f;
    f.edit("a.txt");
    ASSERT_EQ(f.shown(), "a.txt");
    EXPECT_FALSE(f.editor_context("NavigationBack")) << "a fresh editor cannot go back";
    // A jump inside the file (a definition in the same file) is a visit of its own.
    const std::uint64_t a = f.document()->id;
    const auto line_20 = f.document()->view.read(f.cx.app()).text().row_start(::text::rows(20));
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { jump_within_editor(o, a, line_20, line_20, c); });
    EXPECT_EQ(f.caret_line(), 20u);
    EXPECT_TRUE(f.editor_context("NavigationBack"));
    // Another file opened from the folder tab.
    f.keys("ctrl-pagedown");
    ASSERT_EQ(f.shown(), "");
    f.edit("b.txt");
    ASSERT_EQ(f.shown(), "b.txt");
    f.keys("ctrl-end");
    const std::uint32_t b_end = f.caret_line();
    EXPECT_TRUE(f.editor_context("NavigationBack"));
    EXPECT_FALSE(f.editor_context("NavigationForward"));

    struct Step {
        const char* key;
        const char* file;
        std::uint32_t line;
    };
    const Step walk[] = {
        { "alt-left", "a.txt", 20 },
        { "alt-left", "a.txt", 0 },
        { "alt-left", "a.txt", 0 }, // the oldest visit: nothing further back
        { "alt-right", "a.txt", 20 },
        { "alt-right", "b.txt", b_end },
        { "alt-right", "b.txt", b_end },
    };
    for (const Step& step : walk) {
        SCOPED_TRACE(std::string(step.key) + " to " + step.file + ":" + std::to_string(step.line));
        f.keys(step.key);
        ASSERT_EQ(f.shown(), step.file);
        EXPECT_EQ(f.caret_line(), step.line);
    }
    EXPECT_FALSE(f.editor_context("NavigationForward"));

    // A closed file opens again from the ring, its caret where the ring left it.
    f.keys("alt-left");
    ASSERT_EQ(f.shown(), "a.txt");
    f.keys("ctrl-w");
    ASSERT_NE(f.shown(), "a.txt");
    while (f.shown() != "b.txt") {
        f.keys("ctrl-pagedown");
        ASSERT_NE(f.shown(), "a.txt");
    }
    f.keys("alt-left");
    f.settle([&] { return f.shown() == "a.txt"; });
    ASSERT_EQ(f.shown(), "a.txt") << "the closed file did not open again";
    EXPECT_EQ(f.caret_line(), 20u);
    f.keys("alt-left");
    EXPECT_EQ(f.shown(), "a.txt");
    EXPECT_EQ(f.caret_line(), 0u);
    EXPECT_TRUE(f.editor_context("NavigationForward"));
}

// A visit whose file is gone is dropped from the ring on the way back.
TEST(EditorNavigation, BackSkipsAFileThatIsGone)
{
    RingWindow f;
    f.edit("a.txt");
    f.keys("ctrl-w");
    f.edit("b.txt");
    ASSERT_EQ(f.shown(), "b.txt");
    fs::remove(f.place.path() / "a.txt");
    f.keys("alt-left");
    EXPECT_EQ(f.shown(), "b.txt");
    EXPECT_FALSE(f.editor_context("NavigationBack"));
}

} // namespace

namespace {

// The editor tab shows its file's place on top: the folders from the root, each a crumb that
// opens its folder in the pane, and the file's own name last, plain.
TEST(EditorChrome, TheEditorTabShowsItsFilesCrumbsAndAFolderCrumbOpensItsFolder)
{
    RingWindow f;
    f.edit("a.txt");
    ASSERT_EQ(f.shown(), "a.txt");
    f.window.draw();
    const fs::path folder = fs::canonical(f.place.path());
    const auto file_crumb = static_cast<std::size_t>(std::distance(folder.begin(), folder.end()));
    ASSERT_TRUE(f.window.try_find("breadcrumbs:0"));
    EXPECT_TRUE(f.window.try_find("crumb:" + std::to_string(file_crumb)));
    EXPECT_FALSE(f.window.try_find("crumb:" + std::to_string(file_crumb + 1)));
    f.window.simulate_click(f.window.find("crumb:" + std::to_string(file_crumb - 1)).bounds.center());
    f.settle([&] { return f.shown().empty(); });
    const auto* tab = f.read().panes.panes[0].active_tab();
    ASSERT_TRUE(tab && tab->folder_list());
    EXPECT_EQ(app::panels::location_list_current(*tab->folder_list()).location, app::panels::PanelLocation::local(folder));
}

} // namespace

namespace {

TEST(EditorChrome, TheComparisonStripNamesEachChangeByItsSignAndTheSidesLine)
{
    struct Case {
        const char* name;
        const char* value;
        bool original;
        std::optional<std::string> heading; // none: no strip
        std::vector<std::string> labels;
    };
    const char* three = R"({"isStale":false,"changes":[
        {"kind":1,"original":{"startLineNumber":4},"modified":{"startLineNumber":5}},
        {"kind":2,"original":{"startLineNumber":7},"modified":{"startLineNumber":8}},
        {"kind":3,"original":{"startLineNumber":9},"modified":{"startLineNumber":10}}]})";
    const std::vector<Case> cases {
        { "the modified side", three, false, "Working Tree · 3 changes", { "+ 5", "\u2212 8", "~ 10" } },
        { "the original side", three, true, "Working Tree · 3 changes", { "+ 4", "\u2212 7", "~ 9" } },
        { "stale", R"({"isStale":true,"changes":[{"kind":1,"original":{"startLineNumber":1},"modified":{"startLineNumber":1}}]})", false,
          "Comparing…", { "+ 1" } },
        { "a change without a kind ends the buttons",
          R"({"isStale":false,"changes":[{"kind":1,"original":{"startLineNumber":1},"modified":{"startLineNumber":2}},
              {"original":{"startLineNumber":3},"modified":{"startLineNumber":3}},
              {"kind":1,"original":{"startLineNumber":5},"modified":{"startLineNumber":6}}]})",
          false, "Working Tree · 3 changes", { "+ 2" } },
        { "a line that is no number ends them too",
          R"({"isStale":false,"changes":[{"kind":2,"original":{"startLineNumber":"3"},"modified":{"startLineNumber":3}}]})", true,
          "Working Tree · 1 changes", {} },
        { "changes that are no list", R"({"isStale":false,"changes":{}})", false, std::nullopt, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto strip = comparison_strip("Working Tree", base::json::Value::parse(c.value), c.original);
        ASSERT_EQ(strip.has_value(), c.heading.has_value());
        if (!strip)
            continue;
        EXPECT_EQ(strip->heading, *c.heading);
        std::vector<std::string> labels;
        for (const auto& change : strip->changes)
            labels.push_back(change.label);
        EXPECT_EQ(labels, c.labels);
    }
}

// With a.txt in the left pane and a changed copy in the right one compared, both editors show
// the strip of the program's own diff, and a change's button puts the caret on its line.
TEST(EditorChrome, AComparedEditorShowsItsChangesAndAButtonGoesToOne)
{
    RingWindow f;
    std::string changed;
    for (int i = 0; i < 40; ++i)
        changed += i == 6 ? std::string("changed\n") : "line " + std::to_string(i) + "\n";
    f.place.write("b.txt", changed);
    f.edit("a.txt");
    const std::uint64_t original = f.document()->id;
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.navigate_folder(1, app::panels::PanelLocation::local(f.place.path()), c);
    });
    f.settle([&] {
        const auto* view = const_cast<Ostrel&>(f.read()).pane_folder_view(1);
        return view && view->entries->size() == 3;
    });
    f.window.simulate_keystrokes("end f4");
    auto right = [&]() -> const app::editor::EditorDocument* {
        const auto* tab = f.read().panes.panes[1].active_tab();
        return tab && tab->editor_id() ? f.read().editors.documents.find(*tab->editor_id()) : nullptr;
    };
    f.settle([&] { return right() != nullptr; });
    ASSERT_NE(right(), nullptr);
    const std::uint64_t modified = right()->id;
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        o.vscode = std::make_shared<VSCodeExtensions>();
        HostComparison comparison;
        comparison.title = "Working Tree";
        comparison.original = original;
        comparison.modified = modified;
        o.vscode->documents.comparison = std::move(comparison);
    });
    auto fresh = [&] {
        const auto& comparison = f.read().vscode->documents.comparison;
        return comparison && comparison->value.is_object() && comparison->value.value("isStale", true) == false;
    };
    f.settle(fresh);
    ASSERT_TRUE(fresh()) << "the comparison was not computed";
    for (std::uint64_t id : { original, modified }) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(f.window.try_find("comparison:" + std::to_string(id)));
        EXPECT_TRUE(f.window.try_find(fmt::format("change-{}-0", id)));
        EXPECT_FALSE(f.window.try_find(fmt::format("change-{}-1", id)));
    }
    f.window.simulate_click(f.window.find(fmt::format("change-{}-0", modified)).bounds.center());
    f.settle([&] { return app::editor::cursor_position_of(right()->view.read(f.cx.app())).line == 6; });
    EXPECT_EQ(app::editor::cursor_position_of(right()->view.read(f.cx.app())).line, 6u);
}

} // namespace
