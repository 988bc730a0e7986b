#include "app/dialogs/readme_media.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webp/decode.h>

#include "app/packages/media_client.hpp"
#include "app/packages/registry_client.hpp"
#include "app/packages/registry_urls.hpp"
#include "app/settings/policy_store.hpp"
#include "base/fs.hpp"
#include "base/io.hpp"

namespace app::dialogs {

namespace {

namespace fs = std::filesystem;
using Image = std::shared_ptr<const gui::RasterImage>;

constexpr std::string_view size_limit_error = "The image exceeds the size limit";

bool too_large(std::int64_t width, std::int64_t height, const RasterLimits& limits)
{
    return width <= 0 || height <= 0 || width > limits.largest_side || height > limits.largest_side
        || static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 > media_decoder_allocation_limit;
}

// The size that fits the box, aspect kept, sides rounded and at least 1.
std::pair<int, int> fitted(int width, int height, const RasterLimits& limits)
{
    double scale = std::min(static_cast<double>(limits.fit_width) / width, static_cast<double>(limits.fit_height) / height);
    if (scale >= 1 && !limits.scale_up)
        return { width, height };
    return { std::max(1, static_cast<int>(std::lround(width * scale))), std::max(1, static_cast<int>(std::lround(height * scale))) };
}

// Straight RGBA rows into the premultiplied ARGB surface the renderer draws.
Image image_from_rgba(const unsigned char* pixels, int width, int height, int stride, int channels)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* out = cairo_image_surface_get_data(surface);
    const int out_stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * out_stride);
        for (int x = 0; x < width; ++x, in += channels) {
            std::uint32_t a = channels == 4 ? in[3] : 255;
            auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (pre(in[0]) << 16) | (pre(in[1]) << 8) | pre(in[2]);
        }
    }
    cairo_surface_mark_dirty(surface);
    return gui::RasterImage::from_surface(surface);
}

struct Prepared {
    const RasterLimits* limits;
    bool refused { false };
};

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data)
{
    auto* prepared = static_cast<Prepared*>(data);
    if (too_large(width, height, *prepared->limits)) {
        // Refused before the loader allocates the picture: it decodes one pixel, if anything.
        prepared->refused = true;
        gdk_pixbuf_loader_set_size(loader, 1, 1);
        return;
    }
    auto [w, h] = fitted(width, height, *prepared->limits);
    if (w != width || h != height)
        gdk_pixbuf_loader_set_size(loader, w, h);
}

base::Result<Image> decode_with_pixbuf(std::span<const std::byte> bytes, const RasterLimits& limits)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    Prepared prepared { &limits };
    g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &prepared);
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error)
        && !prepared.refused;
    // Closing after a refusal still finishes the loader; its error means nothing then.
    bool closed = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr);
    if (prepared.refused) {
        g_object_unref(loader);
        return base::fail(std::string(size_limit_error));
    }
    if (!ok || !closed) {
        std::string message = error ? error->message : "The image could not be decoded";
        if (error)
            g_error_free(error);
        g_object_unref(loader);
        return base::fail(message);
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
        g_object_unref(loader);
        return base::fail("The image could not be decoded");
    }
    int width = gdk_pixbuf_get_width(pixbuf);
    int height = gdk_pixbuf_get_height(pixbuf);
    GdkPixbuf* scaled = nullptr;
    // Loaders that ignore the asked size (and icons to scale up) are scaled here.
    auto [w, h] = fitted(width, height, limits);
    if (w != width || h != height) {
        scaled = gdk_pixbuf_scale_simple(pixbuf, w, h, GDK_INTERP_BILINEAR);
        if (!scaled) {
            g_object_unref(loader);
            return base::fail("The image could not be scaled");
        }
    }
    GdkPixbuf* shown = scaled ? scaled : pixbuf;
    Image image = image_from_rgba(gdk_pixbuf_read_pixels(shown), gdk_pixbuf_get_width(shown), gdk_pixbuf_get_height(shown),
                                  gdk_pixbuf_get_rowstride(shown), gdk_pixbuf_get_n_channels(shown));
    if (scaled)
        g_object_unref(scaled);
    g_object_unref(loader);
    if (!image)
        return base::fail("The image could not be decoded");
    return image;
}

