/*
 * Draws progress as a bar and as a ring, both from a percentage that glides to its new value
 * through a transition keyed by the component's id. While loading, a repeating one-second
 * animation replaces the value display and takes its shape from a frame function. The bar is made
 * of styled divs. The ring is painted on a canvas: ring_geometry turns the bounds into radii, then
 * ArcSegment::path turns angles and radii into a filled outline.
 */
#include "ui-components/progress.hpp"

#include <cmath>
#include <numbers>

#include "gui/context.hpp"
#include "gui/elements/canvas.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-base/float_order.hpp"
#include "ui-base/motion/transition.hpp"
#include "ui-base/root/init.hpp"
#include "ui-components/animation.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components {

namespace {

using theme::ColorSlot;
constexpr float pi = std::numbers::pi_v<float>;

ui_base::motion::TransitionSpec value_spec(const theme::Theme& theme)
{
    return { .offset = {}, .duration = theme.motion.normal_duration, .easing = theme.motion.move_curve };
}

// The caller's corner radii only, for the bar's track and indicator.
gui::StyleRefinement radii_of(const gui::StyleRefinement& style)
{
    gui::StyleRefinement r;
    r.corner_radii = style.corner_radii;
    return r;
}

// The point at an angle on a circle. As y grows downwards, angle 0 points right and growing angles
// turn clockwise.
gui::Point<gui::Pixels> polar(gui::Point<gui::Pixels> c, float r, float angle)
{
    return { gui::px(c.x.value + r * std::cos(angle)), gui::px(c.y.value + r * std::sin(angle)) };
}

} // namespace

// The radius is half the height, which rounds the ends fully: a custom size of 12 gives height 12
// and radius 6. A theme radius of exactly 0 makes the bar square at every size.
BarMetrics progress_bar_metrics(ComponentSize size, float theme_radius)
{
    BarMetrics m;
    switch (size.kind) {
    case ComponentSize::Kind::XSmall: m = { 4, 2 }; break;
    case ComponentSize::Kind::Small: m = { 6, 3 }; break;
    case ComponentSize::Kind::Medium: m = { 8, 4 }; break;
    case ComponentSize::Kind::Large: m = { 10, 5 }; break;
    case ComponentSize::Kind::Custom: m = { size.custom_px, size.custom_px * 0.5f }; break;
    }
    if (theme_radius == 0)
        m.radius = 0;
    return m;
}

Progress::Progress(std::string id)
    : m_id(std::move(id))
{
}

Progress&& Progress::value(float percent) &&
{
    m_value = percent;
    return std::move(*this);
}

Progress&& Progress::loading(bool loading) &&
{
    m_loading = loading;
    return std::move(*this);
}

Progress&& Progress::color(gui::Hsla color) &&
{
    m_color = color;
    return std::move(*this);
}

Progress&& Progress::size(ComponentSize size) &&
{
    m_size = size;
    return std::move(*this);
}

Progress&& Progress::label(std::string label) &&
{
    m_label = std::move(label);
    return std::move(*this);
}

