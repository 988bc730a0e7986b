// The window holds these records of the room without seeing their types: they are made and
// dropped here.
#include "app/window/extensions/held_records.hpp"

#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/extensions/desktop_updates.hpp"
#include "app/window/extensions/extension_updates.hpp"
#include "app/window/extensions/extensions.hpp"
#include "app/window/extensions/installed_extensions.hpp"
#include "app/window/extensions/marketplace.hpp"
#include "app/window/extensions/node_ui.hpp"
#include "app/window/extensions/output.hpp"
#include "app/window/extensions/status_items.hpp"
#include "app/window/extensions/view_title_menus.hpp"
#include "app/window/extensions/webviews.hpp"

namespace app::window {

// Constructing and destroying a record needs its complete type, which is why the header of each
// type named here is included above, while the window's own header can do without them. A new
// record type of this room needs both its include and its own line in this list. The lines take no
// arguments beyond the type, so a record starts out without outside data.
void hold_extensions_records()
{
    OSTREL_HOLD_ROOM_RECORD(WindowWebviews);
    OSTREL_HOLD_ROOM_RECORD(OutputWindow);
    OSTREL_HOLD_ROOM_RECORD(WindowStatusItems);
    OSTREL_HOLD_ROOM_RECORD(WindowExtensions);
    OSTREL_HOLD_ROOM_RECORD(InstalledExtensions);
    OSTREL_HOLD_ROOM_RECORD(MarketplaceWindow);
    OSTREL_HOLD_ROOM_RECORD(WindowExtensionUpdates);
    OSTREL_HOLD_ROOM_RECORD(WindowDesktopUpdates);
    OSTREL_HOLD_ROOM_RECORD(NodeRuntimesWindow);
    OSTREL_HOLD_ROOM_RECORD(ViewTitleMenu);
}

} // namespace app::window
