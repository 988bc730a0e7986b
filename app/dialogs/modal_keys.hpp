// The keys of the open modal surface as the window key handler routes them: Escape and
// Enter for every kind, the list keys of the palette, option pick and quick pick, the
// panel menu's highlight and Jump To's match steps, the button focus of the external
// change and conflict questions, and Find Files' result moves. What needs the window
// (running a command, opening a result) comes back as a `KeyOutcome`.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/dialogs/modal_state.hpp"
#include "app/dialogs/panel_menu.hpp"

namespace app::dialogs {

enum class ModalKey : std::uint8_t { Escape, Enter, Up, Down, Home, End, PageUp, PageDown, Left, Right, Tab, ShiftTab, Space };

struct KeyPress {
    ModalKey key;
    bool control { false };
    bool shift { false };
    bool alt { false };
    bool platform { false };
    bool any_modifier() const { return control || shift || alt || platform; }
};

// Sizes of what the views show now.
struct ModalLists {
    std::size_t palette_rows { 0 };
    std::size_t option_rows { 0 };
    const std::vector<PanelMenuItem>* menu { nullptr };
    std::size_t jump_matches { 0 };
    std::size_t find_results { 0 };
};

struct KeyOutcome {
    enum class Kind : std::uint8_t {
        Ignored,       // not the surface's key
        Handled,       // the surface changed itself
        Accept,        // run the window's accept of the open state
        AcceptMenuRow, // accept the highlighted panel-menu row in the current tab
        JumpStep,      // `value`: 1 next, 2 previous
        JumpOpen,      // Enter in Jump To
        OpenResult,    // open Find Files' selected result
        MoveResult,    // Find Files: `value` 1 down, 2 up
    } kind { Kind::Ignored };
    std::size_t value { 0 };
    bool new_tab { false }; // AcceptMenuRow with Shift or the platform key held
};

KeyOutcome handle_modal_key(ModalSurface& surface, KeyPress press, const ModalLists& lists);

} // namespace app::dialogs
