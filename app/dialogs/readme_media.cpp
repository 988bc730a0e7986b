/*
 * Fetches or reads pictures and turns them into `gui::RasterImage`. The loading functions get the
 * bytes, through `fetch_media` for addresses or `read_capped` for installed files, then choose a
 * decoder by media type, file ending or leading bytes. Still pictures are scaled to a box and
 * converted by `image_from_rgba`; animations first get an `AnimationPlan`, then pass frame by
 * frame through a `FrameThinning` that says which ones are kept. SVG is rasterized at its final
 * size, and videos are just written to a temporary file. Failures come back as `base::Result`
 * errors.
 */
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
#include <webp/demux.h>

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
    // The sides are checked first, so the casts see positive numbers and the product is of two
    // bounded sides. At four bytes per pixel, 4000 by 3000 needs 48,000,000 bytes.
    return width <= 0 || height <= 0 || width > limits.largest_side || height > limits.largest_side
        || static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 > media_decoder_allocation_limit;
}

// The size that fits the box, aspect kept, sides rounded and at least 1.
std::pair<int, int> fitted(int width, int height, const RasterLimits& limits)
{
    // The tighter side decides: 512 by 256 in a 128 by 128 box gives scale 0.25 and 128 by 64. A
    // flat 1000 by 1 would round to height 0 there, hence the minimum of 1. Both sides must be
    // above 0, as they divide.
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
    // Cairo wants a flush before its memory is written directly and a dirty mark after, or it may
    // draw from stale cached content.
    cairo_surface_flush(surface);
    unsigned char* out = cairo_image_surface_get_data(surface);
    const int out_stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * out_stride);
        for (int x = 0; x < width; ++x, in += channels) {
            // Anything but four channels counts as opaque, and three colour bytes are read either
            // way.
            std::uint32_t a = channels == 4 ? in[3] : 255;
            // Rounds to nearest instead of down: colour 100 at alpha 129 gives 13027 / 255 = 51,
            // where plain division gives 50. Alpha 255 leaves a colour as it is.
            auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (pre(in[0]) << 16) | (pre(in[1]) << 8) | pre(in[2]);
        }
    }
    cairo_surface_mark_dirty(surface);
    return gui::RasterImage::from_surface(surface);
}

