// The theme registry (the known theme configurations by name and the default of each mode, a
// global filled from the built-in theme set at start-up) and the default theme colours: the fully
// resolved colour set and highlight theme of each built-in theme, the base of every other theme.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "ui-components/theme/theme_color.hpp"
#include "ui-components/theme/theme_config.hpp"

namespace gui {
class App;
}

namespace ui_components::theme {

// The code editor's colours: a theme's highlight section with its name and mode.
struct HighlightTheme {
    std::string name;
    ThemeMode mode { ThemeMode::Light };
    HighlightThemeStyle style;
    bool operator==(const HighlightTheme&) const = default;
};

struct ThemeRegistry {
    // Recorded for compatibility; nothing lists or reads this folder.
    std::filesystem::path themes_dir;
    std::map<std::string, std::shared_ptr<const ThemeConfig>> themes;
    std::map<ThemeMode, std::shared_ptr<const ThemeConfig>> default_themes;

    static const ThemeRegistry& global(const gui::App& app);
    // Fatal ("no entry found for key") for a mode without a default.
    std::shared_ptr<const ThemeConfig> default_theme(ThemeMode mode) const;
    // Puts each theme of the set under its mode (later ones win), sets the folder and rebuilds
    // the names from the defaults.
    void fill_from(const ThemeSet& set);
};

// The text of the built-in themes/default.json.
std::string_view default_theme_text();
base::Result<ThemeSet> read_default_theme_set();
// The built-in theme set, parsed once per process; fatal when it does not parse.
const ThemeSet& default_theme_set();

struct DefaultThemeColors {
    std::shared_ptr<const ThemeColor> colors;
    std::shared_ptr<const HighlightTheme> highlight;
};

// Each theme of the set resolved against an all-zero base; a later theme of a mode replaces an
// earlier one.
std::map<ThemeMode, DefaultThemeColors> build_default_theme_colors(const ThemeSet& set);
// The built-in themes' colours, built once per process; fatal for a mode without a theme.
const DefaultThemeColors& default_theme_colors(ThemeMode mode);
// A new handle to the built-in light highlight theme.
std::shared_ptr<const HighlightTheme> default_highlight_theme();

// The theme steps of the component library's start-up: creates and fills the registry global,
// keeps the theme following it, creates the theme in light mode and sets the scrollbar mode.
enum class ScrollbarAutoHide { No, Yes };
void init(gui::App& app, ScrollbarAutoHide auto_hide);

} // namespace ui_components::theme
