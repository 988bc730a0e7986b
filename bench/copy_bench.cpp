// bench_copy: the copy engine against `cp -a` on the same file system, for one big file
// and for a tree of many small files. Sizes are configurable:
//   bench_copy [--big-mib N] [--files N] [--dir FOLDER] [--runs N]
// The data lives in a temporary folder under FOLDER (default: the folder of this program,
// inside the build tree on the work disk) and is removed afterwards.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_util.hpp"
#include "core/copy_engine.hpp"
#include "core/removal.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Settings {
    std::uint64_t big_mib { 2048 };
    std::uint64_t files { 100000 };
    fs::path dir { fs::read_symlink("/proc/self/exe").parent_path() };
    // Three, so that one pair caught by a spike of the machine's (the kernel's page clearing
    // after a build freed its memory hits either side for one run) does not decide the line.
    int runs { 3 };
};

// The temporary data, removed also when the run fails.
fs::path g_root;

void die(const std::string& what)
{
    std::fprintf(stderr, "bench copy: %s\n", what.c_str());
    if (!g_root.empty())
        (void)core::remove_entry(g_root);
    std::exit(1);
}

// User and system time of this process (every thread) or of its waited-for children.
double cpu_of(int who)
{
    rusage usage {};
    ::getrusage(who, &usage);
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

double seconds(const std::function<void()>& work)
{
    ::sync(); // both sides start without the other's dirty pages
    auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void cp_a(const fs::path& from, const fs::path& to)
{
    std::string source = from.string(), target = to.string();
    char cp[] = "cp", flag[] = "-a";
    char* argv[] = { cp, flag, source.data(), target.data(), nullptr };
    pid_t pid;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0)
        die("cannot start cp");
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("cp -a failed");
}

void ours(const fs::path& from, const fs::path& folder)
{
    core::CopyOptions options;
    options.copy_permissions = true;
    options.copy_xattrs = true;
    options.copy_on_write = true;
    options.symlinks = core::SymlinkPolicy::AlwaysCopyLink;
    auto result = core::copy_entries({ from }, { folder }, std::nullopt, options, core::new_cancel_flag(),
                                     [](const core::CopyEvent&) {}, {});
    if (!result)
        die("copy failed: " + result.error().text());
}

void remove_tree(const fs::path& path)
{
    if (fs::exists(path) && !core::remove_entry(path))
        die("cannot remove " + path.string());
}

// Paired runs, the order turning every run, medians of each side: a loaded machine slows
// both sides of a pair alike.
// Also the CPU time of each side per file when `files` is set: time spent waiting on a
// loaded machine is not work, and the work is what the ratio of CPU times shows. Those
// copies stay until all runs are done: on ext4 without a journal, a file made within a
// minute of many removals in its block group first passes over each inode number they
// freed, so the side right after a removal would pay for it and the other not.
void compare(const char* name, const fs::path& source, const fs::path& work, int runs, std::uint64_t files = 0)
{
    std::vector<double> by_ours, by_cp, cpu_ours, cpu_cp;
    std::vector<fs::path> kept;
    auto target = [&](const char* side) {
        fs::path path = work / fmt::format("{}-{}", side, files > 0 ? by_ours.size() + by_cp.size() : 0);
        if (files > 0)
            kept.push_back(path);
        return path;
    };
    auto done_with = [&](const fs::path& path) {
        if (files == 0)
            remove_tree(path);
    };
    auto cp_side = [&] {
        fs::path by_cp_path = target("by-cp");
        ::sync();
        double before = cpu_of(RUSAGE_CHILDREN);
        by_cp.push_back(seconds([&] { cp_a(source, by_cp_path); }));
        cpu_cp.push_back(cpu_of(RUSAGE_CHILDREN) - before);
        done_with(by_cp_path);
    };
    auto our_side = [&] {
        fs::path by_us = target("by-us");
        ::sync();
        double before = cpu_of(RUSAGE_SELF);
        by_ours.push_back(seconds([&] { ours(source, by_us); }));
        cpu_ours.push_back(cpu_of(RUSAGE_SELF) - before);
        done_with(by_us);
    };
    for (int run = 0; run < runs; ++run) {
        if (run % 2 == 0) {
            cp_side();
            our_side();
        } else {
            our_side();
            cp_side();
        }
    }
    for (const auto& path : kept)
        remove_tree(path);
    double m_ours = bench::median(by_ours), m_cp = bench::median(by_cp);
    std::printf("bench %s: ours %.3f s, cp -a %.3f s, ratio %.2f\n", name, m_ours, m_cp, m_ours / m_cp);
    if (files > 0) {
        double per_ours = bench::median(cpu_ours) / double(files), per_cp = bench::median(cpu_cp) / double(files);
        std::printf("bench %s-cpu-per-file: ours %.2f us, cp -a %.2f us, ratio %.2f\n", name, per_ours * 1e6,
                    per_cp * 1e6, per_ours / per_cp);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        std::string value = argv[i + 1];
        if (key == "--big-mib")
            settings.big_mib = std::stoull(value);
        else if (key == "--files")
            settings.files = std::stoull(value);
        else if (key == "--dir")
            settings.dir = value;
        else if (key == "--runs")
            settings.runs = std::max(1, std::stoi(value));
        else
            die("unknown option " + key);
    }
    std::string pattern = (settings.dir / "bench-copy-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        die("cannot create a folder under " + settings.dir.string());
    fs::path root = fs::absolute(pattern);
    g_root = root;

    if (settings.big_mib > 0) {
        fs::create_directories(root / "big");
        if (!bench::write_file(root / "big/big.bin", bench::random_block(), settings.big_mib << 20))
            die("cannot write the big file");
        compare("copy-big-file", root / "big/big.bin", root, settings.runs);
        remove_tree(root / "big");
    }
    if (settings.files > 0) {
        fs::path tree = root / "tree";
        if (!bench::write_small_file_tree(tree, settings.files))
            die("cannot write the tree");
        compare("copy-small-files", tree, root, settings.runs, settings.files);
    }
    remove_tree(root);
    return 0;
}
