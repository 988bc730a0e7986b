// The viewers and the Processes listing: a 10 GiB sparse file opened in the hex view and
// read at its end, a 24-megapixel JPEG decoded for the media viewer against GdkPixbuf alone,
// and one Processes refresh with 2,000 extra processes. The terminal is bench_terminal's.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/panels/processes.hpp"
#include "app/viewers/hex_file.hpp"
#include "app/viewers/media.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "bench/bench_util.hpp"

// Times three app code paths in turn and reports each: reading the end of a huge sparse file,
// decoding a large JPEG, and refreshing the process listing. Each benchmark builds its own input,
// repeats the work and reports medians, so that one slow run does not decide the figure. The hex
// and process figures are reported with a fixed number of seconds, the picture with a GdkPixbuf
// decode of the same bytes. The file benchmarks share one temporary directory, while the process
// benchmark spawns children that it must kill and reap itself.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void hex_bench(const base::testing::TempDir& dir)
{
    auto path = dir / "sparse.bin";
    {
        // Setting the length by ftruncate leaves one large hole, so the file takes almost no disk
        // space and reads back as zeros.
        base::Fd fd(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        if (::ftruncate(fd.get(), static_cast<off_t>(10ull << 30)) != 0)
            return;
    }
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        auto began = Clock::now();
        // Opening is inside the timed part, so each of the five samples covers a new open as well
        // as the read.
        auto opened = app::viewers::open_for_editing(app::panels::PanelLocation::local(path), true,
                                                     app::viewers::Presentation::Auto, {});
        auto& binary = std::get<app::viewers::OpenedBinary>(opened.value());
        // The last window the view reads at the end of the file.
        std::vector<std::uint8_t> window(65536 + 16 * 64);
        // The window is 65536 + 1024 = 66560 bytes, so the read starts at 10737418240 - 66560 =
        // 10737351680 and ends exactly at the end of the file.
        std::uint64_t start = binary.source.length() - window.size();
        if (!binary.source.read_exact_at(start, window))
            return;
        times.push_back(seconds_since(began));
    }
    bench::report_goal("hex open 10 GiB sparse and jump to end", bench::median(times), 0.05);
}

void picture_bench(const base::testing::TempDir& dir)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 6000, 4000);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < 4000; ++y)
        for (int x = 0; x < 6000; ++x) {
            // Rows are stepped by the stride because GdkPixbuf may pad them, while a pixel is
            // always three bytes here (8-bit RGB, no alpha).
            guchar* p = pixels + y * stride + x * 3;
            // The casts keep the low eight bits, so the channels repeat every 256 pixels: x = 300,
            // y = 1 gives 44, 1 and 45. This gives the encoder varied detail instead of one flat
            // colour.
            p[0] = static_cast<guchar>(x), p[1] = static_cast<guchar>(y), p[2] = static_cast<guchar>(x ^ y);
        }
    auto path = (dir / "big.jpg").string();
    gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", nullptr, "quality", "90", nullptr);
    g_object_unref(pixbuf);
    // The JPEG is read into memory once, before timing, so both sides decode the same bytes and
    // neither pays for disk access.
    std::string bytes = base::read_file(path).value();
    auto [ours, theirs] = bench::median_of_pairs(
        5,
        [&] {
            auto image = app::viewers::decode_image(bytes, app::operations::ImageFormat::Jpeg);
            if (!image)
                std::fprintf(stderr, "decode failed\n");
        },
        [&] {
            GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
            gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
            // Closing tells the loader that no more data follows and lets it finish the decode; it
            // has to come before the last reference is dropped.
            gdk_pixbuf_loader_close(loader, nullptr);
            g_object_unref(loader);
        });
    bench::report("picture 24 MP JPEG", ours, "GdkPixbuf alone", theirs);
}

