/*
 * Helpers for running projections: a stop test based on a shared run counter and a deadline, a
 * writer that feeds a child process, and glob checks for workspace patterns.
 */
#include "app/language/projection_run.hpp"

#include <chrono>

namespace app::language {

ProjectionInterruptState ProjectionInterruptState::begin(std::shared_ptr<const std::atomic<std::uint64_t>> generation,
                                                         base::Instant now)
{
    // Read before the pointer is moved into the result, which would leave it null here.
    std::uint64_t started = generation ? generation->load() : 0;
    return { std::move(generation), started, now + std::chrono::milliseconds(250) };
}

bool projection_interrupt_check(const ProjectionInterruptState& state, base::Instant now)
{
    // Without a counter, only the deadline can stop the run.
    if (state.generation && state.generation->load() != state.started_generation)
        return true;
    return now >= state.deadline;
}

base::Result<void> write_projection_request(std::string request, base::Fd input)
{
    auto written = base::write_all(input.get(), request);
    // Closing comes before the error check, so a child reading to end of input is released even
    // after a failed write.
    input.reset();
    request.clear();
    request.shrink_to_fit();
    if (!written)
        return base::fail(written.error());
    return {};
}

bool has_glob_metacharacters(std::string_view text) { return text.find_first_of("*?[{") != std::string_view::npos; }

std::optional<search::Glob> compile_workspace_glob(std::string_view pattern)
{
    auto glob = search::Glob::compile(pattern, search::GlobCase::Sensitive, search::GlobSyntax::Name);
    if (!glob)
        return std::nullopt;
    return std::move(*glob);
}

} // namespace app::language
