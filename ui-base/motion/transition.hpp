// The motion vocabulary of animated widgets: a CSS-like timing model, damped springs, and the
// per-element transitions that widgets keep between frames (a spring pulled toward a target,
// a value moved toward a target over a duration, and the 0-to-1 presence of an overlay that
// enters and leaves). All of them jump to their target while the application's
// reduced-motion flag is on. Used by the dialog layers, toasts, progress bars and tooltips.
#pragma once

#include <cstdint>
#include <optional>

#include "gui/element.hpp"
#include "gui/geometry.hpp"
#include "gui/time.hpp"
#include "ui-base/theme/motion.hpp"

namespace gui {
class App;
class Window;
} // namespace gui

namespace ui_base::motion {

using theme::Easing;
using theme::EasingError;
using theme::StepPosition;

struct TimingOffset {
    enum class Kind : std::uint8_t { Delay, Advance };
    Kind kind { Kind::Delay };
    gui::Duration amount {};
};

enum class Direction : std::uint8_t { Normal, Reverse, Alternate, AlternateReverse };

struct Timing {
    TimingOffset offset {};
    std::optional<std::uint64_t> iterations { 1 }; // none: infinite
    gui::Duration duration {};
    Easing easing { Easing::linear() };
    Direction direction { Direction::Normal };

    struct Sample {
        bool running { true };
        float value { 0 };
        std::optional<std::uint64_t> last_iteration {}; // for a finished timing
    };
    Sample sample(gui::Duration elapsed) const;

    enum class Phase : std::uint8_t { NotStarted = 1, Running = 2, Finished = 3 };
    struct Progress {
        Phase phase { Phase::NotStarted };
        float fraction { 0 };
    };
    static Progress progress(TimingOffset offset, gui::Duration duration, gui::Duration elapsed);
};

struct TransitionSpec {
    TimingOffset offset {};
    gui::Duration duration {};
    Easing easing { Easing::linear() };
    bool ignore_reduced_motion { false };
};

struct SpringConfig {
    gui::Duration response {};
    float damping_ratio { 1.0f };
    float epsilon { 0.001f };
    bool enabled { true };

    // Fails with "spring epsilon must be finite and greater than zero".
    base::Result<SpringConfig> with_epsilon(float epsilon) const;
};

struct SpringParams {
    float stiffness { 0 };
    float damping { 0 };
    float mass { 1 };
};
SpringParams spring_params(const SpringConfig& config);

struct SpringState {
    float position { 0 };
    float velocity { 0 };
};
// The damped oscillator m·x″ + c·x′ + k·(x − target) = 0 advanced in closed form by `dt` seconds.
SpringState spring_step(SpringParams params, SpringState from, float target, float dt);
bool spring_settled(SpringParams params, float epsilon, SpringState state, float target);

// A value pulled toward a target by a spring, kept under the element id.
struct SpringTransition {
    gui::Instant last_tick {};
    float value { 0 };
    float velocity { 0 };
    float target { 0 };

    static float animate(
        const gui::ElementId& id, const SpringConfig& config, gui::Window& window, gui::App& app, float target);
};

// A value moved toward a target over a duration with an easing, kept under the element id: in
// logical pixels (`ValueTransition<gui::Pixels>`, the text area's resize-handle indicator
// length) or as a plain float (opacities, progress values). A new target starts from the value
// on screen; heading back to where the value came from takes only the share of the duration
// already travelled.
template <typename V>
struct ValueTransition {
    TransitionSpec spec {};
    gui::Instant leg_start {};
    gui::Duration leg_duration {};
    V from {};
    V origin {};
    V to {};
    float leg_scale { 1 };

    // The value to show this frame; asks the window for frames while the value moves.
    static V animate_to(
        const gui::ElementId& id, const TransitionSpec& spec, gui::Window& window, gui::App& app, V target);
    // The same on a state the caller keeps.
    V step(const TransitionSpec& spec, gui::Instant now, bool reduced_motion, V target, bool& wants_frame);
};

extern template struct ValueTransition<float>;
extern template struct ValueTransition<gui::Pixels>;

// The child ids under which the text area's resize handle animates its indicator.
inline constexpr const char* resize_indicator_length_id = "resizable-handle-indicator-length";
inline constexpr const char* resize_indicator_opacity_id = "resizable-handle-indicator-opacity";

enum class PresencePhase : std::uint8_t { Entering, Entered, Exiting, Exited };

// The 0-to-1 visibility of an element that enters and leaves.
struct PresenceState {
    gui::Instant leg_start {};
    gui::Duration leg_duration {};
    float from { 0 };
    float to { 0 };
    float leg_scale { 1 };

    struct Value {
        float value { 0 };
        PresencePhase phase { PresencePhase::Exited };
    };
    // A new state (leg start `now`) heads from 0 toward the target.
    static PresenceState start(gui::Instant now, gui::Duration duration, bool present);
    Value step(bool present, gui::Duration duration, const Easing& easing, gui::Instant now, bool reduced_motion,
        bool& wants_frame);
};

// Presence under ("__presence" of) `id`, asking the window for frames while it moves.
PresenceState::Value presence(const gui::ElementId& id, bool present, gui::Duration duration, const Easing& easing,
    gui::Window& window, gui::App& app);

} // namespace ui_base::motion
