/*
 * Evaluates easing curves and builds spring settings. The factories of Easing store a kind with
 * its parameters, and apply clamps the progress and picks the formula by that kind. Bezier curves
 * share one solver, which finds the curve parameter for a given x and returns the y there. The
 * checked factories validate and then call the unchecked ones, so apply has its own fallbacks for
 * empty or zero-count data.
 */
#include "ui-base/theme/motion.hpp"

#include <algorithm>
#include <cmath>

#include "base/fatal.hpp"

namespace ui_base::theme {

namespace {

// Polynomial form of a curve from (0, 0) to (1, 1): x(s) = ((ax * s + bx) * s + cx) * s, and the
// same for y.
struct Coefficients {
    float ax, bx, cx, ay, by, cy;
};

// For (0.42, 0, 1, 1) this gives cx = 1.26, bx = 0.48, ax = -0.74, which add up to 1, so the curve
// ends at x = 1.
constexpr Coefficients coefficients(float x1, float y1, float x2, float y2)
{
    float cx = 3 * x1, bx = 3 * (x2 - x1) - cx, ax = 1 - cx - bx;
    float cy = 3 * y1, by = 3 * (y2 - y1) - cy, ay = 1 - cy - by;
    return { ax, bx, cx, ay, by, cy };
}

// The fixed curves, precomputed.
constexpr Coefficients ease_coefficients = coefficients(0.25f, 0.1f, 0.25f, 1.0f);
constexpr Coefficients ease_in_coefficients = coefficients(0.42f, 0.0f, 1.0f, 1.0f);
constexpr Coefficients ease_out_coefficients = coefficients(0.0f, 0.0f, 0.58f, 1.0f);
constexpr Coefficients ease_in_out_coefficients = coefficients(0.42f, 0.0f, 0.58f, 1.0f);

// Expects x in 0..1 and x(s) that does not fall as s grows, which holds when both control x values
// lie in 0..1; bisection relies on it.
float solve(const Coefficients& k, float x)
{
    auto x_of = [&](float s) { return ((k.ax * s + k.bx) * s + k.cx) * s; };
    auto dx_of = [&](float s) { return (3 * k.ax * s + 2 * k.bx) * s + k.cx; };
    auto y_of = [&](float s) { return ((k.ay * s + k.by) * s + k.cy) * s; };
    float s = x;
    for (int i = 0; i < 8; ++i) {
        float e = x_of(s) - x;
        if (std::fabs(e) < 1e-6f)
            return y_of(s);
        float slope = dx_of(s);
        // A nearly flat curve would make the Newton step divide by almost zero, so bisection takes
        // over.
        if (std::fabs(slope) < 1e-6f)
            break;
        s = std::clamp(s - e / slope, 0.0f, 1.0f);
    }
    // Reached on a flat slope or after eight steps without a match. It restarts from s = x, and
    // each round keeps the half that contains the target.
    float lo = 0, hi = 1;
    s = x;
    for (int i = 0; i < 32; ++i) {
        float xs = x_of(s);
        if (std::fabs(xs - x) < 1e-6f)
            break;
        if (x > xs)
            lo = s;
        else
            hi = s;
        s = (lo + hi) / 2;
    }
    return y_of(s);
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

} // namespace

float solve_cubic_bezier(float x1, float y1, float x2, float y2, float x)
{
    return solve(coefficients(x1, y1, x2, y2), x);
}

float cubic_bezier_y2_one(float x1, float y1, float x2, float x) { return solve_cubic_bezier(x1, y1, x2, 1, x); }

// Both halves meet at 0.5: at t = 0.5, u is 1 and the result is 1 - 1 / 2 = 0.5. At t = 0.75, u is
// 0.5 and the result is 0.9375.
float ease_in_out_cubic(float t)
{
    t = clamp01(t);
    if (t < 0.5f)
        return 4 * t * t * t;
    float u = 2 - 2 * t;
    return 1 - u * u * u / 2;
}

tl::expected<Easing, EasingError> Easing::checked_cubic_bezier(float x1, float y1, float x2, float y2)
{
    // Must come before the range test, because NaN compares false with everything and would pass
    // it. An infinite x is therefore reported as a bad control point, not as a bad x.
    for (float v : { x1, y1, x2, y2 })
        if (!std::isfinite(v))
            return tl::unexpected(EasingError::InvalidBezierControlPoint);
    // Only x is limited; y may leave 0..1, which lets the curve overshoot.
    if (x1 < 0 || x1 > 1 || x2 < 0 || x2 > 1)
        return tl::unexpected(EasingError::InvalidBezierX);
    return bezier_constant(x1, y1, x2, y2);
}

base::Result<Easing> Easing::cubic_bezier(float x1, float y1, float x2, float y2)
{
    auto e = checked_cubic_bezier(x1, y1, x2, y2);
    if (!e)
        return base::fail(e.error() == EasingError::InvalidBezierX ? "cubic bezier x control points must lie in 0..1"
                                                                   : "cubic bezier control points must be finite");
    return *e;
}

Easing Easing::bezier_constant(float x1, float y1, float x2, float y2)
{
    Easing e(Kind::CubicBezier);
    e.m_x1 = x1;
    e.m_y1 = y1;
    e.m_x2 = x2;
    e.m_y2 = y2;
    return e;
}

Easing Easing::steps(std::uint32_t count, StepPosition position)
{
    Easing e(Kind::Steps);
    e.m_steps = count;
    e.m_position = position;
    return e;
}

tl::expected<Easing, EasingError> Easing::checked_steps(std::uint32_t count, StepPosition position)
{
    // JumpNone has count - 1 intervals, so it needs at least one step.
    if (count == 0 && position == StepPosition::JumpNone)
        return tl::unexpected(EasingError::InvalidStepCount);
    return steps(count, position);
}

Easing Easing::linear_stops(std::vector<Stop> stops)
{
    Easing e(Kind::LinearStops);
    // Copies of the Easing share this one immutable list.
    e.m_stops = std::make_shared<const std::vector<Stop>>(std::move(stops));
    return e;
}

tl::expected<Easing, EasingError> Easing::checked_linear_stops(std::vector<Stop> stops)
{
    for (std::size_t i = 0; i < stops.size(); ++i) {
        if (!std::isfinite(stops[i].x) || !std::isfinite(stops[i].y))
            return tl::unexpected(EasingError::InvalidLinearStops);
        // Equal x values are accepted and make a jump; an empty list is accepted too and acts as
        // linear in apply.
        if (i > 0 && stops[i].x < stops[i - 1].x)
            return tl::unexpected(EasingError::InvalidLinearStops);
    }
    return linear_stops(std::move(stops));
}

Easing Easing::custom(std::function<float(float)> fn)
{
    Easing e(Kind::Custom);
    e.m_fn = std::make_shared<const std::function<float(float)>>(std::move(fn));
    return e;
}

float Easing::apply(float t) const
{
    // NaN has to be replaced first, since clamping would let it through.
    t = clamp01(std::isnan(t) ? 0.0f : t);
    switch (m_kind) {
    case Kind::Linear:
        return t;
    case Kind::Ease:
        return clamp01(solve(ease_coefficients, t));
    case Kind::EaseIn:
        return clamp01(solve(ease_in_coefficients, t));
    case Kind::EaseOut:
        return clamp01(solve(ease_out_coefficients, t));
    case Kind::EaseInOut:
        return clamp01(solve(ease_in_out_coefficients, t));
    case Kind::CubicBezier:
        return solve(coefficients(m_x1, m_y1, m_x2, m_y2), t);
    case Kind::Steps: {
        // Signed 64-bit, so that n - 1 for a count of 0 becomes -1 instead of wrapping, and n + 1
        // cannot overflow.
        std::int64_t n = m_steps;
        std::int64_t c = n, d = 0;
        switch (m_position) {
        case StepPosition::JumpStart:
            d = 1;
            break;
        case StepPosition::JumpEnd:
            break;
        case StepPosition::JumpNone:
            c = n - 1;
            break;
        case StepPosition::JumpBoth:
            c = n + 1;
            d = 1;
            break;
        }
        // No interval to divide by: progress passes through unchanged, as with a count of 0 at
        // JumpEnd or 1 at JumpNone.
        if (c <= 0)
            return t;
        // With a count of 4 and t = 0.5 the floor is 2: JumpEnd gives 2/4, JumpStart 3/4, JumpNone
        // 2/3 and JumpBoth 3/5. At t = 1 the clamp holds JumpStart's 5 down to 4, so the result is
        // 1.
        auto step = static_cast<std::int64_t>(std::floor(t * static_cast<float>(n))) + d;
        return static_cast<float>(std::clamp<std::int64_t>(step, 0, c)) / static_cast<float>(c);
    }
    case Kind::LinearStops: {
        if (!m_stops || m_stops->empty())
            return t;
        const auto& stops = *m_stops;
        std::size_t i = 0;
        // Stops at the first stop beyond t, so among stops with the same x the last one counts.
        // Outside the stops the nearest end's y is held.
        while (i < stops.size() && stops[i].x <= t)
            ++i;
        if (i == 0)
            return stops.front().y;
        if (i == stops.size())
            return stops.back().y;
        Stop a = stops[i - 1], b = stops[i];
        if (a.x == b.x)
            return b.y;
        // Stops (0, 0) and (0.5, 0.8) at t = 0.25 give 0 + 0.25 / 0.5 * 0.8 = 0.4.
        return a.y + (t - a.x) / (b.x - a.x) * (b.y - a.y);
    }
    case Kind::Custom:
        // m_fn is set whenever the kind is Custom, as only custom() creates that kind; the
        // function inside must be callable.
        return (*m_fn)(t);
    case Kind::EaseOutCubic: {
        float u = 1 - t;
        return 1 - u * u * u;
    }
    }
    return t;
}

float Easing::apply_clamped(float t) const { return clamp01(apply(t)); }

SpringSettings make_spring(SpringSettings settings)
{
    // Tests the caller's value before it is replaced: 0.001 passes and comes back as 0.1, while 0
    // or NaN stops the program. The other fields pass through unchanged.
    if (!std::isfinite(settings.epsilon) || settings.epsilon <= 0)
        base::fatal("spring epsilon must be finite and greater than zero");
    settings.epsilon = 0.1f;
    return settings;
}

} // namespace ui_base::theme
