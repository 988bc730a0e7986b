#include "ui-components/popover.hpp"

namespace ui_components {

void popover_style(gui::StyleRefinement& style, const theme::Theme& theme, float strength)
{
    using theme::ColorSlot;
    style.background = theme.fill(ColorSlot::PopoverBackground).background;
    style.text.color = theme.color(ColorSlot::PopoverForeground);
    gui::Length r = gui::px(theme.radius);
    style.corner_radii = { r, r, r, r };
    gui::Hsla border = theme.color(ColorSlot::Border);
    style.box_shadows = {
        { .color = border.with_alpha(border.a * strength), .offset = {}, .blur_radius = gui::px(0), .spread_radius = gui::px(1) },
        { .color = gui::black().with_alpha(0.1f * strength), .offset = { gui::px(0), gui::px(4) }, .blur_radius = gui::px(3),
            .spread_radius = gui::px(-1) },
        { .color = gui::black().with_alpha(0.1f * strength), .offset = { gui::px(0), gui::px(2) }, .blur_radius = gui::px(2),
            .spread_radius = gui::px(-2) },
    };
}

} // namespace ui_components
