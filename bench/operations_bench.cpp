// bench_operations: file operations started the way the window starts them (a job, its
// worker, the frame and wake-up pump on this thread standing in for the UI thread), end to end,
// against the tool a user would otherwise run:
//   F5 of many small files and of one big file against `cp -a`, F8 of many entries
//   against `gio trash` of the same entries.
//   bench_operations [--files N] [--big-mib N] [--trash N] [--dir FOLDER] [--runs N]
// N rounds of every comparison (default 1; the small files a multiple of four, at least four;
// the big file eight at least); see `compare_copy`.
// Data lives in a temporary folder under FOLDER (default /tmp) and is removed afterwards;
// the trash is that of a temporary home inside it, so nothing reaches the user's trash.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "app/operations/jobs.hpp"
#include "bench/bench_util.hpp"
#include "core/copy_engine.hpp"
#include "core/removal.hpp"

namespace {

namespace fs = std::filesystem;

struct Settings {
    std::uint64_t files { 100000 };
    std::uint64_t big_mib { 2048 };
    std::uint64_t trash { 10000 };
    fs::path dir { "/tmp" };
    int runs { 1 };
};

fs::path g_root;

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "bench operations: %s\n", what.c_str());
    if (!g_root.empty())
        (void)core::remove_entry(g_root);
    std::exit(1);
}

void remove_tree(const fs::path& path)
{
    if (fs::exists(path) && !core::remove_entry(path))
        die("cannot remove " + path.string());
}

// The window's side: wakes on every message of the operation's channel and pumps.
// With `prepare`, the worker asks before each change and the window answers each
// question the moment it arrives (with nothing, as without language connections).
void run_like_the_window(app::operations::Job job, bool prepare = false)
{
    struct Wake {
        std::mutex mutex;
        std::condition_variable cv;
        bool woken { false };
    };
    auto wake = std::make_shared<Wake>();
    std::optional<app::operations::RunningOperation> slot;
    app::operations::StartOptions options;
    options.prepare_changes = prepare;
    options.wake = [wake] {
        std::lock_guard lock(wake->mutex);
        wake->woken = true;
        wake->cv.notify_one();
    };
    if (auto started = app::operations::start_job(slot, std::move(job), options); !started)
        die(started.error().message());
    for (;;) {
        auto drained = app::operations::pump_operation(*slot, {}, false);
        if (drained.question_opened)
            die("unexpected conflict question");
        if (drained.outcome) {
            auto report = app::operations::report_outcome(slot->kind, *drained.outcome, false);
            if (report.notice)
                die(report.notice->title + ": " + report.notice->text);
            return;
        }
        // A frame every 33 ms, and at once when the worker asks or ends.
        std::unique_lock lock(wake->mutex);
        wake->cv.wait_for(lock, std::chrono::milliseconds(33), [&] { return wake->woken; });
        wake->woken = false;
    }
}

core::CopyOptions like_cp_a()
{
    core::CopyOptions options;
    options.copy_permissions = true;
    options.copy_xattrs = true;
    options.copy_on_write = true;
    options.symlinks = core::SymlinkPolicy::AlwaysCopyLink;
    return options;
}

// Three sides: cp -a, the copy engine called directly, and the same copy started as the
// window starts it. A round runs each side once, into an emptied folder after a sync, so
// that no side meets the dirty pages another left. The window and the engine run back to
// back in every round, each first in half of them, and cp -a runs before the two or after
// them in turns. Each line's ratio is the median of the rounds' own ratios: the sides of
// one round share one load, which the medians of each side alone do not keep together
// when the disk's load swings between rounds. The second line is what the window adds.
void compare_copy(const char* name, const fs::path& source, const fs::path& work, int runs)
{
    enum Side { Cp, Engine, Window };
    static constexpr Side orders[4][3] = {
        { Cp, Engine, Window }, { Window, Engine, Cp }, { Engine, Window, Cp }, { Cp, Window, Engine }
    };
    fs::path target = work / "copy-target";
    std::vector<double> by_window, by_engine, by_cp, window_to_engine, window_to_cp;
    auto side = [&](Side which) {
        remove_tree(target);
        fs::create_directories(target);
        ::sync();
        return bench::best_of(1, [&] {
            if (which == Cp) {
                if (bench::run_quiet({ "cp", "-a", source.string(), target.string() + "/" }) != 0)
                    die("cp -a failed");
            } else if (which == Engine) {
                auto copied = core::copy_entries({ source }, { target }, std::nullopt, like_cp_a(),
                                                 core::new_cancel_flag(), [](const core::CopyEvent&) {}, {});
                if (!copied)
                    die("copy failed: " + copied.error().text());
            } else {
                run_like_the_window(app::operations::CopyJob { { source }, target, like_cp_a() });
            }
        });
    };
    for (int run = 0; run < runs; ++run) {
        double took[3] {};
        for (Side which : orders[run % 4])
            took[which] = side(which);
        by_cp.push_back(took[Cp]);
        by_engine.push_back(took[Engine]);
        by_window.push_back(took[Window]);
        window_to_cp.push_back(took[Window] / took[Cp]);
        window_to_engine.push_back(took[Window] / took[Engine]);
    }
    remove_tree(target);
    double window = bench::middle(by_window);
    bench::report(name, { window, bench::middle(by_cp), bench::middle(window_to_cp) }, "cp -a");
    bench::report(std::string(name) + "-window-vs-engine", { window, bench::middle(by_engine), bench::middle(window_to_engine) },
                  "engine alone");
}

