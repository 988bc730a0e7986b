// The profile's appearance in the UI theme: `AppearanceColors` (the colour set a built-in theme
// gives the window), applying it to the global UI theme, and `ProfileAppearance`, the one
// record per process that holds the committed colours and interface font and the single
// preview a window may show in every window without committing it. Built-in themes are
// computed off the UI thread; a load hands its result back with the generation it was started
// with, so the caller drops a result that a later choice superseded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/model.hpp"
#include "app/themes/builtin_themes.hpp"
#include "gui/color.hpp"
#include "textmate/theme.hpp"
#include "ui-components/theme/registry.hpp"
#include "ui-components/theme/theme_color.hpp"
#include "ui-components/theme/theme_config.hpp"

namespace gui {
class App;
}

namespace app::themes {

using ui_components::theme::ThemeMode;

struct AppearanceColors {
    gui::Hsla background;
    gui::Hsla foreground;
    gui::Hsla muted_background;
    gui::Hsla muted_foreground;
    gui::Hsla primary;
    gui::Hsla primary_foreground;
    // Accent and selection.
    gui::Hsla accent;
    gui::Hsla popover_background;
    gui::Hsla popover_foreground;
    ThemeMode mode { ThemeMode::Light };
    // Slots a VS Code colour theme names itself (caret, selection, focus ring, scroll bar),
    // written after the ones above.
    std::vector<std::pair<ui_components::theme::ColorSlot, gui::Hsla>> overrides;
    // The code editor's colours; none: the default highlight theme of the mode.
    std::shared_ptr<const ui_components::theme::HighlightTheme> highlight;
    // The TextMate tokenizer's theme of a VS Code theme's token rules; none for a theme
    // without any, whose tokens take the highlight theme's syntax styles.
    std::shared_ptr<const textmate::Theme> tokenizer_theme;

    bool operator==(const AppearanceColors&) const = default;
};

AppearanceColors appearance_colors(const AppTheme& theme);
// A built-in theme's colours, with the file panels' cursor made of its own colours: the accent
// over the panel for the active pane's cursor, the inactive selection for the other pane's,
// so that the cursor stands apart from the marked rows (the selection) at a glance.
AppearanceColors builtin_appearance(std::string_view name);

// Borders and input borders: the background with black at 0.18 over it in light mode, white
// at 0.14 in dark mode.
gui::Hsla appearance_border(const AppearanceColors& colors);

// Makes the colours the global UI theme's and redraws every window. The UI font becomes
// `ui_font_family` when one is chosen, else the placeholder the theme resolves to the
// system's interface font.
// The TextMate token theme of the colours applied last; none while no VS Code theme with
// token rules is shown. Editors read it when they choose their highlighting.
std::shared_ptr<const textmate::Theme> current_textmate_theme(const gui::App& app);

void apply_to_ui_theme(const AppearanceColors& colors, const std::optional<std::string>& ui_font_family,
                       gui::App& app);

enum class PreviewKind : std::uint8_t { BuiltinColors, InterfaceFont, VscodeColorTheme, FileIconTheme };
inline bool is_color_kind(PreviewKind kind)
{
    return kind == PreviewKind::BuiltinColors || kind == PreviewKind::VscodeColorTheme;
}

// A candidate of the appearance picker, shown before it is chosen.
struct AppearancePreview {
    // The ticket of the window that shows it.
    std::uint64_t owner { 0 };
    PreviewKind kind { PreviewKind::BuiltinColors };
    AppearanceColors colors {};
    // The interface font kind: the family, none for the system's.
    std::optional<std::string> font_family;
    // The VS Code colour theme kind: the theme the colours came from.
    std::optional<settings::vscode_theme::ThemeSource> color_theme;
};

// What the profile committed and the preview over it; a global of the application.
struct ProfileAppearance {
    AppearanceColors committed { builtin_appearance("ayu") };
    std::string committed_theme { "ayu" };
    std::optional<std::string> ui_font_family;
    // The VS Code colour theme the committed colours came from, and the one a load was last
    // started for (loaded or failed), so that a configured theme is loaded once.
    std::optional<settings::vscode_theme::ThemeSource> committed_color_theme;
    std::optional<settings::vscode_theme::ThemeSource> requested_color_theme;
    std::optional<AppearancePreview> preview;
    bool applied { false };

    // The interface font the windows show: a previewed one, else the committed one.
    std::optional<std::string> shown_font_family() const;
    // The colours the windows show: a colour preview's, else the committed ones.
    const AppearanceColors& shown_colors() const;
};

ProfileAppearance& profile_appearance(gui::App& app);

// Takes the profile's choice (a built-in theme by name, the interface font) as committed and
// applies it when it differs from what is shown (or nothing was applied yet). A colour preview
// stays in front of new committed colours until its window ends it. True when the UI theme
// was touched.
// With a VS Code colour theme configured, its colours stay once committed; until then (it loads
// in the background) the built-in theme shows.
bool apply_profile_appearance(std::string_view theme, const std::optional<std::string>& ui_font_family,
                              gui::App& app,
                              const std::optional<settings::vscode_theme::ThemeSource>& color_theme = std::nullopt);

// Commits a built-in theme chosen by the user: its colours become the committed ones, a colour
// preview is dropped and the colours are applied.
void commit_builtin_colors(std::string_view theme, const AppearanceColors& colors, gui::App& app);
// Commits the colours of a converted VS Code colour theme.
void commit_converted_colors(const settings::vscode_theme::ThemeSource& source, const AppearanceColors& colors,
                             gui::App& app);

// Shows `candidate` in every window, replacing the current preview; the window `candidate.owner`
// owns it from now on. True when the shown colours changed (a colour preview was current or
// the candidate is of a colour kind).
bool start_preview(AppearancePreview candidate, gui::App& app);
// Ends the preview when `owner` owns it; the committed appearance returns. True when it
// removed one. A preview of another window is left alone.
bool end_preview(std::uint64_t owner, gui::App& app);
// Drops the preview when it is of a colour kind, without re-applying anything.
void drop_color_preview(gui::App& app);
// Applies the committed colours and interface font.
void apply_committed_appearance(gui::App& app);

// Computes a built-in theme's colours on the background executor; `deliver` then runs on the
// UI thread with the generation given here, which the caller compares with its current one.
void load_builtin_colors_in_background(std::string theme, std::uint64_t generation, gui::App& app,
                                       std::function<void(std::uint64_t, AppearanceColors, gui::App&)> deliver);

// The entries of the "Interface Font" picker: the system's font (none), "DejaVu Sans Mono",
// then the text system's families without empty ones, those starting with ".", exactly "DejaVu
// Sans Mono" and "codicon" in any ASCII case, sorted by their lower-case form (equal forms keep
// the text system's order).
std::vector<std::optional<std::string>> interface_font_entries(const std::vector<std::string>& families);

} // namespace app::themes
