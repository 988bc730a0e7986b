// Overview marker sorting and stripe layout for the editor-scrollbar element.
#include "ui-base/input/editor_scrollbar.hpp"

#include <algorithm>

#include "text/rope_ext.hpp"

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
    // The track height less the view height is the vertical padding: a 220 px track, a 200 px view
    // and 1000 px of content give 1020.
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
        // A short marker grows around its centre: 2 px at y0 = 50 becomes 6 px from 48. In a
        // column lower than the stripe, `high` falls under `cy` and the stripe starts at the
        // column's top, which also keeps the clamp's bounds in order.
        float h = raw > min_stripe ? raw : min_stripe;
        float top = y0 + (raw - h) / 2;
        float high = cy + ch - h;
        top = high < cy ? cy : std::clamp(top, cy, high);
        gui::Hsla color = m.color.value_or(foreground);
        // Only the stripe before is looked at, so merging relies on the order of `sort_markers`.
        if (!out.empty() && out.back().kind == m.kind && out.back().color == color && top <= out.back().bottom + 1) {
            out.back().bottom = std::max(out.back().bottom, top + h);
            continue;
        }
        out.push_back({ color, top, m.kind, top + h });
    }
    return out;
}

MarkerRows marker_rows(const ::text::Rope& text, const display_map::DisplayMap& map, ::text::ByteCount start, ::text::ByteCount end)
{
    using ::text::RopeExt;
    const auto& wrapper = map.wrapper();
    const auto& folds = map.fold_map();
    // Wrap rows are used only when the wrapper counts the text's lines; otherwise buffer rows
    // stand in for them.
    bool wrapped = wrapper.line_count() == RopeExt::lines_len(text).value;
    auto wrap_row = [&](std::uint64_t line) { return wrapped ? wrapper.first_row_of_line(line) : line; };
    // The fold hiding a wrap row; a fold's first row stays shown.
    auto fold_of = [&](std::uint64_t row) -> const display_map::FoldMap::Fold* {
        // Both ends are exclusive: a fold's first row and its closing row stay shown.
        for (const auto& f : folds.folds())
            if (row > f.start && row < f.end)
                return &f;
        return nullptr;
    };
    auto display = [&](std::uint64_t row) { return folds.to_display_offset(row).second; };

    std::uint64_t start_line = RopeExt::offset_to_point(text, start).row.value;
    std::uint64_t start_row = wrap_row(start_line);
    const auto* start_fold = fold_of(start_row);
    if (start_fold && start == end) {
        std::uint64_t row = display(start_fold->start);
        // An empty range inside the fold but past its line's start is reported one display row
        // below the fold's first row.
        if (start != RopeExt::line_start_offset(text, ::text::RowCount(start_line)))
            ++row;
        return { row, row + 1, false, true };
    }
    std::uint64_t end_line = RopeExt::offset_to_point(text, end).row.value;
    // A range that ends at the very start of a later line does not cover that line.
    if (end_line > start_line && end == RopeExt::line_start_offset(text, ::text::RowCount(end_line)))
        --end_line;
    // A wrapped line's last wrap row.
    std::uint64_t end_row = wrapped
        ? wrapper.first_row_of_line(end_line) + std::max<std::uint64_t>(1, wrapper.segments(end_line).size()) - 1
        : end_line;
    // Hidden ends move to the first row of their fold. A line whose first wrap row is 10 and that
    // has 3 segments ends on wrap row 12, and `last` is one past its display row.
    std::uint64_t first = display(start_fold ? start_fold->start : start_row);
    const auto* end_fold = fold_of(end_row);
    std::uint64_t last = (end_fold ? display(end_fold->start) : display(end_row)) + 1;
    return { first, std::max(last, first + 1), start_fold == nullptr, false };
}

gui::Bounds<gui::Pixels> stripe_rect(const Stripe& stripe, gui::Bounds<gui::Pixels> column)
{
    float c = column.size.width.value;
    float third = c / 3;
    // Kinds 0 to 2 take a third each, so in a 15 px column kind 1 starts at 5; kind 3 fills the
    // width.
    float dx = stripe.kind == 3 ? 0 : third * static_cast<float>(std::min<std::uint8_t>(stripe.kind, 2));
    float w = stripe.kind == 3 ? c : third;
    return { { gui::px(column.origin.x.value + dx), gui::px(stripe.top) }, { gui::px(w), gui::px(stripe.bottom - stripe.top) } };
}

} // namespace ui_base::input::editor_scrollbar
