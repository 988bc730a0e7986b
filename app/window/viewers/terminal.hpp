// The window's terminal pane: its terminals (`terminal::TerminalSession`), the one shown,
// Toggle Terminal (F12) opening the first in the active pane's folder and giving the focus
// back to the pane when it hides, the grid drawn in "DejaVu Sans Mono" above the bottom bar
// at the session's terminal height, the keys it forwards while it has the focus, and the
// wheel and Shift keys that move its view through the scroll-back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/dispatcher.hpp"
#include "app/terminal/session.hpp"
#include "app/window/viewers/terminal_links.hpp"
#include "app/window/viewers/terminal_profiles.hpp"
#include "base/json.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/entity.hpp"
#include "gui/focus.hpp"
#include "gui/keystroke.hpp"

namespace gui {
class Div;
}

namespace app::hosts {
class HostSink;
}

namespace app::window {

class Ostrel;

// The pane as a view of its own, drawn from the window object's terminals: output of the
// shown terminal, a move through its scroll-back or a link under the pointer redraws the pane
// alone, and the rest of the window keeps its last frame's output. A notify of the window
// object redraws it too (`Ostrel::render` passes it on).
class TerminalPaneView {
public:
    explicit TerminalPaneView(gui::WeakEntity<Ostrel> ostrel)
        : m_ostrel(std::move(ostrel))
    {
    }
    gui::AnyElement render(gui::Window& window, gui::Context<TerminalPaneView>& cx);

private:
    gui::WeakEntity<Ostrel> m_ostrel;
};

// What the extension hosts did with the pane's terminals (extensions/extension_terminals.hpp).
struct ExtensionTerminalState {
    struct Creator {
        std::weak_ptr<hosts::HostSink> host;
        std::uint64_t request { 0 };
    };
    struct Environment {
        std::string extension;
        std::weak_ptr<hosts::HostSink> host;
        std::vector<terminal::EnvironmentMutator> values;
    };
    struct Providers {
        std::weak_ptr<hosts::HostSink> host;
        base::json::Value data;
    };
    struct Sent {
        std::weak_ptr<hosts::HostSink> host;
        base::json::Value snapshot; // with every item's input and events null
    };
    std::map<std::uint64_t, Creator> created; // by terminal id
    std::vector<Environment> environments;
    std::vector<Providers> providers;
    std::vector<Sent> sent;
    std::vector<TerminalProfile> menu; // the profiles the open "New Terminal" menu lists
    TerminalLinkState links;
};

struct TerminalWindow {
    std::vector<std::unique_ptr<terminal::TerminalSession>> sessions;
    std::size_t selected { 0 };
    std::uint64_t next_id { 1 };
    std::optional<gui::FocusHandle> focus;
    ExtensionTerminalState extension;
    // Whether the rows were last drawn with every link underlined (Ctrl held).
    bool links_underlined { false };
    std::optional<gui::Entity<TerminalPaneView>> view;
};

void fill_terminal_entry_points(commands::EntryPoints& entries);
// What new shells of the window take from the extensions' environment collections.
std::vector<terminal::EnvironmentMutator> extension_terminal_mutators(const Ostrel& ostrel);

// Whether the pane is shown: the session's terminal-visible flag, so that the listings' page
// sizes leave its room and the next start shows it again.
bool terminal_shown(const Ostrel& ostrel);
void set_terminal_shown(Ostrel& ostrel, bool shown);

// The window has a terminal: a shell started in the active pane's folder when it had none
// (false, the error shown, when it did not start).
bool ensure_terminal(Ostrel& ostrel);
// Shows the pane (starting a shell when there is none) and gives it the focus, or hides it.
void toggle_terminal(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// A new shell in the active pane's folder, shown with the keys.
void open_new_terminal(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// Shows the pane on terminal `index`, giving it the keys when `focus`.
void show_terminal(Ostrel& ostrel, std::size_t index, bool focus, gui::Window& window, gui::Context<Ostrel>& cx);
// The frame's poll of the terminals' output; true when the shown one changed.
bool take_terminal_output(Ostrel& ostrel);
// Draws the pane again in the next frame, and nothing else of the window.
void redraw_terminal_pane(Ostrel& ostrel, gui::Context<Ostrel>& cx);
// The window object changed: the pane renders in this frame with the rest of the window.
void render_terminal_pane_in_frame(Ostrel& ostrel, gui::Window& window);
// The keystroke as the terminal takes it: its bytes in the emulator's modes.
terminal::TerminalKey terminal_key_of(const gui::Keystroke& keystroke);
// The pane's view in the window's column, none while it is hidden.
std::optional<gui::AnyElement> render_terminal_row(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// Ctrl pressed or released anywhere in the window draws the shown terminal's links again at
// once (all of them are underlined while it is held), not at the next output or pointer move.
void redraw_links_on_ctrl(gui::Div& root, gui::Context<Ostrel>& cx);

} // namespace app::window