base::Result<Image> decode_webp(std::span<const std::byte> bytes, const RasterLimits& limits)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK)
        return base::fail("The WebP image could not be read");
    if (features.has_animation)
        return base::fail("Animated WebP images are not shown");
    if (too_large(features.width, features.height, limits))
        return base::fail(std::string(size_limit_error));
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return base::fail("The WebP decoder could not start");
    auto [w, h] = fitted(features.width, features.height, limits);
    if (w != features.width || h != features.height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = w;
        config.options.scaled_height = h;
    }
    config.output.colorspace = MODE_RGBA;
    if (WebPDecode(data, bytes.size(), &config) != VP8_STATUS_OK) {
        WebPFreeDecBuffer(&config.output);
        return base::fail("The WebP image could not be decoded");
    }
    const auto& rgba = config.output.u.RGBA;
    Image image = image_from_rgba(rgba.rgba, config.output.width, config.output.height, rgba.stride, 4);
    WebPFreeDecBuffer(&config.output);
    if (!image)
        return base::fail("The WebP image could not be decoded");
    return image;
}

bool is_webp(std::span<const std::byte> bytes)
{
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

// A regular file of at most `limit` bytes, read once: one byte more than the limit is refused.
base::Result<std::string> read_capped(const fs::path& path, std::uint64_t limit)
{
    base::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (!file)
        return base::fail(base::os_error(errno));
    struct stat st { };
    if (::fstat(file.get(), &st) != 0)
        return base::fail(base::os_error(errno));
    if (!S_ISREG(st.st_mode))
        return base::fail("Invalid installed icon");
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return base::fail(base::os_error(errno));
        if (n == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > limit)
            return base::fail("The icon exceeds the size limit");
    }
}

} // namespace

base::Result<Image> decode_raster_image(std::span<const std::byte> bytes, const RasterLimits& limits)
{
    if (is_webp(bytes))
        return decode_webp(bytes, limits);
    // Only the formats pictures come in reach GdkPixbuf, never its other loaders (SVG, TGA,
    // XPM, …), whatever the bytes claim to be. A GIF shows its first frame.
    auto starts = [&](std::string_view magic) {
        return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n") || starts("\xff\xd8\xff") || starts("GIF87a") || starts("GIF89a"))
        return decode_with_pixbuf(bytes, limits);
    return base::fail("Unsupported README image format");
}

base::Result<Image> decode_svg_image(std::span<const std::byte> bytes, double largest_width, double largest_height)
{
    if (bytes.size() > readme_svg_source_limit
        || (bytes.size() >= 2 && bytes[0] == std::byte { 0x1f } && bytes[1] == std::byte { 0x8b }))
        return base::fail("SVG exceeds the size limit");
    // Parsed from the bytes alone: no base file, so the document reaches no other file.
    auto svg = TRY(gui::SvgImage::parse(bytes));
    const double width = svg->intrinsic_size().width.value;
    const double height = svg->intrinsic_size().height.value;
    if (!(width > 0) || !(height > 0))
        return base::fail("Invalid SVG image size");
    const double scale = std::min({ largest_height / height, largest_width / width, 1.0 });
    const double w = std::ceil(width * scale);
    const double h = std::ceil(height * scale);
    if (!(w >= 1) || !(h >= 1) || w * h * 4 > static_cast<double>(media_decoder_allocation_limit))
        return base::fail("Invalid SVG image size");
    cairo_surface_t* surface = svg->rasterize(static_cast<int>(w), static_cast<int>(h));
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        if (surface)
            cairo_surface_destroy(surface);
        return base::fail("Invalid SVG data");
    }
    return gui::RasterImage::from_surface(surface);
}

