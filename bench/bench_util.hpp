// Timing helpers shared by the benchmarks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace bench {

// CPU time of this process, in seconds (frames measure what they cost, not what waits).
double cpu_seconds();
double median(std::vector<double> values);
// The middle value, or the mean of the two middle ones.
double middle(std::vector<double> values);

// Best wall time of `runs` calls, in seconds.
double best_of(int runs, const std::function<void()>& body);
// Runs `ours` and `theirs` back to back `runs` times (alternating which goes first) and
// returns the median time of each: a loaded machine slows both sides of a pair alike.
std::pair<double, double> median_of_pairs(int runs, const std::function<void()>& ours,
                                          const std::function<void()>& theirs);
// The medians of `runs` such pairs, and the median of the pairs' own ratios (ours over
// theirs): the two calls of a pair run back to back under one load, which the two medians
// alone do not keep together when the load swings between pairs.
struct PairedTimes {
    double ours;
    double theirs;
    double ratio;
};
PairedTimes paired_times(int runs, const std::function<void()>& ours, const std::function<void()>& theirs);
// The same of pairs timed by the caller: ours[i] and theirs[i] ran back to back.
PairedTimes paired_times(const std::vector<double>& ours, const std::vector<double>& theirs);
// Both with `before` run untimed ahead of every timed call (clearing an output folder whose
// removal would otherwise be timed).
PairedTimes paired_times(int runs, const std::function<void()>& ours, const std::function<void()>& theirs,
                         const std::function<void()>& before);
std::pair<double, double> median_of_pairs(int runs, const std::function<void()>& ours,
                                          const std::function<void()>& theirs, const std::function<void()>& before);

// Runs a program with its output sent to /dev/null; returns its exit code.
int run_quiet(const std::vector<std::string>& argv, const std::string& cwd = {});
// Runs a program with its output read through a pipe; returns the number of lines it wrote.
std::uint64_t run_counting_lines(const std::vector<std::string>& argv);

bool have_program(const std::string& name);
// Runs this program again under a virtual X server of its own (xvfb-run, 1600×1000) unless
// this is that run: nothing then, and the caller goes on; else the code to exit with (0 when
// there is no xvfb-run, the line saying it was skipped).
std::optional<int> under_virtual_display(int argc, char** argv, const char* name);

// Writes `size` bytes, repeating `block`; false when the file cannot be written.
bool write_file(const std::string& path, const std::vector<char>& block, std::uint64_t size);
// A tree of `files` files of 1–16 KiB in folders of 1000 ("d0/f0" …), pseudo-random
// sizes and bytes from a fixed seed; false when a file cannot be written.
bool write_small_file_tree(const std::string& tree, std::uint64_t files);
// One megabyte of pseudo-random bytes from a fixed seed.
std::vector<char> random_block();
// `size` bytes of the words drawn at random: text that compresses as source files do.
std::string word_text(std::mt19937& rng, std::size_t size, std::span<const char* const> words);

void report(const std::string& name, double ours, const std::string& tool, double theirs);
// The medians of both sides, and the median of the pairs' ratios as the ratio.
void report(const std::string& name, const PairedTimes& times, const std::string& tool);
// "bench NAME: ours …, goal …, ratio …" for a figure measured against a fixed goal.
void report_goal(const char* name, double ours, double goal);

} // namespace bench
