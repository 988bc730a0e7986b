// One frame of a file-manager-like window under the test platform: 1280×800, two scrolled
// lists over 2,000 text rows (only the visible rows are laid out) and 40 rounded boxes with
// shadows. Measures the CPU time to lay out, paint and render a frame into a Cairo image, and
// the time of a frame in which nothing changed (no render).
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "gui/elements/div.hpp"
#include "gui/elements/text.hpp"
#include "gui/elements/uniform_list.hpp"
#include "gui/platform/test/test_app_context.hpp"

namespace {

using namespace gui;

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

struct Panels {
    UniformListScrollHandle left;
    UniformListScrollHandle right;

    static AnyElement list(ElementId id, size_t first_row, const UniformListScrollHandle& handle)
    {
        return AnyElement(uniform_list(id, 1000, [first_row](std::pair<size_t, size_t> range, Window&, App&) {
            std::vector<AnyElement> rows;
            for (size_t i = range.first; i < range.second; ++i) {
                size_t n = first_row + i;
                rows.push_back(AnyElement(h_flex()
                                              .w_full()
                                              .h(px(22))
                                              .padding_x(px(8))
                                              .gap(px(8))
                                              .bg(i % 2 ? rgb(0xffffff) : rgb(0xf4f5f7))
                                              .child(div().flex_1().min_w(px(0)).child(gui::text("document-" + std::to_string(n) + ".txt").with_style({ .white_space = WhiteSpace::Nowrap, .text_overflow = TextOverflow {} })))
                                              .child(div().w(px(80)).text_right().child(std::to_string(n * 37 % 100000) + " KB"))
                                              .child(div().w(px(120)).child("2026-12-26 08:00"))));
            }
            return rows;
        }).track_scroll(handle).size_full());
    }

    AnyElement render(Window&, Context<Panels>&)
    {
        auto boxes = div().flex_row().flex_wrap().gap(px(8)).padding(px(8));
        for (int i = 0; i < 40; ++i)
            boxes.child(div()
                            .w(px(140))
                            .h(px(40))
                            .rounded(px(8))
                            .bg(rgb(0xffffff))
                            .shadow({ BoxShadow { .color = black().with_alpha(0.2f), .offset = { px(0), px(2) }, .blur_radius = px(8), .spread_radius = px(-1) } })
                            .child("box " + std::to_string(i)));
        return AnyElement(v_flex()
                              .size_full()
                              .bg(rgb(0xeef0f3))
                              .text_size(px(13))
                              .child(std::move(boxes))
                              .child(h_flex()
                                         .flex_1()
                                         .min_h(px(0))
                                         .items_stretch()
                                         .gap(px(4))
                                         .child(div().flex_1().h_full().child(list("left", 0, left)))
                                         .child(div().flex_1().h_full().child(list("right", 1000, right)))));
    }
};

} // namespace

int main()
{
    TestAppContext cx;
    WindowOptions options;
    options.bounds = Bounds<Pixels> { {}, { px(1280), px(800) } };
    Entity<Panels> panels = cx.new_entity<Panels>([](auto&) { return Panels {}; });
    TestWindow window = cx.open_window(options, [&](Window&, App&) { return panels; });

    std::vector<double> frames;
    std::vector<double> idle;
    for (int i = 0; i < 60; ++i) {
        // Scrolling a little each frame makes every frame lay out new rows.
        panels.update(cx, [i](Panels& p, Context<Panels>& c) {
            p.left.set_offset(px(static_cast<float>(i * 37 % 5000)));
            p.right.set_offset(px(static_cast<float>(i * 53 % 5000)));
            c.notify();
        });
        double start = cpu_seconds();
        cx.run_until_parked();
        Bitmap image = window.render();
        frames.push_back(cpu_seconds() - start);

        double idle_start = cpu_seconds();
        cx.run_until_parked();
        idle.push_back(cpu_seconds() - idle_start);
    }
    if (!window.save_png("bench-frame.png"))
        std::fprintf(stderr, "could not write bench-frame.png\n");
    double frame = median(frames);
    double unchanged = median(idle);
    std::printf("bench frame: ours %.6f s, goal 0.008000 s, ratio %.3f\n", frame, frame / 0.008);
    std::printf("bench frame-unchanged: ours %.6f s, goal 0.001000 s, ratio %.3f\n", unchanged, unchanged / 0.001);
    std::fflush(stdout);
    return 0;
}
