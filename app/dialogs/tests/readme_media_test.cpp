#include "app/dialogs/readme_media.hpp"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "app/packages/registry_urls.hpp"
#include "base/testing/gif.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/tls_server.hpp"

namespace {

using namespace app::dialogs;
using base::testing::TempDir;

// A PNG of the size asked for, made by GdkPixbuf itself.
std::string png(int width, int height)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x336699ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
    std::string out(buffer, size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return out;
}

std::string webp(int width, int height)
{
    std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0x80);
    uint8_t* out = nullptr;
    std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    WebPFree(out);
    return bytes;
}

std::span<const std::byte> bytes_of(const std::string& s) { return { reinterpret_cast<const std::byte*>(s.data()), s.size() }; }

std::string svg(int width, int height)
{
    return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(width) + "' height='" + std::to_string(height)
        + "'><rect width='10' height='10' fill='red'/></svg>";
}

TEST(ReadmeMedia, RasterPicturesAreCheckedBeforeDecodingAndFitted)
{
    struct Case {
        std::string bytes;
        int width, height; // 0: refused
        const char* error;
    };
    const Case cases[] = {
        { png(20, 10), 20, 10, "" },
        { png(3200, 100), 1600, 50, "" },
        { png(9000, 1), 0, 0, "The image exceeds the size limit" },
        // 4000 × 3200 × 4 bytes is more than the decoder may allocate.
        { png(4000, 3200), 0, 0, "The image exceeds the size limit" },
        { webp(30, 20), 30, 20, "" },
        { webp(100, 4800), 50, 2400, "" },
        { "not a picture at all", 0, 0, "Unsupported README image format" },
        // GdkPixbuf could read it, but SVG goes through its own decoder only.
        { svg(10, 10), 0, 0, "Unsupported README image format" },
    };
    for (const auto& c : cases) {
        auto image = decode_raster_image(bytes_of(c.bytes));
        if (c.width == 0) {
            ASSERT_FALSE(image) << c.bytes.size();
            if (c.error) {
                EXPECT_EQ(image.error().chain(), c.error);
            }
            continue;
        }
        ASSERT_TRUE(image) << image.error().chain();
        EXPECT_EQ((*image)->size().width.value, c.width);
        EXPECT_EQ((*image)->size().height.value, c.height);
    }
}

// An animated WebP made by libwebp's own animation encoder: one frame per colour, each shown
// for its delay in milliseconds.
std::string animated_webp(int width, int height, const std::vector<std::pair<std::uint32_t, int>>& frames)
{
    WebPAnimEncoderOptions options;
    EXPECT_TRUE(WebPAnimEncoderOptionsInit(&options));
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
    WebPConfig config;
    EXPECT_TRUE(WebPConfigInit(&config));
    config.lossless = 1;
    int timestamp = 0;
    for (const auto& [rgba, delay] : frames) {
        std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = static_cast<uint8_t>(rgba >> 24);
            pixels[i + 1] = static_cast<uint8_t>(rgba >> 16);
            pixels[i + 2] = static_cast<uint8_t>(rgba >> 8);
            pixels[i + 3] = static_cast<uint8_t>(rgba);
        }
        WebPPicture picture;
        EXPECT_TRUE(WebPPictureInit(&picture));
        picture.use_argb = 1;
        picture.width = width;
        picture.height = height;
        EXPECT_TRUE(WebPPictureImportRGBA(&picture, pixels.data(), width * 4));
        EXPECT_TRUE(WebPAnimEncoderAdd(encoder, &picture, timestamp, &config));
        WebPPictureFree(&picture);
        timestamp += delay;
    }
    EXPECT_TRUE(WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr));
    WebPData data;
    WebPDataInit(&data);
    EXPECT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
    std::string bytes(reinterpret_cast<const char*>(data.bytes), data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return bytes;
}

// The straight RGBA of one pixel of a frame.
std::uint32_t pixel(const gui::RasterImage& image, std::size_t frame, int x, int y)
{
    cairo_surface_t* surface = image.frame(frame).surface;
    cairo_surface_flush(surface);
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    std::uint32_t argb = reinterpret_cast<const std::uint32_t*>(row)[x];
    return (argb & 0x00ffffff) << 8 | argb >> 24;
}

