// The window holds these records of the room without seeing their types: they are made and
// dropped here.
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/viewers/processes.hpp"
#include "app/window/viewers/terminal.hpp"
#include "app/window/viewers/viewers.hpp"

namespace app::window {

OSTREL_HELD_RECORD_DEFINE(TerminalWindow)
OSTREL_HELD_RECORD_DEFINE(WindowViewers)
OSTREL_HELD_RECORD_DEFINE(ProcessesPanels)

} // namespace app::window