std::vector<fs::path> make_entries(const fs::path& folder, std::uint64_t count)
{
    fs::create_directories(folder);
    std::vector<fs::path> entries;
    for (std::uint64_t i = 0; i < count; ++i) {
        entries.push_back(folder / fmt::format("entry-{}.txt", i));
        if (!bench::write_file(entries.back(), std::vector<char>(64, 'x'), 64))
            die("cannot write " + entries.back().string());
    }
    return entries;
}

// Each side trashes fresh entries into an empty trash (a name already in the trash costs
// GLib another try); the order turns every run and the median of each side counts. A third
// side trashes the same in this process without the window, to tell the window's share
// from GIO's.
void compare_trash(const char* name, const fs::path& root, std::uint64_t count, int runs, bool prepare)
{
    std::vector<double> by_ours, by_gio, by_direct;
    auto gio_side = [&] {
        auto entries = make_entries(root / "for-gio", count);
        std::vector<std::string> argv { "gio", "trash" };
        for (const auto& e : entries)
            argv.push_back(e.string());
        ::sync();
        by_gio.push_back(bench::best_of(1, [&] {
            if (bench::run_quiet(argv) != 0)
                die("gio trash failed");
        }));
        remove_tree(root / "home/.local/share/Trash");
    };
    auto direct_side = [&] {
        auto entries = make_entries(root / "for-direct", count);
        ::sync();
        by_direct.push_back(bench::best_of(1, [&] {
            for (const auto& e : entries)
                if (!core::trash_entry(e))
                    die("trash failed");
        }));
        remove_tree(root / "home/.local/share/Trash");
    };
    auto our_side = [&] {
        auto entries = make_entries(root / "for-us", count);
        ::sync();
        by_ours.push_back(bench::best_of(1, [&] {
            run_like_the_window(app::operations::TrashJob { entries }, prepare);
        }));
        remove_tree(root / "home/.local/share/Trash");
    };
    std::function<void()> sides[] = { gio_side, our_side, direct_side };
    for (int run = 0; run < runs; ++run)
        for (int i = 0; i < 3; ++i)
            sides[(run + i) % 3]();
    double ours = bench::median(by_ours);
    bench::report(name, ours, "gio trash", bench::median(by_gio));
    if (!prepare)
        bench::report(std::string(name) + "-window-vs-direct", ours, "trash loop alone", bench::median(by_direct));
}

} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        std::string value = argv[i + 1];
        if (key == "--files")
            settings.files = std::stoull(value);
        else if (key == "--big-mib")
            settings.big_mib = std::stoull(value);
        else if (key == "--trash")
            settings.trash = std::stoull(value);
        else if (key == "--dir")
            settings.dir = value;
        else if (key == "--runs")
            settings.runs = std::max(1, std::stoi(value));
        else
            die("unknown option " + key);
    }
    std::string pattern = (settings.dir / "bench-operations-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        die("cannot create a folder under " + settings.dir.string());
    fs::path root = fs::absolute(pattern);
    g_root = root;
    // Our trash and gio's are the home trash of a home on the same file system as the
    // entries (GLib reads HOME once, before anything here asks it).
    fs::create_directories(root / "home");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");

    if (settings.files > 0) {
        fs::path tree = root / "tree";
        if (!bench::write_small_file_tree(tree, settings.files))
            die("cannot write the tree");
        // A copy of many small files is the kernel's work, and beside a build or another
        // program's deletions one such copy, of either side, now and then waits seconds on
        // the disk (the window's worker does the engine's work and no more): four rounds at
        // least, each order of the sides as often, so that no one round decides a line.
        compare_copy("f5-small-files", tree, root, (std::max(settings.runs, 4) + 3) / 4 * 4);
        remove_tree(tree);
    }
    if (settings.big_mib > 0) {
        fs::create_directories(root / "big");
        if (!bench::write_file(root / "big/big.bin", bench::random_block(), settings.big_mib << 20))
            die("cannot write the big file");
        // A copy of the big file takes under a second while the page cache holds it, and one
        // such copy swings by a tenth between rounds for either side, far more while another
        // program fills the disk: eight rounds at least, each order of the sides twice, so
        // that a median, not one sample, stands for each line.
        compare_copy("f5-big-file", root / "big/big.bin", root, std::max(settings.runs, 8));
        remove_tree(root / "big");
    }
    if (settings.trash > 0) {
        compare_trash("f8-trash-entries", root, settings.trash, settings.runs, false);
        // The same with a question before each entry: the round trip to the UI thread.
        compare_trash("f8-trash-entries-asking", root, settings.trash, settings.runs, true);
    }
    remove_tree(root);
    return 0;
}
