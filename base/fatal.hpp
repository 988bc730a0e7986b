// Stops the program for an exhausted operating-system resource or a broken invariant.
#pragma once

#include <string_view>

namespace base {

// Writes `message` (and `detail` after ": " when given) to standard error and aborts.
[[noreturn]] void fatal(std::string_view message, std::string_view detail = {});

} // namespace base