void processes_bench()
{
    std::vector<pid_t> children;
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "120";
    char* argv[] = { sleep_path, seconds, nullptr };
    // The children only sleep, so they add entries to the listing but next to no load. The 120
    // seconds also bound how long they linger if this program dies before killing them.
    for (int i = 0; i < 2000; ++i) {
        pid_t pid = 0;
        if (::posix_spawn(&pid, sleep_path, nullptr, nullptr, argv, environ) != 0)
            break;
        children.push_back(pid);
    }
    // The processor time of a refresh (all its threads, user and kernel) says what the work
    // costs whatever the machine's load does to the wall time.
    auto cpu_seconds = [] {
        // RUSAGE_SELF leaves the sleeping children out. The counters are running totals, so a
        // caller subtracts two readings; 2 s and 500000 us read as 2.5.
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        return seconds(usage.ru_utime) + seconds(usage.ru_stime);
    };
    std::size_t listed = 0;
    // A new listing's columns, and then every column shown (the io counters read too).
    auto refreshes = [&](app::panels::IoCounters io) {
        // This first snapshot starts without a source and is not timed. It supplies the source
        // that the timed refreshes carry on from.
        auto snapshot = app::panels::collect_process_snapshot(std::nullopt, base::Instant::steady_now(), {}, io);
        std::optional<app::panels::ProcessSource> source = std::move(snapshot.source);
        std::vector<double> times;
        std::vector<double> cpu;
        for (int i = 0; i < 11; ++i) {
            double cpu_before = cpu_seconds();
            auto began = Clock::now();
            auto next = app::panels::collect_process_snapshot(std::move(source), base::Instant::steady_now(), {}, io);
            auto rows = app::panels::process_rows(next.entries);
            times.push_back(seconds_since(began));
            cpu.push_back(cpu_seconds() - cpu_before);
            listed = rows.rows.size();
            // The source was moved into the call above, so the one handed back must be stored
            // before the next round uses it.
            source = std::move(next.source);
        }
        return std::pair { bench::median(times), bench::median(cpu) };
    };
    auto shown = app::panels::new_processes_listing();
    // The counters are read here only if a new listing's columns need them, so this run costs what
    // a user sees by default.
    auto [fresh, fresh_cpu] = refreshes(app::panels::listing_needs_io_counters(shown) ? app::panels::IoCounters::Read
                                                                                       : app::panels::IoCounters::Skip);
    auto [every, every_cpu] = refreshes(app::panels::IoCounters::Read);
    std::fprintf(stderr, "bench processes: %.6f s of processor time per refresh (median), %.6f s with every column\n",
                 fresh_cpu, every_cpu);
    // All children are signalled before the first wait, so they end side by side; the waits then
    // collect them so that no zombies remain.
    for (pid_t pid : children)
        ::kill(pid, SIGKILL);
    for (pid_t pid : children)
        ::waitpid(pid, nullptr, 0);
    // Fewer rows than spawned children means the refresh did not cover them all, so the timings
    // would describe a smaller listing.
    if (listed < children.size())
        std::fprintf(stderr, "bench processes: listed %zu processes\n", listed);
    bench::report_goal("processes refresh with 2000 processes", fresh, 0.02);
    bench::report_goal("processes refresh with 2000 processes, every column", every, 0.02);
}

} // namespace

// Every benchmark, or only those named on the command line ("hex", "picture", "processes"),
// for a re-measure of one on a quiet moment.
int main(int argc, char** argv)
{
    auto wanted = [&](std::string_view name) {
        // With no arguments everything runs; with "hex picture" the process benchmark is skipped.
        // Comparing through string_view compares the text, not the pointers.
        if (argc < 2)
            return true;
        for (int i = 1; i < argc; ++i)
            if (name == argv[i])
                return true;
        return false;
    };
    base::testing::TempDir dir;
    if (wanted("hex"))
        hex_bench(dir);
    if (wanted("picture"))
        picture_bench(dir);
    if (wanted("processes"))
        processes_bench();
    return 0;
}
