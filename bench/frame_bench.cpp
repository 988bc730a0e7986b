// Frames of the program's own window under the test platform: the window object with its
// root and layers, both panes in the details presentation over folders of 100,000 entries
// (each pane a view of its own, as the program draws them), the bottom bar, at 1920×1080
// scale 1 and 1600×1000 scale 2. Measures the CPU time of one frame (render, layout, paint,
// the damaged region, and the repaint of that region into the window's image, as GTK would)
// for: scrolling a page in both panes, a hover change (the pointer from one toolbar button
// to the next), a caret blink in the command
// palette's field, and a progress report of a running copy. No other tool draws this
// window, so each line compares with the goal.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/actions.hpp"
#include "app/commands/keybindings.hpp"
#include "app/panels/folder_cursor.hpp"
#include "app/window/assembly/assembly.hpp"
#include "app/window/core/ostrel.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/opening.hpp"
#include "app/state/workspace.hpp"
#include "base/testing/temp_dir.hpp"
#include "bench/bench_util.hpp"
#include "bench/window_bench.hpp"
#include "gui/assets.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/init.hpp"

namespace {

using bench::report_goal;

using namespace gui;
namespace panels = app::panels;
namespace state = app::state;
using app::window::Ostrel;
using bench::cpu_seconds;
using bench::median;

constexpr std::size_t rows = 100'000;

struct Figures {
    double scroll { 0 };
    double hover { 0 };
    double blink { 0 };
    double progress { 0 };
    double progress_report { 0 };
};

Figures measure(float width, float height, float scale, const char* png)
{
    base::testing::TempDir dir;
    TestAppContext cx;
    cx.update([](App& app) {
        app.set_asset_source(std::make_shared<EmbeddedAssets>(ui_components::icon_assets()));
        ui_components::init(app);
        for (auto& call : app::commands::key_binding_calls("/nonexistent/keybindings.json", stderr))
            app.bind_keys(std::move(call));
        app::commands::register_command_actions(app.action_registry());
    });
    auto workspace = state::open_state_db(dir.path() / "settings.json");
    auto session = workspace.borrow()->saved_sessions().begin()->second;
    session.placement = state::WindowPlacement { 0, 0, width, height, false };
    session.layout.presentations = { state::Presentation::Details, state::Presentation::Details };
    auto handle = cx.update([&](App& app) { return app::window::open_window(workspace, session, app); });
    if (!handle) {
        std::fprintf(stderr, "could not open the window: %s\n", handle.error().chain().c_str());
        return {};
    }
    cx.run_until_parked();
    TestWindow window(cx, *handle);
    window.simulate_resize({ px(width), px(height) }, scale);
    auto ostrel = *handle->root<ui_base::root::Root>(cx.app())->read(cx.app()).view().downcast<Ostrel>();
    auto with = [&](auto fn) { ostrel.update(cx.app(), [&](Ostrel& o, Context<Ostrel>& c) { fn(o, c); }); };
    with([&](Ostrel& o, Context<Ostrel>& c) {
        for (std::size_t pane = 0; pane < 2; ++pane) {
            panels::FolderView* view = o.pane_folder_view(pane);
            view->entries = bench::folder_entries(dir.path().string() + (pane == 0 ? "/left" : "/right"), rows);
            view->loading = false;
            view->cursor = 0;
            view->top = 0;
        }
        c.notify();
    });
    cx.run_until_parked();
    window.draw();
    // The toolbar's buttons light up under the pointer (file rows show nothing of it).
    std::vector<Point<Pixels>> buttons;
    for (std::int64_t i = 0; i < 64; ++i)
        if (auto found = window.try_find(std::string("toolbar-action:") + std::to_string(i)))
            buttons.push_back(found->bounds.center());
    (void)window.update([](Window& w, App&) { w.set_keeps_element_records(false); });
    window.draw();
    Bitmap screen = window.render();

    // One frame: the change (input is delivered and drawn at once on the test platform), what
    // the platform's frame callback runs, then the repaint of what the frame damaged. Changes
    // that draw nothing (a clock step between two blinks) are not counted. A change that draws
    // several frames (a progress report starts the bar's transition, whose steps fall in the
    // same clock step) counts as that many frames of its average cost; `whole` keeps its sum.
    std::vector<double> times;
    std::vector<double> whole;
    auto frame = [&](const std::function<void()>& change) {
        double start = cpu_seconds();
        std::uint64_t before = window.frame_count();
        change();
        cx.run_until_parked();
        std::uint64_t drawn = window.frame_count() - before;
        if (drawn == 0)
            return;
        bench::repaint_damage(window, screen);
        double spent = cpu_seconds() - start;
        whole.push_back(spent);
        times.push_back(spent / static_cast<double>(drawn));
    };
    auto take = [&] {
        double m = times.empty() ? 0 : median(times);
        times.clear();
        whole.clear();
        return m;
    };
    Figures out;

    // A page in both panes, as Page Down moves the cursor a page on.
    for (int i = 1; i <= 40; ++i)
        frame([&] {
            with([&](Ostrel& o, Context<Ostrel>& c) {
                for (std::size_t pane = 0; pane < 2; ++pane) {
                    panels::FolderView* view = o.pane_folder_view(pane);
                    auto g = o.pane_page_geometry(pane);
                    std::size_t page = std::max<std::size_t>(1, g.rows * std::max<std::size_t>(1, g.columns));
                    view->cursor = page * static_cast<std::size_t>(pane == 0 ? i % 20 : (i * 7) % 20);
                    panels::keep_cursor_on_page(*view, { g.rows, g.columns, false });
                    o.redraw_pane(pane, c);
                }
            });
        });
    out.scroll = take();

    for (int i = 0; i < 40 && !buttons.empty(); ++i)
        frame([&] { window.simulate_mouse_move(buttons[static_cast<std::size_t>(i) % buttons.size()]); });
    if (buttons.size() < 2)
        std::fprintf(stderr, "the toolbar shows %zu buttons\n", buttons.size());
    out.hover = take();
    frame([&] { window.simulate_mouse_move({ px(width - 5), px(height - 5) }); });
    times.clear();

    // The command palette's field blinks its caret.
    window.simulate_keystrokes("f1");
    cx.run_until_parked();
    for (int i = 0; i < 80 && times.size() < 40; ++i)
        frame([&] { cx.advance_clock(std::chrono::milliseconds(100)); });
    out.blink = take();
    window.simulate_keystrokes("escape");
    cx.run_until_parked();

    // A copy reports its progress; the window's frame task takes it in.
    auto [tx, rx] = base::channel<core::OperationEvent>();
    with([&, rx = std::move(rx)](Ostrel& o, Context<Ostrel>& c) mutable {
        o.operation.emplace(std::move(rx), core::new_cancel_flag(), core::OperationKind::Copy);
        c.notify();
    });
    cx.run_until_parked();
    for (int i = 1; i <= 40; ++i) {
        tx.send(core::CopyProgress { "document-" + std::to_string(i) + ".txt", static_cast<std::uint64_t>(i) * 25,
            1000, static_cast<std::uint32_t>(i), 40 });
        frame([&] { cx.advance_clock(app::window::frame_interval); });
        // The bar's own transition settles between two reports.
        cx.advance_clock(std::chrono::milliseconds(500));
        cx.run_until_parked();
    }
    out.progress_report = whole.empty() ? 0 : median(whole);
    out.progress = take();
    if (!window.save_png(png))
        std::fprintf(stderr, "could not write %s\n", png);
    tx.send(core::Finished { core::FinishStatus::Succeeded, std::nullopt, std::nullopt });
    cx.advance_clock(std::chrono::milliseconds(100));
    return out;
}

} // namespace

int main()
{
    app::window::assemble_window();
    Figures one = measure(1920, 1080, 1, "bench-frame-scale1.png");
    Figures two = measure(1600, 1000, 2, "bench-frame-scale2.png");
    report_goal("frame-scroll-scale1", one.scroll, 0.004);
    report_goal("frame-scroll-scale2", two.scroll, 0.008);
    report_goal("frame-hover-scale1", one.hover, 0.001);
    report_goal("frame-hover-scale2", two.hover, 0.001);
    report_goal("frame-caret-blink-scale1", one.blink, 0.001);
    report_goal("frame-caret-blink-scale2", two.blink, 0.001);
    report_goal("frame-progress-scale1", one.progress, 0.001);
    report_goal("frame-progress-scale2", two.progress, 0.001);
    // The whole report with its transition frames, against the same goal.
    report_goal("frame-progress-report-scale1", one.progress_report, 0.001);
    report_goal("frame-progress-report-scale2", two.progress_report, 0.001);
    std::fflush(stdout);
    return 0;
}
