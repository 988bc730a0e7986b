/*
 * Turns colour text into colours, gradient stops and gradients by cutting it into ever smaller
 * pieces. parse_linear_gradient splits its arguments at the outer commas, gives a leading
 * direction to parse_angle and the two stops to parse_color_stop. That function takes off a
 * trailing percentage and hands the rest to parse_color, which reads hexadecimal text or looks a
 * name up in the palette. Errors travel up as base::Result values, and nothing here keeps mutable
 * state.
 */
#include "ui-components/theme/color.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "ui-components/theme/palette.hpp"

namespace ui_components::theme {

namespace {

// The order must match ColorName, because color_name casts the index found here to the enum: "red"
// is at index 4, which is ColorName::Red.
constexpr std::array<std::string_view, 21> color_names {
    "white", "black", "neutral", "gray", "red", "orange", "amber", "yellow", "lime", "green", "emerald",
    "teal", "cyan", "sky", "blue", "indigo", "violet", "purple", "fuchsia", "pink", "rose",
};

using base::utf8::is_ascii_space;

std::string_view trim(std::string_view s)
{
    while (!s.empty() && is_ascii_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_ascii_space(s.back()))
        s.remove_suffix(1);
    return s;
}

// Changes ASCII letters only, so the bytes of multi-byte characters stay as they are and the
// locale plays no part.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::vector<std::string_view> words(std::string_view s) { return base::utf8::ascii_words(s); }

// from_chars takes no leading plus, so one is removed by hand. "+500" gives 500; an empty text,
// "-5", "5x" and a number too large for 64 bits give no value.
std::optional<std::uint64_t> parse_step(std::string_view text)
{
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The two enums list their names in different orders, so a cast would pick the wrong scale:
// Neutral is 2 in ColorName but 3 in PaletteScale. White and black have no scale; palette_color
// answers them before it calls this, and the final return only completes the function.
PaletteScale scale_of(ColorName name)
{
    switch (name) {
    case ColorName::Neutral: return PaletteScale::Neutral;
    case ColorName::Gray: return PaletteScale::Gray;
    case ColorName::Red: return PaletteScale::Red;
    case ColorName::Orange: return PaletteScale::Orange;
    case ColorName::Amber: return PaletteScale::Amber;
    case ColorName::Yellow: return PaletteScale::Yellow;
    case ColorName::Lime: return PaletteScale::Lime;
    case ColorName::Green: return PaletteScale::Green;
    case ColorName::Emerald: return PaletteScale::Emerald;
    case ColorName::Teal: return PaletteScale::Teal;
    case ColorName::Cyan: return PaletteScale::Cyan;
    case ColorName::Sky: return PaletteScale::Sky;
    case ColorName::Blue: return PaletteScale::Blue;
    case ColorName::Indigo: return PaletteScale::Indigo;
    case ColorName::Violet: return PaletteScale::Violet;
    case ColorName::Purple: return PaletteScale::Purple;
    case ColorName::Fuchsia: return PaletteScale::Fuchsia;
    case ColorName::Pink: return PaletteScale::Pink;
    case ColorName::Rose: return PaletteScale::Rose;
    case ColorName::White:
    case ColorName::Black: break;
    }
    return PaletteScale::Neutral;
}

base::Result<float> parse_angle(std::string_view direction)
{
    // The lower-case copy needs a name of its own, since d and the pieces cut from it are views
    // into it.
    std::string dir = lower(direction);
    std::string_view d = dir;
    if (d.size() >= 3 && d.substr(d.size() - 3) == "deg") {
        float degrees = TRY(parse_float(trim(d.substr(0, d.size() - 3))));
        // fmod keeps the sign of its input, so a negative remainder is moved up by one turn.
        // "450deg" becomes 90 and "-90deg" becomes 270.
        float angle = std::fmod(degrees, 360.0f);
        if (angle < 0)
            angle += 360;
        return angle;
    }
    if (d.substr(0, 3) == "to ") {
        std::string_view rest = d.substr(3);
        bool top = false, right = false, bottom = false, left = false;
        for (std::string_view word : words(rest)) {
            if (word == "top")
                top = true;
            else if (word == "right")
                right = true;
            else if (word == "bottom")
                bottom = true;
            else if (word == "left")
                left = true;
            else
                return base::fail(fmt::format("Unsupported linear-gradient direction: {}", rest));
        }
        // One bit per side makes word order and repeated words irrelevant: "to top right" and "to
        // right top" both give 3, hence 45 degrees. Opposite sides, such as top with bottom (5),
        // and three or more sides match no case and fail.
        int key = (top ? 1 : 0) | (right ? 2 : 0) | (bottom ? 4 : 0) | (left ? 8 : 0);
        switch (key) {
        case 1: return 0.0f;
        case 1 | 2: return 45.0f;
        case 2: return 90.0f;
        case 4 | 2: return 135.0f;
        case 4: return 180.0f;
        case 4 | 8: return 225.0f;
        case 8: return 270.0f;
        case 1 | 8: return 315.0f;
        default: return base::fail(fmt::format("Unsupported linear-gradient direction: {}", rest));
        }
    }
    return base::fail(fmt::format("Unsupported linear-gradient angle: {}", d));
}

// The number as written, infinities and NaN included.
base::Result<float> read_float(std::string_view text)
{
    if (text.empty())
        return base::fail("cannot parse float from empty string");
    std::string_view digits = text;
    if (digits[0] == '+')
        digits.remove_prefix(1);
    // from_chars has no leading "+" and would read "+-1"; a sign is allowed once.
    if (digits.empty() || (text[0] == '+' && digits[0] == '-'))
        return base::fail("invalid float literal");
    float value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Tested before the error code, because from_chars also moves the end past a number that is
    // out of range. Trailing characters therefore always make the text invalid, as in "1e99x".
    if (end != digits.data() + digits.size())
        return base::fail("invalid float literal");
    if (ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity, underflow as zero, as number readers do.
        double wide = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), wide);
        return static_cast<float>(wide);
    }
    if (ec != std::errc())
        return base::fail("invalid float literal");
    return value;
}

} // namespace

