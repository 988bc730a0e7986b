#include "ui-base/input/editor_gutter.hpp"

#include <algorithm>

#include "gui/scene.hpp"

namespace ui_base::input::editor_gutter {

GutterMetrics gutter_metrics(std::uint64_t line_count, float digit_width, const GutterSwitches& switches)
{
    GutterMetrics m;
    if (switches.line_numbers) {
        std::uint32_t digits = 0;
        for (std::uint64_t n = std::max<std::uint64_t>(line_count, 1); n > 0; n /= 10)
            ++digits;
        m.digits = std::clamp<std::uint32_t>(digits, 3, 9);
    }
    float markers = switches.markers ? switches.marker_column_width + 4 : 0.0f;
    float numbers = static_cast<float>(m.digits) * digit_width;
    m.width = numbers + text_gap + (switches.folding ? fold_column : 0.0f) + markers;
    m.number_right = m.width - text_gap - (switches.folding ? fold_column : 0.0f);
    // The markers sit left of the numbers.
    m.marker_left = 0;
    return m;
}

std::string line_label(std::uint64_t row)
{
    return std::to_string(std::min<std::uint64_t>(row + 1, 999'999'999));
}

void paint_chevron(gui::Scene& scene, gui::Bounds<gui::Pixels> box, bool folded, gui::Hsla color)
{
    // The 24-unit drawing of the chevron icons, scaled into the box.
    float k = box.size.width.value / 24.0f;
    auto at = [&](float x, float y) { return gui::Point<gui::Pixels> { box.origin.x + gui::px(x * k), box.origin.y + gui::px(y * k) }; };
    gui::PathBuilder b;
    if (folded)
        b.move_to(at(9, 18)).line_to(at(15, 12)).line_to(at(9, 6));
    else
        b.move_to(at(6, 9)).line_to(at(12, 15)).line_to(at(18, 9));
    scene.insert(b.stroke(gui::px(std::max(1.0f, 2 * k)), color));
}

} // namespace ui_base::input::editor_gutter
