/*
 * Turns the optional colour texts of a theme configuration into a complete set of colours and
 * paint fills. The work runs in one pass of steps: each step takes the configured text if it can
 * be read, otherwise a default, and records a flat colour and a fill for its slot together. Many
 * defaults are computed from slots that earlier steps have filled, so the sequence of steps is
 * part of the logic. A last stage limits the opacity of three highlight slots. The small colour
 * and fill helpers ahead of the pass serve it and are also callable on their own.
 */
#include "ui-components/theme/theme_color.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "ui-components/theme/color.hpp"

namespace ui_components::theme {

// Looks the key up in a hash map built once, on the first call. The map holds views into the
// constant key table, so it owns no text. A key that belongs to no slot, including the one
// configuration key without a slot, gives an empty result.
std::optional<ColorSlot> slot_for_key(std::string_view key)
{
    static const auto index = [] {
        std::unordered_map<std::string_view, ColorSlot> map;
        for (std::size_t i = 0; i < color_slot_count; ++i)
            map.emplace(color_slot_keys[i], static_cast<ColorSlot>(i));
        return map;
    }();
    if (auto it = index.find(key); it != index.end())
        return it->second;
    return std::nullopt;
}

// Setting the angle explicitly makes the result independent of what the constructor leaves there,
// so solid fills made here agree in that field.
gui::Fill solid_background(gui::Hsla color)
{
    gui::Fill fill(color);
    fill.angle = 0;
    return fill;
}

ThemeFill ThemeFill::solid(gui::Hsla color) { return { solid_background(color), color }; }

ThemeFills ThemeFill::from_colors(const ThemeColor& colors) { return fills_from_colors(colors); }

ThemeFills fills_from_colors(const ThemeColor& colors)
{
    ThemeFills fills;
    for (std::size_t i = 0; i < color_slot_count; ++i)
        fills[i] = ThemeFill::solid(colors.slots[i]);
    return fills;
}

// The angle comes last here but first in the library call. The solid colour, which a gradient does
// not use, is set to a fixed value so that it carries nothing over.
gui::Fill linear_gradient_fill(gui::ColorStop first, gui::ColorStop second, float angle)
{
    gui::Fill fill = gui::linear_gradient(angle, first, second);
    fill.solid = gui::transparent_black();
    return fill;
}

// The colour syntax is tried first. If both readings fail, the caller receives the gradient
// parser's error and the colour parser's error is dropped.
base::Result<ThemeFill> parse_fill(std::string_view text)
{
    if (auto color = parse_color(text))
        return ThemeFill::solid(*color);
    auto gradient = TRY(parse_linear_gradient(text));
    return ThemeFill { linear_gradient_fill(gradient.from, gradient.to, gradient.angle), gradient.from.color };
}

// Clamping means a negative factor cannot brighten and a factor above 1 stops at black. Lightness
// 0.5 with factor 0.2 becomes 0.4; hue, saturation and alpha stay.
gui::Hsla darken(gui::Hsla color, float factor)
{
    color.l *= 1 - std::clamp(factor, 0.0f, 1.0f);
    return color;
}

gui::Hsla lightness(gui::Hsla color, float factor)
{
    color.l *= factor;
    return color;
}

// Only ever lowers a valid alpha: under a cap of 0.3, 0.8 becomes 0.3 while 0.1 stays. A NaN cap
// means no limit and leaves the stop untouched.
gui::ColorStop cap_stop_alpha(gui::ColorStop stop, float cap)
{
    if (!std::isnan(cap))
        stop.color.a = std::clamp(std::min(stop.color.a, cap), 0.0f, 1.0f);
    return stop;
}

// Returns the limited fill together with the limited representative colour. The text is the slot's
// own configured text; without a readable one, the fill that the slot inherited or derived is
// scaled instead.
ThemeFill cap_fill_alpha(const std::optional<std::string>& text, gui::Hsla color, const gui::Fill& background, float cap)
{
    float capped = std::min(color.a, cap);
    std::optional<gui::Fill> fill;
    if (text) {
        if (auto parsed = parse_color(*text)) {
            fill = solid_background(parsed->with_alpha(std::clamp(std::min(parsed->a, cap), 0.0f, 1.0f)));
        } else if (auto gradient = parse_linear_gradient(*text)) {
            // Each stop is limited on its own, so stops of alpha 0.1 and 0.8 under a cap of 0.2
            // become 0.1 and 0.2, which changes their ratio.
            fill = linear_gradient_fill(cap_stop_alpha(gradient->from, cap), cap_stop_alpha(gradient->to, cap),
                gradient->angle);
        }
    }
    // Reached for a missing text and for one that reads neither as colour nor as gradient. The
    // factor comes from the representative colour: alpha 0.5 under a cap of 0.2 gives 0.2 / 0.5 =
    // 0.4, applied to the whole fill. A fully transparent colour uses factor 1, which avoids
    // dividing by zero.
    if (!fill)
        fill = background.opacity(color.a > 0 ? capped / color.a : 1.0f);
    return { *fill, color.with_alpha(std::clamp(capped, 0.0f, 1.0f)) };
}

namespace {

// Holds the state of one resolution. It keeps references to the configuration and the output
// colours, so both must outlive it, while the fills gathered so far are its own.
class Resolver {
public:
    // The base colours are copied into fills before anything is written, and no reference to them
    // is kept, so the output may even be the same object as the base.
    Resolver(const ThemeConfig& entry, const ThemeColor& base, ThemeColor& colors)
        : m_entry(entry)
        , m_colors(colors)
        , m_base_fills(fills_from_colors(base))
    {
    }

