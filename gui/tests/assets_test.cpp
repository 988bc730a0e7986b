// Asset sources, the shared asset cache, SVG rasterisation and translations.
#include <gtest/gtest.h>

#include <span>

#include <cairo.h>

#include "gui/assets.hpp"
#include "gui/image.hpp"
#include "gui/platform/test/test_app_context.hpp"

extern const std::span<const gui::EmbeddedAsset> gui_test_assets;

namespace {

using namespace gui;

TEST(Assets, EmbeddedFilesListAndLoad)
{
    EmbeddedAssets assets(gui_test_assets);
    EXPECT_EQ(assets.list("icons"), (std::vector<std::string> { "icons/broken.svg", "icons/square.svg" }));
    EXPECT_EQ(assets.list("").size(), 3u);
    EXPECT_TRUE(assets.list("icon").empty()) << "a folder, not a name prefix";
    auto theme = assets.load("themes/default.json");
    ASSERT_TRUE(theme);
    EXPECT_EQ(*theme, "{\"name\": \"test\"}\n");
    auto missing = assets.load("themes/none.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "no asset at themes/none.json");
}

struct CountingLoader {
    using Source = std::string;
    using Output = std::size_t;
    static inline int loads = 0;
    static Task<std::size_t> load(std::string path, App& app)
    {
        ++loads;
        return app.background_spawn([path] { return path.size(); });
    }
};

struct CoroutineLoader {
    using Source = int;
    using Output = int;
    static Task<int> load(int source, App&)
    {
        co_await timer(std::chrono::milliseconds(source));
        co_return source * 2;
    }
};

TEST(Assets, LazyLoadersAreStartedByTheCache)
{
    TestAppContext cx;
    auto shared = cx.app().asset_cache().load<CoroutineLoader>(5, cx.app());
    cx.advance_clock(std::chrono::milliseconds(5));
    ASSERT_TRUE(shared.is_ready());
    EXPECT_EQ(*shared.get(), 10);
}

TEST(Assets, OneSourceLoadsOncePerApplication)
{
    TestAppContext cx;
    CountingLoader::loads = 0;
    auto a = cx.app().asset_cache().load<CountingLoader>("icons/a.svg", cx.app());
    auto b = cx.app().asset_cache().load<CountingLoader>("icons/a.svg", cx.app());
    auto c = cx.app().asset_cache().load<CountingLoader>("icons/bb.svg", cx.app());
    EXPECT_EQ(CountingLoader::loads, 2);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(cx.app().asset_cache().get<CountingLoader>("icons/a.svg"), nullptr) << "not finished yet";
    cx.run_until_parked();
    ASSERT_NE(a.get(), nullptr);
    EXPECT_EQ(*a.get(), 11u);
    EXPECT_EQ(*c.get(), 12u);
    EXPECT_EQ(*cx.app().asset_cache().get<CountingLoader>("icons/a.svg"), 11u);
}

// The share of pixels an SVG covers when rasterised at `size`.
double coverage(const SvgImage& svg, int size, int from_x = 0, int to_x = -1)
{
    cairo_surface_t* s = svg.rasterize(size, size);
    cairo_surface_flush(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    if (to_x < 0)
        to_x = size;
    int covered = 0;
    for (int y = 0; y < size; ++y)
        for (int x = from_x; x < to_x; ++x)
            covered += data[y * stride + x * 4 + 3] > 0; // ARGB32, little endian: alpha last
    cairo_surface_destroy(s);
    return double(covered) / double(size * (to_x - from_x));
}

TEST(Svg, DocumentsParseOncePerSourceAndFailuresAreKept)
{
    TestAppContext cx;
    EmbeddedAssets assets(gui_test_assets);
    SvgCache& cache = cx.app().svg_cache();
    auto& square = cache.get("icons/square.svg", &assets);
    ASSERT_TRUE(square) << square.error().chain();
    EXPECT_EQ(cache.get("icons/square.svg", &assets)->get(), square->get());
    EXPECT_EQ((*square)->intrinsic_size(), (Size<Pixels> { px(16), px(16) }));
    EXPECT_EQ(coverage(**square, 32, 0, 16), 1.0) << "the left half is covered";
    EXPECT_EQ(coverage(**square, 32, 16, 32), 0.0);

    auto& broken = cache.get("icons/broken.svg", &assets);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().messages().front(), "icons/broken.svg");
    EXPECT_EQ(cache.get("icons/none.svg", &assets).error().chain(), "no asset at icons/none.svg");
    EXPECT_EQ(cache.size(), 3u);

    for (auto name : { "input-fold-chevron-right", "input-fold-chevron-down" }) {
        auto& chevron = cache.get(name, nullptr);
        ASSERT_TRUE(chevron) << name;
        EXPECT_EQ((*chevron)->intrinsic_size(), (Size<Pixels> { px(24), px(24) })) << name;
        double c = coverage(**chevron, 24);
        EXPECT_GT(c, 0.05) << name << " strokes in the current colour";
        EXPECT_LT(c, 0.5) << name;
    }
    std::string_view inline_svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 2 2"><rect width="2" height="2"/></svg>)";
    auto& inline_doc = cache.get("__binary_svg__42", nullptr, inline_svg);
    ASSERT_TRUE(inline_doc);
    EXPECT_EQ(coverage(**inline_doc, 4), 1.0);
}

TEST(Translations, MissingKeysReadAsThemselves)
{
    TestAppContext cx;
    auto& t = cx.app().get_or_default<Translations>();
    t.insert("Input.Replace", "Replace");
    EXPECT_EQ(cx.app().get<Translations>().translate("Input.Replace"), "Replace");
    EXPECT_EQ(cx.app().get<Translations>().translate("Input.Copy"), "Input.Copy");
    EXPECT_FALSE(t.lookup("Input.Copy").has_value());
}

} // namespace
