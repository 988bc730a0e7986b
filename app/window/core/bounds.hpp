// Where a new window appears: its bounds against the displays (the saved placement's
// display, else the primary one), its minimum size and whether it opens maximized.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "app/state/window_session.hpp"
#include "gui/geometry.hpp"
#include "gui/platform_services.hpp"

namespace app::window {

inline constexpr float default_window_width = 1200;
inline constexpr float default_window_height = 800;
inline constexpr float default_display_share = 0.9f;
inline constexpr float minimum_window_width = 700;
inline constexpr float minimum_window_height = 420;

struct WindowBoundsChoice {
    gui::Bounds<gui::Pixels> bounds;
    gui::Size<gui::Pixels> minimum_size;
    bool maximized { false };
    // The display the window is placed on; none when no display was known.
    std::optional<std::uint32_t> display;
};

// `placement` is the sanitised saved placement (or none). `primary_again` asks the
// platform once more for the primary display when the list was empty.
WindowBoundsChoice choose_window_bounds(const std::vector<gui::PlatformDisplay>& displays,
    const std::optional<state::WindowPlacement>& placement,
    const std::function<std::optional<gui::PlatformDisplay>()>& primary_again);

} // namespace app::window
