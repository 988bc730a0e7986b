/*
 * Draws a one-pixel line with a pill on it that grows longer and more opaque as the level rises.
 * The level picks a target, two transitions keyed by the handle's id move the length and opacity
 * towards it, and the animated length decides whether a pill is drawn at all. When the level falls
 * to 0 the pill can therefore shrink away rather than vanish at once.
 */
#include "ui-base/widgets/resize_indicator.hpp"

#include <algorithm>

#include "gui/elements/anchored.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-base/motion/transition.hpp"
#include "ui-base/theme/theme.hpp"

namespace ui_base::resizable {

// Levels above 3 count as 3, so 7 gives a length of 44 and an opacity of 0.9.
IndicatorTarget indicator_target(std::uint8_t level)
{
    switch (std::min<std::uint8_t>(level, 3)) {
    case 0: return { 0, 0 };
    case 1: return { 20, 0.35f };
    case 2: return { 28, 0.6f };
    default: return { 44, 0.9f };
    }
}

// A length of 0.5 or less gives no bar. A theme radius of exactly 0 keeps square corners; any
// other becomes 9999, far beyond half the pill's thickness, so the ends are fully round.
std::optional<IndicatorBar> indicator_bar(float length, float opacity, float theme_radius)
{
    if (length <= 0.5f)
        return std::nullopt;
    return IndicatorBar { length, std::clamp(opacity, 0.0f, 1.0f), theme_radius == 0 ? 0.0f : 9999.0f };
}

gui::AnyElement render_resize_indicator(const gui::ElementId& handle, bool line_vertical, std::uint8_t placement,
                                        std::uint8_t level, gui::Window& window, gui::App& app)
{
    using gui::px;
    auto theme = theme::Theme::current_or_default(app);
    const auto& motion = theme.motion.transitions[0];
    // One spec serves both animations, so length and opacity run with the same timing.
    motion::TransitionSpec spec { {}, motion.duration, motion.easing, false };
    IndicatorTarget target = indicator_target(level);
    gui::Pixels length = motion::ValueTransition<gui::Pixels>::animate_to(
        gui::ElementId(handle, motion::resize_indicator_length_id), spec, window, app, px(target.length));
    float opacity = motion::ValueTransition<float>::animate_to(
        gui::ElementId(handle, motion::resize_indicator_opacity_id), spec, window, app, target.opacity);

    gui::Div line = gui::div().flex_none().bg(theme.colors.border);
    line_vertical ? line.w(px(1)).h_full().flex_col() : line.h(px(1)).w_full().flex_row();
    // Centres the pill along the line but starts it at the line's edge across, which is where the
    // -1 px offset below is measured from.
    line.justify_center().items_start();
    if (auto bar = indicator_bar(length.value, opacity, theme.radius.md)) {
        // 3 px across, one pixel to each side of the line it stays centred on.
        gui::Div pill = gui::div().id(gui::ElementId(handle, "indicator")).flex_none().relative().bg(theme.colors.muted_foreground.opacity(bar->opacity));
        line_vertical ? pill.w(px(3)).h(px(bar->length)).left(px(-1)) : pill.h(px(3)).w(px(bar->length)).top(px(-1));
        pill.rounded(px(bar->corner_radius));
        line.child(std::move(pill));
    }
    if (placement == 2)
        return gui::AnyElement(std::move(line));
    return gui::AnyElement(gui::deferred(gui::AnyElement(std::move(line))));
}

} // namespace ui_base::resizable
