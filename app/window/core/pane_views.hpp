// The window's panes, its bottom bar and the running operation's dialog as views of their
// own. The window object keeps the state; each of these views renders its part of it, so a
// change that concerns one part (a pane's cursor, marks or wheel; a progress report) redraws
// that part alone while the rest keeps its last frame's output. A notify of the window object
// itself still redraws all of them (`Ostrel::render` passes it on), so a change made anywhere
// else in the window can never leave a part showing old state.
#pragma once

#include <cstddef>

#include "gui/element.hpp"
#include "gui/entity.hpp"
#include "gui/forward.hpp"

namespace app::window {

class Ostrel;

// One pane: its tab bar and the active tab's body (a file panel or a settings page).
class PaneView {
public:
    PaneView(gui::WeakEntity<Ostrel> ostrel, std::size_t pane)
        : m_ostrel(std::move(ostrel))
        , m_pane(pane)
    {
    }
    gui::AnyElement render(gui::Window& window, gui::Context<PaneView>& cx);
    std::size_t pane() const { return m_pane; }

private:
    gui::WeakEntity<Ostrel> m_ostrel;
    std::size_t m_pane;
};

// A part of the window drawn from the window object's state alone: the toolbar row (it
// follows the active pane), the bottom bar (the status text and the terminal buttons) or
// the running operation's progress dialog, whose reports redraw it alone.
enum class WindowPart { Toolbar, BottomBar, OperationDialog };

class WindowPartView {
public:
    WindowPartView(gui::WeakEntity<Ostrel> ostrel, WindowPart part)
        : m_ostrel(std::move(ostrel))
        , m_part(part)
    {
    }
    gui::AnyElement render(gui::Window& window, gui::Context<WindowPartView>& cx);

private:
    gui::WeakEntity<Ostrel> m_ostrel;
    WindowPart m_part;
};

} // namespace app::window
