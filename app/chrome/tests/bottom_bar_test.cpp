// The bottom bar, the output panel and the floating layers of the root in a window of the
// test platform: what each shows for the window's state and what their buttons do.
#include <gtest/gtest.h>

#include <functional>

#include "app/chrome/bottom_bar.hpp"
#include "app/chrome/popups.hpp"
#include "app/chrome/tests/chrome_window.hpp"
#include "gui/elements/div.hpp"

namespace {

using namespace app::chrome;
using app::chrome::testing::ChromeWindow;

// Element ids carry the terminal's id (11 to 13), while the handlers receive its position in the
// list (0 to 2); the recorded calls check that translation.
TEST(BottomBar, TerminalTabsAndTheirButtons)
{
    std::vector<std::string> calls;
    BottomBarHandlers handlers;
    handlers.select_terminal = [&](std::size_t i, gui::Window&, gui::App&) { calls.push_back("select " + std::to_string(i)); };
    handlers.close_terminal = [&](std::size_t i, gui::Window&, gui::App&) { calls.push_back("close " + std::to_string(i)); };
    ChromeWindow w([&](gui::Window& window, gui::App& app) {
        BottomBarInput input;
        input.terminals = { { 11, "bash", false }, { 12, "build", true }, { 13, "logs", false } };
        // Position 1 is the terminal with id 12, whose border must therefore differ from that of
        // its neighbour 11.
        input.active_terminal = 1;
        input.status_text = "Copied the path";
        input.shell = "/usr/bin/fish";
        return render_bottom_bar(std::move(input), handlers, window, app);
    });
    // The third member of a terminal entry picks the mark: false gives the filled circle, true the
    // hollow one.
    EXPECT_EQ(w.text_in("terminal-tab:11"), "\u25CF bash");
    EXPECT_EQ(w.text_in("terminal-tab:12"), "\u25CB build");
    EXPECT_LT(w.window->find("terminal-tab:12").bounds.left(), w.window->find("terminal-close:12").bounds.left());
    EXPECT_LT(w.window->find("terminal-close:12").bounds.left(), w.window->find("terminal-tab:13").bounds.left());
    EXPECT_NE(w.window->find("terminal-tab:12").style.border_color, w.window->find("terminal-tab:11").style.border_color);
    // The start button is there only while no terminal exists.
    EXPECT_EQ(w.window->try_find("start-shell"), nullptr);
    EXPECT_EQ(w.text_in("status-message"), "Copied the path");
    EXPECT_EQ(w.text_in("shell-path"), "/usr/bin/fish");
    w.click("terminal-tab:13");
    w.click("terminal-close:11");
    // Closing terminal 11 records "close 0" and no "select 0", so a click on the close button must
    // not also reach the tab around it.
    EXPECT_EQ(calls, (std::vector<std::string> { "select 2", "close 0" }));

    // The arguments are the active position and the number of terminals left. The position stays
    // if it still exists, otherwise it moves to the last one, and it is 0 when none is left.
    EXPECT_EQ(active_terminal_after_close(1, 2), 1u); // the third closed: the second stays active
    EXPECT_EQ(active_terminal_after_close(1, 1), 0u); // the second was the last one
    EXPECT_EQ(active_terminal_after_close(0, 0), 0u);
}

TEST(BottomBar, WithoutATerminalTheStartButtonNamesTheUsersShell)
{
    int started = 0;
    BottomBarHandlers handlers;
    handlers.start_shell = [&](gui::Window&, gui::App&) { ++started; };
    // A null value stands for an unset variable and falls back to /bin/sh, which keeps the test
    // independent of the machine's own shell.
    std::string shell = shell_path(nullptr);
    ChromeWindow w([&](gui::Window& window, gui::App& app) {
        BottomBarInput input;
        input.shell = shell;
        // Without the last two counts the branch text has no arrows, so the status reads just "Git
        // 3  main".
        input.git = RepositoryStatus { "/src/repo", 3, "main", std::nullopt, std::nullopt };
        return render_bottom_bar(std::move(input), handlers, window, app);
    });
    EXPECT_EQ(shell, "/bin/sh");
    EXPECT_EQ(w.text_in("start-shell"), "\u25CF  sh");
    EXPECT_EQ(w.text_in("shell-path"), "/bin/sh");
    EXPECT_EQ(w.text_in("native-git-status"), "Git 3  main");
    w.click("start-shell");
    EXPECT_EQ(started, 1);

    EXPECT_EQ(shell_name("/usr/bin/zsh"), "zsh");
    // The trailing slash does not produce an empty name: "/opt/fish/" still gives "fish".
    EXPECT_EQ(shell_name(shell_path("/opt/fish/")), "fish");
    // The byte 0xff never occurs in valid UTF-8, so such a path is rejected and the fallback is
    // used.
    EXPECT_EQ(shell_path("\xff"), "/bin/sh");
    RepositoryStatus tracked { "/src/repo", 0, "dev", 2, 1 };
    EXPECT_EQ(git_status_branch_text(tracked), "dev  \u21912 \u21931");
    // The two counts add a second line to the tooltip; the status without them, checked next,
    // stays on one line.
    EXPECT_EQ(git_status_tooltip(tracked).find('\n') != std::string::npos, true);
    EXPECT_EQ(git_status_tooltip({ "/r", 0, "x", {}, {} }), "Bundled Git \u00B7 /r");
}

TEST(BottomBar, ExtensionProgressInBothForms)
{
    EXPECT_EQ(progress_line({ "Indexing", "", {}, false, false }), "Indexing");
    EXPECT_EQ(progress_line({ "Indexing", "12 files", {}, false, false }), "Indexing \u00B7 12 files");
    int cancels = 0;
    BottomBarHandlers handlers;
    handlers.cancel_progress = [&](gui::Window&, gui::App&) { ++cancels; };
    ChromeWindow w([&](gui::Window& window, gui::App& app) {
        BottomBarInput input;
        // The value 140 lies beyond the end of the bar on purpose; the render must cope with it as
        // the direct calls below do.
        input.progress = ExtensionProgress { "Indexing", "half", 140, true, true };
        return render_bottom_bar(std::move(input), handlers, window, app);
    });
    EXPECT_NE(w.window->try_find("extension-task-progress"), nullptr);
    // Position 0 means that the status text begins with the message, not with the title
    // "Indexing".
    EXPECT_EQ(w.text_in("status-message").find("half"), 0u);
    // Values are clamped to 0 to 100, so 140 gives 100 and -3 gives 0, while a missing value stays
    // missing instead of becoming 0.
    EXPECT_EQ(progress_bar_value({ "t", "", 140, true, false }), 100.0f);
    EXPECT_EQ(progress_bar_value({ "t", "", -3, true, false }), 0.0f);
    EXPECT_FALSE(progress_bar_value({ "t", "", {}, true, false }));
    w.click("cancel-extension-task");
    EXPECT_EQ(cancels, 1);
}

// The panel keeps no selection of its own here: the input is rebuilt with channel 1 on each
// render, and a click only reports the position of the wanted channel.
TEST(BottomBar, OutputPanelChannels)
{
    std::vector<std::string> calls;
    OutputPanelHandlers handlers;
    handlers.show_channel = [&](std::size_t i, gui::Window&, gui::App&) { calls.push_back("show " + std::to_string(i)); };
    handlers.hide = [&](gui::Window&, gui::App&) { calls.push_back("hide"); };
    ChromeWindow w([&](gui::Window& window, gui::App& app) {
        return render_output_panel({ { "Git", "Extensions" }, 1, "line one", std::nullopt }, handlers, window, app);
    });
    EXPECT_EQ(w.window->find("output-panel").bounds.size.height.value, 160);
    EXPECT_EQ(w.text_in("output-channel:1"), "Extensions");
    EXPECT_EQ(w.text_in("output-text"), "line one");
    w.click("output-channel:0");
    w.click("hide-output");
    EXPECT_EQ(calls, (std::vector<std::string> { "show 0", "hide" }));
}

TEST(Popups, LinesLabelsAndLimits)
{
    using Lines = std::vector<std::string>;
    EXPECT_EQ(text_line_blocks("one"), (Lines { "one" }));
    // A CRLF pair counts as one break and leaves no carriage return in either line.
    EXPECT_EQ(text_line_blocks("one\r\ntwo"), (Lines { "one", "two" }));
    // A final line break adds no empty block, but the blank line inside the next text is kept as
    // one.
    EXPECT_EQ(text_line_blocks("one\n"), (Lines { "one" }));
    EXPECT_EQ(text_line_blocks("a\n\nb"), (Lines { "a", "", "b" }));
    EXPECT_TRUE(text_line_blocks("").empty());
    EXPECT_EQ(severity_label(DiagnosticSeverity::Information), "Information");
    // The width is the window's less 8 px on either side, 300 - 16 = 284, until the cap of 500
    // applies; the height is capped at 320.
    EXPECT_EQ(hover_size_limits({ gui::px(300), gui::px(200) }).width.value, 284);
    EXPECT_EQ(hover_size_limits({ gui::px(2000), gui::px(2000) }).width.value, 500);
    EXPECT_EQ(hover_size_limits({ gui::px(2000), gui::px(2000) }).height.value, 320);
    EXPECT_EQ(presentation_tooltip(1), "Large icons view");
}

TEST(Popups, HoverAndKeystrokeLayers)
{
    HoverContent hover;
    hover.diagnostics = { { "bad thing\r\nsecond", DiagnosticSeverity::Error }, { "fyi", DiagnosticSeverity::Information } };
    hover.sections = { { "**a**", true }, { "plain", false }, { "c", true } };
    // The anchor is 100 px from the right edge of a 1000 px window, so a wide popup has to move
    // left to keep its margin.
    hover.anchor = { gui::px(900), gui::px(50) };
    ChromeWindow w([&](gui::Window& window, gui::App& app) {
        return gui::AnyElement(gui::div()
                .child(render_hover_popup(hover, window, app))
                .child(render_keystroke_overlay("Ctrl+Shift+P", app)));
    }, { gui::px(1000), gui::px(600) });
    const auto& popup = w.window->find("lsp-hover");
    EXPECT_EQ(popup.deferred_priority, 100);
    EXPECT_LE(popup.bounds.right().value, 992.0f) << "kept 8 px inside the window";
    EXPECT_NE(w.window->try_find("lsp-hover-markdown:0"), nullptr);
    EXPECT_NE(w.window->try_find("lsp-hover-markdown:2"), nullptr);
    // The third section has a 1 px top border, the rule that sets it off from the section above.
    EXPECT_EQ(w.window->find("lsp-hover-markdown:2").style.border_widths.top.value, 1);
    const auto& tree = w.window->window().input().rendered_accessibility_tree();
    // The accessible name keeps the message's line break, while the drawn text is split into line
    // blocks; that is why the text gathered below reads "bad thingsecond" with nothing between.
    EXPECT_TRUE(tree.find_by_name("Error \u2014 bad thing\r\nsecond"));
    EXPECT_TRUE(tree.find_by_name("Keystroke Ctrl+Shift+P"));
    // One above the popup's 100, so the two layers never share a priority.
    EXPECT_EQ(w.window->find("presentation-keystroke").deferred_priority, 101);
    EXPECT_EQ(w.text_in("hover-diagnostic:0"), "bad thingsecond");
    // The overlay ends 72 px above the bottom of the 600 px window, at 528.
    EXPECT_FLOAT_EQ(w.window->find("presentation-keystroke").bounds.bottom().value, 600 - 72);
}

} // namespace
