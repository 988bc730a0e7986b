// Search Results tabs in a real window on the test platform: Find Files with a containing
// text opens one whose path filter takes the keys, narrows the files (regardless of case, a
// blank only where a path has one) and decides what "Send to Temporary Panel" sends; the
// keys move the highlight, fold a file and show a file at its location; a closed tab stops
// its search and drops what it would have got.
#include <gtest/gtest.h>

#include "app/window/editor/editor.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/editor/range_rows.hpp"
#include "app/window/panes/results.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "gui/window.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;

struct ResultsWindow : fixtures::OpenWindow {
    ResultsWindow()
    {
        window.simulate_resize({ gui::px(1200), gui::px(800) });
        place.write("one/Alpha.txt", "a needle\nanother needle\n");
        place.write("two/beta.txt", "needle\n");
        place.write("with space/c.txt", "needle\n");
        place.write("two/none.txt", "hay\n");
        in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            o.panes.layout.active_pane = 0;
            o.navigate_folder(0, app::panels::PanelLocation::local(place.path()), c);
        });
    }
    const Ostrel& o() { return view.read(cx.app()); }
    void keys(std::string_view keystrokes)
    {
        window.simulate_keystrokes(keystrokes);
        cx.run_until_parked();
        window.draw();
    }
    void type(std::string_view text)
    {
        window.simulate_input(text);
        cx.run_until_parked();
        window.draw();
    }
    // Find Files with a containing text, by keys.
    void search(std::string_view text)
    {
        keys("ctrl-shift-f");
        type(text);
        keys("enter");
    }
    const ResultsTab* shown()
    {
        return shown_results_tab(const_cast<Ostrel&>(o()), o().panes.layout.active_pane);
    }
    bool filter_has_keys()
    {
        bool focused = false;
        (void)handle.update(cx.app(), [&](gui::Window& w, gui::App& app) {
            const ResultsTab* tab = shown();
            focused = tab && w.input().is_focused(tab->filter->read(app).focus_handle());
        });
        return focused;
    }
    std::vector<std::string> sent_names()
    {
        std::vector<std::string> out;
        for (const auto& reference : result_references(*shown()))
            out.push_back(reference.location.display_name());
        return out;
    }
};

TEST(SearchResultsTab, TheFilterTakesTheKeysNarrowsTheFilesAndDecidesWhatIsSent)
{
    ResultsWindow f;
    f.search("needle");
    f.settle([&] { return f.shown() && f.shown()->files; });
    ASSERT_TRUE(f.shown() && f.shown()->files);
    EXPECT_FALSE(f.o().modal.surface.state);
    EXPECT_TRUE(f.filter_has_keys());
    EXPECT_EQ(f.sent_names(), (std::vector<std::string> { "Alpha.txt", "beta.txt", "c.txt" }));
    // Three headers and four match lines.
    EXPECT_EQ(visible_result_rows(*f.shown()).size(), 7u);
    EXPECT_EQ(results_view_state(*f.shown()).search_summary, f.place.path().string());
    (void)f.window.save_png(fs::path(OSTREL_TEST_ARTEFACT_DIR) / "search-results-tab.png");

    // Down twice lands on Alpha's second match; Alt+Left folds Alpha with the highlight on
    // its header, Alt+Right opens it again.
    f.keys("down down");
    EXPECT_EQ(f.shown()->cursor, 2u);
    f.keys("alt-left");
    EXPECT_EQ(visible_result_rows(*f.shown()).size(), 5u);
    EXPECT_EQ(f.shown()->cursor, 0u);
    EXPECT_EQ(results_view_state(*f.shown()).collapsed, (std::set<std::size_t> { 0 }));
    f.keys("alt-right");
    EXPECT_EQ(visible_result_rows(*f.shown()).size(), 7u);

    // Capitals match regardless of case; a blank keeps only the path that has one.
    struct Case {
        std::string_view typed;
        std::vector<std::string> kept;
    };
    for (const Case& c : { Case { "ALPHA", { "Alpha.txt" } }, Case { " ", { "c.txt" } }, Case { "nowhere", {} } }) {
        f.keys("ctrl-a backspace");
        f.type(c.typed);
        EXPECT_EQ(f.sent_names(), c.kept) << c.typed;
    }
    EXPECT_EQ(results_view_state(*f.shown()).groups->size(), 0u);

    // "Send to Temporary Panel" takes what the filter keeps: the blank keeps c.txt only. The
    // other side gets a Temporary Panel, this side stays active, and the session keeps the
    // panel but not the results tab.
    f.keys("ctrl-a backspace");
    f.type(" ");
    f.in_window([](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) { run_command(o, "temp-send", w, c); });
    EXPECT_EQ(f.o().panes.layout.active_pane, 0u);
    const auto* panel = f.o().panes.panes[1].active_tab();
    ASSERT_TRUE(panel && panel->listing_rows());
    ASSERT_EQ(panel->listing_rows()->visible.size(), 1u);
    EXPECT_EQ(panel->listing_rows()->visible[0].cells[0].text, "c.txt");
    app::state::WindowSession saved = f.o().session_snapshot();
    for (const auto& tab : saved.panes[0].tabs)
        EXPECT_FALSE(std::holds_alternative<app::state::ProcessesTab>(tab));
    ASSERT_TRUE(std::holds_alternative<app::state::TemporaryTab>(saved.panes[1].tabs.at(saved.panes[1].active)));
    EXPECT_EQ(std::get<app::state::TemporaryTab>(saved.panes[1].tabs.at(saved.panes[1].active)).entries.size(), 1u);

    // Enter shows the highlighted row's file in a folder tab of this pane, its cursor on it.
    f.keys("ctrl-a backspace down enter");
    f.settle([&] {
        auto* view = const_cast<Ostrel&>(f.o()).pane_folder_view(0);
        return view && !view->loading && view->cursor < view->entries->size()
            && (*view->entries)[view->cursor].name == "Alpha.txt";
    });
    auto* view = const_cast<Ostrel&>(f.o()).pane_folder_view(0);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->location, app::panels::PanelLocation::local(f.place.path() / "one"));
    ASSERT_LT(view->cursor, view->entries->size());
    EXPECT_EQ((*view->entries)[view->cursor].name, "Alpha.txt");
    // The filter gave the keys back with its tab out of view.
    EXPECT_FALSE(f.filter_has_keys());
}

