// Elastic overscroll along one axis: the rubber band that follows a touchpad past an edge,
// the critically damped spring that brings it back, with the launch speed of a bounce capped
// so that it never swings past the limit. `OverscrollTracker` adds the gesture's velocity
// from recent deltas. The scroll bounce element and the text inputs drive them.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "gui/input.hpp"
#include "gui/time.hpp"

namespace ui_base::overscroll {

struct OverscrollConfig {
    std::optional<float> limit { 36.0f }; // none: unbounded
    gui::Duration period { std::chrono::nanoseconds(502'655'000) }; // zero: no spring
    float resistance { 0.075f };
};

// The spring's angular frequency, 0 for no spring.
float angular_frequency(gui::Duration period);

class Overscroll {
public:
    OverscrollConfig config {};
    float raw { 0 }; // stretch in input units while stretching, displacement while springing
    float velocity { 0 };
    float size { 0 };
    bool stretching { false };
    bool settling { false };

    // What the content is shifted by on screen.
    float displacement() const;
    // Starts following the fingers, keeping the current displacement where it is.
    void begin_stretch(float viewport);
    // Returns the part of `delta` that crosses back past the edge.
    float stretch(float delta);
    void release(float launch_velocity);
    // Advances the spring by `dt` seconds; false once it has come to rest.
    bool step(float dt);
    bool is_displaced() const { return displacement() != 0; }
};

class OverscrollTracker {
public:
    struct Sample {
        gui::Instant at;
        float delta;
    };

    Overscroll overscroll {};
    std::vector<Sample> samples {};
    std::optional<gui::Instant> last_step {};
    std::optional<gui::Instant> last_input {};
    std::optional<gui::Instant> last_sample {};
    float velocity { 0 };
    bool zero_start { false };
    bool settling { false };
    bool phase_seen { false };

    void note_input(gui::Instant t);
    void note_input_phase(gui::TouchPhase phase, gui::Instant t);
    void record(float delta, gui::Instant t);
    void reset();
    // Steps the spring to `now`; false once it rests.
    bool step(gui::Instant now);
    // One touchpad wheel delta `dy` at `t` against content that `scroll` moves (it answers
    // how far the content really moved): follows the fingers past an edge, releases when
    // the gesture ends and bounces when momentum hits an edge. `viewport` is the height
    // the stretch is measured against.
    void drive(float dy, gui::TouchPhase phase, float viewport, gui::Instant t, const std::function<float(float)>& scroll);
};

// Seconds as a 32-bit float.
float seconds(gui::Duration d);

} // namespace ui_base::overscroll
