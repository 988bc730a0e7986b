#include "gui/elements/animation.hpp"

#include <algorithm>
#include <cmath>

#include "gui/app.hpp"
#include "gui/window.hpp"

namespace gui {

namespace {

// x(t) of a Bézier from 0 to 1 with control values a and b.
float bezier(float t, float a, float b)
{
    float u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

float bezier_slope(float t, float a, float b)
{
    float u = 1 - t;
    return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b);
}

struct AnimationState {
    Instant start;
};

} // namespace

Easing Easing::linear() { return custom([](float t) { return t; }); }

Easing Easing::custom(std::function<float(float)> fn)
{
    Easing e;
    e.m_fn = std::move(fn);
    return e;
}

base::Result<Easing> Easing::cubic_bezier(float x1, float y1, float x2, float y2)
{
    for (float v : { x1, y1, x2, y2 })
        if (!std::isfinite(v))
            return base::fail("easing control points must be finite");
    if (x1 < 0 || x1 > 1 || x2 < 0 || x2 > 1)
        return base::fail("easing control points must have x between 0 and 1");
    return custom([x1, y1, x2, y2](float x) {
        // Newton steps from a good start, then bisection if they stall.
        float t = x;
        for (int i = 0; i < 8; ++i) {
            float err = bezier(t, x1, x2) - x;
            float slope = bezier_slope(t, x1, x2);
            if (std::fabs(err) < 1e-6f)
                return bezier(t, y1, y2);
            if (std::fabs(slope) < 1e-6f)
                break;
            t = std::clamp(t - err / slope, 0.0f, 1.0f);
        }
        float lo = 0, hi = 1;
        t = x;
        for (int i = 0; i < 32; ++i) {
            float v = bezier(t, x1, x2);
            if (std::fabs(v - x) < 1e-6f)
                break;
            (v < x ? lo : hi) = t;
            t = (lo + hi) / 2;
        }
        return bezier(t, y1, y2);
    });
}

Easing Easing::enter() { return *cubic_bezier(0.16f, 1.0f, 0.3f, 1.0f); }
Easing Easing::exit() { return *cubic_bezier(0.4f, 0.0f, 1.0f, 1.0f); }
Easing Easing::move() { return *cubic_bezier(0.2f, 0.0f, 0.0f, 1.0f); }
Easing Easing::ease_out_quart()
{
    return custom([](float t) { return 1 - std::pow(1 - t, 4.0f); });
}

float Easing::sample(float t) const
{
    t = std::isnan(t) ? 0 : std::clamp(t, 0.0f, 1.0f);
    return m_fn ? m_fn(t) : t;
}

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
    Instant start = window.with_element_state<AnimationState>(
        window.global_id(), [&] { return AnimationState { now }; }, [](AnimationState& s) { return s.start; });
    const AnimationSettings* settings = app.try_get<AnimationSettings>();
    // Reduced motion: one-shot animations end at once, repeating ones rest at their start.
    bool enabled = (!settings || settings->enabled) && !app.reduced_motion();
    float progress = m_animation.repeats && app.reduced_motion() ? 0 : 1;
    if (enabled) {
        double total = static_cast<double>(std::max<Duration::rep>(1, m_animation.duration.count()));
        double elapsed = static_cast<double>((now - start).count()) / total;
        if (m_animation.repeats) {
            progress = static_cast<float>(elapsed - std::floor(elapsed));
            window.request_animation_frame();
        } else {
            progress = static_cast<float>(std::min(1.0, elapsed));
            if (progress < 1)
                window.request_animation_frame();
        }
    }
    m_child = m_animator(std::move(m_child), m_animation.easing.sample(progress));
    return m_child.request_layout(window, app);
}

void AnimationElement::prepaint(Bounds<Pixels>, Window& window, App& app) { m_child.prepaint(window, app); }

void AnimationElement::paint(Bounds<Pixels>, Window& window, App& app) { m_child.paint(window, app); }

} // namespace gui
