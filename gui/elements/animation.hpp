// Animated elements. `with_animation(id, element, animation, fn)` calls `fn(element, eased
// progress)` each frame until the animation ends (or forever when it repeats); its start time
// lives in element state under the id. Under reduced motion, or with animations switched off
// (AnimationSettings), elements show their end state at once. Easing curves belong to the
// theme above us; an animation takes any function of progress 0..1.
#pragma once

#include <functional>
#include <utility>

#include "gui/element.hpp"
#include "gui/time.hpp"

namespace gui {

struct Animation {
    Duration duration { std::chrono::milliseconds(200) };
    // Progress 0..1 in, eased progress out; none is linear.
    std::function<float(float)> easing {};
    bool repeats { false };

    Animation&& repeat() &&
    {
        repeats = true;
        return std::move(*this);
    }
    Animation&& with_easing(std::function<float(float)> e) &&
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