// Passed by pointer to the signal handler, so it has to live until the loader is released.
// `refused` carries the verdict back, since the handler cannot return an error.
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
    // Checked before the other failures, so the caller gets the size error and not whatever the
    // one pixel decode ended with.
    if (prepared.refused) {
        g_object_unref(loader);
        return base::fail(std::string(size_limit_error));
    }
    // The error holds the first failure: after a failed write, closing was given no error slot,
    // since GLib does not allow an error that is already set to be overwritten.
    if (!ok || !closed) {
        std::string message = error ? error->message : "The image could not be decoded";
        if (error)
            g_error_free(error);
        g_object_unref(loader);
        return base::fail(message);
    }
    // Borrowed from the loader, so the loader is released only after the pixels are copied.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The conversion reads one byte per channel, so other sample depths are refused.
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
    // Only still pictures are handled here. `decode_readme_media` sends animated ones to
    // `decode_animation`, while the icon loaders come this way and get this error.
    if (features.has_animation)
        return base::fail("Animated WebP images are not shown");
    if (too_large(features.width, features.height, limits))
        return base::fail(std::string(size_limit_error));
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return base::fail("The WebP decoder could not start");
    auto [w, h] = fitted(features.width, features.height, limits);
    if (w != features.width || h != features.height) {
        // Scaling is left to the decoder, so the output buffer has the final size at once.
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

bool is_gif(std::span<const std::byte> bytes)
{
    return bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

bool is_animated_webp(std::span<const std::byte> bytes)
{
    WebPBitstreamFeatures features;
    return is_webp(bytes)
        && WebPGetFeatures(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &features) == VP8_STATUS_OK
        && features.has_animation;
}

constexpr std::string_view no_frames_error = "The animation has no frames";

// One kept frame's pixels, owned until the animation takes them.
struct FrameSurface {
    cairo_surface_t* surface { nullptr };
    explicit FrameSurface(cairo_surface_t* s)
        : surface(s)
    { }
    FrameSurface(FrameSurface&& other) noexcept
        : surface(std::exchange(other.surface, nullptr))
    { }
    FrameSurface& operator=(FrameSurface&& other) noexcept
    {
        // The old surface moves into `other` and is released by its destructor, so each surface
        // keeps one owner.
        std::swap(surface, other.surface);
        return *this;
    }
    ~FrameSurface()
    {
        if (surface)
            cairo_surface_destroy(surface);
    }
};

// A decoded frame as the animation keeps it: scaled to the plan's size as it comes, so only
// kept frames of that size are ever held.
std::optional<FrameSurface> keep_frame(GdkPixbuf* pixbuf, const AnimationPlan& plan)
{
    GdkPixbuf* scaled = nullptr;
    if (plan.scaled) {
        scaled = gdk_pixbuf_scale_simple(pixbuf, plan.frame_width, plan.frame_height, GDK_INTERP_BILINEAR);
        if (!scaled)
            return std::nullopt;
        pixbuf = scaled;
    }
    Image image = image_from_rgba(gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
        gdk_pixbuf_get_rowstride(pixbuf), gdk_pixbuf_get_n_channels(pixbuf));
    if (scaled)
        g_object_unref(scaled);
    if (!image)
        return std::nullopt;
    // The still image made for the conversion gives its surface up to the frame.
    cairo_surface_t* surface = cairo_surface_reference(image->surface());
    // The extra reference keeps the pixels alive when `image` goes out of scope; the returned
    // frame owns that one reference.
    return FrameSurface(surface);
}

base::Result<Image> finish_animation(FrameThinning<FrameSurface>& thinning)
{
    std::vector<gui::RasterImage::Frame> frames;
    // Taking the pointer out of `kept` stops its destructor from destroying a surface that is
    // being passed on to the animation.
    for (auto& [kept, delay] : thinning.take())
        frames.push_back({ std::exchange(kept.surface, nullptr), delay });
    if (frames.empty())
        return base::fail(std::string(no_frames_error));
    return gui::RasterImage::from_frames(std::move(frames));
}

std::uint16_t little_endian_16(std::span<const std::byte> bytes, std::size_t at)
{
    // Low byte first: 0x40 0x01 gives 0x0140, or 320. Both bytes are read unchecked, so callers
    // make sure that `at + 1` is in range.
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[at]) | std::to_integer<unsigned>(bytes[at + 1]) << 8);
}

// GdkPixbuf sizes each frame's buffer by the frame's own descriptor, which a file may make far
// larger than its screen: every descriptor is read before GdkPixbuf sees the file. A file cut
// short ends the walk; the decoder reports what it finds there.
bool gif_frames_fit(std::span<const std::byte> bytes)
{
    auto byte = [&](std::size_t at) { return std::to_integer<unsigned>(bytes[at]); };
    // Sub-blocks are a length byte and that many bytes, ended by a length of 0: for 03 a b c 00
    // the result is five further on. It may land past the end, which also ends the outer loop.
    auto skip_sub_blocks = [&](std::size_t at) {
        while (at < bytes.size()) {
            std::size_t length = byte(at);
            at += 1 + length;
            if (length == 0)
                break;
        }
        return at;
    };
    // The six signature bytes and the seven of the screen descriptor come first; the caller has
    // checked that they are there. Byte 10 holds the flags: the top bit announces a global colour
    // table and the low three bits n its size, 3 * 2^(n+1) bytes, so n = 7 gives 768.
    std::size_t at = 13;
    if (byte(10) & 0x80)
        at += 3 * (std::size_t { 2 } << (byte(10) & 7));
    while (at < bytes.size()) {
        const unsigned block = byte(at++);
        if (block == 0x3b)
            break;
        if (block == 0x21) {
            at = skip_sub_blocks(at + 1);
        } else if (block == 0x2c) {
            if (at + 9 > bytes.size())
                break;
            // Width and height sit at offsets 4 and 6 of the nine byte image descriptor, after
            // left and top. The cap is the one `plan_animation` sets for the whole screen.
            if (little_endian_16(bytes, at + 4) > 8192 || little_endian_16(bytes, at + 6) > 8192)
                return false;
            const unsigned flags = byte(at + 8);
            at += 9;
            if (flags & 0x80)
                at += 3 * (std::size_t { 2 } << (flags & 7));
            // Skips the byte with the LZW code size, then the compressed data. Nothing is
            // decompressed in this walk.
            at = skip_sub_blocks(at + 1);
        }
    }
    return true;
}

