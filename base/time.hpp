// Instants on a monotonic clock and their durations. The UI platform supplies its clock
// (virtual under the test platform); models below the UI keep deadlines in them.
#pragma once

#include <chrono>
#include <compare>

namespace base {

using Duration = std::chrono::nanoseconds;

struct Instant {
    Duration since_origin {};

    constexpr auto operator<=>(const Instant&) const = default;
    constexpr Instant operator+(Duration d) const { return { since_origin + d }; }
    constexpr Instant operator-(Duration d) const { return { since_origin - d }; }
    constexpr Duration operator-(Instant o) const { return since_origin - o.since_origin; }
    constexpr Instant& operator+=(Duration d) { return since_origin += d, *this; }

    // The steady clock of the process, for code that runs outside any platform.
    static Instant steady_now()
    {
        return { std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch()) };
    }
};

} // namespace base
