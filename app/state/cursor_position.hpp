// The remembered caret and scroll offsets of an editor, stored as compact JSON in
// the `cursors` table and inside draft tabs of window sessions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace app::state {

struct CursorPosition {
    std::uint32_t line { 0 }; // zero-based, LF-separated rows
    std::uint32_t character { 0 }; // zero-based, in UTF-16 code units
    double scroll_y { 0 };
    float scroll_x { 0 };
    bool operator==(const CursorPosition&) const = default;
};

base::Result<void> decode(const base::json::Node& node, CursorPosition& out);
base::json::Value encode(const CursorPosition& position);

// {"position":{"line":…,"character":…},"scroll_x":…,"scroll_y":…}
std::string cursor_position_json(const CursorPosition& position);
base::Result<CursorPosition> read_cursor_position(std::string_view text);

} // namespace app::state
