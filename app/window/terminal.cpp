/*
 * Connects the terminal sessions kept in ostrel.terminals with the window. The "terminal" command
 * spawns a shell when there is none yet and then flips the pane between shown and hidden. While it
 * is shown, render_terminal_row draws the selected session's rows as text and passes key presses
 * to that session. Sessions, selection and focus handle live in ostrel.terminals, so hiding the
 * pane does not end a shell.
 */
#include "app/window/terminal.hpp"

#include "app/window/keys.hpp"
#include "app/window/modal.hpp"
#include "app/window/ostrel.hpp"
#include "gui/window.hpp"

namespace app::window {

namespace {

using H = commands::CommandHost;
using gui::px;

// Created on first use and then kept, because toggle_terminal must focus the same handle that the
// rendered pane tracks.
gui::FocusHandle& terminal_focus(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    if (!ostrel.terminals.focus)
        ostrel.terminals.focus = cx.app().focus_handle();
    return *ostrel.terminals.focus;
}

// Null when the index is past the end, which covers the empty list too: 0 < 0 is false.
terminal::TerminalSession* selected_terminal(Ostrel& ostrel)
{
    auto& t = ostrel.terminals;
    return t.selected < t.sessions.size() ? t.sessions[t.selected].get() : nullptr;
}

// The active pane's folder when it is a local one, else the home folder.
std::string start_folder(H& h)
{
    if (auto* list = h.active_location_list())
        if (auto path = panels::location_list_current(*list).location.local_path())
            return path->string();
    // Without HOME the shell starts in the root folder.
    const char* home = std::getenv("HOME");
    return home ? home : "/";
}

} // namespace

void fill_terminal_entry_points(commands::EntryPoints& entries)
{
    entries.set("terminal", [](H& h) {
        HostWindow host = host_window(h);
        auto& t = host.ostrel.terminals;
        // The session must be in the list before the toggle, which refuses to show an empty one. A
        // failed spawn returns earlier, leaving the pane hidden and the focus where it was.
        if (!t.shown && t.sessions.empty()) {
            terminal::ShellStart start;
            start.id = t.next_id++;
            start.cwd = start_folder(h);
            auto session = terminal::TerminalSession::spawn(start);
            if (!session) {
                h.show_notice("Error", session.error().chain());
                return;
            }
            t.sessions.push_back(std::move(*session));
            t.selected = t.sessions.size() - 1;
        }
        toggle_terminal(host.ostrel, host.window, host.cx);
    });
}

void toggle_terminal(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto& t = ostrel.terminals;
    // With no sessions the result is false whatever it was before, so the focus goes to the active
    // pane.
    t.shown = !t.shown && !t.sessions.empty();
    if (t.shown)
        window.focus(terminal_focus(ostrel, cx));
    else
        focus_active_pane(ostrel, window);
    cx.notify();
}

// Tells whether new output needs a redraw. Changes are taken from hidden sessions as well, but
// count only while the pane is shown.
bool take_terminal_output(Ostrel& ostrel)
{
    bool changed = false;
    // take_changed stands left of the || so that each session is asked; the other way round, the
    // first change would skip the remaining sessions and leave their changes untaken.
    for (auto& session : ostrel.terminals.sessions)
        changed = session->take_changed() || changed;
    return changed && ostrel.terminals.shown;
}

terminal::TerminalKey terminal_key_of(const gui::Keystroke& k)
{
    terminal::TerminalKey key;
    key.name = k.key;
    key.character = k.key_char;
    key.control = k.modifiers.control;
    key.alt = k.modifiers.alt;
    key.shift = k.modifiers.shift;
    return key;
}

namespace {

// A key while the pane has the focus. F12 always goes on to Toggle Terminal; keys with the
// platform modifier belong to the window.
bool terminal_key(Ostrel& ostrel, const gui::Keystroke& k, gui::Window& window, gui::Context<Ostrel>& cx)
{
    terminal::TerminalSession* session = selected_terminal(ostrel);
    if (!session || k.key == "f12")
        return false;
    if (k.modifiers.platform)
        return false;
    // A failed key is shown as an error and still counts as used, so it does not go on to the
    // window's own handlers.
    auto taken = session->key(terminal_key_of(k));
    if (!taken) {
        ostrel.notices.show_error("Error", taken.error());
        cx.notify();
        return true;
    }
    (void)window;
    return *taken;
}

} // namespace

std::optional<gui::AnyElement> render_terminal_row(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    terminal::TerminalSession* session = selected_terminal(ostrel);
    if (!ostrel.terminals.shown || !session)
        return std::nullopt;
    // The rows are copied out as strings, so the emulator is touched only inside the callback.
    auto lines = session->with_emulator([](const terminal::TerminalEmulator& term) {
        std::vector<std::string> rows;
        for (int row = 0; row < term.rows(); ++row)
            rows.push_back(term.row_text(row));
        return rows;
    });
    gui::Div grid = gui::div();
    grid.id("terminal-grid").flex_col().flex_1().min_h(px(0)).padding_x(px(6)).font_family("DejaVu Sans Mono")
        .text_color(gui::rgb(terminal::default_foreground)).bg(gui::rgb(terminal::default_background));
    for (std::size_t i = 0; i < lines.size(); ++i)
        grid.child(gui::AnyElement(gui::div().id(gui::ElementId("terminal-row", static_cast<std::int64_t>(i))).h(px(17)).whitespace_nowrap()
                                       .child(lines[i].empty() ? std::string(" ") : lines[i])));
    gui::Div pane = gui::div();
    pane.id("TerminalPane").key_context("Terminal").track_focus(terminal_focus(ostrel, cx));
    auto weak = cx.weak_entity();
    // The handler holds the view weakly; once the view is gone the key counts as unused and
    // travels on.
    gui::Div keyed = std::move(pane).on_key_down([weak](const gui::KeyDownEvent& event, gui::DispatchContext& dc) {
        bool used = false;
        if (auto strong = weak.upgrade(); strong && dc.window() && dc.app())
            strong->update(*dc.app(), [&](Ostrel& self, gui::Context<Ostrel>& c) {
                used = terminal_key(self, event.keystroke, *dc.window(), c);
            });
        if (used)
            dc.stop_propagation();
    });
    (void)window;
    // The height follows initial_rows at 17 px a row plus 8 px, not the emulator's current row
    // count.
    return gui::AnyElement(std::move(keyed).flex_col().h(px(17 * terminal::initial_rows + 8)).flex_shrink_0()
                               .child(gui::AnyElement(std::move(grid))));
}

} // namespace app::window
