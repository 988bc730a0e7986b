/*
 * Fixes the exact results of the colour layer below the theme: palette shades by name and step,
 * channel texts, colour texts, gradient texts and mixing in Oklab. Palette lookups are checked
 * against literal values first and then serve as the expected colours of the parser tests, so a
 * wrong palette entry can fail several tests at once. The colour and gradient parsers are driven
 * by tables of input and expected value or message, and the loops print the text that went wrong.
 * Messages in those tables are compared whole, so rewording one in the parser fails here.
 */
#include "ui-components/theme/color.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "ui-components/theme/palette.hpp"

namespace ui_components::theme {
namespace {

// Takes hue in degrees and the rest in percent, the units of the channel texts, and scales them to
// the fractions gui::hsla expects: hsl(210, 40, 98) becomes about 0.583, 0.4 and 0.98.
gui::Hsla hsl(float h, float s, float l, float a = 1) { return gui::hsla(h / 360, s / 100, l / 100, a); }

TEST(Palette, ShadesOfTheBuiltInDocument)
{
    EXPECT_EQ(palette_color(ColorName::Neutral, 200), gui::hsla(0, 0, 0.898f, 1));
    // White and black give one plain colour for the steps tried here, although in a scale 950 is
    // the darkest step and 50 the lightest.
    EXPECT_EQ(palette_color(ColorName::White, 950), gui::hsla(0, 0, 1, 1));
    EXPECT_EQ(palette_color(ColorName::Black, 50), gui::hsla(0, 0, 0, 1));
    // A step that the scale lacks, such as 0 or 123, gives shade 500 instead of failing.
    EXPECT_EQ(palette_color(ColorName::Red, 0), palette_color(ColorName::Red, 500));
    EXPECT_EQ(palette_color(ColorName::Red, 123), hsl(0, 84.2f, 60.2f));
    EXPECT_EQ(palette_color(ColorName::Blue, 600), hsl(221.2f, 83.2f, 53.3f));
    // Slate can be reached through the scale enum but not by text: the table of colour texts below
    // expects `slate-500` to be refused.
    EXPECT_EQ(palette_color(PaletteScale::Slate, 500), hsl(215.4f, 16.3f, 46.9f));
    // Every scale runs from light to dark.
    for (const auto& scale : default_palette().scales) {
        // Eleven entries together with eleven successful `at` lookups mean that the scale holds
        // exactly these steps; the size alone would let a wrong step pass.
        ASSERT_EQ(scale.size(), 11u);
        // Starts above the highest lightness, 1, so the first step passes; from then on each step
        // must be strictly darker than the one before.
        float previous = 2;
        for (std::uint64_t step : { 50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 950 }) {
            EXPECT_LT(scale.at(step).color.l, previous);
            previous = scale.at(step).color.l;
        }
    }
}

TEST(Palette, HslChannelTexts)
{
    // Percent signs and extra spaces carry no meaning: 40, 40% and 40%% all read as 0.4.
    auto expected = hsl(210, 40, 98);
    for (const char* text : { "210 40% 98%", "210 40 98", "210 40%% 98%%", "  210   40% 98%  " })
        EXPECT_EQ(parse_hsl_channel(text).value(), expected) << text;
    // Channels out of range are clamped one by one, not refused. A hue of 400 degrees ends at 1
    // and does not wrap round to 40 degrees.
    EXPECT_EQ(parse_hsl_channel("400 150% -5%").value(), gui::hsla(1, 1, 0, 1));
    EXPECT_EQ(parse_hsl_channel("210 40%").error().message(), "expected hslChannel has 3 parts, e.g: '210 40% 98%'");
    EXPECT_EQ(parse_hsl_channel("a 40% 98%").error().message(), "failed to parse number");

    auto missing = read_palette(R"({"black": {"hslChannel": "0 0% 0%"}})");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("missing field `white`"), std::string::npos);
}

// One row of the table: with `color` set the text must parse to it, without it `error` must be the
// whole message. A row without a colour therefore has to give its error text.
struct ColorCase {
    const char* text;
    std::optional<gui::Hsla> color;
    const char* error { nullptr };
};

TEST(ColorValues, TheFormsOfAColourText)
{
    const gui::Hsla red = palette_color(ColorName::Red, 500);
    const gui::Hsla neutral200 = palette_color(ColorName::Neutral, 200);
    // A text is a name, an optional step after a dash and an optional opacity in percent after a
    // slash, so `neutral-200/60` is shade 200 at alpha 0.6. A step or opacity that is no number
    // does not fail: `red-abc` is shade 500 and `red/abc` stays opaque. Opacity below 0 is raised
    // to 0, while 150 is an error. Letter case is ignored but a leading space is not. Hex texts
    // follow rules of their own and take no slash, so `#ff0000/50` is refused as a whole.
    const std::vector<ColorCase> cases {
        { "neutral-200/60", neutral200.with_alpha(0.6f) },
        { "red-600", palette_color(ColorName::Red, 600) },
        { "green", palette_color(ColorName::Green, 500) },
        { "Red-500", red },
        { "RED-500", red },
        { "White", gui::white() },
        { "red-abc", red },
        { "red-", red },
        { "red-123", red },
        { "red-500-600", red },
        { "red-+600", palette_color(ColorName::Red, 600) },
        { "red/abc", red },
        { "red/", red },
        { "red/100", red },
        { "red/0", red.with_alpha(0) },
        { "red/-5", red.with_alpha(0) },
        { "red-300/50", palette_color(ColorName::Red, 300).with_alpha(0.5f) },
        { "white-950", gui::white() },
        { "black/50", gui::hsla(0, 0, 0, 0.5f) },
        { "#3b82f640", gui::rgba(0x3b82f640) },
        { "#abc", gui::rgb(0xaabbcc) },
        { "#ABCD", gui::rgba(0xaabbccdd) },
        { "#ff0000", gui::hsla(0, 1, 0.5f, 1) },
        { "red/150", std::nullopt, "Invalid color opacity" },
        { "slate-500", std::nullopt, "Invalid color name" },
        { "zinc-100", std::nullopt, "Invalid color name" },
        { "stone-900", std::nullopt, "Invalid color name" },
        { "transparent", std::nullopt, "Invalid color name" },
        { " red", std::nullopt, "Invalid color name" },
        { "/50", std::nullopt, "Empty color name" },
        { "-500", std::nullopt, "Empty color name" },
        { "", std::nullopt, "Empty color name" },
        { "#12345", std::nullopt, "invalid RGBA hex color: '#12345'. Expected #rgb, #rgba, #rrggbb, or #rrggbbaa" },
        { "#ff0000/50", std::nullopt,
            "invalid RGBA hex color: '#ff0000/50'. Expected #rgb, #rgba, #rrggbb, or #rrggbbaa" },
        { "#ggg", std::nullopt, "invalid digit found in string" },
    };
    for (const auto& c : cases) {
        auto result = parse_color(c.text);
        if (c.color) {
            // ASSERT leaves the test here on an unexpected failure, before the empty result is
            // dereferenced.
            ASSERT_TRUE(result) << c.text << ": " << result.error().message();
            EXPECT_EQ(*result, *c.color) << c.text;
        } else {
            ASSERT_FALSE(result) << c.text;
            EXPECT_EQ(result.error().message(), c.error) << c.text;
        }
    }
    // The last hex pair is the alpha: 0x40 is 64, so the value is 64/255, about 0.251, and not
    // exactly 0.25.
    EXPECT_FLOAT_EQ(parse_color("#3b82f640")->a, 64.0f / 255);
}

TEST(ColorValues, LinearGradients)
{
    const gui::Hsla red = palette_color(ColorName::Red, 500);
    const gui::Hsla blue = palette_color(ColorName::Blue, 500);
    auto plain = parse_linear_gradient("linear-gradient(red, blue)").value();
    // Without a direction the angle is 180, the same as `to bottom`, and stops without a position
    // sit at 0 and 1.
    EXPECT_EQ(plain, (LinearGradientValue { 180, { red, 0 }, { blue, 1 } }));
    EXPECT_EQ(parse_linear_gradient("  LINEAR-GRADIENT(red, blue) ")->angle, 180);
    auto placed = parse_linear_gradient("linear-gradient(to right, red 20%, blue 80%)").value();
    EXPECT_EQ(placed, (LinearGradientValue { 90, { red, 0.2f }, { blue, 0.8f } }));
    // Each position is clamped on its own and the stops are not reordered, so the first can end up
    // after the second.
    auto clamped = parse_linear_gradient("linear-gradient(red 150%, blue -20%)").value();
    EXPECT_EQ(clamped.from.position, 1);
    EXPECT_EQ(clamped.to.position, 0);
    EXPECT_EQ(parse_linear_gradient("linear-gradient(135deg, #000, #fff)")->to.color, gui::white());

    struct Angle {
        const char* direction;
        float angle;
    };
    // Side words may come in either order and a repeated one counts once: `to top right` and `to
    // right top` are both 45. Angles in degrees are wrapped into one turn: -45 gives 315, 450
    // gives 90 and 720 gives 0.
    for (const Angle& a : std::vector<Angle> { { "to top", 0 }, { "to top right", 45 }, { "to right top", 45 },
             { "to bottom right", 135 }, { "to bottom", 180 }, { "to left bottom", 225 }, { "to left", 270 },
             { "to top left", 315 }, { "to top top", 0 }, { "-45deg", 315 }, { "720deg", 0 }, { "450deg", 90 },
             { " 30DEG", 30 }, { "-90deg", 270 } }) {
        // The direction goes in straight after the bracket, so the row with a leading space also
        // tests trimming.
        auto g = parse_linear_gradient(std::string("linear-gradient(") + a.direction + ", red, blue)");
        ASSERT_TRUE(g) << a.direction << ": " << g.error().message();
        EXPECT_EQ(g->angle, a.angle) << a.direction;
    }

    struct Bad {
        const char* text;
        const char* error;
    };
    const char* two_stops = "Expected linear-gradient with two color stops, e.g. linear-gradient(135deg, #000, #fff)";
    // Some rows fix the order of the checks. With `sideways` and `bogus` both wrong, the direction
    // is reported first; in `bogus x%` the position is reported before the colour name. The number
    // 1e39 is well formed but larger than the largest float, about 3.4e38, so it counts as not
    // finite.
    for (const Bad& b : std::vector<Bad> {
             { "linear-gradient(red)", two_stops },
             { "linear-gradient(90deg, red, green, blue)", two_stops },
             { "linear-gradient(red, blue", "Unsupported background value" },
             { "radial-gradient(red, blue)", "Unsupported background value" },
             { "linear-gradient(to top bottom, red, blue)", "Unsupported linear-gradient direction: top bottom" },
             { "linear-gradient(to Middle, red, blue)", "Unsupported linear-gradient direction: middle" },
             { "linear-gradient(sideways, red, blue)", "Unsupported linear-gradient angle: sideways" },
             { "linear-gradient(xdeg, red, blue)", "invalid float literal" },
             { "linear-gradient(deg, red, blue)", "cannot parse float from empty string" },
             { "linear-gradient(red, 50%)", "Expected color in linear-gradient color stop" },
             { "linear-gradient(red %, blue)", "cannot parse float from empty string" },
             { "linear-gradient(bogus x%, blue)", "invalid float literal" },
             { "linear-gradient(red, slate)", "Invalid color name" },
             { "linear-gradient(sideways, bogus, blue)", "Unsupported linear-gradient angle: sideways" },
             // NaN and infinity would reach the painter.
             { "linear-gradient(nandeg, red, blue)", "number is not finite: nan" },
             { "linear-gradient(1e39deg, red, blue)", "number is not finite: 1e39" },
             { "linear-gradient(red infinity%, blue)", "number is not finite: infinity" },
             { "linear-gradient(red/nan, blue)", "Invalid color opacity: nan" },
             { "linear-gradient(red, blue-500/inf)", "Invalid color opacity: inf" },
         }) {
        auto g = parse_linear_gradient(b.text);
        ASSERT_FALSE(g) << b.text;
        EXPECT_EQ(g.error().message(), b.error) << b.text;
    }
}

// Reference values: Oklab lightness 0.5 of sRGB grey is sRGB 0.3885.
TEST(OklabMixing, AgainstReferenceValues)
{
    gui::Hsla mid = gui::mix_oklab(gui::white(), gui::black(), 0.5f);
    gui::Rgba rgb = mid.to_rgba();
    // Averaging the sRGB channels directly would give 0.5, far outside the tolerance, so this
    // check tells the two colour spaces apart.
    EXPECT_NEAR(rgb.r, 0.3885f, 0.002f);
    EXPECT_NEAR(rgb.g, 0.3885f, 0.002f);
    EXPECT_FLOAT_EQ(mid.a, 1);

    // With both alphas 0 there is no colour to weigh. The result must be plain transparent black,
    // not a leftover hue, also for factors outside 0 to 1.
    gui::Hsla none = gui::hsla(0.3f, 0.5f, 0.5f, 0);
    for (float f : { -1.0f, 0.0f, 0.5f, 2.0f })
        EXPECT_EQ(gui::mix_oklab(none, gui::transparent_black(), f), gui::transparent_black());

    gui::Hsla blue = palette_color(ColorName::Blue, 500);
    // The factor is the share of the first colour. Mixing with transparent black must fade blue to
    // alpha 0.2 without pulling its hue or lightness towards black.
    gui::Hsla faint = gui::mix_oklab(blue, gui::transparent_black(), 0.2f);
    EXPECT_NEAR(faint.h, blue.h, 1e-3);
    EXPECT_NEAR(faint.l, blue.l, 1e-3);
    EXPECT_FLOAT_EQ(faint.a, 0.2f);

    // Above 1 counts as 1; below 0 extrapolates, kept in range by the clamp.
    EXPECT_EQ(gui::mix_oklab(blue, gui::black(), 3.0f), gui::mix_oklab(blue, gui::black(), 1.0f));
    // At -0.5 white weighs -0.5 and black 1.5, which lies beyond black; the clamp brings the
    // channel to exactly 0.
    gui::Rgba beyond = gui::mix_oklab(gui::white(), gui::black(), -0.5f).to_rgba();
    EXPECT_EQ(beyond.r, 0);
    // Red over blue: Oklab mid-point of #ff0000 and #0000ff is about #8c53a2 in sRGB.
    gui::Rgba purple = gui::mix_oklab(gui::rgb(0xff0000), gui::rgb(0x0000ff), 0.5f).to_rgba();
    EXPECT_NEAR(purple.r * 255, 0x8c, 2);
    EXPECT_NEAR(purple.g * 255, 0x53, 2);
    EXPECT_NEAR(purple.b * 255, 0xa2, 2);
}

} // namespace
} // namespace ui_components::theme
