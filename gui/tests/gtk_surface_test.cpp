// The GTK window's drawing area shows the frame's scene: a screenshot of a real window under
// the display (skipped without one; `make test` runs it on a virtual X server).
#include <gtest/gtest.h>

#include <cstdlib>

#include <gdk/gdk.h>

#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/gtk/gtk_platform.hpp"

namespace {

using namespace gui;
using namespace std::chrono_literals;

struct Swatch {
    AnyElement render(Window&, Context<Swatch>&)
    {
        return AnyElement(div()
                              .size_full()
                              .bg(rgb(0x2a6fdb))
                              .padding(px(20))
                              .child(div()
                                         .size(px(40))
                                         .rounded(px(6))
                                         .bg(rgb(0xffffff))
                                         .shadow({ BoxShadow { .color = black().with_alpha(0.4f), .blur_radius = px(6) } })));
    }
};

TEST(GtkSurface, TheDrawingAreaShowsTheScene)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    setenv("NO_AT_BRIDGE", "1", 0);
    auto platform = GtkPlatform::create();
    if (!platform)
        GTEST_SKIP() << platform.error().message();
    App app(std::move(*platform));
    app.set_quit_on_last_window_closed(true);
    Rgba background {}, box {};
    size_t shadows = 0;
    bool captured = false;
    app.run([&](App& app) {
        WindowOptions options;
        options.titlebar.title = "surface";
        options.bounds = Bounds<Pixels> { { px(0), px(0) }, { px(200), px(100) } };
        auto window = app.open_window(options, [](Window&, App& app) {
            return app.new_entity<Swatch>([](auto&) { return Swatch {}; });
        });
        if (!window)
            return app.quit();
        app.spawn([handle = *window, &background, &box, &shadows, &captured](AsyncApp& cx) -> Task<void> {
            // A loaded machine may take a while to map and paint the window: wait for the
            // first painted frame rather than for a fixed time.
            for (int i = 0; i < 100 && shadows == 0; ++i) {
                co_await timer(100ms);
                (void)cx.update_window(handle, [&](Window& w, App&) { shadows = w.renderer().cached_shadows(); });
            }
            co_await timer(300ms);
            (void)cx.update_window(handle, [&](Window& w, App&) {
                shadows = w.renderer().cached_shadows();
                Bounds<Pixels> b = w.bounds();
                GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(),
                    static_cast<int>(b.origin.x.value), static_cast<int>(b.origin.y.value), 200, 100);
                if (!shot)
                    return;
                captured = true;
                gdk_pixbuf_save(shot, "gtk-surface.png", "png", nullptr, nullptr);
                auto at = [&](int x, int y) {
                    const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot)
                        + x * gdk_pixbuf_get_n_channels(shot);
                    return Rgba { p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1 };
                };
                background = at(150, 80);
                box = at(40, 40);
                g_object_unref(shot);
            });
            (void)cx.update_window(handle, [](Window& w, App&) { w.remove_window(); });
            co_await timer(3s);
            (void)cx.update([](App& app) { app.quit(); });
        }).detach();
    });
    EXPECT_GE(shadows, 1u) << "the drawing area was painted through the renderer";
    if (!captured)
        GTEST_SKIP() << "the display does not allow screenshots";
    EXPECT_NEAR(background.r, 0x2a / 255.0f, 0.02f);
    EXPECT_NEAR(background.b, 0xdb / 255.0f, 0.02f);
    EXPECT_GT(box.r, 0.95f);
}

} // namespace
