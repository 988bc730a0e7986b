/*
 * Turns a slider state into a tree of elements at each render: a root holds the track, the track
 * holds the indicator with the rail, and the rail holds the fill and the thumbs. What must outlast
 * a frame, the focus handle and each thumb's hover and press flags, is looked up through the
 * render state under a key made from the slider state's id. Mouse events change those flags and
 * ask for a redraw, whose render feeds them to the ring's spring.
 */
#include "ui-components/slider.hpp"

#include <algorithm>

#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/window.hpp"
#include "ui-base/motion/transition.hpp"
#include "ui-base/root/init.hpp"
#include "ui-base/root/render_state.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components {

using gui::px;
namespace base_slider = ui_base::slider;

namespace {

constexpr float fully_round = 9999;

// Corner radii: the caller's where it set them, else the given default.
gui::Corners<gui::Length> radii(const gui::StyleRefinement& style, float fallback)
{
    auto pick = [&](const std::optional<gui::Length>& given) { return given.value_or(gui::Length(px(fallback))); };
    const auto& c = style.corner_radii;
    return { pick(c.top_left), pick(c.top_right), pick(c.bottom_right), pick(c.bottom_left) };
}

gui::StyleRefinement with_radii(gui::Corners<gui::Length> r)
{
    gui::StyleRefinement s;
    s.corner_radii = { r.top_left, r.top_right, r.bottom_right, r.bottom_left };
    return s;
}

// Tells whether the flag changed, which lets the caller skip the notification and redraw for a
// mouse move that stays on the same side of the thumb's edge.
bool set_flag(bool& flag, bool value)
{
    if (flag == value)
        return false;
    flag = value;
    return true;
}

struct Ring {
    gui::Entity<ThumbInteraction> interaction;
    gui::Hsla color;
    float width { 0 };
};

// The ring of one thumb ("start" or "end"): its interaction entity and the spring that
// grows the ring toward 1 while the thumb is forced (focused), hovered or pressed.
Ring thumb_ring(const gui::ElementId& key, const char* which, bool forced, const theme::Theme& theme,
    gui::Window& window, gui::App& app)
{
    auto interaction = *ui_base::render_state<gui::Entity<ThumbInteraction>>(window, key, which,
        [&] { return app.new_entity<ThumbInteraction>([](auto&) { return ThumbInteraction {}; }); });
    const auto& i = interaction.read(app);
    float target = forced || i.hovered || i.pressed ? 1.0f : 0.0f;
    const auto& s = theme.motion.ring_spring;
    ui_base::motion::SpringConfig config { s.duration, s.parameter, s.epsilon, s.enabled };
    float v = ui_base::motion::SpringTransition::animate(gui::ElementId(key, which), config, window, app, target);
    gui::Hsla ring = theme.color(theme::ColorSlot::Ring);
    // At rest v is 0 and the ring has neither width nor alpha; fully grown it is 3 px wide at
    // alpha 0.5, halfway 1.5 px at 0.25. The clamp keeps alpha in range if the spring swings past
    // its ends.
    return { interaction, ring.with_alpha(std::clamp(0.5f * v, 0.0f, 1.0f)), 3 * v };
}

// Hover and press of a thumb's box, into its interaction entity.
gui::AnyElement track_interaction(gui::AnyElement thumb, gui::Entity<ThumbInteraction> interaction, gui::ViewRedraw redraw)
{
    auto update = [interaction, redraw](gui::DispatchContext& cx, auto change) {
        bool changed = false;
        interaction.update(*cx.app(), [&](ThumbInteraction& t, gui::Context<ThumbInteraction>& c) {
            changed = change(t);
            if (changed)
                c.notify();
        });
        // The thumb's ring is drawn by the view showing the slider.
        if (changed && cx.window())
            redraw(*cx.window());
    };
    return gui::AnyElement(
        gui::interactive(std::move(thumb))
            .on_mouse([update](const gui::PlatformInput& event, bool over, gui::DispatchContext& cx) {
                // Moves and exits are taken outside the capture phase, presses and releases within
                // it, so an event that passes through both phases is handled in one of them.
                bool capture = cx.phase() == gui::DispatchPhase::Capture;
                if (std::holds_alternative<gui::MouseMoveEvent>(event) && !capture) {
                    update(cx, [&](ThumbInteraction& t) { return set_flag(t.hovered, over); });
                } else if (std::holds_alternative<gui::MouseExitEvent>(event) && !capture) {
                    update(cx, [](ThumbInteraction& t) { return set_flag(t.hovered, false); });
                } else if (std::holds_alternative<gui::MouseDownEvent>(event) && capture && over) {
                    // A press has to begin over the thumb but lasts when the pointer slides off,
                    // so the ring stays grown during a drag.
                    update(cx, [](ThumbInteraction& t) { return set_flag(t.pressed, true); });
                } else if (const auto* up = std::get_if<gui::MouseUpEvent>(&event); up && capture) {
                    // Over the thumb any button; elsewhere the left one.
                    if (over || up->button == gui::MouseButton::Left)
                        update(cx, [](ThumbInteraction& t) { return set_flag(t.pressed, false); });
                }
            }));
}

} // namespace