std::chrono::milliseconds ms(gui::Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d); }

using base::testing::animated_gif;
using base::testing::GifFrame;

TEST(ReadmeAnimations, GifAndAnimatedWebpKeepEveryFrameWithItsDelayAndColour)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        { "gif", animated_gif(24, 12, { { 0, 5 }, { 1, 12 }, { 2, 30 } }) },
        { "webp", animated_webp(24, 12, { { 0xff0000ff, 50 }, { 0x00ff00ff, 120 }, { 0x0000ffff, 300 } }) },
    };
    for (const auto& c : cases) {
        // As a README picture: whatever its address says, the content decides.
        auto image = decode_readme_media(bytes_of(c.bytes), "https://r.test/a/b/1/file/anim.png");
        ASSERT_TRUE(image) << c.name << ": " << image.error().chain();
        const auto& a = **image;
        ASSERT_EQ(a.frame_count(), 3u) << c.name;
        EXPECT_TRUE(a.is_animated());
        EXPECT_EQ(a.size().width.value, 24);
        EXPECT_EQ(a.size().height.value, 12);
        EXPECT_EQ(ms(a.frame(0).delay).count(), 50) << c.name;
        EXPECT_EQ(ms(a.frame(1).delay).count(), 120) << c.name;
        EXPECT_EQ(ms(a.frame(2).delay).count(), 300) << c.name;
        EXPECT_EQ(pixel(a, 0, 3, 3), 0xff0000ffu) << c.name;
        EXPECT_EQ(pixel(a, 1, 20, 10), 0x00ff00ffu) << c.name;
        EXPECT_EQ(pixel(a, 2, 0, 0), 0x0000ffffu) << c.name;
        // Shown in turn, each for its delay, round and round.
        EXPECT_EQ(a.frame_at(std::chrono::milliseconds(0)), std::pair(std::size_t { 0 }, gui::Duration(std::chrono::milliseconds(50))));
        EXPECT_EQ(a.frame_at(std::chrono::milliseconds(60)).first, 1u);
        EXPECT_EQ(ms(a.frame_at(std::chrono::milliseconds(60)).second).count(), 110);
        EXPECT_EQ(a.frame_at(std::chrono::milliseconds(469)).first, 2u);
        EXPECT_EQ(a.frame_at(std::chrono::milliseconds(470 + 55)).first, 1u);
    }
    // A still WebP stays a still picture, and a one-frame GIF is one frame.
    auto still = decode_readme_media(bytes_of(webp(8, 8)), "https://r.test/still.webp");
    ASSERT_TRUE(still);
    EXPECT_EQ((*still)->frame_count(), 1u);
    EXPECT_FALSE((*still)->is_animated());
    auto one = decode_readme_media(bytes_of(animated_gif(8, 8, { { 3, 0 } })), "https://r.test/one.gif");
    ASSERT_TRUE(one) << one.error().chain();
    EXPECT_EQ((*one)->frame_count(), 1u);
    EXPECT_EQ(pixel(**one, 0, 1, 1), 0xffffffffu);
}

