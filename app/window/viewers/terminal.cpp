#include "app/window/viewers/terminal.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "app/chrome/toolbar_model.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/viewers/hooks.hpp"
#include "base/utf8.hpp"
#include "gui/clipboard.hpp"
#include "gui/keymap.hpp"
#include "gui/text_system.hpp"
#include "gui/window.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-components/tooltip/tooltip.hpp"

namespace app::window {

namespace {

using H = commands::CommandHost;
using gui::px;

gui::FocusHandle& terminal_focus(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    if (!ostrel.terminals.focus)
        ostrel.terminals.focus = cx.app().focus_handle();
    return *ostrel.terminals.focus;
}

terminal::TerminalSession* selected_terminal(Ostrel& ostrel)
{
    auto& t = ostrel.terminals;
    return t.selected < t.sessions.size() ? t.sessions[t.selected].get() : nullptr;
}

// The active pane's folder when it is a local one (the folder holding the archive it shows),
// else the home folder.
std::string start_folder(Ostrel& ostrel)
{
    if (auto* list = ostrel.pane_location_list(ostrel.panes.layout.active_pane)) {
        const panels::PanelLocation& location = panels::location_list_current(*list).location;
        if (auto path = location.local_path())
            return path->string();
        if (auto archive = location.as_archive() ? location.root_local_path() : std::nullopt)
            return archive->parent_path().string();
    }
    const char* home = std::getenv("HOME");
    return home ? home : "/";
}

// A shell in the active pane's folder, made the selected terminal; false (the error shown)
// when it did not start.
bool start_shell(Ostrel& ostrel)
{
    auto& t = ostrel.terminals;
    terminal::ShellStart start;
    start.id = t.next_id++;
    start.cwd = start_folder(ostrel);
    start.mutators = extension_terminal_mutators(ostrel);
    auto session = terminal::TerminalSession::spawn(start);
    if (!session) {
        ostrel.show_error("Error", session.error());
        return false;
    }
    t.sessions.push_back(std::move(*session));
    t.selected = t.sessions.size() - 1;
    return true;
}

} // namespace

bool terminal_shown(const Ostrel& ostrel) { return ostrel.panes.layout.terminal_visible; }

void set_terminal_shown(Ostrel& ostrel, bool shown)
{
    if (std::exchange(ostrel.panes.layout.terminal_visible, shown) != shown)
        ostrel.save_window_session_logged();
}

bool ensure_terminal(Ostrel& ostrel) { return !ostrel.terminals.sessions.empty() || start_shell(ostrel); }

void fill_terminal_entry_points(commands::EntryPoints& entries)
{
    entries.set("terminal", [](H& h) {
        HostWindow host = host_window(h);
        auto& t = host.ostrel.terminals;
        // With no shell yet (a first press, or a pane brought back by the session showing
        // "No shell running") the key gives one rather than hiding the pane.
        if (t.sessions.empty()) {
            if (start_shell(host.ostrel))
                show_terminal(host.ostrel, t.selected, true, host.window, host.cx);
            return;
        }
        toggle_terminal(host.ostrel, host.window, host.cx);
    });
    // The panels hide behind the terminal, which then fills the window and has the keys (a
    // shell started when there is none); shown again, the active pane has them.
    entries.set("panels", [](H& h) {
        HostWindow host = host_window(h);
        auto& layout = host.ostrel.panes.layout;
        layout.panels_visible = !layout.panels_visible;
        if (layout.panels_visible) {
            focus_active_pane(host.ostrel, host.window);
        } else {
            layout.terminal_visible = true;
            if (ensure_terminal(host.ostrel))
                host.window.focus(terminal_focus(host.ostrel, host.cx));
        }
        host.ostrel.save_window_session_logged();
        host.cx.notify();
    });
    entries.set("new-terminal", [](H& h) {
        HostWindow host = host_window(h);
        open_new_terminal_menu(host.ostrel, host.window, host.cx);
    });
    entries.set("terminal-open-link", [](H& h) {
        HostWindow host = host_window(h);
        open_terminal_link_menu(host.ostrel, host.window, host.cx);
    });
}

void open_new_terminal(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (start_shell(ostrel))
        show_terminal(ostrel, ostrel.terminals.selected, true, window, cx);
    cx.notify();
}

void toggle_terminal(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto& t = ostrel.terminals;
    set_terminal_shown(ostrel, !terminal_shown(ostrel) && !t.sessions.empty());
    if (terminal_shown(ostrel))
        window.focus(terminal_focus(ostrel, cx));
    else
        focus_active_pane(ostrel, window);
    cx.notify();
}

void show_terminal(Ostrel& ostrel, std::size_t index, bool focus, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto& t = ostrel.terminals;
    if (index >= t.sessions.size())
        return;
    t.selected = index;
    set_terminal_shown(ostrel, true);
    if (focus)
        window.focus(terminal_focus(ostrel, cx));
    cx.notify();
}

bool take_terminal_output(Ostrel& ostrel)
{
    room_hooks<ViewersHooks>().sync_extension_terminals(ostrel);
    request_terminal_links(ostrel);
    bool changed = false;
    for (auto& session : ostrel.terminals.sessions)
        changed = session->take_changed() || changed;
    return changed && terminal_shown(ostrel);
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

constexpr float terminal_row_height = 18;
constexpr float terminal_padding_x = 8;
constexpr float terminal_padding_y = 4;
constexpr float terminal_font_size = 13;
// The block cursor: dark text on amber, whatever the cell's own colours.
constexpr std::uint32_t cursor_foreground = 0x171B24;
constexpr std::uint32_t cursor_background = 0xFFCC66;

// The clipboard's text into the terminal, bracketed when the program asked for it; a
// clipboard another program owns is fetched first.
void paste_into_terminal(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    terminal::TerminalSession* session = selected_terminal(ostrel);
    if (!session)
        return;
    if (auto item = cx.app().platform().read_from_clipboard()) {
        session->paste(item->text);
        return;
    }
    auto read = gui::read_clipboard_async(cx.app().platform());
    std::uint64_t id = session->id();
    cx.spawn([read = std::move(read), id](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
          auto answer = co_await std::move(read);
          if (!answer || !*answer)
              co_return;
          std::string text = (*answer)->text;
          // Only into the terminal it was asked for, while it runs.
          (void)async.update(weak, [&](Ostrel& self, gui::Context<Ostrel>&) {
              if (terminal::TerminalSession* now = selected_terminal(self); now && now->id() == id)
                  now->paste(text);
          });
      }).detach();
}

// Lines the view moves for Shift with PageUp, PageDown, Home or End (toward older output
// when positive), as terminals move through their scroll-back; none for other keys.
std::optional<int> scrollback_key_lines(const gui::Keystroke& k, int rows)
{
    const gui::Modifiers& m = k.modifiers;
    if (!m.shift || m.control || m.alt || m.platform)
        return std::nullopt;
    // A page keeps one line of the last one in sight, so that reading can follow.
    int page = std::max(1, rows - 1);
    if (k.key == "pageup")
        return page;
    if (k.key == "pagedown")
        return -page;
    if (k.key == "home")
        return std::numeric_limits<int>::max();
    if (k.key == "end")
        return std::numeric_limits<int>::min();
    return std::nullopt;
}

// The window's own commands whose keys the terminal passes on: the palette, the panels, the
// terminal itself, the command line, the notifications and quitting, wherever the keymap puts
// them, so that a terminal filling the window is left by keys.
constexpr std::string_view passed_commands[] = { "palette", "panels", "terminal", "command-line", "focus-notifications", "quit-app" };

bool passes_to_window(const gui::Keystroke& k, const gui::Keymap& keymap)
{
    // Function keys give a shell no bytes: they are the window's.
    if (k.key.size() >= 2 && k.key[0] == 'f' && std::all_of(k.key.begin() + 1, k.key.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    return std::any_of(std::begin(passed_commands), std::end(passed_commands),
        [&](std::string_view id) { return is_bound_to(keymap, k, id); });
}

// A key while the pane has the focus. The window's own keys (above) go on to the window; keys
// with the platform modifier belong to the window; Ctrl+Shift+V and Shift+Insert paste.
bool terminal_key(Ostrel& ostrel, const gui::Keystroke& k, gui::Window& window, gui::Context<Ostrel>& cx)
{
    terminal::TerminalSession* session = selected_terminal(ostrel);
    if (!session || k.modifiers.platform || passes_to_window(k, cx.app().keymap()))
        return false;
    if (auto lines = scrollback_key_lines(k, session->size().first)) {
        session->scroll_lines(*lines);
        redraw_terminal_pane(ostrel, cx);
        return true;
    }
    if (k.modifiers.control && k.modifiers.shift && !k.modifiers.alt && k.key == "o") {
        open_terminal_link_menu(ostrel, window, cx);
        return true;
    }
    if ((k.modifiers.control && k.modifiers.shift && k.key == "v") || (k.modifiers.shift && !k.modifiers.control && k.key == "insert")) {
        paste_into_terminal(ostrel, cx);
        return true;
    }
    auto taken = session->key(terminal_key_of(k));
    if (!taken) {
        ostrel.notices.show_error("Error", taken.error());
        cx.notify();
        return true;
    }
    return *taken;
}

struct CellStyle {
    std::uint32_t foreground { terminal::default_foreground };
    std::uint32_t background { terminal::default_background };
    bool bold { false };
    bool italic { false };
    bool underline { false };
    bool operator==(const CellStyle&) const = default;
};

// A row as runs of cells drawn alike: reverse video swapped in, the cursor's cell inverted.
struct CellRun {
    CellStyle style;
    std::string text;
};

std::vector<CellRun> row_runs(const terminal::TerminalScreen& term, int row)
{
    std::vector<CellRun> runs;
    bool cursor_here = term.cursor_visible() && term.cursor_row() == row;
    const int cursor_column = term.cursor_column();
    // Trailing blanks in the default colours are not drawn.
    int last = term.columns() - 1;
    for (; last >= 0; --last) {
        terminal::TerminalCell c = term.cell(row, last);
        if ((c.ch != U' ' && c.ch != 0) || c.background != terminal::default_background || c.reverse
            || (cursor_here && cursor_column == last))
            break;
    }
    for (int column = 0; column <= last; ++column) {
        terminal::TerminalCell c = term.cell(row, column);
        if (c.ch == 0)
            continue; // the right half of a wide character
        CellStyle style { c.foreground, c.background, c.bold, c.italic, c.underline };
        if (c.reverse)
            std::swap(style.foreground, style.background);
        // A cursor on the right half of a wide character is drawn on the character.
        if (cursor_here && (cursor_column == column || (c.width == 2 && cursor_column == column + 1))) {
            style.foreground = cursor_foreground;
            style.background = cursor_background;
        }
        if (runs.empty() || runs.back().style != style)
            runs.push_back({ style, {} });
        base::utf8::append(runs.back().text, c.ch < 0x20 ? U' ' : c.ch);
    }
    return runs;
}

gui::Div run_part(const CellStyle& style, std::string text)
{
    gui::Div part = gui::div();
    part.text_color(gui::rgb(style.foreground));
    if (style.background != terminal::default_background)
        part.bg(gui::rgb(style.background));
    if (style.bold)
        part.font_weight(gui::FontWeight::bold());
    if (style.italic)
        part.italic();
    if (style.underline)
        part.underline();
    part.child(std::move(text));
    return part;
}

// One link as one element over the runs it covers: underlined under the pointer (and all of
// them while Ctrl is held), its tip as tooltip, a click hands it to its host.
gui::Div link_part(const TerminalLink& link, std::size_t row, std::size_t index, bool underlined, gui::WeakEntity<Ostrel> weak)
{
    gui::Div part = gui::div();
    part.id(gui::ElementId("terminal-link", static_cast<std::int64_t>(row * 100000 + link.start))).flex_row().cursor_pointer();
    if (underlined)
        part.underline();
    return std::move(part)
        .on_hover([weak, key = std::pair { row, index }](bool hovered, gui::Window&, gui::App& app) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& cx) {
                    auto& current = self.terminals.extension.links.hovered;
                    if (hovered && current != key)
                        current = key;
                    else if (!hovered && current == key)
                        current.reset();
                    else
                        return;
                    redraw_terminal_pane(self, cx);
                });
        })
        .tooltip([tip = link.tip](gui::Window&, gui::App& a) { return ui_components::tooltip::Tooltip(tip).build_view(a); })
        .on_click([weak, link](const gui::MouseUpEvent&, gui::Window&, gui::App& app) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>&) { activate_terminal_link(self, link); });
        });
}