Slider::Slider(gui::Entity<base_slider::SliderState> state)
    : m_state(std::move(state))
{ }

Slider&& Slider::axis(SliderAxis axis) &&
{
    m_axis = axis;
    return std::move(*this);
}
Slider&& Slider::disabled(bool disabled) &&
{
    m_disabled = disabled;
    return std::move(*this);
}
Slider&& Slider::inverted(bool inverted) &&
{
    m_inverted = inverted;
    return std::move(*this);
}
Slider&& Slider::tab_index(int index) &&
{
    m_tab_index = index;
    return std::move(*this);
}
Slider&& Slider::tab_stop(bool stop) &&
{
    m_tab_stop = stop;
    return std::move(*this);
}
Slider&& Slider::label(std::string label) &&
{
    m_label = std::move(label);
    return std::move(*this);
}

gui::AnyElement Slider::render(gui::Window& window, gui::App& app) &&
{
    const auto& theme = theme::Theme::global(app);
    const auto& state = m_state.read(app);
    bool range = std::holds_alternative<base_slider::Range>(state.value());
    float s = state.start_fraction();
    float e = state.end_fraction();
    bool horizontal = m_axis == SliderAxis::Horizontal;
    bool rtl = ui_base::layout_is_rtl(app);
    // Inversion applies to a single value; a range ignores it. With e = 0.7 the inverted fill gets
    // pos 0.7 and lead 0, from the thumb to the far end. A range of 0.2 to 0.7 gets pos 0.2 and
    // lead 0.3.
    bool inverted_single = m_inverted && !range;
    float pos = inverted_single ? e : s;
    float lead = inverted_single ? 0 : 1 - e;

    gui::Fill track_fill
        = m_style.background ? *m_style.background : theme.fill(theme::ColorSlot::SliderBackground).background;
    gui::Fill thumb_fill = m_style.text.color ? gui::Fill(*m_style.text.color)
                                              : theme.fill(theme::ColorSlot::SliderThumbBackground).background;
    // A theme radius of 0 makes the parts square. The caller's radii reach the rail alone; the
    // fill and the thumbs keep this default.
    float round = theme.radius == 0 ? 0 : fully_round;
    gui::Corners<gui::Length> rail_radii = radii(m_style, round);
    gui::Corners<gui::Length> own_radii = radii({}, round);

    // Keyed by the state, so two sliders over one state share focus and rings.
    gui::ElementId key("slider", static_cast<std::int64_t>(m_state.id().as_u64()));
    // The handle has to be the same one in the next frame, or a focused slider would lose its
    // focus at each redraw.
    gui::FocusHandle focus
        = *ui_base::render_state<gui::FocusHandle>(window, key, "slider-focus", [&] { return app.focus_handle(); });
    bool focused = window.input().is_focused(focus);

    gui::ElementId ring_key(key, "slider-thumb-ring");
    std::optional<Ring> start_ring;
    // The start thumb passes false for forced, so keyboard focus shows on the end thumb, which
    // both kinds of slider have.
    if (range)
        start_ring = thumb_ring(ring_key, "start", false, theme, window, app);
    Ring end_ring = thumb_ring(ring_key, "end", focused, theme, window, app);

    // The rail: the value axis, with the fill and the thumbs.
    gui::Div rail = gui::div();
    rail.relative().bg(track_fill.opacity(0.2f)).hover(gui::refinement().bg(track_fill.opacity(0.4f)));
    horizontal ? rail.w_full().h(gui::rems(0.375f)) : rail.w(gui::rems(0.375f)).h_full();
    rail.style().refine(with_radii(rail_radii));

    gui::Div fill = gui::div();
    fill.id("slider-fill").absolute().bg(track_fill);
    fill.style().refine(with_radii(own_radii));
    if (horizontal) {
        fill.h_full();
        // Insets from both ends fix the fill's extent without a width of its own. Right to left
        // swaps the two sides; the vertical branch ignores it and counts from the bottom.
        rtl ? fill.right(gui::relative(pos)).left(gui::relative(lead))
            : fill.left(gui::relative(pos)).right(gui::relative(lead));
    } else {
        fill.w_full().bottom(gui::relative(pos)).top(gui::relative(lead));
    }
    rail.child(gui::AnyElement(std::move(fill)));

    // A disabled slider hands the base an empty div with no size or colour and skips hover and
    // press tracking, so what is left to see is the rail and its fill.
    auto thumb = [&](base_slider::Thumb index, float at, const Ring& ring) {
        if (m_disabled)
            return base_slider::slider_thumb(m_state, gui::div(), horizontal, index, true);
        gui::Div box = gui::div();
        box.absolute()
            .flex()
            .items_center()
            .content_center()
            .flex_shrink_0()
            .size(gui::rems(1))
            .padding(px(1))
            .bg(track_fill.opacity(0.5f));
        box.style().refine(with_radii(own_radii));
        if (horizontal) {
            // With a rem of 16 px the rail is 6 px thick and the thumb 16 px, so (6 - 16) / 2 = -5
            // centres it across the rail, and the margin of -8, half the thumb, puts its middle on
            // the fraction.
            box.top(px(-5));
            rtl ? box.right(gui::relative(at)).margin_right(px(-8)) : box.left(gui::relative(at)).margin_left(px(-8));
        } else {
            box.bottom(gui::relative(at)).left(px(-5)).margin_bottom(px(-8));
        }
        // The negative inset equals the border width, so the ring lies just outside the thumb: at
        // 3 px the halo is 22 px across around a 16 px box. Being absolute, it doesn't shift the
        // dot.
        gui::Div halo = gui::div();
        halo.id("ring").flex_none().absolute().inset(px(-ring.width)).border(px(ring.width)).border_color(ring.color);
        halo.style().refine(with_radii(own_radii));
        gui::Div dot = gui::div();
        dot.flex_shrink_0().size_full().bg(thumb_fill);
        dot.style().refine(with_radii(own_radii));
        box.child(gui::AnyElement(std::move(halo))).child(gui::AnyElement(std::move(dot)));
        return track_interaction(
            base_slider::slider_thumb(m_state, std::move(box), horizontal, index, false), ring.interaction,
            window.redraw_current_view());
    };
    if (range)
        rail.child(thumb(1, s, *start_ring));
    // Index 0 is the single value's thumb and a range's end, 1 the range's start. Added last, the
    // end thumb lies on top where the two meet.
    rail.child(thumb(0, e, end_ring));

    gui::Div track = gui::div();
    track.flex().flex_shrink_0();
    horizontal ? track.items_center().h(gui::rems(1.5f)).w_full() : track.content_center().w(gui::rems(1.5f)).h_full();
    track.child(base_slider::slider_indicator(m_state, std::move(rail)));

    gui::Div root = gui::div();
    root.flex().flex_1().items_center().content_center();
    // Set before the caller's style is merged, so a height given there replaces the 120 px.
    horizontal ? root.w_full() : root.h(px(120));
    gui::StyleRefinement rest = m_style;
    rest.background.reset();
    rest.text.color.reset();
    rest.corner_radii = {};
    root.style().refine(rest);
    root.bg(theme.transparent).text_color(theme.color(theme::ColorSlot::Foreground));
    root.child(base_slider::slider_track(m_state, std::move(track), horizontal, m_disabled));

    std::optional<gui::FocusHandle> tracked;
    // A slider disabled while focused keeps its handle attached but stops being a tab stop; one
    // disabled without focus gets no handle.
    if (focused || !m_disabled) {
        focus.set_tab_index(m_tab_index).set_tab_stop(m_tab_stop && !m_disabled);
        tracked = focus;
    }
    return base_slider::slider(m_state, std::move(root), horizontal, m_disabled, tracked, m_label);
}

} // namespace ui_components
