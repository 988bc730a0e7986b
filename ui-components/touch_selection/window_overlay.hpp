// The window's touch-selection overlay: while the window's text selection shows touch
// handles and asks for its menu, an edit menu (Copy, Select All) beside the selection. The
// handles themselves are painted, and dragged, by the selectable texts that hold the
// selection. One overlay per window, made by the window state's layer factory; it renders
// again whenever the window's selection changes.
#pragma once

#include <optional>

#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/subscription.hpp"
#include "ui-base/selection/text_selection.hpp"
#include "ui-components/touch_selection/overlay_builder.hpp"

namespace ui_components::touch_selection {

// The touch state of a window selection's handle report.
std::optional<TouchState> touch_state_of(const std::optional<ui_base::text_selection::HandleInfo>& info);

class WindowTouchSelectionOverlay {
public:
    WindowTouchSelectionOverlay(gui::Window& window, gui::Context<WindowTouchSelectionOverlay>& cx);
    gui::AnyElement render(gui::Window& window, gui::Context<WindowTouchSelectionOverlay>& cx);

private:
    // The window's selection lives as long as the window; the overlay keeps it.
    std::optional<gui::Entity<ui_base::text_selection::WindowSelectionState>> m_selection;
    std::optional<gui::Subscription> m_observer;
    // What the last render showed: a selection change that leaves it as it was renders
    // nothing again (the window's selection changes with every press and drag).
    std::optional<TouchState> m_shown;
};

} // namespace ui_components::touch_selection
