// The actions of the widget base library: overlay confirm and cancel, list selection, the
// window root's focus cycling, number inputs, grid layouts, and the text input's editing
// actions. Key bindings (ui-base/root/init) dispatch them; the widgets handle them.
#pragma once

#include <string_view>

#include "gui/action.hpp"

namespace ui_base::actions {

using Cancel = gui::UnitAction<"ui::Cancel">;
// Carries data, so a key-binding file cannot build it.
struct Confirm {
    // The dispatch name is written out by hand because this action has a field; its neighbours
    // without data pass theirs as the template argument of UnitAction. It shares the "ui::" prefix
    // with Cancel and the list selection actions.
    static constexpr std::string_view action_name = "ui::Confirm";
    // False for the plain key, true when enter is pressed with the platform's secondary modifier.
    // Among the built-in bindings, Combobox and Select use both forms, so their handlers must read
    // this field; Dialog, Popover and ColorPicker bind just Confirm { false }.
    bool secondary { false };
    // Equality covers the payload, so Confirm { false } and Confirm { true } are different actions
    // to code that compares them. A field added later joins the comparison by itself.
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

namespace ui_base::input {

using Backspace = gui::UnitAction<"input::Backspace">;
using Delete = gui::UnitAction<"input::Delete">;
using DeleteToPreviousWordStart = gui::UnitAction<"input::DeleteToPreviousWordStart">;
using DeleteToNextWordEnd = gui::UnitAction<"input::DeleteToNextWordEnd">;
// Carries data, so a key-binding file cannot build it.
struct Enter {
    // The "input::" prefix keeps this apart from Confirm, which the enter key also produces, but
    // in list and overlay contexts rather than in Input.
    static constexpr std::string_view action_name = "input::Enter";
    // Must stay declared before shift, since the bindings fill the fields by position: Enter {
    // true, false } is the secondary enter. Swapping the two declarations would still compile and
    // silently exchange the two keys' meanings.
    bool secondary { false };
    // Set for shift-enter, bound as Enter { false, true }, while plain enter is Enter { false,
    // false }. No built-in binding sets both flags at once.
    bool shift { false };
    // Both flags take part, so the three forms that the Input bindings create compare unequal to
    // one another.
    bool operator==(const Enter&) const = default;
};
using Escape = gui::UnitAction<"input::Escape">;
using MoveUp = gui::UnitAction<"input::MoveUp">;
using MoveDown = gui::UnitAction<"input::MoveDown">;
using MoveLeft = gui::UnitAction<"input::MoveLeft">;
using MoveRight = gui::UnitAction<"input::MoveRight">;
using MovePageUp = gui::UnitAction<"input::MovePageUp">;
using MovePageDown = gui::UnitAction<"input::MovePageDown">;
using IndentInline = gui::UnitAction<"input::IndentInline">;
using OutdentInline = gui::UnitAction<"input::OutdentInline">;
using Indent = gui::UnitAction<"input::Indent">;
using Outdent = gui::UnitAction<"input::Outdent">;
using AddCursorAbove = gui::UnitAction<"input::AddCursorAbove">;
using AddCursorBelow = gui::UnitAction<"input::AddCursorBelow">;
using MoveHome = gui::UnitAction<"input::MoveHome">;
using MoveEnd = gui::UnitAction<"input::MoveEnd">;
using MoveToStart = gui::UnitAction<"input::MoveToStart">;
using MoveToEnd = gui::UnitAction<"input::MoveToEnd">;
using SelectToStart = gui::UnitAction<"input::SelectToStart">;
using SelectToEnd = gui::UnitAction<"input::SelectToEnd">;
using SelectToStartOfLine = gui::UnitAction<"input::SelectToStartOfLine">;
using SelectToEndOfLine = gui::UnitAction<"input::SelectToEndOfLine">;
using SelectToPreviousWordStart = gui::UnitAction<"input::SelectToPreviousWordStart">;
using SelectToNextWordEnd = gui::UnitAction<"input::SelectToNextWordEnd">;
using SelectAll = gui::UnitAction<"input::SelectAll">;
using Copy = gui::UnitAction<"input::Copy">;
using Cut = gui::UnitAction<"input::Cut">;
using Paste = gui::UnitAction<"input::Paste">;
using MoveToPreviousWord = gui::UnitAction<"input::MoveToPreviousWord">;
using MoveToNextWord = gui::UnitAction<"input::MoveToNextWord">;
using Undo = gui::UnitAction<"input::Undo">;
using Redo = gui::UnitAction<"input::Redo">;
using ToggleCodeActions = gui::UnitAction<"input::ToggleCodeActions">;
using Search = gui::UnitAction<"input::Search">;
using Replace = gui::UnitAction<"input::Replace">;
using GoToDefinition = gui::UnitAction<"input::GoToDefinition">;

} // namespace ui_base::input
