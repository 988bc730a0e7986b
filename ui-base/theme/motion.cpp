#include "ui-base/theme/motion.hpp"

#include <algorithm>
#include <cmath>

#include "base/fatal.hpp"

namespace ui_base::theme {

namespace {

float bezier(float p1, float p2, float t)
{
    float u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

float bezier_slope(float p1, float p2, float t)
{
    float u = 1 - t;
    return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}

} // namespace

base::Result<Easing> Easing::cubic_bezier(float x1, float y1, float x2, float y2)
{
    for (float v : { x1, y1, x2, y2 })
        if (!std::isfinite(v))
            return base::fail("cubic bezier control points must be finite");
    if (x1 < 0 || x1 > 1 || x2 < 0 || x2 > 1)
        return base::fail("cubic bezier x control points must lie in 0..1");
    Easing e(Kind::CubicBezier);
    e.m_x1 = x1;
    e.m_y1 = y1;
    e.m_x2 = x2;
    e.m_y2 = y2;
    return e;
}

Easing Easing::custom(std::function<float(float)> fn)
{
    Easing e(Kind::Custom);
    e.m_fn = std::make_shared<const std::function<float(float)>>(std::move(fn));
    return e;
}

float Easing::evaluate(float t) const
{
    t = std::clamp(std::isnan(t) ? 0.0f : t, 0.0f, 1.0f);
    switch (m_kind) {
    case Kind::Linear:
        return t;
    case Kind::EaseOutCubic: {
        float u = 1 - t;
        return 1 - u * u * u;
    }
    case Kind::Custom:
        return (*m_fn)(t);
    case Kind::CubicBezier: {
        if (t == 0 || t == 1)
            return t;
        // Newton steps on x(s) = t, then bisection where the slope is too flat to trust.
        float s = t;
        for (int i = 0; i < 8; ++i) {
            float dx = bezier(m_x1, m_x2, s) - t;
            if (std::fabs(dx) < 1e-6f)
                return bezier(m_y1, m_y2, s);
            float slope = bezier_slope(m_x1, m_x2, s);
            if (std::fabs(slope) < 1e-6f)
                break;
            s -= dx / slope;
        }
        float lo = 0, hi = 1;
        s = t;
        for (int i = 0; i < 40; ++i) {
            float x = bezier(m_x1, m_x2, s);
            if (std::fabs(x - t) < 1e-6f)
                break;
            (x < t ? lo : hi) = s;
            s = (lo + hi) / 2;
        }
        return bezier(m_y1, m_y2, s);
    }
    }
    return t;
}

SpringSettings make_spring(SpringSettings settings)
{
    if (!std::isfinite(settings.epsilon) || settings.epsilon <= 0)
        base::fatal("spring epsilon must be finite and greater than zero");
    settings.epsilon = 0.1f;
    return settings;
}

} // namespace ui_base::theme
