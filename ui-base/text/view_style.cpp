/*
 * Turns theme colours into the style of the rich text view, and a run's marks into the highlight
 * and box that the inline flow draws. The style is a plain value: from_theme fills it,
 * with_text_color returns an adjusted copy, and resolve_span_style reads it for one run. The
 * inline code refinement ties the last two together, since one writes its colours and the other
 * prefers them to code_background. The image cache and the search for a bottom edge that splits no
 * line use no style.
 */
#include "ui-base/text/view_style.hpp"

#include <cmath>
#include <compare>

#include "gui/window.hpp"

namespace ui_base::text {

// Sets only the colours and the mode; font families, sizes, spacing, refinements and
// table_row_hover keep their member defaults.
TextViewStyle TextViewStyle::from_theme(const theme::ThemeColors& colors, theme::ThemeMode mode)
{
    TextViewStyle s;
    s.text_color = colors.foreground;
    s.muted_text_color = colors.muted_foreground;
    s.link_color = colors.primary;
    s.accent_color = colors.primary;
    s.code_background = colors.muted;
    s.border_color = colors.border;
    s.surface = colors.muted;
    s.background = colors.background;
    s.selection = colors.selection;
    s.mode = mode;
    return s;
}

TextViewStyle TextViewStyle::from_theme(const theme::Theme& theme)
{
    TextViewStyle s = from_theme(theme.colors, theme.mode);
    // An empty family name keeps the member default, while the sizes and the radius below are
    // copied whatever they hold.
    if (!theme.typography.font_family.empty())
        s.ui_family = theme.typography.font_family;
    if (!theme.typography.mono_font_family.empty())
        s.monospace_family = theme.typography.mono_font_family;
    s.small_text_size = theme.typography.xs.size;
    s.monospace_size = theme.typography.code.size;
    s.corner_radius = theme.radius.md;
    return s;
}

std::shared_ptr<const TextViewStyle> default_rich_style()
{
    // Each call allocates a new style, so callers that want to share one must keep the pointer.
    return std::make_shared<const TextViewStyle>(
        TextViewStyle::from_theme(theme::default_colors(), theme::ThemeMode::Light));
}

// Alpha is not read, so opacity has no effect. The weights in each of the three sums add up to
// about 1, so white gives l = m = s = 1 and a result of about 1.
float perceptual_lightness(gui::Hsla color)
{
    gui::Rgba c = color.to_rgba();
    auto lin = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    float r = lin(c.r), g = lin(c.g), b = lin(c.b);
    float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    return 0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s;
}

TextViewStyle with_text_color(TextViewStyle style, gui::Hsla text)
{
    if (text == style.text_color)
        return style;
    // Has to be measured before text_color is overwritten, as it compares against the old colour.
    bool far = std::abs(perceptual_lightness(text) - perceptual_lightness(style.text_color)) > 0.6f;
    style.text_color = text;
    if (!far)
        return style;
    // Scales the text's own alpha: text at alpha 0.5 gets a border at 0.5 * 0.25 = 0.125.
    auto share = [&](float factor) { return gui::Hsla { text.h, text.s, text.l, text.a * factor }; };
    style.muted_text_color = share(0.7f);
    style.border_color = share(0.25f);
    style.selection = share(0.12f);
    style.surface = share(0.2f);
    // Inline code: the text's own colour over a faint box of it.
    style.code_background = share(0.12f);
    // resolve_span_style takes a solid refinement background before code_background, so an old
    // refinement left here would hide the new colour.
    auto& code = style.refinements[refinement_inline_code];
    code.text.color = text;
    code.background = gui::Fill(share(0.12f));
    // Replaced only when set, so a style without a row hover does not gain one.
    if (style.table_row_hover)
        style.table_row_hover = share(0.08f);
    return style;
}

gui::Hsla contrast_text_color(gui::Hsla background, gui::Hsla base)
{
    gui::Rgba bg = background.to_rgba(), under = base.to_rgba();
    float a = std::clamp(background.a, 0.0f, 1.0f);
    auto lin = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
    // Blends first and linearises the result; base counts as opaque, since its alpha is not read.
    float r = lin(bg.r * a + under.r * (1 - a)), g = lin(bg.g * a + under.g * (1 - a)),
          b = lin(bg.b * a + under.b * (1 - a));
    float L = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    // Black's contrast is (L + 0.05) / 0.05 and white's is 1.05 / (L + 0.05). Black wins when (L +
    // 0.05)^2 > 1.05 * 0.05 = 0.0525, which is L above about 0.18. A mid grey of 0.5 has L of
    // about 0.21 and gets black.
    return (L + 0.05f) * (L + 0.05f) > 0.0525f ? gui::Hsla { 0, 0, 0, 1 } : gui::Hsla { 0, 0, 1, 1 };
}

// The order of the blocks is the precedence: a highlight overrides the colour and background set
// for code, and a link, coming last, overrides the text colour and the plain underline but leaves
// the background.
InlineStyleRun resolve_span_style(const RunStyle& style, const TextViewStyle& view, size_t start, size_t end)
{
    InlineStyleRun run;
    run.start = start, run.end = end;
    auto& h = run.highlight;
    if (style.bold)
        h.font_weight = gui::FontWeight { 700 };
    if (style.italic)
        h.font_style = gui::FontStyle::Italic;
    if (style.underline)
        h.underline = gui::UnderlineStyle { gui::px(1), std::nullopt, gui::UnderlineShape::Straight };
    if (style.strikethrough)
        h.strikethrough = gui::StrikethroughStyle { gui::px(1), std::nullopt };
    if (style.code) {
        run.font_scale = 0.875f;
        run.font_family = view.monospace_family;
        InlineBoxStyle box;
        box.corner_radius = 4;
        const auto& r = view.refinements[refinement_inline_code];
        if (r.background && r.background->kind == gui::Fill::Kind::Solid)
            box.background = r.background->solid;
        // Without a solid refinement fill the colour goes on the text highlight, and the box
        // carries no background.
        if (!box.background)
            h.background_color = view.code_background;
        if (r.text.color)
            h.color = *r.text.color;
        run.box = box;
    }
    if (style.highlight) {
        h.background_color = *style.highlight;
        // A fully transparent highlight leaves the text colour alone.
        if (style.highlight->a > 0)
            h.color = contrast_text_color(*style.highlight, view.background);
    }
    if (style.link) {
        h.color = view.link_color;
        gui::Hsla under = view.link_color;
        under.a *= 0.4f;
        h.underline = gui::UnderlineStyle { gui::px(1), under, gui::UnderlineShape::Straight };
    }
    return run;
}

float NodeRenderContext::base_size(const gui::Window& window) const
{
    // Zero, the default, means no override: the size then comes from the window's text style at
    // the time of the call.
    if (base_text_size > 0)
        return base_text_size;
    return window.text_style().font_size_in_pixels(window.rem_size()).value;
}

// The loader runs synchronously, and only on a miss, when it must be callable. Entries are not
// replaced, so a later call with another loader still gets the first result for that URL.
std::shared_ptr<const gui::RasterImage> ImageCache::get(const ImageLoader& loader, const std::string& url)
{
    if (auto it = m_images.find(url); it != m_images.end())
        return it->second;
    std::shared_ptr<const gui::RasterImage> image;
    if (auto bytes = loader(url))
        if (auto decoded = gui::RasterImage::decode(*bytes))
            image = *decoded;
    // A null image is stored too; the lookup above then finds it and returns null without loading
    // again.
    m_images.emplace(url, image);
    return image;
}

std::optional<float> line_cut(const std::vector<LineExtent>& extents, float bottom)
{
    // A total order even for floats that < leaves unordered or equal: NaN has a place and -0 sorts
    // before +0.
    auto lt = [](float a, float b) { return std::strong_order(a, b) < 0; };
    // A line without a finite height, top and bottom says nothing about where lines end.
    auto usable = [](const LineExtent& e) {
        return std::isfinite(e.top) && std::isfinite(e.bottom) && std::isfinite(e.height) && e.height > 0;
    };
    float cut = bottom;
    for (const auto& e : extents)
        if (usable(e) && lt(e.top, bottom) && lt(bottom + 1, e.bottom)) {
            // Rounds down to the top of the line under the edge. Extent 0 to 100 with height 20
            // and bottom 50 gives floor(2.5) * 20 = 40. Across several extents the highest such
            // top wins.
            float y = e.top + std::floor((bottom - e.top) / e.height) * e.height;
            if (lt(y, bottom - 1))
                cut = std::min(cut, y);
        }
    std::optional<std::pair<float, float>> best; // boundary, its line height
    for (const auto& e : extents) {
        if (!usable(e))
            continue;
        // Keeps the lowest line end that is at most 1 px below the cut.
        auto consider = [&](float boundary) {
            if (!lt(cut + 1, boundary) && (!best || lt(best->first, boundary)))
                best = std::pair { boundary, e.height };
        };
        // The line ends inside the extent up to the cut; the ones below it cannot be chosen.
        float last = std::min(e.bottom + 1, cut + 1);
        for (float k = 1; !lt(last, e.top + k * e.height); ++k)
            consider(e.top + k * e.height);
        consider(e.bottom);
    }
    // Closes a gap above the cut. With a line of height 18 ending at 36 and the cut at 44, the gap
    // of 8 is over 1 and under 18, so the cut moves to 36. This also applies when the edge itself
    // falls in such a gap.
    if (best && lt(1.0f, cut - best->first) && lt(cut - best->first, best->second))
        cut = best->first;
    if (lt(cut, bottom - 1))
        return cut;
    return std::nullopt;
}

} // namespace ui_base::text
