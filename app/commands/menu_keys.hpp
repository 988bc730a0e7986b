// The pure parts of the window's key handling in the panel menu: the Jump To matches of a
// search text over a listing, and moving the Go To menu's selection among its selectable
// rows. The window key listener uses them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "app/panels/listing.hpp"

namespace app::commands {

enum class JumpSyntax : bool { Literal, Regex };

// Indexes of the entries whose name matches (case-insensitively; the parent entry never),
// with two or more ordered folders first, then by lower-cased name, then position. An
// empty or blank text, or a pattern that does not compile, matches nothing.
std::vector<std::size_t> jump_to_matches(std::string_view text, JumpSyntax syntax,
                                         const std::vector<panels::FolderEntry>& entries);

enum class MenuKey : std::uint8_t { Up, Down, Tab, ShiftTab, Home, PageUp, End, PageDown };

// The new position among `selectable` rows (by count) from `current` (none: the first);
// Up, Down, Tab and Shift+Tab wrap. None when there is no selectable row.
std::optional<std::size_t> menu_selection_step(std::size_t selectable, std::optional<std::size_t> current, MenuKey key);

} // namespace app::commands
