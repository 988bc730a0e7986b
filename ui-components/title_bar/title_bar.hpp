// The program's own window decorations: the 34-pixel title bar (window buttons, drag to move,
// double-click to maximise, right-click for the window menu) that the window chrome builds
// every frame, and the window border that every window state wraps around the whole window
// (rounded frame, drop shadow, resize handles). With server-side decorations both step aside.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/elements/div.hpp"
#include "gui/forward.hpp"
#include "gui/platform.hpp"

namespace ui_components::title_bar {

// Each corner gets the theme's window radius unless an edge meeting there is tiled; none at
// all with server-side decorations. Order: top-left, top-right, bottom-right, bottom-left.
gui::Corners<gui::Pixels> window_corner_radii(const gui::WindowDecorationsState& decorations, float radius);
// What the border's shadow margin takes from each edge: nothing with server-side decorations,
// on a tiled edge, or anywhere once every edge is tiled.
gui::Edges<gui::Pixels> window_border_insets(const gui::WindowDecorationsState& decorations, float shadow_size);

enum class ControlIcon : std::uint8_t { Minimize = 0, Restore = 1, Maximize = 2, Close = 3 };

class TitleBar {
public:
    using CloseHandler = std::shared_ptr<std::function<void(gui::Window&, gui::App&)>>;

    TitleBar() = default;
    TitleBar&& child(gui::AnyElement element) &&;
    TitleBar&& suffix(gui::AnyElement element) &&;
    TitleBar&& style(gui::StyleRefinement style) &&;
    TitleBar&& on_close_window(std::function<void(gui::Window&, gui::App&)> handler) &&;

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    std::vector<gui::AnyElement> m_children;
    std::optional<gui::AnyElement> m_suffix;
    gui::StyleRefinement m_style;
    CloseHandler m_on_close;
};

// What a pending press on free title-bar space may become.
struct TitleBarState {
    bool should_move { false };
};

// The resize handle rectangles, in the content's coordinates, of the untiled edges.
struct ResizeHandle {
    gui::ResizeEdge edge;
    gui::Bounds<gui::Pixels> bounds;
};
std::vector<ResizeHandle> resize_handles(gui::Size<gui::Pixels> content, gui::Tiling tiling, float band);

class WindowBorder {
public:
    WindowBorder(gui::AnyElement content, float shadow_size = 20, float resize_band = 4);
    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::AnyElement m_content;
    float m_shadow_size;
    float m_resize_band;
};

} // namespace ui_components::title_bar