// The row's runs, cut where links begin and end so that each link is one element.
void fill_terminal_row(gui::Div& line, std::vector<CellRun> runs, std::vector<TerminalLink> links, std::size_t row, bool control,
                       std::optional<std::pair<std::size_t, std::size_t>> hovered, const gui::WeakEntity<Ostrel>& weak)
{
    std::sort(links.begin(), links.end(), [](const TerminalLink& a, const TerminalLink& b) { return a.start < b.start; });
    std::size_t next = 0; // the first link not yet drawn
    std::optional<gui::Div> open;
    std::size_t at = 0; // byte offset of the current run in the row's text
    for (CellRun& run : runs) {
        std::size_t pos = 0;
        while (pos < run.text.size()) {
            std::size_t here = at + pos;
            if (open && here >= links[next].end) {
                line.child(gui::AnyElement(std::move(*open)));
                open.reset();
                ++next;
            }
            // Links overlapping one drawn already are left out.
            while (!open && next < links.size() && links[next].start < here)
                ++next;
            if (!open && next < links.size() && links[next].start == here)
                open = link_part(links[next], row, next, control || hovered == std::pair { row, next }, weak);
            std::size_t end = run.text.size();
            if (open)
                end = std::min(end, links[next].end - at);
            else if (next < links.size())
                end = std::min(end, links[next].start - at);
            gui::Div part = run_part(run.style, run.text.substr(pos, end - pos));
            (open ? *open : line).child(gui::AnyElement(std::move(part)));
            pos = end;
        }
        at += run.text.size();
    }
    if (open)
        line.child(gui::AnyElement(std::move(*open)));
}

} // namespace

