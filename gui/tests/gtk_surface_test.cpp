// The GTK window's drawing area shows the frame's scene: a screenshot of a real window under
// the display (skipped without one; `make test` runs it on a virtual X server).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <gdk/gdk.h>

#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/gtk/gtk_platform.hpp"

namespace {

using namespace gui;
using namespace std::chrono_literals;

// The padding puts the white box at 20 to 60 on both axes of a 200 by 100 window, leaving plain
// blue to its right. The shadow matters beyond its looks: the test reads the renderer's count of
// cached shadows to learn that a frame was painted.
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

// A GTK application on the display, or null with the reason there is none.
std::unique_ptr<App> gtk_app(std::string& why)
{
    // Both tests read pixels from the root window, so a display named only by WAYLAND_DISPLAY
    // counts as none here.
    if (!std::getenv("DISPLAY")) {
        why = "no display";
        return nullptr;
    }
    // The final 0 keeps a value the environment already has. The call precedes GtkPlatform::create
    // so that the variable is in place when the platform starts.
    setenv("NO_AT_BRIDGE", "1", 0);
    auto platform = GtkPlatform::create();
    if (!platform) {
        why = platform.error().message();
        return nullptr;
    }
    auto app = std::make_unique<App>(std::move(*platform));
    // Removing the test's only window is thus enough to end app.run.
    app->set_quit_on_last_window_closed(true);
    return app;
}

TEST(GtkSurface, TheDrawingAreaShowsTheScene)
{
    std::string why;
    auto gtk = gtk_app(why);
    if (!gtk)
        GTEST_SKIP() << why;
    App& app = *gtk;
    // These outlive app.run, which returns only once the application quits; the task fills them in
    // and the assertions below read them.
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
                // At most 100 waits of 100 ms, about ten seconds, before going on with a count of
                // zero.
                co_await timer(100ms);
                (void)cx.update_window(handle, [&](Window& w, App&) { shadows = w.renderer().cached_shadows(); });
            }
            // A cached shadow shows that the renderer has run, not that the pixels have reached
            // the screen, so the screenshot is given a little longer.
            co_await timer(300ms);
            (void)cx.update_window(handle, [&](Window& w, App&) {
                shadows = w.renderer().cached_shadows();
                Bounds<Pixels> b = w.bounds();
                // The capture is taken from the root window at the window's own origin, so it
                // holds what is really on screen, including anything lying over the window.
                GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(),
                    static_cast<int>(b.origin.x.value), static_cast<int>(b.origin.y.value), 200, 100);
                if (!shot)
                    return;
                // Set only once a screenshot exists; otherwise the colour checks are skipped
                // rather than failed.
                captured = true;
                // Leaves the picture in the working directory for a person to look at. The result
                // is ignored, so a failed save does not affect the test.
                gdk_pixbuf_save(shot, "gtk-surface.png", "png", nullptr, nullptr);
                // Rows may be padded, so the row step comes from the rowstride and not from width
                // times channels. With a stride of 600 and 3 channels, (150, 80) is at byte 80 *
                // 600 + 150 * 3 = 48450. Any alpha byte is ignored and the result made opaque.
                auto at = [&](int x, int y) {
                    const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot)
                        + x * gdk_pixbuf_get_n_channels(shot);
                    return Rgba { p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1 };
                };
                // Well to the right of the box and its 6 px blur, whereas (40, 40) is the centre
                // of the box.
                background = at(150, 80);
                box = at(40, 40);
                // The caller owns the pixbuf; both colours were copied out of it above.
                g_object_unref(shot);
            });
            (void)cx.update_window(handle, [](Window& w, App&) { w.remove_window(); });
            // Fallback for the case where removing the window did not end the loop.
            co_await timer(3s);
            (void)cx.update([](App& app) { app.quit(); });
        }).detach();
    });
    // Checked ahead of the skip, so painting is tested even where screenshots are refused.
    EXPECT_GE(shadows, 1u) << "the drawing area was painted through the renderer";
    if (!captured)
        GTEST_SKIP() << "the display does not allow screenshots";
    // 0.02 allows about five steps out of 255. The background's red is 42 / 255, about 0.16, so
    // the box check below cannot pass on a blue pixel.
    EXPECT_NEAR(background.r, 0x2a / 255.0f, 0.02f);
    EXPECT_NEAR(background.b, 0xdb / 255.0f, 0.02f);
    EXPECT_GT(box.r, 0.95f);
}

