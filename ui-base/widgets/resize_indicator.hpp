// The look of a resize handle between two panes: a one-pixel line with a pill that grows and
// brightens with the handle's level (0 hidden, then approach, hover, drag as the owner
// decides), its length and opacity animated under the handle's element id.
#pragma once

#include <cstdint>
#include <optional>

#include "gui/element.hpp"

namespace gui {
class App;
class Window;
}

namespace ui_base::resizable {

struct IndicatorTarget {
    float length { 0 };
    float opacity { 0 };
    bool operator==(const IndicatorTarget&) const = default;
};

// Length and opacity the indicator heads for at a level (levels above 3 count as 3).
IndicatorTarget indicator_target(std::uint8_t level);

// The pill drawn for a displayed length and opacity: none at 0.5 px or less; the opacity
// clamped to 0..1 (an easing may overshoot); square ends when the theme's radius is 0.
struct IndicatorBar {
    float length { 0 };
    float opacity { 0 };
    float corner_radius { 0 };
    bool operator==(const IndicatorBar&) const = default;
};
std::optional<IndicatorBar> indicator_bar(float length, float opacity, float theme_radius);

// Renders one handle. `line_vertical` is true between side-by-side panes; placement 2 returns
// the line as a plain child, any other value wraps it to lie above the sibling content.
gui::AnyElement render_resize_indicator(const gui::ElementId& handle, bool line_vertical, std::uint8_t placement,
                                        std::uint8_t level, gui::Window& window, gui::App& app);

} // namespace ui_base::resizable
