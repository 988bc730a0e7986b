/*
 * Checks how a theme's colour texts and a base colour set are resolved into a plain colour and a
 * fill for each slot. The tests build a config, resolve it against the sample base or a changed
 * copy of it, and compare the slots with the base or with the expected mix, blend or opacity
 * written out again. They cover the fallback to defaults, the light and dark formulas, the spread
 * of a gradient background and the alpha limits. The sample base is built anew on each call, so a
 * test may change its copy freely.
 */
#include "ui-components/theme/theme_color.hpp"

#include <set>

#include <gtest/gtest.h>

#include "ui-components/theme/color.hpp"

namespace ui_components::theme {
namespace {

using S = ColorSlot;

// A base set with distinct, partly transparent colours in the slots whose default is the base.
ThemeColor sample_base()
{
    // Slots not set below keep the value a new ThemeColor gives them. A test that needs a
    // particular value there sets it itself, as DerivedShades does for BaseRed.
    ThemeColor base;
    base[S::Background] = gui::hsla(0.1f, 0.2f, 0.9f, 1);
    // Alpha 0.8 shows whether a formula scales the border's alpha or overwrites it: half of it
    // must come out as 0.4, not 0.5.
    base[S::Border] = gui::hsla(0.2f, 0.3f, 0.7f, 0.8f);
    base[S::Foreground] = gui::hsla(0.3f, 0.1f, 0.1f, 1);
    base[S::MutedBackground] = gui::hsla(0.4f, 0.1f, 0.8f, 1);
    base[S::PrimaryBackground] = gui::hsla(0.6f, 0.8f, 0.5f, 1);
    base[S::SecondaryBackground] = gui::hsla(0.7f, 0.2f, 0.6f, 1);
    base[S::BaseBlue] = gui::hsla(0.6f, 0.9f, 0.8f, 1);
    base[S::BaseGreen] = gui::hsla(0.35f, 0.7f, 0.4f, 1);
    base[S::BaseYellow] = gui::hsla(0.15f, 0.9f, 0.5f, 1);
    return base;
}

// Keeps both outputs of one resolution together: `r[slot]` reads the plain colour and
// `r.fill(slot)` the fill, which alone can hold a gradient.
struct Resolved {
    ThemeColor colors;
    ThemeFills fills;
    gui::Hsla operator[](S s) const { return colors[s]; }
    const ThemeFill& fill(S s) const { return fill_of(fills, s); }
};

// The plain colours are written through the last argument while the fills are the return value, so
// both members come from the same call and can be compared slot by slot.
Resolved resolve(const ThemeConfig& config, const ThemeColor& base = sample_base())
{
    Resolved r;
    r.fills = resolve_theme_colors(config, base, r.colors);
    return r;
}

// Takes the keys as a theme file spells them, not slot names, so a test also goes through the
// match of keys to slots.
ThemeConfig with_colors(std::initializer_list<std::pair<const char*, const char*>> colors,
    ThemeMode mode = ThemeMode::Light)
{
    ThemeConfig config;
    config.mode = mode;
    for (const auto& [key, text] : colors)
        config.colors.set(key, text);
    return config;
}

TEST(ThemeSlots, EachSlotHasItsOwnKey)
{
    // Indexes the key table by the enum's value, so enum and table must list the slots in the same
    // order. An entry added to only one of them shifts the keys after it, which the samples below
    // are there to catch.
    auto key = [](S s) { return color_slot_keys[static_cast<std::size_t>(s)]; };
    EXPECT_EQ(key(S::AccentBackground), "accent.background");
    EXPECT_EQ(key(S::GroupBoxForeground), "group_box.foreground");
    EXPECT_EQ(key(S::Caret), "caret");
    EXPECT_EQ(key(S::WindowBorder), "window.border");
    EXPECT_EQ(key(S::BaseRed), "base.red");
    EXPECT_EQ(key(S::BaseGreenLight), "base.green.light");
    EXPECT_EQ(key(S::BaseCyanLight), "base.cyan.light");
    std::set<std::string_view> seen(color_slot_keys.begin(), color_slot_keys.end());
    // The set drops repeated keys, so equal sizes mean that no two slots share one.
    EXPECT_EQ(seen.size(), color_slot_count);
    EXPECT_FALSE(seen.count("group_box.title.foreground"));
    EXPECT_EQ(slot_for_key("tab_bar.segmented.background"), S::TabBarSegmentedBackground);
    // This key has no colour slot, so the lookup comes back empty; UnreadableTextsTakeTheDefault
    // checks that a config holding it still resolves.
    EXPECT_FALSE(slot_for_key("group_box.title.foreground"));
}

TEST(ThemeResolution, EmptyLightConfigFallsBackToTheBase)
{
    const ThemeColor base = sample_base();
    auto r = resolve(ThemeConfig {});
    EXPECT_EQ(r.fill(S::Background), ThemeFill::solid(base[S::Background]));
    EXPECT_EQ(r[S::InputBorder], base[S::Border]);
    EXPECT_EQ(r.fill(S::ButtonBackground), ThemeFill::solid(base[S::Background]));
    // In light mode the hover shade is the border at half its own alpha: 0.8 becomes 0.4.
    EXPECT_EQ(r[S::ButtonHoverBackground], gui::mix_oklab(base[S::Border], gui::transparent_black(), 0.5f));
    EXPECT_NEAR(r[S::ButtonHoverBackground].a, base[S::Border].a * 0.5f, 1e-6);
    EXPECT_EQ(r.fill(S::AccentBackground), r.fill(S::SecondaryBackground));
    EXPECT_EQ(r[S::SelectionBackground], base[S::PrimaryBackground].with_alpha(0.3f));
    // Light mode lowers the lightness by a tenth, here from 0.5 to 0.45; dark mode lowers it by a
    // fifth, to 0.4.
    EXPECT_EQ(r[S::PrimaryActiveBackground].l, base[S::PrimaryBackground].l * 0.9f);
    EXPECT_EQ(r[S::GroupBoxBackground],
        gui::blend(base[S::Background], base[S::SecondaryBackground].opacity(0.4f)));
    // Every slot's fill stands for the slot's colour.
    for (std::size_t i = 0; i < color_slot_count; ++i)
        EXPECT_EQ(r.fills[i].hsla, r.colors.slots[i]) << color_slot_keys[i];
}

TEST(ThemeResolution, DarkDefaultsDiffer)
{
    const ThemeColor base = sample_base();
    ThemeConfig config;
    config.mode = ThemeMode::Dark;
    auto r = resolve(config);
    // A dark button is a faint tint of the border, alpha 0.8 times 0.3 or 0.24, where a light one
    // takes the background.
    EXPECT_EQ(r[S::ButtonBackground], gui::mix_oklab(base[S::Border], gui::transparent_black(), 0.3f));
    EXPECT_EQ(r[S::PrimaryActiveBackground].l, base[S::PrimaryBackground].l * 0.8f);
    EXPECT_EQ(r[S::GroupBoxBackground],
        gui::blend(base[S::Background], base[S::SecondaryBackground].opacity(0.3f)));
}

TEST(ThemeResolution, GradientBackgroundSpreadsToFillDefaultsOnly)
{
    auto r = resolve(with_colors({ { "background", "linear-gradient(to right, red, blue)" } }));
    const gui::Hsla red = palette_color(ColorName::Red, 500);
    const ThemeFill& bg = r.fill(S::Background);
    EXPECT_EQ(bg.background.kind, gui::Fill::Kind::LinearGradient);
    EXPECT_EQ(bg.background.angle, 90);
    // A plain colour cannot hold a gradient, so it takes the first stop, red.
    EXPECT_EQ(bg.hsla, red);
    EXPECT_EQ(r[S::Background], red);
    // These slots inherit the background's whole fill, with its angle and both stops, and not just
    // its plain colour.
    for (S s : { S::AccordionBackground, S::ListBackground, S::PopoverBackground, S::ScrollbarBackground,
             S::SwitchThumbBackground, S::TabBackground, S::TabActiveBackground, S::TabBarBackground,
             S::TitleBarBackground, S::StatusBarBackground, S::TableBackground, S::ListEvenBackground })
        EXPECT_EQ(r.fill(s), bg) << color_slot_keys[static_cast<std::size_t>(s)];
    // The button's default is made from the plain colour, so it is solid red; the blend below also
    // works on that first stop.
    EXPECT_EQ(r.fill(S::ButtonBackground), ThemeFill::solid(red));
    EXPECT_EQ(r[S::BaseRedLight], gui::blend(red, r[S::BaseRed].opacity(0.8f)));
}

TEST(ThemeResolution, UnreadableTextsTakeTheDefault)
{
    const ThemeColor base = sample_base();
    // None of these texts can be used: a gradient where a single colour is needed, an unknown
    // name, a hex text with too few digits and a key without a slot. Resolving reports no error;
    // the slots keep their defaults.
    auto r = resolve(with_colors({ { "foreground", "linear-gradient(red, blue)" }, { "primary.background", "primary" },
        { "border", "#12" }, { "group_box.title.foreground", "nonsense" } }));
    EXPECT_EQ(r[S::Foreground], base[S::Foreground]);
    EXPECT_EQ(r[S::PrimaryBackground], base[S::PrimaryBackground]);
    EXPECT_EQ(r[S::Border], base[S::Border]);
}

TEST(ThemeResolution, OpacityLimits)
{
    auto r = resolve(with_colors({ { "list.active.background", "#ff0000" } }));
    // Opaque red is lowered to alpha 0.2 in the colour and in the fill alike, and the table's
    // active row inherits the lowered value.
    EXPECT_EQ(r[S::ListActiveBackground], gui::hsla(0, 1, 0.5f, 0.2f));
    EXPECT_EQ(r.fill(S::ListActiveBackground).background.solid, gui::hsla(0, 1, 0.5f, 0.2f));
    EXPECT_EQ(r[S::TableActiveBackground], gui::hsla(0, 1, 0.5f, 0.2f));
    EXPECT_EQ(r.fill(S::TableActiveBackground).background.solid.a, 0.2f);

    r = resolve(with_colors({ { "primary.background", "linear-gradient(red, blue)" } }));
    const ThemeFill& selection = r.fill(S::SelectionBackground);
    EXPECT_EQ(selection.background.kind, gui::Fill::Kind::LinearGradient);
    // The limit must reach both stops of the gradient, not only the plain colour.
    EXPECT_FLOAT_EQ(selection.background.stops[0].color.a, 0.3f);
    EXPECT_FLOAT_EQ(selection.background.stops[1].color.a, 0.3f);
    EXPECT_FLOAT_EQ(r[S::SelectionBackground].a, 0.3f);

    r = resolve(with_colors({ { "selection.background", "blue/20" } }));
    // The 0.3 is a ceiling and not a fixed value, so a theme's own 0.2 stays.
    EXPECT_FLOAT_EQ(r[S::SelectionBackground].a, 0.2f);

    r = resolve(with_colors({ { "selection.background", "linear-gradient(red, blue/10)" } }));
    // Each stop is limited by itself: opaque red drops to 0.3 while blue at 0.1 stays.
    EXPECT_FLOAT_EQ(r.fill(S::SelectionBackground).background.stops[0].color.a, 0.3f);
    EXPECT_FLOAT_EQ(r.fill(S::SelectionBackground).background.stops[1].color.a, 0.1f);

    // Nothing readable and alpha 0: the fill stays as it was.
    ThemeColor clear = sample_base();
    clear[S::PrimaryBackground] = gui::hsla(0.5f, 0.5f, 0.5f, 0);
    r = resolve(ThemeConfig {}, clear);
    EXPECT_EQ(r.fill(S::SelectionBackground), ThemeFill::solid(clear[S::PrimaryBackground]));
}

TEST(ThemeResolution, DerivedShades)
{
    auto r = resolve(with_colors({ { "base.blue", "#9999ff" }, { "link", "red" } }));
    gui::Hsla blue = parse_color("#9999ff").value();
    // `#9999ff` has lightness 0.8, so 1.4 times that is 1.12. The shade is kept unclamped, and
    // code that uses it must expect a lightness above 1.
    EXPECT_FLOAT_EQ(r[S::Chart1].l, blue.l * 1.4f);
    EXPECT_GT(r[S::Chart1].l, 1.0f);
    EXPECT_FLOAT_EQ(r[S::Chart5].l, blue.l * 0.6f);
    for (S s : { S::Chart3, S::Ring, S::ListHighlightForeground })
        EXPECT_EQ(r[s], blue);
    gui::Hsla red = palette_color(ColorName::Red, 500);
    // A theme that sets only `link` gets the same colour for hover and press.
    EXPECT_EQ(r[S::LinkHover], red);
    EXPECT_EQ(r[S::LinkActive], red);

    ThemeColor base = sample_base();
    // The background has alpha 0.5 and the yellow and red 0.6, so the alpha of a result shows
    // which colour it was taken from.
    base[S::Background] = gui::hsla(0, 0, 1, 0.5f);
    base[S::BaseYellow].a = 0.6f;
    base[S::BaseRed] = gui::hsla(0, 0.8f, 0.5f, 0.6f);
    r = resolve(ThemeConfig {}, base);
    EXPECT_EQ(r[S::Link], base[S::PrimaryBackground]);
    // Warning's active shade is blended onto the background and takes its alpha; danger's is not.
    EXPECT_EQ(r[S::WarningActiveBackground].a, 0.5f);
    EXPECT_EQ(r[S::DangerActiveBackground].a, 0.6f);
    EXPECT_EQ(r[S::BaseGreenLight], gui::blend(base[S::Background], base[S::BaseGreen].opacity(0.8f)));
}

TEST(ThemeResolution, ResolvingIntoTheLiveSetIgnoresWhatWasThere)
{
    // The target may be the set in use, so it is filled with a conspicuous value first. A formula
    // that read a slot before writing it would carry 0.9 into the result and differ from the fresh
    // run.
    ThemeColor stale;
    for (auto& c : stale.slots)
        c = gui::hsla(0.9f, 0.9f, 0.9f, 0.9f);
    ThemeColor fresh;
    auto config = with_colors({ { "background", "white" } });
    auto stale_fills = resolve_theme_colors(config, sample_base(), stale);
    auto fresh_fills = resolve_theme_colors(config, sample_base(), fresh);
    EXPECT_EQ(stale, fresh);
    EXPECT_EQ(stale_fills, fresh_fills);
}

} // namespace
} // namespace ui_components::theme
