// The theme-file format: a ThemeSet document holding named ThemeConfig entries, each with its
// mode, fonts, radii, shadow switch, 141 named colour texts and a highlight section for code.
// The registry reads the built-in set with it; the colour-theme converter fills the same records.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "gui/color.hpp"
#include "ui-base/theme/theme.hpp"

namespace ui_components::theme {

using ThemeMode = ui_base::theme::ThemeMode;

inline constexpr std::size_t config_color_count = 141;
// The colour keys of a theme, in field order (also the order of the array form).
inline constexpr std::array<std::string_view, config_color_count> config_color_keys {
    "accent.background",
    "accent.foreground",
    "accordion.background",
    "background",
    "border",
    "button.background",
    "button.active.background",
    "button.foreground",
    "button.hover.background",
    "button.danger.background",
    "button.danger.active.background",
    "button.danger.foreground",
    "button.danger.hover.background",
    "button.info.background",
    "button.info.active.background",
    "button.info.foreground",
    "button.info.hover.background",
    "button.primary.background",
    "button.primary.active.background",
    "button.primary.foreground",
    "button.primary.hover.background",
    "button.secondary.background",
    "button.secondary.active.background",
    "button.secondary.foreground",
    "button.secondary.hover.background",
    "button.success.background",
    "button.success.active.background",
    "button.success.foreground",
    "button.success.hover.background",
    "button.warning.background",
    "button.warning.active.background",
    "button.warning.foreground",
    "button.warning.hover.background",
    "group_box.background",
    "group_box.foreground",
    "group_box.title.foreground",
    "caret",
    "chart.1",
    "chart.2",
    "chart.3",
    "chart.4",
    "chart.5",
    "chart.bullish",
    "chart.bearish",
    "chart.grid",
    "danger.background",
    "danger.active.background",
    "danger.foreground",
    "danger.hover.background",
    "description_list.label.background",
    "description_list.label.foreground",
    "drag.border",
    "drop_target.background",
    "foreground",
    "info.background",
    "info.active.background",
    "info.foreground",
    "info.hover.background",
    "input.border",
    "link",
    "link.active",
    "link.hover",
    "list.background",
    "list.active.background",
    "list.active.border",
    "list.even.background",
    "list.head.background",
    "list.hover.background",
    "list.highlight.foreground",
    "muted.background",
    "muted.foreground",
    "popover.background",
    "popover.foreground",
    "primary.background",
    "primary.active.background",
    "primary.foreground",
    "primary.hover.background",
    "progress.bar.background",
    "ring",
    "scrollbar.background",
    "scrollbar.thumb.background",
    "scrollbar.thumb.hover.background",
    "secondary.background",
    "secondary.active.background",
    "secondary.foreground",
    "secondary.hover.background",
    "selection.background",
    "sidebar.background",
    "sidebar.accent.background",
    "sidebar.accent.foreground",
    "sidebar.border",
    "sidebar.foreground",
    "sidebar.primary.background",
    "sidebar.primary.foreground",
    "skeleton.background",
    "slider.background",
    "slider.thumb.background",
    "success.background",
    "success.foreground",
    "success.hover.background",
    "success.active.background",
    "switch.background",
    "switch.thumb.background",
    "tab.background",
    "tab.active.background",
    "tab.active.foreground",
    "tab_bar.background",
    "tab_bar.segmented.background",
    "tab.foreground",
    "table.background",
    "table.active.background",
    "table.active.border",
    "table.even.background",
    "table.head.background",
    "table.head.foreground",
    "table.foot.background",
    "table.foot.foreground",
    "table.hover.background",
    "table.row.border",
    "title_bar.background",
    "title_bar.border",
    "status_bar.background",
    "status_bar.border",
    "warning.background",
    "warning.active.background",
    "warning.hover.background",
    "warning.foreground",
    "overlay",
    "window.border",
    "base.blue",
    "base.blue.light",
    "base.cyan",
    "base.cyan.light",
    "base.green",
    "base.green.light",
    "base.magenta",
    "base.magenta.light",
    "base.red",
    "base.red.light",
    "base.yellow",
    "base.yellow.light",
};

// The "colors" of a theme: an optional colour text per key, parsed only when the theme is resolved.
struct ThemeConfigColors {
    std::array<std::optional<std::string>, config_color_count> values {};

