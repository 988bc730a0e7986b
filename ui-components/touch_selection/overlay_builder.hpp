// The controls of a touch selection, shared by inputs and the window's text selection: the
// selection handles (drawn by whoever owns the selection) and the small edit menu next to
// the selection (a popover row of buttons with separators, above the selection or below it
// where the window leaves no room, painted over the window's content).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.hpp"
#include "gui/geometry.hpp"

namespace gui {
class Window;
class App;
} // namespace gui

namespace ui_components::touch_selection {

// What a touch selection shows: its end carets (window pixels), whether a selection is
// present and whether the menu is asked for.
struct TouchState {
    std::optional<gui::Bounds<gui::Pixels>> start;
    std::optional<gui::Bounds<gui::Pixels>> end;
    bool selection { false };
    bool menu { false };
    bool operator==(const TouchState&) const = default;
};

struct EditMenuItem {
    std::string label;
    std::function<void(gui::Window&, gui::App&)> on_click;
};

// The rectangle the menu is placed against: both carets, grown 12 px up and down to clear
// the handles unless the selection is collapsed; none without carets.
std::optional<gui::Bounds<gui::Pixels>> menu_anchor(const TouchState& state);

// The menu row under `id`, its buttons "touch-edit-item:<index>", placed against `anchor`.
gui::AnyElement edit_menu(gui::ElementId id, std::vector<EditMenuItem> items, gui::Bounds<gui::Pixels> anchor,
    gui::Window& window, gui::App& app);

// Makes the handles element of a selection; none when the owner paints them elsewhere.
using HandlesBuilder = std::function<std::optional<gui::AnyElement>(const TouchState&, gui::Window&, gui::App&)>;

// At most two elements: the handles, then the menu.
std::vector<gui::AnyElement> build_overlay(const std::function<std::optional<TouchState>()>& read,
    std::vector<EditMenuItem> items, const HandlesBuilder& handles, gui::ElementId menu_id, gui::Window& window,
    gui::App& app);

} // namespace ui_components::touch_selection
