// The colours of a push button for each variant and interaction state, the outline look and
// the focus ring: pure functions of (variant, outline, state, theme) that the button and the
// dialogs' footer buttons paint with.
#pragma once

#include <array>
#include <cstdint>
#include <variant>

#include "gui/color.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components {

struct ButtonCustomVariant {
    gui::Hsla base {};
    gui::Hsla foreground {};
    gui::Hsla hover {};
    gui::Hsla active {};
    bool shadow { false };
    bool operator==(const ButtonCustomVariant&) const = default;
};

struct ButtonVariant {
    enum class Kind : std::uint8_t { Default, Primary, Secondary, Danger, Info, Success, Warning, Ghost, Link, Text, Custom };
    Kind kind { Kind::Default };
    ButtonCustomVariant custom {};

    static ButtonVariant of(Kind kind) { return { kind, {} }; }
    static ButtonVariant with_colors(ButtonCustomVariant colors) { return { Kind::Custom, colors }; }
    bool operator==(const ButtonVariant&) const = default;
};

enum class ButtonOutline { No, Yes };
enum class ButtonState : std::uint8_t { Normal, Hovered, Pressed, Selected, Disabled };

struct ButtonVariantStyle {
    gui::Fill background {};
    gui::Hsla border {};
    gui::Hsla foreground {};
    bool underline { false };
    bool shadow { false };
    bool operator==(const ButtonVariantStyle&) const = default;
};

ButtonVariantStyle button_style(
    const ButtonVariant& variant, ButtonOutline outline, ButtonState state, const theme::Theme& theme);

// The focus ring of a focused button: recolours the button's border, and or draws an overlay
// ring at `inset` (negative: outside) of `width` px with corner radii grown or shrunk to match.
struct FocusRing {
    std::optional<gui::Hsla> border_color {};
    bool overlay { false };
    std::array<float, 4> overlay_inset {}; // top, right, bottom, left, in px
    float overlay_width { 0 };
    float radius_delta { 0 }; // added to each of the button's corner radii, floored at 0
    gui::Hsla overlay_color {};
};

// `border_widths` top, right, bottom, left in px; `rem` the window's rem size.
FocusRing focus_ring(const ButtonVariant& variant, std::array<float, 4> border_widths, const theme::Theme& theme,
    float rem);

} // namespace ui_components
