// What the rooms add to the window's frame. The frame runs its named duties in their fixed
// order (frame.hpp); each duty runs the parts the rooms added for it, in the order of their
// places, so the core's frame calls every room without naming one. The parts are added once,
// before the first frame of the first window.
#pragma once

#include <cstdint>
#include <vector>

#include "app/operations/operation_results.hpp"
#include "app/window/core/frame.hpp"
#include "gui/time.hpp"

namespace app::window {

#define OSTREL_FRAME_DUTY_ID(name, member) member,
enum class FrameDutyId : std::uint8_t { OSTREL_FRAME_DUTIES(OSTREL_FRAME_DUTY_ID) };
#undef OSTREL_FRAME_DUTY_ID

// One frame of one window as its duties see it, with what earlier duties found for later ones.
struct FrameTurn {
    Ostrel& o;
    gui::Window& w;
    gui::Context<Ostrel>& c;
    gui::Instant now;
    // Anything the window shows changed: the frame ends with one redraw.
    bool changed { false };
    // Only the running operation's progress changed: only its dialog is drawn again.
    bool progress_changed { false };
    // What the file operation's channel brought this frame.
    operations::DrainResult drained {};
};

// One room's share of a duty; only a part that closes the window ends the frame early.
using FramePart = DutyEnd (*)(FrameTurn&);

// Adds a part to a duty; the parts of one duty run by `place`, lowest first.
void add_frame_part(FrameDutyId duty, int place, FramePart part);

// The parts of a duty in their order; the first call has every room add its parts, through
// what the window's assembly (app/window/assembly/), the one place that names every room,
// handed over (window_assembly.hpp).
const std::vector<FramePart>& frame_parts(FrameDutyId duty);

} // namespace app::window
