/*
 * Models a band that resists being pulled past an edge and a critically damped spring that brings
 * it back. `Overscroll` switches between two modes that share `raw`: input units while stretching,
 * displacement while springing, with `begin_stretch` and `release` converting so that the content
 * does not jump. `OverscrollTracker` estimates the gesture's velocity from recent deltas, and its
 * `drive` decides for each event whether to stretch, scroll, release or bounce. Its `step` then
 * has to be called once per frame until it returns false.
 */
#include "ui-base/scroll/overscroll.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui_base::overscroll {

using namespace std::chrono_literals;

float seconds(gui::Duration d) { return std::chrono::duration<float>(d).count(); }

float angular_frequency(gui::Duration period)
{
    float s = seconds(period);
    return s > 0 ? 2 * std::numbers::pi_v<float> / s : 0;
}

float Overscroll::displacement() const
{
    if (!stretching)
        return raw;
    // The pull flattens out as it grows, towards `size` and then towards the limit. With size 400,
    // resistance 0.075 and limit 36, a raw pull of 400 gives 30 / 1.075 = 27.9, which tanh brings
    // down to about 23.4.
    float s = std::max(size, 1.0f);
    float k = config.resistance;
    float d = k * raw / (1 + k * std::fabs(raw) / s);
    if (config.limit)
        d = *config.limit * std::tanh(d / *config.limit);
    return d;
}

void Overscroll::begin_stretch(float viewport)
{
    // Read before `stretching` is set, because the flag changes how `raw` is interpreted. The size
    // is kept while the band is displaced, since the conversion below depends on it.
    float v = displacement();
    if (v == 0 || size <= 0)
        size = std::max(viewport, 1.0f);
    if (config.limit) {
        float l = *config.limit;
        // Inverse of the tanh in `displacement`, written as a logarithm. The clamp keeps it finite
        // when the band sits at the limit.
        float u = std::clamp(v / l, -0.999f, 0.999f);
        v = l * 0.5f * std::log1p(2 * u / (1 - u));
    }
    float k = config.resistance;
    raw = v / (k * std::max(1 - std::fabs(v) / size, 0.01f));
    velocity = 0;
    stretching = true;
    settling = false;
}

float Overscroll::stretch(float delta)
{
    float n = raw + delta;
    // The pull changed sides: a raw of 10 with a delta of -15 empties the band and returns -5 for
    // the content to scroll. Landing exactly on zero returns 0.
    if (raw != 0 && (n > 0) != (raw > 0) && n != 0) {
        raw = 0;
        return n;
    }
    raw = n;
    return 0;
}

void Overscroll::release(float v)
{
    float x0 = displacement();
    raw = x0;
    stretching = false;
    float omega = angular_frequency(config.period);
    if (omega == 0) {
        raw = velocity = 0;
        return;
    }
    // A launch back towards the edge is dropped; the spring already pulls that way.
    if (v * x0 < 0)
        v = 0;
    if (!config.limit) {
        // The motion is x(t) = (x0 + v * t) * exp(-omega * t), whose starting slope is v - omega *
        // x0. A release with v = 0 therefore stores a nonzero velocity: x0 = 10 and omega = 12.5
        // give -125.
        velocity = v - omega * x0;
        return;
    }
    float limit = *config.limit;
    float ax = std::fabs(x0);
    // Farthest point of that motion for launch speed `s`. If `s` is at most `ax * omega`, the band
    // never moves farther out than where it starts.
    auto peak = [&](float s) { return ax * omega >= s ? ax : (s / omega) * std::exp(ax * omega / s - 1); };
    float s = std::fabs(v);
    if (peak(s) > limit) {
        float lo = 0, hi = s;
        // Bisects for the highest speed whose peak stays within the limit; `lo` is the side taken,
        // so rounding cannot overshoot. From rest, with omega 12.5 and limit 36, it settles near
        // 36 * 12.5 * e = 1223 per second.
        for (int i = 0; i < 24; ++i) {
            float mid = (lo + hi) / 2;
            if (peak(mid) <= limit)
                lo = mid;
            else
                hi = mid;
        }
        s = lo;
    }
    velocity = std::copysign(s, v) - omega * x0;
}

