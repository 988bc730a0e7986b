// Stopping a listed process without ever signalling a stranger: the process is held by a
// pidfd before its start time is read again and compared with the listed one, and the
// signal goes through that pidfd. A process id that was reused meanwhile has another
// start time and is left alone. The Processes panel and its stop question share this.
#pragma once

#include <cstdint>
#include <optional>

#include "base/result.hpp"

namespace app::prompts {

struct ListedProcess {
    std::uint32_t pid { 0 };
    std::uint64_t start_time { 0 }; // clock ticks after boot, /proc/<pid>/stat field 22; 0: unknown
};

// At least 2, with a start time, and not this program (`own_pid` 0: this process).
bool process_may_be_stopped(const ListedProcess& process, std::uint32_t own_pid = 0);

// The process table as this program reads it: the start time of a running process
// (field 22 of /proc/<pid>/stat), none when there is no such process or it has exited.
std::optional<std::uint64_t> process_start_time(std::uint32_t pid);

// SIGTERM, or SIGKILL with `force`. The messages, in the order of the checks: "This
// process cannot be stopped from Ostrel", "The process has already exited", "The process
// has changed. Refresh the list and try again.", "Could not stop the process. It may have
// exited or require additional permissions."
base::Result<void> stop_listed_process(const ListedProcess& process, bool force, std::uint32_t own_pid = 0);

} // namespace app::prompts
