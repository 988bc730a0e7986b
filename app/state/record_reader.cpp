/*
 * Writes JSON values as compact text, and makes a path a JSON string only after checking its
 * UTF-8, so failure gives the path message.
 */
#include "app/state/record_reader.hpp"

#include "base/utf8.hpp"

namespace app::state {

base::Result<std::string> compact_json(const base::json::Value& value)
{
    return base::json::write(value, base::json::Style::Compact);
}

base::Result<base::json::Value> encode_path_text(std::string_view path)
{
    if (!base::utf8::is_valid(path))
        return base::fail(std::string(invalid_utf8_path_message));
    return base::json::Value(std::string(path));
}

} // namespace app::state
