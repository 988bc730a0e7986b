// `cat` of 3 million short lines (about 22 MB) through the terminal pane of the program's own
// window, against the same file through `st` (Debian's `stterm`) of the same grid size on a
// virtual X server. Ours: a `cat` in the pane's terminal while the window draws its frames
// (on the test platform, each frame's repaint of its damage into the window's image, as GTK
// would), timed from the start of `cat` to its end, and the longest frame while it runs.
// Theirs: `st -e cat FILE` from exec to its exit, the start of st included. Then 100 MiB of
// longer lines through the emulator alone (the reader thread and the screen read every 16 ms,
// no window) against a bare libvterm loop and against st. `bench_terminal pane` runs only
// the first.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/commands/actions.hpp"
#include "app/commands/keybindings.hpp"
#include "app/state/workspace.hpp"
#include "app/window/assembly/assembly.hpp"
#include "app/window/core/opening.hpp"
#include "app/window/core/ostrel.hpp"
#include "app/window/viewers/terminal.hpp"
#include "base/testing/temp_dir.hpp"
#include "bench/bench_util.hpp"
#include "bench/window_bench.hpp"
#include "gui/assets.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/init.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using app::window::Ostrel;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct PaneRun {
    double seconds { 0 };
    double longest_frame { 0 };
    int rows { 0 };
    int columns { 0 };
};

PaneRun pane_run(const std::string& file)
{
    base::testing::TempDir dir;
    gui::TestAppContext cx;
    cx.update([](gui::App& app) {
        app.set_asset_source(std::make_shared<gui::EmbeddedAssets>(ui_components::icon_assets()));
        ui_components::init(app);
        for (auto& call : app::commands::key_binding_calls("/nonexistent/keybindings.json", stderr))
            app.bind_keys(std::move(call));
        app::commands::register_command_actions(app.action_registry());
    });
    auto workspace = app::state::open_state_db(dir.path() / "settings.json");
    auto session = workspace.borrow()->saved_sessions().begin()->second;
    session.placement = app::state::WindowPlacement { 0, 0, 1600, 1000, false };
    auto handle = cx.update([&](gui::App& app) { return app::window::open_window(workspace, session, app); });
    if (!handle) {
        std::fprintf(stderr, "could not open the window: %s\n", handle.error().chain().c_str());
        return {};
    }
    cx.run_until_parked();
    gui::TestWindow window(cx, *handle);
    window.simulate_resize({ gui::px(1600), gui::px(1000) }, 1);
    auto ostrel = *handle->root<ui_base::root::Root>(cx.app())->read(cx.app()).view().downcast<Ostrel>();
    auto with = [&](auto fn) { ostrel.update(cx.app(), [&](Ostrel& o, gui::Context<Ostrel>& c) { fn(o, c); }); };
    // The pane first takes its grid size with a shell that waits, so that `cat` writes into
    // the grid the pane shows from its first line on.
    app::terminal::ShellStart start { 1, "/", { { "shell", "/bin/sh" }, { "args", nlohmann::json::array({ "-c", "read go; exec cat \"$0\"", file }) } },
                                      "", {}, std::vector<std::string> { "PATH=/usr/bin:/bin" } };
    auto spawned = app::terminal::TerminalSession::spawn(start);
    if (!spawned) {
        std::fprintf(stderr, "could not start cat: %s\n", spawned.error().chain().c_str());
        return {};
    }
    with([&](Ostrel& o, gui::Context<Ostrel>& c) {
        o.terminals.sessions.push_back(std::move(*spawned));
        o.terminals.selected = 0;
        app::window::set_terminal_shown(o, true);
        c.notify();
    });
    app::terminal::TerminalSession* term = nullptr;
    with([&](Ostrel& o, gui::Context<Ostrel>&) { term = o.terminals.sessions[0].get(); });
    for (int i = 0; i < 10; ++i) {
        cx.advance_clock(std::chrono::milliseconds(16));
        cx.run_until_parked();
        window.draw();
    }
    (void)window.update([](gui::Window& w, gui::App&) { w.set_keeps_element_records(false); });
    window.draw();
    gui::Bitmap screen = window.render();
    PaneRun run;
    std::tie(run.rows, run.columns) = term->size();
    auto began = Clock::now();
    (void)term->write("\r");
    while (!term->exited()) {
        auto frame = Clock::now();
        cx.advance_clock(std::chrono::milliseconds(16));
        cx.run_until_parked();
        window.draw();
        bench::repaint_damage(window, screen);
        double spent = seconds_since(frame);
        run.longest_frame = std::max(run.longest_frame, spent);
        // The rest of a 60 Hz frame goes to the reader, as a real display's frame clock leaves
        // it; the end of `cat` ends the wait, so that its end is timed as st's exit is, not up
        // to a frame late.
        if (spent < 0.016)
            (void)term->exit_notice().recv_for(std::chrono::duration<double>(0.016 - spent));
    }
    run.seconds = seconds_since(began);
    return run;
}

