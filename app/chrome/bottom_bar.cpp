/*
 * Builds the strip at the bottom of the window and the output panel as element trees from plain
 * input structs, along with the small text helpers they need. The buttons of both go through
 * `render_chrome_button`, and user actions leave through the handler functions the caller
 * supplies. No state is kept here between calls: the selected terminal, channel and progress come
 * in with each render. Closures run after the render has returned, so they hold copies of
 * handlers, positions and strings and no references to the input.
 */
#include "app/chrome/bottom_bar.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "app/chrome/codicon_text.hpp"
#include "app/panels/display.hpp"
#include "base/utf8.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "ui-components/mnemonic/mnemonic_label.hpp"
#include "ui-components/progress.hpp"
#include "ui-components/spinner.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-components/tooltip/tooltip.hpp"

namespace app::chrome {

using gui::px;
using ui_components::theme::ColorSlot;
using ui_components::theme::Theme;

namespace {

gui::Hsla color(const gui::App& app, ColorSlot slot) { return Theme::global(app).color(slot); }

// The border of normal buttons: the background with black at 18 % in a light theme, white
// at 14 % in a dark one.
gui::Hsla hint_border(const gui::App& app)
{
    const Theme& theme = Theme::global(app);
    return ui_components::mnemonic_hint_color(theme.color(ColorSlot::Background), theme.is_dark());
}

// Buttons drawn in a loop share a name, such as "terminal-tab", and the index keeps their ids
// apart; single buttons use the name alone.
gui::ElementId id_of(const std::string& id, std::optional<std::int64_t> index)
{
    return index ? gui::ElementId(id, *index) : gui::ElementId(id);
}

} // namespace

// Turns a button description into a clickable, accessible element. The description is taken by
// value so that its handler can be moved out.
gui::AnyElement render_chrome_button(ChromeButton button, MnemonicBinder mnemonics, gui::Window&, gui::App& app)
{
    // Two closures need the handler, the mnemonic label's and the mouse click's, so both share one
    // copy. `button.on_click` is moved from here and must not be used below.
    auto on_click = std::make_shared<std::function<void(gui::Window&, gui::App&)>>(std::move(button.on_click));
    gui::Hsla accent = color(app, ColorSlot::PrimaryBackground);
    gui::Div box = gui::div()
                       .id(id_of(button.id, button.index))
                       .flex_row()
                       .items_center()
                       .flex_shrink_0()
                       .padding_x(px(12))
                       .padding_y(px(3))
                       .rounded(px(3))
                       .border(px(1))
                       .cursor_pointer()
                       .whitespace_nowrap();
    if (button.primary) {
        // The border stays one pixel wide but fully transparent, so a primary button is the same
        // size as a bordered one.
        box.bg(accent).border_color(accent.with_alpha(0)).text_color(color(app, ColorSlot::PrimaryForeground));
        box.hover(gui::div().bg(accent.opacity(0.86f)).style());
    } else {
        // The accent border marks the selected button in a row, as the terminal tabs and output
        // channels use it; the others get the faint hint border.
        box.bg(color(app, ColorSlot::Background))
            .border_color(button.accent_border ? accent : hint_border(app));
        box.hover(gui::div().bg(color(app, ColorSlot::SelectionBackground)).style());
    }
    box.child(ui_components::mnemonic_label(mnemonics, button.label, [on_click](gui::Window& w, gui::App& a) {
        // The handler may be unset, and calling an empty std::function throws. This check lets
        // callers pass an optional handler straight through.
        if (*on_click)
            (*on_click)(w, a);
    }));
    // The accessibility closure owns this copy, since `button` is gone by the time it runs.
    std::string label = button.label;
    std::move(box).on_click([on_click](const gui::MouseUpEvent&, gui::Window& w, gui::App& a) {
        if (*on_click)
            (*on_click)(w, a);
    });
    return gui::AnyElement(gui::interactive(gui::AnyElement(std::move(box)))
                               .accessible(gui::AccessibleRole::Button,
                                           [label](gui::AccessibilityNode& node) { node.name = label; }));
}

// Picks the selected position after a terminal has gone: it stays put while still in range and
// otherwise moves to the last one. With active 2 and two left, the result is 1; with active 0 and
// three left, it stays 0.
std::size_t active_terminal_after_close(std::size_t active, std::size_t count_after)
{
    // Without this return, `count_after - 1` would wrap round to a huge unsigned value.
    if (count_after == 0)
        return 0;
    return std::min(active, count_after - 1);
}

std::string git_status_branch_text(const RepositoryStatus& status)
{
    std::string text = status.branch;
    // The arrows need both counts, and zero counts as known: branch "main" with 2 ahead and 0
    // behind gives "main  ↑2 ↓0". If either count is unset, the branch stands alone.
    if (status.ahead && status.behind)
        text += fmt::format("  \u2191{} \u2193{}", *status.ahead, *status.behind);
    return text;
}

std::string git_status_tooltip(const RepositoryStatus& status)
{
    std::string text = "Bundled Git \u00B7 " + panels::display_safe_name(status.root);
    // Same condition as in `git_status_branch_text`, so the note on the last fetch appears only
    // when the arrows do. Keep the two in step.
    if (status.ahead && status.behind)
        text += "\nAhead and behind reflect the last fetch. Use Repository \u2192 Fetch to check the remote.";
    return text;
}

std::optional<float> progress_bar_value(const ExtensionProgress& progress)
{
    // None means the amount of work is unknown, which the bottom bar shows as a loading bar
    // instead of a fixed value.
    if (!progress.percentage)
        return std::nullopt;
    // Percentages outside the range are pinned to its ends: 130 becomes 100 and -5 becomes 0.
    return static_cast<float>(std::clamp(*progress.percentage, 0.0, 100.0));
}

std::string progress_line(const ExtensionProgress& progress)
{
    // Returns the bare title so that no separator is left dangling; title "Indexing" with message
    // "3 files" gives "Indexing · 3 files".
    if (progress.message.empty())
        return progress.title;
    return progress.title + " \u00B7 " + progress.message;
}

std::string shell_path(const char* shell_variable)
{
    // The order matters: null is ruled out before the first character is read, and the UTF-8 check
    // comes last. Null, empty and invalid values all fall back to /bin/sh.
    if (!shell_variable || !*shell_variable || !base::utf8::is_valid(shell_variable))
        return "/bin/sh";
    return shell_variable;
}

std::string shell_name(std::string_view path)
{
    // Drops trailing slashes so that "/usr/bin/zsh/" still yields "zsh". One character is always
    // kept of a non-empty path, so "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The name is empty for "/" and for an empty path, and both become "sh". A path without a
    // slash is returned whole.
    return name.empty() ? std::string("sh") : std::string(name);
}

// Lays the bar out from left to right: terminal tabs or the start button, Git status, left items,
// the stretching status area, right items, the new-terminal button and the shell path. `input` is
// by value because its item lists are moved into the bar.
gui::AnyElement render_bottom_bar(BottomBarInput input, const BottomBarHandlers& handlers, gui::Window& window,
                                  gui::App& app)
{
    // The bar is built before a dialog collects mnemonics, so its buttons never carry one.
    const MnemonicBinder none = nullptr;
    gui::Div bar = gui::div()
                       .id("bottom-bar")
                       .h(px(30))
                       .flex_shrink_0()
                       .flex_row()
                       .items_center()
                       .gap(px(6))
                       .padding_x(px(8))
                       .border_top(px(1))
                       .border_color(color(app, ColorSlot::Border));
    for (std::size_t i = 0; i < input.terminals.size(); ++i) {
        const TerminalTab& t = input.terminals[i];
        // The element id follows the terminal's own id, so it stays with that terminal when
        // another closes and positions shift. The handlers below receive the position `i` instead,
        // as it was at this render.
        auto index = static_cast<std::int64_t>(t.id);
        // A filled circle marks a running terminal and a hollow one an exited terminal.
        bar.child(render_chrome_button({ "terminal-tab", index,
                                         fmt::format("{} {}", t.exited ? "\u25CB" : "\u25CF", panels::display_safe_name(t.title)),
                                         false, i == input.active_terminal,
                                         [h = handlers.select_terminal, i](gui::Window& w, gui::App& a) {
                                             // The button's own check sees only this wrapping
                                             // lambda, which is always set, so the inner handler
                                             // has to be tested here.
                                             if (h)
                                                 h(i, w, a);
                                         } },
                                       none, window, app));
        bar.child(render_chrome_button({ "terminal-close", index, "\u00D7", false, false,
                                         [h = handlers.close_terminal, i](gui::Window& w, gui::App& a) {
                                             if (h)
                                                 h(i, w, a);
                                         } },
                                       none, window, app));
    }
    // The start button takes the place of the tabs, so it shows only while there are no terminals.
    if (input.terminals.empty())
        bar.child(render_chrome_button({ "start-shell", std::nullopt, "\u25CF  " + shell_name(input.shell), true, false,
                                         handlers.start_shell },
                                       none, window, app));
    if (input.git) {
        const RepositoryStatus& git = *input.git;
        // Built now and copied into the tooltip closure, because `git` refers into `input`, which
        // ends with this call.
        std::string tooltip = git_status_tooltip(git);
        auto refresh = handlers.refresh_git;
        bar.child(gui::AnyElement(
            gui::div()
                .id("native-git-status")
                .cursor_pointer()
                .flex_row()
                .items_center()
                .text_size(px(11))
                .max_w(px(280))
                .overflow_hidden()
                .child(fmt::format("Git {}  ", git.changed))
                .child(gui::AnyElement(gui::div().min_w(px(0)).truncate().child(git_status_branch_text(git))))
                .tooltip([tooltip](gui::Window&, gui::App& a) { return ui_components::tooltip::Tooltip(tooltip).build_view(a); })
                .on_click([refresh](const gui::MouseUpEvent&, gui::Window& w, gui::App& a) {
                    if (refresh)
                        refresh(w, a);
                })));
    }
    bar.children(std::move(input.left_items));

    // This area takes the width the other items leave. The zero minimum width lets it shrink below
    // its text, so a long message is cut instead of pushing the buttons out.
    gui::Div status = gui::div()
                          .id("status-message")
                          .flex_1()
                          .min_w(px(0))
                          .flex_shrink()
                          .text_size(px(11))
                          .text_color(color(app, ColorSlot::MutedForeground));
    // Three cases follow: plain progress gets a spinner and one line of text, detailed progress
    // gets a bar with an optional Cancel button, and without progress the ordinary status text is
    // drawn with its icons.
    if (input.progress && !input.progress->detailed) {
        status.overflow_hidden().flex_row().items_center().gap(gui::rems(0.25f));
        status.child(ui_components::Spinner().render(window, app));
        status.child(gui::AnyElement(gui::div().min_w(px(0)).truncate().child(progress_line(*input.progress))));
    } else if (input.progress) {
        const ExtensionProgress& p = *input.progress;
        // In the 30 px bar the message, the bar and "Cancel" stand side by side; stacked
        // they would reach below the window's edge.
        status.overflow_hidden().flex_row().items_center().gap(gui::rems(0.25f));
        if (!p.message.empty())
            status.child(gui::AnyElement(gui::div().min_w(px(0)).truncate().child(p.message)));
        // The builders change the bar in place; assigning their result back to it would be a
        // self-move.
        auto bar_progress = ui_components::Progress("extension-task-progress").label(p.title).w(px(160)).flex_shrink_0();
        if (auto value = progress_bar_value(p))
            std::move(bar_progress).value(*value);
        else
            std::move(bar_progress).loading();
        status.child(gui::AnyElement(gui::div().id("extension-task-progress").flex_shrink_0().child(
            std::move(bar_progress).render(window, app))));
        // The handler goes in without a wrapper, since `render_chrome_button` already copes with
        // an unset one.
        if (p.cancellable)
            status.child(render_chrome_button({ "cancel-extension-task", std::nullopt, "Cancel", false, false,
                                                handlers.cancel_progress },
                                              none, window, app));
    } else {
        status.overflow_hidden().child(render_markdown_codicons(input.status_text, window, app));
    }
    bar.child(gui::AnyElement(std::move(status)));
    // Added after the status area, whose stretching pushes these items and everything below to the
    // right edge.
    bar.children(std::move(input.right_items));
    bar.child(render_chrome_button({ "new-terminal", std::nullopt, "+", true, false, handlers.new_terminal }, none,
                                   window, app));
    bar.child(gui::AnyElement(gui::div()
            .flex_row()
            .items_center()
            .gap(px(4))
            .flex_shrink_0()
            .child(gui::AnyElement(gui::div().text_size(px(11)).text_color(color(app, ColorSlot::MutedForeground)).child("SHELL")))
            .child(gui::AnyElement(gui::div()
                    .id("shell-path")
                    .font_family(Theme::global(app).mono_font_family)
                    .text_size(px(12))
                    .child(panels::display_safe_name(input.shell))))));
    return gui::AnyElement(std::move(bar));
}

// Builds a panel of fixed height: a row of channel buttons ending in the hide button, and the
// scrolling text of the output below it.
gui::AnyElement render_output_panel(const OutputPanelInput& input, const OutputPanelHandlers& handlers,
                                    gui::Window& window, gui::App& app)
{
    const MnemonicBinder none = nullptr;
    gui::Div header = gui::div().flex_row().items_center().gap(px(6)).padding(px(4)).flex_shrink_0();
    // A channel's position serves as its element id, as the test for the accent border and as the
    // argument to `show_channel`, so all three refer to the order of `input.channels`.
    for (std::size_t i = 0; i < input.channels.size(); ++i)
        header.child(render_chrome_button({ "output-channel", static_cast<std::int64_t>(i),
                                            panels::display_safe_name(input.channels[i]), false, i == input.selected,
                                            [h = handlers.show_channel, i](gui::Window& w, gui::App& a) {
                                                if (h)
                                                    h(i, w, a);
                                            } },
                                          none, window, app));
    header.child(render_chrome_button({ "hide-output", std::nullopt, "\u00D7", false, false, handlers.hide }, none,
                                      window, app));
    gui::Div panel = gui::div();
    panel.id("output-panel").key_context("OutputPanel");
    if (input.focus)
        panel.track_focus(*input.focus);
    gui::Div keyed = std::move(panel).on_key_down([key = handlers.key](const gui::KeyDownEvent& event, gui::DispatchContext& cx) {
        // Window and app are tested before they are dereferenced. Propagation stops only when the
        // handler returns true, so keys it does not use travel on to the outer elements.
        if (key && cx.window() && cx.app() && key(event.keystroke, *cx.window(), *cx.app()))
            cx.stop_propagation();
    });
    // The text area below fills what the header leaves of the 160 pixels; its zero minimum height
    // makes long output scroll inside it instead of overflowing the panel.
    return gui::AnyElement(std::move(keyed)
            .flex_col()
            .h(px(160))
            .flex_shrink_0()
            .border_top(px(1))
            .border_color(color(app, ColorSlot::Border))
            .child(gui::AnyElement(std::move(header)))
            .child(gui::AnyElement(gui::div()
                    .id("output-text")
                    .flex_1()
                    .min_h(px(0))
                    .overflow_y_scroll()
                    .padding_x(px(8))
                    .font_family(Theme::global(app).mono_font_family)
                    .whitespace_normal()
                    .child(input.text))));
}

} // namespace app::chrome
