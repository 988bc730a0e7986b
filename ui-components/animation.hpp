// The motion helpers of the controls: the quadratic ease-in-out curve, tweens that move style
// properties in a straight line while an animation runs (the tooltip's enter and slide), and
// the frames of the spinner and of the progress indicators' loading states.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/element.hpp"
#include "gui/elements/animation.hpp"
#include "gui/elements/div.hpp"
#include "gui/style.hpp"

namespace ui_components {

// 2t² below one half, 1 − (2 − 2t)²/2 from there.
float ease_in_out(float t);

enum class TweenProperty : std::uint32_t { Top = 0, Left = 1, Opacity = 2, Width = 3, Height = 4 };

struct Tween {
    std::uint32_t property { 0 }; // a TweenProperty; any other value moves the top inset
    float from { 0 };
    float to { 0 };
};

using TweenList = std::shared_ptr<const std::vector<Tween>>;

// Writes every tween's value at eased progress `p` into `style`; later tweens of one property win.
void apply_tweens(gui::StyleRefinement& style, const std::vector<Tween>& tweens, float p);

// Wraps `element` in an animation whose animator `fn(E&, p)` changes a fresh copy each frame.
template <typename E, typename F>
gui::AnimationElement animate_styled(E element, gui::ElementId id, gui::Animation animation, F fn)
{
    auto shared = std::make_shared<E>(std::move(element));
    return gui::AnimationElement(std::move(id), gui::AnyElement(gui::div()), std::move(animation),
        [shared, fn = std::move(fn)](gui::AnyElement, float p) {
            E copy = std::move(*shared);
            fn(copy, p);
            return gui::into_any_element(std::move(copy));
        });
}

// Wraps a styled element (anything with `style()`) in an animation that applies the tweens.
template <typename E>
gui::AnimationElement animate_tweens(E element, gui::ElementId id, gui::Animation animation, TweenList tweens)
{
    return animate_styled(std::move(element), std::move(id), std::move(animation),
        [tweens](E& e, float p) { apply_tweens(e.style(), *tweens, p); });
}

// Insets of the loading bar as fractions of the track: `lead` from the far edge, `trail`
// from the leading edge.
struct LoadingBarInsets {
    float lead { 0 };
    float trail { 0 };
};
LoadingBarInsets progress_loading_frame(float p);

// Start and end percentages of the progress circle's loading arc.
struct ArcSpan {
    float start { 0 };
    float end { 0 };
};
ArcSpan circle_loading_frame(float p);

} // namespace ui_components
