// The terminal pane in a real window: a real shell on a pseudo-terminal, reached by F12, its
// height and visibility kept in the window's session, its scroll-back moved by the wheel and
// by Shift with the page keys.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "app/window/core/pane_views.hpp"
#include "app/window/core/settings_watcher.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/viewers/terminal.hpp"

namespace {

using app::window::Ostrel;

// Fixture of the pane tests. The member w is built before the constructor's body runs, so the
// window already exists when SHELL is set; that is early enough, because the tests start their
// shells later, by F12. The variable belongs to the whole test process and is not put back. The
// readers below ask the session itself, while the tests find drawn elements through w.window, so a
// test can compare the two.
struct TerminalPaneWindow {
    TerminalPaneWindow() { ::setenv("SHELL", "/bin/sh", 1); }
    app::window::fixtures::OpenWindow w;

    const Ostrel& ostrel() { return w.view.read(w.cx.app()); }
    // The first shell, also when a second one runs. at() throws while no shell has been started,
    // so F12 and a wait come before the first use.
    app::terminal::TerminalSession& session() { return *ostrel().terminals.sessions.at(0); }
    std::size_t offset()
    {
        // Lines the view is scrolled up from the newest output: 0 at the bottom, scrollback() at
        // the oldest kept line.
        return session().with_screen([](const app::terminal::TerminalScreen& t) { return t.scroll_offset(); });
    }
    std::size_t scrollback()
    {
        return session().with_screen([](const app::terminal::TerminalScreen& t) { return t.scrollback_size(); });
    }
    std::string first_row()
    {
        // Text of the top row as the screen is scrolled now. Comparing it with the drawn
        // "terminal-row:0" tells whether the frame has caught up with the session.
        return session().with_screen([](const app::terminal::TerminalScreen& t) { return t.row_text(0); });
    }
};

TEST(TerminalPane, F12ShowsThePaneAtTheSessionsHeightAndListingPagesLeaveItsRoom)
{
    TerminalPaneWindow t;
    // Set while the pane is still hidden, so that F12 has to open it at this height.
    t.w.in_window([](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.panes.layout.terminal_height = 300; });
    // The page without the pane, measured first: it is compared once with the pane shown and once
    // after it is hidden again.
    std::size_t rows_alone = t.ostrel().pane_page_geometry(0).rows;
    t.w.window.simulate_keystrokes("f12");
    t.w.settle([&] { return t.w.window.try_find("terminal-row:0") != nullptr; });
    ASSERT_EQ(t.ostrel().terminals.sessions.size(), 1u);
    EXPECT_TRUE(t.ostrel().panes.layout.terminal_visible);
    EXPECT_FLOAT_EQ(t.w.window.find("terminal").bounds.size.height.value, 300.0f);
    EXPECT_LT(t.ostrel().pane_page_geometry(0).rows, rows_alone) << "the listing's page leaves the pane its room";
    // The grid takes the rows the height holds: (300 - 8) / 18.
    t.w.settle([&] { return t.session().size().first == 16; });
    // 292 / 18 is 16.2, and the started row is not counted. The first number of size() is the
    // rows.
    EXPECT_EQ(t.session().size().first, 16);

    t.w.window.simulate_keystrokes("f12");
    t.w.settle([&] { return !t.w.window.try_find("terminal"); });
    EXPECT_FALSE(t.ostrel().panes.layout.terminal_visible);
    // Hiding has to give back exactly the rows the pane took, not just some of them.
    EXPECT_EQ(t.ostrel().pane_page_geometry(0).rows, rows_alone);
    EXPECT_EQ(t.ostrel().terminals.sessions.size(), 1u) << "hiding keeps the shell";
}

TEST(TerminalPane, WithoutAShellThePaneSaysSoAndF12StartsOne)
{
    TerminalPaneWindow t;
    // Shows the pane without F12, since F12 would start a shell as well. The state is changed
    // directly, so notify() asks for the frame that draws it.
    t.w.in_window([](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        app::window::set_terminal_shown(o, true);
        c.notify();
    });
    EXPECT_EQ(t.w.window.text_in("terminal-empty"), "No shell running");
    // The pane is already visible here, yet F12 must not hide it: with no shell to hide, it starts
    // one.
    t.w.window.simulate_keystrokes("f12");
    t.w.settle([&] { return t.w.window.try_find("terminal-row:0") != nullptr; });
    EXPECT_EQ(t.ostrel().terminals.sessions.size(), 1u);
    EXPECT_FALSE(t.w.window.try_find("terminal-empty"));
}

// The pane's own key context takes the user's bindings written for it.
TEST(TerminalPane, AUserBindingForThePanesContextRunsWhileTheShellHasTheKeys)
{
    TerminalPaneWindow t;
    // The window is already open when this file is written, so the bindings are read and bound by
    // hand below. The context limits the key to the pane.
    t.w.dir.write("keybindings.json", R"([{"key": "ctrl-alt-y", "command": "new-terminal", "context": "TerminalPane"}])");
    t.w.cx.update([&](gui::App& app) {
        for (auto& call : app::commands::key_binding_calls(t.w.dir.path() / "keybindings.json", stderr))
            app.bind_keys(std::move(call));
    });
    // The pane needs the keys before the binding's context can match.
    t.w.window.simulate_keystrokes("f12");
    t.w.settle([&] { return t.w.window.try_find("terminal-row:0") != nullptr; });
    // Exactly one shell now, so the second one can only come from the bound key.
    ASSERT_EQ(t.ostrel().terminals.sessions.size(), 1u);
    t.w.window.simulate_keystrokes("ctrl-alt-y");
    t.w.settle([&] { return t.ostrel().terminals.sessions.size() == 2; });
    EXPECT_EQ(t.ostrel().terminals.sessions.size(), 2u);
}

TEST(TerminalPane, TheWheelAndShiftWithThePageKeysMoveThroughTheScrollBackAndTypingReturns)
{
    TerminalPaneWindow t;
    t.w.window.simulate_keystrokes("f12");
    t.w.settle([&] { return t.w.window.try_find("terminal-row:0") != nullptr; });
    ASSERT_EQ(t.ostrel().terminals.sessions.size(), 1u);
    // The carriage return is the Enter key for the shell. 300 printed lines leave more than 250
    // above the screen as long as it shows fewer than about 50 rows.
    ASSERT_TRUE(t.session().write("i=0; while [ $i -lt 300 ]; do echo row-$i; i=$((i+1)); done\r"));
    t.w.settle([&] { return t.scrollback() > 250; });
    ASSERT_GT(t.scrollback(), 250u);
    // The grid's rows decide how far a page key moves, so the expected offsets are computed from
    // them and not written as fixed numbers.
    const std::size_t rows = static_cast<std::size_t>(t.session().size().first);

    auto pane = t.w.window.find("terminal-grid").bounds;
    // Three lines of wheel (one notch of 54 px) toward older output, then one back.
    t.w.window.simulate_scroll(pane.center(), gui::ScrollDelta::pixels(gui::px(0), gui::px(54)));
    t.w.settle([&] { return t.offset() == 3; });
    EXPECT_EQ(t.offset(), 3u);
    // A negative line count goes toward newer output: from 3 back to 2.
    t.w.window.simulate_scroll(pane.center(), gui::ScrollDelta::lines(0, -1));
    t.w.settle([&] { return t.offset() == 2; });
    EXPECT_EQ(t.offset(), 2u);

    // One key press and the offset it must leave. Each step starts where the one before it ended,
    // so their order matters.
    struct Step {
        const char* keys;
        std::size_t offset;
    };
    // The largest offset there is: the view cannot go above the oldest kept line.
    const std::size_t all = t.scrollback();
    // A page is one line less than the grid, so one line stays in sight. With 16 rows, page up
    // goes from 2 to 17 and page down returns to 2. Page up at the top and page down at the bottom
    // stay where they are.
    const Step steps[] = {
        { "shift-pageup", 2 + rows - 1 },
        { "shift-pagedown", 2 },
        { "shift-home", all },
        { "shift-pageup", all },
        { "shift-end", 0 },
        { "shift-pagedown", 0 },
    };
    for (const Step& step : steps) {
        t.w.window.simulate_keystrokes(step.keys);
        t.w.settle([&] { return t.offset() == step.offset; });
        EXPECT_EQ(t.offset(), step.offset) << step.keys;
    }
    // The steps ended at the bottom; typing can only show its return from a view that is scrolled
    // up.
    t.w.window.simulate_keystrokes("shift-home");
    t.w.settle([&] { return t.offset() == all; });
    t.w.window.draw();
    // Without this check the comparison below would also pass with two empty texts.
    EXPECT_NE(t.w.window.text_in("terminal-row:0"), "") << "the oldest kept line is drawn";
    EXPECT_EQ(t.w.window.text_in("terminal-row:0"), t.first_row());
    // A typed key goes to the shell and brings the view back to the bottom.
    t.w.window.simulate_keystrokes("a");
    t.w.settle([&] { return t.offset() == 0; });
    EXPECT_EQ(t.offset(), 0u);
}

// Output, the wheel and the scroll-back keys change the pane alone: every frame until the
// change shows renders the pane's view and reuses the panes, the toolbar and the bottom bar.
TEST(TerminalPane, OutputAndScrollingRedrawThePaneAloneAndTheRestOfTheWindowIsReused)
{
    TerminalPaneWindow t;
    t.w.window.simulate_keystrokes("f12");
    t.w.settle([&] { return t.w.window.try_find("terminal-row:0") != nullptr; });
    ASSERT_EQ(t.ostrel().terminals.sessions.size(), 1u);
    ASSERT_TRUE(t.session().write("i=0; while [ $i -lt 100 ]; do echo row-$i; i=$((i+1)); done\r"));
    // 100 lines are enough here: the wheel case needs only a few lines above the screen.
    t.w.settle([&] { return t.scrollback() > 60; });
    ASSERT_GT(t.scrollback(), 60u);
    // The pointer rests over the pane, and the shell's prompt and the resize of the grid have
    // come and gone.
    const auto grid = t.w.window.find("terminal-grid").bounds;
    // Done before the frames are counted, so that a redraw for the pointer is not taken for one
    // caused by the change.
    t.w.window.simulate_mouse_move(grid.center());
    // The shell answers in real time and the frames follow the window's clock, so each round lets
    // both pass.
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        t.w.cx.advance_clock(std::chrono::milliseconds(33));
        t.w.cx.run_until_parked();
    }
    // The drawn rows as one text, each ended by a newline. A row without an element is left out,
    // since text_in is asked only for those found.
    auto shown_text = [&] {
        std::string text;
        const int rows = t.session().size().first;
        for (int row = 0; row < rows; ++row)
            if (t.w.window.try_find("terminal-row:" + std::to_string(row)))
                text += t.w.window.text_in("terminal-row:" + std::to_string(row)) + "\n";
        return text;
    };

