#include "app/window/viewers/frame_parts.hpp"

#include "app/window/core/frame_parts.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/viewers/processes.hpp"
#include "app/window/viewers/terminal.hpp"
#include "gui/context.hpp"

namespace app::window {

void add_viewers_frame_parts()
{
    // Before the core records the trusted use of the active folder.
    add_frame_part(FrameDutyId::refresh_processes_and_trusted_usage, 10, [](FrameTurn& t) {
        t.changed |= refresh_processes_if_due(t.o, t.c);
        return DutyEnd::Continue;
    });
    // Output concerns the pane alone: the rest of the window keeps its last frame.
    add_frame_part(FrameDutyId::take_terminal_output, 10, [](FrameTurn& t) {
        if (take_terminal_output(t.o))
            redraw_terminal_pane(t.o, t.c);
        return DutyEnd::Continue;
    });
}

} // namespace app::window
