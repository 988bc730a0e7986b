// The look of floating surfaces (popovers, popup menus, list popups): the popover colours,
// the theme's corner radius, a 1 px ring in the border colour and two soft shadows, whose
// strength the list popup's entry animation scales.
#pragma once

#include "gui/style.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components {

// `strength` scales the alpha of the ring and both shadows (1 at rest).
void popover_style(gui::StyleRefinement& style, const theme::Theme& theme, float strength = 1);

} // namespace ui_components
