/*
 * Maps the flat cursor record to JSON and back. The JSON form nests line and character in a
 * "position" object, so decoding goes through a small helper record and encoding rebuilds the
 * nesting. Field names and their order must agree in both directions.
 */
#include "app/state/cursor_position.hpp"

#include "app/state/record_reader.hpp"

namespace app::state {

namespace {

// Exists only for the nested object of the stored form; CursorPosition itself holds the two
// numbers directly.
struct Position {
    std::uint32_t line { 0 };
    std::uint32_t character { 0 };
};

base::Result<void> decode(const base::json::Node& node, Position& out)
{
    auto record = TRY(RecordReader::open(node, "Position", 2));
    TRY(record.field(0, "line", out.line));
    TRY(record.field(1, "character", out.character));
    return {};
}

} // namespace

base::Result<void> decode(const base::json::Node& node, CursorPosition& out)
{
    auto record = TRY(RecordReader::open(node, "CursorPosition", 3));
    Position position;
    TRY(record.field(0, "position", position));
    TRY(record.field(1, "scroll_x", out.scroll_x));
    TRY(record.field(2, "scroll_y", out.scroll_y));
    // Copied after the three fields were read, so a failed decode leaves line and character of the
    // target as they were, though a scroll value may have changed.
    out.line = position.line;
    out.character = position.character;
    return {};
}

base::json::Value encode(const CursorPosition& position)
{
    base::json::Value out = base::json::Value::object();
    out["position"] = base::json::Value::object();
    out["position"]["line"] = position.line;
    out["position"]["character"] = position.character;
    out["scroll_x"] = base::json::from_f32(position.scroll_x);
    out["scroll_y"] = position.scroll_y;
    return out;
}

std::string cursor_position_json(const CursorPosition& position)
{
    // Only numbers: writing cannot fail.
    return *compact_json(encode(position));
}

base::Result<CursorPosition> read_cursor_position(std::string_view text)
{
    return base::json::read<CursorPosition>(text);
}

} // namespace app::state
