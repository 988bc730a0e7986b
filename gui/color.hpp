// Colours and fills of the UI layer: HSLA with exact (bitwise) equality, RGBA conversions,
// the hexadecimal reader, blends and mixes, and the fills (solid or two-stop linear gradient)
// that styles and the theme paint surfaces with.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace gui {

struct Hsla;

// Red, green, blue and alpha, sRGB-encoded, each 0..1.
struct Rgba {
    float r { 0 };
    float g { 0 };
    float b { 0 };
    float a { 0 };

    bool operator==(const Rgba&) const = default;
    Hsla to_hsla() const;
};

// Hue (a fraction of a turn), saturation, lightness and alpha, each 0..1. Equality is the total
// order of floats: 0.0 and -0.0 differ, a NaN equals only the same NaN bit pattern.
struct Hsla {
    float h { 0 };
    float s { 0 };
    float l { 0 };
    float a { 0 };

    bool operator==(const Hsla& o) const;
    Rgba to_rgba() const;
    Hsla with_alpha(float alpha) const { return { h, s, l, alpha }; }
    // Alpha times `factor`, the factor clamped to 0..1.
    Hsla opacity(float factor) const;
    bool is_transparent() const { return a <= 0; }
};

constexpr Hsla hsla(float h, float s, float l, float a) { return { h, s, l, a }; }
// 0xRRGGBB, opaque.
Hsla rgb(uint32_t hex);
// 0xRRGGBBAA.
Hsla rgba(uint32_t hex);
constexpr Hsla transparent_black() { return { 0, 0, 0, 0 }; }
constexpr Hsla black() { return { 0, 0, 0, 1 }; }
constexpr Hsla white() { return { 0, 0, 1, 1 }; }

// Reads "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" (surrounding whitespace ignored).
base::Result<Hsla> parse_hex_color(std::string_view text);

// `fg` laid over `bg` in RGB; the result keeps `bg`'s alpha.
Hsla blend(Hsla bg, Hsla fg);
// Channel-wise RGBA interpolation: `t` is the weight of `b`.
Hsla mix_rgba(Hsla a, Hsla b, float t);
// Interpolation in Oklab with premultiplied alpha: `f` is the weight of `c1`; above 1 counts as 1.
Hsla mix_oklab(Hsla c1, Hsla c2, float f);

enum class ColorSpace { Srgb, Oklab };

struct ColorStop {
    Hsla color {};
    float position { 0 };
    bool operator==(const ColorStop&) const = default;
};

// What a surface is painted with: a solid colour or a two-stop linear gradient whose angle follows
// the style-sheet convention (0 points up, 90 right, 180 down).
struct Fill {
    enum class Kind { Solid, LinearGradient };
    Kind kind { Kind::Solid };
    Hsla solid {};
    float angle { 180 };
    std::array<ColorStop, 2> stops {};
    ColorSpace color_space { ColorSpace::Srgb };

    bool operator==(const Fill&) const = default;
    Fill() = default;
    Fill(Hsla color)
        : solid(color)
    {
    }
    // Multiplies the solid alpha or both stop alphas by `factor` clamped to 0..1.
    Fill opacity(float factor) const;
    bool is_transparent() const;
    // A representative colour: the solid one, or the first stop.
    Hsla color() const { return kind == Kind::Solid ? solid : stops[0].color; }
};

Fill solid_fill(Hsla color);
Fill linear_gradient(float angle_degrees, ColorStop from, ColorStop to, ColorSpace space = ColorSpace::Srgb);

} // namespace gui