    // A change made to the pane, and the condition that tells its result is on screen.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<bool()> shown;
    };
    // The shell echoes the typed command with "$((6*7))" in it, so "mark-42" at the end of a row
    // can only be its output. The cases run in order: the wheel goes from 0 to 2, and shift-end
    // needs that offset to have something to undo.
    const Case cases[] = {
        { "output", [&] { ASSERT_TRUE(t.session().write("echo mark-$((6*7))\r")); },
            [&] { return shown_text().find("mark-42\n") != std::string::npos; } },
        { "wheel", [&] { t.w.window.simulate_scroll(grid.center(), gui::ScrollDelta::lines(0, 2)); },
            [&] { return t.offset() == 2 && t.w.window.text_in("terminal-row:0") == t.first_row(); } },
        { "scroll-back keys", [&] { t.w.window.simulate_keystrokes("shift-end"); },
            [&] { return t.offset() == 0 && t.w.window.text_in("terminal-row:0") == t.first_row(); } },
    };
    for (const Case& c : cases) {
        // Read before the change, so that a frame drawn while the change is being made counts too.
        std::uint64_t frames_before = 0;
        (void)t.w.handle.update(t.w.cx.app(), [&](gui::Window& w, gui::App&) { frames_before = w.frame_count(); });
        c.change();
        bool shown = false, pane_drawn = false, others_drawn = false;
        std::uint64_t seen = frames_before;
        // Ends at the first frame that shows the change, or after 400 rounds, which sleep at least
        // two seconds together.
        for (int i = 0; i < 400 && !shown; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            t.w.cx.advance_clock(std::chrono::milliseconds(33));
            t.w.cx.run_until_parked();
            const Ostrel& o = t.ostrel();
            (void)t.w.handle.update(t.w.cx.app(), [&](gui::Window& w, gui::App&) {
                // No new frame in this round: the last one has been judged already.
                if (w.frame_count() == seen)
                    return;
                seen = w.frame_count();
                // Both flags gather over the frames: the pane must be rendered in at least one of
                // them, the other views in none that was looked at.
                pane_drawn = pane_drawn || w.rendered_anew(o.terminals.view->id());
                for (auto id : { o.pane_views[0]->id(), o.pane_views[1]->id(), o.toolbar_view->id(), o.bottom_bar_view->id() })
                    others_drawn = others_drawn || w.rendered_anew(id);
            });
            // A new frame is required as well; otherwise a condition that already holds would end
            // the loop with nothing drawn.
            shown = seen != frames_before && c.shown();
        }
        EXPECT_TRUE(shown) << c.name;
        EXPECT_TRUE(pane_drawn) << c.name;
        EXPECT_FALSE(others_drawn) << c.name << ": the rest of the window rendered again";
    }
}

} // namespace

