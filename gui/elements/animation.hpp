// Animated elements and easing curves. `with_animation(id, element, animation, fn)` calls
// `fn(element, eased progress)` each frame until the animation ends (or forever when it
// repeats); its start time lives in element state under the id. Under reduced motion, or with
// animations switched off (AnimationSettings), elements show their end state at once.
#pragma once

#include <functional>
#include <utility>

#include "base/result.hpp"
#include "gui/element.hpp"
#include "gui/time.hpp"

namespace gui {

// Maps linear progress 0..1 to eased progress; input outside 0..1 is clamped first.
class Easing {
public:
    static Easing linear();
    // A cubic Bézier from (0, 0) to (1, 1); x of both control points must lie in 0..1.
    static base::Result<Easing> cubic_bezier(float x1, float y1, float x2, float y2);
    static Easing custom(std::function<float(float)> fn);
    // The curves views use: things appearing, leaving, and moving.
    static Easing enter();
    static Easing exit();
    static Easing move();
    // 1 − (1 − t)⁴
    static Easing ease_out_quart();

    float sample(float t) const;

private:
    std::function<float(float)> m_fn;
};

struct Animation {
    Duration duration { std::chrono::milliseconds(200) };
    Easing easing { Easing::linear() };
    bool repeats { false };

    Animation&& repeat() &&
    {
        repeats = true;
        return std::move(*this);
    }
    Animation&& with_easing(Easing e) &&
    {
        easing = std::move(e);
        return std::move(*this);
    }
};

class AnimationElement : public Element {
public:
    using Animator = std::function<AnyElement(AnyElement, float)>;
    AnimationElement(ElementId id, AnyElement child, Animation animation, Animator animator);

    const ElementId* element_id() const override { return &m_id; }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<Pixels> bounds, Window& window, App& app) override;
    void paint(Bounds<Pixels> bounds, Window& window, App& app) override;

private:
    ElementId m_id;
    AnyElement m_child;
    Animation m_animation;
    Animator m_animator;
};

template <typename F>
AnimationElement with_animation(ElementId id, AnyElement child, Animation animation, F fn)
{
    return AnimationElement(std::move(id), std::move(child), std::move(animation),
        [fn = std::move(fn)](AnyElement e, float delta) { return into_any_element(fn(std::move(e), delta)); });
}

} // namespace gui
