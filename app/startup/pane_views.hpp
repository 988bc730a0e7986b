// The window's panes, its toolbar and its bottom bar as views of their own. The window object keeps
// the state; each of these views renders its part of it, so a change that concerns one
// pane (its cursor, its marks, its wheel) redraws that pane alone while the other pane
// and the chrome keep their last frame's output. A notify of the window object itself
// still redraws all of them (`Ostrel::render` marks them), so a change made anywhere
// else in the window can never leave a pane showing old state.
#pragma once

#include <cstddef>

#include "gui/element.hpp"
#include "gui/entity.hpp"
#include "gui/forward.hpp"

namespace app::startup {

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

// The bottom bar: the status text and the terminal buttons.
class BottomBarView {
public:
    explicit BottomBarView(gui::WeakEntity<Ostrel> ostrel)
        : m_ostrel(std::move(ostrel))
    {
    }
    gui::AnyElement render(gui::Window& window, gui::Context<BottomBarView>& cx);

private:
    gui::WeakEntity<Ostrel> m_ostrel;
};

// The context toolbar: its enabled states follow the active pane, so a change of a pane
// redraws it too (`Ostrel::redraw_pane`).
class ToolbarView {
public:
    explicit ToolbarView(gui::WeakEntity<Ostrel> ostrel)
        : m_ostrel(std::move(ostrel))
    {
    }
    gui::AnyElement render(gui::Window& window, gui::Context<ToolbarView>& cx);

private:
    gui::WeakEntity<Ostrel> m_ostrel;
};

} // namespace app::startup