    ThemeFills run();

private:
    using S = ColorSlot;

    static std::size_t at(S slot) { return static_cast<std::size_t>(slot); }
    // Configuration values are stored in key order, not slot order, hence the index table. Caret,
    // for example, is slot 35 but reads value 36.
    const std::optional<std::string>& text(S slot) const
    {
        return m_entry.colors.values[config_index_of_slot[at(slot)]];
    }
    // Reads the output set directly. A slot whose step has not run yet would still hold whatever
    // the caller passed in, such as a colour of the previous theme.
    gui::Hsla color(S slot) const { return m_colors[slot]; }
    // Passing this as a default hands on a gradient intact, whereas wrapping the slot's colour in
    // a solid fill reduces the gradient to its first stop.
    ThemeFill fill(S slot) const { return m_fills[at(slot)]; }
    ThemeFill base_fill(S slot) const { return m_base_fills[at(slot)]; }
    static ThemeFill solid(gui::Hsla c) { return ThemeFill::solid(c); }

    // For slots that must be one flat colour. A gradient text does not parse here and counts as
    // unreadable, so the fallback's representative colour is used without reporting an error.
    void color_key(S slot, const ThemeFill& fallback)
    {
        gui::Hsla value = fallback.hsla;
        if (const auto& t = text(slot))
            if (auto parsed = parse_color(*t))
                value = *parsed;
        m_colors[slot] = value;
        m_fills[at(slot)] = solid(value);
    }

    // For slots that may hold a gradient. The flat colour recorded beside it is the gradient's
    // first stop, and later defaults calculate with that.
    void fill_key(S slot, const ThemeFill& fallback)
    {
        ThemeFill value = fallback;
        if (const auto& t = text(slot))
            if (auto parsed = parse_fill(*t))
                value = *parsed;
        m_colors[slot] = value.hsla;
        m_fills[at(slot)] = value;
    }

    // Must run after the slot's own step, because it starts from the stored colour and fill and
    // replaces both.
    void cap(S slot, float limit)
    {
        ThemeFill capped = cap_fill_alpha(text(slot), m_colors[slot], m_fills[at(slot)].background, limit);
        m_colors[slot] = capped.hsla;
        m_fills[at(slot)] = capped;
    }