    // Index of a key in config_color_keys; none for a key the table does not list.
    static std::optional<std::size_t> index_of(std::string_view key);
    const std::optional<std::string>& get(std::string_view key) const;
    void set(std::string_view key, std::optional<std::string> text);
    bool operator==(const ThemeConfigColors&) const = default;
};

enum class FontStyle : std::uint8_t { Normal, Italic, Underline };

// One syntax style; every part optional.
struct ThemeStyle {
    std::optional<gui::Hsla> color;
    std::optional<FontStyle> font_style;
    std::optional<std::uint16_t> font_weight; // 100, 200, … 900
    bool operator==(const ThemeStyle&) const = default;
};

inline constexpr std::size_t syntax_key_count = 41;
extern const std::array<std::string_view, syntax_key_count> syntax_keys;

// The styles of the 41 highlight names.
struct SyntaxColors {
    std::array<std::optional<ThemeStyle>, syntax_key_count> styles {};

    static std::optional<std::size_t> index_of(std::string_view key);
    // The style stored under a theme key ("comment_doc"), or none.
    const std::optional<ThemeStyle>* find(std::string_view key) const;
    bool operator==(const SyntaxColors&) const = default;
};

// The code editor's colours of a theme: editor and status colours, and the syntax styles.
struct HighlightThemeStyle {
    std::optional<gui::Hsla> editor_background;
    std::optional<gui::Hsla> editor_foreground;
    std::optional<gui::Hsla> editor_active_line_background;
    std::optional<gui::Hsla> editor_line_number;
    std::optional<gui::Hsla> editor_active_line_number;
    std::optional<gui::Hsla> editor_invisible;
    std::optional<gui::Hsla> editor_gutter_background;
    std::optional<gui::Hsla> error;
    std::optional<gui::Hsla> error_background;
    std::optional<gui::Hsla> error_border;
    std::optional<gui::Hsla> warning;
    std::optional<gui::Hsla> warning_background;
    std::optional<gui::Hsla> warning_border;
    std::optional<gui::Hsla> info;
    std::optional<gui::Hsla> info_background;
    std::optional<gui::Hsla> info_border;
    std::optional<gui::Hsla> success;
    std::optional<gui::Hsla> success_background;
    std::optional<gui::Hsla> success_border;
    std::optional<gui::Hsla> hint;
    std::optional<gui::Hsla> hint_background;
    std::optional<gui::Hsla> hint_border;
    std::optional<gui::Hsla> created;
    std::optional<gui::Hsla> modified;
    std::optional<gui::Hsla> deleted;
    SyntaxColors syntax;
    bool operator==(const HighlightThemeStyle&) const = default;
};

struct ThemeConfig {
    bool is_default { false };
    std::string name;
    ThemeMode mode { ThemeMode::Light };
    std::optional<float> font_size;
    std::optional<std::string> font_family;
    std::optional<std::string> mono_font_family;
    std::optional<float> mono_font_size;
    std::optional<std::uint64_t> radius;
    std::optional<std::uint64_t> radius_lg;
    std::optional<std::uint64_t> window_radius;
    std::optional<bool> shadow;
    ThemeConfigColors colors;
    std::optional<HighlightThemeStyle> highlight;
    bool operator==(const ThemeConfig&) const = default;
};

struct ThemeSet {
    std::string name;
    std::optional<std::string> author;
    std::optional<std::string> url;
    std::vector<ThemeConfig> themes;
    bool operator==(const ThemeSet&) const = default;
};

// Reads a theme file: every field may be missing, unknown keys are skipped, but a value of the
// wrong kind, an unknown mode or a repeated key is an error naming its line and column.
base::Result<ThemeSet> read_theme_set(std::string_view text);

// Decoders of the records, for readers of JSON values built elsewhere.
base::Result<void> decode(const base::json::Node& node, ThemeMode& out);
base::Result<void> decode(const base::json::Node& node, ThemeStyle& out);
base::Result<void> decode(const base::json::Node& node, SyntaxColors& out);
base::Result<void> decode(const base::json::Node& node, HighlightThemeStyle& out);
base::Result<void> decode(const base::json::Node& node, ThemeConfigColors& out);
base::Result<void> decode(const base::json::Node& node, ThemeConfig& out);
base::Result<void> decode(const base::json::Node& node, ThemeSet& out);

// "#rrggbbaa", lower case, each channel rounded half away from zero.
std::string format_hex_color(gui::Hsla color);
// A syntax style: null when absent, else {"color", "font_style", "font_weight"}, all three present.
base::json::Value encode_style(const std::optional<ThemeStyle>& style);
// All 41 keys, absent styles as null.
base::json::Value encode_syntax(const SyntaxColors& syntax);
// A theme file with the fields each record gives, in field order; absent optional fields left out.
base::json::Value encode_theme_set(const ThemeSet& set);
base::Result<std::string> write_theme_set(const ThemeSet& set);

std::string_view mode_name(ThemeMode mode);

} // namespace ui_components::theme