// st ends at the end of the output either way: by its child's exit (status 0), or, when its
// read of the pseudo-terminal comes first, by that read's failure (status 1 and this message).
// Both are a whole run; any other end is not.
double st_run(const std::string& file, int rows, int columns)
{
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0)
        return -1;
    std::string geometry = std::to_string(columns) + "x" + std::to_string(rows);
    auto began = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(errors[1], 2);
        ::execlp("st", "st", "-g", geometry.c_str(), "-e", "cat", file.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(errors[1]);
    if (pid < 0) {
        ::close(errors[0]);
        return -1;
    }
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            said.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    int status = 0;
    ::waitpid(pid, &status, 0);
    double took = seconds_since(began);
    ::close(errors[0]);
    if (!WIFEXITED(status))
        return -1;
    if (WEXITSTATUS(status) == 0 || (WEXITSTATUS(status) == 1 && said.ends_with("couldn't read from shell: Input/output error\n")))
        return took;
    return -1;
}

// Ours: the whole terminal (reader thread, integration scan, emulator); a "UI" thread draws
// every 16 ms under the emulator lock and keeps the longest draw.
double terminal_run(const std::string& file, double& longest_draw)
{
    app::terminal::ShellStart start { 1, "/", { { "shell", "/bin/cat" }, { "args", nlohmann::json::array({ file }) } }, "", {},
                                      std::vector<std::string> { "PATH=/usr/bin:/bin" } };
    auto began = Clock::now();
    auto session = app::terminal::TerminalSession::spawn(start).value();
    session->resize(50, 200);
    std::atomic<bool> done { false };
    // Where the cells read go, so that the read is not optimised away.
    std::atomic<std::size_t> seen { 0 };
    std::thread ui([&] {
        while (!done) {
            auto frame = Clock::now();
            std::size_t cells = session->with_screen([](const app::terminal::TerminalScreen& t) {
                std::size_t n = 0;
                for (int r = 0; r < t.rows(); ++r)
                    for (int c = 0; c < t.columns(); ++c)
                        n += t.cell(r, c).ch != U' ';
                return n;
            });
            seen.fetch_add(cells, std::memory_order_relaxed);
            longest_draw = std::max(longest_draw, seconds_since(frame));
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    });
    session->exit_notice().recv();
    double took = seconds_since(began);
    done = true;
    ui.join();
    return took;
}

// Theirs: a pseudo-terminal read and fed to libvterm's screen, nothing else.
double bare_vterm_run(const std::string& file)
{
    auto began = Clock::now();
    int master = -1;
    winsize size {};
    size.ws_row = 50;
    size.ws_col = 200;
    pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        ::execl("/bin/cat", "cat", file.c_str(), nullptr);
        ::_exit(127);
    }
    VTerm* vt = vterm_new(50, 200);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        vterm_input_write(vt, buffer, static_cast<std::size_t>(n));
    }
    ::waitpid(child, nullptr, 0);
    ::close(master);
    vterm_free(vt);
    return seconds_since(began);
}

