/*
 * Turns a built-in palette or an already converted colour set into the slots of the global UI
 * theme, and keeps the record of what is committed and what is only previewed. Commits and
 * previews first change the record; `show` then chooses between preview and committed values and
 * hands them to `apply_to_ui_theme`, which writes the tokenizer theme, the windows' platform
 * appearance and the UI theme. That order matters, because `show` reads nothing but the record.
 * Colours and font are chosen separately, so a font preview runs over committed colours and a
 * colour preview over the committed font.
 */
#include "app/themes/appearance.hpp"

#include <algorithm>

#include "app/panels/text_case.hpp"
#include "base/utf8.hpp"
#include "gui/context.hpp"
#include "gui/platform.hpp"
#include "gui/window.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::themes {

namespace {

using ui_components::theme::ColorSlot;
using ui_components::theme::Theme;

gui::Hsla over(gui::Hsla background, gui::Hsla layer) { return gui::blend(background, layer); }

} // namespace

// The roles change names here: the theme's `accent` becomes `primary`, while `accent` takes the
// selection background. The null `highlight` makes `apply_to_ui_theme` fall back to the mode's
// default highlighting, and the null `tokenizer_theme` clears a token theme left by earlier
// colours.
AppearanceColors appearance_colors(const AppTheme& t)
{
    return AppearanceColors {
        .background = t.panel_background,
        .foreground = t.foreground,
        .muted_background = t.title_background,
        .muted_foreground = t.muted_foreground,
        .primary = t.accent,
        .primary_foreground = t.accent_foreground,
        .accent = t.selection_background,
        .popover_background = t.popup_background,
        .popover_foreground = t.popup_foreground,
        .mode = t.is_dark ? ThemeMode::Dark : ThemeMode::Light,
        .overrides = {},
        .highlight = nullptr,
        .tokenizer_theme = nullptr,
    };
}

AppearanceColors builtin_appearance(std::string_view name)
{
    const AppTheme theme = builtin_theme(name);
    AppearanceColors colors = appearance_colors(theme);
    // Blended over the panel here, so the slot holds the finished colour and not a translucent
    // accent that would depend on what is painted below it.
    colors.overrides.emplace_back(ColorSlot::ListActiveBackground,
                                  over(theme.panel_background, theme.accent.with_alpha(0.35f)));
    colors.overrides.emplace_back(ColorSlot::ListHoverBackground, theme.inactive_selection_background);
    return colors;
}

gui::Hsla appearance_border(const AppearanceColors& c)
{
    return c.mode == ThemeMode::Dark ? over(c.background, gui::white().with_alpha(0.14f))
                                     : over(c.background, gui::black().with_alpha(0.18f));
}

namespace {

struct CurrentTextMateTheme {
    std::shared_ptr<const textmate::Theme> theme;
};

} // namespace

// Null has two sources: no record was made yet, or the record holds null because colours without
// token rules replaced a theme that had them.
std::shared_ptr<const textmate::Theme> current_textmate_theme(const gui::App& app)
{
    const auto* current = app.try_get<CurrentTextMateTheme>();
    return current ? current->theme : nullptr;
}