// A match row of a file an editor shows stands for that place in the editor: Enter and a
// click put the editor's caret on the match, select its tab and give it the keys; a row drawn
// for an editor that has closed since changes nothing, and the next one shows its file again.
TEST(SearchResultsTab, AMatchOfAFileAnEditorShowsMovesThatEditorsCaret)
{
    ResultsWindow f;
    fs::path alpha = f.place.path() / "one" / "Alpha.txt";
    f.in_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) { open_editor_file(o, 1, alpha, false, w, c); });
    f.settle([&] { return open_editor_of(f.o(), alpha).has_value(); });
    auto editor = open_editor_of(f.o(), alpha);
    ASSERT_TRUE(editor);
    auto caret = [&] {
        const auto* document = f.o().editors.documents.find(*editor);
        return document ? document->view.read(f.cx.app()).selections().primary() : ui_base::input::state::Selection {};
    };
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { o.activate_pane(0, c); });
    f.search("needle");
    f.settle([&] { return f.shown() && f.shown()->files; });
    ASSERT_TRUE(f.shown() && f.shown()->files);

    // Alpha's second match: line 1, after "another ".
    f.keys("down down enter");
    EXPECT_EQ(caret().head().value, std::string("a needle\nanother ").size());
    EXPECT_EQ(caret().head(), caret().tail()) << "the selection collapses";
    EXPECT_EQ(f.o().panes.layout.active_pane, 1u);
    const auto* active = f.o().panes.panes[1].active_tab();
    ASSERT_TRUE(active && active->editor_id() == editor);

    // A click on the first match goes there as well.
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { o.activate_pane(0, c); });
    f.window.draw();
    f.window.simulate_click(f.window.find("reference:1").bounds.center());
    f.cx.run_until_parked();
    EXPECT_EQ(caret().head().value, std::string("a ").size());
    EXPECT_EQ(f.o().panes.layout.active_pane, 1u);

    // The editor closes; the row drawn for it does nothing, and Enter then shows the file in
    // a folder tab.
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { o.activate_pane(0, c); });
    f.window.draw();
    auto row = f.window.find("reference:2").bounds.center();
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        auto tab = o.panes.find_tab(o.panes.panes[1].active_tab()->id);
        ASSERT_TRUE(tab);
        o.close_tab_now(1, o.panes.panes[1].active_tab()->id, c);
    });
    ASSERT_FALSE(f.o().editors.documents.find(*editor));
    EXPECT_FALSE(open_editor_of(f.o(), alpha));
    std::size_t tabs = f.o().panes.panes[1].tabs.size();
    f.window.simulate_click(row);
    f.cx.run_until_parked();
    EXPECT_EQ(f.o().panes.panes[1].tabs.size(), tabs);
    EXPECT_EQ(f.o().panes.layout.active_pane, 0u);
    f.window.draw();
    f.keys("enter");
    f.settle([&] {
        auto* view = const_cast<Ostrel&>(f.o()).pane_folder_view(0);
        return view && view->location == app::panels::PanelLocation::local(f.place.path() / "one");
    });
    auto* view = const_cast<Ostrel&>(f.o()).pane_folder_view(0);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->location, app::panels::PanelLocation::local(f.place.path() / "one"));
}