base::Result<Image> decode_readme_media(std::span<const std::byte> bytes, std::string_view address)
{
    std::string_view path = address.substr(0, address.find_first_of("?#"));
    if (path.ends_with(".svg"))
        return decode_svg_image(bytes, 1600, 2400);
    return decode_raster_image(bytes, readme_raster_limits);
}

std::vector<std::byte> png_bytes(const gui::RasterImage& image)
{
    std::vector<std::byte> out;
    cairo_surface_write_to_png_stream(
        image.surface(),
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* bytes = static_cast<std::vector<std::byte>*>(closure);
            const auto* begin = reinterpret_cast<const std::byte*>(data);
            bytes->insert(bytes->end(), begin, begin + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    return out;
}

base::Result<Image> load_installed_icon(const fs::path& folder, const fs::path& relative)
{
    std::error_code error;
    const fs::path root = fs::canonical(folder, error);
    if (error)
        return base::fail(error.message());
    const fs::path file = fs::canonical(root / relative, error);
    if (error)
        return base::fail(error.message());
    auto [end, _] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (end != root.end() || !fs::is_regular_file(file, error))
        return base::fail("Invalid installed icon");
    std::string bytes = TRY(read_capped(file, installed_icon_limit));
    std::span<const std::byte> data(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (extension == ".svg")
        return decode_svg_image(data, 128, 128);
    return decode_raster_image(data, icon_raster_limits);
}

namespace {

// The bytes and media type of one address: a registry asset through the registry client (the
// registry vouches for its files), anything else through the media client.
base::Result<packages::MediaFetch> fetch_media(const std::string& address, std::uint64_t cap)
{
    if (packages::check_registry_asset_url(address, *settings::current_extension_policy())) {
        auto body = TRY(packages::block_on_registry_request(address, cap));
        return packages::MediaFetch { std::move(body), {} };
    }
    return packages::fetch_readme_media(address, cap);
}

std::span<const std::byte> bytes_of(const std::string& text)
{
    return { reinterpret_cast<const std::byte*>(text.data()), text.size() };
}

std::string path_of(std::string_view address) { return std::string(address.substr(0, address.find_first_of("?#"))); }

} // namespace

base::Result<Image> load_readme_image(const std::vector<std::string>& candidates)
{
    if (candidates.empty())
        return base::fail("Missing media source");
    std::optional<base::Error> last;
    for (const auto& address : candidates) {
        auto fetched = fetch_media(address, readme_media_limit);
        if (!fetched) {
            last = std::move(fetched.error());
            continue;
        }
        if (fetched->media_type == "image/svg+xml")
            return decode_svg_image(bytes_of(fetched->bytes), 1600, 2400);
        return decode_readme_media(bytes_of(fetched->bytes), address);
    }
    return base::fail(std::move(*last));
}

base::Result<Image> load_registry_icon(const std::string& address)
{
    auto fetched = TRY(fetch_media(address, registry_icon_limit));
    std::string path = path_of(address);
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
    if (path.ends_with(".svg"))
        return decode_svg_image(bytes_of(fetched.bytes), 128, 128);
    return decode_raster_image(bytes_of(fetched.bytes), icon_raster_limits);
}

base::Result<fs::path> load_readme_video(const std::string& address)
{
    auto fetched = TRY(fetch_media(address, readme_video_limit));
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error);
    if (error)
        return base::fail(error.message());
    std::string pattern = (folder / "ostrel-readme-video-XXXXXX").string();
    base::Fd file(::mkstemp(pattern.data()));
    if (!file)
        return base::fail(base::os_error(errno));
    if (auto written = base::write_all(file.get(), fetched.bytes); !written) {
        ::unlink(pattern.c_str());
        return base::fail(base::Error(written.error()));
    }
    return fs::path(pattern);
}

} // namespace app::dialogs
