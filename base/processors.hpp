// How many processors this process may run on.
#pragma once

#include <sched.h>

#include <thread>

namespace base {

// The processors of this process's affinity (which a container or `taskset` may narrow),
// else those the machine has; at least one.
inline unsigned usable_processors()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    unsigned count = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? static_cast<unsigned>(CPU_COUNT(&allowed))
                                                                          : std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

} // namespace base
