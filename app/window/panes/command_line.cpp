/*
 * Turns the line typed below the panels into a folder change or a shell command. The text field is
 * created on first need and kept in ostrel.command_line together with its Enter subscription.
 * Enter hands the text to submit_command_line, which classifies it and then navigates the active
 * pane or writes to the selected terminal session. The bool that comes back decides whether the
 * field is cleared, so a refused line stays there to be corrected.
 */
#include "app/window/panes/command_line.hpp"

#include "app/prompts/path_input.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/operations/prompts.hpp"
#include "app/window/viewers/terminal.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "text/segmentation.hpp"
#include "ui-components/input/input.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

namespace {

using gui::px;
using TextInput = ui_base::input::state::TextInputState;
using ui_components::theme::ColorSlot;

inline constexpr std::string_view shell_needs_local_folder = "Shell commands require a local folder";

// Null when the active pane shows no folder view. The pointer looks into that view, so use it
// before anything navigates the pane.
const panels::PanelLocation* active_location(Ostrel& ostrel)
{
    const panels::FolderView* view = ostrel.pane_folder_view(ostrel.panes.layout.active_pane);
    return view ? &view->location : nullptr;
}

// The row's rendering and the focus command both come through here; whichever is first creates the
// field, and later calls return the same one, so typed text outlives a redraw.
gui::Entity<TextInput>& command_line_input(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    CommandLine& line = ostrel.command_line;
    if (!line.input) {
        line.input = cx.app().new_entity<TextInput>([&](auto& c) { return TextInput(window, c); });
        // Only Enter does something; typing, focus and blur leave the window alone.
        line.enters = cx.template subscribe<ui_base::input::state::InputEvent>(*line.input,
            [window_id = window.id()](Ostrel& self, const gui::Entity<TextInput>& input,
                                      const ui_base::input::state::InputEvent& event, gui::Context<Ostrel>& c) {
                if (event.kind != ui_base::input::state::InputEvent::Kind::PressEnter)
                    return;
                std::string text = input.read(c.app()).value();
                // The window is looked up by id because the subscription outlives this call, and
                // the window may be gone when an event arrives.
                gui::Window* w = c.app().window(window_id);
                if (!w || !submit_command_line(self, text, *w, c))
                    return;
                input.update(c.app(), [&](TextInput& field, auto& fc) { field.set_value("", *w, fc); });
                c.notify();
            });
    }
    return *line.input;
}

void run_shell_command(Ostrel& ostrel, const std::string& command, gui::Window& window, gui::Context<Ostrel>& cx)
{
    TerminalWindow& terminals = ostrel.terminals;
    if (!ensure_terminal(ostrel))
        return;
    set_terminal_shown(ostrel, true);
    // Guards the indexing below: selected must name an existing session.
    if (terminals.selected >= terminals.sessions.size())
        return;
    // The carriage return stands for the Enter key in a terminal, so "ls" is sent as "ls\r" and
    // the shell runs it at once.
    if (auto written = terminals.sessions[terminals.selected]->write(command + "\r"); !written)
        ostrel.show_error("Error", written.error());
    show_terminal(ostrel, terminals.selected, true, window, cx);
}

} // namespace

// "cd" alone goes to "~", and "cd  src " goes to "src". The space in the prefix matters: "cdrom"
// does not match and is a shell command. Trimming the whole line serves only the test for
// emptiness; a shell command is passed on with its spaces intact.
CommandLineRequest classify_command_line(std::string_view text)
{
    if (text::trim_white_space(text).empty())
        return CommandLineIgnored {};
    if (text == "cd")
        return CommandLineChangeFolder { "~" };
    if (text.starts_with("cd "))
        return CommandLineChangeFolder { std::string(text::trim_white_space(text.substr(3))) };
    return CommandLineShell { std::string(text) };
}

bool submit_command_line(Ostrel& ostrel, std::string_view text, gui::Window& window, gui::Context<Ostrel>& cx)
{
    CommandLineRequest request = classify_command_line(text);
    if (std::holds_alternative<CommandLineIgnored>(request))
        return false;
    if (auto* cd = std::get_if<CommandLineChangeFolder>(&request)) {
        auto location = resolve_typed_location(ostrel, cd->target, prompts::home_folder(), TypedArchives::Refused);
        // When the target cannot be resolved nothing has moved yet: the pane keeps its folder and
        // the field keeps its text.
        if (!location) {
            ostrel.show_error("Error", location.error());
            cx.notify();
            return false;
        }
        ostrel.navigate_folder(ostrel.panes.layout.active_pane, std::move(*location), cx);
        cx.notify();
        return true;
    }
    // A remote or extension folder has no place on this disk for the shell to stand in.
    if (const panels::PanelLocation* location = active_location(ostrel); location && location->as_provider()) {
        ostrel.show_error("Error", base::Error(std::string(shell_needs_local_folder)));
        cx.notify();
        return false;
    }
    // The get cannot throw here, since the other two alternatives have returned above.
    run_shell_command(ostrel, std::get<CommandLineShell>(request).command, window, cx);
    cx.notify();
    return true;
}

void fill_command_line_entry_points(commands::EntryPoints& entries)
{
    entries.set("command-line", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        // The line is drawn already, but takes typed text only once a frame has drawn it with
        // the keys: letters typed right after Ctrl+L wait for that frame.
        begin_keyed_open(host.ostrel, host.cx);
        host.window.focus(command_line_input(host.ostrel, host.window, host.cx).read(host.cx.app()).focus_handle());
        // Pairs begin_keyed_open with end_keyed_open once the next frame is drawn. The handle is
        // weak because the Ostrel may be gone before the frame or the task runs; then nothing is
        // left to end.
        host.window.after_frame([weak = host.cx.weak_entity()](gui::Window& w, gui::App&) {
            w.spawn([weak](gui::AsyncWindowContext& async) -> gui::Task<void> {
                (void)async.update([&](gui::Window& target, gui::App& app) {
                    if (auto strong = weak.upgrade())
                        strong->update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { end_keyed_open(o, target, c); });
                });
                co_return;
            }).detach();
        });
        // Asks for a redraw, because the callback above waits for a frame.
        host.cx.notify();
    });
}

gui::AnyElement render_command_line_row(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    const panels::PanelLocation* location = active_location(ostrel);
    std::string folder = location ? location->to_display_string() : settings::default_home_folder().string();
    // A copy of the handle, because it is moved into the Input below while ostrel.command_line
    // must keep its own.
    gui::Entity<TextInput> input = command_line_input(ostrel, window, cx);
    // The height is the constant that the header promises to the panes' layout. The prompt does
    // not shrink and the input takes the remaining width; its minimum width of 0 lets it become
    // narrower than its content beside a long folder path.
    return gui::AnyElement(
        gui::div()
            .id("command-line-row")
            .flex_row()
            .items_center()
            .gap(px(6))
            .padding_x(px(6))
            .h(px(command_line_row_height))
            .flex_shrink_0()
            .bg(theme.color(ColorSlot::Background))
            .font_family("Menlo")
            .text_size(px(12))
            .child(gui::div().id("command-line-prompt").flex_shrink_0().font_weight(gui::FontWeight { 600 }).child(folder + "> "))
            .child(gui::div().flex_1().min_w(px(0)).h(px(24)).child(
                ui_components::input::Input(std::move(input)).id("command-line").render(window, cx.app()))));
}

} // namespace app::window
