/*
 * Pins the built-in palettes to literal colour values and checks the contrast helpers that choose
 * a readable colour for a surface. Palettes are compared as packed RGB numbers, so an accidental
 * colour edit shows up as a readable hex difference. The contrast checks work on luminance and
 * cover transparent colours, the black or white fallback and a list of candidates.
 */
#include "app/themes/builtin_themes.hpp"

#include <gtest/gtest.h>

namespace app::themes {
namespace {

// Packs a colour as 0xRRGGBB and leaves alpha out. Adding 0.5 rounds to the nearest step: a
// channel of 31 that comes back from HSL as 30.999 would otherwise be cut to 30.
std::uint32_t hex_of(gui::Hsla c)
{
    gui::Rgba rgba = c.to_rgba();
    auto byte = [](float v) { return static_cast<std::uint32_t>(v * 255.0f + 0.5f); };
    return (byte(rgba.r) << 16) | (byte(rgba.g) << 8) | byte(rgba.b);
}

TEST(BuiltinThemes, NamesSelectTheirPaletteAndEveryOtherTextIsAyu)
{
    struct Case {
        const char* asked;
        const char* name;
        bool dark;
        std::uint32_t background;
        std::uint32_t popup;
        std::uint32_t inset;
        std::uint32_t strong_border;
    };
    // Names match exactly, case included: "Light" gives ayu, not light. The returned theme carries
    // the name of the palette used, not the text asked for.
    for (const Case& c : {
             Case { "light", "light", false, 0xeff1f5, 0xe6e9ef, 0xffffff, 0x4c4f69 },
             Case { "mocha", "mocha", true, 0x1e1e2e, 0x313244, 0x171b24, 0x6c7086 },
             Case { "ayu", "ayu", true, 0x1f2430, 0x242936, 0x171b24, 0x707e91 },
             Case { "Light", "ayu", true, 0x1f2430, 0x242936, 0x171b24, 0x707e91 },
             Case { "dark", "ayu", true, 0x1f2430, 0x242936, 0x171b24, 0x707e91 },
             Case { "", "ayu", true, 0x1f2430, 0x242936, 0x171b24, 0x707e91 },
         }) {
        AppTheme t = builtin_theme(c.asked);
        EXPECT_EQ(t.name, c.name) << c.asked;
        EXPECT_EQ(t.is_dark, c.dark) << c.asked;
        EXPECT_EQ(hex_of(t.panel_background), c.background) << c.asked;
        EXPECT_EQ(hex_of(t.popup_background), c.popup) << c.asked;
        EXPECT_EQ(hex_of(t.inset_background), c.inset) << c.asked;
        EXPECT_EQ(hex_of(t.strong_border), c.strong_border) << c.asked;
        EXPECT_FALSE(t.high_contrast);
        EXPECT_FALSE(t.hover);
        EXPECT_FALSE(t.selection_foreground);
    }
    AppTheme mocha = builtin_theme("mocha");
    EXPECT_EQ(hex_of(mocha.git_added), 0xa6da95u);
    EXPECT_EQ(hex_of(mocha.git_modified), 0x89b4fau);
    EXPECT_EQ(hex_of(mocha.git_conflicting), 0xf38ba8u);
    EXPECT_EQ(hex_of(builtin_theme("light").accent_foreground), 0xffffffu);
}

TEST(BuiltinThemes, ContrastRuleComposesBeforeItMeasures)
{
    gui::Hsla black = gui::black();
    gui::Hsla white = gui::white();
    float black_luminance = relative_luminance(black);
    EXPECT_FLOAT_EQ(relative_luminance(white), 1.0f);
    EXPECT_FLOAT_EQ(black_luminance, 0.0f);

    // Fully transparent is the surface itself: ratio 1.
    auto clear = contrast_at_least_3(black, white.with_alpha(0), black_luminance);
    // Both luminances are 0, so the ratio is 0.05 / 0.05 = 1, below the required 3.
    EXPECT_FALSE(clear.passes);
    EXPECT_FLOAT_EQ(clear.luminance, 0.0f);
    // Half-transparent white over black is mid grey (0.5 before linearising).
    auto half = contrast_at_least_3(black, white.with_alpha(0.5f), black_luminance);
    EXPECT_NEAR(half.luminance, 0.214f, 0.001f);
    // (0.214 + 0.05) / 0.05 is about 5.3. Measuring the white before blending it would have given
    // 21.
    EXPECT_TRUE(half.passes);
    EXPECT_TRUE(contrast_at_least_3(black, white, black_luminance).passes);

    // Mid grey gets black; an empty list on a dark surface gets white; a passing candidate wins.
    gui::Hsla grey = gui::hsla(0, 0, 0.5f, 1);
    // On this grey, black reaches about 5.3 and white about 4. Both clear 3, so the expectation
    // also pins which one is preferred.
    EXPECT_EQ(pick_contrasting(grey, {}), black);
    EXPECT_EQ(pick_contrasting(gui::rgb(0x1f2430), {}), white);
    const gui::Hsla candidates[] = { gui::rgb(0x292f3e), gui::rgb(0xcac8be) };
    // The first candidate is nearly as dark as the surface and fails the ratio, so the search
    // moves on to the second.
    EXPECT_EQ(pick_contrasting(gui::rgb(0x1f2430), candidates), gui::rgb(0xcac8be));
}

} // namespace
} // namespace app::themes
