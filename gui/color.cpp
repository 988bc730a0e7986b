/*
 * Converts colours between HSLA, sRGB and Oklab, and builds the hex reader, the blends and the
 * mixes on those conversions. Callers pass and receive Hsla, while the arithmetic runs on Rgba;
 * mix_oklab goes one step further, to Lab, and every such result returns through Rgba::to_hsla.
 * That trip rounds, and a grey comes back with hue 0 whatever hue it had before. The functions
 * keep no state between calls, so their order does not matter, and bad input is reported only by
 * the hex reader, through its Result.
 */
#include "gui/color.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace gui {

namespace {

bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// One channel of an HSL colour: `p` is the lowest channel value, `q` the highest, `t` the hue
// shifted for this channel. The value climbs from p to q over the first sixth of the turn, holds
// until a half, falls back by two thirds and then stays at p. The wrap adds or removes one turn
// only, so `t` must lie within -1..2.
float hue_to_rgb(float p, float q, float t)
{
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0f / 6)
        return p + (q - p) * 6 * t;
    if (t < 0.5f)
        return q;
    if (t < 2.0f / 3)
        return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
}

using base::utf8::is_continuation;

struct Lab {
    float l, a, b;
};

float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
// Negative input takes the linear branch, so std::pow never sees a negative base, which would give
// NaN.
float linear_to_srgb(float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

Lab to_oklab(Rgba c)
{
    float r = srgb_to_linear(c.r), g = srgb_to_linear(c.g), b = srgb_to_linear(c.b);
    float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    return {
        0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
        1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
        0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s,
    };
}

// Undoes to_oklab in reverse order: matrix, cubes in place of cube roots, matrix, then sRGB
// encoding. A mixed colour can fall outside what sRGB can show, so the channels are clamped; alpha
// passes through as given.
Rgba from_oklab(Lab lab, float alpha)
{
    float l = lab.l + 0.3963377774f * lab.a + 0.2158037573f * lab.b;
    float m = lab.l - 0.1055613458f * lab.a - 0.0638541728f * lab.b;
    float s = lab.l - 0.0894841775f * lab.a - 1.2914855480f * lab.b;
    l = l * l * l;
    m = m * m * m;
    s = s * s * s;
    float r = 4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s;
    float g = -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s;
    float b = -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s;
    return { clamp01(linear_to_srgb(r)), clamp01(linear_to_srgb(g)), clamp01(linear_to_srgb(b)), alpha };
}

// Reads one hexadecimal component as an unsigned byte reader does (a leading "+" allowed).
base::Result<uint8_t> parse_component(std::string_view digits)
{
    if (!digits.empty() && digits[0] == '+')
        digits.remove_prefix(1);
    // A lone "+" ends here, so it fails instead of reading as 0.
    if (digits.empty())
        return base::fail("invalid digit found in string");
    unsigned value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return base::fail("invalid digit found in string");
        value = value * 16 + d;
    }
    // The cast loses nothing while callers pass at most two digits: "ff" gives 15 * 16 + 15 = 255.
    return static_cast<uint8_t>(value);
}

} // namespace

bool Hsla::operator==(const Hsla& o) const
{
    return same_bits(h, o.h) && same_bits(s, o.s) && same_bits(l, o.l) && same_bits(a, o.a);
}

Rgba Hsla::to_rgba() const
{
    if (s == 0)
        return { l, l, l, a };
    // Pure red (h 0, s 1, l 0.5) gives q = 1 and p = 0; red is then read at 1/3, where the curve
    // holds q, and green at 0, where it starts from p.
    float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
    float p = 2 * l - q;
    return { hue_to_rgb(p, q, h + 1.0f / 3), hue_to_rgb(p, q, h), hue_to_rgb(p, q, h - 1.0f / 3), a };
}

Hsla Hsla::opacity(float factor) const { return with_alpha(a * clamp01(factor)); }

Hsla Rgba::to_hsla() const
{
    float mx = std::max({ r, g, b }), mn = std::min({ r, g, b });
    float d = mx - mn;
    float l = (mx + mn) / 2;
    float s = 0;
    // Black and white would divide by zero here, so they keep saturation 0.
    if (l != 0 && l != 1)
        s = l < 0.5f ? d / (2 * l) : d / (2 - 2 * l);
    float h = 0;
    if (d != 0) {
        if (r == mx) {
            // fmod keeps the sign, so reds leaning to blue come out negative: (1, 0, 0.5) gives
            // -0.5, moved to 5.5 and then to a hue of about 0.917.
            h = std::fmod((g - b) / d, 6.0f);
            if (h < 0)
                h += 6;
            h /= 6;
        } else if (g == mx) {
            h = ((b - r) / d + 2) / 6;
        } else {
            h = ((r - g) / d + 4) / 6;
        }
    }
    return { h, s, l, a };
}

Hsla rgb(uint32_t hex) { return rgba((hex << 8) | 0xFF); }

Hsla rgba(uint32_t hex)
{
    auto channel = [&](int shift) { return static_cast<float>((hex >> shift) & 0xFF) / 255.0f; };
    return Rgba { channel(24), channel(16), channel(8), channel(0) }.to_hsla();
}

