/*
 * Exercises the app-wide theme: how it starts, how it changes, and what reaches the base theme and
 * the screen. Fixture tests begin in light mode after init, then change state through
 * Theme::set_mode, Theme::update or a write to the registry global, and read it back through
 * Theme::global. The registry tests need no app, since they fill a registry from the built-in set
 * and compare single slots with palette shades or hex values. One test also draws a window,
 * because a right value in the global does not prove that a redraw picks it up.
 */
#include "ui-components/theme/theme.hpp"

#include <gtest/gtest.h>

#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/text_system.hpp"
#include "ui-components/theme/color.hpp"

namespace ui_components::theme {
namespace {

using S = ColorSlot;

// Steps are palette steps such as 500. A configuration that says plain "red" is expected to
// resolve to step 500, which several tests below rely on.
gui::Hsla shade(ColorName name, std::uint64_t step) { return palette_color(name, step); }
// Meant for literals known to parse, as the result is unwrapped without looking at a failure.
gui::Hsla hex(const char* text) { return parse_hex_color(text).value(); }

// GoogleTest builds a new fixture object for each test, so every test has its own app context and
// writes to the theme do not carry over to the next one.
struct ThemeTest : ::testing::Test {
    gui::TestAppContext cx;
    gui::App& app() { return cx.app(); }
    // Looks the global up again on each call, so an assertion made after an update reads the state
    // as it then is, not a copy taken earlier.
    const Theme& theme() { return Theme::global(app()); }
    // ScrollbarAutoHide::Yes is what the start-up test sees as scrollbar_show 0. The font test
    // passes No and gets 1.
    void SetUp() override { init(app(), ScrollbarAutoHide::Yes); }
};

TEST(ThemeRegistryTest, BuiltInThemes)
{
    auto set = read_default_theme_set().value();
    ThemeRegistry registry;
    registry.fill_from(set);
    EXPECT_EQ(registry.themes_dir, "./themes");
    ASSERT_EQ(registry.themes.size(), 2u);
    EXPECT_TRUE(registry.themes.count("Default Light"));
    EXPECT_TRUE(registry.themes.count("Default Dark"));
    EXPECT_EQ(registry.default_theme(ThemeMode::Light)->name, "Default Light");
    EXPECT_EQ(registry.default_theme(ThemeMode::Dark)->name, "Default Dark");
    // Compares the handles, not the names: the default of a mode and the entry in the map must be
    // the same shared configuration. Reloading tells configurations apart by handle, so equal
    // copies would not do.
    EXPECT_EQ(registry.default_theme(ThemeMode::Dark), registry.themes.at("Default Dark"));

    const auto& dark = default_theme_colors(ThemeMode::Dark);
    EXPECT_EQ(dark.highlight->name, "Default Dark");
    EXPECT_EQ(dark.highlight->mode, ThemeMode::Dark);

    // A later theme of the same mode replaces an earlier one, in the registry and the colours.
    ThemeSet twice = set;
    // Counts on the first theme of the set being the light one. The copy differs only in name and
    // background, so finding "Second Light" and a red background shows that position in the set
    // decides.
    twice.themes.push_back(set.themes[0]);
    twice.themes.back().name = "Second Light";
    twice.themes.back().colors.set("background", "red");
    ThemeRegistry later;
    later.fill_from(twice);
    EXPECT_EQ(later.default_theme(ThemeMode::Light)->name, "Second Light");
    EXPECT_FALSE(later.themes.count("Default Light"));
    auto colors = build_default_theme_colors(twice);
    EXPECT_EQ((*colors.at(ThemeMode::Light).colors)[S::Background], shade(ColorName::Red, 500));
    EXPECT_EQ(colors.at(ThemeMode::Light).highlight->name, "Second Light");

    ThemeRegistry empty;
    // The death test runs the statement in a child process, so the test itself goes on. A registry
    // that was never filled has no default for a mode, and the lookup ends the process instead of
    // returning null, which is why callers use the result unchecked.
    EXPECT_DEATH(empty.default_theme(ThemeMode::Dark), "no entry found for key");
}

// Pins single slots of both modes as samples of the ways a slot gets its value: a palette shade, a
// hex literal, either of them with a changed alpha, or a value derived from other slots.
TEST(ThemeRegistryTest, DefaultColoursMatchTheBuiltInTables)
{
    const ThemeColor& light = *default_theme_colors(ThemeMode::Light).colors;
    const ThemeColor& dark = *default_theme_colors(ThemeMode::Dark).colors;
    EXPECT_EQ(light[S::Background], gui::white());
    EXPECT_EQ(light[S::Border], shade(ColorName::Neutral, 200));
    EXPECT_EQ(light[S::TitleBarBackground], hex("#F8F8F8"));
    EXPECT_EQ(light[S::Overlay], hex("#0000000d"));
    EXPECT_EQ(light[S::ChartGrid], shade(ColorName::Neutral, 200).with_alpha(0.6f));
    // An alpha byte of 64 gives 64 / 255, about 0.251. The float comparison allows for rounding in
    // that division.
    EXPECT_FLOAT_EQ(light[S::DropTargetBackground].a, 64.0f / 255);
    EXPECT_EQ(light[S::TabBackground], gui::hsla(0, 0, 0, 0));
    EXPECT_EQ(light[S::BaseBlue], shade(ColorName::Blue, 600));
    EXPECT_EQ(light[S::BaseMagentaLight], shade(ColorName::Purple, 400));
    // The last two hex digits are alpha: 0x33 is 51, and 51 / 255 is 0.2, so this is a light blue
    // at one fifth strength.
    EXPECT_EQ(light[S::ListActiveBackground], hex("#bfdbfe33"));
    EXPECT_EQ(light[S::SelectionBackground], hex("#55a0fc").with_alpha(0.3f));
    // Keys the file misspells are skipped, so their slots are derived.
    EXPECT_EQ(light[S::DragBorder], shade(ColorName::Neutral, 900).with_alpha(0.65f));
    EXPECT_EQ(light[S::Link], shade(ColorName::Neutral, 900));

    EXPECT_EQ(dark[S::Background], shade(ColorName::Neutral, 950));
    EXPECT_EQ(dark[S::ChartGrid], shade(ColorName::Neutral, 800).with_alpha(0.6f));
    EXPECT_FLOAT_EQ(dark[S::DropTargetBackground].a, 25.0f / 255);
    EXPECT_EQ(dark[S::InputBorder], hex("#2f2f2f"));
    EXPECT_EQ(dark[S::DangerForeground], shade(ColorName::Red, 600));
    EXPECT_EQ(dark[S::ListHoverBackground], shade(ColorName::Neutral, 800).with_alpha(0.6f));
    EXPECT_EQ(dark[S::TableHoverBackground], dark[S::ListHoverBackground]);
    EXPECT_EQ(dark[S::TableActiveBackground], hex("#1e40af33"));
    EXPECT_EQ(dark[S::TableEvenBackground], hex("#17171766"));

    const auto& dark_style = default_theme_colors(ThemeMode::Dark).highlight->style;
    EXPECT_EQ(dark_style.editor_foreground, hex("#CACCCA"));
    EXPECT_EQ(dark_style.error_border, hex("#E44A4F"));
    EXPECT_FALSE(dark_style.warning);
    // The three values are colour, font style and weight. A nullopt marks a part the theme leaves
    // unset, so here only colour and weight are given.
    EXPECT_EQ(*dark_style.syntax.find("title"), (ThemeStyle { hex("#CC9E00"), std::nullopt, 600 }));
    // The dereference reaches an optional: the name is known to the syntax table, yet no style is
    // set for it. That differs from a style whose parts are all unset.
    EXPECT_FALSE(*dark_style.syntax.find("variable"));
    const auto& light_style = default_theme_colors(ThemeMode::Light).highlight->style;
    EXPECT_EQ(*light_style.syntax.find("link_uri"), (ThemeStyle { hex("#6A7293"), FontStyle::Italic, std::nullopt }));
    EXPECT_EQ(*light_style.syntax.find("emphasis.strong"), (ThemeStyle { std::nullopt, std::nullopt, 700 }));
    EXPECT_EQ(*light_style.syntax.find("comment_doc"), std::nullopt);
    EXPECT_EQ(light_style.warning, hex("#C99401"));
}

// Uses a bare context, because the fixture's SetUp would install the theme. Reading the global
// before init ends the process; there is no silent fallback to a default theme.
TEST(ThemeGlobal, MissingThemeIsFatal)
{
    gui::TestAppContext cx;
    EXPECT_DEATH(Theme::global(cx), "no state of type");
}

TEST_F(ThemeTest, StartsInLightModeFromTheRegistry)
{
    EXPECT_EQ(theme().mode, ThemeMode::Light);
    EXPECT_EQ(theme().light_theme->name, "Default Light");
    EXPECT_EQ(theme().dark_theme->name, "Default Dark");
    EXPECT_EQ(theme().light_theme, ThemeRegistry::global(app()).default_theme(ThemeMode::Light));
    EXPECT_EQ(theme().colors, *default_theme_colors(ThemeMode::Light).colors);
    EXPECT_EQ(theme().highlight_theme->name, "Default Light");
    EXPECT_EQ(theme().scrollbar_show, 0);
    EXPECT_EQ(theme().font_size, 16);
    EXPECT_EQ(theme().radius, 6);
    EXPECT_EQ(theme().motion.normal_duration, std::chrono::milliseconds(180));
    EXPECT_EQ(theme().motion.spring.epsilon, 0.1f);
    EXPECT_EQ(theme().motion.ring_spring.epsilon, 0.001f);
    EXPECT_EQ(theme().notification_width, 382);

    // The base theme is a derived copy, so these checks show that init has already synced it and
    // that no separate call is needed.
    auto base = ui_base::theme::Theme::current_or_default(app());
    EXPECT_EQ(base.colors.background, gui::white());
    EXPECT_EQ(base.colors.selection, theme().color(S::SelectionBackground));
    EXPECT_EQ(base.border, theme().color(S::Border));
    EXPECT_EQ(base.drag_border, theme().color(S::DragBorder));
    // The thumb takes the whole fill, so a gradient would survive, while the track takes the flat
    // colour.
    EXPECT_EQ(base.scrollbar.thumb, theme().fill(S::ScrollbarThumbBackground).background);
    EXPECT_EQ(base.scrollbar.track, theme().color(S::ScrollbarBackground));
    EXPECT_FALSE(base.scrollbar.always_visible);
    // Both follow from the radius of 6 above: half of it is 3 and twice it is 12.
    EXPECT_EQ(base.radius.sm, 3);
    EXPECT_EQ(base.radius.xl, 12);
    EXPECT_EQ(base.shadows.md.size(), 1u);
    EXPECT_EQ(base.shadows.md[0].spread, -2);
    EXPECT_FLOAT_EQ(base.shadows.md[0].color.a, 0.18f);
    EXPECT_EQ(base.motion.spring.duration, std::chrono::milliseconds(120));
    // The third curve is 1 - (1 - x)^4. At x = 0.5 the power is 0.0625, so the result is 0.9375.
    EXPECT_FLOAT_EQ(base.motion.transitions[2].easing.evaluate(0.5f), 1 - 0.0625f);
}

TEST_F(ThemeTest, SwitchingModesShowsThatModesConfiguration)
{
    int changes = 0;
    app().observe_global<Theme>([&](gui::App&) { ++changes; }).detach();
    Theme::set_mode(ThemeMode::Dark, app());
    // How many notices one switch sends is left open; the test asks only that observers hear of
    // it.
    EXPECT_GT(changes, 0);
    EXPECT_EQ(theme().mode, ThemeMode::Dark);
    EXPECT_EQ(theme().colors, *default_theme_colors(ThemeMode::Dark).colors);
    EXPECT_EQ(theme().highlight_theme->name, "Default Dark");
    EXPECT_EQ(ui_base::theme::Theme::current_or_default(app()).mode, ThemeMode::Dark);
    Theme::set_mode(ThemeMode::Light, app());
    EXPECT_EQ(theme().color(S::Background), gui::white());

    // The same mode again re-applies its configuration, dropping direct writes.
    Theme::update(app(), [](Theme& t) { t.colors[S::Background] = gui::black(); });
    EXPECT_EQ(theme().color(S::Background), gui::black());
    Theme::set_mode(ThemeMode::Light, app());
    EXPECT_EQ(theme().color(S::Background), gui::white());
}

TEST_F(ThemeTest, ColoursAndFillsStayInStep)
{
    // The gradient carries white as its flat colour, the value the light background slot already
    // has. That makes the later write of white a write without change, which must not flatten the
    // gradient.
    auto gradient = ThemeFill { linear_gradient_fill({ gui::white(), 0 }, { gui::black(), 1 }, 90), gui::white() };
    Theme::update(app(), [&](Theme& t) { fill_of(t.fills, S::Background) = gradient; });
    EXPECT_EQ(theme().color(S::Background), gui::white());
    EXPECT_EQ(theme().fill(S::Background), gradient);

    // Writing the unchanged colour keeps the gradient; a new colour turns it solid.
    Theme::update(app(), [&](Theme& t) { t.colors[S::Background] = gui::white(); });
    EXPECT_EQ(theme().fill(S::Background), gradient);
    Theme::update(app(), [&](Theme& t) { t.colors[S::Background] = gui::hsla(0, 0, 0.5f, 1); });
    EXPECT_EQ(theme().fill(S::Background), ThemeFill::solid(gui::hsla(0, 0, 0.5f, 1)));

    // -0.0 is a change; with no change nothing moves; when both sides change the colour wins.
    Theme t = theme();
    ThemeColor before_colors = t.colors;
    ThemeFills before_fills = t.fills;
    t.sync_color_fills(before_colors, before_fills);
    EXPECT_EQ(t.colors, before_colors);
    EXPECT_EQ(t.fills, before_fills);
    // This slot is hsla(0, 0, 0, 0) in the light theme, so only the sign of the hue changes. Plain
    // float comparison holds -0.0 and 0.0 equal, so the test needs a colour equality that tells
    // them apart.
    t.colors[S::TabBackground].h = -0.0f;
    // The ring slot gets a gradient with a flat white and, next, a black colour. The colour is
    // looked at first, so the gradient is dropped and the fill ends as solid black.
    fill_of(t.fills, S::Ring) = gradient;
    t.colors[S::Ring] = gui::black();
    t.sync_color_fills(before_colors, before_fills);
    EXPECT_EQ(t.fill(S::TabBackground), ThemeFill::solid(gui::hsla(-0.0f, 0, 0, 0)));
    EXPECT_EQ(t.fill(S::Ring), ThemeFill::solid(gui::black()));
}

TEST_F(ThemeTest, ModeSwitchInAnUpdateKeepsTheColoursItWrote)
{
    Theme::update(app(), [](Theme& t) {
        t.mode = ThemeMode::Dark;
        t.colors[S::Background] = gui::rgb(0x102030);
        t.colors[S::Foreground] = gui::rgb(0xf0e0d0);
    });
    const ThemeColor& dark = *default_theme_colors(ThemeMode::Dark).colors;
    EXPECT_EQ(theme().mode, ThemeMode::Dark);
    EXPECT_EQ(theme().color(S::Background), gui::rgb(0x102030));
    EXPECT_EQ(theme().fill(S::Background), ThemeFill::solid(gui::rgb(0x102030)));
    EXPECT_EQ(theme().color(S::Foreground), gui::rgb(0xf0e0d0));
    // Slots the mutation did not touch come from the dark configuration, although the mutation
    // only set the mode and never asked for a configuration to be applied.
    EXPECT_EQ(theme().color(S::Border), dark[S::Border]);
    EXPECT_EQ(theme().color(S::PrimaryBackground), dark[S::PrimaryBackground]);
    EXPECT_EQ(theme().highlight_theme->name, "Default Dark");

    // A configuration the mutation installs for the new mode is not applied.
    auto custom = std::make_shared<ThemeConfig>();
    custom->name = "Custom Light";
    custom->colors.set("border", "red");
    Theme::update(app(), [&](Theme& t) {
        t.mode = ThemeMode::Light;
        t.light_theme = custom;
    });
    EXPECT_EQ(theme().mode, ThemeMode::Light);
    EXPECT_EQ(theme().light_theme->name, "Custom Light");
    // The light handle no longer equals the one held before the mutation, so update leaves it
    // unapplied. The border therefore stays the dark one, neither red nor the built-in light
    // colour, while mode and name already say light.
    EXPECT_EQ(theme().color(S::Border), dark[S::Border]);
}

TEST_F(ThemeTest, ApplyingConfigurations)
{
    auto big = std::make_shared<ThemeConfig>();
    big->name = "Big";
    big->font_size = 15;
    big->radius = 0;
    big->radius_lg = 10;
    big->shadow = false;
    big->colors.set("background", "red");
    Theme::update(app(), [&](Theme& t) { t.apply_config(big); });
    EXPECT_EQ(theme().font_size, 15);
    EXPECT_EQ(theme().light_theme->name, "Big");
    EXPECT_EQ(theme().color(S::Background), shade(ColorName::Red, 500));
    // Keys the configuration leaves out fall back to the built-in colours of its mode.
    EXPECT_EQ(theme().color(S::Border), (*default_theme_colors(ThemeMode::Light).colors)[S::Border]);
    // "Big" has no highlight part, so the highlight theme in force stays, even though the light
    // configuration is now "Big".
    EXPECT_EQ(theme().highlight_theme->name, "Default Light");

    auto base = ui_base::theme::Theme::current_or_default(app());
    // Only the size follows the theme's font size. The other two numbers, and the 14 of the small
    // style, are the defaults and do not scale with it.
    EXPECT_EQ(base.typography.base, (ui_base::theme::TextStyle { 15, 24, 400 }));
    EXPECT_EQ(base.typography.sm.size, 14);
    // The order is sm, md, lg, xl, full. A radius of 0 zeroes everything derived from it, the full
    // radius included, while lg keeps its own 10.
    EXPECT_EQ(base.radius, (ui_base::theme::ThemeRadius { 0, 0, 10, 0, 0 }));
    EXPECT_TRUE(base.shadows.sm.empty() && base.shadows.md.empty() && base.shadows.lg.empty());

    // Without "font.size" the size another configuration set stays.
    auto plain = std::make_shared<ThemeConfig>();
    plain->name = "Plain";
    Theme::update(app(), [&](Theme& t) { t.apply_config(plain); });
    EXPECT_EQ(theme().font_size, 15);

    // A dark configuration applied in light mode switches to dark.
    auto night = std::make_shared<ThemeConfig>();
    night->name = "Night";
    night->mode = ThemeMode::Dark;
    // An empty style still counts as present, so it replaces the highlight theme and brings the
    // configuration's name with it.
    night->highlight = HighlightThemeStyle {};
    Theme::update(app(), [&](Theme& t) { t.apply_config(night); });
    EXPECT_EQ(theme().mode, ThemeMode::Dark);
    EXPECT_EQ(theme().dark_theme->name, "Night");
    // Only the handle for the configuration's own mode is replaced, so switching back to light
    // would show "Plain".
    EXPECT_EQ(theme().light_theme->name, "Plain");
    EXPECT_EQ(theme().highlight_theme->name, "Night");
    EXPECT_EQ(theme().color(S::Background), (*default_theme_colors(ThemeMode::Dark).colors)[S::Background]);
}

TEST_F(ThemeTest, ReloadFromTheRegistryTakesConfigurationsOfTheSameName)
{
    // The copy keeps its name, by which the registry lookup finds it, but is a new object, by
    // which the reload sees a change.
    auto replaced = std::make_shared<ThemeConfig>(*theme().light_theme);
    replaced->colors.set("background", "red");
    // No reload is called here. Taking the registry mutably inside an app update is enough for the
    // theme to follow once the update ends.
    cx.update([&](gui::App& a) { a.get_mut<ThemeRegistry>().themes["Default Light"] = replaced; });
    EXPECT_EQ(theme().light_theme, replaced);
    EXPECT_EQ(theme().color(S::Background), shade(ColorName::Red, 500));

    // A name the registry no longer has keeps the configuration in force.
    cx.update([&](gui::App& a) { a.get_mut<ThemeRegistry>().themes.clear(); });
    EXPECT_EQ(theme().light_theme, replaced);
}

// A view filled with the theme's background colour.
struct Backdrop {
    // Reads the theme on each render and stores no colour, so drawing again after a change is
    // enough to show it.
    gui::AnyElement render(gui::Window&, gui::Context<Backdrop>& cx)
    {
        return gui::AnyElement(gui::div().id("backdrop").size_full().bg(Theme::global(cx.app()).color(S::Background)));
    }
};

TEST_F(ThemeTest, AReloadedThemeFileShowsAtOnceInItsModeAndOnTheSwitchToTheOther)
{
    auto window = cx.open_window([](gui::Window&, gui::App& a) { return a.new_entity<Backdrop>([](gui::Context<Backdrop>&) { return Backdrop {}; }); });
    window.draw();
    // Takes the first quad of the scene to be the backdrop, which fills the window. A scene
    // without quads gives a default colour.
    auto painted = [&] {
        for (const auto& p : window.scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p))
                return q->background;
        return gui::Fill(gui::Hsla {});
    };
    const gui::Fill light = painted();
    // Swaps in an edited copy instead of changing the configuration in place, because a reload
    // compares handles and would take the same object as unchanged.
    auto reload_dark = [&](const char* colour) {
        auto edited = std::make_shared<ThemeConfig>(*theme().dark_theme);
        edited->colors.set("background", colour);
        cx.update([&](gui::App& a) { a.get_mut<ThemeRegistry>().themes["Default Dark"] = edited; });
        window.draw();
        return edited;
    };
    // The dark theme's file changes while the light one is in force: nothing changes on screen.
    auto green = reload_dark("green");
    EXPECT_EQ(theme().dark_theme, green);
    EXPECT_EQ(painted(), light);
    // Switching to dark shows the reloaded colours; a further reload shows at once.
    cx.update([&](gui::App& a) { Theme::set_mode(ThemeMode::Dark, a); });
    window.draw();
    EXPECT_EQ(painted(), gui::Fill(shade(ColorName::Green, 500)));
    reload_dark("blue");
    EXPECT_EQ(painted(), gui::Fill(shade(ColorName::Blue, 500)));
}

TEST_F(ThemeTest, InstalledScrollbarsFadeInOverAThirdOfASecondAndOutOverHalfASecond)
{
    using namespace std::chrono_literals;
    // These times are constants in derive_base_theme and do not follow the theme's motion
    // settings.
    const auto& bar = ui_base::theme::Theme::current_or_default(app()).scrollbar;
    EXPECT_EQ(bar.fade_in, gui::Duration(300ms));
    EXPECT_EQ(bar.fade_out, gui::Duration(500ms));
    EXPECT_EQ(bar.thickness_transition, gui::Duration(300ms));
    EXPECT_EQ(bar.idle_hide_delay, gui::Duration(2s));
}

TEST(ThemeFontsTest, PlaceholderFamiliesResolveToInstalledOnes)
{
    EXPECT_EQ(preferred_mono_family({ "Noto Sans Mono", "Liberation Mono" }), "Noto Sans Mono");
    // The installed list's own order does not count: "Ubuntu Mono" comes first here, yet the
    // function's ranking puts "DejaVu Sans Mono" ahead of it.
    EXPECT_EQ(preferred_mono_family({ "Ubuntu Mono", "DejaVu Sans Mono" }), "DejaVu Sans Mono");
    EXPECT_EQ(preferred_mono_family({ "Comic Mono" }), ".SystemUIFont");
    struct Case {
        const char* chosen;
        std::vector<std::string> installed;
        const char* shown;
    };
    // The first three rows hold the default name, which is treated as a placeholder and may be
    // replaced. The last two hold a user's choice, which must pass through whether or not it is
    // installed.
    for (const Case& c : std::vector<Case> {
             { "DejaVu Sans Mono", {}, ".SystemUIFont" },
             { "DejaVu Sans Mono", { "Comic Mono", "Ubuntu Mono" }, "Ubuntu Mono" },
             { "DejaVu Sans Mono", { "Liberation Mono", "Noto Sans Mono" }, "Noto Sans Mono" },
             { "Mono Of Choice", {}, "Mono Of Choice" },
             { "Mono Of Choice", { "DejaVu Sans Mono" }, "Mono Of Choice" },
         })
        EXPECT_EQ(resolve_mono_family(c.chosen, c.installed), c.shown) << c.chosen << " with " << c.installed.size();

    gui::TestAppContext cx;
    auto text_system = std::make_shared<gui::TextSystem>(gui::FontSet::Pinned);
    // The names themes write stay as written; the text system maps them to installed families.
    EXPECT_EQ(text_system->resolve_family("Menlo"), "DejaVu Sans Mono");
    EXPECT_EQ(text_system->resolve_family(".AppleSystemUIFont"), text_system->resolve_family(".SystemUIFont"));
    // Must come before init: without a text system to ask, the font steps return early and the
    // placeholder names would stay in the theme.
    cx.app().set(ThemeFonts { text_system });
    init(cx, ScrollbarAutoHide::No);
    const Theme& theme = Theme::global(cx);
    EXPECT_EQ(theme.scrollbar_show, 1);
    EXPECT_TRUE(ui_base::theme::Theme::current_or_default(cx).scrollbar.always_visible);
    EXPECT_EQ(theme.font_family, "DejaVu Sans");
    EXPECT_EQ(theme.mono_font_family, "DejaVu Sans Mono");
    // The base theme must hold the resolved name, which proves that fonts are resolved before it
    // is derived.
    EXPECT_EQ(ui_base::theme::Theme::current_or_default(cx).typography.font_family, "DejaVu Sans");

    // A family the user chose is never replaced.
    Theme::update(cx, [](Theme& t) {
        t.font_family = "Serif Of Choice";
        t.mono_font_family = "Mono Of Choice";
    });
    EXPECT_EQ(Theme::global(cx).font_family, "Serif Of Choice");
    EXPECT_EQ(Theme::global(cx).mono_font_family, "Mono Of Choice");
    // Writing the placeholder back counts as a change of family, so the update resolves it again.
    Theme::update(cx, [](Theme& t) { t.font_family = ".SystemUIFont"; });
    EXPECT_EQ(Theme::global(cx).font_family, "DejaVu Sans");
}

} // namespace
} // namespace ui_components::theme
