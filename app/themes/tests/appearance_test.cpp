/*
 * Checks how a built-in theme and an interface font reach the component library's global theme,
 * and from there the open windows. Applying a profile or committing colours sets the lasting look;
 * a preview lies over it, owned by a window id, until that owner ends it or a commit drops it. The
 * tests drive these calls through app updates and then read the theme's slots back. Expected
 * colours come mainly from the built-in palettes themselves, so what is tested is the mapping and
 * not the palette values. Colours loaded in the background pass through a generation check before
 * they may become a preview.
 */
#include "app/themes/appearance.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gui/platform/test/test_app_context.hpp"
#include "gui/text_system.hpp"
#include "ui-components/notification/tests/window_fixture.hpp"
#include "ui-components/init.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::themes {
namespace {

using ui_components::theme::ColorSlot;
using ui_components::theme::Theme;
using ui_components::theme::ThemeFonts;

// Holds an app with the component library started but no profile applied, so each test has to
// apply or commit a theme before it relies on particular colours.
struct AppearanceFixture : ::testing::Test {
    AppearanceFixture()
    {
        // Put in place before the library is initialised, so that its setup finds these fonts; the
        // startup test below keeps the same order.
        cx.app().set(ThemeFonts { std::make_shared<gui::TextSystem>(gui::FontSet::Pinned) });
        ui_components::testing::init_app(cx);
    }
    // Looked up again on each call instead of being kept, so an expectation after an update reads
    // the theme as it is at that moment.
    const Theme& theme() { return Theme::global(cx); }
    gui::Hsla background() { return theme().color(ColorSlot::Background); }

