/*
 * Resolves an owner's optional gutter settings against the editor's text style, the rem size and
 * the theme's colours. The two measuring functions see only the text style they are handed, so the
 * gutter's own font counts only when gutter_text_style has merged it in first. Nothing is cached
 * here: a changed font, size or rem size means measuring again.
 */
#include "ui-base/input/gutter_style.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "gui/text_system.hpp"

namespace ui_base::input::gutter_style {

std::optional<float> GutterLength::pixels(float rem_size) const
{
    switch (kind) {
    case Kind::Pixels:
        return value;
    case Kind::Rems:
        return value * rem_size;
    case Kind::Unset:
        break;
    }
    return std::nullopt;
}

gui::TextStyle gutter_text_style(const gui::TextStyle& editor, const GutterStyle& style)
{
    gui::TextStyle out = editor;
    if (style.font_family)
        out.font_family = *style.font_family;
    // An unset size matches neither branch and keeps the editor's; rems stay rems until a
    // measurement resolves them.
    if (style.font_size.kind == GutterLength::Kind::Pixels)
        out.font_size = gui::px(style.font_size.value);
    else if (style.font_size.kind == GutterLength::Kind::Rems)
        out.font_size = gui::rems(style.font_size.value);
    return out;
}

float gutter_padding(const GutterStyle& style, float rem_size)
{
    return style.padding.pixels(rem_size).value_or(default_padding);
}

namespace {

gui::FontDescriptor font_of(const gui::TextStyle& style)
{
    return { style.font_family, style.font_weight, style.font_style, style.font_features, style.font_fallbacks };
}

} // namespace

float gutter_baseline_offset(gui::TextSystem& text_system, const gui::TextStyle& style, float line_height, float rem_size)
{
    const auto& metrics = text_system.metrics(text_system.resolve_font(font_of(style)));
    float size = style.font_size_in_pixels(gui::px(rem_size)).value;
    // Guards the divisions below against a font reporting zero units per em.
    float em = metrics.units_per_em > 0 ? metrics.units_per_em : 1000.0f;
    float ascent = metrics.ascent * size / em;
    // The absolute value lets fonts give the descent with either sign.
    float descent = std::abs(metrics.descent) * size / em;
    // With a line height of 20, ascent 12 and descent 4, the spare 4 is halved and the baseline
    // lies at 14.
    return (line_height - ascent - descent) / 2 + ascent;
}

float widest_digit(gui::TextSystem& text_system, const gui::TextStyle& style, float rem_size)
{
    gui::TextRun run { ::text::bytes(10), font_of(style) };
    auto digits = text_system.shape_line("0123456789", style.font_size_in_pixels(gui::px(rem_size)), std::span(&run, 1));
    // Each advance is the difference between neighbouring x positions, one byte per digit.
    float widest = 0;
    for (std::size_t i = 0; i < 10; ++i)
        widest = std::max(widest, (digits->x_for_index(::text::bytes(i + 1)) - digits->x_for_index(::text::bytes(i))).value);
    return widest;
}

gui::Hsla label_color(const GutterStyle& style, bool current, gui::Hsla text, gui::Hsla muted)
{
    if (current)
        return style.current_line_number_color.value_or(text);
    return style.line_number_color.value_or(muted);
}

} // namespace ui_base::input::gutter_style
