// Animated scalars: a transition's timing (TransitionSpec, transition_progress) and
// ValueTransition, a value kept per element id that eases toward the target its caller asks
// for each frame. Reversing toward where the value came from takes only as long as the way
// already travelled. Progress bars, progress circles and the text area's resize handle use it.
#pragma once

#include <string>

#include "gui/geometry.hpp"
#include "gui/time.hpp"
#include "ui-base/theme/motion.hpp"

namespace gui {
class App;
class ElementId;
class Window;
} // namespace gui

namespace ui_base::motion {

// Wait: progress starts after the duration. LeadIn: the duration counts as already elapsed.
struct TransitionDelay {
    enum class Kind { Wait, LeadIn };
    Kind kind { Kind::Wait };
    gui::Duration duration {};

    static TransitionDelay wait(gui::Duration d) { return { Kind::Wait, d }; }
    static TransitionDelay lead_in(gui::Duration d) { return { Kind::LeadIn, d }; }
};

struct TransitionSpec {
    TransitionDelay delay {};
    gui::Duration duration {};
    theme::Easing curve { theme::Easing::linear() };
    bool ignore_reduced_motion { false };
};

enum class TransitionStatus { Waiting, Running, Finished };

struct TransitionProgress {
    TransitionStatus status { TransitionStatus::Finished };
    float t { 1 };
};

TransitionProgress transition_progress(TransitionDelay delay, gui::Duration elapsed, gui::Duration duration);

// The state of one animated value: the current segment runs from `from` to `to`; `origin` is
// where a reversal heads back to, `scale` the part of a full transition the segment covers.
struct ValueTransitionRecord {
    TransitionSpec spec {};
    gui::Instant started_at {};
    gui::Duration duration {};
    float from { 0 };
    float origin { 0 };
    float to { 0 };
    float scale { 1 };

    static ValueTransitionRecord at_rest(float value, const TransitionSpec& spec, gui::Instant now);
};

struct AnimateResult {
    float value { 0 };
    bool wants_frame { false };
};

// One frame's step of a transition, without a window: updates `record` for `target` at `now`.
AnimateResult step_transition(ValueTransitionRecord& record, const TransitionSpec& spec, float target,
    gui::Instant now, bool reduced_motion);

class ValueTransition {
public:
    // The value to show this frame for the transition under `id` (a child of the current
    // element); the first call starts at rest at `target`. Asks for frames while it moves.
    static float animate_to(const gui::ElementId& id, const TransitionSpec& spec, gui::Window& window, gui::App& app,
        float target);
    static gui::Pixels animate_to(const gui::ElementId& id, const TransitionSpec& spec, gui::Window& window,
        gui::App& app, gui::Pixels target);
};

} // namespace ui_base::motion