base::Result<float> parse_float(std::string_view text)
{
    float value = TRY(read_float(text));
    // "nan", "inf" and overflows would reach the painter as sizes, angles and alphas.
    if (!std::isfinite(value))
        return base::fail(fmt::format("number is not finite: {}", text));
    return value;
}

base::Result<gui::Hsla> parse_hex_color(std::string_view text) { return gui::parse_hex_color(text); }

std::optional<ColorName> color_name(std::string_view lower_case_name)
{
    for (std::size_t i = 0; i < color_names.size(); ++i)
        if (color_names[i] == lower_case_name)
            return static_cast<ColorName>(i);
    return std::nullopt;
}

gui::Hsla palette_color(ColorName name, std::uint64_t step)
{
    if (name == ColorName::White)
        return palette_white();
    if (name == ColorName::Black)
        return palette_black();
    // Calls the overload for PaletteScale, not this function again.
    return palette_color(scale_of(name), step);
}

base::Result<gui::Hsla> parse_color(std::string_view text)
{
    if (!text.empty() && text[0] == '#')
        return gui::parse_hex_color(text);

    // name[-step][/opacity]: the first "-" starts the step, a "/" starts the opacity.
    std::string_view name = text, step_text, opacity_text;
    bool has_step = false, has_opacity = false;
    // Whichever separator comes first decides the form. "neutral-200/60" splits at the dash into
    // neutral, 200 and 60; "white/50" splits at the slash and has no step.
    std::size_t split = text.find_first_of("-/");
    if (split != std::string_view::npos) {
        name = text.substr(0, split);
        std::string_view rest = text.substr(split + 1);
        if (text[split] == '-') {
            has_step = true;
            std::size_t slash = rest.find('/');
            // With no slash the position is npos, and substr then takes all of the rest as the
            // step.
            step_text = rest.substr(0, slash);
            if (slash != std::string_view::npos) {
                has_opacity = true;
                opacity_text = rest.substr(slash + 1);
            }
        } else {
            has_opacity = true;
            opacity_text = rest;
        }
    }
    std::optional<std::uint64_t> step = has_step ? parse_step(step_text) : std::nullopt;
    std::optional<float> opacity;
    if (has_opacity) {
        // read_float, not parse_float, keeps two failures apart: text that is not a number leaves
        // the opacity unset, while infinity and NaN are refused. NaN would otherwise get past both
        // the comparison with 100 and the clamp below and end up in the alpha.
        if (auto value = read_float(opacity_text)) {
            if (!std::isfinite(*value))
                return base::fail(fmt::format("Invalid color opacity: {}", opacity_text));
            opacity = *value;
        }
    }

    if (name.empty())
        return base::fail("Empty color name");
    std::optional<ColorName> which;
    if (name == "black")
        which = ColorName::Black;
    else if (name == "white")
        which = ColorName::White;
    else
        which = color_name(lower(name));
    if (!which)
        return base::fail("Invalid color name");

    // A step that was left out and one that could not be read both arrive as no value and give
    // shade 500.
    gui::Hsla color = palette_color(*which, step.value_or(500));
    if (opacity) {
        // The opacity is a percentage that scales the shade's own alpha: "/60" multiplies it by
        // 0.6. Values above 100 fail, while negative ones are clamped, so "red/-5" is fully
        // transparent.
        if (*opacity > 100)
            return base::fail("Invalid color opacity");
        color.a *= std::clamp(*opacity / 100.0f, 0.0f, 1.0f);
    }
    return color;
}

