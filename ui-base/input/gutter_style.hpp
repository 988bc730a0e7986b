// The code editor's gutter style: an owner's font family and size for the line numbers, the
// padding between the numbers and the text, and the numbers' colours. Every field is optional;
// unset fields keep the editor's font, 6 px and the theme's colours. The component library
// names the same type `ui_components::input::gutter_style::GutterStyle`; it lives here so that
// the input element, which draws the gutter, can read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gui/color.hpp"
#include "gui/style.hpp"

namespace gui {
class TextSystem;
}

namespace ui_base::input::gutter_style {

// A length that is unset, in pixels or in rems.
struct GutterLength {
    enum class Kind : std::uint8_t { Unset, Pixels, Rems };
    Kind kind { Kind::Unset };
    float value { 0 };

    static GutterLength px(float v) { return { Kind::Pixels, v }; }
    static GutterLength rems(float v) { return { Kind::Rems, v }; }
    bool is_set() const { return kind != Kind::Unset; }
    // Pixels, rems times the rem size; none when unset.
    std::optional<float> pixels(float rem_size) const;
    bool operator==(const GutterLength&) const = default;
};

struct GutterStyle {
    std::optional<std::string> font_family {};
    GutterLength font_size {};
    GutterLength padding {};
    std::optional<gui::Hsla> line_number_color {};
    std::optional<gui::Hsla> current_line_number_color {};
    bool operator==(const GutterStyle&) const = default;
};

// The space between the number column and the text when the padding is unset.
inline constexpr float default_padding = 6;

// The editor's text style with the gutter's family and size put in where they are set.
gui::TextStyle gutter_text_style(const gui::TextStyle& editor, const GutterStyle& style);

// The padding in pixels: unset is 6.
float gutter_padding(const GutterStyle& style, float rem_size);

// From a line's top to the baseline of the style's font in a line `line_height` tall: the
// font's ascent and descent, scaled to its size, centred in the line.
float gutter_baseline_offset(gui::TextSystem& text_system, const gui::TextStyle& style, float line_height, float rem_size);

// The widest advance among "0" to "9" in the style's font at its size.
float widest_digit(gui::TextSystem& text_system, const gui::TextStyle& style, float rem_size);

// The label colour of a row: the set colour, else the theme's text colour for the current row
// and its muted text colour for the others.
gui::Hsla label_color(const GutterStyle& style, bool current, gui::Hsla text, gui::Hsla muted);

} // namespace ui_base::input::gutter_style
