/*
 * Turns elapsed time into the values shown on screen. Duration-based transitions take their
 * fraction from Timing::progress and ease it, while springs advance position and velocity by a
 * closed-form solution. The functions that take an element id fetch the state kept for it, compute
 * the value for now, store what the next frame needs and request a frame while motion remains.
 */
#include "ui-base/motion/transition.hpp"

#include <cmath>
#include <numbers>

#include "gui/context.hpp"
#include "gui/window.hpp"
#include "ui-base/root/render_state.hpp"

namespace ui_base::motion {

namespace {

using Nanos = std::chrono::nanoseconds;

float seconds(gui::Duration d) { return std::chrono::duration<float>(d).count(); }

// Elapsed time after the offset; none while a delay has not passed yet.
std::optional<gui::Duration> offset_elapsed(TimingOffset offset, gui::Duration elapsed)
{
    if (offset.kind == TimingOffset::Kind::Delay) {
        if (elapsed < offset.amount)
            return std::nullopt;
        return elapsed - offset.amount;
    }
    // An advance adds to the clock, so the sum is capped at the largest duration; signed overflow
    // would be undefined behaviour.
    auto max = gui::Duration::max();
    if (offset.amount > gui::Duration::zero() && elapsed > max - offset.amount)
        return max;
    return elapsed + offset.amount;
}

// Iterations count from 0: at f = 0.25 in iteration 1, Alternate gives 0.75 and AlternateReverse
// gives 0.25.
float directed(Direction direction, std::uint64_t iteration, float f)
{
    bool odd = iteration % 2 == 1;
    switch (direction) {
    case Direction::Normal:
        return f;
    case Direction::Reverse:
        return 1 - f;
    case Direction::Alternate:
        return odd ? 1 - f : f;
    case Direction::AlternateReverse:
        return odd ? f : 1 - f;
    }
    return f;
}

} // namespace

Timing::Sample Timing::sample(gui::Duration elapsed) const
{
    auto at = offset_elapsed(offset, elapsed);
    if (!at) {
        // While the delay holds, the value waits where iteration 0 will begin, so nothing jumps
        // when the delay ends.
        bool backwards = direction == Direction::Reverse || direction == Direction::AlternateReverse;
        return { true, easing.apply(backwards ? 1.0f : 0.0f), std::nullopt };
    }
    // An empty duration or a count of zero finishes at once, which also keeps the divisions below
    // from dividing by zero.
    bool finished = duration <= gui::Duration::zero() || (iterations && *iterations == 0);
    if (!finished && iterations) {
        // n · duration, saturating.
        auto total
            = duration.count() > 0 && *iterations > std::uint64_t(gui::Duration::max().count() / duration.count())
            ? gui::Duration::max()
            : duration * static_cast<std::int64_t>(*iterations);
        finished = *at >= total;
    }
    if (!finished) {
        auto q = static_cast<std::uint64_t>(at->count() / duration.count());
        float f = static_cast<float>(static_cast<double>(at->count() % duration.count()) / double(duration.count()));
        return { true, easing.apply(directed(direction, q, f)), std::nullopt };
    }
    // Two alternating iterations end on index 1, which is odd, so the value rests at progress 0. A
    // count of 0 uses index 0 instead of wrapping below zero.
    std::uint64_t n = iterations.value_or(1);
    std::uint64_t last = n == 0 ? 0 : n - 1;
    bool odd = last % 2 == 1;
    float progress = 1;
    switch (direction) {
    case Direction::Normal:
        progress = 1;
        break;
    case Direction::Reverse:
        progress = 0;
        break;
    case Direction::Alternate:
        progress = odd ? 0 : 1;
        break;
    case Direction::AlternateReverse:
        progress = odd ? 1 : 0;
        break;
    }
    return { false, easing.apply(progress), last };
}

Timing::Progress Timing::progress(TimingOffset offset, gui::Duration duration, gui::Duration elapsed)
{
    auto at = offset_elapsed(offset, elapsed);
    if (!at)
        return { Phase::NotStarted, 0 };
    if (duration > gui::Duration::zero() && *at < duration)
        return { Phase::Running, seconds(*at) / seconds(duration) };
    return { Phase::Finished, 1 };
}

base::Result<SpringConfig> SpringConfig::with_epsilon(float value) const
{
    if (!std::isfinite(value) || value <= 0)
        return base::fail("spring epsilon must be finite and greater than zero");
    SpringConfig copy = *this;
    copy.epsilon = value;
    return copy;
}

SpringParams spring_params(const SpringConfig& config)
{
    // The response must be above zero. With 0.5 s and damping ratio 1, omega is about 12.57,
    // stiffness 157.9 and damping 25.1.
    float omega = 2 * std::numbers::pi_v<float> / seconds(config.response);
    return { omega * omega, 2 * config.damping_ratio * omega, 1 };
}

// Works relative to the target and picks the solution by damping ratio. It is exact apart from
// rounding, so one long step lands where several short ones would.
SpringState spring_step(SpringParams p, SpringState from, float target, float t)
{
    float w0 = std::sqrt(p.stiffness / p.mass);
    float zeta = p.damping / (2 * std::sqrt(p.stiffness * p.mass));
    float x0 = from.position - target;
    float v0 = from.velocity;
    float x = 0, v = 0;
    // Near zeta = 1 the outer two formulas divide by something close to zero (wd here, r2 - r1
    // below), so a narrow band takes the critical form.
    if (zeta < 0.9999f) {
        float wd = w0 * std::sqrt(1 - zeta * zeta);
        float a = x0, b = (v0 + zeta * w0 * x0) / wd;
        float e = std::exp(-zeta * w0 * t);
        float c = std::cos(wd * t), s = std::sin(wd * t);
        x = e * (a * c + b * s);
        v = e * (-zeta * w0 * (a * c + b * s) + (-a * wd * s + b * wd * c));
    } else if (zeta > 1.0001f) {
        float root = std::sqrt(zeta * zeta - 1);
        float r1 = -w0 * (zeta - root), r2 = -w0 * (zeta + root);
        float c2 = (v0 - r1 * x0) / (r2 - r1), c1 = x0 - c2;
        float e1 = std::exp(r1 * t), e2 = std::exp(r2 * t);
        x = c1 * e1 + c2 * e2;
        v = r1 * c1 * e1 + r2 * c2 * e2;
    } else {
        float e = std::exp(-w0 * t);
        float b = v0 + w0 * x0;
        x = (x0 + b * t) * e;
        v = e * (v0 - w0 * t * b);
    }
    return { x + target, v };
}

bool spring_settled(SpringParams p, float epsilon, SpringState state, float target)
{
    if (!std::isfinite(epsilon) || epsilon < 0)
        return false;
    float w0 = std::sqrt(p.stiffness / p.mass);
    // A spring crossing its target is close but still fast, so both tests are needed; w0 turns the
    // position tolerance into a speed.
    return std::fabs(state.position - target) <= epsilon && std::fabs(state.velocity) <= epsilon * w0;
}

float SpringTransition::animate(
    const gui::ElementId& id, const SpringConfig& config, gui::Window& window, gui::App& app, float target)
{
    gui::Instant now = app.now();
    auto state = render_state<SpringTransition>(window, id, "__base-transition-state", [&] {
        return SpringTransition { now, target, 0, target };
    });
    SpringTransition& s = *state;
    if (s.velocity == 0 && s.value == target)
        return target;
    if (app.reduced_motion() || !config.enabled || config.response <= gui::Duration::zero()) {
        s = { now, target, 0, target };
        return target;
    }
    SpringParams params = spring_params(config);
    // Steps toward the old target, which held since last_tick. After a long rest at 0 with a new
    // target of 1, the position stays 0 this frame and the pull starts on the next, so idle time
    // causes no leap.
    SpringState next = spring_step(params, { s.value, s.velocity }, s.target, seconds(now - s.last_tick));
    if (spring_settled(params, config.epsilon, next, target)) {
        s = { now, target, 0, target };
        return target;
    }
    s = { now, next.position, next.velocity, target };
    window.request_animation_frame();
    return next.position;
}

namespace {

float raw(float v) { return v; }
float raw(gui::Pixels v) { return v.value; }
template <typename V>
V make(float v)
{
    return V(v);
}

// The element-state name of each instance, so that a length and an opacity may share an id.
template <typename V>
constexpr const char* state_name = "__base-transition-state";
template <>
constexpr const char* state_name<gui::Pixels> = "__base-pixel-transition-state";

} // namespace

template <typename V>
V ValueTransition<V>::step(const TransitionSpec& given, gui::Instant now, bool reduced_motion, V target_value,
    bool& wants_frame)
{
    wants_frame = false;
    float target = raw(target_value);
    bool allowed = (!reduced_motion || given.ignore_reduced_motion) && given.duration > gui::Duration::zero();
    if (!allowed) {
        if (raw(from) != target || raw(to) != target)
            *this = { given, now, given.duration, target_value, target_value, target_value, 1 };
        return target_value;
    }
    // The leg runs on its stored spec, so a different spec given midway has no effect until the
    // target changes.
    auto leg = Timing::progress(spec.offset, leg_duration, now - leg_start);
    float eased = spec.easing.apply(leg.fraction);
    float current = raw(from) + (raw(to) - raw(from)) * eased;
    if (raw(to) == target) {
        wants_frame = raw(from) != raw(to)
            && (leg.phase == Timing::Phase::NotStarted || leg.phase == Timing::Phase::Running);
        return make<V>(current);
    }
    // A finished leg turns around from rest: that is a fresh start, not a reversal.
    bool reversal = leg.phase != Timing::Phase::Finished && target == raw(origin);
    float scale = 1;
    // The eased part travelled sets the share: a linear 0 to 1 leg turned back at 40% gets 0.4,
    // making 200 ms into 80 ms. Turning again halfway through that return gives 1 - 0.4 + 0.5 ·
    // 0.4 = 0.8, the distance left to 1.
    if (reversal)
        scale = std::min(1.0f, std::fabs(1 - leg_scale + eased * leg_scale));
    TransitionSpec next_spec = given;
    // An advance shrinks with the leg so that it skips the same fraction; a delay is kept whole.
    if (reversal && next_spec.offset.kind == TimingOffset::Kind::Advance)
        next_spec.offset.amount = std::chrono::duration_cast<gui::Duration>(next_spec.offset.amount * double(scale));
    V next_origin = reversal ? to : make<V>(current);
    *this = { next_spec, now, std::chrono::duration_cast<gui::Duration>(given.duration * double(scale)),
        make<V>(current), next_origin, target_value, scale };
    // Evaluated on the new leg, because an advance can put it past its start, or even at its end,
    // on this very frame.
    auto start = Timing::progress(spec.offset, leg_duration, gui::Duration::zero());
    wants_frame = start.phase == Timing::Phase::NotStarted || start.phase == Timing::Phase::Running;
    return make<V>(current + (target - current) * spec.easing.apply(start.fraction));
}

template <typename V>
V ValueTransition<V>::animate_to(
    const gui::ElementId& id, const TransitionSpec& spec, gui::Window& window, gui::App& app, V target)
{
    gui::Instant now = app.now();
    auto state = render_state<ValueTransition>(window, id, state_name<V>, [&] {
        // A new state rests on the target, so the first render shows it without motion.
        return ValueTransition { spec, now, spec.duration, target, target, target, 1 };
    });
    bool frame = false;
    V value = state->step(spec, now, app.reduced_motion(), target, frame);
    if (frame)
        window.request_animation_frame();
    return value;
}

// The template bodies live in this source file, so a new value type needs its own instantiation
// here and a raw overload.
template struct ValueTransition<float>;
template struct ValueTransition<gui::Pixels>;

PresenceState PresenceState::start(gui::Instant now, gui::Duration duration, bool present)
{
    // The start value is 0 even when present, so an element plays its entry on first render.
    return { now, duration, 0, present ? 1.0f : 0.0f, 1 };
}

PresenceState::Value PresenceState::step(bool present, gui::Duration duration, const Easing& easing, gui::Instant now,
    bool reduced_motion, bool& wants_frame)
{
    wants_frame = false;
    float target = present ? 1.0f : 0.0f;
    Value at_rest { target, present ? PresencePhase::Entered : PresencePhase::Exited };
    if (reduced_motion || duration <= gui::Duration::zero()) {
        if (from != target || to != target)
            *this = { now, duration, target, target, 1 };
        return at_rest;
    }
    auto leg = Timing::progress({}, leg_duration, now - leg_start);
    float eased = easing.apply(leg.fraction);
    float value = from + (to - from) * eased;
    if (to != target) {
        // Only a leg going back to its own start is shortened: closing 30% into a linear entry
        // takes 0.3 of the duration.
        float scale = from != target ? 1.0f : std::clamp(1 - leg_scale + eased * leg_scale, 0.0f, 1.0f);
        *this = { now, std::chrono::duration_cast<gui::Duration>(duration * double(scale)), value, target, scale };
        leg = Timing::progress({}, leg_duration, gui::Duration::zero());
        value = from + (to - from) * easing.apply(leg.fraction);
    }
    // from == to covers an element that began absent; a finished leg reports the exact target,
    // whatever the easing yields at 1.
    if ((from == to && to == target) || leg.phase == Timing::Phase::Finished)
        return at_rest;
    wants_frame = true;
    return { value, present ? PresencePhase::Entering : PresencePhase::Exiting };
}

PresenceState::Value presence(const gui::ElementId& id, bool present, gui::Duration duration, const Easing& easing,
    gui::Window& window, gui::App& app)
{
    gui::Instant now = app.now();
    auto state = render_state<PresenceState>(
        window, id, "__presence", [&] { return PresenceState::start(now, duration, present); });
    bool frame = false;
    auto value = state->step(present, duration, easing, now, app.reduced_motion(), frame);
    if (frame)
        window.request_animation_frame();
    return value;
}

} // namespace ui_base::motion