base::Result<Image> decode_gif_animation(std::span<const std::byte> bytes)
{
    // The signature and screen descriptor take 13 bytes; the size reads below and the start of
    // `gif_frames_fit` rely on them.
    if (bytes.size() < 13)
        return base::fail(std::string(no_frames_error));
    const AnimationPlan plan = TRY(plan_animation(little_endian_16(bytes, 6), little_endian_16(bytes, 8)));
    if (!gif_frames_fit(bytes))
        return base::fail(std::string(size_limit_error));
    // The GIF loader only, whatever else is installed.
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("gif", &error);
    if (!loader) {
        std::string message = error ? error->message : "The GIF decoder could not start";
        g_clear_error(&error);
        return base::fail(message);
    }
    // A damaged or cut file keeps the frames decoded before the damage.
    (void)gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    (void)gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(loader);
    // The iterator reads the first frame without asking whether there is one.
    if (!animation || !gdk_pixbuf_animation_get_static_image(animation)) {
        g_object_unref(loader);
        return base::fail(std::string(no_frames_error));
    }
    FrameThinning<FrameSurface> thinning(plan.keep_max);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    // The iterator goes by time: each step moves on by the delay of the frame it shows.
    GTimeVal time { 0, 0 };
    GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &time);
    // Counts decoded frames, kept or not, so a long file ends after `decode_max` steps.
    for (std::size_t index = 0; index < plan.decode_max; ++index) {
        const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
        // The iterator reports -1 for a frame that stays for good; that is stored as 0 and ends
        // the loop below.
        const gui::Duration shown = std::chrono::milliseconds(std::max(delay, 0));
        if (thinning.keeps(index)) {
            GdkPixbuf* pixbuf = gdk_pixbuf_animation_iter_get_pixbuf(iter);
            // The iterator's pixbuf is borrowed and may change on the next advance, so
            // `keep_frame` copies it now. If that fails, the animation ends with the frames kept
            // so far.
            auto frame = pixbuf ? keep_frame(pixbuf, plan) : std::nullopt;
            if (!frame)
                break;
            thinning.keep(std::move(*frame), shown);
        } else {
            thinning.skip(shown);
        }
        // True on the last frame once the whole file is read.
        if (delay <= 0 || gdk_pixbuf_animation_iter_on_currently_loading_frame(iter))
            break;
        // Milliseconds to microseconds: a delay of 40 moves the clock by 40,000.
        g_time_val_add(&time, static_cast<glong>(delay) * 1000);
        gdk_pixbuf_animation_iter_advance(iter, &time);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(iter);
    g_object_unref(loader);
    return finish_animation(thinning);
}

