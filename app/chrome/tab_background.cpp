/*
 * Traces a tab's outline from its rectangle and paints it into the window's scene. The painting
 * function first derives one adjusted rectangle from the tab and the optional viewport, then
 * traces it twice, closed for the fill and open for the stroke, so that both follow the same
 * curve. The stroke goes in last, so the fill does not cover its inner half.
 */
#include "app/chrome/tab_background.hpp"

#include <algorithm>
#include <cmath>

#include "gui/scene.hpp"
#include "gui/window.hpp"

namespace app::chrome {

using gui::px;

namespace {

gui::Point<gui::Pixels> at(float x, float y) { return { px(x), px(y) }; }

} // namespace

void build_tab_shape(gui::PathBuilder& path, gui::Bounds<gui::Pixels> rect, StraightLeft straight_left)
{
    float x = rect.origin.x.value;
    float y = rect.origin.y.value;
    float height = rect.size.height.value;
    // A 30 px high shape gets 7, a 10 px high one 5; half the height at most leaves room for the
    // lower and the upper curve on one side.
    float r = std::min(height / 2, 7.0f);
    float bottom = y + height;
    float right = x + rect.size.width.value;
    bool straight = straight_left == StraightLeft::Yes;
    float left = straight ? x : x + r;
    path.move_to(at(x, bottom));
    if (!straight)
        path.quad_to(at(x + r, bottom), at(x + r, bottom - r));
    path.line_to(at(left, y + r));
    path.quad_to(at(left, y), at(left + r, y));
    path.line_to(at(right - 2 * r, y));
    path.quad_to(at(right - r, y), at(right - r, y + r));
    path.line_to(at(right - r, bottom - r));
    path.quad_to(at(right - r, bottom), at(right, bottom));
}

void paint_tab_background(TabBackground background, gui::Bounds<gui::Pixels> tab, gui::Window& window)
{
    float x = tab.origin.x.value;
    float y = tab.origin.y.value;
    float width = tab.size.width.value;
    float height = tab.size.height.value;
    float right = x + width;
    StraightLeft straight = StraightLeft::No;
    gui::Bounds<gui::Pixels> shape;
    if (background.viewport) {
        gui::Bounds<gui::Pixels> v = background.viewport->bounds();
        float vx = v.origin.x.value;
        straight = std::fabs(x - vx) < 0.01f ? StraightLeft::Yes : StraightLeft::No;
        // Keeps the line at least 1 px inside the viewport's left edge; a tab scrolled out to the
        // left has its right edge before that point and gets no line.
        float line_left = std::max(x, vx + 1);
        if (line_left < right)
            window.paint_quad(gui::Quad { .bounds = { at(line_left, y + height - 1), { px(right - line_left), px(1) } },
                                          .background = gui::Fill(background.fill) });
        // A 1 px stroke is centred on its path, so the half pixel makes it cover one whole pixel
        // column instead of two halves.
        float left = straight == StraightLeft::Yes ? x + 0.5f : x;
        shape = { at(left, y + 0.5f), { px(right - left), px(height - 1) } };
    } else {
        shape = { at(x, y + 0.5f), { px(width), px(height - 1.5f) } };
    }
    gui::PathBuilder fill;
    build_tab_shape(fill, shape, straight);
    // Only the fill is closed; the stroked path stays open, so no outline runs along the bottom.
    fill.close();
    window.scene().insert(fill.fill(background.fill));
    if (background.outlined) {
        gui::PathBuilder outline;
        build_tab_shape(outline, shape, straight);
        window.scene().insert(outline.stroke(px(1), background.outline));
    }
    background.viewport.reset();
}

} // namespace app::chrome
