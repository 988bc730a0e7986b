// The renderer on a surface of the X server (skipped without a display; `make test` runs it
// on a virtual X server).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <cairo.h>
#include <gdk/gdk.h>

#include "gui/cairo_renderer.hpp"
#include "gui/image.hpp"
#include "gui/scene.hpp"
#include "gui/text_system.hpp"

// Last: the macros and names of Xlib, which it brings (None, Bool, Window), would break the
// names above.
#include <gdk/gdkx.h>

namespace {

namespace g = gui;

// A frame's icons are drawn from copies the server keeps: a row of the same icon costs a
// request or two each, not its pixels sent again every time, and shows the pixels an image
// in memory gets.
TEST(ServerSurface, IconsAreDrawnFromCopiesTheServerKeeps)
{
    if (!std::getenv("DISPLAY") || !gdk_init_check(nullptr, nullptr))
        GTEST_SKIP() << "no display";
    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display))
        GTEST_SKIP() << "not X11";
    Display* x = gdk_x11_display_get_xdisplay(display);
    auto svg = g::SvgImage::parse(std::string_view(R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
                                                   R"(<path d="M1 3h6l2 2h6v9H1z" fill="black" opacity="0.8"/>)"
                                                   R"(<circle cx="11" cy="10" r="3.3" fill="#c03020"/></svg>)"));
    ASSERT_TRUE(svg);
    constexpr int icons = 12;
    g::Scene scene;
    scene.insert(g::Quad {
        .bounds = { { g::px(0), g::px(0) }, { g::px(240), g::px(60) } }, .background = g::Fill(g::rgb(0xf4f2ee)) });
    for (int i = 0; i < icons; ++i) {
        g::Bounds<g::Pixels> at { { g::px(static_cast<float>(4 + 19 * i)), g::px(i % 2 ? 6.0f : 30.0f) },
            { g::px(16), g::px(16) } };
        // Tinted and in their own colours, every other one.
        scene.insert(g::SvgSprite {
            .bounds = at, .svg = *svg, .color = i % 2 ? std::optional(g::rgb(0x2a6fdb)) : std::nullopt });
    }
    g::TextSystem text { g::FontSet::Pinned };
    g::CairoRenderer renderer(text);
    cairo_surface_t* target
        = gdk_window_create_similar_surface(gdk_get_default_root_window(), CAIRO_CONTENT_COLOR, 240, 60);
    ASSERT_EQ(cairo_surface_get_type(target), CAIRO_SURFACE_TYPE_XLIB);
    auto draw = [&] {
        cairo_t* cr = cairo_create(target);
        renderer.draw(scene, cr, 1);
        cairo_destroy(cr);
        cairo_surface_flush(target);
    };
    draw(); // the first frame sends each raster once
    unsigned long before = NextRequest(x);
    draw();
    unsigned long requests = NextRequest(x) - before;
    EXPECT_LT(requests, static_cast<unsigned long>(3 * icons)) << requests << " requests for " << icons << " icons";

    g::Size<g::DevicePixels> size { g::DevicePixels { 240 }, g::DevicePixels { 60 } };
    g::Bitmap expected = renderer.render(scene, size, 1);
    g::Bitmap shown(size);
    cairo_t* copy = cairo_create(shown.surface());
    cairo_set_source_surface(copy, target, 0, 0);
    cairo_paint(copy);
    cairo_destroy(copy);
    cairo_surface_flush(shown.surface());
    int differ = 0;
    for (int row = 0; row < 60; ++row)
        for (int col = 0; col < 240; ++col) {
            g::Rgba a = shown.pixel(col, row), b = expected.pixel(col, row);
            differ += std::fabs(a.r - b.r) > 1.5f / 255 || std::fabs(a.g - b.g) > 1.5f / 255
                || std::fabs(a.b - b.b) > 1.5f / 255;
        }
    EXPECT_EQ(differ, 0);
    cairo_surface_destroy(target);
}

} // namespace
