// Frames of the file-manager window under the test platform: the window root with its layers
// (dialogs, notifications, tooltips), two panels (each its own view) that are virtual lists of
// 100,000 rows each, and a status bar with a caret (a view), at 1920×1080 scale 1 and 1600×1000 scale 2. Measures the CPU
// time of one frame (render, layout, paint, the damaged region, and the repaint of that region
// into the window's image, as GTK would) for: scrolling a page, a hover change, a caret blink,
// and a progress update in a dialog. No other tool draws this window, so each line compares
// with the goal.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/assets.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-base/scroll/virtual_list.hpp"
#include "ui-components/dialog/dialog.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/init.hpp"
#include "ui-components/progress.hpp"
#include "ui-components/root/window_state.hpp"

namespace {

using namespace gui;
namespace vl = ui_base::virtual_list;

constexpr std::size_t rows = 100'000;
constexpr float row_height = 22;

double cpu_seconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The status bar's caret: a view of its own, as the editor's caret is.
struct Caret {
    bool shown { true };
    AnyElement render(Window&, Context<Caret>&)
    {
        return AnyElement(div().w(px(1)).h(px(14)).bg(shown ? rgb(0x202020) : rgb(0xf0f0f0)));
    }
};

// What a copy dialog shows; its own view, notified by the worker's reports.
struct CopyProgress {
    float percent { 0 };
    AnyElement render(Window& window, Context<CopyProgress>& cx)
    {
        return AnyElement(v_flex()
                              .gap(px(8))
                              .child(div().child("Copying 12,000 files"))
                              .child(ui_components::Progress("copy-progress").value(percent).render(window, cx.app())));
    }
};

// One panel: its own view, as each panel of the file manager is, so that a change in one
// leaves the other's output to be reused.
struct Panel {
    vl::ItemSizes sizes;
    vl::VirtualListScrollHandle handle { vl::VirtualListScrollHandle::make() };
    std::string name;
    std::size_t first { 0 };

    AnyElement render(Window&, Context<Panel>&)
    {
        std::size_t base = first;
        auto list = vl::v_virtual_list(ElementId(name), sizes, [base](std::size_t start, std::size_t end, Window&, App&) {
            std::vector<AnyElement> out;
            for (std::size_t i = start; i < end; ++i) {
                std::size_t n = base + i;
                out.push_back(AnyElement(
                    h_flex()
                        .id(ElementId("row", static_cast<std::int64_t>(i)))
                        .w_full()
                        .h(px(row_height))
                        .padding_x(px(8))
                        .gap(px(8))
                        .bg(i % 2 ? rgb(0xffffff) : rgb(0xf6f7f9))
                        .hover(refinement().bg(rgb(0xdde8fb)))
                        .child(div().flex_1().min_w(px(0)).truncate().child("document-" + std::to_string(n) + ".txt"))
                        .child(div().w(px(90)).text_right().child(std::to_string(n * 37 % 100000) + " KB"))
                        .child(div().w(px(130)).child("2026-12-26 08:00"))));
            }
            return out;
        });
        return AnyElement(v_flex()
                              .flex_1()
                              .h_full()
                              .min_w(px(0))
                              .child(div().h(px(24)).padding_x(px(8)).bg(rgb(0xe8eaee)).child("/home/user/documents"))
                              .child(std::move(list).track_scroll(handle).flex_1().min_h(px(0)))
                              .child(div().h(px(22)).padding_x(px(8)).child("0 of 100,000 selected")));
    }
};

struct Panels {
    Entity<Panel> left;
    Entity<Panel> right;
    Entity<Caret> caret;

