// Easing curves, spring settings and transitions of the base library's motion: the values the
// themes carry for animated widgets. The component theme builds its curves and springs here.
#pragma once

#include <functional>
#include <memory>

#include "base/result.hpp"
#include "gui/time.hpp"

namespace ui_base::theme {

// Maps progress 0..1 to eased progress; evaluation clamps the input to 0..1 first.
class Easing {
public:
    enum class Kind { Linear, EaseOutCubic, CubicBezier, Custom };

    Easing() = default;
    static Easing linear() { return Easing(Kind::Linear); }
    // 1 - (1 - t)^3.
    static Easing ease_out_cubic() { return Easing(Kind::EaseOutCubic); }
    // Control points (x1, y1) and (x2, y2) of a curve from (0, 0) to (1, 1); the x values must lie
    // in 0..1 and every value must be finite.
    static base::Result<Easing> cubic_bezier(float x1, float y1, float x2, float y2);
    static Easing custom(std::function<float(float)> fn);

    Kind kind() const { return m_kind; }
    float evaluate(float t) const;

private:
    explicit Easing(Kind kind) : m_kind(kind) { }

    Kind m_kind { Kind::EaseOutCubic };
    float m_x1 { 0 }, m_y1 { 0 }, m_x2 { 1 }, m_y2 { 1 };
    std::shared_ptr<const std::function<float(float)>> m_fn;
};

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
