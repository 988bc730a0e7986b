// The one start-up call of the component library: theme registry and theme, the window state
// plug-in with its layers (notifications, tooltips, the fallback menu, the window border), the
// base library's own start-up, and the component key bindings. The application bootstrap calls
// it once, before it registers its own bindings and before any window opens.
#pragma once

#include <string_view>
#include <vector>

#include "gui/action.hpp"
#include "gui/keymap.hpp"

namespace gui {
class App;
}

namespace ui_components {

void init(gui::App& app);

namespace actions {
using SelectFirst = gui::UnitAction<"ui::SelectFirst">;
using SelectLast = gui::UnitAction<"ui::SelectLast">;
using SelectPageUp = gui::UnitAction<"ui::SelectPageUp">;
using SelectPageDown = gui::UnitAction<"ui::SelectPageDown">;
} // namespace actions

namespace diff {
using ScrollUp = gui::UnitAction<"diff::ScrollUp">;
using ScrollDown = gui::UnitAction<"diff::ScrollDown">;
using ScrollLeft = gui::UnitAction<"diff::ScrollLeft">;
using ScrollRight = gui::UnitAction<"diff::ScrollRight">;
using PageUp = gui::UnitAction<"diff::PageUp">;
using PageDown = gui::UnitAction<"diff::PageDown">;
using First = gui::UnitAction<"diff::First">;
using Last = gui::UnitAction<"diff::Last">;
using ExtendUp = gui::UnitAction<"diff::ExtendUp">;
using ExtendDown = gui::UnitAction<"diff::ExtendDown">;
} // namespace diff

// The component key bindings, group by group in registration order (the desktop-notification
// handler is registered between "Carousel" and "AppMenuBar").
struct ComponentKeyGroup {
    std::string_view context;
    std::vector<gui::KeyBinding> bindings;
};
std::vector<ComponentKeyGroup> component_key_groups(gui::SecondaryModifier secondary);

} // namespace ui_components