void apply_to_ui_theme(const AppearanceColors& c, const std::optional<std::string>& ui_font_family, gui::App& app)
{
    // Comparing first avoids creating the record when there is none and the new colours bring no
    // tokenizer theme either. The comparison is by pointer, so an equal theme in another object
    // counts as a change.
    if (current_textmate_theme(app) != c.tokenizer_theme)
        app.get_or_default<CurrentTextMateTheme>().theme = c.tokenizer_theme;
    bool dark = c.mode == ThemeMode::Dark;
    for (const gui::WindowHandle& handle : app.windows())
        (void)handle.update(app, [&](gui::Window& window, gui::App&) {
            window.platform_window().set_appearance(dark ? gui::Appearance::Dark : gui::Appearance::Light);
        });
    gui::Hsla border = appearance_border(c);
    // The update keeps the slots written here across the change of mode, reconciles the fills
    // and re-resolves the fonts when they changed.
    Theme::update(app, [&](Theme& theme) {
        theme.mode = c.mode;
        theme.window_radius = 10.0f;
        theme.font_family = ui_font_family.value_or(std::string(ui_components::theme::system_ui_font));
        auto& slots = theme.colors;
        slots[ColorSlot::Background] = c.background;
        slots[ColorSlot::Foreground] = c.foreground;
        // The colour set has no text colour of its own for accented surfaces, so the plain
        // foreground serves; `primary_foreground` belongs to the primary fill below.
        slots[ColorSlot::AccentForeground] = c.foreground;
        slots[ColorSlot::AccentBackground] = c.accent;
        slots[ColorSlot::SelectionBackground] = c.accent;
        slots[ColorSlot::Border] = border;
        slots[ColorSlot::InputBorder] = border;
        slots[ColorSlot::MutedBackground] = c.muted_background;
        slots[ColorSlot::MutedForeground] = c.muted_foreground;
        slots[ColorSlot::PrimaryBackground] = c.primary;
        slots[ColorSlot::Ring] = c.primary;
        slots[ColorSlot::PrimaryForeground] = c.primary_foreground;
        slots[ColorSlot::PopoverBackground] = c.popover_background;
        slots[ColorSlot::PopoverForeground] = c.popover_foreground;
        // Must come after the fixed slots: an override may name one of them, `Border` for
        // instance, and then wins. If a slot is listed twice, the later entry stays.
        for (const auto& [slot, color] : c.overrides)
            slots[slot] = color;
        // Assigned in both cases, or the highlighting of the previous colours would stay behind.
        theme.highlight_theme = c.highlight ? c.highlight : ui_components::theme::default_theme_colors(c.mode).highlight;
    });
}

// A font preview without a family returns none, meaning the system's font, and does not fall
// through to the committed one. With "Serif" committed and the system's font previewed, the result
// is none.
std::optional<std::string> ProfileAppearance::shown_font_family() const
{
    if (preview && preview->kind == PreviewKind::InterfaceFont)
        return preview->font_family;
    return ui_font_family;
}

// The reference points into the record, to `preview` or to `committed`, so it must not be held
// across a call that replaces or resets the preview.
const AppearanceColors& ProfileAppearance::shown_colors() const
{
    return preview && is_color_kind(preview->kind) ? preview->colors : committed;
}

// The first call creates the record with its defaults. Its `applied` is false, which lets the
// first `apply_profile_appearance` go through even when the profile asks for just those defaults.
ProfileAppearance& profile_appearance(gui::App& app) { return app.get_or_default<ProfileAppearance>(); }

namespace {

// Shows what the record says: the colour preview when there is one, else the committed colours.
void show(gui::App& app)
{
    ProfileAppearance& p = profile_appearance(app);
    const AppearanceColors& colors = p.shown_colors();
    std::optional<std::string> font = p.shown_font_family();
    p.applied = true;
    apply_to_ui_theme(colors, font, app);
}

} // namespace

bool apply_profile_appearance(std::string_view theme, const std::optional<std::string>& ui_font_family,
                              gui::App& app, const std::optional<settings::vscode_theme::ThemeSource>& color_theme)
{
    ProfileAppearance& p = profile_appearance(app);
    bool same = p.applied && p.committed_theme == theme && p.ui_font_family == ui_font_family;
    // An unchanged name and font are not enough to stop when the profile has given up its VS Code
    // theme: with `color_theme` none and `committed_color_theme` still set, the code goes on and
    // restores the built-in colours. With `color_theme` set it stops here, since converted colours
    // arrive through `commit_converted_colors`.
    if (same && (color_theme || !p.committed_color_theme))
        return false;
    p.committed_theme = std::string(theme);
    if (!color_theme) {
        p.committed_color_theme.reset();
        p.requested_color_theme.reset();
        p.committed = builtin_appearance(theme);
    } else if (!p.applied) {
        // The configured VS Code theme loads in the background; the built-in one shows until then.
        p.committed = builtin_appearance(theme);
    }
    p.ui_font_family = ui_font_family;
    show(app);
    return true;
}

void commit_builtin_colors(std::string_view theme, const AppearanceColors& colors, gui::App& app)
{
    ProfileAppearance& p = profile_appearance(app);
    // Only a colour preview goes; a font preview survives the commit, and `show` keeps displaying
    // it.
    drop_color_preview(app);
    p.committed_theme = std::string(theme);
    p.committed = colors;
    p.committed_color_theme.reset();
    p.requested_color_theme.reset();
    show(app);
}

// `committed_theme` is left as it was, so the built-in name remains recorded beneath the VS Code
// theme.
void commit_converted_colors(const settings::vscode_theme::ThemeSource& source, const AppearanceColors& colors,
                             gui::App& app)
{
    ProfileAppearance& p = profile_appearance(app);
    drop_color_preview(app);
    p.committed = colors;
    p.committed_color_theme = source;
    p.requested_color_theme = source;
    show(app);
}

