// bench_git: the Git engine against the git command line on repositories made here:
// the status read of a work tree with 100,000 tracked files and 1,000 changes against
// `git status --porcelain=v2`, and the comparison rows of a 10,000-line change against
// `git diff` to /dev/null.
//   bench_git [--scale F] [--dir FOLDER] [--runs N]
// --scale shrinks the file count (1 is the full size). Data lives under FOLDER (default:
// the folder of this program) and is removed afterwards, unless OSTREL_BENCH_KEEP is set
// (for profiling the repositories afterwards).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "app/git/comparison.hpp"
#include "app/git/repository.hpp"
#include "bench/bench_util.hpp"

namespace {

namespace fs = std::filesystem;

fs::path g_root;

void die(const std::string& what)
{
    std::fprintf(stderr, "bench git: %s\n", what.c_str());
    std::error_code ec;
    if (!g_root.empty())
        fs::remove_all(g_root, ec);
    std::exit(1);
}

void git(const fs::path& repo, std::vector<std::string> args)
{
    args.insert(args.begin(), { "git", "-C", repo.string() });
    if (bench::run_quiet(args) != 0)
        die("git " + args[3] + " failed");
}

void write(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        die("cannot write " + file.string());
}

} // namespace

int main(int argc, char** argv)
{
    double scale = 1;
    int runs = 7;
    fs::path dir = fs::path(argv[0]).parent_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--scale")
            scale = std::atof(argv[i + 1]);
        else if (flag == "--dir")
            dir = argv[i + 1];
        else if (flag == "--runs")
            runs = std::atoi(argv[i + 1]);
    }
    if (!bench::have_program("git"))
        die("git is missing");
    g_root = fs::absolute(dir) / "bench-git-data";
    fs::remove_all(g_root);
    fs::create_directories(g_root / "home");
    g_root = fs::canonical(g_root);
    // Both sides read the same configuration: none but the repository's own.
    ::setenv("HOME", (g_root / "home").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_AUTHOR_NAME", "Bench", 1);
    ::setenv("GIT_AUTHOR_EMAIL", "bench@example.com", 1);
    ::setenv("GIT_COMMITTER_NAME", "Bench", 1);
    ::setenv("GIT_COMMITTER_EMAIL", "bench@example.com", 1);

    // Status: 100,000 tracked files in folders of 1,000, then 1,000 of them changed.
    std::size_t files = std::max<std::size_t>(1000, std::size_t(100'000 * scale));
    fs::path repo = g_root / "status";
    fs::create_directories(repo);
    git(repo, { "init", "-q", "-b", "main" });
    // No background gc packing objects (and using CPU) while the two sides are timed.
    git(repo, { "config", "gc.auto", "0" });
    for (std::size_t i = 0; i < files; ++i) {
        fs::path folder = repo / fmt::format("d{:03}", i / 1000);
        if (i % 1000 == 0)
            fs::create_directories(folder);
        write(folder / fmt::format("f{:05}.txt", i), fmt::format("file {}\n", i));
    }
    git(repo, { "add", "." });
    git(repo, { "commit", "-q", "-m", "files" });
    for (std::size_t i = 0; i < files; i += files / 1000)
        write(repo / fmt::format("d{:03}", i / 1000) / fmt::format("f{:05}.txt", i), fmt::format("changed {}\n", i));
    git(repo, { "status", "--porcelain=v2" }); // both sides start from a refreshed index
    std::size_t changes = 0;
    auto [ours, theirs] = bench::median_of_pairs(
        runs,
        [&] {
            auto status = app::git::open_repository_status(repo);
            if (!status)
                die(status.error().chain());
            changes = status->changes.size();
        },
        [&] {
            if (bench::run_quiet({ "git", "-C", repo.string(), "status", "--porcelain=v2" }) != 0)
                die("git status failed");
        });
    if (changes != 1000)
        die(fmt::format("status read {} changes, not 1000", changes));
    bench::report(fmt::format("git-status-{}-files", files), ours, "git status --porcelain=v2", theirs);

    // A 10,000-line change: every line of a 10,000-line file rewritten.
    fs::path diff_repo = g_root / "diff";
    fs::create_directories(diff_repo);
    git(diff_repo, { "init", "-q", "-b", "main" });
    git(diff_repo, { "config", "gc.auto", "0" });
    std::string before;
    std::string after;
    for (int i = 0; i < 10'000; ++i) {
        before += fmt::format("line {} of the file as it was committed\n", i);
        after += fmt::format("line {} of the file as it reads now\n", i);
    }
    write(diff_repo / "big.txt", before);
    git(diff_repo, { "add", "." });
    git(diff_repo, { "commit", "-q", "-m", "big" });
    write(diff_repo / "big.txt", after);
    git(diff_repo, { "status", "--porcelain=v2" });
    std::size_t rows = 0;
    auto [diff_ours, diff_theirs] = bench::median_of_pairs(
        runs,
        [&] {
            auto outcome = app::git::run_git_comparison(app::git::SavedChanges { "big.txt" }, diff_repo, {});
            auto* ready = std::get_if<app::git::ComparisonReady>(&outcome.result);
            if (!ready)
                die("the comparison failed");
            rows = ready->comparison->rows.size();
        },
        [&] {
            if (bench::run_quiet({ "git", "-C", diff_repo.string(), "diff", "--", "big.txt" }) != 0)
                die("git diff failed");
        });
    if (rows < 20'000)
        die(fmt::format("the comparison has {} rows", rows));
    bench::report("git-diff-10000-lines", diff_ours, "git diff", diff_theirs);
    std::error_code ec;
    if (!std::getenv("OSTREL_BENCH_KEEP"))
        fs::remove_all(g_root, ec);
    return 0;
}
