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
    m.gap = switches.gap;
    m.width = numbers + m.gap + (switches.folding ? fold_column : 0.0f) + markers;
    m.number_right = m.width - m.gap - (switches.folding ? fold_column : 0.0f);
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

std::vector<MarkerShape> marker_shapes(const MarkerSpan& marker, std::span<const VisibleRow> rows, float line_height, float column_width,
    gui::Hsla color, std::optional<gui::Hsla> second_color)
{
    std::vector<MarkerShape> out;
    out.reserve(2);
    // The first row in view at or after a buffer row.
    auto first_of = [&](std::uint64_t row) {
        return std::partition_point(rows.begin(), rows.end(), [&](const VisibleRow& r) { return r.row < row; });
    };
    auto d = first_of(marker.start_row);
    if (d == rows.end())
        return out;
    bool start_in_view = !marker.start_hidden && d->row == marker.start_row;
    if (marker.empty && !marker.start_hidden) {
        if (!start_in_view)
            return out;
        // On the top edge of the row it starts, else on the bottom edge of its last row.
        float y = marker.starts_row ? d->top : (first_of(marker.start_row + 1) - 1)->top + line_height;
        out.push_back({ y - 4, 8, color, column_width * 0.5f });
        return out;
    }
    std::uint64_t end_row = marker.end_row;
    if (marker.ends_row_start && end_row > marker.start_row)
        --end_row;
    auto e = first_of(std::max(end_row, marker.start_row) + 1);
    if (e <= d) {
        // Rows before the view, unless a fold hides them all: then the row after it.
        if (!marker.start_hidden)
            return out;
        e = d + 1;
    }
    auto bottom = (e - 1)->top + line_height;
    if (!marker.start_hidden) {
        out.push_back({ d->top, bottom - d->top, color, 0 });
        return out;
    }
    out.push_back({ d->top, line_height, second_color.value_or(color), 0 });
    if (e - d >= 2)
        out.push_back({ (d + 1)->top, bottom - (d + 1)->top, color, 0 });
    return out;
}

} // namespace ui_base::input::editor_gutter