bool Overscroll::step(float dt)
{
    if (stretching || (raw == 0 && velocity == 0))
        return false;
    float omega = angular_frequency(config.period);
    if (omega == 0) {
        raw = velocity = 0;
        return false;
    }
    // Exact solution over `dt`, not an approximation, so uneven frame times do not change the
    // path.
    float e = std::exp(-omega * dt);
    float b = raw * omega + velocity;
    raw = (raw + dt * b) * e;
    velocity = (velocity - b * omega * dt) * e;
    if (std::fabs(raw) < 0.1f && std::fabs(velocity) < 1.0f) {
        raw = velocity = 0;
        return false;
    }
    return true;
}

void OverscrollTracker::note_input(gui::Instant t)
{
    // A pause of 250 ms separates gestures. Clearing `settling` here lets `drive` scroll again
    // after a bounce; a band still held by the fingers is left alone.
    if ((!last_input || t - *last_input >= 250ms) && !overscroll.stretching) {
        samples.clear();
        velocity = 0;
        settling = false;
        phase_seen = false;
        last_sample.reset();
    }
    last_input = t;
}

void OverscrollTracker::note_input_phase(gui::TouchPhase phase, gui::Instant t)
{
    note_input(t);
    if (phase != gui::TouchPhase::Moved)
        phase_seen = true;
}

void OverscrollTracker::record(float delta, gui::Instant t)
{
    if (delta == 0)
        return;
    if (!samples.empty() && (samples.back().delta > 0) != (delta > 0))
        samples.clear();
    samples.push_back({ t, delta });
    std::erase_if(samples, [&](const Sample& s) { return t - s.at > 50ms; });
    float span = samples.size() > 1 ? seconds(t - samples.front().at) : 0;
    if (samples.size() > 1 && span > 0) {
        // The first sample only marks the start of the span, so its delta is left out: 10, 10, 10
        // at 0, 10 and 20 ms give 20 / 0.02 = 1000 per second.
        float sum = 0;
        for (std::size_t i = 1; i < samples.size(); ++i)
            sum += samples[i].delta;
        velocity = sum / span;
    } else {
        float sum = 0;
        for (const auto& s : samples)
            sum += s.delta;
        velocity = sum * 60;
    }
    last_sample = t;
}

void OverscrollTracker::reset()
{
    auto config = overscroll.config;
    *this = OverscrollTracker {};
    overscroll.config = config;
}

bool OverscrollTracker::step(gui::Instant now)
{
    float dt = last_step ? seconds(now - *last_step) : 0;
    last_step = now;
    bool moving = overscroll.step(dt);
    // Forgetting the time at rest keeps the idle gap out of the next launch's first `dt`.
    if (!moving)
        last_step.reset();
    return moving;
}

void OverscrollTracker::drive(float dy, gui::TouchPhase phase, float viewport, gui::Instant t, const std::function<float(float)>& scroll)
{
    auto& o = overscroll;
    float before = o.displacement();
    note_input(t);
    record(dy, t);
    if (phase == gui::TouchPhase::Started) {
        o.begin_stretch(viewport);
        settling = false;
        zero_start = dy == 0;
    }
    if (dy != 0) {
        zero_start = false;
    } else if (zero_start && o.stretching) {
        // A gesture that began with a zero delta and sent another: the fingers rested.
        zero_start = false;
        o.release(0);
        settling = o.is_displaced();
        if (o.is_displaced())
            last_step = t;
        return;
    }
    bool ended = phase == gui::TouchPhase::Ended || phase == gui::TouchPhase::Cancelled;
    if (o.stretching) {
        // A displaced band takes the delta first, the content gets what crosses the edge, and what
        // the content refuses goes back into the band.
        float left = o.is_displaced() ? o.stretch(dy) : dy;
        float rest = left - scroll(left);
        if (std::fabs(rest) > 0.01f)
            o.stretch(rest);
        if (ended) {
            // Fingers that paused for 50 ms or more before lifting launch nothing; the band just
            // springs back.
            bool fresh = last_sample && t - *last_sample < 50ms;
            o.release(fresh && o.is_displaced() ? 0.31f * velocity : 0);
            settling = o.is_displaced();
        }
    } else if (!settling) {
        // Momentum after the fingers lifted. Once `settling` is set, further momentum neither
        // scrolls nor launches another bounce.
        float rest = dy - scroll(dy);
        if (std::fabs(rest) > 0.01f) {
            o.release(0.31f * velocity);
            settling = true;
        }
    }
    if (o.displacement() != before)
        last_step = t;
}

} // namespace ui_base::overscroll
