// Base64 text (RFC 4648, the standard alphabet with "+" and "/") decoded strictly: padding to a
// multiple of four, no whitespace, and the unused bits of the last group zero, so that one
// byte string has exactly one accepted text.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace base {

// The padded text of `bytes`.
std::string encode_base64(std::string_view bytes);

// "Invalid base64 text" for anything else.
Result<std::string> decode_base64(std::string_view text);

} // namespace base
