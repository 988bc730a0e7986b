/*
 * Encodes a location and checks its text before handing it on, so both the JSON value and the
 * compact key text fail with the same path message.
 */
#include "app/state/saved_location.hpp"

#include "app/state/record_reader.hpp"
#include "base/utf8.hpp"

namespace app::state {

namespace {

// Descends through nested objects, checking keys as well as values, and stops at the first invalid
// text.
bool all_text_valid(const base::json::Value& value)
{
    if (value.is_string())
        return base::utf8::is_valid(value.get_ref<const std::string&>());
    if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            if (!base::utf8::is_valid(key) || !all_text_valid(item))
                return false;
        }
    }
    return true;
}

} // namespace

base::Result<base::json::Value> encode_location(const SavedLocation& location)
{
    base::json::Value value = locations::encode(location);
    if (!all_text_valid(value))
        return base::fail(std::string(invalid_utf8_path_message));
    return value;
}

base::Result<std::string> saved_location_json(const SavedLocation& location)
{
    return compact_json(TRY(encode_location(location)));
}

} // namespace app::state
