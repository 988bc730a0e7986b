// Asset sources, the shared asset cache, SVG rasterisation and translations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <span>

#include <cairo.h>

#include "gui/assets.hpp"
#include "gui/image.hpp"
#include "gui/svg_library.hpp"
#include "gui/platform/test/test_app_context.hpp"

// The tests count on exactly three entries: two under `icons/` and `themes/default.json`.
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

// Counts a load at the moment it is requested, while the result, the length of the path, arrives
// only when the background task has run. That separates "started once" from "finished".
struct CountingLoader {
    using Source = std::string;
    using Output = std::size_t;
    // Shared by the whole process, so a test that reads it sets it to zero first.
    static inline int loads = 0;
    static Task<std::size_t> load(std::string path, App& app)
    {
        ++loads;
        // The path is captured by value because the task outlives this call.
        return app.background_spawn([path] { return path.size(); });
    }
};

struct CoroutineLoader {
    using Source = int;
    using Output = int;
    // A coroutine rather than a function that spawns a task: its body waits for the timer, so the
    // source serves both as the delay in milliseconds and as the number to double.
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
    // Exactly the delay asked for, so a timer due at 5 ms must already have fired; the result is 5
    // * 2 = 10.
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
    // Three requests but two distinct paths; `a` and `b` share one load.
    EXPECT_EQ(CountingLoader::loads, 2);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(cx.app().asset_cache().get<CountingLoader>("icons/a.svg"), nullptr) << "not finished yet";
    // Lets the background tasks finish. Before this, `get` on the cache gives null even though the
    // load has started.
    cx.run_until_parked();
    ASSERT_NE(a.get(), nullptr);
    // "icons/a.svg" has 11 characters, "icons/bb.svg" has 12.
    EXPECT_EQ(*a.get(), 11u);
    EXPECT_EQ(*c.get(), 12u);
    EXPECT_EQ(*cx.app().asset_cache().get<CountingLoader>("icons/a.svg"), 11u);
}

// The share of pixels an SVG covers when rasterised at `size`.
double coverage(const SvgImage& svg, int size, int from_x = 0, int to_x = -1)
{
    cairo_surface_t* s = svg.rasterize(size, size);
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(s);
    // Rows are `stride` bytes apart, which may be more than 4 * width, so the row offset must not
    // be computed from `size`.
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    if (to_x < 0)
        to_x = size;
    // Counts pixels with any alpha above zero, so a faint antialiased edge counts as fully
    // covered. Columns run from `from_x` up to but not including `to_x`; a negative `to_x` means
    // the full width.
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
    // Compares the document pointers, so an equal but newly parsed document would fail.
    EXPECT_EQ(cache.get("icons/square.svg", &assets)->get(), square->get());
    EXPECT_EQ((*square)->intrinsic_size(), (Size<Pixels> { px(16), px(16) }));
    EXPECT_EQ(coverage(**square, 32, 0, 16), 1.0) << "the left half is covered";
    EXPECT_EQ(coverage(**square, 32, 16, 32), 0.0);

    auto& broken = cache.get("icons/broken.svg", &assets);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().messages().front(), "icons/broken.svg");
    EXPECT_EQ(cache.get("icons/none.svg", &assets).error().chain(), "no asset at icons/none.svg");
    // The square, the broken file and the absent one: failures occupy an entry too.
    EXPECT_EQ(cache.size(), 3u);

    // No asset source is passed, so these names have to resolve without one.
    for (auto name : { "input-fold-chevron-right", "input-fold-chevron-down" }) {
        auto& chevron = cache.get(name, nullptr);
        ASSERT_TRUE(chevron) << name;
        EXPECT_EQ((*chevron)->intrinsic_size(), (Size<Pixels> { px(24), px(24) })) << name;
        // The bounds tell a thin stroke from a blank picture (0) and from a filled shape.
        double c = coverage(**chevron, 24);
        EXPECT_GT(c, 0.05) << name << " strokes in the current colour";
        EXPECT_LT(c, 0.5) << name;
    }
    std::string_view inline_svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 2 2"><rect width="2" height="2"/></svg>)";
    // The bytes are handed in directly, so the name is only a key and no source is needed.
    auto& inline_doc = cache.get("__binary_svg__42", nullptr, inline_svg);
    ASSERT_TRUE(inline_doc);
    EXPECT_EQ(coverage(**inline_doc, 4), 1.0);
}

