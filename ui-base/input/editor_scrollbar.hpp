// The overview markers of a multi-line input's scrollbar: the geometry the input element
// records for it each frame, the markers a mode supplies (display rows, end exclusive), the
// cache that keeps them sorted between frames, and the stripes they lay out in the marker
// column beside the track. The editor-scrollbar element of `element` paints them under the
// shared scrollbar; text areas supply no markers, the code editor will.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "gui/color.hpp"
#include "gui/geometry.hpp"
#include "ui-base/input/display_map.hpp"

namespace ui_base::input::editor_scrollbar {

// Written by the input element when it lays out; read by the scrollbar element.
struct ScrollbarGeometry {
    bool soft_wrap { true };
    float wrap_width { 0 };
    gui::Point<gui::Pixels> clamped_offset {};
    double content_height { 0 };
    double precise_scroll_y { 0 };
    gui::Bounds<gui::Pixels> bounds {};
    gui::Size<gui::Pixels> content_size {};
    gui::Size<gui::Pixels> view_size {};
    float row_height { 0 };
    float top_padding { 0 };
    bool scrollbar_left { false };
};

struct Marker {
    std::optional<gui::Hsla> color {};
    std::uint8_t kind { 0 }; // 0..2: left, middle, right third; 3: the whole column
    std::uint64_t start_row { 0 };
    std::uint64_t end_row { 1 };
};

struct Stripe {
    gui::Hsla color {};
    float top { 0 };
    std::uint8_t kind { 0 };
    float bottom { 0 };
    bool operator==(const Stripe&) const = default;
};

// What a marker list was collected for; a change of any key collects it again.
struct MarkerKeys {
    std::uint64_t text_version { 0 };
    std::uint64_t display_rows { 0 };
    bool wrapped_layout { false };
    std::vector<display_map::FoldMap::Fold> folds {};
    bool soft_wrap { true };
    float wrap_width { 0 };
    std::uint64_t source_generation { 0 }; // the mode's own count of marker changes
    bool operator==(const MarkerKeys&) const = default;
};

struct MarkerCache {
    std::optional<std::vector<Marker>> markers {};
    MarkerKeys keys {};
    bool borrowed { false };
};

// Sorts by kind, then start row, keeping equal markers in order.
void sort_markers(std::vector<Marker>& markers);

// The marker column: 16 pixels wide (the theme sets no scrollbar width), at the bounds'
// right edge, or the left one.
gui::Bounds<gui::Pixels> marker_column(gui::Bounds<gui::Pixels> bounds, bool left);

// Stripes for sorted markers: each at least 6 pixels high around its centre, kept inside
// the column, with touching stripes of one kind and colour merged. None when the scroll
// extent (content height plus vertical padding) is not positive.
std::vector<Stripe> layout_stripes(const std::vector<Marker>& markers, const ScrollbarGeometry& geometry,
    gui::Bounds<gui::Pixels> column, gui::Hsla foreground);

// The display rows a marker over a byte range covers: one row (start, start + 1) for an empty
// range whose row is folded away, else a range at least a row long, with `start_unfolded`
// telling whether its first row lies outside every fold. For the code editor's markers.
struct MarkerRows {
    std::uint64_t start { 0 };
    std::uint64_t end { 1 };
    bool start_unfolded { true };
    bool single { false };
    bool operator==(const MarkerRows&) const = default;
};
MarkerRows marker_rows(const ::text::Rope& text, const display_map::DisplayMap& map, ::text::ByteCount start, ::text::ByteCount end);

// The rectangle a stripe fills within the column.
gui::Bounds<gui::Pixels> stripe_rect(const Stripe& stripe, gui::Bounds<gui::Pixels> column);

} // namespace ui_base::input::editor_scrollbar