    gui::TestAppContext cx;
};

// The program's start runs in one update: the component library's theme is installed and the
// profile's theme applied in it, and the profile's colours are what the window shows after.
TEST(StartupAppearance, TheProfilesBuiltinThemeIsWhatShowsOnceTheStartEnds)
{
    // Each name gets an app of its own, so a theme left by the previous pass can't make the check
    // succeed.
    for (const char* name : { "mocha", "ayu", "light" }) {
        SCOPED_TRACE(name);
        gui::TestAppContext cx;
        cx.app().set(ThemeFonts { std::make_shared<gui::TextSystem>(gui::FontSet::Pinned) });
        cx.update([&](gui::App& app) {
            ui_components::init(app);
            apply_profile_appearance(name, std::nullopt, app);
        });
        // Lets work queued by the start finish first. If something queued by the library's own
        // setup put its default theme back, it would show in the colours read below.
        cx.run_until_parked();
        const AppearanceColors colors = builtin_appearance(name);
        EXPECT_EQ(Theme::global(cx).color(ColorSlot::Background), colors.background);
        EXPECT_EQ(Theme::global(cx).color(ColorSlot::SelectionBackground), colors.accent);
        EXPECT_EQ(Theme::global(cx).is_dark(), colors.mode == ThemeMode::Dark);
    }
}

// The file panels draw marked rows on the selection and the cursor on the list's active
// colour: in every built-in theme the two stand apart and the names read on both.
TEST_F(AppearanceFixture, EachBuiltinThemesCursorStandsApartFromItsMarkedRows)
{
    // Straight-line distance between two colours on the 0 to 255 scale, alpha left out. Black to
    // white is about 442, and two greys 24 steps apart give 24 × √3, about 41.6, which just clears
    // the limit of 40 used below; 23 steps give 39.8 and fail.
    auto distance = [](gui::Hsla a, gui::Hsla b) {
        gui::Rgba x = a.to_rgba(), y = b.to_rgba();
        return 255.0f * std::sqrt((x.r - y.r) * (x.r - y.r) + (x.g - y.g) * (x.g - y.g) + (x.b - y.b) * (x.b - y.b));
    };
    // Contrast ratio from relative luminance: 1 for equal colours and 1.05 / 0.05 = 21 for white
    // against black. Taking the larger value on top makes the argument order irrelevant, and the
    // added 0.05 keeps the divisor above zero.
    auto contrast = [](gui::Hsla a, gui::Hsla b) {
        float la = relative_luminance(a), lb = relative_luminance(b);
        return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
    };
    for (const char* name : { "ayu", "mocha", "light" }) {
        SCOPED_TRACE(name);
        cx.update([&](gui::App& app) { commit_builtin_colors(name, builtin_appearance(name), app); });
        cx.run_until_parked();
        const AppTheme app_theme = builtin_theme(name);
        const gui::Hsla marked = theme().color(ColorSlot::SelectionBackground);
        const gui::Hsla cursor = theme().color(ColorSlot::ListActiveBackground);
        const gui::Hsla text = theme().color(ColorSlot::Foreground);
        EXPECT_EQ(marked, app_theme.selection_background);
        // The cursor must differ from the marked rows and also from the plain panel behind it;
        // passing one check says nothing about the other.
        EXPECT_GE(distance(cursor, marked), 40.0f);
        EXPECT_GE(distance(cursor, app_theme.panel_background), 40.0f);
        // The cursor row is held to a lower ratio than the marked rows. For black text, 3.5 needs
        // a background luminance of at least 0.125, while 4.5 needs 0.175.
        EXPECT_GE(contrast(text, cursor), 3.5f);
        EXPECT_GE(contrast(text, marked), 4.5f);
        EXPECT_EQ(theme().color(ColorSlot::ListHoverBackground), app_theme.inactive_selection_background);
    }
}

TEST_F(AppearanceFixture, BuiltinColoursBecomeTheUiThemesInEveryWindow)
{
    // Opened before the theme is applied, so the appearance checks cover a window that already
    // exists when the theme changes.
    auto window = ui_components::testing::open_root_window(cx);
    cx.update([](gui::App& app) { apply_profile_appearance("mocha", std::nullopt, app); });
    cx.run_until_parked();
    AppearanceColors mocha = builtin_appearance("mocha");
    EXPECT_TRUE(theme().is_dark());
    EXPECT_EQ(window.platform_window().appearance(), gui::Appearance::Dark);
    struct Slot {
        ColorSlot slot;
        gui::Hsla expected;
    };
    // Some palette colours feed two slots: foreground, accent and primary each appear twice here.
    // Changing one of them in a palette therefore moves both of its slots.
    for (const Slot& s : {
             Slot { ColorSlot::Background, mocha.background },
             Slot { ColorSlot::Foreground, mocha.foreground },
             Slot { ColorSlot::AccentForeground, mocha.foreground },
             Slot { ColorSlot::AccentBackground, mocha.accent },
             Slot { ColorSlot::SelectionBackground, mocha.accent },
             Slot { ColorSlot::MutedBackground, mocha.muted_background },
             Slot { ColorSlot::MutedForeground, mocha.muted_foreground },
             Slot { ColorSlot::PrimaryBackground, mocha.primary },
             Slot { ColorSlot::Ring, mocha.primary },
             Slot { ColorSlot::PrimaryForeground, mocha.primary_foreground },
             Slot { ColorSlot::PopoverBackground, mocha.popover_background },
             Slot { ColorSlot::PopoverForeground, mocha.popover_foreground },
         }) {
        EXPECT_EQ(theme().color(s.slot), s.expected) << static_cast<int>(s.slot);
        // Fills follow the colours they were written with.
        EXPECT_EQ(theme().fill(s.slot).hsla, s.expected) << static_cast<int>(s.slot);
    }
    // The border: white at 0.14 over the dark background, black at 0.18 over a light one.
    gui::Rgba border = theme().color(ColorSlot::Border).to_rgba();
    gui::Rgba bg = mocha.background.to_rgba();
    // The slot holds the blended result, not translucent white. A background red of 0.12 would
    // give 0.12 × 0.86 + 0.14 = 0.243.
    EXPECT_NEAR(border.r, bg.r * 0.86f + 0.14f, 0.01f);
    EXPECT_EQ(theme().color(ColorSlot::InputBorder), theme().color(ColorSlot::Border));
    EXPECT_EQ(theme().window_radius, 10.0f);

    // No run until parked follows, so the theme and the window's appearance must both have
    // switched by the time the update returns.
    cx.update([](gui::App& app) { apply_profile_appearance("light", std::nullopt, app); });
    EXPECT_FALSE(theme().is_dark());
    EXPECT_EQ(window.platform_window().appearance(), gui::Appearance::Light);
    EXPECT_EQ(background(), builtin_appearance("light").background);
    gui::Rgba light_border = theme().color(ColorSlot::Border).to_rgba();
    // Black adds nothing to a channel, so 0.18 of it simply leaves 0.82 of the background.
    EXPECT_NEAR(light_border.r, builtin_appearance("light").background.to_rgba().r * 0.82f, 0.01f);
    // The same choice again leaves the theme alone.
    EXPECT_FALSE(cx.update([](gui::App& app) { return apply_profile_appearance("light", std::nullopt, app); }));
}

TEST_F(AppearanceFixture, InterfaceFontIsAnInstalledFamilyOrTheUsersChoice)
{
    cx.update([](gui::App& app) { apply_profile_appearance("ayu", std::nullopt, app); });
    // The placeholder resolves to the system's family, never to a family missing here.
    EXPECT_EQ(theme().font_family, "DejaVu Sans");
    // A chosen name is kept as written; it is not replaced by the system's family.
    cx.update([](gui::App& app) { apply_profile_appearance("ayu", std::string("Serif Of Choice"), app); });
    EXPECT_EQ(theme().font_family, "Serif Of Choice");
    // Passing no font withdraws the earlier choice, even when the theme changes in the same call.
    cx.update([](gui::App& app) { apply_profile_appearance("light", std::nullopt, app); });
    EXPECT_EQ(theme().font_family, "DejaVu Sans");
}

TEST_F(AppearanceFixture, OnePreviewPerProcessOwnedByTheWindowThatStartedIt)
{
    cx.update([](gui::App& app) { apply_profile_appearance("ayu", std::nullopt, app); });
    const gui::Hsla ayu = builtin_appearance("ayu").background;
    const gui::Hsla light = builtin_appearance("light").background;
    const gui::Hsla mocha = builtin_appearance("mocha").background;
    // Starts a preview for the given window id and returns what start_preview reports. The colours
    // are always filled in, but for a font preview they have no effect: the font step below passes
    // mocha and still expects ayu's background.
    auto preview = [&](std::uint64_t owner, PreviewKind kind, const char* theme_name,
                       std::optional<std::string> font = {}) {
        return cx.update([&](gui::App& app) {
            return start_preview(AppearancePreview { owner, kind, builtin_appearance(theme_name), font, std::nullopt }, app);
        });
    };

    EXPECT_TRUE(preview(1, PreviewKind::BuiltinColors, "light"));
    EXPECT_EQ(background(), light);
    // A second colour candidate replaces the first directly; the other window now owns it.
    EXPECT_TRUE(preview(2, PreviewKind::BuiltinColors, "mocha"));
    EXPECT_EQ(background(), mocha);
    // Window 1 closing its picker leaves window 2's preview alone.
    EXPECT_FALSE(cx.update([](gui::App& app) { return end_preview(1, app); }));
    // The owner is compared, not just whether a preview exists: window 2 took over with its own
    // start, so the call for window 1 returns false and changes nothing.
    EXPECT_EQ(background(), mocha);
    // A font candidate after a colour one brings the committed colours back and shows the font.
    EXPECT_TRUE(preview(2, PreviewKind::InterfaceFont, "mocha", std::string("Serif Of Choice")));
    EXPECT_EQ(background(), ayu);
    EXPECT_EQ(theme().font_family, "Serif Of Choice");
    EXPECT_TRUE(cx.update([](gui::App& app) { return end_preview(2, app); }));
    // Ending the preview restores the committed font, which is the system family because the
    // profile was applied without a choice.
    EXPECT_EQ(theme().font_family, "DejaVu Sans");
    EXPECT_FALSE(profile_appearance(cx).preview);

    // Committing a theme drops a colour preview; committed colours stay behind one until it ends.
    preview(3, PreviewKind::BuiltinColors, "light");
    // Applying the profile doesn't end window 3's preview, so light stays visible. The commit
    // further down takes no owner and ends the preview whichever window started it.
    cx.update([](gui::App& app) { apply_profile_appearance("mocha", std::nullopt, app); });
    EXPECT_EQ(background(), light);
    cx.update([](gui::App& app) { commit_builtin_colors("mocha", builtin_appearance("mocha"), app); });
    EXPECT_FALSE(profile_appearance(cx).preview);
    EXPECT_EQ(background(), mocha);
}

TEST_F(AppearanceFixture, BackgroundLoadsCarryTheirGenerationSoStaleOnesAreDropped)
{
    cx.update([](gui::App& app) { apply_profile_appearance("ayu", std::nullopt, app); });
    std::uint64_t current = 0;
    std::vector<std::uint64_t> delivered;
    // The loader calls this for stale loads too, so dropping them is the callback's job. It
    // compares against the value of current at delivery, not at the time the load was started,
    // which is why current is captured by reference.
    auto deliver = [&](std::uint64_t generation, AppearanceColors colors, gui::App& app) {
        delivered.push_back(generation);
        if (generation == current)
            start_preview(AppearancePreview { 1, PreviewKind::BuiltinColors, colors, {}, std::nullopt }, app);
    };
    cx.update([&](gui::App& app) {
        // Light carries generation 1 and mocha 2. Both are requested before either is delivered,
        // so current is already 2 when light arrives, and light is ignored in whichever order they
        // finish.
        load_builtin_colors_in_background("light", ++current, app, deliver);
        load_builtin_colors_in_background("mocha", ++current, app, deliver);
    });
    // Nothing is computed on the UI thread before the loads are run.
    EXPECT_TRUE(delivered.empty());
    cx.run_until_parked();
    // Both loads were delivered, but only generation 2 started a preview.
    EXPECT_EQ(delivered.size(), 2u);
    EXPECT_EQ(background(), builtin_appearance("mocha").background);

    // A commit in between makes the load in flight stale.
    cx.update([&](gui::App& app) { load_builtin_colors_in_background("light", ++current, app, deliver); });
    // The load in flight carries 3 and current becomes 4. Without this step the late light colours
    // would start a preview over the theme just committed.
    ++current;
    // Also ends the mocha preview left from the first half, so ayu can show.
    cx.update([](gui::App& app) { commit_builtin_colors("ayu", builtin_appearance("ayu"), app); });
    cx.run_until_parked();
    EXPECT_EQ(delivered.size(), 3u);
    EXPECT_EQ(background(), builtin_appearance("ayu").background);
}

TEST(InterfaceFontEntries, SystemDefaultThenMonospaceThenSortedFamilies)
{
    // Nine names go in: the dotted, empty and Codicon ones are dropped, and the leading system row
    // makes seven entries. Only the exact spelling "DejaVu Sans Mono" moves up to second place;
    // the lower-case one stays among the sorted families.
    auto entries = interface_font_entries(
        { "beta", ".Hidden", "", "DejaVu Sans Mono", "Codicon", "Alpha", "dejavu sans mono", "alpha", "Zed" });
    // The empty optional stands for the system default. The rest sort without regard to case, and
    // names differing only in case are both kept.
    std::vector<std::optional<std::string>> expected { std::nullopt,   std::string("DejaVu Sans Mono"),
                                                       std::string("Alpha"), std::string("alpha"),
                                                       std::string("beta"),  std::string("dejavu sans mono"),
                                                       std::string("Zed") };
    EXPECT_EQ(entries, expected);
}

} // namespace
} // namespace app::themes
