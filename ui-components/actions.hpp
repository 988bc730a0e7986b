// The actions the component library defines for its lists, menus and popovers; views only
// register handlers for them, and the library's key bindings dispatch them.
#pragma once

#include "gui/action.hpp"

namespace ui_components::actions {

struct Confirm {
    static constexpr std::string_view action_name = "ui::Confirm";
    bool secondary { false };
    bool operator==(const Confirm&) const = default;
};
using Cancel = gui::UnitAction<"ui::Cancel">;
using SelectUp = gui::UnitAction<"ui::SelectUp">;
using SelectDown = gui::UnitAction<"ui::SelectDown">;
using SelectLeft = gui::UnitAction<"ui::SelectLeft">;
using SelectRight = gui::UnitAction<"ui::SelectRight">;

} // namespace ui_components::actions
