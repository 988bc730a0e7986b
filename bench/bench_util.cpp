/*
 * Times pieces of code against each other, runs other programs quietly, and makes the input data
 * and result lines that benchmarks need. Paired timing goes through one helper that alternates the
 * order, and its per-pair times are then reduced to medians and, for PairedTimes, to a median of
 * ratios. Programs are started through one spawn helper, and each successful start is followed by
 * a wait so that no child is left unreaped. File contents and sizes come from fixed seeds, so
 * repeated runs work on the same data.
 */
#include "bench/bench_util.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <vector>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

// The clock sums the time of all threads in the process, so only the difference between two calls
// is meaningful.
double cpu_seconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // An even count takes the upper of the two middle values: 1, 2, 3, 4 gives 3, where middle()
    // gives 2.5. There must be at least one value.
    return values[values.size() / 2];
}

double best_of(int runs, const std::function<void()>& body)
{
    // Larger than any real time, so the first run replaces it; with no runs it is returned as is.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        body();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

std::pair<double, double> median_of_pairs(int runs, const std::function<void()>& ours,
                                          const std::function<void()>& theirs)
{
    return median_of_pairs(runs, ours, theirs, [] {});
}

namespace {

// The times of `runs` alternating pairs, ours and theirs by pair.
std::pair<std::vector<double>, std::vector<double>> time_pairs(int runs, const std::function<void()>& ours,
    const std::function<void()>& theirs, const std::function<void()>& before)
{
    auto time = [&](const std::function<void()>& body) {
        // Runs before the clock is read, so its cost stays out of the result.
        before();
        auto start = std::chrono::steady_clock::now();
        body();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        // Even rounds run ours first, odd rounds theirs. Either way each side gains one entry per
        // round, so a[i] and b[i] belong to the same pair.
        if (i % 2 == 0) {
            a.push_back(time(ours));
            b.push_back(time(theirs));
        } else {
            b.push_back(time(theirs));
            a.push_back(time(ours));
        }
    }
    return { a, b };
}

} // namespace

double middle(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

PairedTimes paired_times(int runs, const std::function<void()>& ours, const std::function<void()>& theirs)
{
    return paired_times(runs, ours, theirs, [] {});
}

PairedTimes paired_times(int runs, const std::function<void()>& ours, const std::function<void()>& theirs,
                         const std::function<void()>& before)
{
    auto [a, b] = time_pairs(runs, ours, theirs, before);
    return paired_times(a, b);
}

PairedTimes paired_times(const std::vector<double>& ours, const std::vector<double>& theirs)
{
    std::vector<double> ratios;
    // Pairs whose second time is zero give no ratio, and unmatched entries are ignored. Ours {2,
    // 9} against theirs {1, 3} gives ratios 2 and 3, so 2.5, while the two medians alone would
    // give 5.5 / 2 = 2.75.
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
        if (theirs[i] > 0)
            ratios.push_back(ours[i] / theirs[i]);
    // middle() indexes into its values, so empty lists must not reach it.
    if (ours.empty() || theirs.empty() || ratios.empty())
        return { 0, 0, 0 };
    return { middle(ours), middle(theirs), middle(ratios) };
}

std::pair<double, double> median_of_pairs(int runs, const std::function<void()>& ours,
                                          const std::function<void()>& theirs, const std::function<void()>& before)
{
    auto [a, b] = time_pairs(runs, ours, theirs, before);
    return { middle(a), middle(b) };
}

namespace {

// Starts a program with its output sent to `out` (or /dev/null when -1) and its errors to
// /dev/null; returns its process id, or -1.
pid_t spawn(const std::vector<std::string>& argv, int out, const std::string& cwd)
{
    std::vector<char*> args;
    // The pointers borrow the strings of argv, which must stay alive until the spawn call returns.
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 1 does not inherit close-on-exec, so the child keeps its output
    // while the original descriptor closes.
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int wait_for(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and gives -1, the same value run_quiet returns
    // for a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int run_quiet(const std::vector<std::string>& argv, const std::string& cwd)
{
    pid_t pid = spawn(argv, -1, cwd);
    return pid < 0 ? -1 : wait_for(pid);
}

std::uint64_t run_counting_lines(const std::vector<std::string>& argv)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return 0;
    // The parent's write end is closed straight after this: while it stayed open, read would never
    // report the end of the output.
    pid_t pid = spawn(argv, fds[1], {});
    ::close(fds[1]);
    std::uint64_t lines = 0;
    char buffer[65536];
    ssize_t n;
    // Counts newline characters, so "a\nb" is one line: an unterminated last line is not counted.
    while (pid >= 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            lines += buffer[i] == '\n';
    ::close(fds[0]);
    if (pid >= 0)
        wait_for(pid);
    return lines;
}

bool write_file(const std::string& path, const std::vector<char>& block, std::uint64_t size)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    while (ok && size > 0) {
        // The last write may be shorter than the block: 2.5 MiB from a 1 MiB block goes out as 1,
        // 1 and 0.5. The block must not be empty, or size would never shrink.
        std::size_t n = std::size_t(std::min<std::uint64_t>(size, block.size()));
        ok = ::write(fd, block.data(), n) == ssize_t(n);
        size -= n;
    }
    // close comes first in the condition so that the descriptor is released even after a failed
    // write.
    return ::close(fd) == 0 && ok;
}

std::vector<char> random_block()
{
    std::mt19937_64 random(42);
    std::vector<char> block(1 << 20);
    for (auto& c : block)
        c = char(random());
    return block;
}

bool write_small_file_tree(const std::string& tree, std::uint64_t files)
{
    std::mt19937_64 random(43);
    auto block = random_block();
    for (std::uint64_t i = 0; i < files; ++i) {
        std::string folder = tree + "/d" + std::to_string(i / 1000);
        // File numbers run on across folders, so file 2500 is d2/f2500, and each folder is made
        // just before its first file.
        if (i % 1000 == 0) {
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            if (ec)
                return false;
        }
        // The remainder is 0 to 15360, which gives sizes from 1024 to 16384 bytes. Every file is a
        // prefix of the same block.
        if (!write_file(folder + "/f" + std::to_string(i), block, 1024 + random() % (15 * 1024 + 1)))
            return false;
    }
    return true;
}

bool have_program(const std::string& name)
{
    return run_quiet({ "sh", "-c", "command -v " + name }) == 0;
}

std::optional<int> under_virtual_display(int argc, char** argv, const char* name)
{
    if (std::getenv("OSTREL_BENCH_INNER"))
        return std::nullopt;
    if (!have_program("xvfb-run")) {
        std::printf("bench %s: skipped (no xvfb-run)\n", name);
        return 0;
    }
    // Set before the exec so that the inner run inherits it and returns early above instead of
    // starting another display.
    setenv("OSTREL_BENCH_INNER", "1", 1);
    std::vector<char*> args { const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                              const_cast<char*>("-screen 0 1600x1000x24 -nolisten tcp") };
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    // On success this replaces the process and does not return; the lines below run only when it
    // fails.
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return 1;
}

void report(const std::string& name, double ours, const std::string& tool, double theirs)
{
    std::printf("bench %s: ours %.4f s, %s %.4f s, ratio %.2f\n", name.c_str(), ours, tool.c_str(), theirs,
                theirs > 0 ? ours / theirs : 0.0);
    std::fflush(stdout);
}

void report(const std::string& name, const PairedTimes& times, const std::string& tool)
{
    std::printf("bench %s: ours %.4f s, %s %.4f s, ratio %.2f\n", name.c_str(), times.ours, tool.c_str(), times.theirs,
                times.ratio);
    std::fflush(stdout);
}

void report_goal(const char* name, double ours, double goal)
{
    std::printf("bench %s: ours %.6f s, goal %.6f s, ratio %.3f\n", name, ours, goal, ours / goal);
}

std::string word_text(std::mt19937& rng, std::size_t size, std::span<const char* const> words)
{
    std::string out;
    out.reserve(size + 16);
    // The last word may overshoot and is cut by the resize: size 10 with the single word "return "
    // grows to 14 and ends as "return ret". The list needs at least one non-empty word.
    while (out.size() < size)
        out += words[rng() % words.size()];
    out.resize(size);
    return out;
}

} // namespace bench
