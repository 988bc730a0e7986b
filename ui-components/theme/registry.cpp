/*
 * Supplies the built-in themes and sets up theming for an app. default_theme_set parses the
 * built-in text once, and default_theme_colors derives each mode's colours and highlight theme
 * from it, also once; text that cannot be parsed stops the program. init installs a ThemeRegistry
 * in the app, fills it from that set, has the theme reload when the registry changes, and then
 * applies the light mode.
 */
#include "ui-components/theme/registry.hpp"

#include "base/fatal.hpp"
#include "gui/context.hpp"
#include "ui-components/theme/theme.hpp"

extern const std::string_view ui_components_default_theme_json;

namespace ui_components::theme {

const ThemeRegistry& ThemeRegistry::global(const gui::App& app) { return app.get<ThemeRegistry>(); }

std::shared_ptr<const ThemeConfig> ThemeRegistry::default_theme(ThemeMode mode) const
{
    auto it = default_themes.find(mode);
    // The map holds only modes found in the sets passed to fill_from; asking for another one stops
    // the program.
    if (it == default_themes.end())
        base::fatal("no entry found for key");
    return it->second;
}

void ThemeRegistry::fill_from(const ThemeSet& set)
{
    // If a set has two themes of one mode, the later one replaces the earlier.
    for (const auto& config : set.themes)
        default_themes[config.mode] = std::make_shared<const ThemeConfig>(config);
    themes_dir = "./themes";
    std::map<std::string, std::shared_ptr<const ThemeConfig>> by_name;
    // Built from default_themes, not from the set, so a replaced theme cannot be found by name
    // either. Both maps share the same config objects.
    for (const auto& [mode, config] : default_themes)
        by_name[config->name] = config;
    themes = std::move(by_name);
}

std::string_view default_theme_text() { return ui_components_default_theme_json; }

base::Result<ThemeSet> read_default_theme_set() { return read_theme_set(default_theme_text()); }

const ThemeSet& default_theme_set()
{
    // A function-local static: one thread parses it, the others wait.
    static const ThemeSet set = [] {
        auto read = read_default_theme_set();
        if (!read)
            base::fatal("Failed to parse themes/default.json", read.error().chain());
        return std::move(*read);
    }();
    return set;
}

std::map<ThemeMode, DefaultThemeColors> build_default_theme_colors(const ThemeSet& set)
{
    std::map<ThemeMode, DefaultThemeColors> out;
    const ThemeColor zero {};
    for (const auto& config : set.themes) {
        auto colors = std::make_shared<ThemeColor>();
        resolve_theme_colors(config, zero, *colors);
        auto highlight = std::make_shared<HighlightTheme>();
        highlight->name = config.name;
        highlight->mode = config.mode;
        // A config without highlight colours still gets a highlight theme with its name and mode,
        // so the pointer stored below is never null.
        if (config.highlight)
            highlight->style = *config.highlight;
        out[config.mode] = { std::move(colors), std::move(highlight) };
    }
    return out;
}

const DefaultThemeColors& default_theme_colors(ThemeMode mode)
{
    // A function-local static: one thread builds it, the others wait.
    static const std::map<ThemeMode, DefaultThemeColors> colors = build_default_theme_colors(default_theme_set());
    auto it = colors.find(mode);
    if (it == colors.end())
        base::fatal("no entry found for key");
    return it->second;
}

// Returns the same pointer on each call, since the colours are built once, so it can be compared
// by identity.
std::shared_ptr<const HighlightTheme> default_highlight_theme() { return default_theme_colors(ThemeMode::Light).highlight; }

void init(gui::App& app, ScrollbarAutoHide auto_hide)
{
    app.update([&] {
        // The registry has to be in place before get_mut can reach it on the next line.
        app.set<ThemeRegistry>(ThemeRegistry {});
        app.get_mut<ThemeRegistry>().fill_from(default_theme_set());
        app.observe_global<ThemeRegistry>([](gui::App& app) { Theme::reload_from_registry(app); }).detach();
        Theme::set_mode(ThemeMode::Light, app);
        // The lambdas capture by reference, so they have to run before init returns.
        Theme::update(app, [&](Theme& theme) { theme.scrollbar_show = auto_hide == ScrollbarAutoHide::Yes ? 0 : 1; });
    });
}

} // namespace ui_components::theme