// The pane's height: the session's terminal height beside the panels, the room above the
// command line and the bottom bar without them.
static float terminal_pane_height(const Ostrel& ostrel)
{
    if (ostrel.panes.layout.panels_visible)
        return ostrel.panes.layout.terminal_height;
    float toolbar = chrome::toolbar_height(ostrel.settings.settings.toolbar.display, false);
    return std::max(terminal_row_height + 2 * terminal_padding_y, ostrel.content.height - 80 - toolbar);
}

constexpr std::string_view terminal_key_context = "TerminalPane";

// Whether a binding gives `keystroke` a command because the terminal pane has the keys: it
// matches the focused path and would not without the pane's context. Keys bound only for the
// window around it still go to the shell.
static bool bound_in_terminal_context(const gui::Keystroke& keystroke, gui::Window& window, gui::App& app)
{
    std::vector<gui::KeyContext> path = window.input().context_stack();
    auto pane = std::find_if(path.rbegin(), path.rend(), [](const gui::KeyContext& c) { return c.contains(terminal_key_context); });
    if (pane == path.rend())
        return false;
    const gui::Keymap& keymap = app.keymap();
    if (keymap.actions_for(std::span(&keystroke, 1), path).empty())
        return false;
    path.erase(std::next(pane).base(), path.end());
    return keymap.actions_for(std::span(&keystroke, 1), path).empty();
}

