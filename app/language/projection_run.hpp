// Small pieces of projection runs and of the "workspaceContains:" scan: the interrupt check
// a script run installs in the script engine (a newer run, or 250 ms, stops it), the
// writer that feeds a request to an external projection program on a thread of its own,
// and the workspace globs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/io.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "search/glob.hpp"

namespace app::language {

struct ProjectionInterruptState {
    std::shared_ptr<const std::atomic<std::uint64_t>> generation;
    std::uint64_t started_generation { 0 };
    base::Instant deadline;

    // Made as the run begins: its deadline is 250 ms after `now`.
    static ProjectionInterruptState begin(std::shared_ptr<const std::atomic<std::uint64_t>> generation, base::Instant now);
};

// True to interrupt: a newer run superseded this one, or `now` reached the deadline.
bool projection_interrupt_check(const ProjectionInterruptState& state, base::Instant now);

// Writes the whole request into the child's standard input and closes it whatever the
// outcome. A child that exits without reading gives a broken-pipe error (SIGPIPE is ignored
// by the program), which the run reports as "Projection writer failed".
base::Result<void> write_projection_request(std::string request, base::Fd input);

bool has_glob_metacharacters(std::string_view text);
// Case-sensitive; "*" and "?" never cross "/"; none for a pattern that is no glob.
std::optional<search::Glob> compile_workspace_glob(std::string_view pattern);

} // namespace app::language
