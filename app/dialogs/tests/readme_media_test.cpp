#include "app/dialogs/readme_media.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <webp/encode.h>

#include "app/packages/registry_urls.hpp"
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
