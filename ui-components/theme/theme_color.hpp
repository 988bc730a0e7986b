// The resolved colours of a theme: one HSLA colour and one fill per slot, and the resolution of a
// theme configuration's colour texts into them, with defaults derived from other slots for every
// key a theme leaves out or writes unreadably. The global theme and the registry use it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "gui/color.hpp"
#include "ui-components/theme/theme_config.hpp"

namespace ui_components::theme {

inline constexpr std::size_t color_slot_count = 140;

// The colour slots, in slot order; comments give each slot's key in theme files.
enum class ColorSlot : std::uint8_t {
    AccentBackground, // accent.background
    AccentForeground, // accent.foreground
    AccordionBackground, // accordion.background
    Background, // background
    Border, // border
    ButtonBackground, // button.background
    ButtonActiveBackground, // button.active.background
    ButtonForeground, // button.foreground
    ButtonHoverBackground, // button.hover.background
    ButtonDangerBackground, // button.danger.background
    ButtonDangerActiveBackground, // button.danger.active.background
    ButtonDangerForeground, // button.danger.foreground
    ButtonDangerHoverBackground, // button.danger.hover.background
    ButtonInfoBackground, // button.info.background
    ButtonInfoActiveBackground, // button.info.active.background
    ButtonInfoForeground, // button.info.foreground
    ButtonInfoHoverBackground, // button.info.hover.background
    ButtonPrimaryBackground, // button.primary.background
    ButtonPrimaryActiveBackground, // button.primary.active.background
    ButtonPrimaryForeground, // button.primary.foreground
    ButtonPrimaryHoverBackground, // button.primary.hover.background
    ButtonSecondaryBackground, // button.secondary.background
    ButtonSecondaryActiveBackground, // button.secondary.active.background
    ButtonSecondaryForeground, // button.secondary.foreground
    ButtonSecondaryHoverBackground, // button.secondary.hover.background
    ButtonSuccessBackground, // button.success.background
    ButtonSuccessActiveBackground, // button.success.active.background
    ButtonSuccessForeground, // button.success.foreground
    ButtonSuccessHoverBackground, // button.success.hover.background
    ButtonWarningBackground, // button.warning.background
    ButtonWarningActiveBackground, // button.warning.active.background
    ButtonWarningForeground, // button.warning.foreground
    ButtonWarningHoverBackground, // button.warning.hover.background
    GroupBoxBackground, // group_box.background
    GroupBoxForeground, // group_box.foreground
    Caret, // caret
    Chart1, // chart.1
    Chart2, // chart.2
    Chart3, // chart.3
    Chart4, // chart.4
    Chart5, // chart.5
    ChartBullish, // chart.bullish
    ChartBearish, // chart.bearish
    ChartGrid, // chart.grid
    DangerBackground, // danger.background
    DangerActiveBackground, // danger.active.background
    DangerForeground, // danger.foreground
    DangerHoverBackground, // danger.hover.background
    DescriptionListLabelBackground, // description_list.label.background
    DescriptionListLabelForeground, // description_list.label.foreground
    DragBorder, // drag.border
    DropTargetBackground, // drop_target.background
    Foreground, // foreground
    InfoBackground, // info.background
    InfoActiveBackground, // info.active.background
    InfoForeground, // info.foreground
    InfoHoverBackground, // info.hover.background
    InputBorder, // input.border
    Link, // link
    LinkActive, // link.active
    LinkHover, // link.hover
    ListBackground, // list.background
    ListActiveBackground, // list.active.background
    ListActiveBorder, // list.active.border
    ListEvenBackground, // list.even.background
    ListHeadBackground, // list.head.background
    ListHoverBackground, // list.hover.background
    ListHighlightForeground, // list.highlight.foreground
    MutedBackground, // muted.background
    MutedForeground, // muted.foreground
    PopoverBackground, // popover.background
    PopoverForeground, // popover.foreground
    PrimaryBackground, // primary.background
    PrimaryActiveBackground, // primary.active.background
    PrimaryForeground, // primary.foreground
    PrimaryHoverBackground, // primary.hover.background
    ProgressBarBackground, // progress.bar.background
    Ring, // ring
    ScrollbarBackground, // scrollbar.background
    ScrollbarThumbBackground, // scrollbar.thumb.background
    ScrollbarThumbHoverBackground, // scrollbar.thumb.hover.background
    SecondaryBackground, // secondary.background
    SecondaryActiveBackground, // secondary.active.background
    SecondaryForeground, // secondary.foreground
    SecondaryHoverBackground, // secondary.hover.background
    SelectionBackground, // selection.background
    SidebarBackground, // sidebar.background
    SidebarAccentBackground, // sidebar.accent.background
    SidebarAccentForeground, // sidebar.accent.foreground
    SidebarBorder, // sidebar.border
    SidebarForeground, // sidebar.foreground
    SidebarPrimaryBackground, // sidebar.primary.background
    SidebarPrimaryForeground, // sidebar.primary.foreground
    SkeletonBackground, // skeleton.background
    SliderBackground, // slider.background
    SliderThumbBackground, // slider.thumb.background
    SuccessBackground, // success.background
    SuccessForeground, // success.foreground
    SuccessHoverBackground, // success.hover.background
    SuccessActiveBackground, // success.active.background
    SwitchBackground, // switch.background
    SwitchThumbBackground, // switch.thumb.background
    TabBackground, // tab.background
    TabActiveBackground, // tab.active.background
    TabActiveForeground, // tab.active.foreground
    TabBarBackground, // tab_bar.background
    TabBarSegmentedBackground, // tab_bar.segmented.background
    TabForeground, // tab.foreground
    TableBackground, // table.background
    TableActiveBackground, // table.active.background
    TableActiveBorder, // table.active.border
    TableEvenBackground, // table.even.background
    TableHeadBackground, // table.head.background
    TableHeadForeground, // table.head.foreground
    TableFootBackground, // table.foot.background
    TableFootForeground, // table.foot.foreground
    TableHoverBackground, // table.hover.background
    TableRowBorder, // table.row.border
    TitleBarBackground, // title_bar.background
    TitleBarBorder, // title_bar.border
    StatusBarBackground, // status_bar.background
    StatusBarBorder, // status_bar.border
    WarningBackground, // warning.background
    WarningActiveBackground, // warning.active.background
    WarningHoverBackground, // warning.hover.background
    WarningForeground, // warning.foreground
    Overlay, // overlay
    WindowBorder, // window.border
    BaseRed, // base.red
    BaseRedLight, // base.red.light
    BaseGreen, // base.green
    BaseGreenLight, // base.green.light
    BaseBlue, // base.blue
    BaseBlueLight, // base.blue.light
    BaseYellow, // base.yellow
    BaseYellowLight, // base.yellow.light
    BaseMagenta, // base.magenta
    BaseMagentaLight, // base.magenta.light
    BaseCyan, // base.cyan
    BaseCyanLight, // base.cyan.light
};

// Where each slot's key stands among the configuration's keys: in the same order, past the one
// key without a slot, except for the base colours, whose slots are ordered by hue.
inline constexpr std::array<std::size_t, color_slot_count> config_index_of_slot = [] {
    std::array<std::size_t, color_slot_count> out {};
    for (std::size_t i = 0; i < color_slot_count; ++i)
        out[i] = i < 35 ? i : i + 1; // 35: group_box.title.foreground
    constexpr std::array<std::size_t, 12> base_colors { 137, 138, 133, 134, 129, 130, 139, 140, 135, 136, 131, 132 };
    for (std::size_t i = 0; i < base_colors.size(); ++i)
        out[128 + i] = base_colors[i];
    return out;
}();

// The theme-file key of each slot ("popover.background").
inline constexpr std::array<std::string_view, color_slot_count> color_slot_keys = [] {
    std::array<std::string_view, color_slot_count> out {};
    for (std::size_t i = 0; i < color_slot_count; ++i)
        out[i] = config_color_keys[config_index_of_slot[i]];
    return out;
}();
std::optional<ColorSlot> slot_for_key(std::string_view key);

// The 140 resolved colours, indexed by slot.
struct ThemeColor {
    std::array<gui::Hsla, color_slot_count> slots {};

