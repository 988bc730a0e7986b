// Durations, springs and curves of animated widgets, and the hold record, as the component theme
// carries them: the inputs, progress indicators, sliders and dialog layers read these.
#pragma once

#include <array>
#include <chrono>

#include "ui-base/theme/motion.hpp"
#include "ui-base/theme/theme.hpp"

namespace ui_components::theme {

using ThemeHold = ui_base::theme::ThemeHold;

struct ThemeMotion {
    gui::Duration instant_duration { std::chrono::milliseconds(0) };
    gui::Duration fast_duration { std::chrono::milliseconds(120) };
    gui::Duration normal_duration { std::chrono::milliseconds(180) };
    gui::Duration slow_duration { std::chrono::milliseconds(280) };
    ui_base::theme::SpringSettings ring_spring { std::chrono::milliseconds(180), 1.0f, 0.001f, true };
    ui_base::theme::SpringSettings spring { ui_base::theme::make_spring(
        { std::chrono::milliseconds(280), 0.85f, 0.001f, true }) };
    ui_base::theme::Easing enter_curve { static_curve(0.16f, 1.0f, 0.3f, 1.0f, "static enter curve is valid") };
    ui_base::theme::Easing exit_curve { static_curve(0.4f, 0.0f, 1.0f, 1.0f, "static exit curve is valid") };
    ui_base::theme::Easing move_curve { static_curve(0.2f, 0.0f, 0.0f, 1.0f, "static move curve is valid") };
    std::array<float, 2> dialog_placement { 0.25f, 0.5f };
    // Lift and slide distances of overlay presets, in rems.
    std::array<float, 2> distances { 0.25f, 0.5f };

    // A curve built from constants; a failure is a programming error and stops the program.
    static ui_base::theme::Easing static_curve(float x1, float y1, float x2, float y2, const char* what);
};

} // namespace ui_components::theme
