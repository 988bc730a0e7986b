// Asset sources, the shared asset cache, SVG rasterisation and translations.
#include <gtest/gtest.h>

#include <span>

#include "gui/assets.hpp"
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
    static Task<std::size_t> load(const std::string& path, App& app)
    {
        ++loads;
        return app.background_spawn([path] { return path.size(); });
    }
};

TEST(Assets, OneSourceLoadsOncePerApplication)
{
    TestAppContext cx;
    CountingLoader::loads = 0;
    auto a = cx.app().asset_cache().load<CountingLoader>("icons/a.svg", cx);
    auto b = cx.app().asset_cache().load<CountingLoader>("icons/a.svg", cx);
    auto c = cx.app().asset_cache().load<CountingLoader>("icons/bb.svg", cx);
    EXPECT_EQ(CountingLoader::loads, 2);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(cx.app().asset_cache().get<CountingLoader>("icons/a.svg"), nullptr) << "not finished yet";
    cx.run_until_parked();
    ASSERT_NE(a.get(), nullptr);
    EXPECT_EQ(*a.get(), 11u);
    EXPECT_EQ(*c.get(), 12u);
    EXPECT_EQ(*cx.app().asset_cache().get<CountingLoader>("icons/a.svg"), 11u);
}

TEST(Svg, RasterisesToCoverageAndCachesBySourceAndSize)
{
    TestAppContext cx;
    EmbeddedAssets assets(gui_test_assets);
    SvgCache& cache = cx.app().svg_cache();
    auto& first = cache.render("icons/square.svg", 32, 32, &assets);
    ASSERT_TRUE(first) << first.error().chain();
    const SvgMask& mask = **first;
    EXPECT_EQ(mask.width, 32);
    EXPECT_GE(mask.stride, 32);
    // The left half is covered whatever its colour; the right half is empty.
    EXPECT_EQ(mask.alpha[5 * mask.stride + 4], 255);
    EXPECT_EQ(mask.alpha[5 * mask.stride + 28], 0);
    auto& again = cache.render("icons/square.svg", 32, 32, &assets);
    EXPECT_EQ(again->get(), first->get());
    EXPECT_NE(cache.render("icons/square.svg", 16, 16, &assets)->get(), first->get());
    EXPECT_EQ(cache.size(), 2u);

    auto& broken = cache.render("icons/broken.svg", 16, 16, &assets);
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().chain().find("icons/broken.svg: could not read the SVG"), std::string::npos);
    EXPECT_FALSE(cache.render("icons/none.svg", 16, 16, &assets));

    for (auto name : { "input-fold-chevron-right", "input-fold-chevron-down" }) {
        auto& chevron = cache.render(name, 24, 24, nullptr);
        ASSERT_TRUE(chevron) << name;
        int covered = 0;
        for (auto a : (*chevron)->alpha)
            covered += a > 0;
        EXPECT_GT(covered, 20) << name << " draws its stroke in the current colour";
    }
    std::string_view inline_svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 2 2"><rect width="2" height="2"/></svg>)";
    auto& inline_mask = cache.render("__binary_svg__42", 4, 4, nullptr, inline_svg);
    ASSERT_TRUE(inline_mask);
    EXPECT_EQ((*inline_mask)->alpha[0], 255);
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
