/*
 * Turns a button variant, an outline flag, an interaction state and a theme into concrete colours,
 * and works out the focus ring. A call to button_style wraps theme and variant in a short-lived
 * Look, whose method for the state starts from the resting style and overwrites what that state
 * changes. The coloured kinds share one path through a table of theme slots, while Ghost, Link,
 * Text and Custom get cases of their own. Nothing is cached or kept between calls, so a changed
 * theme shows in the next result.
 */
#include "ui-components/button/button_variant.hpp"

namespace ui_components {

namespace {

using K = ButtonVariant::Kind;
using S = theme::ColorSlot;

// The slots of one coloured family: button background, hover, active, foreground, and the
// plain family's background, hover and active.
struct Family {
    // Filled by position in family(), and the members all have the same type, so reordering them
    // here without reordering the rows there would compile and silently swap colours.
    S button, button_hover, button_active, button_fg, base, base_hover, base_active;
};

Family family(K kind)
{
    switch (kind) {
    case K::Primary:
        return { S::ButtonPrimaryBackground, S::ButtonPrimaryHoverBackground, S::ButtonPrimaryActiveBackground,
            S::ButtonPrimaryForeground, S::PrimaryBackground, S::PrimaryHoverBackground, S::PrimaryActiveBackground };
    case K::Secondary:
        return { S::ButtonSecondaryBackground, S::ButtonSecondaryHoverBackground, S::ButtonSecondaryActiveBackground,
            S::ButtonSecondaryForeground, S::SecondaryBackground, S::SecondaryHoverBackground,
            S::SecondaryActiveBackground };
    case K::Danger:
        return { S::ButtonDangerBackground, S::ButtonDangerHoverBackground, S::ButtonDangerActiveBackground,
            S::ButtonDangerForeground, S::DangerBackground, S::DangerHoverBackground, S::DangerActiveBackground };
    case K::Info:
        return { S::ButtonInfoBackground, S::ButtonInfoHoverBackground, S::ButtonInfoActiveBackground,
            S::ButtonInfoForeground, S::InfoBackground, S::InfoHoverBackground, S::InfoActiveBackground };
    case K::Success:
        return { S::ButtonSuccessBackground, S::ButtonSuccessHoverBackground, S::ButtonSuccessActiveBackground,
            S::ButtonSuccessForeground, S::SuccessBackground, S::SuccessHoverBackground, S::SuccessActiveBackground };
    case K::Warning:
        return { S::ButtonWarningBackground, S::ButtonWarningHoverBackground, S::ButtonWarningActiveBackground,
            S::ButtonWarningForeground, S::WarningBackground, S::WarningHoverBackground, S::WarningActiveBackground };
    // Default lands here, and so would any kind without a row of its own.
    default:
        return { S::ButtonBackground, S::ButtonHoverBackground, S::ButtonActiveBackground, S::ButtonForeground,
            S::Background, S::Background, S::Background };
    }
}

// Relies on the declaration order of the enum: Default to Warning must stay contiguous, with
// Ghost, Link, Text and Custom after them. A new coloured kind has to be inserted inside that
// range and given a row in family().
bool is_family(K kind) { return kind >= K::Default && kind <= K::Warning; }

// Holds references to the theme and variant, so it must not outlive them; button_style keeps it as
// a local for one call. Backgrounds can take f(), which yields the slot's fill, whereas borders
// and text are plain colours and need c().
struct Look {
    const theme::Theme& t;
    const ButtonVariant& v;
    gui::Hsla transparent() const { return t.transparent; }
    gui::Hsla c(S slot) const { return t.color(slot); }
    gui::Fill f(S slot) const { return t.fill(slot).background; }
    gui::Hsla mix_clear(S slot, float w) const { return gui::mix_oklab(c(slot), transparent(), w); }

    // The solid look at rest. The braces fill background, border, foreground, underline and shadow
    // in that order, so Link's trailing true is its underline.
    ButtonVariantStyle normal() const
    {
        switch (v.kind) {
        case K::Default: return { f(S::ButtonBackground), c(S::InputBorder), c(S::ButtonForeground) };
        case K::Primary: return { f(S::ButtonPrimaryBackground), c(S::PrimaryBackground), c(S::ButtonPrimaryForeground) };
        case K::Secondary: return { f(S::ButtonSecondaryBackground), c(S::Border), c(S::ButtonSecondaryForeground) };
        case K::Ghost: return { transparent(), transparent(), c(S::SecondaryForeground) };
        case K::Link: return { transparent(), transparent(), c(S::Link), true };
        case K::Text: return { transparent(), transparent(), c(S::Foreground).opacity(0.9f) };
        case K::Custom:
            return { gui::mix_oklab(v.custom.base, transparent(), 0.2f), v.custom.base, v.custom.foreground, false,
                v.custom.shadow };
        // Danger, Info, Success and Warning: the border takes the button's own background slot, so
        // it blends into the face.
        default: {
            Family fam = family(v.kind);
            return { f(fam.button), c(fam.button), c(fam.button_fg) };
        }
        }
    }