base::Result<Image> decode_webp_animation(std::span<const std::byte> bytes)
{
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &features) != VP8_STATUS_OK)
        return base::fail("The WebP image could not be read");
    const AnimationPlan plan = TRY(plan_animation(features.width, features.height));
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return base::fail("The WebP decoder could not start");
    // Straight alpha is asked for because `image_from_rgba` multiplies by alpha itself;
    // premultiplied pixels would come out too dark.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data { reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() };
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder)
        return base::fail("The WebP animation could not be read");
    WebPAnimInfo info;
    // The canvas is later read with the width and height from `features`, so the decoder has to
    // agree on both or rows would be misread.
    if (!WebPAnimDecoderGetInfo(decoder, &info) || info.canvas_width != static_cast<uint32_t>(features.width)
        || info.canvas_height != static_cast<uint32_t>(features.height)) {
        WebPAnimDecoderDelete(decoder);
        return base::fail("The WebP animation could not be read");
    }
    FrameThinning<FrameSurface> thinning(plan.keep_max);
    int last_timestamp = 0;
    for (std::size_t index = 0; index < plan.decode_max && WebPAnimDecoderHasMoreFrames(decoder); ++index) {
        uint8_t* pixels = nullptr;
        int timestamp = 0;
        // A damaged frame ends the animation where it stands.
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp))
            break;
        // Frames too short to see play as GIF frames do: none faster than 20 ms, and an
        // unset delay is 100 ms.
        int delay = std::max(timestamp - last_timestamp, 0);
        last_timestamp = timestamp;
        // Timestamps are the running end times of the frames: 100, 110, 110 give differences 100,
        // 10, 0 and delays 100, 20, 100.
        delay = delay == 0 ? 100 : std::max(delay, 20);
        const gui::Duration shown = std::chrono::milliseconds(delay);
        // The decoder has drawn this frame already, as later ones may build on it; what is saved
        // is the scaling and the copy.
        if (!thinning.keeps(index)) {
            thinning.skip(shown);
            continue;
        }
        // Wraps the decoder's own canvas without copying or owning it. The next frame reuses that
        // memory, so the pixels are copied and the wrapper is released within this pass.
        GdkPixbuf* canvas = gdk_pixbuf_new_from_data(
            pixels, GDK_COLORSPACE_RGB, TRUE, 8, features.width, features.height, features.width * 4, nullptr, nullptr);
        auto frame = canvas ? keep_frame(canvas, plan) : std::nullopt;
        if (canvas)
            g_object_unref(canvas);
        if (!frame)
            break;
        thinning.keep(std::move(*frame), shown);
    }
    WebPAnimDecoderDelete(decoder);
    return finish_animation(thinning);
}

// A regular file of at most `limit` bytes, read once: one byte more than the limit is refused.
base::Result<std::string> read_capped(const fs::path& path, std::uint64_t limit)
{
    base::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (!file)
        return base::fail(base::os_error(errno));
    struct stat st { };
    // Asks the open descriptor, not the path, so the check concerns the very file that is read.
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
        // Counts what was really read, not the size from `fstat`, so a file that grows meanwhile
        // is caught too. At most one buffer beyond the limit is held.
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
    // XPM, …), whatever the bytes claim to be. A GIF shows its first frame (icons; README
    // GIFs take the animation path).
    auto starts = [&](std::string_view magic) {
        return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n") || starts("\xff\xd8\xff") || starts("GIF87a") || starts("GIF89a"))
        return decode_with_pixbuf(bytes, limits);
    return base::fail("Unsupported README image format");
}

base::Result<AnimationPlan> plan_animation(std::int64_t width, std::int64_t height)
{
    // Only too long sides are refused; zero and negative ones pass and are raised to 1 below.
    if (width > 8192 || height > 8192)
        return base::fail(std::string(size_limit_error));
    // Fits 760 by 540 and never enlarges: 1520 by 1080 gives 0.5, and 1000 by 2000 gives 0.27 with
    // a frame of 270 by 540.
    const double scale = std::min({ 540.0 / static_cast<double>(std::max<std::int64_t>(height, 1)),
        760.0 / static_cast<double>(std::max<std::int64_t>(width, 1)), 1.0 });
    AnimationPlan plan;
    plan.frame_width = std::max(1, static_cast<int>(std::lround(static_cast<double>(width) * scale)));
    plan.frame_height = std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * scale)));
    plan.scaled = scale < 1;
    const std::uint64_t frame_bytes = static_cast<std::uint64_t>(plan.frame_width) * plan.frame_height * 4;
    // Kept frames together stay within the allocation limit, and at most 300 are kept.
    // `frame_bytes` is at least 4, so the division is defined; a full 760 by 540 frame takes
    // 1,641,600.
    plan.keep_max = std::min<std::uint64_t>(media_decoder_allocation_limit / frame_bytes, 300);
    const std::uint64_t area = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(width, 0))
            * static_cast<std::uint64_t>(std::max<std::int64_t>(height, 0)),
        1);
    // Decoding is budgeted by screen area, not by the scaled size: 1520 by 1080 is 1,641,600
    // pixels and allows 426 frames, 8192 by 8192 allows 10, and 200 by 100 meets the cap of 1400.
    plan.decode_max = area > 700'000'000 ? 1 : std::min<std::uint64_t>(700'000'000 / area, 1400);
    return plan;
}

