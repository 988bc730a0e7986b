// The window holds these records of the room without seeing their types: they are made and
// dropped here.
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

OSTREL_HELD_RECORD_DEFINE(WindowWebviews)
OSTREL_HELD_RECORD_DEFINE(OutputWindow)
OSTREL_HELD_RECORD_DEFINE(WindowStatusItems)
OSTREL_HELD_RECORD_DEFINE(WindowExtensions)
OSTREL_HELD_RECORD_DEFINE(InstalledExtensions)
OSTREL_HELD_RECORD_DEFINE(MarketplaceWindow)
OSTREL_HELD_RECORD_DEFINE(WindowExtensionUpdates)
OSTREL_HELD_RECORD_DEFINE(WindowDesktopUpdates)
OSTREL_HELD_RECORD_DEFINE(NodeRuntimesWindow)
OSTREL_HELD_RECORD_DEFINE(ViewTitleMenu)

} // namespace app::window
