// Timing helpers shared by the benchmarks.
#pragma once

#include <chrono>
#include <functional>
#include <utility>
#include <string>
#include <vector>

namespace bench {

// CPU time of this process, in seconds (frames measure what they cost, not what waits).
double cpu_seconds();
double median(std::vector<double> values);

// Best wall time of `runs` calls, in seconds.
double best_of(int runs, const std::function<void()>& body);
// Runs `ours` and `theirs` back to back `runs` times (alternating which goes first) and
// returns the median time of each: a loaded machine slows both sides of a pair alike.
std::pair<double, double> median_of_pairs(int runs, const std::function<void()>& ours,
                                          const std::function<void()>& theirs);

// Runs a program with its output sent to /dev/null; returns its exit code.
int run_quiet(const std::vector<std::string>& argv, const std::string& cwd = {});

bool have_program(const std::string& name);

void report(const std::string& name, double ours, const std::string& tool, double theirs);

} // namespace bench
