/*
 * Holds one Theme as an app global and carries each change through to fonts, text styles, the base
 * theme and the windows. set_mode and update do this inside an app update: they bring colours and
 * fills in step, apply a configuration where one is due, resolve placeholder font names, install
 * what derive_base_theme builds and refresh the windows. apply_config changes only the object it
 * is called on and leaves the rest to its caller. reload_from_registry swaps in replaced
 * configurations and hands over to set_mode. Fonts come before the base theme, which copies their
 * names.
 */
#include "ui-components/theme/theme.hpp"

#include <algorithm>
#include <mutex>

#include "base/fatal.hpp"
#include "gui/context.hpp"
#include "gui/text_system.hpp"
#include "ui-components/highlighter/registry.hpp"
#include "ui-components/text.hpp"

namespace ui_components::theme {

namespace {

using S = ColorSlot;
using namespace std::chrono_literals;

// The installed families, asked once per process of the first text system that answers.
// The families the text system knows, asked once per process; null while no text system has
// been there to ask (then nothing can be resolved yet).
const std::vector<std::string>* installed_families(gui::App& app)
{
    static std::once_flag once;
    static std::vector<std::string> families;
    // Separates an empty answer from no answer: once set, even an empty list is returned as a
    // list, and null means that the question is still open.
    static bool asked = false;
    const ThemeFonts* fonts = app.try_get<ThemeFonts>();
    // The once flag is reached only when a text system exists, so a call made too early does not
    // use it up and a later one can still ask.
    if (fonts && fonts->text_system)
        std::call_once(once, [&] {
            families = fonts->text_system->font_family_names();
            asked = true;
        });
    return asked ? &families : nullptr;
}

// Names must match exactly, case and spaces included.
bool is_installed(const std::vector<std::string>& families, std::string_view family)
{
    return std::find(families.begin(), families.end(), family) != families.end();
}

} // namespace

// Refused control points end the process, with `what` naming the curve. The code after the check
// depends on fatal not returning, because it dereferences the result.
ui_base::theme::Easing ThemeMotion::static_curve(float x1, float y1, float x2, float y2, const char* what)
{
    auto curve = ui_base::theme::Easing::cubic_bezier(x1, y1, x2, y2);
    if (!curve)
        base::fatal(what, curve.error().message());
    return *curve;
}

std::string preferred_mono_family(const std::vector<std::string>& installed)
{
    // The order of this list is the ranking; the order of `installed` has no effect. With none of
    // the four installed, the result is the UI font's placeholder name, not a monospaced family.
    for (std::string_view family : { "DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", "Ubuntu Mono" })
        if (is_installed(installed, family))
            return std::string(family);
    return std::string(system_ui_font);
}

std::string resolve_mono_family(std::string_view current, const std::vector<std::string>& installed)
{
    // Any name other than the default passes unchanged, installed or not. The default name itself
    // counts as a placeholder, whoever wrote it.
    if (current != default_mono_font)
        return std::string(current);
    return preferred_mono_family(installed);
}

// Needs a theme to be installed, which the first set_mode call does.
const Theme& Theme::global(const gui::App& app) { return app.get<Theme>(); }

// A write through this reference changes the object alone. Fills, fonts and the base theme follow
// only when set_mode or update does the rest.
Theme& Theme::global_mut(gui::App& app) { return app.get_mut<Theme>(); }

void Theme::set_mode(ThemeMode mode, gui::App& app)
{
    // One update around all steps, so that observers are told when the change is complete and not
    // between steps.
    app.update([&] {
        // The first call installs the theme and needs a filled registry, since a mode without a
        // default ends the process. The highlight theme is set here because apply_config leaves it
        // alone when a configuration has none.
        if (!app.has<Theme>()) {
            Theme theme;
            theme.highlight_theme = default_highlight_theme();
            const ThemeRegistry& registry = ThemeRegistry::global(app);
            theme.light_theme = registry.default_theme(ThemeMode::Light);
            theme.dark_theme = registry.default_theme(ThemeMode::Dark);
            app.set<Theme>(std::move(theme));
        }
        Theme& theme = global_mut(app);
        ThemeColor previous_colors = theme.colors;
        ThemeFills previous_fills = theme.fills;
        theme.mode = mode;
        theme.sync_color_fills(previous_colors, previous_fills);
        // Applied even when the mode stays the same, which resets colours written directly since
        // the last time.
        theme.apply_config(mode == ThemeMode::Dark ? theme.dark_theme : theme.light_theme);
        resolve_system_font(app);
        resolve_mono_font(app);
        sync_base_theme(app);
        app.refresh_windows();
    });
}

// Takes the handle by value on purpose: callers pass the theme's own light_theme or dark_theme,
// which is assigned below, and the copy keeps the configuration alive until then.
void Theme::apply_config(std::shared_ptr<const ThemeConfig> config)
{
    const ThemeConfig& c = *config;
    if (c.highlight) {
        auto highlight = std::make_shared<HighlightTheme>();
        highlight->name = c.name;
        highlight->mode = c.mode;
        highlight->style = *c.highlight;
        highlight_theme = std::move(highlight);
    }
    const ThemeColor& base = *default_theme_colors(c.mode).colors;
    // An absent setting keeps the current value, not a default. After a configuration with size
    // 15, one without a size still shows 15. Colours differ: missing ones fall back to the
    // built-in set of the configuration's mode.
    if (c.font_size)
        font_size = *c.font_size;
    if (c.font_family)
        font_family = *c.font_family;
    if (c.mono_font_family)
        mono_font_family = *c.mono_font_family;
    if (c.mono_font_size)
        mono_font_size = *c.mono_font_size;
    if (c.radius)
        radius = static_cast<float>(*c.radius);
    if (c.radius_lg)
        radius_lg = static_cast<float>(*c.radius_lg);
    if (c.window_radius)
        window_radius = static_cast<float>(*c.window_radius);
    if (c.shadow)
        shadow = *c.shadow;
    // The fills are the return value, while the flat colours are written through the last
    // argument, so one call sets both and they agree.
    fills = resolve_theme_colors(c, base, colors);
    // The configuration's mode wins over the current one: a dark configuration applied in light
    // mode switches the theme to dark and replaces only the dark handle.
    mode = c.mode;
    (c.mode == ThemeMode::Dark ? dark_theme : light_theme) = std::move(config);
    refresh_text_style();
}

void Theme::refresh_text_style()
{
    // Builds new objects instead of changing the shared ones, so whoever still holds the old style
    // keeps it intact. It reads the colours, fonts and highlight theme, so it has to run after
    // they are set.
    rich_text_style = std::make_shared<const ui_base::text::RichTextStyle>(text::text_style_from_theme(*this));
    code_highlighter = std::make_shared<const text::ThemedCodeHighlighter>(
        highlight_theme ? highlight_theme : highlighter::HighlighterRegistry::default_theme());
}

void Theme::update(gui::App& app, const std::function<void(Theme&)>& mutation)
{
    app.update([&] {
        Theme& theme = global_mut(app);
        // Copies, not references: the mutation writes into this same object, and what it changed
        // can be told only by comparing with the state before.
        const ThemeColor previous_colors = theme.colors;
        const ThemeFills previous_fills = theme.fills;
        const ThemeMode previous_mode = theme.mode;
        const auto previous_light = theme.light_theme;
        const auto previous_dark = theme.dark_theme;
        const std::string previous_font = theme.font_family;
        const std::string previous_mono = theme.mono_font_family;
        const auto previous_highlight = theme.highlight_theme;

        mutation(theme);
        const auto mutated_highlight = theme.highlight_theme;
        // Runs before the mode is looked at, so that the slots recorded as written below already
        // have matching colour and fill.
        theme.sync_color_fills(previous_colors, previous_fills);

        if (theme.mode == previous_mode) {
            if (theme.font_family != previous_font || theme.mono_font_family != previous_mono) {
                resolve_system_font(app);
                resolve_mono_font(app);
            }
        } else {
            bool dark = theme.mode == ThemeMode::Dark;
            const auto& held = dark ? theme.dark_theme : theme.light_theme;
            // A different handle means the mutation brought its own configuration for the new
            // mode, for example through apply_config, and its colours are left as they are. An
            // equal handle means only the mode was changed, so the configuration still has to be
            // applied.
            if (held == (dark ? previous_dark : previous_light)) {
                // Showing the new mode's configuration would overwrite the colours the mutation
                // just wrote: keep those slots, take every other one from the configuration.
                std::vector<std::size_t> written;
                for (std::size_t i = 0; i < color_slot_count; ++i)
                    if (!(theme.colors.slots[i] == previous_colors.slots[i]) || !(theme.fills[i] == previous_fills[i]))
                        written.push_back(i);
                const ThemeColor mutated_colors = theme.colors;
                const ThemeFills mutated_fills = theme.fills;
                // `held` refers to the very member that apply_config assigns; the by-value
                // parameter makes that work.
                theme.apply_config(held);
                for (std::size_t i : written) {
                    theme.colors.slots[i] = mutated_colors.slots[i];
                    theme.fills[i] = mutated_fills[i];
                }
                // So does a highlight theme it chose.
                if (mutated_highlight != previous_highlight)
                    theme.highlight_theme = mutated_highlight;
            }
            resolve_system_font(app);
            resolve_mono_font(app);
        }
        // Colours the mutation wrote reach documentation text too.
        global_mut(app).refresh_text_style();
        sync_base_theme(app);
        app.refresh_windows();
    });
}

void Theme::resolve_system_font(gui::App& app)
{
    // Only the placeholder is replaced, so a family the user chose stays. On each early return
    // below the placeholder remains, and a later call can try again.
    if (global(app).font_family != system_ui_font)
        return;
    const auto* families = installed_families(app);
    if (!families || families->empty())
        return;
    const ThemeFonts* fonts = app.try_get<ThemeFonts>();
    if (!fonts || !fonts->text_system)
        return;
    gui::FontDescriptor description;
    description.family = std::string(system_ui_font);
    description.weight = gui::FontWeight::normal();
    gui::FontId id = fonts->text_system->resolve_font(description);
    std::string concrete = fonts->text_system->font_descriptor(id).family;
    // Accepts the text system's pick only if it is a real, listed family; otherwise the
    // placeholder stays in place.
    if (!concrete.empty() && concrete != system_ui_font && is_installed(*families, concrete))
        global_mut(app).font_family = concrete;
}

void Theme::resolve_mono_font(gui::App& app)
{
    if (global(app).mono_font_family != default_mono_font)
        return;
    static std::once_flag once;
    static std::string preferred;
    // An empty list is an answer too: no preferred family is installed, so the UI placeholder.
    const auto* families = installed_families(app);
    if (!families)
        return;
    std::call_once(once, [&] { preferred = resolve_mono_family(default_mono_font, *families); });
    // Takes the theme mutably only for a real change. With "DejaVu Sans Mono" installed the
    // preferred name equals the placeholder and nothing is written.
    if (preferred != global(app).mono_font_family)
        global_mut(app).mono_font_family = preferred;
}

void Theme::sync_color_fills(const ThemeColor& previous_colors, const ThemeFills& previous_fills)
{
    // Settles each slot by which side changed. A changed colour wins and turns the fill solid,
    // unless the fill's flat colour already equals it, which keeps a gradient. Otherwise a changed
    // fill hands its flat colour over. If white with a white-based gradient is set to grey, the
    // fill becomes solid grey.
    for (std::size_t i = 0; i < color_slot_count; ++i) {
        gui::Hsla& color = colors.slots[i];
        ThemeFill& fill = fills[i];
        if (!(color == previous_colors.slots[i])) {
            if (!(fill.hsla == color))
                fill = ThemeFill::solid(color);
        } else if (!(fill == previous_fills[i])) {
            color = fill.hsla;
        }
    }
}

// Depends on its argument alone and changes nothing, so the result can be built and compared
// without an app.
ui_base::theme::Theme derive_base_theme(const Theme& t)
{
    namespace base_theme = ui_base::theme;
    base_theme::Theme out;
    out.colors = {
        .background = t.color(S::Background),
        .foreground = t.color(S::Foreground),
        .popover = t.color(S::PopoverBackground),
        .popover_foreground = t.color(S::PopoverForeground),
        .primary = t.color(S::PrimaryBackground),
        .primary_foreground = t.color(S::PrimaryForeground),
        .secondary = t.color(S::SecondaryBackground),
        .secondary_foreground = t.color(S::SecondaryForeground),
        .muted = t.color(S::MutedBackground),
        .muted_foreground = t.color(S::MutedForeground),
        .accent = t.color(S::AccentBackground),
        .accent_foreground = t.color(S::AccentForeground),
        .danger = t.color(S::DangerBackground),
        .danger_foreground = t.color(S::DangerForeground),
        .border = t.color(S::Border),
        .input = t.color(S::InputBorder),
        .ring = t.color(S::Ring),
        .selection = t.color(S::SelectionBackground),
    };
    // A radius of 6 gives sm 3, md 6, xl 12 and full 9999, while lg has its own setting. A radius
    // of 0 also makes full 0, so that shapes meant to be round turn square with the rest.
    out.radius = {
        .sm = 0.5f * t.radius,
        .md = t.radius,
        .lg = t.radius_lg,
        .xl = 2 * t.radius,
        .full = t.radius == 0 ? 0.0f : 9999.0f,
    };
    out.sizes = base_theme::default_sizes;
    out.typography = base_theme::default_typography();
    // Only the families and two sizes follow the theme; all other typography values stay at their
    // defaults.
    out.typography.font_family = t.font_family;
    out.typography.mono_font_family = t.mono_font_family;
    out.typography.base.size = t.font_size;
    out.typography.code.size = t.mono_font_size;
    out.shadows = {};
    if (t.shadow) {
        gui::Hsla shade = t.transparent.with_alpha(0.18f);
        out.shadows.sm = { { shade, 0, 1, 2, 0, false } };
        out.shadows.md = { { shade, 0, 4, 8, -2, false } };
        out.shadows.lg = { { shade, 0, 12, 24, -4, false } };
    }

    auto& bar = out.scrollbar;
    bar.track = bar.track_hover = bar.track_active = t.color(S::ScrollbarBackground);
    bar.border = t.color(S::Border);
    bar.thumb = t.fill(S::ScrollbarThumbBackground).background;
    bar.thumb_hover = t.fill(S::ScrollbarThumbHoverBackground).background;
    bar.thumb_active = bar.thumb_hover;
    bar.thumb_radius = t.radius;
    bar.fade_in = 300ms;
    bar.visible = 500ms;
    bar.fade_out = 500ms;
    bar.thickness_transition = 300ms;
    bar.idle_hide_delay = 2s;
    bar.slide_while_showing = false;
    // scrollbar_show is a plain number: 1 keeps the bar visible, 2 lets it slide while the thumb
    // is hovered, and 0 does neither.
    bar.slide_while_thumb_hovered = t.scrollbar_show == 2;
    bar.show = t.scrollbar_show;
    bar.always_visible = t.scrollbar_show == 1;

    out.border = t.color(S::Border);
    out.drag_border = t.color(S::DragBorder);
    out.hold = t.hold;
    out.mode = t.mode;

    out.motion.spring = base_theme::make_spring({ t.motion.fast_duration, 1.0f, 0.001f, true });
    // Readers pick these by index, so the order matters: enter, exit, then the long one.
    out.motion.transitions = {
        base_theme::Transition { t.motion.fast_duration, t.motion.enter_curve },
        base_theme::Transition { t.motion.fast_duration, t.motion.exit_curve },
        base_theme::Transition { 1s, base_theme::Easing::custom([](float x) {
                                    // Starts fast and slows towards the end: x = 0 gives 0, 0.5
                                    // gives 0.9375 and 1 gives 1.
                                    float u = 1 - x;
                                    return 1 - u * u * u * u;
                                }) },
    };
    return out;
}

// The base theme is replaced whole, so a value written straight into it lasts only until the next
// sync.
void Theme::sync_base_theme(gui::App& app)
{
    // The rich-text style that follows the base theme is derived by the text view's own module.
    ui_base::theme::Theme::set_global(app, derive_base_theme(global(app)));
}

void Theme::reload_from_registry(gui::App& app)
{
    if (!app.has<Theme>())
        return;
    const ThemeRegistry& registry = ThemeRegistry::global(app);
    const Theme& current = global(app);
    // Looks up by the names in use now, so a renamed configuration is not found and the old one
    // stays in force.
    auto light = registry.themes.find(current.light_theme->name);
    auto dark = registry.themes.find(current.dark_theme->name);
    // A notice that changes neither configuration in use leaves the theme alone, with the
    // colours written into it since: the registry's first fill is noticed only when the update
    // that made it ends, which at start-up is after the program applied its own colours.
    bool light_same = light == registry.themes.end() || light->second == current.light_theme;
    bool dark_same = dark == registry.themes.end() || dark->second == current.dark_theme;
    if (light_same && dark_same)
        return;
    if (light != registry.themes.end() || dark != registry.themes.end()) {
        Theme& theme = global_mut(app);
        if (light != registry.themes.end())
            theme.light_theme = light->second;
        if (dark != registry.themes.end())
            theme.dark_theme = dark->second;
    }
    // Applies the current mode's configuration again even if only the other mode's was replaced,
    // so colours written directly are reset in that case too.
    set_mode(global(app).mode, app);
    app.refresh_windows();
}

} // namespace ui_components::theme
