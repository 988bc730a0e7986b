/*
 * Connects the input actions to the application in two steps: their types go into the action
 * registry, and their default keys go into the keymap. The general key list already contains the
 * editor's keys, which carry a narrower context, so one call to init sets up both kinds of input.
 */
#include "ui-base/input/actions.hpp"

#include <string>
#include <utility>

#include "gui/context.hpp"

namespace ui_base::input {

void register_actions(gui::App& app)
{
    // MoveLeft stands for the whole set: once it is registered, a further call changes nothing.
    // Code that registered MoveLeft on its own beforehand would therefore keep the rest out, the
    // Select actions included.
    auto& r = app.action_registry();
    if (r.contains(MoveLeft::action_name))
        return;
    gui::register_actions<MoveLeft, MoveRight, MoveUp, MoveDown, MovePageUp, MovePageDown, MoveHome, MoveEnd,
        MoveToStart, MoveToEnd, MoveToPreviousWord, MoveToNextWord, MoveToStartOfLine, MoveToEndOfLine,
        SelectToStartOfLine, SelectToEndOfLine, SelectToPreviousWordStart, SelectToNextWordEnd, SelectToStart,
        SelectToEnd, SelectAll, AddCursorAbove, AddCursorBelow, Backspace, Delete, DeleteToPreviousWordStart,
        DeleteToNextWordEnd, DeleteToBeginningOfLine, DeleteToEndOfLine, Enter, Escape, Cut, Copy, Paste, Undo, Redo,
        Indent, Outdent, IndentInline, OutdentInline, Search, Replace, ShowCharacterPalette, ActivateToken,
        ToggleCodeActions, ShowCompletions, GoToDefinition, Tab, ShowHover, NextProblem, PreviousProblem, Fold, Unfold>(r);
    // The list widgets register these too; the types are the same.
    if (!r.contains(SelectLeft::action_name))
        gui::register_actions<SelectLeft, SelectRight, SelectUp, SelectDown>(r);
}

std::vector<gui::KeyBinding> key_bindings(gui::SecondaryModifier secondary)
{
    // Only this key follows the modifier passed in; the entries below spelled with ctrl stay the
    // same for either value.
    std::string secondary_enter = secondary == gui::SecondaryModifier::Control ? "ctrl-enter" : "cmd-enter";
    // Enter's flags are secondary, then shift, so one action type serves three keys and its
    // handler tells them apart by value. Some registered actions have no key here, such as
    // GoToDefinition, MoveToStartOfLine and Tab; the tab key itself gives IndentInline. A new
    // action needs an entry both here and in register_actions.
    std::vector<std::pair<std::string, gui::Action>> table = {
        { "left", MoveLeft {} },
        { "right", MoveRight {} },
        { "up", MoveUp {} },
        { "down", MoveDown {} },
        { "pageup", MovePageUp {} },
        { "pagedown", MovePageDown {} },
        { "home", MoveHome {} },
        { "end", MoveEnd {} },
        { "ctrl-home", MoveToStart {} },
        { "ctrl-end", MoveToEnd {} },
        { "ctrl-left", MoveToPreviousWord {} },
        { "ctrl-right", MoveToNextWord {} },
        { "shift-left", SelectLeft {} },
        { "shift-right", SelectRight {} },
        { "shift-up", SelectUp {} },
        { "shift-down", SelectDown {} },
        { "shift-home", SelectToStartOfLine {} },
        { "shift-end", SelectToEndOfLine {} },
        { "alt-shift-left", SelectToPreviousWordStart {} },
        { "ctrl-shift-left", SelectToPreviousWordStart {} },
        { "alt-shift-right", SelectToNextWordEnd {} },
        { "ctrl-shift-right", SelectToNextWordEnd {} },
        { "ctrl-shift-home", SelectToStart {} },
        { "ctrl-shift-end", SelectToEnd {} },
        { "ctrl-a", SelectAll {} },
        { "shift-alt-up", AddCursorAbove {} },
        { "shift-alt-down", AddCursorBelow {} },
        { "backspace", Backspace {} },
        { "shift-backspace", Backspace {} },
        { "delete", Delete {} },
        { "shift-delete", Delete {} },
        { "ctrl-backspace", DeleteToPreviousWordStart {} },
        { "ctrl-delete", DeleteToNextWordEnd {} },
        { "enter", Enter { false, false } },
        { "shift-enter", Enter { false, true } },
        { secondary_enter, Enter { true, false } },
        { "escape", Escape {} },
        { "ctrl-x", Cut {} },
        { "ctrl-c", Copy {} },
        { "ctrl-v", Paste {} },
        { "ctrl-z", Undo {} },
        { "ctrl-y", Redo {} },
        { "ctrl-]", Indent {} },
        { "ctrl-[", Outdent {} },
        { "tab", IndentInline {} },
        { "shift-tab", OutdentInline {} },
        { "ctrl-f", Search {} },
        { "ctrl-h", Replace {} },
        { "ctrl-.", ToggleCodeActions {} },
    };
    std::vector<gui::KeyBinding> out;
    out.reserve(table.size());
    // The reference is not const so that each action can be moved out of the local table.
    for (auto& [keys, action] : table)
        out.push_back(gui::KeyBinding::make(keys, std::move(action), "Input"));
    // The returned vector lives until the loop ends, so its bindings can be moved out. A caller of
    // this function need not add the editor keys again.
    for (auto& b : editor_key_bindings())
        out.push_back(std::move(b));
    return out;
}

// The predicate asks for mode == editor as well as Input, so in other inputs these bindings do not
// match, and f8 or ctrl-space stays free for other uses. "ctrl-k ctrl-i" is a sequence of two
// keystrokes.
std::vector<gui::KeyBinding> editor_key_bindings()
{
    std::vector<std::pair<std::string, gui::Action>> editor = {
        { "ctrl-space", ShowCompletions {} },
        { "ctrl-k ctrl-i", ShowHover {} },
        { "f8", NextProblem {} },
        { "shift-f8", PreviousProblem {} },
        { "ctrl-shift-[", Fold {} },
        { "ctrl-shift-]", Unfold {} },
    };
    std::vector<gui::KeyBinding> out;
    for (auto& [keys, action] : editor)
        out.push_back(gui::KeyBinding::make(keys, std::move(action), "Input && mode == editor"));
    return out;
}

// The registry check in register_actions does not cover the keymap: each call to init hands over
// the bindings again, so call it once per application. The platform's modifier is read at that
// moment.
void init(gui::App& app)
{
    register_actions(app);
    app.keymap().add_bindings(key_bindings(app.platform().secondary_modifier()));
}

} // namespace ui_base::input
