// The geometry of a file-manager window's root: the content area inside the decorations,
// the widths of the two panes around the splitter, and the splitter's drag with its snap
// to the middle and the 260 px minimum per pane. Pure arithmetic, recomputed every frame;
// `render_panels_row` lays the two panes and the splitter out from it.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include "gui/element.hpp"
#include "gui/forward.hpp"
#include "gui/geometry.hpp"

namespace app::chrome {

inline constexpr float pane_minimum_width = 260;
inline constexpr float panels_row_padding = 4;
inline constexpr float splitter_width = 9;
inline constexpr float splitter_snap_distance = 8;
inline constexpr float own_title_bar_height = 34;
inline constexpr float default_frame_inset = 20;

struct ContentBounds {
    float left { 0 };
    float top { 0 };
    float width { 0 };
    float height { 0 };
    bool operator==(const ContentBounds&) const = default;
};

// What the window's decorations take: nothing with server-side decorations; with
// client-side ones the frame inset plus 1 px on every edge not tiled to the screen, and
// the window's own title bar on top.
struct DecorationState {
    bool client_side { false };
    // Top, right, bottom, left.
    std::array<bool, 4> tiled { false, false, false, false };
    std::optional<float> frame_inset {};
    bool own_title_bar { false };
};

ContentBounds window_content_bounds(gui::Size<gui::Pixels> viewport, const DecorationState& decorations);

struct PaneWidths {
    float left { 0 };
    float right { 0 };
};

// Each pane keeps 260 px while the window is wide enough; a narrow window halves what it has.
PaneWidths panel_widths(float content_width, float split);

// The split a splitter drag to `pointer_x` asks for; none when the window is too narrow
// for two minimum panes.
std::optional<float> split_for_drag(float pointer_x, const ContentBounds& content);

// The payload of a splitter drag; the pointer position is all the drop side reads.
struct PanelResize {};

struct PanelsRowHandlers {
    // A drag of the splitter moved to this window x, with the primary button held.
    std::function<void(float pointer_x, gui::Window&, gui::App&)> drag;
    std::function<void(gui::Window&, gui::App&)> double_click;
};

// The panels row: pane 0, the splitter, pane 1.
gui::AnyElement render_panels_row(gui::AnyElement left, gui::AnyElement right, const PanelsRowHandlers& handlers,
                                  gui::Window& window, gui::App& app);

} // namespace app::chrome
