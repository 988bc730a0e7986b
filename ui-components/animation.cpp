/*
 * Computes the numbers behind the controls' motion from a progress of 0 to 1: the easing curve,
 * the tweened style values and the two loading frames built on that curve.
 */
#include "ui-components/animation.hpp"

#include <algorithm>

#include "gui/elements/div.hpp"
#include "ui-base/float_order.hpp"

namespace ui_components {

float ease_in_out(float t)
{
    if (t < 0.5f)
        return 2 * t * t;
    // Both branches give 0.5 at t = 0.5, so the curve has no jump.
    float u = 2 - 2 * t;
    return 1 - u * u / 2;
}

void apply_tweens(gui::StyleRefinement& style, const std::vector<Tween>& tweens, float p)
{
    for (const Tween& tween : tweens) {
        float v = (tween.to - tween.from) * p + tween.from;
        switch (static_cast<TweenProperty>(tween.property)) {
        case TweenProperty::Left: style.inset.left = gui::px(v); break;
        case TweenProperty::Opacity: style.opacity = v; break;
        case TweenProperty::Width: style.size.width = gui::px(v); break;
        case TweenProperty::Height: style.size.height = gui::px(v); break;
        case TweenProperty::Top:
        default: style.inset.top = gui::px(v); break;
        }
    }
}

LoadingBarInsets progress_loading_frame(float p)
{
    float trail = p <= 0.5f ? 0 : ease_in_out(ui_base::clamp((p - 0.5f) * 2, 0.0f, 1.0f));
    return { ease_in_out(1 - p), trail };
}

ArcSpan circle_loading_frame(float p)
{
    // The start waits until halfway, then catches up: p = 0.75 gives an arc from 50 to 87.5.
    return { ease_in_out(ui_base::clamp((p - 0.5f) * 2, 0.0f, 1.0f)) * 100, ease_in_out(p) * 100 };
}

} // namespace ui_components