    const ThemeConfig& m_entry;
    ThemeColor& m_colors;
    ThemeFills m_base_fills;
    ThemeFills m_fills {};
};

// A default may read only slots set further up. When adding or moving a step, check every slot its
// default reads, since a wrong order compiles and silently picks up stale colours or empty fills.
ThemeFills Resolver::run()
{
    const bool light = m_entry.mode == ThemeMode::Light;
    // One line per key, in the order in which the defaults depend on each other.
    fill_key(S::Background, base_fill(S::Background));
    color_key(S::BaseRed, base_fill(S::BaseRed));
    // The light shades are laid over the background, which is why that is resolved first. A theme
    // that sets only the base colour gets a matching light shade.
    color_key(S::BaseRedLight, solid(gui::blend(color(S::Background), color(S::BaseRed).opacity(0.8f))));
    color_key(S::BaseGreen, base_fill(S::BaseGreen));
    color_key(S::BaseGreenLight, solid(gui::blend(color(S::Background), color(S::BaseGreen).opacity(0.8f))));
    color_key(S::BaseBlue, base_fill(S::BaseBlue));
    color_key(S::BaseBlueLight, solid(gui::blend(color(S::Background), color(S::BaseBlue).opacity(0.8f))));
    color_key(S::BaseMagenta, base_fill(S::BaseMagenta));
    color_key(S::BaseMagentaLight, solid(gui::blend(color(S::Background), color(S::BaseMagenta).opacity(0.8f))));
    color_key(S::BaseYellow, base_fill(S::BaseYellow));
    color_key(S::BaseYellowLight, solid(gui::blend(color(S::Background), color(S::BaseYellow).opacity(0.8f))));
    color_key(S::BaseCyan, base_fill(S::BaseCyan));
    color_key(S::BaseCyanLight, solid(gui::blend(color(S::Background), color(S::BaseCyan).opacity(0.8f))));
    color_key(S::Border, base_fill(S::Border));
    color_key(S::Foreground, base_fill(S::Foreground));
    // Resolved this early because the button backgrounds below are mixed from it.
    color_key(S::InputBorder, solid(color(S::Border)));
    fill_key(S::MutedBackground, base_fill(S::MutedBackground));
    color_key(S::MutedForeground, solid(gui::blend(color(S::MutedBackground), color(S::Foreground).opacity(0.7f))));
    // The mode matters only for the resting state: light uses the background's flat colour, dark a
    // mix of the input border. The hover and active steps use the same mix with weights 0.5 and
    // 0.7 in both modes.
    fill_key(S::ButtonBackground, light ? solid(color(S::Background)) : solid(gui::mix_oklab(color(S::InputBorder), gui::transparent_black(), 0.3f)));
    color_key(S::ButtonForeground, solid(color(S::Foreground)));
    fill_key(S::ButtonHoverBackground, solid(gui::mix_oklab(color(S::InputBorder), gui::transparent_black(), 0.5f)));
    fill_key(S::ButtonActiveBackground, solid(gui::mix_oklab(color(S::InputBorder), gui::transparent_black(), 0.7f)));
    fill_key(S::PrimaryBackground, base_fill(S::PrimaryBackground));
    // Taken from the theme's own foreground, not from the base set, and passed on as the default
    // text colour of success, info, warning and danger.
    color_key(S::PrimaryForeground, solid(color(S::Foreground)));
    fill_key(S::PrimaryHoverBackground, solid(gui::blend(color(S::Background), color(S::PrimaryBackground).opacity(0.9f))));
    // Pressed states darken more in dark mode: lightness 0.5 becomes 0.45 in light mode and 0.4 in
    // dark mode.
    fill_key(S::PrimaryActiveBackground, light ? solid(darken(color(S::PrimaryBackground), 0.1f)) : solid(darken(color(S::PrimaryBackground), 0.2f)));
    // The primary button copies whole fills, so a gradient given for the primary background
    // reaches the button as well.
    fill_key(S::ButtonPrimaryBackground, fill(S::PrimaryBackground));
    color_key(S::ButtonPrimaryForeground, solid(color(S::PrimaryForeground)));
    fill_key(S::ButtonPrimaryHoverBackground, fill(S::PrimaryHoverBackground));
    fill_key(S::ButtonPrimaryActiveBackground, fill(S::PrimaryActiveBackground));
    fill_key(S::SecondaryBackground, base_fill(S::SecondaryBackground));
    color_key(S::SecondaryForeground, solid(color(S::Foreground)));
    fill_key(S::SecondaryHoverBackground, solid(gui::blend(color(S::Background), color(S::SecondaryBackground).opacity(0.9f))));
    fill_key(S::SecondaryActiveBackground, light ? solid(darken(color(S::SecondaryBackground), 0.1f)) : solid(darken(color(S::SecondaryBackground), 0.2f)));
    fill_key(S::ButtonSecondaryBackground, fill(S::SecondaryBackground));
    color_key(S::ButtonSecondaryForeground, solid(color(S::SecondaryForeground)));
    fill_key(S::ButtonSecondaryHoverBackground, fill(S::SecondaryHoverBackground));
    fill_key(S::ButtonSecondaryActiveBackground, fill(S::SecondaryActiveBackground));
    fill_key(S::SuccessBackground, solid(color(S::BaseGreen)));
    color_key(S::SuccessForeground, solid(color(S::PrimaryForeground)));
    fill_key(S::SuccessHoverBackground, solid(gui::blend(color(S::Background), color(S::SuccessBackground).opacity(0.9f))));
    fill_key(S::SuccessActiveBackground, light ? solid(darken(color(S::SuccessBackground), 0.1f)) : solid(darken(color(S::SuccessBackground), 0.2f)));
    // Status buttons differ from the primary one: they are tinted with weights 0.2, 0.3 and 0.4
    // for rest, hover and active, and their text takes the full status colour.
    fill_key(S::ButtonSuccessBackground, solid(gui::mix_oklab(color(S::SuccessBackground), gui::transparent_black(), 0.2f)));
    color_key(S::ButtonSuccessForeground, solid(color(S::SuccessBackground)));
    fill_key(S::ButtonSuccessHoverBackground, solid(gui::mix_oklab(color(S::SuccessBackground), gui::transparent_black(), 0.3f)));
    fill_key(S::ButtonSuccessActiveBackground, solid(gui::mix_oklab(color(S::SuccessBackground), gui::transparent_black(), 0.4f)));
    fill_key(S::InfoBackground, solid(color(S::BaseCyan)));
    color_key(S::InfoForeground, solid(color(S::PrimaryForeground)));
    fill_key(S::InfoHoverBackground, solid(gui::blend(color(S::Background), color(S::InfoBackground).opacity(0.9f))));
    fill_key(S::InfoActiveBackground, light ? solid(darken(color(S::InfoBackground), 0.1f)) : solid(darken(color(S::InfoBackground), 0.2f)));
    fill_key(S::ButtonInfoBackground, solid(gui::mix_oklab(color(S::InfoBackground), gui::transparent_black(), 0.2f)));
    color_key(S::ButtonInfoForeground, solid(color(S::InfoBackground)));
    fill_key(S::ButtonInfoHoverBackground, solid(gui::mix_oklab(color(S::InfoBackground), gui::transparent_black(), 0.3f)));
    fill_key(S::ButtonInfoActiveBackground, solid(gui::mix_oklab(color(S::InfoBackground), gui::transparent_black(), 0.4f)));
    fill_key(S::WarningBackground, solid(color(S::BaseYellow)));
    color_key(S::WarningForeground, solid(color(S::PrimaryForeground)));
    fill_key(S::WarningHoverBackground, solid(gui::blend(color(S::Background), color(S::WarningBackground).opacity(0.9f))));
    // Unlike the success and info counterparts, the darkened colour is also laid over the
    // background, which makes a difference when the warning colour is translucent.
    fill_key(S::WarningActiveBackground, light ? solid(gui::blend(color(S::Background), darken(color(S::WarningBackground), 0.1f))) : solid(gui::blend(color(S::Background), darken(color(S::WarningBackground), 0.2f))));
    fill_key(S::ButtonWarningBackground, solid(gui::mix_oklab(color(S::WarningBackground), gui::transparent_black(), 0.2f)));
    color_key(S::ButtonWarningForeground, solid(color(S::WarningBackground)));
    fill_key(S::ButtonWarningHoverBackground, solid(gui::mix_oklab(color(S::WarningBackground), gui::transparent_black(), 0.3f)));
    fill_key(S::ButtonWarningActiveBackground, solid(gui::mix_oklab(color(S::WarningBackground), gui::transparent_black(), 0.4f)));
    // The accent surface follows the secondary fill, but its text follows the general foreground
    // rather than the secondary one.
    fill_key(S::AccentBackground, fill(S::SecondaryBackground));
    color_key(S::AccentForeground, solid(color(S::Foreground)));
    fill_key(S::AccordionBackground, fill(S::Background));
    fill_key(S::GroupBoxBackground, light ? solid(gui::blend(color(S::Background), color(S::SecondaryBackground).opacity(0.4f))) : solid(gui::blend(color(S::Background), color(S::SecondaryBackground).opacity(0.3f))));
    color_key(S::GroupBoxForeground, solid(color(S::Foreground)));
    color_key(S::Caret, solid(color(S::PrimaryBackground)));
    // The five chart colours are one blue at falling lightness: a base lightness of 0.5 gives 0.7,
    // 0.6, 0.5, 0.4 and 0.3. Only lightness changes, so the hue stays common to all five.
    color_key(S::Chart1, solid(lightness(color(S::BaseBlue), 1.4f)));
    color_key(S::Chart2, solid(lightness(color(S::BaseBlue), 1.2f)));
    color_key(S::Chart3, solid(color(S::BaseBlue)));
    color_key(S::Chart4, solid(lightness(color(S::BaseBlue), 0.8f)));
    color_key(S::Chart5, solid(lightness(color(S::BaseBlue), 0.6f)));
    color_key(S::ChartBullish, solid(color(S::BaseGreen)));
    color_key(S::ChartBearish, solid(color(S::BaseRed)));
    color_key(S::ChartGrid, solid(color(S::Border).opacity(0.6f)));
    fill_key(S::DangerBackground, solid(color(S::BaseRed)));
    fill_key(S::DangerActiveBackground, light ? solid(darken(color(S::DangerBackground), 0.1f)) : solid(darken(color(S::DangerBackground), 0.2f)));
    color_key(S::DangerForeground, solid(color(S::PrimaryForeground)));
    fill_key(S::DangerHoverBackground, solid(gui::blend(color(S::Background), color(S::DangerBackground).opacity(0.9f))));
    fill_key(S::ButtonDangerBackground, solid(gui::mix_oklab(color(S::DangerBackground), gui::transparent_black(), 0.2f)));
    color_key(S::ButtonDangerForeground, solid(color(S::DangerBackground)));
    fill_key(S::ButtonDangerHoverBackground, solid(gui::mix_oklab(color(S::DangerBackground), gui::transparent_black(), 0.3f)));
    fill_key(S::ButtonDangerActiveBackground, solid(gui::mix_oklab(color(S::DangerBackground), gui::transparent_black(), 0.4f)));
    fill_key(S::DescriptionListLabelBackground, solid(gui::blend(color(S::Background), color(S::Border).opacity(0.2f))));
    color_key(S::DescriptionListLabelForeground, solid(color(S::MutedForeground)));
    color_key(S::DragBorder, solid(color(S::PrimaryBackground).opacity(0.65f)));
    fill_key(S::DropTargetBackground, solid(color(S::PrimaryBackground).opacity(0.2f)));
    color_key(S::Link, solid(color(S::PrimaryBackground)));
    // Both link states fall back to the resolved link colour, so a theme that sets only that one
    // recolours all three.
    color_key(S::LinkActive, solid(color(S::Link)));
    color_key(S::LinkHover, solid(color(S::Link)));
    fill_key(S::ListBackground, fill(S::Background));
    // Still without its opacity limit here; that is applied at the end of the pass.
    fill_key(S::ListActiveBackground, solid(gui::blend(color(S::Background), color(S::PrimaryBackground).opacity(0.1f))));
    color_key(S::ListActiveBorder, solid(gui::blend(color(S::Background), color(S::PrimaryBackground).opacity(0.6f))));
    fill_key(S::ListEvenBackground, fill(S::ListBackground));
    fill_key(S::ListHeadBackground, fill(S::ListBackground));
    fill_key(S::ListHoverBackground, solid(color(S::AccentBackground).opacity(0.6f)));
    color_key(S::ListHighlightForeground, solid(color(S::BaseBlue)));
    fill_key(S::PopoverBackground, fill(S::Background));
    color_key(S::PopoverForeground, solid(color(S::Foreground)));
    fill_key(S::ProgressBarBackground, fill(S::PrimaryBackground));
    color_key(S::Ring, solid(color(S::BaseBlue)));
    fill_key(S::ScrollbarBackground, fill(S::Background));
    fill_key(S::ScrollbarThumbBackground, fill(S::AccentBackground));
    fill_key(S::ScrollbarThumbHoverBackground, fill(S::AccentBackground));
    fill_key(S::SelectionBackground, fill(S::PrimaryBackground));
    fill_key(S::SidebarBackground, solid(gui::blend(color(S::Background), color(S::Border).opacity(0.15f))));
    fill_key(S::SidebarAccentBackground, fill(S::AccentBackground));
    color_key(S::SidebarAccentForeground, solid(color(S::AccentForeground)));
    color_key(S::SidebarBorder, solid(color(S::Border)));
    color_key(S::SidebarForeground, solid(color(S::Foreground)));
    fill_key(S::SidebarPrimaryBackground, fill(S::PrimaryBackground));
    color_key(S::SidebarPrimaryForeground, solid(color(S::PrimaryForeground)));
    fill_key(S::SkeletonBackground, fill(S::SecondaryBackground));
    fill_key(S::SliderBackground, fill(S::PrimaryBackground));
    fill_key(S::SliderThumbBackground, solid(color(S::PrimaryForeground)));
    fill_key(S::SwitchBackground, fill(S::SecondaryActiveBackground));
    fill_key(S::SwitchThumbBackground, fill(S::Background));
    fill_key(S::TabBackground, fill(S::Background));
    fill_key(S::TabActiveBackground, fill(S::Background));
    color_key(S::TabActiveForeground, solid(color(S::Foreground)));
    fill_key(S::TabBarBackground, fill(S::Background));
    fill_key(S::TabBarSegmentedBackground, fill(S::SecondaryBackground));
    color_key(S::TabForeground, solid(color(S::Foreground)));
    // Table slots default to their list counterparts, so they must come after the list steps, and
    // a theme that styles only lists gets matching tables.
    fill_key(S::TableBackground, fill(S::ListBackground));
    fill_key(S::TableActiveBackground, fill(S::ListActiveBackground));
    color_key(S::TableActiveBorder, solid(color(S::ListActiveBorder)));
    fill_key(S::TableEvenBackground, fill(S::ListEvenBackground));
    fill_key(S::TableHeadBackground, fill(S::ListHeadBackground));
    color_key(S::TableHeadForeground, solid(color(S::MutedForeground)));
    // The foot copies the list head, not the table head, so setting the table head alone leaves
    // the foot unchanged.
    fill_key(S::TableFootBackground, fill(S::ListHeadBackground));
    color_key(S::TableFootForeground, solid(color(S::MutedForeground)));
    fill_key(S::TableHoverBackground, fill(S::ListHoverBackground));
    color_key(S::TableRowBorder, solid(color(S::Border)));
    fill_key(S::TitleBarBackground, fill(S::Background));
    color_key(S::TitleBarBorder, solid(color(S::Border)));
    // The status bar follows the title bar, which follows the background, so a title bar setting
    // carries over to both bars.
    fill_key(S::StatusBarBackground, fill(S::TitleBarBackground));
    color_key(S::StatusBarBorder, solid(color(S::TitleBarBorder)));
    // Has no derived default: a theme that leaves it out gets the base set's value.
    fill_key(S::Overlay, base_fill(S::Overlay));
    color_key(S::WindowBorder, solid(color(S::Border)));

    // The limits come last and apply to configured values as well as defaults. The table's active
    // row copied the list's fill before that was limited, so it needs its own limit. An inherited
    // selection fill of alpha 1 is scaled by 0.3, while the primary fill it came from keeps its
    // opacity.
    cap(S::ListActiveBackground, 0.2f);
    cap(S::TableActiveBackground, 0.2f);
    cap(S::SelectionBackground, 0.3f);
    return m_fills;
}

} // namespace

// Each call uses a fresh resolver, so no fills carry over between themes. The configuration's
// texts are read throughout the pass, again by the opacity limits, and must not change until it
// returns.
ThemeFills resolve_theme_colors(const ThemeConfig& entry, const ThemeColor& base, ThemeColor& colors)
{
    return Resolver(entry, base, colors).run();
}

} // namespace ui_components::theme
