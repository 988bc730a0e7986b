// The state database's helpers around the shared record reader (base/json_record):
// compact texts and paths as JSON strings. Shared by every record module of app/state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/json_record.hpp"

namespace app::state {

using base::json::expect_tuple;
using base::json::invalid_length;
using base::json::Presence;
using base::json::RecordReader;

// Compact JSON text of a value; fails only for text that is not valid UTF-8.
base::Result<std::string> compact_json(const base::json::Value& value);

// A path as a JSON string; "path contains invalid UTF-8 characters" when it cannot be.
base::Result<base::json::Value> encode_path_text(std::string_view path);

inline constexpr std::string_view invalid_utf8_path_message = "path contains invalid UTF-8 characters";

} // namespace app::state
