/*
 * Checks the colours that button_style and focus_ring pick for a variant, outline, state and
 * theme. Before each test the fixture initialises the theme and copies the global one into t. The
 * style and fill helpers both read that copy on each call, so a test can switch the mode or the
 * focus ring flag, or replace a fill, and the next call sees it without touching the global theme.
 * Expected values come mostly from theme slots instead of literal colours, so the checks follow
 * the loaded palette. Changes to t last until the end of a test, which makes the order of the
 * steps matter.
 */
#include "ui-components/button/button_variant.hpp"

#include <gtest/gtest.h>

#include "gui/platform/test/test_app_context.hpp"
#include "ui-components/theme/registry.hpp"

namespace ui_components {
namespace {

using K = ButtonVariant::Kind;
using S = theme::ColorSlot;

struct ButtonVariantTest : ::testing::Test {
    gui::TestAppContext cx;
    theme::Theme t;
    void SetUp() override
    {
        // Runs before the copy below, so that t holds an initialised theme.
        theme::init(cx.app(), theme::ScrollbarAutoHide::Yes);
        t = theme::Theme::global(cx.app());
    }
    gui::Fill fill(S slot) const { return t.fill(slot).background; }
    ButtonVariantStyle style(K kind, ButtonOutline outline, ButtonState state) const
    {
        return button_style(ButtonVariant::of(kind), outline, state, t);
    }
};

TEST_F(ButtonVariantTest, ColoursByVariantAndState)
{
    using O = ButtonOutline;
    using St = ButtonState;
    // A disabled Secondary keeps its background and border; only the text fades.
    auto secondary = style(K::Secondary, O::No, St::Disabled);
    EXPECT_EQ(secondary.background, fill(S::ButtonSecondaryBackground));
    EXPECT_EQ(secondary.border, t.color(S::ButtonSecondaryBackground));
    EXPECT_EQ(secondary.foreground, t.color(S::MutedForeground).opacity(0.5f));
    // Outline Primary: its own colour for border and text over a 10 % tint.
    auto outline = style(K::Primary, O::Yes, St::Normal);
    EXPECT_EQ(outline.border, t.color(S::PrimaryBackground));
    EXPECT_EQ(outline.foreground, t.color(S::PrimaryBackground));
    EXPECT_EQ(outline.background, fill(S::PrimaryBackground).opacity(0.1f));
    // The whole style is compared, so Selected and Pressed may not differ in any field that its
    // equality covers.
    EXPECT_EQ(style(K::Primary, O::Yes, St::Selected), style(K::Primary, O::Yes, St::Pressed));
    EXPECT_EQ(style(K::Danger, O::No, St::Hovered).background, fill(S::ButtonDangerHoverBackground));
    // The fade starts from the normal danger background, not from the hover one.
    EXPECT_EQ(style(K::Danger, O::No, St::Disabled).background, fill(S::ButtonDangerBackground).opacity(0.15f));
    EXPECT_EQ(style(K::Warning, O::No, St::Selected).background, fill(S::ButtonWarningActiveBackground));
    EXPECT_TRUE(style(K::Link, O::No, St::Normal).underline);
    EXPECT_EQ(style(K::Link, O::No, St::Pressed).foreground, t.color(S::LinkActive));
    EXPECT_EQ(style(K::Text, O::No, St::Normal).foreground, t.color(S::Foreground).opacity(0.9f));
    // With an outline, a pressed Ghost takes the general button's active slot, while the plain
    // Ghost below hovers with the accent slot.
    EXPECT_EQ(style(K::Ghost, O::Yes, St::Pressed).background, fill(S::ButtonActiveBackground));

    // Ghost hover: accent at full alpha in light mode, half in dark.
    EXPECT_EQ(style(K::Ghost, O::No, St::Hovered).background, fill(S::AccentBackground));
    // Only the mode flips. The slot colours in t stay as loaded, so the halved alpha can come only
    // from the mode.
    t.mode = theme::ThemeMode::Dark;
    EXPECT_EQ(style(K::Ghost, O::No, St::Hovered).background, fill(S::AccentBackground).opacity(0.5f));

    // A gradient slot stays a gradient, faded stop by stop when disabled.
    auto gradient = gui::linear_gradient(90, { gui::rgb(0xff0000), 0 }, { gui::rgb(0x0000ff), 1 });
    // Replaces the fill in the fixture's copy, so the next two styles resolve the slot to this
    // gradient.
    theme::fill_of(t.fills, S::ButtonPrimaryBackground).background = gradient;
    EXPECT_EQ(style(K::Primary, O::No, St::Normal).background, gradient);
    EXPECT_EQ(style(K::Primary, O::No, St::Disabled).background, gradient.opacity(0.15f));

    ButtonCustomVariant custom { .base = gui::rgb(0x336699), .foreground = gui::white(), .hover = gui::rgb(0x112233),
        .active = gui::rgb(0x445566), .shadow = true };
    auto c = [&](St s) { return button_style(ButtonVariant::with_colors(custom), O::No, s, t); };
    EXPECT_TRUE(c(St::Normal).shadow);
    EXPECT_EQ(c(St::Hovered).background, gui::Fill(custom.hover));
    // Selected stays transparent for a custom variant even though an active colour is given.
    EXPECT_EQ(c(St::Selected).background, gui::Fill(gui::transparent_black()));
    EXPECT_EQ(c(St::Disabled).border, custom.base.opacity(0.15f));
}

TEST_F(ButtonVariantTest, FocusRing)
{
    t.focus_ring = false;
    // Zero width on all four sides is what makes a button count as borderless here.
    std::array<float, 4> none {};
    // Borderless Primary: a ring 0.125 rem inside, in its text colour at 60 %.
    auto primary = focus_ring(ButtonVariant::of(K::Primary), none, t, 16);
    EXPECT_TRUE(primary.overlay);
    // 0.125 rem at 16 px per rem is 2 px, and a positive inset lies inside the button.
    EXPECT_EQ(primary.overlay_inset[0], 2);
    EXPECT_EQ(primary.overlay_width, 1);
    EXPECT_EQ(primary.overlay_color, t.color(S::ButtonPrimaryForeground).opacity(0.6f));
    // The radius shrinks by the same 2 px as the inset, which keeps the ring's corners parallel to
    // the button's.
    EXPECT_EQ(primary.radius_delta, -2);
    auto link = focus_ring(ButtonVariant::of(K::Link), none, t, 16);
    // A negative inset puts the ring outside: Link gets it 2 px beyond its edge, and Ghost below
    // exactly on it.
    EXPECT_EQ(link.overlay_inset[0], -2);
    EXPECT_EQ(link.overlay_color, t.color(S::Ring));
    EXPECT_EQ(focus_ring(ButtonVariant::of(K::Ghost), none, t, 16).overlay_inset[0], 0);
    // A bordered button only recolours its border.
    auto bordered = focus_ring(ButtonVariant::of(K::Default), { 1, 1, 1, 1 }, t, 16);
    EXPECT_FALSE(bordered.overlay);
    EXPECT_EQ(bordered.border_color, t.color(S::Ring));
    // The outer ring: 3 px outside the border at half alpha.
    t.focus_ring = true;
    auto outer = focus_ring(ButtonVariant::of(K::Default), { 1, 2, 1, 2 }, t, 16);
    // Each side is minus the sum of border and ring width: 1 + 3 gives -4 and 2 + 3 gives -5, so
    // uneven borders give uneven insets.
    EXPECT_EQ(outer.overlay_inset, (std::array<float, 4> { -4, -5, -4, -5 }));
    EXPECT_EQ(outer.overlay_width, 3);
    EXPECT_EQ(outer.overlay_color, t.color(S::Ring).opacity(0.5f));
}

} // namespace
} // namespace ui_components