    gui::Hsla& operator[](ColorSlot slot) { return slots[static_cast<std::size_t>(slot)]; }
    const gui::Hsla& operator[](ColorSlot slot) const { return slots[static_cast<std::size_t>(slot)]; }
    bool operator==(const ThemeColor&) const = default;
};

// What a surface of a slot is painted with, and the one colour that stands for it.
struct ThemeFill {
    gui::Fill background;
    gui::Hsla hsla;
    bool operator==(const ThemeFill&) const = default;

    // The solid fill of a colour (angle and stops zero).
    static ThemeFill solid(gui::Hsla color);
    // One solid fill per slot.
    static std::array<ThemeFill, color_slot_count> from_colors(const ThemeColor& colors);
};

using ThemeFills = std::array<ThemeFill, color_slot_count>;

inline const ThemeFill& fill_of(const ThemeFills& fills, ColorSlot slot) { return fills[static_cast<std::size_t>(slot)]; }
inline ThemeFill& fill_of(ThemeFills& fills, ColorSlot slot) { return fills[static_cast<std::size_t>(slot)]; }

// The solid background value of a colour as the theme makes it: angle 0, both stops zero.
gui::Fill solid_background(gui::Hsla color);
// Kind linear gradient, solid colour zero.
gui::Fill linear_gradient_fill(gui::ColorStop first, gui::ColorStop second, float angle);
// A colour value, or else a linear gradient whose representative colour is its first stop.
base::Result<ThemeFill> parse_fill(std::string_view text);
ThemeFills fills_from_colors(const ThemeColor& colors);

// Lightness times 1 - factor, the factor clamped to 0..1.
gui::Hsla darken(gui::Hsla color, float factor);
// Lightness times factor, unclamped.
gui::Hsla lightness(gui::Hsla color, float factor);
gui::ColorStop cap_stop_alpha(gui::ColorStop stop, float cap);
// Limits the opacity of one slot: its text is read again with the alpha capped, or else the
// resolved fill is faded by the same ratio as the colour.
ThemeFill cap_fill_alpha(const std::optional<std::string>& text, gui::Hsla color, const gui::Fill& background, float cap);

// Resolves a configuration's colours against `base`, writing every slot of `colors` in step order
// (defaults read only slots written earlier, so `colors` may be the live set); returns the fills.
ThemeFills resolve_theme_colors(const ThemeConfig& entry, const ThemeColor& base, ThemeColor& colors);

} // namespace ui_components::theme
