// Stopping a process from the Processes panel without ever signalling a stranger: the
// process is opened as a pidfd, its start time is read again and compared with the one
// the panel listed, and the signal goes through the pidfd. A process id that was reused
// meanwhile has another start time and is left alone.
#pragma once

#include <cstdint>
#include <optional>
#include <sys/types.h>

#include "base/result.hpp"

namespace app::commands {

struct ProcessIdentity {
    std::uint32_t pid { 0 };
    std::optional<std::uint64_t> start_time {}; // clock ticks after boot, /proc/<pid>/stat field 22
};

// At least 2, with a start time, and not this program.
bool process_may_be_stopped(const ProcessIdentity& process);

// Field 22 of /proc/<pid>/stat; none when the process is gone.
std::optional<std::uint64_t> process_start_time(std::uint32_t pid);

enum class StopForce : bool { No, Yes };

// SIGTERM, or SIGKILL with force. Fails with "The process has already ended" when it is
// gone or its start time differs.
base::Result<void> stop_process(const ProcessIdentity& process, StopForce force);

} // namespace app::commands
