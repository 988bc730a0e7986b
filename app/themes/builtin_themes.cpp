/*
 * Derives a complete `AppTheme` from one of three fixed palettes and provides the contrast test
 * used on the way. `builtin_theme` picks the palette by name and hands out its entries by index,
 * except for the strong border, which goes through `pick_contrasting` so that it stands out from
 * the panel. No state is kept, so equal names give equal themes.
 */
#include "app/themes/builtin_themes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/fatal.hpp"

namespace app::themes {

namespace {

// The position in `p` carries the meaning: `builtin_theme` reads entries by fixed index, so all
// palettes must keep the same order.
struct Palette {
    std::array<std::uint32_t, 12> p;
    std::uint32_t green;
};

// P0 … P11 and the green of each built-in, opaque.
constexpr Palette light_palette { { 0xeff1f5, 0x4c4f69, 0xe6e9ef, 0x8c8fa1, 0xccd0da, 0x1e66f5, 0xffffff, 0xccd0da,
                                    0xf1dfb4, 0xffffff, 0xdba31c, 0xd20f39 },
                                  0x28763c };
constexpr Palette mocha_palette { { 0x1e1e2e, 0xcdd6f4, 0x181825, 0x6c7086, 0x313244, 0x89b4fa, 0x1e1e2e, 0x313244,
                                    0x403c3b, 0x181825, 0x89b4fa, 0xf38ba8 },
                                  0xa6da95 };
constexpr Palette ayu_palette { { 0x1f2430, 0xcac8be, 0x1f2430, 0x707e91, 0x171b24, 0xffcc66, 0x735923, 0x292f3e,
                                  0x3c3832, 0x242936, 0x48505b, 0xff6666 },
                                0xa6da95 };

float linear_channel(float c)
{
    // Keeps the luminance within 0 to 1, the range on which the black or white fallback in
    // `pick_contrasting` relies.
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float luminance_of(const gui::Rgba& c)
{
    return 0.2126f * linear_channel(c.r) + 0.7152f * linear_channel(c.g) + 0.0722f * linear_channel(c.b);
}

} // namespace

float relative_luminance(gui::Hsla color) { return luminance_of(color.to_rgba()); }

// `surface_luminance` must belong to `surface`; passing it in lets a series of candidates share
// one computation. The luminance returned is the candidate's as seen, after blending.
ContrastCheck contrast_at_least_3(gui::Hsla surface, gui::Hsla candidate, float surface_luminance)
{
    gui::Rgba composite;
    if (candidate.a >= 1) {
        composite = candidate.to_rgba();
    } else if (candidate.a <= 0) {
        composite = surface.to_rgba();
    } else {
        gui::Rgba c = candidate.to_rgba();
        gui::Rgba s = surface.to_rgba();
        float a = candidate.a;
        composite = { c.r * a + s.r * (1 - a), c.g * a + s.g * (1 - a), c.b * a + s.b * (1 - a), s.a };
    }
    float l1 = luminance_of(composite);
    float l2 = surface_luminance;
    // Taking max and min makes the order of the two colours irrelevant; white on black gives 1.05
    // / 0.05 = 21.
    float ratio = (std::max(l1, l2) + 0.05f) / (std::min(l1, l2) + 0.05f);
    return { ratio >= 3.0f, l1 };
}

gui::Hsla pick_contrasting(gui::Hsla surface, std::span<const gui::Hsla> candidates)
{
    float surface_luminance = relative_luminance(surface);
    for (const gui::Hsla& candidate : candidates)
        if (contrast_at_least_3(surface, candidate, surface_luminance).passes)
            return candidate;
    // One of the two passes for any luminance L from 0 to 1: black needs (L + 0.05) / 0.05 >= 3,
    // so L >= 0.1, and white needs 1.05 / (L + 0.05) >= 3, so L <= 0.3.
    for (gui::Hsla fallback : { gui::black(), gui::white() })
        if (contrast_at_least_3(surface, fallback, surface_luminance).passes)
            return fallback;
    base::fatal("pick_contrasting", "black or white contrasts with every surface");
}

AppTheme builtin_theme(std::string_view name)
{
    enum class Which { Light, Mocha, Ayu };
    // An unknown name takes the ayu palette, and `t.name` then says "ayu", not the name asked for.
    Which which = name == "light" ? Which::Light : name == "mocha" ? Which::Mocha : Which::Ayu;
    const Palette& palette = which == Which::Light ? light_palette : which == Which::Mocha ? mocha_palette : ayu_palette;
    auto p = [&](std::size_t i) { return gui::rgb(palette.p[i]); };

    AppTheme t;
    t.git_added = t.git_untracked = gui::rgb(palette.green);
    t.git_modified = t.git_renamed = p(5);
    t.git_deleted = t.git_conflicting = p(11);
    t.panel_background = p(0);
    t.foreground = p(1);
    t.title_background = p(2);
    t.muted_foreground = p(3);
    t.border = p(4);
    // The order is the preference. In light, p(3) reaches only about 2.8 against p(0), so p(1) is
    // taken; in mocha and ayu, p(3) passes.
    const gui::Hsla border_candidates[] = { p(3), p(1) };
    t.strong_border = pick_contrasting(p(0), border_candidates);
    t.accent = p(5);
    t.accent_foreground = p(6);
    t.selection_background = p(7);
    t.inactive_selection_background = p(8);
    t.input_background = p(9);
    t.inset_background = which == Which::Light ? p(9) : gui::rgb(0x171b24);
    t.popup_background = which == Which::Light ? p(2) : which == Which::Mocha ? p(7) : p(9);
    t.popup_foreground = p(1);
    t.folder = p(10);
    t.error = p(11);
    t.name = which == Which::Light ? "light" : which == Which::Mocha ? "mocha" : "ayu";
    t.is_dark = which != Which::Light;
    return t;
}

} // namespace app::themes
