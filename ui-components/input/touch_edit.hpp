// Touch selection of inputs: a finger on an input selects the word under it and drags the
// selection; two handles at its ends move either end, and a small edit menu (Cut, Copy,
// Paste, Select All) beside the selection edits the input. `Input` keeps one `TouchMemory`
// per state, feeds it the touch and pointer events its frame sees, and draws the handles
// (the window text selection's handle painter) and the menu as a layer above the window.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.hpp"
#include "gui/input.hpp"
#include "ui-base/input/state.hpp"
#include "ui-base/selection/text_selection.hpp"

namespace ui_components::input {

using ui_base::text_selection::HandleKind;

// The touch selection of one input, kept across frames.
struct TouchMemory {
    std::optional<::text::ByteRange> range; // the selection the controls are shown for
    std::optional<HandleKind> dragged;
    bool menu_visible { false };
    bool touching { false }; // a touch that began on the input is under way
    // From the finger to the centre of the dragged handle's caret, fixed when the drag
    // starts: the caret, not the finger beneath it, follows the drag.
    gui::Point<gui::Pixels> drag_offset {};
};

// One entry of the edit menu: its label key and what it does to the input.
enum class TouchEditAction { Cut, Copy, Paste, SelectAll };
struct TouchEditItem {
    std::string key; // "Input.Cut", …
    TouchEditAction action { TouchEditAction::Cut };
};

// What the menu offers for an input in this state.
template <typename M>
std::vector<TouchEditItem> touch_edit_items(const ui_base::input::state::InputBaseState<M>& state);

// The frame's share of the touch: a touch that begins, moves or ends over the input and a
// mouse press, which ends the touch selection. True when the event was taken.
template <typename M>
bool touch_event(const std::shared_ptr<TouchMemory>& memory,
    const gui::Entity<ui_base::input::state::InputBaseState<M>>& state, const gui::PlatformInput& event, bool over,
    gui::Window& window, gui::App& app);

// The handles and the edit menu ("input-touch-selection") while a touch selection is active
// and still the input's primary selection; nothing otherwise.
template <typename M>
std::vector<gui::AnyElement> touch_controls(const std::shared_ptr<TouchMemory>& memory,
    const gui::Entity<ui_base::input::state::InputBaseState<M>>& state, gui::Window& window, gui::App& app);

} // namespace ui_components::input
