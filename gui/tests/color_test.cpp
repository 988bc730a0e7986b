/*
 * Checks colour parsing, conversion, comparison, blending, mixing and fills through the public
 * functions of the colour header. Many cases build an Hsla from a hex number and read it back with
 * to_rgba(), so they lean on the round trip that the conversion test covers. Colour equality
 * compares bits, so EXPECT_EQ appears where a result has to be exact and EXPECT_NEAR where float
 * arithmetic may round.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gui/color.hpp"

namespace {

using namespace gui;

TEST(Color, HexReaderReadsEveryFormAndReportsExactMessages)
{
    EXPECT_EQ(*parse_hex_color("#f80"), *parse_hex_color("#ff8800"));
    EXPECT_EQ(*parse_hex_color("  #abc "), *parse_hex_color("#aabbcc"));
    Rgba c = parse_hex_color("#3b82f640")->to_rgba();
    EXPECT_NEAR(c.a, 64.0f / 255, 1e-6);
    EXPECT_NEAR(c.r, 0x3b / 255.0f, 1e-5);
    EXPECT_NEAR(c.g, 0x82 / 255.0f, 1e-5);
    EXPECT_NEAR(c.b, 0xf6 / 255.0f, 1e-5);
    EXPECT_EQ(parse_hex_color("#fff")->a, 1.0f);

    // Length is counted in bytes, and the last three texts hold a two-byte character. "#f\xc3\xa9"
    // "fff" has six bytes after the hash, so it is read as #rrggbb, and the r pair would cut the
    // character in half. The literals are split before "f" because a hex escape would otherwise
    // swallow it.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        { "#12345", "invalid RGBA hex color: '#12345'. Expected #rgb, #rgba, #rrggbb, or #rrggbbaa" },
        { "fff", "invalid RGBA hex color: 'fff'. Expected #rgb, #rgba, #rrggbb, or #rrggbbaa" },
        { "#ggg", "invalid digit found in string" },
        { "#12345z", "invalid digit found in string" },
        { "#\xc3\xa9" "f", "invalid unicode characters in color: r component of #rgb/#rgba for value: '#\xc3\xa9" "f'" },
        { "#f\xc3\xa9" "fff", "invalid unicode characters in color: r component of #rrggbb/#rrggbbaa for value: '#f\xc3\xa9" "fff'" },
        { "#ff\xc3\xa9", "invalid unicode characters in color: b component of #rgb/#rgba for value: '#ff\xc3\xa9'" },
    };
    for (const auto& c : cases) {
        auto r = parse_hex_color(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST(Color, HslRgbConversionsRoundTripAndTieToRed)
{
    Hsla red = rgb(0xff0000);
    EXPECT_EQ(red, hsla(0, 1, 0.5f, 1));
    Hsla blue = rgb(0x0000ff);
    EXPECT_NEAR(blue.h, 2.0f / 3, 1e-6);
    // Magenta has red and blue tied: red wins, so the hue comes from the red branch.
    EXPECT_NEAR(rgb(0xff00ff).h, 5.0f / 6, 1e-6);
    EXPECT_EQ(rgb(0xffffff), hsla(0, 0, 1, 1));
    // The largest channel is blue, red and green in turn, and the grey has no largest one, so each
    // way of finding the hue is taken.
    for (uint32_t hex : { 0x123456u, 0xfedcbau, 0x00ff7fu, 0x808080u }) {
        Rgba back = rgb(hex).to_rgba();
        EXPECT_NEAR(back.r * 255, (hex >> 16) & 0xff, 1e-3);
        EXPECT_NEAR(back.g * 255, (hex >> 8) & 0xff, 1e-3);
        EXPECT_NEAR(back.b * 255, hex & 0xff, 1e-3);
    }
}

TEST(Color, EqualityIsBitwise)
{
    EXPECT_NE(hsla(0.0f, 0, 0, 1), hsla(-0.0f, 0, 0, 1));
    float nan = std::nanf("");
    EXPECT_EQ(hsla(nan, 0, 0, 1), hsla(nan, 0, 0, 1));
}

TEST(Color, BlendKeepsBackgroundAlpha)
{
    Hsla bg = rgb(0xffffff).with_alpha(0.5f);
    Hsla fg = rgb(0x000000).with_alpha(0.25f);
    Hsla out = blend(bg, fg);
    EXPECT_FLOAT_EQ(out.a, 0.5f);
    EXPECT_NEAR(out.to_rgba().r, 0.75f, 1e-6);
    // An opaque foreground replaces the background whole, alpha included: the result has alpha 1,
    // not 0.5.
    EXPECT_EQ(blend(bg, rgb(0x123456)), rgb(0x123456));
    EXPECT_EQ(blend(bg, fg.with_alpha(0)), bg);
}

TEST(Color, OklabMixing)
{
    // Halfway in Oklab is lightness 0.5, which cubes to 0.125 in linear light and encodes to about
    // 0.389 in sRGB, not 0.5.
    Hsla grey = mix_oklab(white(), black(), 0.5f);
    Rgba g = grey.to_rgba();
    EXPECT_NEAR(g.r, 0.389f, 0.002f);
    EXPECT_NEAR(g.g, g.r, 1e-4);
    EXPECT_FLOAT_EQ(g.a, 1);
    EXPECT_EQ(mix_oklab(transparent_black(), rgb(0xff0000).with_alpha(0), 0.3f), transparent_black());
    // Mixing towards transparent keeps the colour (premultiplied) and scales alpha.
    Hsla faded = mix_oklab(rgb(0x3366cc), transparent_black(), 0.2f);
    // The factor is the weight of the first colour: 0.2 * 1 + 0.8 * 0 = 0.2.
    EXPECT_NEAR(faded.a, 0.2f, 1e-6);
    EXPECT_NEAR(faded.h, rgb(0x3366cc).h, 2e-3);
    EXPECT_NEAR(faded.l, rgb(0x3366cc).l, 2e-3);
    // Factors above 1 count as 1.
    EXPECT_NEAR(mix_oklab(rgb(0xff0000), black(), 5).to_rgba().r, 1.0f, 1e-3);
    // Here the factor weighs the second colour instead, so 0.25 gives a quarter of white.
    EXPECT_NEAR(mix_rgba(black(), white(), 0.25f).to_rgba().g, 0.25f, 1e-6);
}

TEST(Color, FillOpacityAndEquality)
{
    Fill g = linear_gradient(90, { rgb(0xff0000), 0 }, { rgb(0x0000ff), 1 });
    Fill half = g.opacity(0.5f);
    EXPECT_FLOAT_EQ(half.stops[0].color.a, 0.5f);
    EXPECT_FLOAT_EQ(half.stops[1].color.a, 0.5f);
    EXPECT_FLOAT_EQ(g.opacity(3).stops[0].color.a, 1);
    EXPECT_FLOAT_EQ(Fill(rgb(0x102030)).opacity(-1).solid.a, 0);
    EXPECT_NE(g, linear_gradient(91, { rgb(0xff0000), 0 }, { rgb(0x0000ff), 1 }));
    EXPECT_NE(g, linear_gradient(90, { rgb(0xff0000), 0 }, { rgb(0x0000ff), 1 }, ColorSpace::Oklab));
    EXPECT_EQ(Fill(rgb(0x102030)), solid_fill(rgb(0x102030)));
}

} // namespace
