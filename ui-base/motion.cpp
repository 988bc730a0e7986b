/*
 * Moves a float toward a target over time, one step per frame. animate_to() finds or creates the
 * element's record and passes it to step_transition(), which works out the value shown now and
 * starts a new segment if the target has changed. transition_progress() turns elapsed time into
 * the fraction the curve is sampled at. The record lives in the window's element state, so an
 * animation goes on only while the same id is used.
 */
#include "ui-base/motion.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "gui/app.hpp"
#include "gui/element.hpp"
#include "gui/window.hpp"

namespace ui_base::motion {

namespace {

float seconds(gui::Duration d) { return std::chrono::duration<float>(d).count(); }

gui::Duration scaled(gui::Duration d, float r)
{
    return std::chrono::duration_cast<gui::Duration>(std::chrono::duration<double>(d) * static_cast<double>(r));
}

float sample(const TransitionSpec& spec, float t) { return spec.curve.evaluate(t); }

} // namespace

TransitionProgress transition_progress(TransitionDelay delay, gui::Duration elapsed, gui::Duration duration)
{
    gui::Duration effective = elapsed;
    if (delay.kind == TransitionDelay::Kind::Wait) {
        if (elapsed < delay.duration)
            return { TransitionStatus::Waiting, 0 };
        effective = elapsed - delay.duration;
    } else {
        // Caps the sum at the largest duration instead of letting it overflow.
        effective = elapsed > gui::Duration::max() - delay.duration ? gui::Duration::max() : elapsed + delay.duration;
    }
    // A zero duration finishes here, which also keeps the division below from dividing by zero.
    // With a Wait of 100 ms and a duration of 200 ms, 150 ms elapsed gives 0.25.
    if (duration <= gui::Duration::zero() || effective >= duration)
        return { TransitionStatus::Finished, 1 };
    return { TransitionStatus::Running, seconds(effective) / seconds(duration) };
}

ValueTransitionRecord ValueTransitionRecord::at_rest(float value, const TransitionSpec& spec, gui::Instant now)
{
    return { .spec = spec, .started_at = now, .duration = spec.duration, .from = value, .origin = value, .to = value,
        .scale = 1 };
}

AnimateResult step_transition(ValueTransitionRecord& record, const TransitionSpec& spec, float target,
    gui::Instant now, bool reduced_motion)
{
    // Jumps to the target and asks for no frame. The record is reset as well, so an animation
    // started later sets out from this value.
    if ((reduced_motion && !spec.ignore_reduced_motion) || spec.duration <= gui::Duration::zero()) {
        if (!(record.from == target && record.to == target))
            record = ValueTransitionRecord::at_rest(target, spec, now);
        return { target, false };
    }
    // The running segment keeps the spec it was started with; a changed spec takes effect with the
    // next change of target.
    auto progress = transition_progress(record.spec.delay, now - record.started_at, record.duration);
    float eased = sample(record.spec, progress.t);
    float shown = record.from + (record.to - record.from) * eased;
    bool moving = progress.status != TransitionStatus::Finished;
    // A record at rest has equal ends, so it asks for no frame even while its clock is still
    // within the duration.
    if (record.to == target)
        return { shown, record.from != record.to && moving };

    bool reversal = false;
    float r = 1;
    if (moving && target == record.origin) {
        reversal = true;
        // r is the share of the full way to go back. Leaving 0 for 1 and turning at 0.25 gives r
        // 0.25, so 200 ms shrink to 50 ms. Turning again halfway back gives 1 - 0.25 + 0.5 * 0.25
        // = 0.875, the distance left to 1.
        r = std::min(1.0f, std::fabs(1 - record.scale + eased * record.scale));
    }
    TransitionSpec next = spec;
    // A lead-in shrinks with the segment so that it skips the same fraction of it; a wait keeps
    // its full length.
    if (reversal && next.delay.kind == TransitionDelay::Kind::LeadIn)
        next.delay.duration = scaled(next.delay.duration, r);
    // After a reversal the old target becomes the origin, so turning round once more counts as a
    // reversal too.
    record = ValueTransitionRecord { .spec = next,
        .started_at = now,
        .duration = scaled(spec.duration, r),
        .from = shown,
        .origin = reversal ? record.to : shown,
        .to = target,
        .scale = r };
    // A lead-in puts the new segment partway along at once: 50 ms of 200 ms on a linear curve
    // shows a quarter of the way in this very frame.
    auto first = transition_progress(record.spec.delay, gui::Duration::zero(), record.duration);
    float value = shown + (target - shown) * sample(record.spec, first.t);
    return { value, first.status != TransitionStatus::Finished };
}

float ValueTransition::animate_to(const gui::ElementId& id, const TransitionSpec& spec, gui::Window& window,
    gui::App& app, float target)
{
    gui::Instant now = app.now();
    // The window's id path goes in front, so equal ids under different parents keep separate
    // records.
    std::string global = window.global_id().empty() ? id.text() : window.global_id() + "/" + id.text();
    AnimateResult result = window.with_element_state<ValueTransitionRecord>(
        global, [&] { return ValueTransitionRecord::at_rest(target, spec, now); },
        [&](ValueTransitionRecord& record) { return step_transition(record, spec, target, now, app.reduced_motion()); });
    if (result.wants_frame)
        window.request_animation_frame();
    return result.value;
}

gui::Pixels ValueTransition::animate_to(const gui::ElementId& id, const TransitionSpec& spec, gui::Window& window,
    gui::App& app, gui::Pixels target)
{
    return gui::px(animate_to(id, spec, window, app, target.value));
}

} // namespace ui_base::motion
