// The window holds these records of the room without seeing their types: they are made and
// dropped here.
#include "app/window/panes/held_records.hpp"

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

void hold_panes_records()
{
    OSTREL_HOLD_ROOM_RECORD(TabDropHover);
    OSTREL_HOLD_ROOM_RECORD(FolderWatches);
    OSTREL_HOLD_ROOM_RECORD(ListingFilters);
    OSTREL_HOLD_ROOM_RECORD(CommandLine);
    OSTREL_HOLD_ROOM_RECORD(WindowQuickView);
    OSTREL_HOLD_ROOM_RECORD(ResultsTabs);
    OSTREL_HOLD_ROOM_RECORD(ResourceMenus);
}

} // namespace app::window
