// The marker text of a rich text list item: a bullet by nesting depth, or the item's
// number in decimal or in letters, followed by a space (numbers also by a dot).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ui_base::text {

enum class Numbering : uint8_t { Decimal, UpperLetters, LowerLetters };

// A numbered item: `start` is the list's explicit start (none: counting from 1).
std::string numbered_marker(std::optional<uint32_t> start, uint64_t index, Numbering numbering);
// A bulleted item at nesting depth `depth` (0 for the outermost list).
std::string bullet_marker(uint64_t depth);

} // namespace ui_base::text
