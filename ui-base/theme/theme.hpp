// The base library's own theme: the smaller record that text inputs, the code editor widget,
// rich text, scrollbars and motion read. It is one global of the UI framework, installed by the
// component library after every change of its theme; until then widgets get the defaults.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/color.hpp"
#include "gui/time.hpp"
#include "ui-base/theme/motion.hpp"

namespace gui {
class App;
}

namespace ui_base::theme {

enum class ThemeMode : std::uint8_t { Light = 0, Dark = 1 };

// Carried unchanged from the component theme.
struct ThemeHold {
    std::uint32_t marker { 0xFFFFFFFFu };
    gui::Duration duration { std::chrono::milliseconds(500) };
    bool operator==(const ThemeHold&) const = default;
};

struct ThemeColors {
    gui::Hsla background;
    gui::Hsla foreground;
    gui::Hsla popover;
    gui::Hsla popover_foreground;
    gui::Hsla primary;
    gui::Hsla primary_foreground;
    gui::Hsla secondary;
    gui::Hsla secondary_foreground;
    gui::Hsla muted;
    gui::Hsla muted_foreground;
    gui::Hsla accent;
    gui::Hsla accent_foreground;
    gui::Hsla danger;
    gui::Hsla danger_foreground;
    gui::Hsla border;
    gui::Hsla input;
    gui::Hsla ring;
    gui::Hsla selection;
    bool operator==(const ThemeColors&) const = default;
};

struct ThemeRadius {
    float sm { 3 };
    float md { 6 };
    float lg { 8 };
    float xl { 12 };
    float full { 9999 };
    bool operator==(const ThemeRadius&) const = default;
};

struct TextStyle {
    float size { 16 };
    float line_height { 24 };
    std::uint16_t weight { 400 };
    bool operator==(const TextStyle&) const = default;
};

struct Typography {
    std::string font_family;
    std::string mono_font_family;
    TextStyle xs, sm, base, lg, xl, code;
    bool operator==(const Typography&) const = default;
};

struct BoxShadow {
    gui::Hsla color;
    float offset_x { 0 };
    float offset_y { 0 };
    float blur { 0 };
    float spread { 0 };
    bool inset { false };
    bool operator==(const BoxShadow&) const = default;
};

struct Shadows {
    std::vector<BoxShadow> sm, md, lg;
    bool operator==(const Shadows&) const = default;
};

struct ScrollbarTheme {
    gui::Hsla track;
    gui::Hsla track_hover;
    gui::Hsla track_active;
    gui::Hsla border;
    gui::Fill thumb;
    gui::Fill thumb_hover;
    gui::Fill thumb_active;
    float thumb_radius { 6 };
    gui::Duration fade_in { std::chrono::milliseconds(300) };
    gui::Duration visible { std::chrono::milliseconds(500) };
    gui::Duration fade_out { std::chrono::milliseconds(300) };
    // 0: shown while scrolling or hovered, fading out; 1: always shown.
    std::uint8_t show { 0 };
    bool always_visible { false };
    // After the last scroll the bars hide once this has passed without hover or drag.
    gui::Duration idle_hide_delay { std::chrono::seconds(2) };
    gui::Duration thickness_transition {};
    bool slide_while_showing { false };
    bool slide_while_thumb_hovered { false };
};

struct ThemeMotion {
    SpringSettings spring { .duration = {}, .parameter = 1.0f, .epsilon = 0.001f, .enabled = true };
    std::array<Transition, 3> transitions {};
};

// The six fixed spacing steps, in pixels.
inline constexpr std::array<float, 6> default_sizes { 2, 4, 8, 12, 16, 24 };

ThemeColors default_colors();
Typography default_typography();
ScrollbarTheme default_scrollbar();

struct Theme {
    ThemeMotion motion;
    ThemeColors colors { default_colors() };
    ThemeRadius radius;
    std::array<float, 6> sizes { default_sizes };
    Typography typography { default_typography() };
    Shadows shadows;
    ScrollbarTheme scrollbar { default_scrollbar() };
    // Resize handles at rest and while dragged; unset until the component theme provides them.
    std::optional<gui::Hsla> border;
    std::optional<gui::Hsla> drag_border;
    ThemeHold hold;
    ThemeMode mode { ThemeMode::Light };

    // The built-in default theme (a default-constructed one).
    static Theme defaults() { return Theme {}; }
    // A copy of the installed global, or the defaults when none is installed.
    static Theme current_or_default(const gui::App& app);
    // Records the global-updated notice and replaces the previous global.
    static void set_global(gui::App& app, Theme theme);
};

} // namespace ui_base::theme
