// The facts of the command availability snapshot that the window keeps beside its tabs' kinds,
// taken over real window states one after another on the test platform: where the keys are,
// the terminal shown, quick-view links, open filter inputs, the editor's line wrap, and which
// tabs take edits, with the commands they gate.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <string>

#include "app/commands/availability.hpp"
#include "app/viewers/hex_view.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/panes/listing_filters.hpp"
#include "app/window/viewers/terminal.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/viewers/viewers.hpp"

namespace {

using app::window::Ostrel;

// The facts as the names of those that hold, in the snapshot's order, and the line wrap.
std::string facts_of(const app::commands::CommandStateSnapshot& s)
{
    // Each fact that holds adds its name and a space, and the wrap comes last, so pane focus plus
    // edits with option 1 reads "focus edits wrap=1". With no fact holding, only the wrap is left.
    std::string out;
    // The row order is the word order the expected strings must use. The last flag is stored
    // negated, so it is inverted here to name an open input.
    const std::pair<bool, const char*> named[] = {
        { s.pane_focus, "focus" },         { s.hex_view_read_only, "hex-read-only" }, { s.accepts_edits, "edits" },
        { s.terminal_visible, "terminal" }, { s.tab_linked, "linked" },              { !s.no_inline_input, "filter-input" },
    };
    for (auto [holds, name] : named)
        if (holds)
            out += std::string(name) + " ";
    // The option prints as its number: the steps below expect 1 while the text editor is active
    // and 2 in every other state.
    return out + "wrap=" + std::to_string(s.editor_option);
}

// One window whose left pane lists a folder of two files; its state carries over from call to
// call.
struct FactsWindow : app::window::fixtures::OpenWindow {
    FactsWindow()
    {
        std::string bytes;
        // Every byte value once, zero included, so the content is not plain text.
        for (int i = 0; i < 256; ++i)
            bytes.push_back(static_cast<char>(i));
        place.write("a.bin", bytes);
        place.write("b.txt", "text\n");
        in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
            self.panes.layout.active_pane = 0;
            self.navigate_folder(0, app::panels::PanelLocation::local(place.path()), c);
        });
        // Three entries are "..", a.bin and b.txt, in the order that on_entry's indices 1 and 2
        // rely on. The view may be null until the listing shows, so it is tested first.
        settle([&] {
            auto* folder = const_cast<Ostrel&>(read()).pane_folder_view(0);
            return folder && folder->entries->size() == 3;
        });
    }
    const Ostrel& read() { return view.read(cx.app()); }
    app::commands::CommandStateSnapshot snapshot()
    {
        app::commands::CommandStateSnapshot s;
        // The snapshot needs the live window and context, so it is built inside the callback and
        // assigned to the outer variable.
        in_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) { s = app::window::command_snapshot(o, w, c); });
        return s;
    }
    void run(const char* command)
    {
        in_window([&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) { app::window::run_command(self, command, w, c); });
    }
    // The command on the folder entry `index` (0 is "..") of the left pane's first tab.
    void on_entry(std::size_t index, const char* command)
    {
        // Earlier steps may leave another tab or pane active, so the listing is brought back
        // before its cursor is set. The view is dereferenced unchecked: tab 0 must still be a
        // folder listing.
        in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
            self.activate_pane(0, c);
            self.select_tab(0, 0, c);
            self.pane_folder_view(0)->cursor = index;
        });
        run(command);
    }
    // Looks at the left pane only, whichever pane is active. A folder listing counts as "other".
    std::string active_kind()
    {
        const app::state::PaneTab* tab = read().panes.panes[0].active_tab();
        if (!tab)
            return "none";
        if (tab->editor_id())
            return "editor";
        if (read().viewers.tabs.contains(tab->id))
            return "viewer";
        return "other";
    }
};

// The steps share one window and depend on their order: "keep-preview" acts on the quick view
// opened just before it, "edit-hex" on the viewer tab, and hiding the terminal must bring back the
// facts of the hex view being edited.
TEST(CommandFacts, TheSnapshotFollowsTheWindowState)
{
    FactsWindow f;
    struct Step {
        const char* what;
        std::function<void()> act;
        std::function<bool()> ready;
        // Compared as a whole, so an unexpected extra fact fails the step just as a missing one
        // does.
        std::string facts;
        // Commands offered in that state, and commands not offered.
        std::vector<const char*> offered;
        std::vector<const char*> refused;
    };
    auto always = [] { return true; };
    // Counts afresh at each call, so a condition polled while settling sees tabs added meanwhile.
    auto tabs = [&](std::size_t pane) { return f.read().panes.panes[pane].tabs.size(); };
    const Step steps[] = {
        { "a folder listing", [] {}, always, "focus wrap=2", { "close-tab" }, { "terminal-open-link", "view-dump" } },
        { "a quick view of the file in the other pane", [&] { f.on_entry(2, "quick-view"); },
          [&] { return tabs(1) == 2; }, "focus linked wrap=2", { "keep-preview" }, {} },
        { "the quick view kept", [&] { f.run("keep-preview"); }, always, "focus wrap=2", {}, {} },
        { "the text file in the editor", [&] { f.on_entry(2, "edit"); }, [&] { return f.active_kind() == "editor"; },
          "focus edits wrap=1", {}, {} },
        { "the binary file read-only in the hex view", [&] { f.on_entry(1, "view"); },
          [&] { return f.active_kind() == "viewer"; }, "focus hex-read-only wrap=2", { "view-hex", "view-dump", "edit-hex" },
          { "save" } },
        { "the hex view switched to editing", [&] { f.run("edit-hex"); }, always, "focus edits wrap=2", {},
          { "view-hex", "view-dump", "edit-hex" } },
        { "the terminal holding the keys",
          [&] { f.in_window([](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) { app::window::open_new_terminal(o, w, c); }); },
          [&] { return !f.read().terminals.sessions.empty(); }, "terminal wrap=2",
          { "terminal-open-link" }, { "close-tab", "next-tab" } },
        { "the terminal hidden again", [&] { f.run("terminal"); }, always, "focus edits wrap=2", { "close-tab" },
          { "terminal-open-link" } },
        { "a Temporary Panel with its filter open",
          [&] {
              f.run("temp-new");
              f.in_window([](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) { app::window::open_listing_filter(o, 0, w, c); });
          },
          [&] { return !f.read().listing_filters.bars.empty(); }, "focus filter-input wrap=2", {}, {} },
    };
    for (const Step& step : steps) {
        step.act();
        f.settle(step.ready);
        // A fatal check, because later steps build on the state this one should have reached.
        ASSERT_TRUE(step.ready()) << step.what;
        // One snapshot serves the facts and both command lists, so all are judged on the same
        // state.
        app::commands::CommandStateSnapshot s = f.snapshot();
        EXPECT_EQ(facts_of(s), step.facts) << step.what;
        for (const char* id : step.offered)
            EXPECT_TRUE(app::commands::command_enabled(id, s, {})) << id << " in " << step.what;
        for (const char* id : step.refused)
            EXPECT_FALSE(app::commands::command_enabled(id, s, {})) << id << " in " << step.what;
    }
}

} // namespace
