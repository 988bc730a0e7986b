/*
 * Keeps a slider's value and turns pointer, key, touch and assistive input into changes of it. A
 * pointer position becomes a fraction of the recorded bar, then a value on the scale, then a
 * snapped value; keys and assistive actions start from values and skip the geometry. The elements
 * share one state entity, and mouse drags travel between them as payloads in the window's input: a
 * press on the track or a thumb starts one, the track follows its moves, and the outer box ends it
 * on release. The indicator has to record the bar's bounds before a pointer can move the value.
 */
#include "ui-base/widgets/slider.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "gui/context.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/window.hpp"
#include "ui-base/root/init.hpp"
#include "ui-base/selection/selection_element.hpp"

namespace ui_base::slider {

namespace {

// A NaN bound limits nothing.
float limit(float v, float lo, float hi)
{
    // A NaN value fails both comparisons and passes through unchanged. The upper bound is applied
    // last, so it wins when the bounds are reversed.
    if (!std::isnan(lo) && v < lo)
        v = lo;
    if (!std::isnan(hi) && v > hi)
        v = hi;
    return v;
}

// Halves away from zero, as std::round does.
float round_away(float v) { return std::round(v); }

// The drag payloads: which slider (and thumb) the pointer is dragging.
struct DragSlider {
    gui::EntityId state;
};
// Separate from DragSlider because the track looks up the active drag by payload type. The thumb
// is fixed at the press, so a drag keeps its thumb even when the pointer crosses the midpoint that
// thumb_for uses.
struct DragThumb {
    gui::EntityId state;
    Thumb thumb;
};

} // namespace

// The setters that affect the fractions recompute them at once, and m_value keeps the number as
// given, so the order of the chain does not matter. With value(150) and then max(200), the end
// fraction is first 1 (150 limited to 100) and then 0.75.
SliderState&& SliderState::min(float v) &&
{
    m_min = v;
    recompute_fractions();
    return std::move(*this);
}
SliderState&& SliderState::max(float v) &&
{
    m_max = v;
    recompute_fractions();
    return std::move(*this);
}
SliderState&& SliderState::step(float v) &&
{
    // The fractions do not depend on the step, so nothing is recomputed, and a value already
    // stored is not snapped to the new step.
    m_step = v;
    return std::move(*this);
}
SliderState&& SliderState::scale(SliderScale s) &&
{
    m_scale = s;
    recompute_fractions();
    return std::move(*this);
}
SliderState&& SliderState::value(float v) &&
{
    m_value = Single { v };
    recompute_fractions();
    return std::move(*this);
}
SliderState&& SliderState::range(float start, float end) &&
{
    m_value = Range { start, end };
    recompute_fractions();
    return std::move(*this);
}

// For a range this is the end, so keys and assistive steps move the end and leave the start where
// it is.
float SliderState::moved_value() const
{
    if (const auto* r = std::get_if<Range>(&m_value))
        return r->end;
    return std::get<Single>(m_value).value;
}

float SliderState::effective_step() const
{
    // A zero, negative, NaN or infinite step means continuous values: snap then does no rounding,
    // and keys move by a hundredth of the span, such as 2.5 for bounds 0 to 250.
    if (m_step > 0 && std::isfinite(m_step))
        return m_step;
    return (m_max - m_min) / 100;
}

bool SliderState::steppable() const
{
    // Written as a negation so that a NaN bound is refused too; equal bounds pass.
    if (!(m_max >= m_min))
        return false;
    if (const auto* r = std::get_if<Range>(&m_value))
        return !std::isnan(r->start) && !std::isnan(r->end) && r->start <= r->end;
    return !std::isnan(std::get<Single>(m_value).value);
}

// A logarithmic scale needs 0 < min < max; other bounds fall back to the linear mapping so
// that values stay finite.
float SliderState::fraction_of(float v) const
{
    // Equal ratios take equal distances: with bounds 1 and 100, the value 10 gives log 10 / log
    // 100 = 0.5.
    if (m_scale == SliderScale::Logarithmic && m_min > 0 && m_max > m_min)
        return std::clamp(std::log(v / m_min) / std::log(m_max / m_min), 0.0f, 1.0f);
    // An empty or reversed span would divide by zero or flip the axis, so everything sits at 0.
    // The linear result is not clamped here; recompute_fractions limits the value before the call.
    if (m_max - m_min <= 0)
        return 0;
    return (v - m_min) / (m_max - m_min);
}

float SliderState::value_at(float t) const
{
    // The inverse of the logarithmic branch in fraction_of, under the same condition so that the
    // two agree: t = 0.5 between 1 and 100 gives 10. The limit catches pow rounding just past a
    // bound.
    if (m_scale == SliderScale::Logarithmic && m_min > 0 && m_max > m_min)
        return limit(m_min * std::pow(m_max / m_min, t), m_min, m_max);
    return t * (m_max - m_min) + m_min;
}

float SliderState::snap(float raw) const
{
    // Steps are counted from the minimum, not from zero: with minimum 5 and step 10, 22 is 1.7
    // steps, rounds to 2 and gives 25.
    if (m_step > 0 && std::isfinite(m_step))
        raw = round_away((raw - m_min) / m_step) * m_step + m_min;
    // Rounding can overshoot a bound: with bounds 0 to 95 and step 10, 95 rounds up to 100 and is
    // brought back to 95.
    return limit(raw, m_min, m_max);
}

void SliderState::recompute_fractions()
{
    // Only the fractions are limited to the bounds; m_value stays as stored. Each change of the
    // value, the bounds or the scale must be followed by this call, since the pointer code clamps
    // against the fractions.
    if (const auto* r = std::get_if<Range>(&m_value)) {
        m_start_fraction = fraction_of(limit(r->start, m_min, m_max));
        m_end_fraction = fraction_of(limit(r->end, m_min, m_max));
    } else {
        // With a start of 0, the lower clamp in set_from_position leaves a single value free to
        // reach the minimum.
        m_start_fraction = 0;
        m_end_fraction = fraction_of(limit(std::get<Single>(m_value).value, m_min, m_max));
    }
}

void SliderState::set_value(float v, gui::Context<SliderState>& cx)
{
    // The value is stored without snapping or limiting, and the result is a Single whatever was
    // held before.
    m_value = Single { v };
    recompute_fractions();
    cx.notify();
}

void SliderState::set_and_emit(SliderValue next, gui::Context<SliderState>& cx)
{
    // Stepping against a bound ends here: at 100 of 100 the candidate snaps back to 100, so there
    // is neither an event nor a repaint request.
    if (next == m_value)
        return;
    m_value = next;
    // The fractions are brought up to date before the events go out, so that they match the value
    // the events carry.
    recompute_fractions();
    cx.notify();
    cx.emit(SliderEvent { SliderEvent::Kind::Change, m_value });
    cx.emit(SliderEvent { SliderEvent::Kind::Commit, m_value });
}

void SliderState::step_by(float delta, gui::Context<SliderState>& cx)
{
    if (!steppable())
        return;
    float candidate = snap(moved_value() + delta);
    // The end stops at the start instead of crossing it: 40 to 45 stepped by -10 gives the
    // candidate 35 and ends as 40 to 40.
    if (auto* r = std::get_if<Range>(&m_value))
        set_and_emit(Range { r->start, std::max(candidate, r->start) }, cx);
    else
        set_and_emit(Single { candidate }, cx);
}

// Distance in pixels from the side where the minimum lies: left, right in right-to-left layouts,
// or the bottom, because y grows downward. It is negative or larger than the bar when the pointer
// is outside.
float SliderState::position_along(gui::Point<gui::Pixels> at, bool horizontal, bool rtl) const
{
    if (horizontal)
        return rtl ? (m_bar.right() - at.x).value : (at.x - m_bar.left()).value;
    return (m_bar.bottom() - at.y).value;
}

void SliderState::set_from_position(
    Thumb thumb, gui::Point<gui::Pixels> at, bool horizontal, bool rtl, gui::Context<SliderState>& cx)
{
    float extent = horizontal ? m_bar.size.width.value : m_bar.size.height.value;
    // Before the bar has been laid out there is no axis to map the pointer onto.
    if (!(extent > 0))
        return;
    // Set by the press itself, before any move, so that release has something to commit after a
    // plain click on the bar.
    m_dragging = true;
    float t = std::clamp(position_along(at, horizontal, rtl), 0.0f, extent) / extent;
    if (thumb == 1) {
        // The other thumb's fraction is the limit, so a pointer dragged past it holds this thumb
        // there.
        t = std::clamp(t, 0.0f, m_end_fraction);
        float v = snap(value_at(t));
        // Snapping can still round past the other thumb, hence the second limit: with step 10 and
        // the end at 47, a pointer beyond it gives 47, snaps to 50 and is cut back to 47.
        if (auto* r = std::get_if<Range>(&m_value))
            r->start = std::min(v, r->end);
    } else {
        t = std::clamp(t, m_start_fraction, 1.0f);
        float v = snap(value_at(t));
        if (auto* r = std::get_if<Range>(&m_value))
            r->end = std::max(v, r->start);
        else
            m_value = Single { v };
    }
    recompute_fractions();
    // There is no comparison with the old value here, unlike in set_and_emit, and no Commit: that
    // waits for release.
    cx.emit(SliderEvent { SliderEvent::Kind::Change, m_value });
    cx.notify();
}

Thumb SliderState::thumb_for(gui::Point<gui::Pixels> at, bool horizontal, bool rtl) const
{
    if (!std::holds_alternative<Range>(m_value))
        return 0;
    float extent = horizontal ? m_bar.size.width.value : m_bar.size.height.value;
    // The midpoint between the thumbs divides the bar. Fractions 0.2 and 0.6 on 200 px put it at
    // 80 px: 79 takes the start, 80 takes the end.
    float middle = ((m_end_fraction - m_start_fraction) * 0.5f + m_start_fraction) * extent;
    return position_along(at, horizontal, rtl) < middle ? 1 : 0;
}

void SliderState::release(gui::Context<SliderState>& cx)
{
    // Safe to call without a drag: the flag ensures that one drag yields one Commit.
    if (!m_dragging)
        return;
    m_dragging = false;
    cx.emit(SliderEvent { SliderEvent::Kind::Commit, m_value });
    cx.notify();
}

bool SliderState::set_accessible_value(double v, gui::Context<SliderState>& cx)
{
    if (!std::isfinite(v) || !steppable())
        return false;
    // The finite check comes before the cast and snap, since NaN would pass through limit and be
    // stored.
    float candidate = snap(static_cast<float>(v));
    if (auto* r = std::get_if<Range>(&m_value))
        set_and_emit(Range { r->start, std::max(candidate, r->start) }, cx);
    else
        set_and_emit(Single { candidate }, cx);
    return true;
}

SliderState::TouchResult SliderState::touch(const gui::TouchEvent& event, bool over_track, bool claimed_elsewhere,
    bool horizontal, bool rtl, gui::Context<SliderState>& cx)
{
    TouchResult result = TouchResult::Handled;
    if (event.phase == gui::TouchPhase::Started) {
        // A new contact first closes the sequence still tracked, with its Commit, even if the new
        // one is then refused.
        if (m_touch_thumb) {
            m_touch_thumb.reset();
            release(cx);
        }
        if (claimed_elsewhere || !over_track)
            return TouchResult::Ignored;
        m_touch_start = event.start_position;
        m_touch_thumb = thumb_for(event.start_position, horizontal, rtl);
        result = TouchResult::Began;
    } else if (!m_touch_thumb) {
        return TouchResult::Ignored;
    }
    // The start position identifies the contact: later phases from a finger that began elsewhere
    // do not move the thumb. At Started it has just been stored, so the test passes.
    if (event.start_position != m_touch_start)
        return TouchResult::Ignored;
    if (event.phase == gui::TouchPhase::Started || event.phase == gui::TouchPhase::Moved) {
        // The thumb chosen at the start is used throughout, and the first contact already moves
        // the value.
        set_from_position(*m_touch_thumb, event.position, horizontal, rtl, cx);
    } else {
        m_touch_thumb.reset();
        release(cx);
    }
    return result;
}

std::optional<float> key_delta(std::string_view key, const SliderState& state, bool horizontal, bool rtl)
{
    float d = state.effective_step();
    // Home and End ask for the whole span and rely on snap to stop at the bound: from 30 in 0 to
    // 100 with step 1, End aims at 130 and lands on 100.
    float span = state.max_value() - state.min_value();
    // Only left and right on a horizontal slider are mirrored; up, down, the page keys, Home and
    // End keep their direction.
    bool mirrored = horizontal && rtl;
    if (key == "right")
        return mirrored ? -d : d;
    if (key == "left")
        return mirrored ? d : -d;
    if (key == "up")
        return d;
    if (key == "down")
        return -d;
    if (key == "pageup")
        return 10 * d;
    if (key == "pagedown")
        return -10 * d;
    if (key == "home")
        return -span;
    if (key == "end")
        return span;
    return std::nullopt;
}

gui::AnyElement slider(gui::Entity<SliderState> state, gui::Div box, bool horizontal, bool disabled,
    std::optional<gui::FocusHandle> focus, std::optional<std::string> label)
{
    box.id(gui::ElementId("slider", static_cast<std::int64_t>(state.id().as_u64())));
    auto element = gui::interactive(gui::AnyElement(std::move(box)));
    if (focus)
        std::move(element).track_focus(*focus);
    // The node is filled at paint, which has no application at hand: prepaint reads the
    // state into this record first.
    struct Reading {
        float value { 0 }, min { 0 }, max { 0 }, step { 0 };
    };
    // Shared by the two closures below: prepaint writes the record and the accessibility callback
    // reads it later in the frame.
    auto reading = std::make_shared<Reading>();
    std::move(element)
        .on_prepaint([state, reading](gui::Bounds<gui::Pixels>, gui::HitboxId, gui::Window&, gui::App& app) {
            const auto& s = state.read(app);
            *reading = { s.moved_value(), s.min_value(), s.max_value(), s.effective_step() };
        })
        .accessible(gui::AccessibleRole::Slider,
            [reading, horizontal, disabled, label = std::move(label)](gui::AccessibilityNode& node) {
                node.orientation = horizontal ? gui::Axis::Horizontal : gui::Axis::Vertical;
                node.name = label;
                node.numeric_value = reading->value;
                node.min_value = reading->min;
                node.max_value = reading->max;
                node.step = reading->step;
                if (!disabled)
                    node.actions = { gui::AccessibleAction::Increment, gui::AccessibleAction::Decrement,
                        gui::AccessibleAction::SetValue };
            });
    // Returning here leaves a disabled slider readable by assistive technology but without
    // handlers for keys, actions or releases.
    if (disabled)
        return gui::AnyElement(std::move(element));
    std::move(element)
        .on_accessible_action(
            [state](gui::AccessibleAction action, std::optional<double> argument, gui::Window&, gui::App& app) {
                bool done = false;
                state.update(app, [&](SliderState& s, gui::Context<SliderState>& c) {
                    float d = s.effective_step();
                    if (action == gui::AccessibleAction::Increment) {
                        s.step_by(d, c);
                        // Reports that the action was accepted, not that the value moved: an
                        // increment at the maximum is still done.
                        done = true;
                    } else if (action == gui::AccessibleAction::Decrement) {
                        s.step_by(-d, c);
                        done = true;
                    } else if (action == gui::AccessibleAction::SetValue && argument) {
                        done = s.set_accessible_value(*argument, c);
                    }
                });
                return done;
            })
        .on_key([state, horizontal](const gui::KeyEvent& event, gui::DispatchContext& cx) {
            const auto* down = std::get_if<gui::KeyDownEvent>(&event);
            if (!down)
                return;
            const auto& m = down->keystroke.modifiers;
            if (m.control || m.alt || m.shift || m.platform || m.function)
                return;
            bool rtl = layout_is_rtl(*cx.app());
            auto delta = key_delta(down->keystroke.key, state.read(*cx.app()), horizontal, rtl);
            if (!delta)
                return;
            // Reached only for a key the slider uses, so other keys and modified ones go on to
            // further handlers.
            cx.stop_propagation();
            state.update(*cx.app(), [&](SliderState& s, gui::Context<SliderState>& c) { s.step_by(*delta, c); });
        })
        .on_mouse([state](const gui::PlatformInput& event, bool over, gui::DispatchContext& cx) {
            const auto* up = std::get_if<gui::MouseUpEvent>(&event);
            if (!up || up->button != gui::MouseButton::Left)
                return;
            // Over the slider in the bubble pass, anywhere else in the capture pass.
            if ((cx.phase() == gui::DispatchPhase::Bubble) != over)
                return;
            if (state.read(*cx.app()).dragging())
                state.update(*cx.app(), [](SliderState& s, gui::Context<SliderState>& c) { s.release(c); });
        });
    return gui::AnyElement(std::move(element));
}

gui::AnyElement slider_track(gui::Entity<SliderState> state, gui::Div box, bool horizontal, bool disabled)
{
    box.id("slider-bar-container");
    auto element = gui::interactive(gui::AnyElement(std::move(box)));
    if (disabled)
        return gui::AnyElement(std::move(element));
    gui::EntityId id = state.id();
    std::move(element).on_mouse([state, horizontal, id](
                                    const gui::PlatformInput& event, bool over, gui::DispatchContext& cx) {
        if (cx.phase() != gui::DispatchPhase::Bubble || !cx.window())
            return;
        bool rtl = layout_is_rtl(*cx.app());
        if (const auto* down = std::get_if<gui::MouseDownEvent>(&event)) {
            if (!over || down->button != gui::MouseButton::Left)
                return;
            // The press moves the value; it starts no text selection around the slider.
            text_selection::consume_press(*cx.app());
            state.update(*cx.app(), [&](SliderState& s, gui::Context<SliderState>& c) {
                s.set_from_position(s.thumb_for(down->position, horizontal, rtl), down->position, horizontal, rtl, c);
            });
            // Only a single value goes on following the pointer after a press on the bar. For a
            // range the press moves the nearer thumb once, and dragging starts from the thumb
            // itself.
            if (std::holds_alternative<Single>(state.read(*cx.app()).value()))
                cx.window()->input().start_drag(DragSlider { id });
        } else if (const auto* move = std::get_if<gui::MouseMoveEvent>(&event)) {
            auto& input = cx.window()->input();
            Thumb thumb = 0;
            // The entity id keeps this track from following another slider's drag. `over` is not
            // tested, so the drag continues outside the bar and the position is clamped to its
            // ends.
            if (const auto* drag = input.active_drag<DragSlider>(); drag && drag->state == id)
                thumb = 0;
            else if (const auto* knob = input.active_drag<DragThumb>(); knob && knob->state == id)
                thumb = knob->thumb;
            else
                return;
            if (move->pressed_button != gui::MouseButton::Left)
                return;
            state.update(*cx.app(), [&](SliderState& s, gui::Context<SliderState>& c) {
                s.set_from_position(thumb, move->position, horizontal, rtl, c);
            });
        } else if (const auto* touch = std::get_if<gui::TouchEvent>(&event)) {
            // At a touch's start the pointer position is the contact's, so `over` tells
            // whether it began on the track.
            auto& input = cx.window()->input();
            auto result = SliderState::TouchResult::Ignored;
            state.update(*cx.app(), [&](SliderState& s, gui::Context<SliderState>& c) {
                result = s.touch(*touch, over, input.gesture_claimed(), horizontal, rtl, c);
            });
            // The claim follows touch(), which must see whether somebody else held the gesture
            // before this track took it.
            if (result == SliderState::TouchResult::Began)
                input.claim_gesture();
            if (result != SliderState::TouchResult::Ignored)
                cx.stop_propagation();
        }
    });
    return gui::AnyElement(std::move(element));
}

gui::AnyElement slider_indicator(gui::Entity<SliderState> state, gui::Div box)
{
    box.id("slider-bar");
    // An absolutely positioned child that fills the bar and serves only to learn its bounds at
    // prepaint.
    box.child(gui::div()
                  .absolute()
                  .inset(gui::px(0))
                  .size_full()
                  .on_prepaint([state](gui::Bounds<gui::Pixels> bounds, gui::Window&, gui::App& app) {
                      // Updated only when the bounds differ, and without a notify, so measuring
                      // does not itself request another frame.
                      if (state.read(app).bar_bounds() != bounds)
                          state.update(app, [&](SliderState& s, gui::Context<SliderState>&) { s.record_bar(bounds); });
                  }));
    return gui::AnyElement(std::move(box));
}

gui::AnyElement slider_thumb(gui::Entity<SliderState> state, gui::Div box, bool, Thumb thumb, bool disabled)
{
    box.id(gui::ElementId("slider-thumb", thumb));
    auto element = gui::interactive(gui::AnyElement(std::move(box)));
    if (disabled)
        return gui::AnyElement(std::move(element));
    gui::EntityId id = state.id();
    // Pressing a thumb never jumps the value; it starts a drag of that thumb.
    std::move(element).on_mouse([id, thumb](const gui::PlatformInput& event, bool over, gui::DispatchContext& cx) {
        const auto* down = std::get_if<gui::MouseDownEvent>(&event);
        if (!down || !over || down->button != gui::MouseButton::Left || cx.phase() != gui::DispatchPhase::Bubble)
            return;
        // Keeps the press from reaching the track, whose handler would move the value to the
        // pointer.
        cx.stop_propagation();
        text_selection::consume_press(*cx.app());
        // The state is not touched yet: the track's first move sets the dragging flag, so a press
        // and release without movement commits nothing.
        cx.window()->input().start_drag(DragThumb { id, thumb });
    });
    return gui::AnyElement(std::move(element));
}

} // namespace ui_base::slider