// Two halves: the left one changes colour when told, the right one never does.
struct Halves {
    bool changed { false };
    AnyElement render(Window&, Context<Halves>&)
    {
        // Two 100 px columns fill the 200 by 100 window and meet at x = 100; the sample points at
        // x = 50 and x = 150 are the middles of the halves.
        return AnyElement(div()
                              .size_full()
                              .flex()
                              .child(div().w(px(100)).h(px(100)).bg(rgb(changed ? 0xd03030 : 0x2a6fdb)))
                              .child(div().w(px(100)).h(px(100)).bg(rgb(0x30a050))));
    }
};

// The window's pixels at a point of each half, read from the screen.
std::optional<std::pair<Rgba, Rgba>> halves_on_screen(Window& w)
{
    Bounds<Pixels> b = w.bounds();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), static_cast<int>(b.origin.x.value),
        static_cast<int>(b.origin.y.value), 200, 100);
    // An empty result means the screen could not be read, which callers keep apart from a wrong
    // colour.
    if (!shot)
        return std::nullopt;
    auto at = [&](int x, int y) {
        const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot)
            + x * gdk_pixbuf_get_n_channels(shot);
        return Rgba { p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1 };
    };
    std::pair<Rgba, Rgba> out { at(50, 50), at(150, 50) };
    g_object_unref(shot);
    return out;
}

bool near(Rgba seen, std::uint32_t hex)
{
    // Strictly under 0.02 means up to 5 steps of 255 pass and 6 do not. For 0xd03030 the shifts
    // give 208, 48 and 48.
    auto close = [](float a, unsigned b) { return std::abs(a - float(b) / 255.0f) < 0.02f; };
    return close(seen.r, (hex >> 16) & 0xff) && close(seen.g, (hex >> 8) & 0xff) && close(seen.b, hex & 0xff);
}

TEST(GtkSurface, AFrameThatRedrawsPartOfTheWindowKeepsTheRestAsItWas)
{
    std::string why;
    auto gtk = gtk_app(why);
    if (!gtk)
        GTEST_SKIP() << why;
    App& app = *gtk;
    std::optional<std::pair<Rgba, Rgba>> first, second;
    app.run([&](App& app) {
        WindowOptions options;
        options.titlebar.title = "halves";
        // Apart from the other surface test's window: both read the shared screen at once.
        options.bounds = Bounds<Pixels> { { px(400), px(200) }, { px(200), px(100) } };
        // The entity is made inside the window's builder but needed later by the task, after this
        // launch callback has returned. Sharing the slot keeps it alive for both.
        auto view = std::make_shared<std::optional<Entity<Halves>>>();
        auto window = app.open_window(options, [view](Window&, App& app) {
            *view = app.new_entity<Halves>([](auto&) { return Halves {}; });
            return **view;
        });
        if (!window)
            return app.quit();
        app.spawn([handle = *window, view, &first, &second](AsyncApp& cx) -> Task<void> {
            // A loaded machine may take a while to map and paint: look until the frame shows.
            for (int i = 0; i < 100; ++i) {
                (void)cx.update_window(handle, [&](Window& w, App&) { first = halves_on_screen(w); });
                // Stops when both halves show, or at once when no screenshot can be had. If the
                // tries run out, first keeps the last reading and the expectations below report
                // it.
                if (!first || (near(first->first, 0x2a6fdb) && near(first->second, 0x30a050)))
                    break;
                co_await timer(100ms);
            }
            (void)cx.update([&](App& app) {
                (*view)->update(app, [](Halves& h, Context<Halves>& hcx) {
                    // The flag is set before notify, so the redraw it asks for sees the new
                    // colour.
                    h.changed = true;
                    hcx.notify();
                });
            });
            for (int i = 0; first && i < 100; ++i) {
                (void)cx.update_window(handle, [&](Window& w, App&) { second = halves_on_screen(w); });
                // Waits on the left half only. The right half comes from the same capture, so if
                // the partial redraw had wiped it, the last expectation would see that.
                if (!second || near(second->first, 0xd03030))
                    break;
                co_await timer(100ms);
            }
            (void)cx.update_window(handle, [](Window& w, App&) { w.remove_window(); });
            co_await timer(3s);
            (void)cx.update([](App& app) { app.quit(); });
        }).detach();
    });
    if (!first)
        GTEST_SKIP() << "the display does not allow screenshots";
    EXPECT_TRUE(near(first->first, 0x2a6fdb));
    EXPECT_TRUE(near(first->second, 0x30a050));
    // Must stop the test here, as the next lines dereference second.
    ASSERT_TRUE(second);
    EXPECT_TRUE(near(second->first, 0xd03030)) << "the changed half shows its new colour";
    EXPECT_TRUE(near(second->second, 0x30a050)) << "the half the frame left alone still shows";
}

} // namespace