// The pane itself: the shown terminal's grid with its keys, wheel and links.
static gui::AnyElement render_terminal_pane(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    terminal::TerminalSession* session = selected_terminal(ostrel);
    auto weak = cx.weak_entity();
    gui::Div grid = gui::div();
    grid.id("terminal-grid").flex_col().flex_1().min_h(px(0)).min_w(px(0)).overflow_hidden().padding_x(px(terminal_padding_x))
        .padding_y(px(terminal_padding_y)).font_family("DejaVu Sans Mono").text_size(px(terminal_font_size))
        .text_color(gui::rgb(terminal::default_foreground)).bg(gui::rgb(terminal::default_background));
    gui::Div pane = gui::div();
    pane.id("terminal").key_context(terminal_key_context).track_focus(terminal_focus(ostrel, cx));
    pane.flex_col().h(px(terminal_pane_height(ostrel))).flex_shrink_0();
    if (!session) {
        const auto& theme = ui_components::theme::Theme::global(cx.app());
        grid.child(gui::AnyElement(gui::div().id("terminal-empty").text_color(theme.color(ui_components::theme::ColorSlot::MutedForeground))
                                       .child(std::string("No shell running"))));
        return gui::AnyElement(std::move(pane).child(gui::AnyElement(std::move(grid))));
    }
    struct Grid {
        std::vector<std::vector<CellRun>> rows;
        int columns { 0 };
        int row_count { 0 };
    };
    Grid grid_now = session->with_screen([](const terminal::TerminalScreen& term) {
        Grid g;
        g.columns = term.columns();
        g.row_count = term.rows();
        for (int row = 0; row < term.rows(); ++row)
            g.rows.push_back(row_runs(term, row));
        return g;
    });
    std::uint64_t id = session->id();
    const bool control = window.input().modifiers().control;
    ostrel.terminals.links_underlined = control;
    for (std::size_t i = 0; i < grid_now.rows.size(); ++i) {
        gui::Div line = gui::div();
        line.id(gui::ElementId("terminal-row", static_cast<std::int64_t>(i))).flex_row().h(px(terminal_row_height))
            .flex_shrink_0().whitespace_nowrap();
        if (grid_now.rows[i].empty())
            line.child(std::string(" "));
        const std::vector<TerminalLink>* links = terminal_links_of_row(ostrel, id, i);
        fill_terminal_row(line, std::move(grid_now.rows[i]), links ? *links : std::vector<TerminalLink> {}, i, control,
                          ostrel.terminals.extension.links.hovered, weak);
        grid.child(gui::AnyElement(std::move(line)));
    }
    // The grid follows the pane: as many columns as the width holds, as many rows as its
    // height, given to the program (SIGWINCH) after the frame.
    float char_width = 8;
    {
        gui::TextSystem& text = window.text_system();
        gui::FontDescriptor font;
        font.family = "DejaVu Sans Mono";
        if (auto advance = text.advance(text.resolve_font(font), px(terminal_font_size), U'M'))
            char_width = std::max(1.0f, advance->value);
    }
    grid.on_prepaint([weak, id, char_width, rows_now = grid_now.row_count, columns_now = grid_now.columns](
                         gui::Bounds<gui::Pixels> bounds, gui::Window& w, gui::App&) {
        // The wheel over the pane moves the view through the scroll-back.
        w.input().on_mouse_event([weak, bounds](const gui::PlatformInput& input, gui::DispatchContext& dispatch) {
            const auto* wheel = std::get_if<gui::ScrollWheelEvent>(&input);
            if (!wheel || dispatch.phase() != gui::DispatchPhase::Bubble || !dispatch.app() || !bounds.contains(wheel->position))
                return;
            int lines = terminal::wheel_lines(wheel->delta.to_pixels(px(terminal_row_height)).y.value);
            dispatch.stop_propagation();
            if (auto strong = weak.upgrade())
                strong->update(*dispatch.app(), [&](Ostrel& self, gui::Context<Ostrel>& c) {
                    if (terminal::TerminalSession* now = selected_terminal(self); now && lines != 0) {
                        now->scroll_lines(lines);
                        redraw_terminal_pane(self, c);
                    }
                });
        });
        int columns = std::clamp(static_cast<int>((bounds.size.width.value - 2 * terminal_padding_x) / char_width), 2, 1000);
        int rows = std::clamp(static_cast<int>((bounds.size.height.value - 2 * terminal_padding_y) / terminal_row_height), 1, 500);
        if (rows == rows_now && columns == columns_now)
            return;
        w.on_next_frame([weak, id, rows, columns](gui::Window&, gui::App& app) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                    if (terminal::TerminalSession* now = selected_terminal(self); now && now->id() == id) {
                        now->resize(rows, columns);
                        c.notify();
                    }
                });
        });
    });
    gui::Div keyed = std::move(pane).on_key_down([weak](const gui::KeyDownEvent& event, gui::DispatchContext& dc) {
        // A key bound for the pane's own context runs its command instead of reaching the shell.
        if (dc.window() && dc.app() && bound_in_terminal_context(event.keystroke, *dc.window(), *dc.app()))
            return;
        bool used = false;
        if (auto strong = weak.upgrade(); strong && dc.window() && dc.app())
            strong->update(*dc.app(), [&](Ostrel& self, gui::Context<Ostrel>& c) {
                used = terminal_key(self, event.keystroke, *dc.window(), c);
            });
        if (used)
            dc.stop_propagation();
    });
    return gui::AnyElement(std::move(keyed).child(gui::AnyElement(std::move(grid))));
}

