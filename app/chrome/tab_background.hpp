// The background of a pane tab: a tab shape with rounded top corners and bottom corners that
// curve outwards along the baseline. The pane's selected tab also gets a 1-pixel outline along
// its flares, sides and top, and a line in its own fill along its bottom edge, so that it
// joins the content below; standing exactly at the left edge of the visible strip, it gets a
// straight left side instead of a left flare.
#pragma once

#include <optional>

#include "gui/color.hpp"
#include "gui/geometry.hpp"
#include "gui/scroll.hpp"

namespace gui {
class PathBuilder;
class Window;
}

namespace app::chrome {

struct TabBackground {
    // The tab strip's scroll area, for the selected tab only.
    std::optional<gui::ScrollHandle> viewport;
    gui::Hsla fill;
    gui::Hsla outline;
    bool outlined { false }; // exactly when `viewport` is given
};

enum class StraightLeft : unsigned char { No, Yes };

// Appends the tab outline of `rect` to `path`, starting with a move and left open: from the
// bottom left corner along the left flare (or straight up), the rounded top corners and the
// right flare down to the bottom right corner. The radius is half the height, 7 at most.
void build_tab_shape(gui::PathBuilder& path, gui::Bounds<gui::Pixels> rect, StraightLeft straight_left);

// Paints the background of the tab at `tab` in this order: the selected tab's bottom line, the
// fill, the selected tab's outline.
void paint_tab_background(TabBackground background, gui::Bounds<gui::Pixels> tab, gui::Window& window);

} // namespace app::chrome
