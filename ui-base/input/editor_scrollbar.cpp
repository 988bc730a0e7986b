// Overview marker sorting and stripe layout for the editor-scrollbar element.
#include "ui-base/input/editor_scrollbar.hpp"

#include <algorithm>

namespace ui_base::input::editor_scrollbar {

namespace {

constexpr float column_width = 16;
constexpr float min_stripe = 6;

bool before(const Marker& a, const Marker& b)
{
    return a.kind != b.kind ? a.kind < b.kind : a.start_row < b.start_row;
}

} // namespace

void sort_markers(std::vector<Marker>& markers)
{
    std::stable_sort(markers.begin(), markers.end(), before);
}

gui::Bounds<gui::Pixels> marker_column(gui::Bounds<gui::Pixels> bounds, bool left)
{
    float x = left ? bounds.origin.x.value : bounds.origin.x.value + bounds.size.width.value - column_width;
    return { { gui::px(x), bounds.origin.y }, { gui::px(column_width), bounds.size.height } };
}

std::vector<Stripe> layout_stripes(const std::vector<Marker>& markers, const ScrollbarGeometry& g,
    gui::Bounds<gui::Pixels> column, gui::Hsla foreground)
{
    std::vector<Stripe> out;
    double extent = (static_cast<double>(g.bounds.size.height.value) - g.view_size.height.value) + g.content_height;
    if (!(extent > 0))
        return out;
    float cy = column.origin.y.value;
    float ch = g.bounds.size.height.value;
    auto y_of = [&](std::uint64_t row) {
        double f = (static_cast<double>(row) * g.row_height + g.top_padding) / extent;
        return cy + static_cast<float>(std::clamp(f, 0.0, 1.0)) * ch;
    };
    for (const auto& m : markers) {
        float y0 = y_of(m.start_row), y1 = y_of(m.end_row);
        float raw = y1 - y0;
        float h = raw > min_stripe ? raw : min_stripe;
        float top = y0 + (raw - h) / 2;
        float high = cy + ch - h;
        top = high < cy ? cy : std::clamp(top, cy, high);
        gui::Hsla color = m.color.value_or(foreground);
        if (!out.empty() && out.back().kind == m.kind && out.back().color == color && top <= out.back().bottom + 1) {
            out.back().bottom = std::max(out.back().bottom, top + h);
            continue;
        }
        out.push_back({ color, top, m.kind, top + h });
    }
    return out;
}

gui::Bounds<gui::Pixels> stripe_rect(const Stripe& stripe, gui::Bounds<gui::Pixels> column)
{
    float c = column.size.width.value;
    float third = c / 3;
    float dx = stripe.kind == 3 ? 0 : third * static_cast<float>(std::min<std::uint8_t>(stripe.kind, 2));
    float w = stripe.kind == 3 ? c : third;
    return { { gui::px(column.origin.x.value + dx), gui::px(stripe.top) }, { gui::px(w), gui::px(stripe.bottom - stripe.top) } };
}

} // namespace ui_base::input::editor_scrollbar
