/*
 * Reports a last message, then aborts without running destructors.
 */
#include "base/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace base {

void fatal(std::string_view message, std::string_view detail)
{
    // The precisions bound the reads, since a string_view need not end in NUL.
    if (detail.empty())
        std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
    else
        std::fprintf(stderr, "%.*s: %.*s\n", int(message.size()), message.data(), int(detail.size()), detail.data());
    std::fflush(stderr);
    std::abort();
}

} // namespace base
