// The window holds these records of the room without seeing their types: they are made and
// dropped here.
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/git/git.hpp"
#include "app/window/git/git_diff.hpp"
#include "app/window/git/host_bridge_sinks.hpp"
#include "app/window/git/review_threads.hpp"
#include "app/window/git/source_control.hpp"
#include "app/window/git/timeline.hpp"

namespace app::window {

OSTREL_HELD_RECORD_DEFINE(WindowGit)
OSTREL_HELD_RECORD_DEFINE(HostBridgeSinks)
OSTREL_HELD_RECORD_DEFINE(ReviewWindow)
OSTREL_HELD_RECORD_DEFINE(TimelineWindow)
OSTREL_HELD_RECORD_DEFINE(SourceControlTabs)
OSTREL_HELD_RECORD_DEFINE(GitComparisonTabs)

} // namespace app::window
