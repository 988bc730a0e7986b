// Icon images of file icon themes: the pixel size a window needs, one rasterised copy per
// picture and pixel size for the whole application (shared by windows of one scale, two for two
// scales), and the empty place an icon holds without one.
#include <gtest/gtest.h>

#include <cmath>

#include "app/dialogs/icon_images.hpp"
#include "base/testing/temp_dir.hpp"
#include "gui/app.hpp"
#include "gui/assets.hpp"
#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/window.hpp"

namespace {

using namespace app::dialogs;

TEST(IconImages, ThePixelSizeIsTheLogicalSizeAtTheWindowsScaleRoundedUpWithinOneTo512)
{
    struct Case {
        float logical, scale;
        std::uint32_t pixels;
    };
    // 16 at scale 1.25 gives exactly 20, while 16.2 at scale 1 goes up to 17, so a picture is not
    // stretched to fill its place. Zero, negative and NaN sizes end at 1, and 1000 is cut to 512.
    // NaN needs its own row because it compares false with every bound.
    const Case cases[] = {
        { 16, 1.5f, 24 }, { 16, 1.25f, 20 }, { 16, 1, 16 }, { 16.2f, 1, 17 }, { 0, 1, 1 }, { 1000, 1, 512 },
        { std::nanf(""), 1, 1 }, { -4, 2, 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(icon_pixel_size(c.logical, c.scale), c.pixels) << c.logical << " at " << c.scale;
}

// The picture has a viewBox but no width or height, so it names no pixel size of its own.
const char* square_svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect width="16" height="16" fill="#ff0000"/></svg>)";

TEST(IconImages, SourcesAreRasterisedAtTheirPixelSize)
{
    base::testing::TempDir dir;
    dir.write("square.svg", square_svg);
    dir.write("broken.svg", "<svg");
    // The same picture comes once from memory, owned through a shared pointer, and once from a
    // file.
    const IconImageSource held { IconImageSource::Bytes { std::make_shared<const std::string>(square_svg), 0 } };
    const IconImageSource file { IconImageSource::File { (dir / "square.svg").string(), 1, 2 } };
    // 24 and 512 both differ from the 16 units of the viewBox, so the checks below hold only if
    // the requested size decides.
    for (const auto& [source, pixels] : { std::pair { held, 24u }, std::pair { file, 512u } }) {
        auto image = rasterize_icon_image({ source, pixels });
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size().width.value, static_cast<int>(pixels));
        EXPECT_EQ(image->size().height.value, static_cast<int>(pixels));
    }
    // A file that does not parse and a file that does not exist both give an empty result, not an
    // exception.
    EXPECT_FALSE(rasterize_icon_image({ IconImageSource { IconImageSource::File { (dir / "broken.svg").string() } }, 16 }));
    EXPECT_FALSE(rasterize_icon_image({ IconImageSource { IconImageSource::File { (dir / "none.svg").string() } }, 16 }));
}

// Draws one source three times in a row, so a single draw asks for the same picture and size three
// times.
struct Icons {
    IconImageSource source;
    gui::AnyElement render(gui::Window& window, gui::Context<Icons>& cx)
    {
        auto row = gui::div().flex().flex_row();
        for (int i = 0; i < 3; ++i)
            row.child(icon_image_element(source, 16, window, cx.app()));
        return gui::AnyElement(std::move(row));
    }
};

TEST(IconImages, WindowsShareOneCopyPerPictureAndPixelSizeAndDrawItOnceItIsThere)
{
    gui::TestAppContext cx;
    const IconImageSource source { IconImageSource::Bytes { std::make_shared<const std::string>(square_svg), 0 } };
    // Nothing to draw at first: a source without bytes has no copy, only its place.
    auto icons = cx.new_entity<Icons>([&](auto&) { return Icons { IconImageSource { IconImageSource::Bytes {} } }; });
    gui::WindowOptions wo;
    wo.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(120), gui::px(40) } };
    // Both windows show the same entity, so the one update below changes the source for both.
    auto first = cx.open_window(wo, [icons](gui::Window&, gui::App&) { return icons; });
    auto second = cx.open_window(wo, [icons](gui::Window&, gui::App&) { return icons; });
    // Counts the raster sprites in the window's current scene, so the window has to be drawn
    // before each count.
    auto sprites = [](gui::TestWindow& w) {
        std::size_t n = 0;
        for (const auto& p : w.scene().primitives())
            n += std::holds_alternative<gui::RasterSprite>(p);
        return n;
    };
    first.draw();
    EXPECT_EQ(sprites(first), 0u) << "a picture without a copy holds its place empty";
    icons.update(cx.app(), [&](Icons& i, gui::Context<Icons>& c) {
        i.source = source;
        c.notify();
    });
    // Queued work has to finish first, because the sprites are counted after just one more draw of
    // each window.
    cx.run_until_parked();
    first.draw();
    second.draw();
    EXPECT_EQ(sprites(first), 3u);
    EXPECT_EQ(sprites(second), 3u);
    auto& cache = cx.app().asset_cache();
    ASSERT_NE(cache.get<IconImageLoader>({ source, 16 }), nullptr) << "one copy at 16 pixels for both windows";
    // Both windows are still at scale 1, so a copy at 24 pixels found later can only come from the
    // resize.
    EXPECT_EQ(cache.get<IconImageLoader>({ source, 24 }), nullptr);

    // A window at another scale asks for a copy of its own.
    second.simulate_resize({ gui::px(120), gui::px(40) }, 1.5f);
    // This draw asks for the copy at 16 × 1.5 = 24 pixels, the queued work then makes it, and the
    // next draw shows it.
    second.draw();
    cx.run_until_parked();
    second.draw();
    ASSERT_NE(cache.get<IconImageLoader>({ source, 24 }), nullptr);
    EXPECT_EQ((*cache.get<IconImageLoader>({ source, 24 }))->size().width.value, 24);
    EXPECT_EQ(sprites(second), 3u);
}

} // namespace
