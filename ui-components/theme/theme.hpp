// The global UI theme: one record per application, held as a global of the UI framework, that
// every widget of the component library and of the program reads while rendering. It keeps a
// configuration for light and one for dark mode and shows the one of its mode; every change ends
// with colours and fills reconciled, fonts re-resolved where needed, the base library's theme
// re-derived and all windows redrawn.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/color.hpp"
#include "ui-base/text/text_view.hpp"
#include "ui-components/theme/motion.hpp"
#include "ui-components/theme/registry.hpp"
#include "ui-components/theme/theme_color.hpp"
#include "ui-components/theme/theme_config.hpp"

namespace gui {
class App;
class TextSystem;
} // namespace gui

namespace ui_components::theme {

// The text system the theme asks about installed fonts; installed as a global by whoever owns the
// application's text system. Without it the placeholder font families stay as they are.
struct ThemeFonts {
    std::shared_ptr<gui::TextSystem> text_system;
};

inline constexpr std::string_view system_ui_font = ".SystemUIFont";
inline constexpr std::string_view default_mono_font = "DejaVu Sans Mono";

struct Theme {
    ThemeColor colors {};
    ThemeFills fills { fills_from_colors(ThemeColor {}) };
    gui::Hsla transparent { gui::transparent_black() };
    ThemeMode mode { ThemeMode::Light };
    std::shared_ptr<const ThemeConfig> light_theme { std::make_shared<const ThemeConfig>() };
    std::shared_ptr<const ThemeConfig> dark_theme { std::make_shared<const ThemeConfig>() };
    std::shared_ptr<const HighlightTheme> highlight_theme;
    // Documentation text's style and code-block colouring, rebuilt whenever a theme is applied.
    std::shared_ptr<const ui_base::text::RichTextStyle> rich_text_style;
    std::shared_ptr<const ui_base::text::CodeHighlighter> code_highlighter;
    std::string font_family { system_ui_font };
    float font_size { 16 };
    std::string mono_font_family { default_mono_font };
    float mono_font_size { 13 };
    float radius { 6 };
    float radius_lg { 8 };
    float window_radius { 0 };
    bool shadow { true };
    bool focus_ring { true };
    // 0 when the platform hides scrollbars automatically, 1 otherwise.
    std::uint8_t scrollbar_show { 0 };
    ThemeMotion motion;
    ThemeHold hold;
    std::array<float, 4> notification_margins { 50, 16, 16, 16 }; // top, right, bottom, left
    std::uint64_t notification_limit { 10 };
    float notification_width { 382 };
    std::uint8_t notification_placement { 1 };
    // 0 only in the window, 1 only through the platform, otherwise both.
    std::uint8_t notification_delivery { 0 };
    float sheet_offset { 34 };

    gui::Hsla color(ColorSlot slot) const { return colors[slot]; }
    const ThemeFill& fill(ColorSlot slot) const { return fill_of(fills, slot); }
    bool is_dark() const { return mode == ThemeMode::Dark; }

    // Fatal ("no state of type … exists") before the theme was created.
    static const Theme& global(const gui::App& app);
    // Marks the global changed, so its observers run at the end of the update.
    static Theme& global_mut(gui::App& app);

    // Creates the theme if needed, then shows the configuration of `mode` (also when the mode
    // does not change).
    static void set_mode(ThemeMode mode, gui::App& app);
    // Stores the configuration for its own mode and shows it: values it gives replace the
    // theme's, its colours are resolved against the built-in colours of its mode.
    void apply_config(std::shared_ptr<const ThemeConfig> config);
    // Rebuilds `rich_text_style` and `code_highlighter` from the current colours and radius.
    void refresh_text_style();
    // The one way other code changes the theme: runs `mutation` on the global, then the follow-up
    // steps. Colours the mutation writes directly are kept, also across a change of mode.
    static void update(gui::App& app, const std::function<void(Theme&)>& mutation);

    // Replace the placeholder families by installed ones.
    static void resolve_system_font(gui::App& app);
    static void resolve_mono_font(gui::App& app);
    // Whichever side of a slot (colour or fill) changed since the copies wins.
    void sync_color_fills(const ThemeColor& previous_colors, const ThemeFills& previous_fills);
    // Derives and installs the base library's theme.
    static void sync_base_theme(gui::App& app);
    // Observer of the registry: takes the registry's configurations of the same names.
    static void reload_from_registry(gui::App& app);
};

// The base library's theme derived from a component theme.
ui_base::theme::Theme derive_base_theme(const Theme& theme);

// The first of the preferred monospace families that is installed, else the UI placeholder.
std::string preferred_mono_family(const std::vector<std::string>& installed);
// The monospace family a theme shows after resolution against the installed families: the
// default family becomes the preferred installed one, or the UI placeholder when none of them
// (or no font at all) is installed; any other family stays as chosen.
std::string resolve_mono_family(std::string_view current, const std::vector<std::string>& installed);

} // namespace ui_components::theme