namespace {

// Whether key presses go to the terminal. It is false, too, while the terminals have no focus
// handle yet.
bool terminal_has_keys(TerminalPaneWindow& t)
{
    const auto& focus = t.ostrel().terminals.focus;
    bool focused = false;
    (void)t.w.handle.update(t.w.cx.app(), [&](gui::Window& window, gui::App&) { focused = focus && window.input().is_focused(*focus); });
    return focused;
}

} // namespace

// With the panels hidden the terminal fills the window and has the keys, and the window's keys
// still work from there: F12 hides it and brings it back, Ctrl+O gives the panels back.
TEST(TerminalPane, WithThePanelsHiddenTheTerminalHasTheKeysAndTheWindowsKeysLeaveEveryState)
{
    TerminalPaneWindow t;
    t.w.window.simulate_keystrokes("f12");
    t.w.settle([&] { return t.w.window.try_find("terminal-row:0") != nullptr; });
    // Hidden again with its shell kept, so Ctrl+O below has to bring the terminal back itself.
    t.w.window.simulate_keystrokes("f12");
    t.w.settle([&] { return !t.w.window.try_find("terminal"); });
    t.w.window.simulate_keystrokes("ctrl-o");
    t.w.settle([&] { return t.w.window.try_find("terminal") != nullptr; });
    EXPECT_FALSE(t.ostrel().panes.layout.panels_visible);
    ASSERT_TRUE(t.w.window.try_find("terminal")) << "the terminal fills the window";
    EXPECT_TRUE(terminal_has_keys(t)) << "and has the keys";

    // F12 hides the terminal: no panels, no terminal, and still the keys bring both back.
    t.w.window.simulate_keystrokes("f12");
    t.w.settle([&] { return !t.w.window.try_find("terminal"); });
    EXPECT_FALSE(t.ostrel().panes.layout.terminal_visible);
    t.w.window.simulate_keystrokes("f12");
    t.w.settle([&] { return t.w.window.try_find("terminal") != nullptr; });
    EXPECT_TRUE(t.ostrel().panes.layout.terminal_visible);
    EXPECT_TRUE(terminal_has_keys(t));
    t.w.window.simulate_keystrokes("ctrl-o");
    t.w.settle([&] { return t.ostrel().panes.layout.panels_visible; });
    EXPECT_TRUE(t.ostrel().panes.layout.panels_visible) << "Ctrl+O in the terminal reaches the window";

    // Panels hidden with the terminal hidden first: Ctrl+O there shows the terminal.
    t.w.window.simulate_keystrokes("f12");
    t.w.settle([&] { return !t.w.window.try_find("terminal"); });
    t.w.window.simulate_keystrokes("ctrl-o");
    t.w.settle([&] { return !t.ostrel().panes.layout.panels_visible; });
    t.w.window.simulate_keystrokes("ctrl-o");
    t.w.settle([&] { return t.ostrel().panes.layout.panels_visible; });
    EXPECT_TRUE(t.ostrel().panes.layout.panels_visible);
}

