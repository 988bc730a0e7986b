/*
 * Turns SVG and raster bytes into immutable shared images backed by cairo surfaces. An SVG keeps
 * its librsvg handle and is drawn anew for each requested size, unless a surface of that size was
 * prepared ahead and still waits in a mutex-guarded list. Raster bytes are decoded once, and every
 * way of making a raster image ends in from_frames, which fixes its size, cycle length and id.
 * Both kinds draw ids from one counter, so an id names one image across the two.
 */
#include "gui/image.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include "gui/svg_library.hpp"

namespace gui {

namespace {

// Atomic, so images can be made on several threads at once. Counting starts at 1, which leaves the
// fields' default 0 to mean no id yet.
uint64_t next_id()
{
    static std::atomic<uint64_t> counter { 1 };
    return counter++;
}

// Consumes the error: the text is copied before the GError is freed, so the caller must not touch
// `error` afterwards. A null error gives the fallback.
std::string take_message(GError* error, const char* fallback)
{
    std::string message = error && error->message ? error->message : fallback;
    if (error)
        g_error_free(error);
    return message;
}

} // namespace

base::Result<std::shared_ptr<const SvgImage>> SvgImage::parse(std::span<const std::byte> bytes)
{
    // The librsvg functions must be available before any image exists; render relies on this when
    // it calls loaded_functions() without a check.
    auto rsvg = svg_library::functions();
    if (!rsvg)
        return base::fail(base::Error(rsvg.error().message()).context("could not read the SVG"));
    GError* error = nullptr;
    RsvgHandle* handle = (*rsvg)->new_from_data(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), &error);
    if (!handle)
        return base::fail(base::Error(take_message(error, "not an SVG document")).context("could not read the SVG"));
    // The constructor is private, which rules out make_shared. Once the handle is stored, the
    // destructor releases it on every path.
    std::shared_ptr<SvgImage> image(new SvgImage());
    image->m_handle = handle;
    image->m_id = next_id();
    gdouble w = 0, h = 0;
    // A document without a size in pixels takes its viewBox's; if that is missing too, or the size
    // isn't positive, it counts as 16 × 16, so callers never divide by zero.
    if (!(*rsvg)->get_intrinsic_size_in_pixels(handle, &w, &h)) {
        gboolean has_width, has_height, has_viewbox;
        RsvgLength lw, lh;
        RsvgRectangle viewbox;
        (*rsvg)->get_intrinsic_dimensions(handle, &has_width, &lw, &has_height, &lh, &has_viewbox, &viewbox);
        if (has_viewbox) {
            w = viewbox.width;
            h = viewbox.height;
        }
    }
    if (w <= 0 || h <= 0) {
        w = 16;
        h = 16;
    }
    image->m_size = { px(static_cast<float>(w)), px(static_cast<float>(h)) };
    return std::shared_ptr<const SvgImage>(std::move(image));
}

base::Result<std::shared_ptr<const SvgImage>> SvgImage::parse(std::string_view text)
{
    return parse(std::as_bytes(std::span(text.data(), text.size())));
}

SvgImage::~SvgImage()
{
    // Surfaces prepared ahead that nobody collected still belong to the image.
    for (auto& [size, surface] : m_ahead)
        cairo_surface_destroy(surface);
    if (m_handle)
        g_object_unref(m_handle);
}

void SvgImage::rasterize_ahead(std::span<const std::pair<int, int>> sizes) const
{
    for (auto [width, height] : sizes) {
        // Drawn before the lock is taken, so a thread calling rasterize waits only for the list,
        // not for a whole rendering.
        cairo_surface_t* surface = render(width, height);
        std::lock_guard lock(m_ahead_mutex);
        m_ahead.emplace_back(std::pair { width, height }, surface);
    }
}

cairo_surface_t* SvgImage::rasterize(int width, int height) const
{
    {
        std::lock_guard lock(m_ahead_mutex);
        // Only an exact size matches. The entry is erased because the surface now belongs to the
        // caller; asking for the same size again takes another prepared copy or draws a new one.
        auto ready = std::find_if(m_ahead.begin(), m_ahead.end(),
                                  [&](const auto& entry) { return entry.first == std::pair { width, height }; });
        if (ready != m_ahead.end()) {
            cairo_surface_t* surface = ready->second;
            m_ahead.erase(ready);
            return surface;
        }
    }
    return render(width, height);
}

cairo_surface_t* SvgImage::render(int width, int height) const
{
    // The surface is at least 1 × 1, even when the requested size is zero or negative.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width), std::max(1, height));
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport { 0, 0, static_cast<double>(width), static_cast<double>(height) };
    GError* error = nullptr;
    // A document that fails to render leaves a transparent sprite: icons must never stop a frame.
    if (!svg_library::loaded_functions().render_document(static_cast<RsvgHandle*>(m_handle), cr, &viewport, &error))
        g_clear_error(&error);
    cairo_destroy(cr);
    // Finishes pending drawing, so that code reading the pixels directly sees all of it.
    cairo_surface_flush(surface);
    return surface;
}

base::Result<std::shared_ptr<const RasterImage>> RasterImage::decode(std::span<const std::byte> bytes)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
    // The loader has to be closed before its last unref even when the write failed; that close
    // passes no error pointer, so the write's own message survives.
    if (ok)
        ok = gdk_pixbuf_loader_close(loader, &error);
    else
        gdk_pixbuf_loader_close(loader, nullptr);
    // The pixbuf belongs to the loader, which is therefore released only after the pixels have
    // been painted into the surface.
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!pixbuf) {
        g_object_unref(loader);
        return base::fail(base::Error(take_message(error, "unknown image format")).context("could not decode the image"));
    }
    int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    g_object_unref(loader);
    return from_surface(surface);
}

std::shared_ptr<const RasterImage> RasterImage::from_surface(cairo_surface_t* surface)
{
    return from_frames({ Frame { surface, Duration { 0 } } });
}

std::shared_ptr<const RasterImage> RasterImage::from_frames(std::vector<Frame> frames)
{
    if (frames.empty())
        return nullptr;
    std::shared_ptr<RasterImage> image(new RasterImage());
    image->m_frames = std::move(frames);
    // A negative delay counts as zero here and in frame_at; the two must agree, or the remainder
    // of the cycle would fall outside the frames.
    for (const auto& frame : image->m_frames)
        image->m_cycle += std::max(frame.delay, Duration { 0 });
    cairo_surface_t* first = image->m_frames.front().surface;
    image->m_size
        = { DevicePixels { cairo_image_surface_get_width(first) }, DevicePixels { cairo_image_surface_get_height(first) } };
    image->m_id = next_id();
    return image;
}

// With delays 100, 50 and 100 the cycle is 250. At 370 the remainder is 120; frame 0 uses up 100
// and leaves 20, so the result is frame 1 with 30 to go. Frames with no delay are passed over, a
// negative time counts as the start, and a still picture gives a wait of 0.
std::pair<std::size_t, Duration> RasterImage::frame_at(Duration elapsed) const
{
    if (!is_animated())
        return { 0, Duration { 0 } };
    Duration at = elapsed.count() > 0 ? elapsed % m_cycle : Duration { 0 };
    for (std::size_t i = 0; i < m_frames.size(); ++i) {
        Duration delay = std::max(m_frames[i].delay, Duration { 0 });
        if (at < delay)
            return { i, delay - at };
        at -= delay;
    }
    return { 0, std::max(m_frames.front().delay, Duration { 1 }) };
}

RasterImage::~RasterImage()
{
    for (const auto& frame : m_frames)
        if (frame.surface)
            cairo_surface_destroy(frame.surface);
}

} // namespace gui
