// Colour values of theme files: hexadecimal colours, palette names with a step and an opacity
// ("neutral-200/60"), and two-stop linear gradients for backgrounds. Pure functions of the text and
// the built-in palette; the colour resolution and the theme-file reader use them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "gui/color.hpp"

namespace ui_components::theme {

// The names a colour value may use, in this order.
enum class ColorName : std::uint8_t {
    White, Black, Neutral, Gray, Red, Orange, Amber, Yellow, Lime, Green, Emerald,
    Teal, Cyan, Sky, Blue, Indigo, Violet, Purple, Fuchsia, Pink, Rose,
};

struct LinearGradientValue {
    float angle { 180 }; // degrees: 0 up, 90 right, 180 down, 270 left
    gui::ColorStop from;
    gui::ColorStop to;
    bool operator==(const LinearGradientValue&) const = default;
};

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa", surrounding whitespace ignored.
base::Result<gui::Hsla> parse_hex_color(std::string_view text);
// A hexadecimal colour, or a palette name with optional step and opacity: "red", "red-600",
// "neutral-200/60", "white/50". Names match without regard to case.
base::Result<gui::Hsla> parse_color(std::string_view text);
// "linear-gradient([direction,] stop, stop)" with a direction in degrees or "to top right" words.
base::Result<LinearGradientValue> parse_linear_gradient(std::string_view text);
// "red", "red 20%"; without a percentage the stop sits at `default_position`.
base::Result<gui::ColorStop> parse_color_stop(std::string_view text, float default_position);

// The palette's shade for a name; black and white ignore the step, a missing step gives 500.
gui::Hsla palette_color(ColorName name, std::uint64_t step);
std::optional<ColorName> color_name(std::string_view lower_case_name);

// Decimal floating-point text as number readers take it ("1.5", "+2", "-3e2", ".5", "inf"):
// fails with "invalid float literal", or "cannot parse float from empty string".
base::Result<float> parse_float(std::string_view text);

} // namespace ui_components::theme
