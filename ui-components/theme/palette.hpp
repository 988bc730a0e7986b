// The built-in palette: the document default-colors.json compiled into the program, read once
// per process on the first lookup of a named shade ("neutral-200", "red-600", "white").
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "base/result.hpp"
#include "gui/color.hpp"

namespace ui_components::theme {

// The scales of the palette, in document order.
enum class PaletteScale : std::uint8_t {
    Slate, Gray, Zinc, Neutral, Stone, Red, Orange, Amber, Yellow, Lime, Green,
    Emerald, Teal, Cyan, Sky, Blue, Indigo, Violet, Purple, Fuchsia, Pink, Rose,
};
inline constexpr std::size_t palette_scale_count = 22;
inline constexpr std::array<std::string_view, palette_scale_count> palette_scale_names {
    "slate", "gray", "zinc", "neutral", "stone", "red", "orange", "amber", "yellow", "lime", "green",
    "emerald", "teal", "cyan", "sky", "blue", "indigo", "violet", "purple", "fuchsia", "pink", "rose",
};

struct PaletteColor {
    std::uint64_t scale { 0 }; // 0 for black and white
    gui::Hsla color;
};

struct PaletteColors {
    PaletteColor black;
    PaletteColor white;
    // One map from step (50 … 950) to shade per scale, indexed by PaletteScale.
    std::array<std::unordered_map<std::uint64_t, PaletteColor>, palette_scale_count> scales;
};

// "210 40% 98%" → hue 210/360, saturation 0.4, lightness 0.98, opaque; each clamped to 0..1.
base::Result<gui::Hsla> parse_hsl_channel(std::string_view text);

// Reads a palette document; the error says what is wrong with it.
base::Result<PaletteColors> read_palette(std::string_view text);
// Reads the built-in document; a failure is a defect of the program and stops it.
PaletteColors load_palette();
// The process-wide palette, loaded on the first call.
const PaletteColors& default_palette();

// The shade of a scale at `step`, or the scale's 500 when it has no such step.
gui::Hsla palette_color(PaletteScale scale, std::uint64_t step);
gui::Hsla palette_white();
gui::Hsla palette_black();

} // namespace ui_components::theme