base::Result<Image> decode_animation(std::span<const std::byte> bytes)
{
    if (is_gif(bytes))
        return decode_gif_animation(bytes);
    if (is_animated_webp(bytes))
        return decode_webp_animation(bytes);
    return base::fail("Unsupported README image format");
}

base::Result<Image> decode_svg_image(std::span<const std::byte> bytes, double largest_width, double largest_height)
{
    // Gzip data, starting with 1f 8b, is refused with the same error: its length says nothing
    // about the size of the source inside.
    if (bytes.size() > readme_svg_source_limit
        || (bytes.size() >= 2 && bytes[0] == std::byte { 0x1f } && bytes[1] == std::byte { 0x8b }))
        return base::fail("SVG exceeds the size limit");
    // Parsed from the bytes alone: no base file, so the document reaches no other file.
    auto svg = TRY(gui::SvgImage::parse(bytes));
    const double width = svg->intrinsic_size().width.value;
    const double height = svg->intrinsic_size().height.value;
    // Written as negated comparisons so that NaN fails too.
    if (!(width > 0) || !(height > 0))
        return base::fail("Invalid SVG image size");
    // Shrinks but never enlarges: 3200 by 1000 within 1600 by 2400 gives 0.5 and 1600 by 500.
    const double scale = std::min({ largest_height / height, largest_width / width, 1.0 });
    const double w = std::ceil(width * scale);
    const double h = std::ceil(height * scale);
    // Compared as doubles before the casts to int. An infinite width gives scale 0 and then NaN,
    // which fails here.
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
    // Query and fragment are cut so that `logo.svg?v=2` is still seen as SVG. The address decides
    // for SVG, the bytes themselves for the rest.
    std::string_view path = address.substr(0, address.find_first_of("?#"));
    if (path.ends_with(".svg"))
        return decode_svg_image(bytes, 1600, 2400);
    if (is_gif(bytes) || is_animated_webp(bytes))
        return decode_animation(bytes);
    return decode_raster_image(bytes, readme_raster_limits);
}

std::vector<std::byte> png_bytes(const gui::RasterImage& image)
{
    std::vector<std::byte> out;
    cairo_surface_write_to_png_stream(
        image.surface(),
        [](void* closure, const unsigned char* data, unsigned int length) {
            // Cairo calls this repeatedly with pieces in order. A C function pointer takes no
            // captures, so the vector comes in through `closure`.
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
    // Resolving links and `..` first means the containment check below compares real locations. An
    // absolute `relative` would replace `root` in the join, and is held to the same check.
    const fs::path file = fs::canonical(root / relative, error);
    if (error)
        return base::fail(error.message());
    // Compares whole path components: /a/bc/x is not inside /a/b, though its text starts the same.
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
        // No media type comes with a registry asset, so callers fall back on the address and the
        // bytes.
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
        // Only a failed fetch moves on to the next address. Once bytes arrive their decoding
        // result is final, even if it is an error.
        auto fetched = fetch_media(address, readme_media_limit);
        if (!fetched) {
            last = std::move(fetched.error());
            continue;
        }
        // The declared type comes before the address, which lets an SVG without a .svg ending be
        // recognised.
        if (fetched->media_type == "image/svg+xml")
            return decode_svg_image(bytes_of(fetched->bytes), 1600, 2400);
        return decode_readme_media(bytes_of(fetched->bytes), address);
    }
    // `last` is set here: the list is not empty, and each pass either returned or stored an error.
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
    // `mkstemp` replaces the six X in place, so `pattern` holds the real name afterwards and
    // serves for both the unlink and the result.
    std::string pattern = (folder / "ostrel-readme-video-XXXXXX").string();
    base::Fd file(::mkstemp(pattern.data()));
    if (!file)
        return base::fail(base::os_error(errno));
    if (auto written = base::write_all(file.get(), fetched.bytes); !written) {
        ::unlink(pattern.c_str());
        return base::fail(base::Error(written.error()));
    }
    // The file stays on disk after the descriptor closes; nothing here deletes it, and the caller
    // gets its path.
    return fs::path(pattern);
}

} // namespace app::dialogs
