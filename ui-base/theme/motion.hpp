// Easing curves, spring settings and transitions of the base library's motion: the values the
// themes carry for animated widgets, and the curve vocabulary every animated widget shares
// (ui-base/motion builds timings, springs and per-element transitions on it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "gui/time.hpp"

namespace ui_base::theme {

enum class StepPosition : std::uint8_t { JumpStart, JumpEnd, JumpNone, JumpBoth };
enum class EasingError : std::uint8_t { InvalidBezierX, InvalidBezierControlPoint, InvalidStepCount, InvalidLinearStops };

// Maps progress 0..1 to eased progress; evaluation clamps the input to 0..1 first.
class Easing {
public:
    // The tags follow the order of the curve kinds; EaseOutCubic is the base theme's own curve.
    enum class Kind : std::uint8_t {
        Linear,
        Ease,
        EaseIn,
        EaseOut,
        EaseInOut,
        CubicBezier,
        Steps,
        LinearStops,
        Custom,
        EaseOutCubic,
    };
    struct Stop {
        float x { 0 };
        float y { 0 };
        bool operator==(const Stop&) const = default;
    };

    Easing() = default;
    static Easing linear() { return Easing(Kind::Linear); }
    static Easing ease() { return Easing(Kind::Ease); }
    static Easing ease_in() { return Easing(Kind::EaseIn); }
    static Easing ease_out() { return Easing(Kind::EaseOut); }
    static Easing ease_in_out() { return Easing(Kind::EaseInOut); }
    // 1 - (1 - t)^3.
    static Easing ease_out_cubic() { return Easing(Kind::EaseOutCubic); }
    // Control points (x1, y1) and (x2, y2) of a curve from (0, 0) to (1, 1); the x values must lie
    // in 0..1 and every value must be finite.
    static base::Result<Easing> cubic_bezier(float x1, float y1, float x2, float y2);
    static tl::expected<Easing, EasingError> checked_cubic_bezier(float x1, float y1, float x2, float y2);
    // A constant curve of the program's own; not checked.
    static Easing bezier_constant(float x1, float y1, float x2, float y2);
    static Easing steps(std::uint32_t count, StepPosition position);
    static tl::expected<Easing, EasingError> checked_steps(std::uint32_t count, StepPosition position);
    // Stops in ascending x.
    static Easing linear_stops(std::vector<Stop> stops);
    static tl::expected<Easing, EasingError> checked_linear_stops(std::vector<Stop> stops);
    static Easing custom(std::function<float(float)> fn);

    Kind kind() const { return m_kind; }
    // The fixed curves are clamped to 0..1; custom Beziers may overshoot; custom functions
    // return what they return.
    float apply(float t) const;
    // Every result clamped to 0..1.
    float apply_clamped(float t) const;
    float evaluate(float t) const { return apply(t); }

private:
    explicit Easing(Kind kind)
        : m_kind(kind)
    {
    }

    Kind m_kind { Kind::EaseOutCubic };
    float m_x1 { 0 }, m_y1 { 0 }, m_x2 { 1 }, m_y2 { 1 };
    std::uint32_t m_steps { 1 };
    StepPosition m_position { StepPosition::JumpEnd };
    std::shared_ptr<const std::vector<Stop>> m_stops;
    std::shared_ptr<const std::function<float(float)>> m_fn;
};

// The y of cubic-bezier(x1, y1, x2, y2) at x: Newton steps, then bisection.
float solve_cubic_bezier(float x1, float y1, float x2, float y2, float x);
// cubic-bezier(x1, y1, x2, 1).
float cubic_bezier_y2_one(float x1, float y1, float x2, float x);
// 4t^3 below 0.5, 1 - (2 - 2t)^3 / 2 from there.
float ease_in_out_cubic(float t);

// A spring: its duration (response), a damping parameter, the rest threshold and whether it runs.
struct SpringSettings {
    gui::Duration duration {};
    float parameter { 1.0f };
    float epsilon { 0.001f };
    bool enabled { true };
    bool operator==(const SpringSettings&) const = default;
};

// The spring constructor: the epsilon it keeps is 0.1; an unusable epsilon is a programming error
// and stops the program.
SpringSettings make_spring(SpringSettings settings);

struct Transition {
    gui::Duration duration {};
    Easing easing { Easing::ease_out_cubic() };
};

} // namespace ui_base::theme