    AnyElement render(Window&, Context<Panels>&)
    {
        return AnyElement(v_flex()
                              .size_full()
                              .bg(rgb(0xeef0f3))
                              .text_size(px(13))
                              .child(h_flex().flex_1().min_h(px(0)).gap(px(4)).child(left).child(right))
                              .child(h_flex()
                                         .h(px(24))
                                         .padding_x(px(8))
                                         .gap(px(6))
                                         .items_center()
                                         .child(div().child("Find:"))
                                         .child(caret)
                                         .child(div().child("3 folders, 99,997 files"))));
    }
};

struct Figures {
    double scroll { 0 };
    double hover { 0 };
    double blink { 0 };
    double progress { 0 };
};

Figures measure(float width, float height, float scale, const char* png)
{
    TestAppContext cx;
    cx.update([](App& app) {
        app.set_asset_source(std::make_shared<EmbeddedAssets>(ui_components::icon_assets()));
        ui_components::init(app);
    });
    auto sizes = std::make_shared<std::vector<Size<Pixels>>>(rows, Size<Pixels> { px(width / 2), px(row_height) });
    auto caret = cx.new_entity<Caret>([](auto&) { return Caret {}; });
    auto panel = [&](const char* name, std::size_t first) {
        return cx.new_entity<Panel>([&](auto&) {
            Panel p;
            p.sizes = sizes;
            p.name = name;
            p.first = first;
            return p;
        });
    };
    Entity<Panel> left = panel("left", 0);
    Entity<Panel> right = panel("right", rows);
    Entity<Panels> panels = cx.new_entity<Panels>([&](auto&) { return Panels { left, right, caret }; });
    WindowOptions options;
    options.bounds = Bounds<Pixels> { {}, { px(width), px(height) } };
    auto handle = ui_base::root::Root::open_window(cx.app(), options, [&](Window&, App&) { return panels; });
    if (!handle) {
        std::fprintf(stderr, "could not open the window\n");
        return {};
    }
    TestWindow window(cx, *handle);
    if (scale != 1)
        window.platform_window().simulate_bounds(*options.bounds, scale);
    (void)window.update([](Window& w, App&) { w.set_keeps_element_records(false); });
    cx.run_until_parked();
    Bitmap screen = window.render();

    // One frame: the change (input is delivered and drawn at once on the test platform), what
    // the platform's frame callback runs, then the repaint of what the frame damaged.
    auto frame = [&](const std::function<void()>& change) {
        double start = cpu_seconds();
        std::uint64_t before = window.frame_count();
        change();
        cx.run_until_parked();
        if (window.frame_count() != before)
            (void)window.update([&](Window& w, App&) {
                const auto& damage = w.last_damage();
                if (damage.kind == WindowPaint::Damage::Kind::Region)
                    w.renderer().render_region(w.last_scene(), screen, w.scale_factor(), damage.region);
                else if (damage.kind == WindowPaint::Damage::Kind::Whole)
                    screen = w.render_bitmap();
            });
        return cpu_seconds() - start;
    };
    auto nothing = [] {};
    frame(nothing);

    Figures out;
    std::vector<double> times;
    for (int i = 1; i <= 40; ++i) {
        times.push_back(frame([&] {
            float page = height - 100;
            left.update(cx, [&](Panel& p, Context<Panel>& c) {
                p.handle.set_offset({ px(0), px(-page * static_cast<float>(i % 20)) });
                c.notify();
            });
            right.update(cx, [&](Panel& p, Context<Panel>& c) {
                p.handle.set_offset({ px(0), px(-page * static_cast<float>((i * 7) % 20)) });
                c.notify();
            });
        }));
    }
    out.scroll = median(times);

    times.clear();
    for (int i = 0; i < 40; ++i) {
        times.push_back(frame([&] { window.simulate_mouse_move({ px(200), px(60 + row_height * static_cast<float>(i % 30)) }); }));
    }
    out.hover = median(times);
    frame([&] { window.simulate_mouse_move({ px(width - 5), px(height - 5) }); });

    times.clear();
    for (int i = 0; i < 40; ++i) {
        times.push_back(frame([&] {
            caret.update(cx, [](Caret& c, Context<Caret>& ccx) {
                c.shown = !c.shown;
                ccx.notify();
            });
        }));
    }
    out.blink = median(times);

    auto progress = cx.new_entity<CopyProgress>([](auto&) { return CopyProgress {}; });
    (void)window.update([progress](Window& w, App& a) {
        ui_components::root::WindowState::open_dialog(w, a,
            std::make_shared<const std::function<ui_components::dialog::Dialog(
                ui_components::dialog::Dialog, Window&, App&)>>(
                [progress](ui_components::dialog::Dialog d, Window&, App&) {
                    return std::move(d)
                        .motion(ui_components::dialog::MotionPreset::None)
                        .title(AnyElement(div().child("Copy")))
                        .child(gui::child_element(progress));
                }));
    });
    for (int i = 0; i < 3; ++i)
        frame(nothing);
    times.clear();
    for (int i = 1; i <= 40; ++i) {
        times.push_back(frame([&] {
            progress.update(cx, [i](CopyProgress& p, Context<CopyProgress>& pcx) {
                p.percent = static_cast<float>(i) * 2.5f;
                pcx.notify();
            });
        }));
        // The bar's own transition settles between two reports.
        frame([&] { cx.advance_clock(std::chrono::milliseconds(500)); });
    }
    out.progress = median(times);
    if (!window.save_png(png))
        std::fprintf(stderr, "could not write %s\n", png);
    return out;
}

void report(const char* name, double ours, double goal)
{
    std::printf("bench %s: ours %.6f s, goal %.6f s, ratio %.3f\n", name, ours, goal, ours / goal);
}

} // namespace

int main()
{
    Figures one = measure(1920, 1080, 1, "bench-frame-scale1.png");
    Figures two = measure(1600, 1000, 2, "bench-frame-scale2.png");
    report("frame-scroll-scale1", one.scroll, 0.004);
    report("frame-scroll-scale2", two.scroll, 0.008);
    report("frame-hover-scale1", one.hover, 0.001);
    report("frame-hover-scale2", two.hover, 0.001);
    report("frame-caret-blink-scale1", one.blink, 0.001);
    report("frame-caret-blink-scale2", two.blink, 0.001);
    report("frame-progress-scale1", one.progress, 0.001);
    report("frame-progress-scale2", two.progress, 0.001);
    std::fflush(stdout);
    return 0;
}
