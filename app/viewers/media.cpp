#include "app/viewers/media.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <system_error>
#include <thread>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <memory>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/mman.h>
#include <jpeglib.h>

#include "gui/svg_library.hpp"

namespace app::viewers {

namespace {

// The threads a large picture's bands are shared out on.
unsigned band_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

// Runs band(0) … band(count - 1): the first on this thread, the others each on a thread of its
// own (or on this one when no thread can start), and returns once all are done.
template <typename Band>
void run_bands(std::size_t count, const Band& band)
{
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < count; ++i) {
        try {
            helpers.emplace_back(band, i);
        } catch (const std::system_error&) {
            band(i); // no thread: this one does it
        }
    }
    if (count > 0)
        band(0);
    for (std::thread& helper : helpers)
        helper.join();
}

template <typename T>
struct GObjectRef {
    T* object { nullptr };
    ~GObjectRef()
    {
        if (object)
            g_object_unref(object);
    }
};

// Copies a pixbuf into premultiplied ARGB32.
ImageFrame frame_of(GdkPixbuf* pixbuf, int delay_ms)
{
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guint8* data = gdk_pixbuf_read_pixels(pixbuf);
    ImageFrame frame;
    frame.delay_ms = delay_ms;
    frame.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    auto convert_rows = [&](int first, int last) {
        std::uint32_t* out = frame.pixels.data() + static_cast<std::size_t>(first) * static_cast<std::size_t>(width);
        for (int y = first; y < last; ++y) {
            const guint8* p = data + static_cast<std::ptrdiff_t>(y) * stride;
            if (!alpha) {
                for (int x = 0; x < width; ++x, p += channels)
                    *out++ = 0xFF000000u | std::uint32_t { p[0] } << 16 | std::uint32_t { p[1] } << 8 | p[2];
                continue;
            }
            for (int x = 0; x < width; ++x, p += channels) {
                std::uint32_t a = p[3];
                auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
                *out++ = a << 24 | pre(p[0]) << 16 | pre(p[1]) << 8 | pre(p[2]);
            }
        }
    };
    // A large picture is converted in bands on a few threads: the copy would otherwise cost
    // nearly as much as the decoding.
    const std::size_t pixels = frame.pixels.size();
    const int bands = pixels < (1u << 20) ? 1 : static_cast<int>(band_threads());
    const int rows_per_band = std::max(1, (height + bands - 1) / bands);
    const int used = (height + rows_per_band - 1) / rows_per_band;
    run_bands(static_cast<std::size_t>(used), [&](std::size_t band) {
        int first = static_cast<int>(band) * rows_per_band;
        convert_rows(first, std::min(height, first + rows_per_band));
    });
    return frame;
}

bool within(const ImageLimits& limits, std::int64_t width, std::int64_t height, std::size_t frames)
{
    if (width <= 0 || height <= 0 || width > limits.max_side || height > limits.max_side)
        return false;
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 * std::max<std::size_t>(frames, 1)
        <= limits.max_decoded_bytes;
}

struct SizeCheck {
    const ImageLimits* limits;
    bool refused { false };
};

// Refuses a picture before its pixels are allocated: the loader then decodes it at one
// pixel, which costs nothing, and the result is thrown away.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer user)
{
    auto* check = static_cast<SizeCheck*>(user);
    if (!within(*check->limits, width, height, 1)) {
        check->refused = true;
        gdk_pixbuf_loader_set_size(loader, 1, 1);
    }
}

base::Result<DecodedImage> decode_raster(std::string_view bytes, const ImageLimits& limits)
{
    GObjectRef<GdkPixbufLoader> loader { gdk_pixbuf_loader_new() };
    SizeCheck check { &limits };
    g_signal_connect(loader.object, "size-prepared", G_CALLBACK(on_size_prepared), &check);
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader.object, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
    ok = gdk_pixbuf_loader_close(loader.object, ok ? &error : nullptr) && ok;
    if (error)
        g_error_free(error);
    if (!ok || check.refused)
        return base::fail(std::string(undecodable_image));
    GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(loader.object);
    if (!animation)
        return base::fail(std::string(undecodable_image));
    DecodedImage image;
    image.width = gdk_pixbuf_animation_get_width(animation);
    image.height = gdk_pixbuf_animation_get_height(animation);
    if (!within(limits, image.width, image.height, 1))
        return base::fail(std::string(undecodable_image));
    if (gdk_pixbuf_animation_is_static_image(animation)) {
        GdkPixbuf* still = gdk_pixbuf_animation_get_static_image(animation);
        if (!still)
            return base::fail(std::string(undecodable_image));
        image.frames.push_back(frame_of(still, 0));
        return image;
    }
    // Frames of an animation, stepped through on a clock of our own until it loops.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS // the iterator's clock is a GTimeVal
    GTimeVal time { 0, 0 };
    GObjectRef<GdkPixbufAnimationIter> iter { gdk_pixbuf_animation_get_iter(animation, &time) };
    std::int64_t elapsed_ms = 0;
    while (image.frames.size() < limits.max_frames) {
        int delay = gdk_pixbuf_animation_iter_get_delay_time(iter.object);
        GdkPixbuf* pixbuf = gdk_pixbuf_animation_iter_get_pixbuf(iter.object);
        if (!pixbuf || !within(limits, image.width, image.height, image.frames.size() + 1))
            break;
        image.frames.push_back(frame_of(pixbuf, std::max(delay, 0)));
        if (delay < 0)
            break; // the last frame stays
        elapsed_ms += std::max(delay, 10);
        time.tv_sec = static_cast<glong>(elapsed_ms / 1000);
        time.tv_usec = static_cast<glong>(elapsed_ms % 1000 * 1000);
        gdk_pixbuf_animation_iter_advance(iter.object, &time);
        // The iterator loops; a frame like the first one with the first one's delay starts
        // the next round.
        GdkPixbuf* next = gdk_pixbuf_animation_iter_get_pixbuf(iter.object);
        if (next && gdk_pixbuf_animation_iter_get_delay_time(iter.object) == image.frames.front().delay_ms
            && frame_of(next, 0).pixels == image.frames.front().pixels)
            break;
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (image.frames.empty())
        return base::fail(std::string(undecodable_image));
    return image;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpeg_failed(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Warnings (a truncated file's "premature end") leave the rest of the picture grey, as
// GdkPixbuf does; nothing is printed.
void jpeg_message(j_common_ptr, int) { }

// One decompressor on the file's bytes, its errors turned into jumps back to the caller's setjmp.
struct JpegReader {
    jpeg_decompress_struct info {};
    JpegError error {};

    explicit JpegReader(std::string_view bytes)
    {
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = jpeg_failed;
        error.manager.emit_message = jpeg_message;
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    }
    ~JpegReader() { jpeg_destroy_decompress(&info); }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
};

struct JpegLayout {
    JDIMENSION width { 0 };
    JDIMENSION height { 0 };
    JDIMENSION imcu_rows { 8 }; // the rows of one row of MCUs
    bool one_pass { false }; // rows can be skipped to, each band by a decoder of its own
};

enum class JpegProbe { Ours, NotOurs, Undecodable };

// Reads the header: whether we decode the picture (colours GdkPixbuf need not convert) and how.
JpegProbe read_jpeg_layout(std::string_view bytes, JpegLayout* layout)
{
    // Only pointees change after setjmp, so nothing here is left indeterminate by a jump.
    const auto reader = std::make_unique<JpegReader>(bytes);
    jpeg_decompress_struct* info = &reader->info;
    if (setjmp(reader->error.jump))
        return JpegProbe::Undecodable;
    jpeg_read_header(info, TRUE);
    if (info->jpeg_color_space != JCS_YCbCr && info->jpeg_color_space != JCS_GRAYSCALE && info->jpeg_color_space != JCS_RGB)
        return JpegProbe::NotOurs;
    layout->width = info->image_width;
    layout->height = info->image_height;
    layout->imcu_rows = static_cast<JDIMENSION>(info->max_v_samp_factor * DCTSIZE);
    // Several scans (progressive or not) are buffered whole before the first row, and
    // arithmetic coding is not worth a special case: those keep one decoder.
    layout->one_pass = !info->progressive_mode && !info->arith_code && !jpeg_has_multiple_scans(info);
    return JpegProbe::Ours;
}

// Decodes rows [first, last) of the picture into their rows of `pixels`; the rows above are
// skipped, which entropy-decodes them without their IDCT and colour work. The band that
// ends the picture reads on to its end as a whole decode does, so a fault there fails it
// alike. False on any error.
bool decode_jpeg_rows(std::string_view bytes, JDIMENSION first, JDIMENSION last, JDIMENSION width, std::uint32_t* pixels)
{
    // Only the pointee changes after setjmp, so nothing here is left indeterminate by a jump.
    const auto reader = std::make_unique<JpegReader>(bytes);
    jpeg_decompress_struct* info = &reader->info;
    if (setjmp(reader->error.jump))
        return false;
    jpeg_read_header(info, TRUE);
    info->out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(info);
    if (info->output_width != width || info->output_height < last)
        return false;
    if (first > 0 && jpeg_skip_scanlines(info, first) != first)
        return false;
    while (info->output_scanline < last) {
        std::array<JSAMPROW, 16> rows {};
        JDIMENSION count = std::min<JDIMENSION>(rows.size(), last - info->output_scanline);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = reinterpret_cast<JSAMPROW>(pixels + static_cast<std::size_t>(info->output_scanline + i) * width);
        jpeg_read_scanlines(info, rows.data(), count);
    }
    if (last == info->output_height)
        jpeg_finish_decompress(info);
    return true;
}

// Asks for transparent huge pages on the whole 2 MiB pages of a large buffer that nothing
// has touched yet: a 24-megapixel frame then takes some fifty page faults instead of
// twenty-four thousand. Only advice; the kernel may say no.
void ask_for_huge_pages(void* data, std::size_t size)
{
    constexpr std::uintptr_t huge = 2u << 20;
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// The first rows of each band, and the height as the last entry. Skipping a row costs a
// part of decoding it, so later bands are shorter and all end about together: with `skip`
// that part, band i takes skip * start(i) + length(i), the same t for all.
std::vector<JDIMENSION> jpeg_bands(JDIMENSION height, JDIMENSION imcu_rows, unsigned bands)
{
    constexpr double skip = 0.3; // measured for a 24-megapixel 4:2:0 photo
    const JDIMENSION groups = (height + imcu_rows - 1) / imcu_rows;
    bands = std::clamp<unsigned>(bands, 1, groups);
    const double t = skip / (1 - std::pow(1 - skip, bands));
    std::vector<JDIMENSION> starts { 0 };
    double start = 0;
    for (unsigned band = 1; band < bands; ++band) {
        start = (1 - skip) * start + t;
        // On an iMCU-row boundary, and at least one group past the band before.
        auto group = static_cast<JDIMENSION>(std::lround(start * groups));
        group = std::clamp<JDIMENSION>(group, starts.back() / imcu_rows + 1, groups - (bands - band));
        starts.push_back(group * imcu_rows);
    }
    starts.push_back(height);
    return starts;
}

// A thread's start and the skipping it does cost more than they save below a few megapixels.
unsigned jpeg_band_count(std::uint64_t pixels)
{
    return pixels < (4u << 20) ? 1u : band_threads();
}

base::Result<DecodedImage> decode_svg(std::string_view bytes, const ImageLimits& limits)
{
    // No base file: references to other files cannot be resolved, and nothing is fetched.
    auto rsvg = gui::svg_library::functions();
    if (!rsvg)
        return base::fail(std::string(undecodable_image));
    GError* error = nullptr;
    GObjectRef<RsvgHandle> handle { (*rsvg)->new_from_data(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(),
                                                              &error) };
    if (error)
        g_error_free(error);
    if (!handle.object)
        return base::fail(std::string(undecodable_image));
    gdouble width = 0, height = 0;
    if (!(*rsvg)->get_intrinsic_size_in_pixels(handle.object, &width, &height)) {
        RsvgRectangle ink {}, logical {};
        if (!(*rsvg)->get_geometry_for_element(handle.object, nullptr, &ink, &logical, nullptr))
            return base::fail(std::string(undecodable_image));
        width = logical.width;
        height = logical.height;
    }
    auto w = static_cast<std::int64_t>(std::ceil(width));
    auto h = static_cast<std::int64_t>(std::ceil(height));
    if (!within(limits, w, h, 1))
        return base::fail(std::string(undecodable_image));
    DecodedImage image;
    image.width = static_cast<int>(w);
    image.height = static_cast<int>(h);
    ImageFrame frame;
    frame.pixels.assign(static_cast<std::size_t>(w * h), 0);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(frame.pixels.data()), CAIRO_FORMAT_ARGB32, image.width, image.height, image.width * 4);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport { 0, 0, width, height };
    bool drawn = (*rsvg)->render_document(handle.object, cr, &viewport, &error);
    if (error)
        g_error_free(error);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (!drawn)
        return base::fail(std::string(undecodable_image));
    image.frames.push_back(std::move(frame));
    return image;
}

} // namespace

base::Result<DecodedImage> decode_image(std::string_view bytes, operations::ImageFormat format, const ImageLimits& limits)
{
    if (format == operations::ImageFormat::Svg)
        return decode_svg(bytes, limits);
    if (format == operations::ImageFormat::Jpeg)
        if (auto jpeg = decode_jpeg(bytes, limits, std::nullopt))
            return std::move(*jpeg);
    return decode_raster(bytes, limits);
}

std::optional<base::Result<DecodedImage>> decode_jpeg(std::string_view bytes, const ImageLimits& limits,
                                                      std::optional<unsigned> bands)
{
    static_assert(std::endian::native == std::endian::little);
    if (bytes.size() < 3 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xD8)
        return std::nullopt;
    auto undecodable = [] { return std::optional(base::Result<DecodedImage>(base::fail(std::string(undecodable_image)))); };
    JpegLayout layout;
    switch (read_jpeg_layout(bytes, &layout)) {
    case JpegProbe::Undecodable:
        return undecodable();
    case JpegProbe::NotOurs:
        return std::nullopt;
    case JpegProbe::Ours:
        break;
    }
    const JDIMENSION width = layout.width, height = layout.height;
    if (!within(limits, width, height, 1))
        return undecodable();
    const unsigned chosen = bands.value_or(jpeg_band_count(std::uint64_t { width } * height));
    const std::vector<JDIMENSION> starts = jpeg_bands(height, layout.imcu_rows, layout.one_pass ? chosen : 1);
    DecodedImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.frames.emplace_back();
    auto& pixels = image.frames.back().pixels;
    pixels.resize(static_cast<std::size_t>(width) * height);
    ask_for_huge_pages(pixels.data(), pixels.size() * sizeof(std::uint32_t));
    std::vector<char> done(starts.size() - 1, 0);
    run_bands(done.size(), [&](std::size_t i) { done[i] = decode_jpeg_rows(bytes, starts[i], starts[i + 1], width, pixels.data()); });
    if (std::find(done.begin(), done.end(), 0) != done.end())
        return undecodable();
    return base::Result<DecodedImage>(std::move(image));
}

} // namespace app::viewers
