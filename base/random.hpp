// Operating-system randomness for tokens and unique names.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace base {

// Fills `out` from getrandom, retrying interrupted calls; stops the program with
// "OS randomness" when the source fails.
void random_bytes(std::span<unsigned char> out);

// 32 random bytes as 64 lower-case hexadecimal digits.
std::string random_token_hex();

// A random version-4 UUID in its canonical form: 36 characters, lower-case hexadecimal digits
// in groups of 8, 4, 4, 4 and 12 separated by hyphens.
std::string random_uuid_v4();

// `count` characters drawn from A-Z, a-z and 0-9, for temporary names.
std::string random_alnum(std::size_t count);

} // namespace base
