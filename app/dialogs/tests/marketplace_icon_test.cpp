// Marketplace icons: one load per source for the whole application, decoded off the UI
// thread from real icon files.
#include <gtest/gtest.h>

#include <cairo.h>

#include "app/dialogs/marketplace_icon.hpp"
#include "base/testing/temp_dir.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/window.hpp"

namespace {

using app::dialogs::IconPicture;
using app::dialogs::MarketplaceIcon;
using app::dialogs::MarketplaceIconLoader;

// An empty root view, so the window has something to draw and the icon loads come only from the
// calls in the test.
struct Blank {
    gui::AnyElement render(gui::Window&, gui::Context<Blank>&) { return gui::AnyElement(gui::div().size_full()); }
};

// Encodes a small picture in memory, so the decoder gets a real PNG without a file kept beside the
// test.
std::string png_bytes()
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
    std::string out;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            // Cairo may hand over the file in several pieces, so each one is appended, and the
            // text is complete only after the write call returns.
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(surface);
    return out;
}

TEST(MarketplaceIcons, ImagesOfOneSourceShareOneLoadAndShowWhatItGave)
{
    base::testing::TempDir dir;
    // Width and height differ, so the intrinsic width of 24 checked below cannot be mistaken for
    // the height.
    auto svg = dir.write("icon.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='12'/>");
    auto png = dir.write("icon.png", png_bytes());
    auto broken = dir.write("broken.png", "not a picture");

    gui::TestAppContext cx;
    auto view = cx.app().new_entity<Blank>([](auto&) { return Blank {}; });
    auto window = cx.open_window([view](gui::Window&, gui::App&) { return view; });
    window.draw();
    // The counter is shared by every loader, so it is set to zero after the first draw and before
    // the calls it has to count.
    MarketplaceIconLoader::loads = 0;

    MarketplaceIcon first(svg.string());
    MarketplaceIcon second(svg.string());
    MarketplaceIcon as_uri("file://" + svg.string());
    auto a = first(window.window(), cx.app());
    // No queued work has run since the first call, so this one meets a load that is still under
    // way and has to join it.
    auto b = second(window.window(), cx.app());
    EXPECT_TRUE(a.loading);
    EXPECT_TRUE(b.loading);
    EXPECT_EQ(MarketplaceIconLoader::loads, 1) << "two images of one source start one load";
    (void)as_uri(window.window(), cx.app());
    EXPECT_EQ(MarketplaceIconLoader::loads, 2) << "another source text is another asset";
    cx.run_until_parked();

    // The states taken earlier do not change by themselves, so the icon is asked again once the
    // load has finished.
    a = first(window.window(), cx.app());
    ASSERT_FALSE(a.loading);
    ASSERT_TRUE(*a.result) << a.result->error().message();
    // The first star reaches the shared result and the second the picture inside it, which exists
    // only because the check above passed.
    const auto* parsed = std::get_if<std::shared_ptr<const gui::SvgImage>>(&**a.result);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ((*parsed)->intrinsic_size().width, gui::px(24));
    // Pointers are compared here, so an equal but separately loaded picture would not pass.
    EXPECT_EQ(second(window.window(), cx.app()).result, a.result) << "the same shared result";

    struct Case {
        std::string source;
        std::string error; // empty: a raster picture
    };
    // A missing file and a folder give the same read error, while a relative path and a web
    // address are refused by their form. For the broken picture the empty text is found in any
    // message, so only the failure itself is checked.
    const std::vector<Case> cases {
        { png.string(), "" },
        { broken.string(), "" },
        { (dir / "missing.png").string(), "Could not read the icon" },
        { dir.path().string(), "Could not read the icon" },
        { "icons/relative.png", "Unsupported icon source: icons/relative.png" },
        { "https://example.invalid/icon.png", "Unsupported icon source" },
    };
    for (const auto& c : cases) {
        // The first call starts the load, the queue is then emptied, and the second call reads the
        // outcome.
        MarketplaceIcon icon(c.source);
        (void)icon(window.window(), cx.app());
        cx.run_until_parked();
        auto state = icon(window.window(), cx.app());
        ASSERT_FALSE(state.loading) << c.source;
        if (c.source == png.string()) {
            ASSERT_TRUE(*state.result) << state.result->error().message();
            const auto* raster = std::get_if<std::shared_ptr<const gui::RasterImage>>(&**state.result);
            ASSERT_NE(raster, nullptr);
            EXPECT_EQ((*raster)->size().width, gui::DevicePixels(3));
            continue;
        }
        ASSERT_FALSE(*state.result) << c.source;
        EXPECT_NE(state.result->error().message().find(c.error), std::string::npos)
            << c.source << ": " << state.result->error().message();
    }
}

} // namespace
