// The file manager's own colour record `AppTheme` and its three built-in themes ("light",
// "mocha", "ayu"), with the 3:1 contrast rule that picks readable borders. The appearance code
// turns a theme into the UI theme's colours; a converted VS Code theme starts from one of these.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "gui/color.hpp"

namespace app::themes {

struct HoverColors {
    gui::Hsla background;
    gui::Hsla foreground;
};

struct AppTheme {
    gui::Hsla git_added;
    gui::Hsla git_untracked;
    gui::Hsla git_modified;
    gui::Hsla git_renamed;
    gui::Hsla git_deleted;
    gui::Hsla git_conflicting;
    gui::Hsla panel_background;
    gui::Hsla foreground;
    gui::Hsla title_background;
    gui::Hsla muted_foreground;
    gui::Hsla border;
    // At least 3:1 against the panel background.
    gui::Hsla strong_border;
    gui::Hsla accent;
    gui::Hsla accent_foreground;
    gui::Hsla selection_background;
    gui::Hsla inactive_selection_background;
    gui::Hsla input_background;
    gui::Hsla inset_background;
    gui::Hsla popup_background;
    gui::Hsla popup_foreground;
    gui::Hsla folder;
    gui::Hsla error;
    std::string_view name;
    std::optional<HoverColors> hover;
    std::optional<gui::Hsla> selection_foreground;
    bool is_dark { false };
    bool high_contrast { false };
};

// "light" and "mocha" exactly; every other text (other cases, the empty text) is "ayu".
AppTheme builtin_theme(std::string_view name);

struct BuiltinThemeEntry {
    std::string_view name;
    std::string_view label;
};
// The built-in colour themes in menu order.
inline constexpr std::array<BuiltinThemeEntry, 3> builtin_themes { {
    { "ayu", "Ayu Mirage" },
    { "mocha", "Catppuccin Mocha" },
    { "light", "Catppuccin Latte" },
} };

// WCAG relative luminance of the colour's RGB; alpha is ignored.
float relative_luminance(gui::Hsla color);

struct ContrastCheck {
    bool passes { false };
    // Luminance of the candidate composited over the surface.
    float luminance { 0 };
};
// Whether `candidate`, laid over `surface`, reaches a 3:1 contrast with it.
ContrastCheck contrast_at_least_3(gui::Hsla surface, gui::Hsla candidate, float surface_luminance);

// The first candidate that passes against `surface`, else opaque black, else opaque white.
gui::Hsla pick_contrasting(gui::Hsla surface, std::span<const gui::Hsla> candidates);

} // namespace app::themes
