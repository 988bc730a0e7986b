// Keeps keyboard focus inside a modal overlay. An overlay wraps its container in a FocusTrap,
// which registers itself in the application-wide FocusTrapManager each time it is laid out;
// Tab and Shift-Tab then go through `move_focus`, which keeps focus among the tab stops of
// the innermost trap that holds it, wrapping around inside it. `evict_focus` pushes focus
// out of regions that must not hold it (dialogs animating out). Used by the window root,
// the dialog and sheet primitives and the window state's layers.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "gui/element.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"

#include <functional>
#include "gui/focus.hpp"

namespace gui {
class App;
class Window;
} // namespace gui

namespace ui_base::focus_trap {

struct FocusTrapManager {
    // By the trap's global element id.
    std::unordered_map<std::string, gui::WeakFocusHandle> traps;
};

enum class Direction { Next, Previous };

// A container that keeps focus inside itself; styles and children go to the container.
class FocusTrap : public gui::Element, public gui::Styled<FocusTrap> {
public:
    FocusTrap(gui::Div container, gui::ElementId id, gui::FocusHandle focus);

    FocusTrap&& child(gui::AnyElement child) &&;
    // Adds input (key context, listeners) to the container's own dispatch node.
    FocusTrap&& input(std::function<void(gui::Interactive&)> configure) &&;
    gui::StyleRefinement& style() { return m_container.style(); }

    const gui::ElementId* element_id() const override { return &m_id; }
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;

private:
    gui::Div m_container;
    gui::AnyElement m_element;
    gui::ElementId m_id;
    gui::FocusHandle m_focus;
    std::function<void(gui::Interactive&)> m_input;
};

// Tab or Shift-Tab, kept inside the innermost trap that holds the focus.
void move_focus(gui::Window& window, gui::App& app, Direction direction);
// Moves focus out of every region in `handles`; clears it when every tab stop lies inside.
void evict_focus(gui::Window& window, gui::App& app, std::vector<gui::FocusHandle> handles);

// Records the trap under `global_id` and drops the entries of overlays that are gone.
void register_trap(gui::App& app, const std::string& global_id, const gui::FocusHandle& focus);

} // namespace ui_base::focus_trap