gui::AnyElement TerminalPaneView::render(gui::Window& window, gui::Context<TerminalPaneView>& cx)
{
    auto strong = m_ostrel.upgrade();
    if (!strong)
        return gui::AnyElement(gui::div());
    return strong->update(cx.app(), [&](Ostrel& self, gui::Context<Ostrel>& c) { return render_terminal_pane(self, window, c); });
}

std::optional<gui::AnyElement> render_terminal_row(Ostrel& ostrel, gui::Window&, gui::Context<Ostrel>& cx)
{
    if (!terminal_shown(ostrel))
        return std::nullopt;
    auto& view = ostrel.terminals.view;
    if (!view)
        view = cx.app().new_entity<TerminalPaneView>([weak = cx.weak_entity()](auto&) { return TerminalPaneView(weak); });
    return gui::child_element(gui::AnyView(*view));
}

void redraw_terminal_pane(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    if (ostrel.terminals.view)
        cx.notify(ostrel.terminals.view->id());
    else
        cx.notify();
}

void render_terminal_pane_in_frame(Ostrel& ostrel, gui::Window& window)
{
    if (ostrel.terminals.view)
        window.render_view_in_frame(ostrel.terminals.view->id());
}

void redraw_links_on_ctrl(gui::Div& root, gui::Context<Ostrel>& cx)
{
    std::move(root).on_modifiers_changed(
        [weak = cx.weak_entity()](const gui::ModifiersChangedEvent& event, gui::DispatchContext& dc) {
            auto strong = weak.upgrade();
            if (!strong || !dc.app())
                return;
            strong->update(*dc.app(), [&](Ostrel& self, gui::Context<Ostrel>& c) {
                const TerminalWindow& t = self.terminals;
                if (terminal_shown(self) && event.modifiers.control != t.links_underlined && !t.extension.links.rows.empty())
                    redraw_terminal_pane(self, c);
            });
        },
        gui::DispatchPhase::Capture);
}

std::vector<terminal::EnvironmentMutator> extension_terminal_mutators(const Ostrel& ostrel)
{
    std::vector<terminal::EnvironmentMutator> out;
    for (const auto& environment : ostrel.terminals.extension.environments)
        if (!environment.host.expired())
            out.insert(out.end(), environment.values.begin(), environment.values.end());
    return out;
}

} // namespace app::window
