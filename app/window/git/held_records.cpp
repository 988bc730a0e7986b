// The window holds these records of the room without seeing their types: they are made and
// dropped here.
#include "app/window/git/held_records.hpp"

#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/git/git.hpp"
#include "app/window/git/git_diff.hpp"
#include "app/window/git/host_bridge_sinks.hpp"
#include "app/window/git/review_threads.hpp"
#include "app/window/git/source_control.hpp"
#include "app/window/git/timeline.hpp"

namespace app::window {

void hold_git_records()
{
    OSTREL_HOLD_ROOM_RECORD(WindowGit);
    OSTREL_HOLD_ROOM_RECORD(HostBridgeSinks);
    OSTREL_HOLD_ROOM_RECORD(ReviewWindow);
    OSTREL_HOLD_ROOM_RECORD(TimelineWindow);
    OSTREL_HOLD_ROOM_RECORD(SourceControlTabs);
    OSTREL_HOLD_ROOM_RECORD(GitComparisonTabs);
}

} // namespace app::window