gui::AnyElement Progress::render(gui::Window& window, gui::App& app) &&
{
    const auto& theme = theme::Theme::global(app);
    gui::Fill fill = m_color ? gui::Fill(*m_color) : theme.fill(ColorSlot::ProgressBarBackground).background;
    BarMetrics metrics = progress_bar_metrics(m_size, theme.radius);
    // The id suffix gives the transition a key of its own, apart from the root element's id.
    gui::Length radius = gui::px(metrics.radius);
    // Keeps moving while loading, so that a switch back to a value starts from the screen.
    float shown = ui_base::motion::ValueTransition<float>::animate_to(
        gui::ElementId((m_id + "/indicator").c_str()), value_spec(theme), window, app, m_value);

    gui::Div root = gui::div();
    root.id(gui::ElementId(m_id.c_str())).relative().w_full().h(gui::px(metrics.height)).rounded(radius);
    // Refined last, so the caller's style can override the default width, height and rounding.
    root.style().refine(m_style);

    gui::Div track = gui::div();
    track.absolute().size_full().rounded(radius).bg(fill.opacity(0.2f));
    // Only the radii go to the inner parts. The caller's other settings, a margin or background
    // say, apply once, on the root.
    track.style().refine(radii_of(m_style));

    gui::Div indicator = gui::div();
    indicator.id("indicator").absolute().top(gui::px(0)).h_full().rounded(radius).bg(fill);
    indicator.style().refine(radii_of(m_style));
    root.child(gui::AnyElement(std::move(track)));
    // The bar grows from the leading edge: the right one in a right-to-left interface.
    bool rtl = ui_base::layout_is_rtl(app);
    if (!m_loading) {
        if (rtl)
            indicator.right(gui::px(0));
        else
            indicator.left(gui::px(0));
        // Clamped only here, after the transition: a value of 150 fills the track and a negative
        // one leaves it empty.
        indicator.w(gui::relative(ui_base::clamp(shown / 100, 0.0f, 1.0f)));
        root.child(gui::AnyElement(std::move(indicator)));
    } else if (app.reduced_motion()) {
        // A still bar for users who want less motion: 32.5% free on each side leaves 35% in the
        // middle.
        indicator.left(gui::percent(32.5f)).right(gui::percent(32.5f));
        root.child(gui::AnyElement(std::move(indicator)));
    } else {
        if (rtl)
            indicator.right(gui::px(0));
        else
            indicator.left(gui::px(0));
        // The easing is the identity, so p is the plain fraction of the second that has passed,
        // and the frame function alone shapes the movement.
        gui::Animation period { .duration = std::chrono::seconds(1), .easing = [](float t) { return t; }, .repeats = true };
        root.child(gui::AnyElement(animate_styled(std::move(indicator), "progress-loading", std::move(period),
            [rtl](gui::Div& bar, float p) {
                // The near edge keeps its styled place (the track's start) for the first
                // half of the cycle and follows the far edge in the second.
                auto insets = progress_loading_frame(p);
                // The two branches mirror each other: the far edge is left in a right-to-left
                // layout and right otherwise. At p = 0.3 only the far inset is set, at p = 0.7
                // both are.
                if (rtl) {
                    bar.left(gui::relative(insets.lead));
                    if (p > 0.5f)
                        bar.right(gui::relative(insets.trail));
                } else {
                    bar.right(gui::relative(insets.lead));
                    if (p > 0.5f)
                        bar.left(gui::relative(insets.trail));
                }
            })));
    }
    return gui::AnyElement(std::move(root));
}

// The stroke is 15% of the width but at most 5 px, and the outer radius touches the shorter side.
// A 16 px square gives a stroke of 2.4 and radii 5.6 and 8; a 40 px one gives a stroke of 5 and
// radii 15 and 20.
RingGeometry ring_geometry(gui::Bounds<gui::Pixels> bounds)
{
    float w = bounds.size.width.value, h = bounds.size.height.value;
    float stroke = ui_base::total_min(0.15f * w, 5.0f);
    float centre_line = (ui_base::total_min(w, h) - stroke) / 2;
    return { bounds, centre_line - stroke / 2, centre_line + stroke / 2 };
}

// Builds the segment as a closed band between two radii, or as a slice to the centre when the
// inner radius is zero. Returns none when there is nothing to fill: an empty or reversed span, no
// outer radius, or padding that uses up the whole span.
std::optional<gui::Path> ArcSegment::path(
    gui::Hsla color, float inner, float outer, gui::Bounds<gui::Pixels> bounds) const
{
    // Segment angles count from the top, while polar counts from the right, hence the quarter turn
    // back.
    float a0 = start - pi / 2, a1 = end - pi / 2;
    if (std::fabs(a1 - a0) < 1e-12f)
        return std::nullopt;
    float r_out = ui_base::total_max(outer, 0.0f);
    if (r_out < 1e-12f)
        return std::nullopt;
    float r_in = ui_base::total_max(inner, 0.0f);
    // A full turn keeps a hair of a gap, so that its start and end points differ.
    float gap = a1 - a0 >= pi ? 1e-4f : pad;
    float out0 = a0 + gap / 2, out1 = a1 - gap / 2, in0 = out0, in1 = out1;
    if (r_in > 1e-12f && gap > 0) {
        // The inner gap is a wider angle, so that both arcs lose the same length. With radii 5.6
        // and 8, a padding of 0.07 becomes 0.1 rad inside, and either way 0.56 px is lost. The cap
        // at 80% of the span leaves the inner arc at least a fifth of it.
        float half = ui_base::total_min((a1 - a0) * 0.8f, gap * r_out / r_in) / 2;
        in0 = a0 + half;
        in1 = a1 - half;
    }
    if (out1 - out0 <= 0)
        return std::nullopt;
    gui::Point<gui::Pixels> c { gui::px(bounds.origin.x.value + bounds.size.width.value / 2),
        gui::px(bounds.origin.y.value + bounds.size.height.value / 2) };
    // Circular arcs by angle: an arc to an end point 1e-4 rad away from its start would leave
    // the renderer to guess which of two circles is meant.
    gui::PathBuilder b;
    // The outline goes forward along the outer arc, across to the inner end and back along the
    // inner arc. The inner angles must run in reverse, or the edges would cross.
    b.move_to(polar(c, r_out, out0));
    b.arc(c, gui::px(r_out), out0, out1);
    if (r_in > 1e-12f) {
        b.line_to(polar(c, r_in, in1));
        b.arc(c, gui::px(r_in), in1, in0);
    } else {
        b.line_to(c);
    }
    b.close();
    return b.fill(color);
}

