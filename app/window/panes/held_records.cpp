// The window holds these records of the room without seeing their types: they are made and
// dropped here.
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/panes/command_line.hpp"
#include "app/window/panes/drops.hpp"
#include "app/window/panes/folder_watches.hpp"
#include "app/window/panes/listing_filters.hpp"
#include "app/window/panes/quick_view.hpp"
#include "app/window/panes/resource_menus.hpp"
#include "app/window/panes/results.hpp"

namespace app::window {

OSTREL_HELD_RECORD_DEFINE(TabDropHover)
OSTREL_HELD_RECORD_DEFINE(FolderWatches)
OSTREL_HELD_RECORD_DEFINE(ListingFilters)
OSTREL_HELD_RECORD_DEFINE(CommandLine)
OSTREL_HELD_RECORD_DEFINE(WindowQuickView)
OSTREL_HELD_RECORD_DEFINE(ResultsTabs)
OSTREL_HELD_RECORD_DEFINE(ResourceMenus)

} // namespace app::window