base::Result<gui::ColorStop> parse_color_stop(std::string_view text, float default_position)
{
    auto parts = words(trim(text));
    float position = default_position;
    // Words are never empty, so the last character can be read once there is a word. "red 20%"
    // gives position 0.2; a lone "%" leaves no number and fails.
    if (!parts.empty() && parts.back().back() == '%') {
        std::string_view number = parts.back();
        number.remove_suffix(1);
        position = TRY(parse_float(number)) / 100.0f;
        parts.pop_back();
    }
    std::string color_text;
    // Joining the remaining words with single spaces evens out the whitespace between them. Text
    // such as "20%" leaves nothing to join and is reported as a missing colour.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            color_text += ' ';
        color_text += parts[i];
    }
    if (color_text.empty())
        return base::fail("Expected color in linear-gradient color stop");
    gui::Hsla color = TRY(parse_color(color_text));
    return gui::ColorStop { color, std::clamp(position, 0.0f, 1.0f) };
}

base::Result<LinearGradientValue> parse_linear_gradient(std::string_view text)
{
    constexpr std::string_view prefix = "linear-gradient(";
    std::string_view t = trim(text);
    // The extra character in the length check makes sure the closing parenthesis is not part of
    // the prefix. The prefix has 16 characters, so the shortest text that passes is
    // "linear-gradient()", which then fails on its number of parts.
    if (t.size() < prefix.size() + 1 || lower(t.substr(0, prefix.size())) != prefix || t.back() != ')')
        return base::fail("Unsupported background value");
    std::string_view inner = t.substr(prefix.size(), t.size() - prefix.size() - 1);

    std::vector<std::string_view> parts;
    // Only commas at depth 0 separate arguments, so a comma inside nested parentheses stays in its
    // part. Holding the depth at 0 stops a stray closing parenthesis from hiding the commas after
    // it.
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        char c = inner[i];
        if (c == '(')
            ++depth;
        else if (c == ')')
            depth = std::max(0, depth - 1);
        else if (c == ',' && depth == 0) {
            parts.push_back(trim(inner.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The last argument has no comma after it and is added here, so there is at least one part,
    // even for empty text.
    parts.push_back(trim(inner.substr(start)));

    LinearGradientValue out;
    std::size_t first_stop = 0;
    // Three parts mean that the first is a direction. With two, the angle keeps its default of
    // 180, from top to bottom.
    if (parts.size() == 3) {
        out.angle = TRY(parse_angle(parts[0]));
        first_stop = 1;
    } else if (parts.size() != 2) {
        return base::fail("Expected linear-gradient with two color stops, e.g. linear-gradient(135deg, #000, #fff)");
    }
    // Stops without a percentage sit at the two ends, 0 and 1.
    out.from = TRY(parse_color_stop(parts[first_stop], 0));
    out.to = TRY(parse_color_stop(parts[first_stop + 1], 1));
    return out;
}

} // namespace ui_components::theme