namespace {

// Takes start and end in percent of a turn. The first callback computes the radii from the final
// bounds and the second paints with them, so the ring follows whatever size the layout gives.
gui::AnyElement ring_canvas(float start, float end, gui::Hsla color)
{
    auto c = gui::canvas([](gui::Bounds<gui::Pixels> bounds, gui::Window&, gui::App&) { return ring_geometry(bounds); },
        [start, end, color](gui::Bounds<gui::Pixels>, RingGeometry& ring, gui::Window& window, gui::App&) {
            // The track is a full turn in the same colour at 20% opacity, inserted first so that
            // the arc lies over it.
            ArcSegment track { 100, 0, 2 * pi, 0 };
            if (auto path = track.path(color.opacity(0.2f), ring.inner, ring.outer, ring.bounds))
                window.scene().insert(std::move(*path));
            if (end > 0) {
                // Percent to radians: 25 becomes pi / 2, an arc from the top to the right-hand
                // side.
                ArcSegment arc { end, start / 100 * 2 * pi, end / 100 * 2 * pi, 0 };
                if (auto path = arc.path(color, ring.inner, ring.outer, ring.bounds))
                    window.scene().insert(std::move(*path));
            }
        });
    // Out of the flow, so the ring does not push aside the children that the root centres.
    c.absolute().size_full();
    return gui::AnyElement(std::move(c));
}

} // namespace

ProgressCircle::ProgressCircle(std::string id)
    : m_id(std::move(id))
{
}

ProgressCircle&& ProgressCircle::value(float percent) &&
{
    m_value = percent;
    return std::move(*this);
}

ProgressCircle&& ProgressCircle::loading(bool loading) &&
{
    m_loading = loading;
    return std::move(*this);
}

ProgressCircle&& ProgressCircle::color(gui::Hsla color) &&
{
    m_color = color;
    return std::move(*this);
}

ProgressCircle&& ProgressCircle::size(ComponentSize size) &&
{
    m_size = size;
    return std::move(*this);
}

ProgressCircle&& ProgressCircle::label(std::string label) &&
{
    m_label = std::move(label);
    return std::move(*this);
}

ProgressCircle&& ProgressCircle::child(gui::AnyElement child) &&
{
    m_children.push_back(std::move(child));
    return std::move(*this);
}

ProgressCircle&& ProgressCircle::children(std::vector<gui::AnyElement> children) &&
{
    for (auto& child : children)
        m_children.push_back(std::move(child));
    return std::move(*this);
}

gui::AnyElement ProgressCircle::render(gui::Window& window, gui::App& app) &&
{
    const auto& theme = theme::Theme::global(app);
    gui::Hsla color = m_color.value_or(theme.color(ColorSlot::ProgressBarBackground));
    float shown = ui_base::motion::ValueTransition<float>::animate_to(
        gui::ElementId((m_id + "/value").c_str()), value_spec(theme), window, app, m_value);
    // Keeps the arc within a single turn, whatever value was set.
    shown = ui_base::clamp(shown, 0.0f, 100.0f);
    gui::Length diameter = gui::rems(1);
    // Named sizes are in rems and scale with the window's font size; a custom size is in pixels
    // and takes three quarters of its number, so 40 gives 30 px.
    switch (m_size.kind) {
    case ComponentSize::Kind::XSmall: diameter = gui::rems(0.5f); break;
    case ComponentSize::Kind::Small: diameter = gui::rems(0.75f); break;
    case ComponentSize::Kind::Medium: diameter = gui::rems(1); break;
    case ComponentSize::Kind::Large: diameter = gui::rems(1.25f); break;
    case ComponentSize::Kind::Custom: diameter = gui::px(0.75f * m_size.custom_px); break;
    }
    gui::Div root = gui::div();
    root.id(gui::ElementId(m_id.c_str())).relative().flex().items_center().justify_center().line_height(gui::relative(1)).size(diameter);
    // After the diameter, so a size in the caller's style replaces it.
    root.style().refine(m_style);
    root.children(std::move(m_children));
    if (!m_loading) {
        root.child(ring_canvas(0, shown, color));
        return gui::AnyElement(std::move(root));
    }
    gui::Animation period { .duration = std::chrono::seconds(1), .easing = [](float t) { return t; }, .repeats = true };
    // The ring is added inside the animation callback because its span changes with p; the root
    // itself holds only the caller's children.
    return gui::AnyElement(animate_styled(std::move(root), "progress-circle-loading", std::move(period),
        [color](gui::Div& ring, float p) {
            ArcSpan span = circle_loading_frame(p);
            ring.child(ring_canvas(span.start, span.end, color));
        }));
}

} // namespace ui_components
