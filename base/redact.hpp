// Secrets out of texts that a user sees or a log keeps: error messages often quote the address
// they failed on, and an address may carry a password ("ftp://user:password@host") or a
// signed query ("…?X-Amz-Signature=…"). The notices and the application log pass every text
// through here.
#pragma once

#include <string>
#include <string_view>

namespace base {

inline constexpr std::string_view redacted_secret = "***";

// The text with the password of every URL's user part and the values of query parameters that
// carry credentials (password, token, signature and the like) replaced by "***". Everything
// else, the user name and host included, stays as it was.
std::string redact_secrets(std::string_view text);

} // namespace base