base::Result<Hsla> parse_hex_color(std::string_view text)
{
    std::string_view trimmed = text;
    while (!trimmed.empty() && base::utf8::is_ascii_space(trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && base::utf8::is_ascii_space(trimmed.back()))
        trimmed.remove_suffix(1);
    auto bad_form = [&] {
        return base::fail(
            fmt::format("invalid RGBA hex color: '{}'. Expected #rgb, #rgba, #rrggbb, or #rrggbbaa", text));
    };
    if (trimmed.empty() || trimmed[0] != '#')
        return bad_form();
    std::string_view hex = trimmed.substr(1);
    // Counts bytes, not characters, so non-ASCII text can pass the length check and has to be
    // caught in the loop.
    size_t n = hex.size();
    if (n != 3 && n != 4 && n != 6 && n != 8)
        return bad_form();
    bool short_form = n <= 4;
    size_t width = short_form ? 1 : 2;
    static constexpr const char* names[] = { "r", "g", "b", "a" };
    // Alpha starts at 0xFF so that the forms without an alpha component come out opaque.
    std::array<uint8_t, 4> bytes { 0, 0, 0, 0xFF };
    for (size_t i = 0; i < n / width; ++i) {
        size_t start = i * width, end = start + width;
        // Catches a component that would cut a UTF-8 character in two. A two-byte character
        // filling a whole pair gets past this and fails in parse_component, as it is no hex digit.
        bool splits = is_continuation(hex[start]) || (end < n && is_continuation(hex[end]))
            || (short_form && static_cast<unsigned char>(hex[start]) >= 0x80);
        if (splits) {
            const char* form = short_form ? (i == 3 ? "#rgba" : "#rgb/#rgba")
                                          : (i == 3 ? "#rrggbbaa" : "#rrggbb/#rrggbbaa");
            return base::fail(fmt::format("invalid unicode characters in color: {} component of {} for value: '{}'",
                names[i], form, text));
        }
        auto byte = TRY(parse_component(hex.substr(start, width)));
        // Times 17 repeats the digit: "8" becomes 136, which is 0x88, and "f" becomes 255.
        bytes[i] = short_form ? static_cast<uint8_t>(byte * 17) : byte;
    }
    return Rgba { bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f }.to_hsla();
}

Hsla blend(Hsla bg, Hsla fg)
{
    if (fg.a >= 1)
        return fg;
    // Returning early keeps the exact bits of `bg`, including the hue of a grey, which the trip
    // through RGB would lose.
    if (fg.a <= 0)
        return bg;
    Rgba b = bg.to_rgba(), f = fg.to_rgba();
    float t = fg.a;
    return Rgba { b.r * (1 - t) + f.r * t, b.g * (1 - t) + f.g * t, b.b * (1 - t) + f.b * t, bg.a }.to_hsla();
}

// Alpha does not weight the colours here: opaque red mixed halfway with transparent black gives a
// darker red (0.5, 0, 0) at alpha 0.5. `t` is not clamped, so values outside 0..1 extrapolate.
Hsla mix_rgba(Hsla a, Hsla b, float t)
{
    Rgba x = a.to_rgba(), y = b.to_rgba();
    auto lerp = [t](float p, float q) { return p + (q - p) * t; };
    return Rgba { lerp(x.r, y.r), lerp(x.g, y.g), lerp(x.b, y.b), lerp(x.a, y.a) }.to_hsla();
}

Hsla mix_oklab(Hsla c1, Hsla c2, float f)
{
    float t = std::min(f, 1.0f);
    float alpha = (1 - t) * c2.a + t * c1.a;
    // With no alpha left there is no colour to recover, and `mix` below would divide by zero.
    if (alpha == 0)
        return transparent_black();
    Lab x = to_oklab(c1.to_rgba()), y = to_oklab(c2.to_rgba());
    // Each side counts by its weight times its alpha, and dividing by the mixed alpha undoes the
    // premultiplication. An opaque c1 at t = 0.25 with a fully transparent c2 gives 0.25 * v1 /
    // 0.25 = v1, so the hidden colour does not tint the result.
    auto mix = [&](float v1, float v2) { return ((1 - t) * c2.a * v2 + t * c1.a * v1) / alpha; };
    return from_oklab({ mix(x.l, y.l), mix(x.a, y.a), mix(x.b, y.b) }, alpha).to_hsla();
}

Fill Fill::opacity(float factor) const
{
    // The solid colour and both stops are scaled whatever the kind; the unused ones still count in
    // Fill's equality.
    Fill out = *this;
    out.solid = solid.opacity(factor);
    for (auto& stop : out.stops)
        stop.color = stop.color.opacity(factor);
    return out;
}

bool Fill::is_transparent() const
{
    if (kind == Kind::Solid)
        return solid.a <= 0;
    // One visible stop is enough to make a gradient count as visible.
    return stops[0].color.a <= 0 && stops[1].color.a <= 0;
}

Fill solid_fill(Hsla color) { return Fill(color); }

Fill linear_gradient(float angle_degrees, ColorStop from, ColorStop to, ColorSpace space)
{
    Fill f;
    f.kind = Fill::Kind::LinearGradient;
    f.angle = angle_degrees;
    f.stops = { from, to };
    f.color_space = space;
    return f;
}

} // namespace gui
