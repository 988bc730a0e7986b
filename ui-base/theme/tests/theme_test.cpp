/*
 * Checks what the base theme lookup returns before and after a global is installed, how easing
 * curves evaluate, and what the spring constructor accepts. The defaults are read first because
 * set_global changes what the same lookup yields for that app context. The other two tests work on
 * plain values and need no context.
 */
#include "ui-base/theme/theme.hpp"

#include <gtest/gtest.h>

#include "gui/platform/test/test_app_context.hpp"

namespace ui_base::theme {
namespace {

TEST(BaseTheme, DefaultsUntilAThemeIsInstalled)
{
    gui::TestAppContext cx;
    Theme theme = Theme::current_or_default(cx);
    EXPECT_EQ(theme.colors.background, gui::hsla(0, 0, 1.0f, 1));
    EXPECT_EQ(theme.colors.foreground, gui::hsla(0, 0, 0.039f, 1));
    EXPECT_EQ(theme.colors.danger, gui::hsla(0, 0.842f, 0.602f, 1));
    EXPECT_EQ(theme.colors.ring, gui::hsla(0, 0, 0.639f, 1));
    gui::Hsla selection = gui::rgb(0x55A0FC);
    EXPECT_EQ(theme.colors.selection, selection.with_alpha(0.3f));
    EXPECT_EQ(theme.typography.font_family, ".SystemUIFont");
    EXPECT_EQ(theme.typography.mono_font_family, "DejaVu Sans Mono");
    EXPECT_EQ(theme.typography.base, (TextStyle { 16, 24, 400 }));
    EXPECT_EQ(theme.typography.code, (TextStyle { 13, 20, 400 }));
    EXPECT_EQ(theme.typography.xl, (TextStyle { 20, 28, 400 }));
    EXPECT_FALSE(theme.border.has_value());
    EXPECT_FALSE(theme.drag_border.has_value());

    // Starts from the default values, so only the two fields set below differ from the built-in
    // theme.
    Theme installed;
    installed.colors.background = gui::black();
    installed.border = gui::white();
    Theme::set_global(cx, installed);
    Theme copy = Theme::current_or_default(cx);
    EXPECT_EQ(copy.colors.background, gui::black());
    EXPECT_EQ(copy.border, gui::white());
}

TEST(BaseTheme, EasingCurves)
{
    // Cubic ease-out is 1 - (1 - t)^3, so 0.5 gives 1 - 0.125 = 0.875. The next two inputs lie
    // outside 0 to 1 and are clamped to the ends.
    EXPECT_FLOAT_EQ(Easing::ease_out_cubic().evaluate(0.5f), 0.875f);
    EXPECT_FLOAT_EQ(Easing::ease_out_cubic().evaluate(2.0f), 1.0f);
    EXPECT_FLOAT_EQ(Easing::ease_out_cubic().evaluate(-1.0f), 0.0f);

    // A symmetric curve passes through its midpoint; a linear one is the identity.
    auto ease = Easing::cubic_bezier(0.42f, 0, 0.58f, 1);
    ASSERT_TRUE(ease);
    EXPECT_NEAR(ease->evaluate(0.5f), 0.5f, 1e-4);
    EXPECT_LT(ease->evaluate(0.2f), 0.2f);
    auto straight = Easing::cubic_bezier(0.25f, 0.25f, 0.75f, 0.75f);
    for (float t : { 0.1f, 0.37f, 0.9f })
        EXPECT_NEAR(straight->evaluate(t), t, 1e-4);
    // The enter curve rises fast: most of the way after a third of the time.
    EXPECT_GT(Easing::cubic_bezier(0.16f, 1, 0.3f, 1)->evaluate(0.33f), 0.85f);

    // An x coordinate beyond 1 or a NaN coordinate yields an empty result, so callers must test it
    // before evaluating.
    EXPECT_FALSE(Easing::cubic_bezier(1.5f, 0, 0.5f, 1));
    EXPECT_FALSE(Easing::cubic_bezier(0.5f, NAN, 0.5f, 1));
    EXPECT_FLOAT_EQ(Easing::custom([](float t) { return t * t; }).evaluate(0.5f), 0.25f);
}

TEST(BaseTheme, SpringConstructorKeepsItsOwnEpsilon)
{
    auto spring = make_spring({ std::chrono::milliseconds(280), 0.85f, 0.001f, true });
    // The settings pass 0.001, yet the spring holds 0.1; the parameter comes through unchanged.
    EXPECT_EQ(spring.epsilon, 0.1f);
    EXPECT_EQ(spring.parameter, 0.85f);
    // The passed epsilon is still validated, so 0 ends the process.
    EXPECT_DEATH(make_spring({ {}, 1, 0, true }), "spring epsilon must be finite and greater than zero");
}

} // namespace
} // namespace ui_base::theme