// F4 on a result edits its file: an editor opens in the other pane with the caret on the
// match, on a file's header at its first match; the results stay for the next one.
TEST(SearchResultsTab, F4OpensTheResultsFileInAnEditorAtItsMatch)
{
    ResultsWindow f;
    std::string text;
    for (int line = 0; line < 13; ++line)
        text += "hay\n";
    text += "  the needle is on line 14\nand a needle on 15\n";
    f.place.write("one/Alpha.txt", text);
    f.search("needle");
    f.settle([&] { return f.shown() && f.shown()->files; });
    ASSERT_TRUE(f.shown() && f.shown()->files);
    const fs::path alpha = f.place.path() / "one" / "Alpha.txt";
    auto caret = [&]() -> std::optional<std::size_t> {
        auto editor = open_editor_of(f.o(), alpha);
        const auto* document = editor ? f.o().editors.documents.find(*editor) : nullptr;
        if (!document)
            return std::nullopt;
        return document->view.read(f.cx.app()).selections().primary().head().value;
    };
    const std::size_t line_14 = std::string(13 * 4, 'x').size() + std::string("  the ").size();
    const std::size_t line_15 = 13 * 4 + std::string("  the needle is on line 14\nand a ").size();
    struct Case {
        std::string_view keys;
        std::size_t caret;
    };
    // The rows: Alpha's header, its two matches, then the other files.
    for (const Case& c : { Case { "down down f4", line_15 }, Case { "up up f4", line_14 } }) {
        SCOPED_TRACE(c.keys);
        f.in_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& cx) {
            o.activate_pane(0, cx);
            focus_active_pane(o, w);
        });
        f.window.draw();
        ASSERT_TRUE(f.filter_has_keys());
        f.keys(c.keys);
        f.settle([&] { return caret() == c.caret; });
        EXPECT_EQ(caret(), c.caret);
        EXPECT_EQ(f.o().panes.layout.active_pane, 1u);
        const auto* active = f.o().panes.panes[1].active_tab();
        EXPECT_TRUE(active && active->editor_id() == open_editor_of(f.o(), alpha));
        EXPECT_TRUE(f.o().panes.panes[0].active_tab()->shows_results());
    }
}

// A copy in the other pane waits for the same search: closing the original leaves the
// search running for it, and the copy gets the outcome with a filter of its own; closing the
// last tab of a search stops it.
TEST(SearchResultsTab, ACopyKeepsTheSearchAndTheLastClosedTabStopsIt)
{
    ResultsWindow f;
    f.search("needle");
    ASSERT_TRUE(f.shown());
    std::uint64_t id = f.o().panes.panes[0].active_tab()->id;
    app::panels::CancelFlag cancel = f.shown()->cancel;
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.move_tab(id, 1, o.panes.panes[1].tabs.size(), true, c);
        o.close_tab_now(0, id, c);
    });
    EXPECT_FALSE(cancel.is_set());
    EXPECT_FALSE(f.o().panes.find_tab(id));
    const auto* copy_tab = f.o().panes.panes[1].active_tab();
    ASSERT_TRUE(copy_tab && copy_tab->shows_results());
    std::uint64_t copy = copy_tab->id;
    auto record = [&] { return f.o().results_tabs.tabs.find(copy); };
    f.settle([&] { return record() != f.o().results_tabs.tabs.end() && record()->second.files; });
    ASSERT_NE(record(), f.o().results_tabs.tabs.end());
    ASSERT_TRUE(record()->second.files);
    EXPECT_EQ(record()->second.files->size(), 3u);
    EXPECT_TRUE(record()->second.filter);
    EXPECT_EQ(f.o().results_tabs.tabs.size(), 1u);
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { o.close_tab_now(1, copy, c); });
    EXPECT_TRUE(cancel.is_set());
    EXPECT_TRUE(f.o().results_tabs.tabs.empty());
}

} // namespace
