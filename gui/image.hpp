// Images that scenes paint: SVG documents (librsvg) rasterised at the size they are drawn,
// and decoded raster images (GdkPixbuf: PNG, JPEG, GIF, WebP where the loaders exist), still
// or animated: an animation is frames of one size, each shown for its delay, looping.
// The svg and img elements make them; the renderer draws them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "gui/geometry.hpp"
#include "gui/time.hpp"

typedef struct _cairo_surface cairo_surface_t;

namespace gui {

// A parsed SVG document. Shared between frames; the renderer keeps rasterised copies by size.
class SvgImage {
public:
    static base::Result<std::shared_ptr<const SvgImage>> parse(std::span<const std::byte> bytes);
    static base::Result<std::shared_ptr<const SvgImage>> parse(std::string_view text);
    ~SvgImage();
    SvgImage(const SvgImage&) = delete;
    SvgImage& operator=(const SvgImage&) = delete;

    // The document's own size in pixels (its viewBox when it gives no width and height).
    Size<Pixels> intrinsic_size() const { return m_size; }
    // A stable identity for caches.
    uint64_t id() const { return m_id; }
    // A premultiplied ARGB surface of the document scaled to fill `width` × `height`.
    cairo_surface_t* rasterize(int width, int height) const;
    // Rasterises the document at these sizes now, each handed out once by `rasterize`; for a
    // thread that readies documents another thread draws.
    void rasterize_ahead(std::span<const std::pair<int, int>> sizes) const;

private:
    SvgImage() = default;
    cairo_surface_t* render(int width, int height) const;
    void* m_handle { nullptr }; // RsvgHandle
    Size<Pixels> m_size;
    uint64_t m_id { 0 };
    mutable std::mutex m_ahead_mutex;
    mutable std::vector<std::pair<std::pair<int, int>, cairo_surface_t*>> m_ahead;
};

// A decoded raster image as premultiplied ARGB surfaces: one for a still picture, one per
// frame for an animation.
class RasterImage {
public:
    struct Frame {
        cairo_surface_t* surface { nullptr };
        Duration delay { 0 }; // 0 for a still picture
    };

    static base::Result<std::shared_ptr<const RasterImage>> decode(std::span<const std::byte> bytes);
    // Takes ownership of an ARGB32 image surface.
    static std::shared_ptr<const RasterImage> from_surface(cairo_surface_t* surface);
    // Takes ownership of the frames' surfaces, which are all of the first one's size; none is
    // no image.
    static std::shared_ptr<const RasterImage> from_frames(std::vector<Frame> frames);
    ~RasterImage();
    RasterImage(const RasterImage&) = delete;
    RasterImage& operator=(const RasterImage&) = delete;

    Size<DevicePixels> size() const { return m_size; }
    // The first frame: the still picture, and what an animation shows when it does not move.
    cairo_surface_t* surface() const { return m_frames.front().surface; }
    std::size_t frame_count() const { return m_frames.size(); }
    const Frame& frame(std::size_t index) const { return m_frames[index < m_frames.size() ? index : 0]; }
    bool is_animated() const { return m_frames.size() > 1 && m_cycle.count() > 0; }
    // The frame shown `elapsed` after the animation started, and how long it stays shown.
    std::pair<std::size_t, Duration> frame_at(Duration elapsed) const;
    uint64_t id() const { return m_id; }

private:
    RasterImage() = default;
    std::vector<Frame> m_frames;
    Duration m_cycle { 0 }; // the frames' delays added up
    Size<DevicePixels> m_size;
    uint64_t m_id { 0 };
};

} // namespace gui
