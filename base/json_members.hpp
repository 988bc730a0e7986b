// Members of a JSON object read loosely, for messages whose optional members may be of any
// type: the member when it has that type (an integer that is not negative for the unsigned
// one), else none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace base::json {

std::optional<std::string> string_member(const Value& object, std::string_view name);
std::optional<std::uint64_t> unsigned_member(const Value& object, std::string_view name);

} // namespace base::json