    // Background of the outline look. Coloured kinds get stronger with interaction: Danger uses
    // its plain background at 0.1, its hover slot at 0.2 and its active slot at 0.4. States other
    // than Hovered and Pressed get the resting tint.
    gui::Fill outline_tint(ButtonState state) const
    {
        if (v.kind == K::Default) {
            if (state == ButtonState::Hovered)
                return mix_clear(S::InputBorder, 0.5f);
            if (state == ButtonState::Pressed)
                return mix_clear(S::InputBorder, 0.7f);
            return t.is_dark() ? gui::Fill(mix_clear(S::InputBorder, 0.3f)) : f(S::Background);
        }
        if (v.kind == K::Custom)
            return gui::mix_oklab(v.custom.base, transparent(), 0.2f);
        // Default and Custom have already returned, so this stops Ghost, Link and Text, which have
        // no row of their own in family().
        if (!is_family(v.kind))
            return transparent();
        Family fam = family(v.kind);
        if (state == ButtonState::Hovered)
            return f(fam.base_hover).opacity(0.2f);
        if (state == ButtonState::Pressed)
            return f(fam.base_active).opacity(0.4f);
        return f(fam.base).opacity(0.1f);
    }

    // Border and text of the outline look.
    ButtonVariantStyle outline_colors() const
    {
        switch (v.kind) {
        case K::Default: return { {}, c(S::InputBorder), c(S::ButtonForeground) };
        case K::Primary: return { {}, c(S::PrimaryBackground), c(S::PrimaryBackground) };
        case K::Secondary: return { {}, c(S::Border), c(S::SecondaryForeground) };
        case K::Ghost: return { {}, transparent(), c(S::SecondaryForeground) };
        case K::Link: return { {}, transparent(), c(S::Link), true };
        case K::Text: return { {}, transparent(), c(S::Foreground).opacity(0.9f) };
        case K::Custom: return { {}, v.custom.base.opacity(0.4f), v.custom.foreground, false, v.custom.shadow };
        default: {
            Family fam = family(v.kind);
            return { {}, c(fam.base).opacity(0.4f), c(fam.base) };
        }
        }
    }

    // Common starting point for the hovered, pressed and disabled styles: whatever they leave
    // alone, such as Link's underline or Custom's shadow, carries over from here.
    ButtonVariantStyle base(ButtonOutline outline) const
    {
        if (outline == ButtonOutline::No)
            return normal();
        ButtonVariantStyle s = outline_colors();
        s.background = outline_tint(ButtonState::Normal);
        return s;
    }

    // Example: an outlined Danger button keeps its 0.4 border and its text colour from base(), and
    // just the background changes, to the danger hover fill at 0.2.
    ButtonVariantStyle hovered(ButtonOutline outline) const
    {
        ButtonVariantStyle s = base(outline);
        switch (v.kind) {
        case K::Ghost:
            s.background = t.is_dark() ? f(S::AccentBackground).opacity(0.5f) : f(S::AccentBackground);
            s.foreground = c(S::AccentForeground);
            break;
        case K::Link: s.background = transparent(), s.foreground = c(S::LinkHover); break;
        case K::Text: s.background = transparent(), s.foreground = c(S::Foreground); break;
        // The caller's hover colour replaces the background in both looks, so the outline tint
        // does not show here.
        case K::Custom: s.background = v.custom.hover, s.foreground = v.custom.foreground; break;
        default:
            s.background = outline == ButtonOutline::Yes ? outline_tint(ButtonState::Hovered) : f(family(v.kind).button_hover);
        }
        return s;
    }

    // Starts from base(), not from hovered(), so a pressed Ghost returns to its resting text
    // colour instead of keeping the accent one.
    ButtonVariantStyle pressed(ButtonOutline outline) const
    {
        ButtonVariantStyle s = base(outline);
        switch (v.kind) {
        case K::Ghost: s.background = f(S::ButtonActiveBackground); break;
        case K::Link: s.background = transparent(), s.foreground = c(S::LinkActive); break;
        case K::Text: s.background = transparent(), s.foreground = c(S::Foreground).opacity(0.7f); break;
        case K::Custom: s.background = v.custom.active, s.foreground = v.custom.foreground; break;
        default:
            s.background = outline == ButtonOutline::Yes ? outline_tint(ButtonState::Pressed) : f(family(v.kind).button_active);
        }
        return s;
    }

