// The actions of text inputs: the 51 `input::…` actions and the four `ui::Select…` actions
// the input answers, their registration with the application's action registry, and the
// default key bindings of the key context "Input".
#pragma once

#include <string_view>
#include <vector>

#include "gui/action.hpp"
#include "gui/keymap.hpp"

namespace gui {
class App;
}

namespace ui_base::input {

using MoveLeft = gui::UnitAction<"input::MoveLeft">;
using MoveRight = gui::UnitAction<"input::MoveRight">;
using MoveUp = gui::UnitAction<"input::MoveUp">;
using MoveDown = gui::UnitAction<"input::MoveDown">;
using MovePageUp = gui::UnitAction<"input::MovePageUp">;
using MovePageDown = gui::UnitAction<"input::MovePageDown">;
using MoveHome = gui::UnitAction<"input::MoveHome">;
using MoveEnd = gui::UnitAction<"input::MoveEnd">;
using MoveToStart = gui::UnitAction<"input::MoveToStart">;
using MoveToEnd = gui::UnitAction<"input::MoveToEnd">;
using MoveToPreviousWord = gui::UnitAction<"input::MoveToPreviousWord">;
using MoveToNextWord = gui::UnitAction<"input::MoveToNextWord">;
using MoveToStartOfLine = gui::UnitAction<"input::MoveToStartOfLine">;
using MoveToEndOfLine = gui::UnitAction<"input::MoveToEndOfLine">;
using SelectLeft = gui::UnitAction<"ui::SelectLeft">;
using SelectRight = gui::UnitAction<"ui::SelectRight">;
using SelectUp = gui::UnitAction<"ui::SelectUp">;
using SelectDown = gui::UnitAction<"ui::SelectDown">;
using SelectToStartOfLine = gui::UnitAction<"input::SelectToStartOfLine">;
using SelectToEndOfLine = gui::UnitAction<"input::SelectToEndOfLine">;
using SelectToPreviousWordStart = gui::UnitAction<"input::SelectToPreviousWordStart">;
using SelectToNextWordEnd = gui::UnitAction<"input::SelectToNextWordEnd">;
using SelectToStart = gui::UnitAction<"input::SelectToStart">;
using SelectToEnd = gui::UnitAction<"input::SelectToEnd">;
using SelectAll = gui::UnitAction<"input::SelectAll">;
using AddCursorAbove = gui::UnitAction<"input::AddCursorAbove">;
using AddCursorBelow = gui::UnitAction<"input::AddCursorBelow">;
using Backspace = gui::UnitAction<"input::Backspace">;
using Delete = gui::UnitAction<"input::Delete">;
using DeleteToPreviousWordStart = gui::UnitAction<"input::DeleteToPreviousWordStart">;
using DeleteToNextWordEnd = gui::UnitAction<"input::DeleteToNextWordEnd">;
using DeleteToBeginningOfLine = gui::UnitAction<"input::DeleteToBeginningOfLine">;
using DeleteToEndOfLine = gui::UnitAction<"input::DeleteToEndOfLine">;
// Carries its two flags, so a key-binding file cannot build it.
struct Enter {
    static constexpr std::string_view action_name = "input::Enter";
    bool secondary { false };
    bool shift { false };
    bool operator==(const Enter&) const = default;
};
using Escape = gui::UnitAction<"input::Escape">;
using Cut = gui::UnitAction<"input::Cut">;
using Copy = gui::UnitAction<"input::Copy">;
using Paste = gui::UnitAction<"input::Paste">;
using Undo = gui::UnitAction<"input::Undo">;
using Redo = gui::UnitAction<"input::Redo">;
using Indent = gui::UnitAction<"input::Indent">;
using Outdent = gui::UnitAction<"input::Outdent">;
using IndentInline = gui::UnitAction<"input::IndentInline">;
using OutdentInline = gui::UnitAction<"input::OutdentInline">;
using Search = gui::UnitAction<"input::Search">;
using Replace = gui::UnitAction<"input::Replace">;
using ShowCharacterPalette = gui::UnitAction<"input::ShowCharacterPalette">;
using ActivateToken = gui::UnitAction<"input::ActivateToken">;
using ToggleCodeActions = gui::UnitAction<"input::ToggleCodeActions">;
using ShowCompletions = gui::UnitAction<"input::ShowCompletions">;
using GoToDefinition = gui::UnitAction<"input::GoToDefinition">;
// The code editor's hover at the caret and its steps from problem to problem.
using ShowHover = gui::UnitAction<"input::ShowHover">;
using NextProblem = gui::UnitAction<"input::NextProblem">;
using PreviousProblem = gui::UnitAction<"input::PreviousProblem">;
// The code editor's folds from the keyboard: the innermost range around the caret.
using Fold = gui::UnitAction<"input::Fold">;
using Unfold = gui::UnitAction<"input::Unfold">;
using Tab = gui::UnitAction<"input::Tab">;

// Registers every action above with the application's registry.
void register_actions(gui::App& app);

// The default bindings of the key context "Input"; the secondary Enter follows the
// platform's secondary modifier.
std::vector<gui::KeyBinding> key_bindings(gui::SecondaryModifier secondary);

// The code editor's own keys: the completion list, the hover at the caret, the steps from
// problem to problem and folding (part of `key_bindings`; the component library adds them on its own).
std::vector<gui::KeyBinding> editor_key_bindings();

// Both of the above, for applications and tests that set up inputs on their own.
void init(gui::App& app);

} // namespace ui_base::input