// The window's own keys pass through the terminal: F1 opens the palette, Ctrl+L focuses the
// command line; a shell that ended does not answer them (or F12) with an error.
TEST(TerminalPane, TheWindowsOwnKeysPassThroughTheTerminalAlsoAfterItsShellEnded)
{
    TerminalPaneWindow t;
    t.w.window.simulate_keystrokes("f12");
    t.w.settle([&] { return t.w.window.try_find("terminal-row:0") != nullptr; });
    ASSERT_TRUE(terminal_has_keys(t));
    t.w.window.simulate_keystrokes("ctrl-l");
    t.w.settle([&] { return !terminal_has_keys(t); });
    EXPECT_FALSE(terminal_has_keys(t)) << "Ctrl+L went to the window's command line";

    // The first press hides the pane, the second shows it again and gives it the keys that Ctrl+L
    // took away.
    t.w.window.simulate_keystrokes("f12 f12");
    t.w.settle([&] { return terminal_has_keys(t); });
    ASSERT_TRUE(terminal_has_keys(t));
    ASSERT_TRUE(t.session().write("exit\r"));
    t.w.settle([&] { return t.session().exited(); });
    // The session stays in the list after its shell has ended, which is why it can still be asked.
    ASSERT_TRUE(t.session().exited());
    t.w.window.simulate_keystrokes("f1");
    t.w.settle([&] { return t.ostrel().modal.surface.state.has_value(); });
    EXPECT_TRUE(t.ostrel().notices.empty()) << "F1 is no key for the ended shell";
    EXPECT_TRUE(t.ostrel().modal.surface.state.has_value()) << "F1 opened the palette";
    // The palette is closed first, so that the next F12 is pressed with no modal open.
    t.w.window.simulate_keystrokes("escape");
    t.w.settle([&] { return !t.ostrel().modal.surface.state.has_value(); });
    t.w.window.simulate_keystrokes("f12");
    t.w.settle([&] { return !t.w.window.try_find("terminal"); });
    // Still no notice, so the one expected at the end can only come from the typed "a".
    EXPECT_TRUE(t.ostrel().notices.empty());
    EXPECT_FALSE(t.ostrel().panes.layout.terminal_visible);
    // Typing into it still says why nothing happens, once, without swallowing the window's keys.
    t.w.window.simulate_keystrokes("f12");
    t.w.settle([&] { return terminal_has_keys(t); });
    t.w.window.simulate_keystrokes("a");
    t.w.settle([&] { return !t.ostrel().notices.empty(); });
    EXPECT_FALSE(t.ostrel().notices.empty());
}

// A terminal height written into settings.json is the running window's: the pane shown takes it.
TEST(TerminalPane, ATerminalHeightChangedInSettingsJsonAppliesToTheRunningWindow)
{
    TerminalPaneWindow t;
    t.w.window.simulate_keystrokes("f12");
    t.w.settle([&] { return t.w.window.try_find("terminal-row:0") != nullptr; });
    t.w.in_window([](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        auto path = o.workspace.borrow()->settings_path();
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the reload reads it. It replaces the whole file.
        std::ofstream(path) << "{ \"terminal_height\": 333 }\n";
        ASSERT_TRUE(app::window::reload_profile_settings(*o.workspace.borrow_mut()));
        // The reload changes the workspace's settings; this call carries them into the open
        // window, and notify() asks for the frame.
        o.apply_settings(window);
        c.notify();
    });
    t.w.settle([&] { return t.w.window.find("terminal").bounds.size.height.value == 333.0f; });
    EXPECT_FLOAT_EQ(t.ostrel().panes.layout.terminal_height, 333.0f);
    EXPECT_FLOAT_EQ(t.w.window.find("terminal").bounds.size.height.value, 333.0f);
}
