// Images that scenes paint: SVG documents (librsvg) rasterised at the size they are drawn,
// and decoded raster images (GdkPixbuf: PNG, JPEG, GIF, WebP where the loaders exist).
// The svg and img elements make them; the renderer draws them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "gui/geometry.hpp"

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

private:
    SvgImage() = default;
    void* m_handle { nullptr }; // RsvgHandle
    Size<Pixels> m_size;
    uint64_t m_id { 0 };
};

// A decoded raster image as a premultiplied ARGB surface.
class RasterImage {
public:
    static base::Result<std::shared_ptr<const RasterImage>> decode(std::span<const std::byte> bytes);
    // Takes ownership of an ARGB32 image surface.
    static std::shared_ptr<const RasterImage> from_surface(cairo_surface_t* surface);
    ~RasterImage();
    RasterImage(const RasterImage&) = delete;
    RasterImage& operator=(const RasterImage&) = delete;

    Size<DevicePixels> size() const { return m_size; }
    cairo_surface_t* surface() const { return m_surface; }
    uint64_t id() const { return m_id; }

private:
    RasterImage() = default;
    cairo_surface_t* m_surface { nullptr };
    Size<DevicePixels> m_size;
    uint64_t m_id { 0 };
};

} // namespace gui