bool start_preview(AppearancePreview candidate, gui::App& app)
{
    ProfileAppearance& p = profile_appearance(app);
    // Read before the assignment below overwrites the old preview; afterwards nothing would tell
    // that its colours have to be taken down.
    bool color_was_current = p.preview && is_color_kind(p.preview->kind);
    bool colors_change = color_was_current || is_color_kind(candidate.kind);
    // When an icon candidate follows a font one, this is true through the old preview, so the
    // committed font comes back, yet the function returns false because no colours were involved.
    // An icon candidate after another icon one redraws nothing.
    bool font_changes = candidate.kind == PreviewKind::InterfaceFont
        || (p.preview && p.preview->kind == PreviewKind::InterfaceFont);
    p.preview = std::move(candidate);
    // A second colour candidate replaces the first directly; a font or icon candidate after a
    // colour one brings the committed colours back.
    if (colors_change || font_changes)
        show(app);
    return colors_change;
}

bool end_preview(std::uint64_t owner, gui::App& app)
{
    ProfileAppearance& p = profile_appearance(app);
    // Keeps a window from removing a preview that another has put up since: if owner 1 previews
    // and owner 2 replaces it, ending with owner 1 returns false.
    if (!p.preview || p.preview->owner != owner)
        return false;
    // Has to be worked out before the reset. An icon theme preview left nothing in the UI theme to
    // undo, so it ends without a redraw and still returns true.
    bool shown_differs = is_color_kind(p.preview->kind) || p.preview->kind == PreviewKind::InterfaceFont;
    p.preview.reset();
    if (shown_differs)
        show(app);
    return true;
}

// Takes the preview whoever owns it. The commit functions write the new colours and call `show`
// afterwards, so the old committed colours do not flash up in between.
void drop_color_preview(gui::App& app)
{
    ProfileAppearance& p = profile_appearance(app);
    if (p.preview && is_color_kind(p.preview->kind))
        p.preview.reset();
}

// Goes past `show`: a current preview is not displayed but stays in the record, and the next
// `show` brings it back.
void apply_committed_appearance(gui::App& app)
{
    ProfileAppearance& p = profile_appearance(app);
    p.applied = true;
    apply_to_ui_theme(p.committed, p.ui_font_family, app);
}

void load_builtin_colors_in_background(std::string theme, std::uint64_t generation, gui::App& app,
                                       std::function<void(std::uint64_t, AppearanceColors, gui::App&)> deliver)
{
    app.spawn([theme = std::move(theme), generation, deliver = std::move(deliver)](gui::AsyncApp& async)
                  -> gui::Task<void> {
           // `builtin_appearance` needs the name and no `App`, so it can run off the UI thread;
           // the lambda holds its own copy of the name.
           auto work = async.background_spawn([theme] { return builtin_appearance(theme); });
           AppearanceColors colors = co_await work;
           (void)async.update([&](gui::App& a) { deliver(generation, colors, a); });
       }).detach();
}

// "Zeta", "arial", ".Hidden" and "Codicon" give none, the default mono font, "arial", "Zeta". The
// two fixed entries are there even for an empty list. Repeated families are not merged.
std::vector<std::optional<std::string>> interface_font_entries(const std::vector<std::string>& families)
{
    auto is_codicon = [](std::string_view name) {
        constexpr std::string_view codicon = "codicon";
        // The length test comes first because this form of `std::equal` relies on the second range
        // being at least as long as the first.
        return name.size() == codicon.size()
            && std::equal(name.begin(), name.end(), codicon.begin(),
                          [](char a, char b) { return base::utf8::ascii_lower(a) == b; });
    };
    std::vector<std::pair<std::string, std::string>> kept;
    for (const std::string& family : families)
        if (!family.empty() && family.front() != '.' && family != ui_components::theme::default_mono_font
            && !is_codicon(family))
            kept.emplace_back(panels::to_lower_full(family), family);
    // Only the lower-case key is compared; comparing whole pairs would order equal keys by their
    // original spelling.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::optional<std::string>> entries { std::nullopt, std::string(ui_components::theme::default_mono_font) };
    for (auto& [lower, family] : kept)
        entries.emplace_back(std::move(family));
    return entries;
}

} // namespace app::themes