TEST(ReadmeAnimations, LargeScreensAreFittedAndLimitsAndDamageAreReported)
{
    // Frames are fitted into 760 × 540 as they are decoded.
    for (const auto& bytes : { animated_gif(1520, 270, { { 0 }, { 1 } }),
             animated_webp(1520, 270, { { 0xff0000ff, 40 }, { 0x00ff00ff, 40 } }) }) {
        auto fitted = decode_animation(bytes_of(bytes));
        ASSERT_TRUE(fitted) << fitted.error().chain();
        EXPECT_EQ((*fitted)->size().width.value, 760);
        EXPECT_EQ((*fitted)->size().height.value, 135);
        EXPECT_EQ((*fitted)->frame_count(), 2u);
        EXPECT_EQ(pixel(**fitted, 1, 700, 100), 0x00ff00ffu);
    }

    std::string gif = animated_gif(16, 16, { { 0 }, { 1 }, { 2 } });
    // A frame that claims more than the screen could hold, or a screen over 8192, is refused
    // before any pixel is decoded; the screen size alone is enough to know.
    std::string huge_frame = animated_gif(16, 16, { { 0, 10, 0, 0, 16, 16 } });
    const std::size_t descriptor = huge_frame.find('\x2c', 13 + 12 + 19 + 8);
    huge_frame[descriptor + 5] = static_cast<char>(0x60);
    huge_frame[descriptor + 6] = static_cast<char>(0xea); // 60000 wide
    std::string wide = gif;
    wide[6] = static_cast<char>(0x01);
    wide[7] = static_cast<char>(0x24); // 9217 wide
    struct Refused {
        const char* name;
        std::string bytes;
        std::string error;
    };
    const Refused refused[] = {
        { "wide gif screen", wide, "The image exceeds the size limit" },
        { "frame larger than any screen", huge_frame, "The image exceeds the size limit" },
        { "wide webp canvas", animated_webp(8200, 2, { { 0xff0000ff, 40 }, { 0x00ff00ff, 40 } }),
            "The image exceeds the size limit" },
        { "gif without frames", gif.substr(0, 13 + 12) + ";", "The animation has no frames" },
        { "gif cut in its header", gif.substr(0, 9), "The animation has no frames" },
        { "gif with damaged pixels", gif.substr(0, 13 + 12 + 19 + 8 + 10) + std::string(40, static_cast<char>(0xff)),
            "The animation has no frames" },
        { "webp cut short", animated_webp(16, 16, { { 0xff0000ff, 40 }, { 0x00ff00ff, 40 } }).substr(0, 40),
            "The WebP animation could not be read" },
    };
    for (const auto& r : refused) {
        auto image = decode_readme_media(bytes_of(r.bytes), "https://r.test/x.gif");
        ASSERT_FALSE(image) << r.name;
        EXPECT_EQ(image.error().chain(), r.error) << r.name;
    }
    // A GIF cut after its first frame shows what it holds.
    const std::size_t second = gif.find("\x21\xf9", 13 + 12 + 19 + 1);
    auto cut = decode_animation(bytes_of(gif.substr(0, second + 12)));
    ASSERT_TRUE(cut) << cut.error().chain();
    EXPECT_GE((*cut)->frame_count(), 1u);
    EXPECT_EQ(pixel(**cut, 0, 5, 5), 0xff0000ffu);
    // Other formats are not README pictures.
    EXPECT_EQ(decode_readme_media(bytes_of(std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0", 14)), "https://r.test/a.bmp")
                  .error()
                  .chain(),
        "Unsupported README image format");
}

TEST(ReadmeAnimations, LongAnimationsAreCutAndThinnedButKeepTheirLength)
{
    // A 1000 × 1000 screen: 700 of its frames are read, scaled to 540 × 540, and at most 43
    // of them are kept.
    auto plan = plan_animation(1000, 1000);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->frame_width, 540);
    EXPECT_EQ(plan->frame_height, 540);
    EXPECT_TRUE(plan->scaled);
    EXPECT_EQ(plan->keep_max, 43u);
    EXPECT_EQ(plan->decode_max, 700u);
    struct PlanCase {
        std::int64_t width, height;
        int frame_width, frame_height;
        std::size_t keep_max, decode_max;
    };
    for (const auto& c : std::vector<PlanCase> {
             { 100, 50, 100, 50, 300, 1400 },
             { 8192, 8192, 540, 540, 43, 10 },
             { 8192, 1, 760, 1, 300, 1400 },
             { 0, 0, 1, 1, 300, 1400 },
         }) {
        auto p = plan_animation(c.width, c.height);
        ASSERT_TRUE(p) << c.width;
        EXPECT_EQ(p->frame_width, c.frame_width) << c.width;
        EXPECT_EQ(p->frame_height, c.frame_height) << c.width;
        EXPECT_EQ(p->keep_max, c.keep_max) << c.width;
        EXPECT_EQ(p->decode_max, c.decode_max) << c.width;
    }
    EXPECT_FALSE(plan_animation(8193, 10));

    // The thinning alone: 2000 frames of 10 ms each through a list of 43.
    FrameThinning<std::size_t> thinning(43);
    for (std::size_t i = 0; i < 2000; ++i)
        if (thinning.keeps(i)) {
            thinning.keep(i, std::chrono::milliseconds(10));
        } else {
            thinning.skip(std::chrono::milliseconds(10));
        }
    auto kept = thinning.take();
    EXPECT_LE(kept.size(), 43u);
    EXPECT_GT(kept.size(), 21u);
    gui::Duration total { 0 };
    for (std::size_t i = 0; i < kept.size(); ++i) {
        total += kept[i].second;
        if (i > 0) {
            EXPECT_EQ(kept[i].first - kept[i - 1].first, kept[1].first) << "kept frames stand evenly";
        }
    }
    EXPECT_EQ(ms(total).count(), 20000);

    // The real decoder on such a file: 2000 one-pixel frames on a 1000 × 1000 screen.
    std::vector<GifFrame> frames;
    for (int i = 0; i < 2000; ++i)
        frames.push_back({ static_cast<std::uint8_t>(i % 4), 3, static_cast<std::uint16_t>(i % 1000), 0, 1, 1 });
    auto image = decode_animation(bytes_of(animated_gif(1000, 1000, frames)));
    ASSERT_TRUE(image) << image.error().chain();
    EXPECT_LE((*image)->frame_count(), 43u);
    EXPECT_GT((*image)->frame_count(), 21u);
    EXPECT_EQ((*image)->size().width.value, 540);
    gui::Duration length { 0 };
    for (std::size_t i = 0; i < (*image)->frame_count(); ++i)
        length += (*image)->frame(i).delay;
    EXPECT_EQ(ms(length).count(), 700 * 30) << "the delays of the 700 frames read";
}

TEST(ReadmeMedia, SvgIsFittedAndCompressedOrLargeSourcesAreRefused)
{
    auto fitted = decode_svg_image(bytes_of(svg(3200, 100)), 1600, 2400);
    ASSERT_TRUE(fitted) << fitted.error().chain();
    EXPECT_EQ((*fitted)->size().width.value, 1600);
    EXPECT_EQ((*fitted)->size().height.value, 50);
    auto small = decode_svg_image(bytes_of(svg(30, 20)), 1600, 2400);
    ASSERT_TRUE(small);
    EXPECT_EQ((*small)->size().width.value, 30) << "small pictures are not scaled up";

    std::string gzip = "\x1f\x8b" + svg(10, 10);
    EXPECT_EQ(decode_svg_image(bytes_of(gzip), 1600, 2400).error().chain(), "SVG exceeds the size limit");
    std::string large = svg(10, 10);
    large.insert(large.size() - 6, std::string(readme_svg_source_limit, ' '));
    EXPECT_EQ(decode_svg_image(bytes_of(large), 1600, 2400).error().chain(), "SVG exceeds the size limit");
    EXPECT_FALSE(decode_svg_image(bytes_of(std::string("<svg")), 1600, 2400));
}

TEST(ReadmeMedia, FetchedPicturesBecomeCheckedPngBytes)
{
    auto raster = decode_readme_media(bytes_of(png(3200, 10)), "https://r.test/api/a/b/1/file/big.png?x=1");
    ASSERT_TRUE(raster) << raster.error().chain();
    auto png_again = png_bytes(**raster);
    auto round = gui::RasterImage::decode(png_again);
    ASSERT_TRUE(round);
    EXPECT_EQ((*round)->size().width.value, 1600) << "the fitted picture is what the view gets";
    auto vector = decode_readme_media(bytes_of(svg(40, 20)), "https://r.test/api/a/b/1/file/logo.svg");
    ASSERT_TRUE(vector) << vector.error().chain();
    EXPECT_EQ((*vector)->size().width.value, 40);
    EXPECT_FALSE(decode_readme_media(bytes_of(svg(40, 20)), "https://r.test/api/a/b/1/file/logo.png"))
        << "an SVG behind a raster name is not drawn";
}

TEST(ReadmeMedia, InstalledIconsStayInsideTheirFolderAndFill128)
{
    TempDir dir;
    dir.write("ext/icon.png", png(16, 8));
    dir.write("ext/media/logo.SVG", svg(512, 512));
    dir.write("outside.png", png(16, 16));
    ASSERT_EQ(::symlink((dir / "outside.png").c_str(), (dir / "ext/link.png").c_str()), 0);

    auto icon = load_installed_icon(dir / "ext", "icon.png");
    ASSERT_TRUE(icon) << icon.error().chain();
    EXPECT_EQ((*icon)->size().width.value, 128) << "small icons are scaled up";
    EXPECT_EQ((*icon)->size().height.value, 64);
    auto vector = load_installed_icon(dir / "ext", "media/logo.SVG");
    ASSERT_TRUE(vector) << vector.error().chain();
    EXPECT_EQ((*vector)->size().width.value, 128);

    for (const char* escape : { "../outside.png", "link.png", "media" }) {
        auto refused = load_installed_icon(dir / "ext", escape);
        ASSERT_FALSE(refused) << escape;
        EXPECT_EQ(refused.error().chain(), "Invalid installed icon") << escape;
    }
    dir.write("ext/huge.png", std::string(installed_icon_limit + 1, 'x'));
    EXPECT_FALSE(load_installed_icon(dir / "ext", "huge.png"));
}

TEST(RegistryIcons, RasterIconsFillTheirBoxSvgIconsKeepTheirSizeAndFailuresSayWhy)
{
    TempDir dir;
    base::testing::TlsServer registry { dir.path() };
    ::setenv("SSL_CERT_FILE", registry.ca_file().c_str(), 1);
    const auto saved = app::packages::builtin_registry_origins();
    app::packages::set_builtin_registry_origins({ registry.base_url(), "https://maker.invalid" });
    const std::string files = "/api/acme/tools/1.0.0/file/";
    registry.route(files + "icon.png", base::testing::Route::with_body(png(16, 16)));
    registry.route(files + "wide.png", base::testing::Route::with_body(png(64, 16)));
    registry.route(files + "Icon.SVG", base::testing::Route::with_body(svg(16, 16)));
    registry.route(files + "huge.png", base::testing::Route::with_body(png(4097, 8)));
    registry.route(files + "big.png", base::testing::Route::with_body(std::string(registry_icon_limit + 1, 'x')));
    struct Case {
        std::string file;
        int width, height;
        std::string error;
    };
    for (const auto& c : std::vector<Case> {
             { "icon.png", 128, 128, "" },
             { "wide.png", 128, 32, "" },
             { "Icon.SVG", 16, 16, "" },
             { "huge.png", 0, 0, "The image exceeds the size limit" },
             { "big.png", 0, 0, "limit" },
             { "gone.png", 0, 0, "404" },
         }) {
        auto icon = load_registry_icon(registry.base_url() + files + c.file);
        if (c.error.empty()) {
            ASSERT_TRUE(icon) << c.file << ": " << icon.error().chain();
            EXPECT_EQ((*icon)->size().width.value, c.width) << c.file;
            EXPECT_EQ((*icon)->size().height.value, c.height) << c.file;
        } else {
            ASSERT_FALSE(icon) << c.file;
            EXPECT_NE(icon.error().chain().find(c.error), std::string::npos) << c.file << ": " << icon.error().chain();
        }
    }
    // Another host than the registry's falls under the media rules: no plain HTTP, no loopback.
    EXPECT_EQ(load_registry_icon("http://example.com/icon.png").error().message(), "Unsupported media URL");
    EXPECT_EQ(load_registry_icon("https://127.0.0.1:1/icon.png").error().message(), "Unsupported media URL");
    app::packages::set_builtin_registry_origins(saved);
    ::unsetenv("SSL_CERT_FILE");
}

} // namespace
