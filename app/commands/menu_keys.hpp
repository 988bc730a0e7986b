// The pure part of the window's key handling in the panel menu: moving the Go To menu's
// selection among its selectable rows. (Jump To's matches are `dialogs::JumpMatcher`.)
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include <cstdint>

namespace app::commands {

enum class MenuKey : std::uint8_t { Up, Down, Tab, ShiftTab, Home, PageUp, End, PageDown };

// The new position among `selectable` rows (by count) from `current` (none: the first);
// Up, Down, Tab and Shift+Tab wrap. None when there is no selectable row.
std::optional<std::size_t> menu_selection_step(std::size_t selectable, std::optional<std::size_t> current, MenuKey key);

} // namespace app::commands