    ButtonVariantStyle selected(ButtonOutline outline) const
    {
        // With an outline, selected and pressed are the same style; the cases below therefore deal
        // with the solid look alone.
        if (outline == ButtonOutline::Yes)
            return pressed(outline);
        ButtonVariantStyle s = normal();
        switch (v.kind) {
        case K::Ghost: s.background = f(S::SecondaryActiveBackground); break;
        case K::Link: s.background = transparent(), s.border = transparent(), s.foreground = c(S::LinkActive); break;
        case K::Text:
            s.background = transparent(), s.border = transparent(), s.foreground = c(S::Foreground).opacity(0.7f);
            break;
        case K::Custom: s.background = gui::transparent_black(); break;
        default: s.background = f(family(v.kind).button_active);
        }
        return s;
    }

    // The muted text colour is set before the branches and none of them touches it, so it applies
    // to every kind in both looks.
    ButtonVariantStyle disabled(ButtonOutline outline) const
    {
        ButtonVariantStyle s = base(outline);
        s.foreground = c(S::MutedForeground).opacity(0.5f);
        if (outline == ButtonOutline::Yes) {
            s.background = outline_tint(ButtonState::Normal).opacity(0.5f);
            // Applied on top of the fading already in outline_colors(), which for Danger has used
            // 0.4.
            s.border = outline_colors().border.opacity(0.5f);
            return s;
        }
        switch (v.kind) {
        case K::Default:
            s.background = t.is_dark() ? gui::Fill(mix_clear(S::InputBorder, 0.3f).opacity(0.5f))
                                       : gui::Fill(c(S::Background).opacity(0.5f));
            s.border = c(S::InputBorder).opacity(0.5f);
            break;
        // Keeps its full background, so the dimmed text marks it as disabled; the border takes the
        // background's slot and merges with it.
        case K::Secondary:
            s.background = f(S::ButtonSecondaryBackground);
            s.border = c(S::ButtonSecondaryBackground);
            break;
        case K::Ghost:
        case K::Link:
        case K::Text: s.background = transparent(), s.border = transparent(); break;
        case K::Custom:
            s.background = v.custom.base.opacity(0.15f);
            s.border = v.custom.base.opacity(0.15f);
            break;
        default: {
            Family fam = family(v.kind);
            s.background = f(fam.button).opacity(0.15f);
            s.border = c(fam.button).opacity(0.15f);
        }
        }
        return s;
    }
};

} // namespace

// Returns a complete style for the state, so a caller can paint it without merging it with the
// normal one.
ButtonVariantStyle button_style(
    const ButtonVariant& variant, ButtonOutline outline, ButtonState state, const theme::Theme& theme)
{
    Look look { theme, variant };
    switch (state) {
    case ButtonState::Normal: return look.base(outline);
    case ButtonState::Hovered: return look.hovered(outline);
    case ButtonState::Pressed: return look.pressed(outline);
    case ButtonState::Selected: return look.selected(outline);
    case ButtonState::Disabled: return look.disabled(outline);
    }
    // Reached just when state holds a value outside the enumerators; it then paints as Normal.
    return look.base(outline);
}

// Tries three forms in order: the theme's wide ring, a recoloured border, and a thin overlay for a
// button with no border at all. One edge wider than 0 is enough to count as bordered.
FocusRing focus_ring(const ButtonVariant& variant, std::array<float, 4> border_widths, const theme::Theme& theme,
    float rem)
{
    FocusRing ring;
    gui::Hsla ring_color = theme.color(S::Ring);
    bool bordered = std::any_of(border_widths.begin(), border_widths.end(), [](float w) { return w > 0; });
    if (theme.focus_ring) {
        ring.border_color = ring_color;
        ring.overlay = true;
        // Worked per edge because joined buttons may lack a border on one side: widths 1, 1, 1, 0
        // give insets -4, -4, -4, -3.
        for (std::size_t i = 0; i < 4; ++i)
            ring.overlay_inset[i] = -(border_widths[i] + 3);
        ring.overlay_width = 3;
        ring.radius_delta = 3;
        ring.overlay_color = ring_color.opacity(0.5f);
        return ring;
    }
    if (bordered) {
        ring.border_color = ring_color;
        return ring;
    }
    // At a rem of 16 this is 2 px. Filled kinds draw the ring 2 px inside, Ghost on its edge (0),
    // and Link and Text 2 px outside (-2).
    float d = 0.125f * rem;
    gui::Hsla color = ring_color;
    if (variant.kind == K::Ghost)
        d = 0;
    else if (variant.kind == K::Link || variant.kind == K::Text)
        d = -d;
    else
        color = button_style(variant, ButtonOutline::No, ButtonState::Normal, theme).foreground.opacity(0.6f);
    ring.overlay = true;
    ring.overlay_inset = { d, d, d, d };
    ring.overlay_width = 1;
    // Opposite sign to the inset: a ring 2 px inside has radii 2 px smaller, one 2 px outside has
    // them 2 px larger, which keeps its corners parallel to the button's.
    ring.radius_delta = -d;
    ring.overlay_color = color;
    return ring;
}

} // namespace ui_components
