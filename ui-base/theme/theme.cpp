/*
 * Supplies the built-in light palette, type scale and scrollbar look, and connects the theme to
 * the app's globals. A default-constructed Theme pulls its colors, typography and scrollbar from
 * the three functions here, so changing a value changes what widgets show until a theme is
 * installed.
 */
#include "ui-base/theme/theme.hpp"

#include "gui/context.hpp"

namespace ui_base::theme {

namespace {

// With zero saturation the hue has no effect; lightness runs from 0 (black) to 1 (white).
gui::Hsla grey(float lightness) { return gui::hsla(0, 0, lightness, 1); }

} // namespace

ScrollbarTheme default_scrollbar()
{
    ScrollbarTheme s;
    s.track = gui::transparent_black();
    s.track_hover = s.track;
    s.track_active = s.track;
    s.border = grey(0.898f);
    // At rest the thumb is slightly see-through; hovered or dragged it is opaque in the same grey.
    s.thumb = gui::solid_fill(grey(0.639f).with_alpha(0.9f));
    s.thumb_hover = gui::solid_fill(grey(0.639f));
    s.thumb_active = s.thumb_hover;
    return s;
}

ThemeColors default_colors()
{
    return {
        .background = grey(1.0f),
        .foreground = grey(0.039f),
        .popover = grey(1.0f),
        .popover_foreground = grey(0.039f),
        .primary = grey(0.09f),
        .primary_foreground = grey(0.98f),
        .secondary = grey(0.898f),
        .secondary_foreground = grey(0.09f),
        .muted = grey(0.961f),
        .muted_foreground = grey(0.451f),
        .accent = grey(0.961f),
        .accent_foreground = grey(0.09f),
        .danger = gui::hsla(0, 0.842f, 0.602f, 1),
        .danger_foreground = grey(0.98f),
        .border = grey(0.898f),
        .input = grey(0.898f),
        .ring = grey(0.639f),
        .selection = gui::rgb(0x55A0FC).with_alpha(0.3f),
    };
}

Typography default_typography()
{
    return {
        .font_family = ".SystemUIFont",
        .mono_font_family = "DejaVu Sans Mono",
        .xs = { 12, 16, 400 },
        .sm = { 14, 20, 400 },
        .base = { 16, 24, 400 },
        .lg = { 18, 28, 400 },
        .xl = { 20, 28, 400 },
        .code = { 13, 20, 400 },
    };
}

Theme Theme::current_or_default(const gui::App& app)
{
    // Returns a copy, so a caller's Theme does not follow a later set_global; look it up again to
    // see the change.
    if (const Theme* installed = app.try_get<Theme>())
        return *installed;
    return defaults();
}

void Theme::set_global(gui::App& app, Theme theme) { app.set<Theme>(std::move(theme)); }

} // namespace ui_base::theme
