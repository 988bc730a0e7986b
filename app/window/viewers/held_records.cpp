// The window holds these records of the room without seeing their types: they are made and
// dropped here.
#include "app/window/viewers/held_records.hpp"

#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/viewers/processes.hpp"
#include "app/window/viewers/terminal.hpp"
#include "app/window/viewers/viewers.hpp"

namespace app::window {

void hold_viewers_records()
{
    OSTREL_HOLD_ROOM_RECORD(TerminalWindow);
    OSTREL_HOLD_ROOM_RECORD(WindowViewers);
    OSTREL_HOLD_ROOM_RECORD(ProcessesPanels);
}

} // namespace app::window
