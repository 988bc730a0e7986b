// The actions of the widget base library: overlay confirm and cancel, list selection, the
// window root's focus cycling, number inputs, grid layouts, and the text input's editing
// actions. Key bindings (ui-base/root/init) dispatch them; the widgets handle them.
#pragma once

#include <string_view>

#include "gui/action.hpp"
#include "ui-base/input/actions.hpp"

namespace ui_base::actions {

using Cancel = gui::UnitAction<"ui::Cancel">;
// Carries data, so a key-binding file cannot build it.
struct Confirm {
    static constexpr std::string_view action_name = "ui::Confirm";
    bool secondary { false };
    bool operator==(const Confirm&) const = default;
};
using SelectUp = gui::UnitAction<"ui::SelectUp">;
using SelectDown = gui::UnitAction<"ui::SelectDown">;
using SelectLeft = gui::UnitAction<"ui::SelectLeft">;
using SelectRight = gui::UnitAction<"ui::SelectRight">;
using SelectNextColumn = gui::UnitAction<"ui::SelectNextColumn">;
using SelectPrevColumn = gui::UnitAction<"ui::SelectPrevColumn">;

using Tab = gui::UnitAction<"root::Tab">;
using TabPrev = gui::UnitAction<"root::TabPrev">;

using Increment = gui::UnitAction<"number_input::Increment">;
using Decrement = gui::UnitAction<"number_input::Decrement">;

using GridMoveLeft = gui::UnitAction<"grid_layout::MoveLeft">;
using GridMoveRight = gui::UnitAction<"grid_layout::MoveRight">;
using GridMoveUp = gui::UnitAction<"grid_layout::MoveUp">;
using GridMoveDown = gui::UnitAction<"grid_layout::MoveDown">;
using GridShrinkWidth = gui::UnitAction<"grid_layout::ShrinkWidth">;
using GridGrowWidth = gui::UnitAction<"grid_layout::GrowWidth">;
using GridShrinkHeight = gui::UnitAction<"grid_layout::ShrinkHeight">;
using GridGrowHeight = gui::UnitAction<"grid_layout::GrowHeight">;
using GridSelectNextItem = gui::UnitAction<"grid_layout::SelectNextItem">;
using GridSelectPreviousItem = gui::UnitAction<"grid_layout::SelectPreviousItem">;

} // namespace ui_base::actions

// The text input's actions live with the input (ui-base/input/actions).
