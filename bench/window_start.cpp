// The window's start-up and its idle cost, on a virtual X server.
//
// Start: from exec to the first painted frame of the real `ostrel` (a home folder of 100
// entries, the profile of an earlier run), against a minimal GTK 3 program that opens one window and
// paints one rectangle: the floor of this machine. Both are watched the same way: the
// window titled "Ostrel" is found and its centre pixel read until it is no longer the
// unpainted black. Idle: the CPU time `ostrel` uses over 10 s while nothing changes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/temp_dir.hpp"
#include "bench/bench_util.hpp"

namespace {

using bench::median;

using Clock = std::chrono::steady_clock;

std::optional<Window> find_named(Display* display, Window root, const char* name)
{
    Window parent_return, root_return;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root_return, &parent_return, &children, &count))
        return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* title = nullptr;
        if (XFetchName(display, children[i], &title) && title) {
            if (std::strcmp(title, name) == 0)
                found = children[i];
            XFree(title);
        }
        if (!found)
            found = find_named(display, children[i], name);
    }
    if (children)
        XFree(children);
    return found;
}

bool painted(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    XImage* image = XGetImage(display, window, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return false;
    unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return (pixel & 0xffffff) != 0;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

struct Started {
    pid_t pid;
    double seconds;
};

// Starts `argv` with `env` and waits for its first painted frame.
std::optional<Started> start_and_wait(Display* display, const std::vector<std::string>& argv,
                                      const std::vector<std::string>& env)
{
    // The window of the program stopped before may still be there while the server has not
    // yet seen its client go: taken for the new one's, it made a start of a millisecond.
    Window root = DefaultRootWindow(display);
    for (auto gone = Clock::now(); find_named(display, root, "Ostrel") && Clock::now() - gone < std::chrono::seconds(5);)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        for (const auto& e : env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    while (Clock::now() - start < std::chrono::seconds(20)) {
        if (auto window = find_named(display, root, "Ostrel"); window && painted(display, *window))
            return Started { pid, std::chrono::duration<double>(Clock::now() - start).count() };
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

double cpu_seconds_of(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name in parentheses; utime and stime are the 14th and 15th.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15)
            stime = std::stoul(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char** argv)
{
    if (auto code = bench::under_virtual_display(argc, argv, "window-start"))
        return *code;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::puts("bench window-start: skipped (no display)");
        return 0;
    }
    XSetErrorHandler(ignore_errors);

    base::testing::TempDir dir;
    auto home = dir.path() / "home";
    for (int i = 0; i < 100; ++i)
        dir.write("home/entry-" + std::to_string(i) + (i % 10 == 0 ? "/inside.txt" : ".txt"), "x");
    std::vector<std::string> env { "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                   "XDG_CACHE_HOME=" + (home / ".cache").string(), "NO_AT_BRIDGE=1" };

    // The ordinary start: the profile (settings, state database, session) exists from the
    // run before; the one-time creation of a new profile is left out by a first, unmeasured run.
    if (auto first = start_and_wait(display, { OSTREL_BINARY }, env))
        stop(first->pid);
    // Other builds named on the command line start in the same rounds, so that a change is
    // compared with the build before it at the same load.
    std::vector<std::string> others(argv + 1, argv + argc);
    // Each round starts every program once; the order turns from round to round, so that none
    // is always the one started right after another (whose exit may still load the machine).
    // The swing of one start on a busy machine is large: 21 rounds keep the medians steady.
    std::vector<std::string> programs { OSTREL_GTK_FLOOR, OSTREL_BINARY };
    programs.insert(programs.end(), others.begin(), others.end());
    std::vector<std::vector<double>> runs(programs.size());
    constexpr int rounds = 21;
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < programs.size(); ++k) {
            size_t i = (k + static_cast<size_t>(round)) % programs.size();
            if (auto started = start_and_wait(display, { programs[i] }, env)) {
                runs[i].push_back(started->seconds);
                stop(started->pid);
            }
        }
    const std::vector<double>& floor_runs = runs[0];
    const std::vector<double>& ours_runs = runs[1];
    if (ours_runs.empty() || floor_runs.empty()) {
        std::puts("bench window-start: no painted window seen");
        return 1;
    }
    bench::report("window-start", median(ours_runs), "minimal GTK 3 window", median(floor_runs));
    for (size_t i = 0; i < others.size(); ++i)
        if (!runs[2 + i].empty())
            bench::report("window-start " + others[i], median(runs[2 + i]), "minimal GTK 3 window",
                          median(floor_runs));

    // Idle: nothing changes for 10 s after the window settled.
    auto idle = start_and_wait(display, { OSTREL_BINARY }, env);
    if (!idle)
        return 1;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double before = cpu_seconds_of(idle->pid);
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    double used = cpu_seconds_of(idle->pid) - before;
    double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    stop(idle->pid);
    // CPU seconds per second of wall time, against the goal of 1 % of one core.
    bench::report("idle-window-cpu-per-second", used / elapsed, "goal of 1% of a core", 0.01);
    XCloseDisplay(display);
    return 0;
}