// The emulator without the window, against libvterm's own screen and against st.
void emulator_bench(const base::testing::TempDir& dir)
{
    // 100 MiB of text lines of varying length.
    std::string block;
    for (int i = 0; block.size() < (1u << 20); ++i)
        block += "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 120), 'x') + "\n";
    auto path = (dir.path() / "text.txt").string();
    if (!bench::write_file(path, std::vector<char>(block.begin(), block.end()), 100ull << 20))
        return;
    double longest = 0;
    // As in the pane: ours and st back to back, the order turning every pair, and the ratio the
    // median of the pairs' own. The bare loop, four times slower and far from either, follows
    // the first three pairs and is paired with their run of ours.
    std::vector<double> ours, bare, st;
    for (int i = 0; i < 7; ++i) {
        if (i % 2) {
            st.push_back(st_run(path, 50, 200));
            ours.push_back(terminal_run(path, longest));
        } else {
            ours.push_back(terminal_run(path, longest));
            st.push_back(st_run(path, 50, 200));
        }
        if (st.back() < 0) {
            std::puts("bench terminal cat 100 MiB: st did not run");
            return;
        }
        if (i < 3)
            bare.push_back(bare_vterm_run(path));
    }
    bench::report("terminal cat 100 MiB, emulator alone",
                  bench::paired_times(std::vector<double>(ours.begin(), ours.begin() + 3), bare), "bare libvterm loop");
    bench::report("terminal cat 100 MiB, emulator alone", bench::paired_times(ours, st), "st");
    bench::report_goal("terminal longest screen read during cat 100 MiB", longest, 0.016);
}

} // namespace

int main(int argc, char** argv)
{
    app::window::assemble_window();
    if (!bench::have_program("st")) {
        std::puts("bench terminal cat: skipped (no st; install stterm)");
        return 0;
    }
    if (auto code = bench::under_virtual_display(argc, argv, "terminal cat"))
        return *code;
    base::testing::TempDir dir;
    std::string text;
    for (int i = 1; i <= 3'000'000; ++i)
        text += std::to_string(i) + "\n";
    auto path = (dir.path() / "lines.txt").string();
    if (!bench::write_file(path, std::vector<char>(text.begin(), text.end()), text.size()))
        return 1;
    std::vector<double> ours, theirs;
    double longest = 0;
    // A flood through a pseudo-terminal takes the kernel's time mostly, which on a shared
    // machine doubles and halves within minutes for both sides: fifteen pairs, the order
    // turning every pair, and the ratio the median of the pairs' own, so that each side is held
    // against the other in the same minute and not against its own luck in another (a pair
    // also swings with where the host puts the processors that `cat` and the kernel's tty
    // worker share their cache lines on: with seven, one median in eight fell on a bad minute).
    int rows = 0, columns = 0;
    for (int i = 0; i < 15; ++i) {
        double st = 0;
        if (i % 2 == 1)
            st = st_run(path, rows, columns);
        PaneRun run = pane_run(path);
        if (run.rows == 0)
            return 1;
        rows = run.rows;
        columns = run.columns;
        if (i % 2 == 0)
            st = st_run(path, rows, columns);
        if (st < 0) {
            std::puts("bench terminal cat: st did not run");
            return 1;
        }
        ours.push_back(run.seconds);
        theirs.push_back(st);
        longest = std::max(longest, run.longest_frame);
    }
    bench::report("terminal cat 3M lines in the pane", bench::paired_times(ours, theirs), "st");
    bench::report_goal("terminal longest frame during cat", longest, 0.016);
    if (argc < 2 || std::string_view(argv[1]) != "pane")
        emulator_bench(dir);
    return 0;
}
