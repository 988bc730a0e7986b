// What extensions put into the window, in the program's window under the test platform: a
// thousand file decorations of an extension applied to a listing and drawn (the frame that
// takes the update and the one that draws the rows it changed), and a status bar item updated
// a hundred times, each change applied and drawn in one frame. No other tool draws this window,
// so each line compares with the goal.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/hosts/command_host.hpp"
#include "app/state/workspace.hpp"
#include "app/window/assembly/assembly.hpp"
#include "app/window/core/opening.hpp"
#include "app/window/core/ostrel.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "base/testing/temp_dir.hpp"
#include "bench/bench_util.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/init.hpp"

namespace {

using app::window::Ostrel;
using Value = base::json::Value;
namespace fs = std::filesystem;

struct Figures {
    // Median CPU seconds for one update of all the decorations together with the two frames after
    // it.
    double decorations { 0 };
    double status_change { 0 };
};

// Opens the window on a fresh state file, waits for the listing, then times decorations and status
// changes in turn. Both figures stay zero if the window cannot be opened.
Figures measure()
{
    constexpr std::size_t files = 1000;
    // Declared before the test context, so the folder is removed only after the window and context
    // are gone.
    base::testing::TempDir dir;
    // Symbolic links are resolved once here; the view, the registered root and the item paths all
    // use this one spelling.
    fs::path folder = fs::canonical(dir.path()) / "listing";
    fs::create_directories(folder);
    for (std::size_t i = 0; i < files; ++i)
        std::ofstream(folder / fmt::format("f{:04}.txt", i)) << i;
    gui::TestAppContext cx;
    cx.update([](gui::App& app) { ui_components::init(app); });
    auto workspace = app::state::open_state_db(dir.path() / "settings.json");
    auto session = workspace.borrow()->saved_sessions().begin()->second;
    session.placement = app::state::WindowPlacement { 0, 0, 1920, 1080, false };
    auto handle = cx.update([&](gui::App& app) { return app::window::open_window(workspace, session, app); });
    if (!handle) {
        std::fprintf(stderr, "could not open the window: %s\n", handle.error().chain().c_str());
        return {};
    }
    gui::TestWindow window(cx, *handle);
    window.simulate_resize({ gui::px(1920), gui::px(1080) });
    auto ostrel = *handle->root<ui_base::root::Root>(cx.app())->read(cx.app()).view().downcast<Ostrel>();
    // Nests the window update and the view update, so that fn gets the view, its window and its
    // context together.
    auto in_window = [&](auto fn) {
        (void)handle->update(cx.app(), [&](gui::Window& w, gui::App& app) {
            ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { fn(o, w, c); });
        });
    };
    // Pending tasks run before the draw, so what an event set going is part of the frame.
    auto frame = [&] {
        cx.run_until_parked();
        window.draw();
    };
    // Waits for work on real threads as well as for timers: each round sleeps 2 ms and moves the
    // test clock by 33 ms. It gives up after 2000 rounds, at least 4 seconds of real time, and
    // does not tell the caller.
    auto settle = [&](auto done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            cx.run_until_parked();
            cx.advance_clock(std::chrono::milliseconds(33));
            window.draw();
        }
    };
    in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { o.navigate_folder(0, app::panels::PanelLocation::local(folder), c); });
    // The listing counts as loaded once it holds more than 1000 entries, so 1000 alone would keep
    // the wait going.
    settle([&] {
        const auto* view = const_cast<Ostrel&>(ostrel.read(cx.app())).pane_folder_view(0);
        return view && view->entries && view->entries->size() > files;
    });

    bool told = false;
    // The |= keeps told true when events of other kinds follow the awaited one.
    auto sink = std::make_shared<app::hosts::HostSink>([&](Value event) { told |= event["kind"] == "fileDecorationPaths"; });
    auto send = [&](const Value& event) {
        in_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) { app::window::dispatch_host_window_event(o, 1, sink, event, w, c); });
    };
    Figures out;
    std::vector<double> decorations;
    for (int run = 0; run < 7; ++run) {
        // Cleared before sending, since an answer could arrive while the event is still being
        // dispatched.
        told = false;
        // Each run registers under a new generation, 1 to 7, and its update below carries the same
        // number.
        send(Value { { "kind", "fileDecorations" }, { "handle", 1 }, { "generation", run + 1 }, { "action", "register" },
                     { "roots", Value::array({ folder.string() }) } });
        settle([&] { return told; });
        // The items are built before the clock starts. The badge alternates between B and A from
        // run to run, so each update changes all 1000 files; every second file also asks for
        // propagation.
        Value items = Value::array();
        for (std::size_t i = 0; i < files; ++i)
            items.push_back(Value { { "path", (folder / fmt::format("f{:04}.txt", i)).string() }, { "badge", run % 2 ? "A" : "B" },
                                    { "color", "gitDecoration.modifiedResourceForeground" }, { "tooltip", "changed" },
                                    { "propagate", i % 2 == 0 } });
        Value update { { "kind", "fileDecorations" }, { "handle", 1 }, { "generation", run + 1 }, { "action", "update" },
                       { "items", std::move(items) } };
        // CPU time is taken, so waiting for the processor does not count.
        double start = bench::cpu_seconds();
        send(update);
        frame();
        frame();
        decorations.push_back(bench::cpu_seconds() - start);
    }
    out.decorations = bench::median(decorations);

    std::vector<double> changes;
    for (int i = 0; i < 100; ++i) {
        // The text and the revision differ in each pass, "Indexing 0" with revision 1, then
        // "Indexing 1" with 2, so no update repeats the one before.
        Value value { { "text", fmt::format("Indexing {}", i) }, { "tooltip", "" }, { "alignment", 1 }, { "priority", 0 }, { "severity", 0 },
                      { "busy", true }, { "clickable", true }, { "revision", i + 1 } };
        double start = bench::cpu_seconds();
        send(Value { { "kind", "status" }, { "handle", 1 }, { "value", std::move(value) } });
        frame();
        changes.push_back(bench::cpu_seconds() - start);
        // The clock moves after the measurement is stored, by 10 ms a change and one second over
        // the whole loop.
        cx.advance_clock(std::chrono::milliseconds(10));
    }
    out.status_change = bench::median(changes);
    return out;
}

} // namespace

int main()
{
    // Must come before measure, which opens the window.
    app::window::assemble_window();
    Figures figures = measure();
    // Goals are in seconds like the figures: 8 ms for the decorations and 10 ms for a status
    // change.
    bench::report_goal("extension-file-decorations-1000", figures.decorations, 0.008);
    bench::report_goal("extension-status-item-change", figures.status_change, 0.010);
    std::fflush(stdout);
    return 0;
}
