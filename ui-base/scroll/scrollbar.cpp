/*
 * Computes, without painting, what an overlay scrollbar looks like in a frame and how pointer
 * positions map to scroll offsets. Once per frame prepaint reads the hover, drag and scroll facts
 * in ScrollbarState, decides visibility, retargets the animation channels and then lays out a bar
 * for each overflowing axis, using resolve_style for looks and thumb_geometry for measures. Time
 * comes in as a parameter, so the results depend on the state and the inputs alone. The caller has
 * to act on the requested frames, timers and deferred refreshes, and clear the matching pending
 * flags.
 */
#include "ui-base/scroll/scrollbar.hpp"

#include <algorithm>
#include <cmath>

#include "ui-base/float_order.hpp"
#include "ui-base/theme/theme.hpp"

namespace ui_base::scrollbar {

namespace {

float seconds(gui::Duration d) { return std::chrono::duration<float>(d).count(); }

// Maps progress in 0..1 to eased progress. Halfway, OutCubic gives 0.875 and InCubic 0.125.
float ease(Ease e, float t)
{
    switch (e) {
    case Ease::Linear:
        return t;
    case Ease::OutCubic: {
        float u = 1 - t;
        return 1 - u * u * u;
    }
    case Ease::InCubic:
        return t * t * t;
    }
    return t;
}

template <typename T>
std::optional<T> first_of(std::initializer_list<const std::optional<T>*> options)
{
    for (const auto* o : options)
        if (*o)
            return *o;
    return std::nullopt;
}

// The initial values are the last fallback, used where neither the options nor the theme set a
// field.
struct ResolvedStyle {
    gui::Hsla track_background { gui::transparent_black() };
    gui::Hsla track_border { gui::transparent_black() };
    float thickness { 6 };
    float inset { 4 };
    float radius { 0 };
    float min_length { 48 };
    gui::Fill fill {};
};

// Searches from specific to general: the override for this state, the element's base override,
// then the theme's entry for the state. Unused slots stay null and are skipped. A hovered track
// keeps the normal thumb, while a hovered thumb already takes the active track style.
ResolvedStyle resolve_style(StyleState state, const ScrollbarOptions& o, const ScrollbarSettings& t)
{
    const ScrollbarTrackStyle* tracks[3] = {};
    const ScrollbarThumbStyle* thumbs[3] = {};
    bool strong = false;
    switch (state) {
    case StyleState::Normal:
        tracks[0] = &o.track, tracks[1] = &t.tracks[0];
        thumbs[0] = &o.thumb, thumbs[1] = &t.thumbs[0];
        break;
    case StyleState::TrackHovered:
        tracks[0] = &o.track_hovered, tracks[1] = &o.track, tracks[2] = &t.tracks[1];
        thumbs[0] = &o.thumb, thumbs[1] = &t.thumbs[0];
        break;
    case StyleState::ThumbHovered:
        tracks[0] = &o.track_active, tracks[1] = &o.track, tracks[2] = &t.tracks[2];
        thumbs[0] = &o.thumb_hovered, thumbs[1] = &o.thumb, thumbs[2] = &t.thumbs[1];
        strong = true;
        break;
    case StyleState::Active:
        tracks[0] = &o.track_active, tracks[1] = &o.track, tracks[2] = &t.tracks[2];
        thumbs[0] = &o.thumb_active, thumbs[1] = &o.thumb, thumbs[2] = &t.thumbs[2];
        strong = true;
        break;
    }
    ResolvedStyle r;
    // These state-dependent defaults must be set before the picks below, which overwrite them only
    // when a layer supplies a value.
    r.thickness = strong ? 8 : 6;
    r.fill = gui::solid_fill(t.foreground.with_alpha(strong ? 0.55f : 0.35f));
    // The search runs per field, so an override that sets just the background still takes its
    // border from a later layer.
    auto pick_track = [&](auto member, auto& out) {
        for (auto* s : tracks)
            if (s && (s->*member)) {
                out = *(s->*member);
                return;
            }
    };
    auto pick_thumb = [&](auto member, auto& out) {
        for (auto* s : thumbs)
            if (s && (s->*member)) {
                out = *(s->*member);
                return;
            }
    };
    pick_track(&ScrollbarTrackStyle::background, r.track_background);
    pick_track(&ScrollbarTrackStyle::border, r.track_border);
    pick_thumb(&ScrollbarThumbStyle::thickness, r.thickness);
    pick_thumb(&ScrollbarThumbStyle::inset, r.inset);
    pick_thumb(&ScrollbarThumbStyle::radius, r.radius);
    pick_thumb(&ScrollbarThumbStyle::min_length, r.min_length);
    pick_thumb(&ScrollbarThumbStyle::fill, r.fill);
    return r;
}

bool is_vertical(ScrollbarAxis axis) { return axis == ScrollbarAxis::Vertical; }

} // namespace

// Thumb thickness, inset and minimum length are not filled in here, so they come from the
// element's options or the defaults in resolve_style.
ScrollbarSettings ScrollbarSettings::from_theme(const theme::ScrollbarTheme& theme, gui::Hsla foreground)
{
    ScrollbarSettings s;
    s.tracks[0].background = theme.track;
    s.tracks[1].background = theme.track_hover;
    s.tracks[2].background = theme.track_active;
    s.tracks[2].border = theme.border;
    const gui::Fill* fills[3] = { &theme.thumb, &theme.thumb_hover, &theme.thumb_active };
    for (int i = 0; i < 3; ++i) {
        s.thumbs[i].radius = theme.thumb_radius;
        s.thumbs[i].fill = *fills[i];
    }
    s.idle_hide_delay = theme.idle_hide_delay;
    s.fade_in = theme.fade_in;
    s.fade_out = theme.fade_out;
    s.thickness_transition = theme.thickness_transition;
    s.slide_while_showing = theme.slide_while_showing;
    s.slide_while_thumb_hovered = theme.slide_while_thumb_hovered;
    // always_visible outranks the show number; a number other than 2 falls back to Scrolling.
    s.show = theme.always_visible ? ScrollbarShow::Always
        : theme.show == 2         ? ScrollbarShow::Hover
                                  : ScrollbarShow::Scrolling;
    s.foreground = foreground;
    return s;
}

// The result is not clamped: it passes 1 after the end and is negative before the start. A zero
// duration counts as finished, which also avoids dividing by zero.
float AnimationChannel::progress(Instant now) const
{
    if (duration.count() <= 0)
        return 1;
    return seconds(now - start) / seconds(duration);
}

// Returns exactly `to` once finished, so comparisons with the target are not upset by rounding.
float AnimationChannel::value(Instant now, Ease e) const
{
    float t = progress(now);
    if (from == to || duration.count() <= 0 || t >= 1)
        return to;
    return from + (to - from) * ease(e, std::max(t, 0.0f));
}

bool AnimationChannel::running(Instant now) const
{
    return from != to && duration.count() > 0 && progress(now) < 1;
}

// The direction is read from the channels' end points, so one rising channel is enough to give
// both the showing curves.
FadeSample sample_fade(const AnimationChannel& opacity, const AnimationChannel& slide, Instant now)
{
    bool showing = opacity.from < opacity.to || slide.from < slide.to;
    FadeSample s;
    s.opacity = opacity.value(now, showing ? Ease::Linear : Ease::InCubic);
    s.slide = slide.value(now, showing ? Ease::OutCubic : Ease::InCubic);
    s.moving = opacity.running(now) || slide.running(now);
    return s;
}

// Starts hidden and at rest. Because last_notified_at is the creation time, a refresh asked for
// within the first interval is deferred.
ScrollbarState::ScrollbarState(Instant now)
    : last_notified_at(now)
    , opacity { now, {}, 0, 0 }
    , slide { now, {}, 0, 0 }
    , thickness { { { now, {}, 0, 0 }, false }, { { now, {}, 0, 0 }, false } }
{
}

// Needs content longer than the viewport, which prepaint checks first. Example: track 200, reserve
// 0, viewport 100, content 400, inset 4 and minimum 48 give a slot of 50, a drawn length of 42, a
// travel of 150 and a maximum scroll of 300.
ThumbGeometry thumb_geometry(float start, float track_length, float reserve, float viewport, float content,
    float inset, float min_length)
{
    ThumbGeometry g;
    g.start = start;
    float a = track_length - reserve;
    if (!(a > 0))
        a = 0;
    // The track limit is applied last, so on a track shorter than min_length the thumb fills it
    // and travel becomes 0.
    float t = std::min(std::max(viewport / content * a, min_length), a);
    // Capping the inset at half the slot keeps the drawn length from going negative.
    g.inset = ui_base::clamp(inset, 0.0f, t / 2);
    g.length = t - 2 * g.inset;
    g.travel = a - t;
    g.max_scroll = content - viewport;
    return g;
}

// With the example geometry starting at 0, an offset of -150 is half of 300, so the thumb starts
// at 0 + 4 + 75 = 79.
float thumb_position(const ThumbGeometry& g, float offset)
{
    float f = g.max_scroll > 0 ? ui_base::clamp(-offset / g.max_scroll, 0.0f, 1.0f) : 0;
    return g.start + g.inset + f * g.travel;
}

// Inverse of thumb_position. In the same example, a pointer at 89 that grabbed the thumb 10 from
// its start gives (89 - 4 - 10) / 150 = 0.5, hence an offset of -150. Pointers beyond the track
// are held at the ends.
std::optional<float> offset_from_pointer(const ThumbGeometry& g, float p, float anchor)
{
    if (g.travel <= 0)
        return std::nullopt;
    float f = ui_base::clamp((p - g.start - g.inset - anchor) / g.travel, 0.0f, 1.0f);
    return -f * g.max_scroll;
}

PrepaintOutput prepaint(ScrollbarState& state, const ScrollbarOptions& options, const ScrollbarSettings& theme,
    const PrepaintInput& in)
{
    PrepaintOutput out;
    const Instant now = in.now;
    ScrollbarShow mode = options.show.value_or(theme.show);
    gui::Duration fade_in = theme.fade_in, fade_out = theme.fade_out, thickness_time = theme.thickness_transition;
    // Zero durations make the channels below jump straight to their targets.
    if (mode == ScrollbarShow::Always || in.reduced_motion)
        fade_in = fade_out = thickness_time = {};

    if (in.offset.x != state.last_offset.x || in.offset.y != state.last_offset.y) {
        state.last_offset = in.offset;
        state.last_scrolled_at = now;
    }

    // Sampled before any restart, because visibility depends on the present opacity and a new fade
    // has to begin from it.
    FadeSample fade = sample_fade(state.opacity, state.slide, now);
    bool hovered = state.track_hovered || state.thumb_hovered;
    bool recently_scrolled = state.last_scrolled_at && now - *state.last_scrolled_at < theme.idle_hide_delay;
    bool visible;
    // In Scrolling mode hovering holds a bar that can still be seen but does not bring back one
    // that has faded out; in Hover mode it does. Dragging and Always keep the bar shown, and in
    // the remaining cases a recent scroll decides.
    if (hovered && (mode == ScrollbarShow::Hover || (mode == ScrollbarShow::Scrolling && fade.opacity > 0)))
        visible = true;
    else if (mode != ScrollbarShow::Always && !state.dragging && (mode != ScrollbarShow::Hover || !hovered))
        visible = recently_scrolled;
    else
        visible = true;
    out.visible = visible;

    bool rule = mode == ScrollbarShow::Hover && state.thumb_hovered ? theme.slide_while_thumb_hovered
                                                                     : theme.slide_while_showing;
    float target = visible ? 1 : 0;
    gui::Duration duration = visible ? fade_in : fade_out;
    if (duration.count() == 0) {
        state.opacity = { now, {}, target, target };
        state.slide = { now, {}, target, target };
        state.slide_flag = rule;
    } else if (!(state.opacity.to == target && state.slide.to == target && state.slide_flag == rule)) {
        // When showing without the slide rule, the slide starts at its end value and the bar just
        // fades in.
        float slide_from = (!visible || rule) ? fade.slide : 1.0f;
        // The duration shrinks with the distance left, so a reversal keeps its pace: going back to
        // 1 from opacity 0.6 with the slide already at 1 takes 40% of the full time.
        float d = std::max(std::fabs(target - fade.opacity), std::fabs(target - slide_from));
        auto scaled = std::chrono::duration_cast<gui::Duration>(std::chrono::duration<double>(duration) * d);
        state.opacity = { now, scaled, fade.opacity, target };
        state.slide = { now, scaled, slide_from, target };
        state.slide_flag = rule;
    }
    fade = sample_fade(state.opacity, state.slide, now);
    if (fade.moving)
        out.request_animation_frame = true;

    // One timer at a time, for the rest of the delay: with a delay of 2 s and a scroll 0.5 s ago
    // it waits 1.5 s. Later scrolls do not extend it, so the refresh that follows has to get here
    // again with the flag cleared to ask for the remainder.
    if (!state.dragging && !hovered && recently_scrolled && !state.hide_timer_pending) {
        state.hide_timer_pending = true;
        out.hide_timer = theme.idle_hide_delay - (now - *state.last_scrolled_at);
    }

    Size<Pixels> content = in.content;
    Size<Pixels> viewport = options.viewport_size.value_or(in.area.size);

    ScrollbarAxis bars[2] = { ScrollbarAxis::Horizontal, ScrollbarAxis::Vertical };
    std::size_t first = options.axis == ScrollbarAxis::Both ? 0 : (options.axis == ScrollbarAxis::Horizontal ? 0 : 1);
    std::size_t last = options.axis == ScrollbarAxis::Both ? 2 : first + 1;
    const Bounds<Pixels>& area = in.area;
    for (std::size_t b = first; b < last; ++b) {
        ScrollbarAxis axis = bars[b];
        bool vertical = is_vertical(axis);
        float content_len = vertical ? content.height.value : content.width.value;
        float viewport_len = vertical ? viewport.height.value : viewport.width.value;
        // An axis whose content fits gets no layout entry, so out.axes may be empty or hold a
        // single bar even for Both.
        if (!total_lt(viewport_len, content_len))
            continue;

        float w = options.track.width.value_or(theme.tracks[0].width.value_or(16));
        float offset = vertical ? in.offset.y.value : in.offset.x.value;
        float length = vertical ? area.size.height.value : area.size.width.value;
        // With both axes enabled the horizontal thumb gives up one track width, which keeps it out
        // of the corner shared with the vertical bar.
        float reserve = !vertical && options.axis == ScrollbarAxis::Both ? w : 0;

        Bounds<Pixels> track;
        if (vertical) {
            float x = options.placement.vertical_left() ? area.left().value : area.right().value - w;
            track = { { Pixels(x), area.top() }, { Pixels(w), area.size.height } };
        } else {
            float y = options.placement.horizontal_top() ? area.top().value : area.bottom().value - w;
            track = { { area.left(), Pixels(y) }, { area.size.width, Pixels(w) } };
        }
        float track_start = vertical ? area.top().value : area.left().value;

        // Drag outranks thumb hover, which outranks track hover, so a dragged thumb stays Active
        // when the pointer leaves it.
        StyleState style_state = state.dragging == axis ? StyleState::Active
            : state.thumb_hovered == axis              ? StyleState::ThumbHovered
            : state.track_hovered == axis              ? StyleState::TrackHovered
                                                       : StyleState::Normal;
        ResolvedStyle style = resolve_style(style_state, options, theme);
        // The active style may have another inset or minimum length, so its geometry is computed
        // alongside the current one.
        ResolvedStyle active = resolve_style(StyleState::Active, options, theme);

        ThicknessChannel& channel = state.thickness[vertical ? 0 : 1];
        // The first layout snaps to its thickness. Later changes start from the value now shown,
        // so a hover that ends at 7 on the way from 6 to 8 shrinks from 7.
        if (thickness_time.count() != 0 && channel.initialised) {
            if (channel.channel.to != style.thickness)
                channel.channel = { now, thickness_time, channel.channel.value(now, Ease::Linear), style.thickness };
        } else {
            channel.channel = { now, {}, style.thickness, style.thickness };
            channel.initialised = true;
        }
        float thickness = channel.channel.value(now, Ease::Linear);
        if (channel.channel.running(now))
            out.request_animation_frame = true;

        // With the vertical bar on the left, the reserved corner lies at the start of the
        // horizontal track, so the thumb's range begins after it.
        float p0 = track_start + (!vertical && options.placement.vertical_left() ? reserve : 0);
        ThumbGeometry g = thumb_geometry(p0, length, reserve, viewport_len, content_len, style.inset, style.min_length);
        ThumbGeometry ga
            = thumb_geometry(p0, length, reserve, viewport_len, content_len, active.inset, active.min_length);
        float along = thumb_position(g, offset);
        float i = style.inset;

        // The thumb is anchored at the inset from the outer edge, so a thickness change grows or
        // shrinks it towards the content.
        auto across_rect = [&](float thick) -> Bounds<Pixels> {
            if (vertical) {
                float x = options.placement.vertical_left() ? track.left().value + i : track.right().value - i - thick;
                return { { Pixels(x), Pixels(along) }, { Pixels(thick), Pixels(g.length) } };
            }
            float y = options.placement.horizontal_top() ? track.top().value + i : track.bottom().value - i - thick;
            return { { Pixels(along), Pixels(y) }, { Pixels(g.length), Pixels(thick) } };
        };

        ScrollbarAxisLayout layout;
        layout.axis = axis;
        layout.thumb_fill = style.fill;
        layout.track = track;
        layout.track_background = style.track_background;
        layout.track_border = style.track_border;
        // The hit area is as thick as the track is wide, which makes a thin thumb easier to grab.
        layout.thumb_hit = across_rect(w);
        layout.thumb = across_rect(thickness);
        layout.thumb_radius = style.radius;
        layout.geometry = g;
        layout.active_geometry = ga;
        layout.track_width = w;
        layout.opacity = fade.opacity;
        layout.slide = fade.slide;
        layout.visible = visible;
        layout.style_state = style_state;
        out.axes.push_back(layout);
    }
    return out;
}

// Deferring sets notify_pending, and until the caller clears it further calls return Nothing, so a
// burst of drag moves leads to one delayed refresh. last_notified_at is not advanced on that path.
ThrottleDecision throttle_refresh(ScrollbarState& state, Instant now, std::uint64_t max_fps)
{
    if (state.notify_pending)
        return {};
    // A max_fps of 0 is treated as 1 to avoid dividing by zero. At 120 the interval is about 8.3
    // ms, so a call 3 ms after the last refresh is told to wait about 5.3 ms.
    auto interval = std::chrono::duration_cast<gui::Duration>(std::chrono::duration<double>(1.0 / double(std::max<std::uint64_t>(max_fps, 1))));
    if (now - state.last_notified_at >= interval) {
        state.last_notified_at = now;
        return { ThrottleDecision::Kind::Refresh, {} };
    }
    state.notify_pending = true;
    return { ThrottleDecision::Kind::Defer, interval - (now - state.last_notified_at) };
}

} // namespace ui_base::scrollbar