// Documents read ahead on the SVG library's thread: the cache takes the one read there for the
// same path and bytes, once; other bytes under that path, and a second cache, read their own.
// Whether all of that held is the exit code.
int read_ahead_in_this_process()
{
    constexpr std::string_view wide = R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10"><rect width="20" height="10"/></svg>)";
    constexpr std::string_view tall = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20"><rect width="10" height="20"/></svg>)";
    // Both entries carry the wide document. For "icons/tall.svg" that differs from what the asset
    // table below holds, so the cache must not use the one read ahead.
    read_svgs_ahead({ { "icons/wide.svg", std::string(wide), { { 20, 10 }, { 8, 8 } } },
        { "icons/tall.svg", std::string(wide), {} } });
    std::promise<void> read;
    // Must be handed over before the thread starts: work that comes after the thread has taken its
    // queue is dropped, and the wait below would never end.
    svg_library::after_background_load([&] { read.set_value(); });
    svg_library::load_in_background();
    read.get_future().wait();
    // Made on this thread after those on the other: a later number.
    std::uint64_t marker = (*SvgImage::parse(tall))->id();

    const EmbeddedAsset table[] = { { "icons/wide.svg", wide }, { "icons/tall.svg", tall } };
    EmbeddedAssets assets(table);
    TestAppContext cx;
    SvgCache& cache = cx.app().svg_cache();
    // This reference is still read after the same cache has been asked for another path, so the
    // test also needs entries to stay where they are.
    auto& ahead = cache.get("icons/wide.svg", &assets);
    auto& own = cache.get("icons/tall.svg", &assets);
    TestAppContext other;
    auto& again = other.app().svg_cache().get("icons/wide.svg", &assets);
    // Its rasters made ahead are the ones this thread would make, at their own sizes.
    auto same_pixels = [&](int w, int h) {
        cairo_surface_t* made = (*ahead)->rasterize(w, h);
        cairo_surface_t* fresh = (*SvgImage::parse(wide))->rasterize(w, h);
        // Size and stride are compared first; the && chain then reaches `memcmp` only when both
        // buffers have the same layout.
        bool same = cairo_image_surface_get_width(made) == w && cairo_image_surface_get_height(made) == h
            && cairo_image_surface_get_stride(made) == cairo_image_surface_get_stride(fresh)
            && std::memcmp(cairo_image_surface_get_data(made), cairo_image_surface_get_data(fresh),
                           std::size_t(cairo_image_surface_get_stride(made)) * std::size_t(h)) == 0;
        cairo_surface_destroy(made);
        cairo_surface_destroy(fresh);
        return same;
    };
    // An id below `marker` shows a document made on the other thread; `own` and `again` must lie
    // above it, being parsed afterwards. 20 by 10 is compared twice to catch a raster altered or
    // used up by its first use, and 10 by 20 is a size not requested ahead.
    bool ok = ahead && (*ahead)->id() < marker && (*ahead)->intrinsic_size() == Size<Pixels> { px(20), px(10) }
        && same_pixels(20, 10) && same_pixels(8, 8) && same_pixels(20, 10) && same_pixels(10, 20)
        && coverage(**ahead, 20) > 0 && own && (*own)->id() > marker
        && (*own)->intrinsic_size() == Size<Pixels> { px(10), px(20) } && again && (*again)->id() > marker;
    return ok ? 0 : 1;
}

// In a process of its own: the library's thread takes its work once per process.
TEST(SvgDeath, DocumentsReadAheadServeTheFirstCacheThatAsksForThemWithTheSameBytes)
{
    // This style starts the test binary anew for the child instead of only forking, so the child
    // has not inherited a library load or a taken queue from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(read_ahead_in_this_process()), ::testing::ExitedWithCode(0), "");
}

TEST(Translations, MissingKeysReadAsThemselves)
{
    TestAppContext cx;
    // Creates the global on first use; the `get` calls below then read this same object.
    auto& t = cx.app().get_or_default<Translations>();
    t.insert("Input.Replace", "Replace");
    EXPECT_EQ(cx.app().get<Translations>().translate("Input.Replace"), "Replace");
    EXPECT_EQ(cx.app().get<Translations>().translate("Input.Copy"), "Input.Copy");
    // `lookup` reports the absence that `translate` hides by returning the key.
    EXPECT_FALSE(t.lookup("Input.Copy").has_value());
}

} // namespace
