// The file panels with a folder of 100,000 entries, in the real window object under the test
// platform with its software (Cairo) renderer:
// - from the navigation to the first frame that shows the folder, against `ls -l --sort=none`
//   of the same folder (which also reads and stats every entry and prints it);
// - the CPU time of a frame while the panel scrolls page by page (median and 99th
//   percentile, against the 4 ms and 8 ms goals);
// - the resident memory the shown listing costs per entry, from /proc before and after,
//   against the 512-byte goal;
// - going back to the folder a moment later: what the first frame shows before the fresh
//   listing lands.
// Usage: bench_panels [entry count] (default 100000).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>

#include "app/window/assembly/assembly.hpp"
#include "app/window/core/ostrel.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/opening.hpp"
#include "app/state/workspace.hpp"
#include "base/testing/temp_dir.hpp"
#include "bench/bench_util.hpp"
#include "gui/assets.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/init.hpp"

namespace {

using bench::cpu_seconds;

using namespace std::chrono_literals;
namespace panels = app::panels;

double wall_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::size_t resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    std::size_t index = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[index];
}

} // namespace

int main(int argc, char** argv)
{
    app::window::assemble_window();
    int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    base::testing::TempDir dir(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
    // A folder path of about 30 bytes with names of about 20.
    std::filesystem::path big = dir.path() / "documents";
    std::filesystem::create_directories(big);
    std::filesystem::create_directories(dir.path() / "small");
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "report-%07d.txt", (i * 7919) % count);
        int fd = ::open((big / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }

    gui::TestAppContext cx;
    cx.update([](gui::App& app) {
        app.set_asset_source(std::make_shared<gui::EmbeddedAssets>(ui_components::icon_assets()));
        ui_components::init(app);
    });
    auto workspace = app::state::open_state_db(dir.path() / "profile" / "settings.json");
    app::state::WindowSession session = workspace.borrow()->saved_sessions().begin()->second;
    for (std::size_t p = 0; p < 2; ++p) {
        app::state::DirectoryTab tab;
        tab.path = app::state::SavedLocation::local_path((dir.path() / "small").string());
        session.panes[p] = { { tab }, 0 };
    }
    session.layout.presentations = { app::state::Presentation::Details, app::state::Presentation::Brief };
    auto handle = cx.update([&](gui::App& app) { return app::window::open_window(workspace, session, app); });
    if (!handle) {
        std::fprintf(stderr, "bench panels: the window did not open\n");
        return 1;
    }
    gui::TestWindow window(cx, *handle);
    window.simulate_resize({ gui::px(1600), gui::px(1000) });
    (void)window.update([](gui::Window& w, gui::App&) { w.set_keeps_element_records(false); });
    cx.run_until_parked();
    auto root = handle->root<ui_base::root::Root>(cx.app());
    gui::Entity<app::window::Ostrel> ostrel = *root->read(cx.app()).view().downcast<app::window::Ostrel>();
    gui::Bitmap screen = window.render();
    // Draws a frame and repaints what it damaged into the window's image, as GTK would.
    auto paint = [&] {
        cx.run_until_parked();
        (void)window.update([&](gui::Window& w, gui::App&) {
            const auto& damage = w.last_damage();
            if (damage.kind == gui::WindowPaint::Damage::Kind::Region)
                w.renderer().render_region(w.last_scene(), screen, w.scale_factor(), damage.region);
            else if (damage.kind == gui::WindowPaint::Damage::Kind::Whole)
                screen = w.render_bitmap();
        });
    };
    auto shown_entries = [&] {
        const auto* view = ostrel.read(cx.app()).panes.panes[0].active_tab()->folder_list()->columns.data();
        return view->loading ? std::size_t(0) : view->entries->size();
    };
    auto navigate = [&](const std::filesystem::path& to) {
        ostrel.update(cx.app(), [&](app::window::Ostrel& o, gui::Context<app::window::Ostrel>& c) {
            o.navigate_folder(0, panels::PanelLocation::local(to), c);
        });
    };

    malloc_trim(0);
    std::size_t before = resident_bytes();
    // The navigation snapshot keeps the old content for 100 ms of the window's clock; that
    // clock stands still here, so it is moved on without costing any time.
    double start = wall_seconds();
    navigate(big);
    cx.run_until_parked();
    cx.advance_clock(100ms);
    paint();
    double ours = wall_seconds() - start;
    if (shown_entries() != static_cast<std::size_t>(count) + 1) {
        std::fprintf(stderr, "bench panels: shown %zu of %d entries\n", shown_entries(), count);
        return 1;
    }
    malloc_trim(0);
    std::size_t after = resident_bytes();
    double ls = bench::best_of(3, [&] { bench::run_quiet({ "ls", "-l", "--sort=none", big.string() }); });
    bench::report("panels navigation to first frame", ours, "ls -l --sort=none", ls);
    double per_entry = static_cast<double>(after > before ? after - before : 0) / count;
    std::printf("bench panels memory: %.0f bytes per entry shown (goal under 512)\n", per_entry);

    // Page by page through the listing with the wheel.
    std::vector<double> frames;
    gui::Point<gui::Pixels> over { gui::px(300), gui::px(400) };
    for (int i = 0; i < 200; ++i) {
        double t = cpu_seconds();
        float page = 26.0f * static_cast<float>(ostrel.read(cx.app()).pane_page_geometry(0).rows);
        window.simulate_scroll(over, gui::ScrollDelta::pixels(gui::px(0), gui::px(i < 150 ? -page : page)));
        paint();
        frames.push_back(cpu_seconds() - t);
    }
    std::printf("bench panels scrolling: frame median %.2f ms, 99th percentile %.2f ms (goals 4 ms and 8 ms)\n",
        percentile(frames, 0.5) * 1e3, percentile(frames, 0.99) * 1e3);

    // Away and back again: the first frame after the return shows the cached listing.
    navigate(dir.path() / "small");
    cx.run_until_parked();
    cx.advance_clock(100ms);
    paint();
    start = wall_seconds();
    navigate(big);
    std::size_t at_once = ostrel.read(cx.app()).panes.panes[0].active_tab()->folder_list()->columns[0].entries->size();
    cx.advance_clock(100ms);
    paint();
    double returned = wall_seconds() - start;
    std::printf("bench panels return: %zu entries shown before the fresh listing, %.3f s with the refresh\n", at_once,
        returned);
    return 0;
}
