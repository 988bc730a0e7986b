/*
 * Runs a child through an animator function with a progress from 0 to 1, worked out anew in each
 * request_layout. The start time lives in element state under the global id, so it outlasts the
 * element, which is built again every frame. Prepaint and paint just pass through to whatever
 * child the animator returned.
 */
#include "gui/elements/animation.hpp"

#include <algorithm>
#include <cmath>

#include "gui/context.hpp"
#include "gui/window.hpp"

namespace gui {

namespace {

struct AnimationState {
    Instant start;
};

} // namespace

AnimationElement::AnimationElement(ElementId id, AnyElement child, Animation animation, Animator animator)
    : m_id(std::move(id))
    , m_child(std::move(child))
    , m_animation(std::move(animation))
    , m_animator(std::move(animator))
{
}

LayoutId AnimationElement::request_layout(Window& window, App& app)
{
    Instant now = window.frame_time();
    // The first frame under an id stores its own time; later frames read that one back, so a
    // changed id starts the animation over.
    Instant start = window.with_element_state<AnimationState>(
        window.global_id(), [&] { return AnimationState { now }; }, [](AnimationState& s) { return s.start; });
    const AnimationSettings* settings = app.try_get<AnimationSettings>();
    // Reduced motion: one-shot animations end at once, repeating ones rest at their start.
    bool enabled = (!settings || settings->enabled) && !app.reduced_motion();
    float progress = m_animation.repeats && app.reduced_motion() ? 0 : 1;
    if (enabled) {
        // At least one tick, so that a zero duration does not divide by zero.
        double total = static_cast<double>(std::max<Duration::rep>(1, m_animation.duration.count()));
        double elapsed = static_cast<double>((now - start).count()) / total;
        if (m_animation.repeats) {
            // Keeps the fraction of the current round: 2.25 durations after the start gives 0.25.
            progress = static_cast<float>(elapsed - std::floor(elapsed));
            window.request_animation_frame();
        } else {
            progress = static_cast<float>(std::min(1.0, elapsed));
            if (progress < 1)
                window.request_animation_frame();
        }
    }
    progress = std::clamp(progress, 0.0f, 1.0f);
    // Only the input of the easing is clamped; its result may leave 0..1.
    float eased = m_animation.easing ? m_animation.easing(progress) : progress;
    m_child = m_animator(std::move(m_child), eased);
    return m_child.request_layout(window, app);
}

void AnimationElement::prepaint(Bounds<Pixels>, Window& window, App& app) { m_child.prepaint(window, app); }

void AnimationElement::paint(Bounds<Pixels>, Window& window, App& app) { m_child.paint(window, app); }

} // namespace gui
