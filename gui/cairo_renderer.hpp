// Draws scenes with Cairo: into a window's cairo_t under GTK, or into an image (Bitmap) under
// test and for PNG files. Device pixels exist only here: the renderer scales by the window's
// scale factor and snaps box edges to whole device pixels. Blurred shadow masks and rasterised
// SVGs are cached between frames.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "base/result.hpp"
#include "gui/color.hpp"
#include "gui/geometry.hpp"
#include "gui/scene.hpp"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace gui {

class TextSystem;

// An ARGB image owned by us, with pixel reads for tests and PNG output.
class Bitmap {
public:
    explicit Bitmap(Size<DevicePixels> size);
    ~Bitmap();
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(Bitmap&& other) noexcept;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    Size<DevicePixels> size() const { return m_size; }
    cairo_surface_t* surface() const { return m_surface; }
    // The colour at a device pixel, alpha not premultiplied.
    Rgba pixel(int x, int y) const;
    // Written through a temporary file and a rename.
    base::Result<void> save_png(const std::filesystem::path& path) const;

private:
    cairo_surface_t* m_surface { nullptr };
    Size<DevicePixels> m_size;
};

class CairoRenderer {
public:
    explicit CairoRenderer(const TextSystem& text);
    ~CairoRenderer();
    CairoRenderer(const CairoRenderer&) = delete;
    CairoRenderer& operator=(const CairoRenderer&) = delete;

    // Draws onto whatever `cr` targets; its matrix must map to device pixels.
    void draw(const Scene& scene, cairo_t* cr, float scale_factor);
    // A new image of `size` device pixels, cleared to `background` (transparent when none).
    Bitmap render(const Scene& scene, Size<DevicePixels> size, float scale_factor,
        std::optional<Hsla> background = std::nullopt);
    // Draws `scene` again into `bitmap` (made by `render` at the same scale) only inside
    // `region` (logical pixels), which is cleared to `background` first: the rest stays.
    void render_region(const Scene& scene, Bitmap& bitmap, float scale_factor, Bounds<Pixels> region,
        std::optional<Hsla> background = std::nullopt);

    // Glyph runs go straight into image targets with pixman where that gives Cairo's pixels
    // (on by default); off, Cairo draws every run, for comparing the two.
    void set_direct_glyphs(bool on);
    // How many glyph runs were drawn straight into the image so far.
    size_t direct_glyph_runs() const;

    size_t cached_shadows() const;
    size_t cached_svgs() const;
    // Drops cached masks and rasters that the last frames did not use.
    void trim_caches();

private:
    void render_into(const Scene& scene, Bitmap& bitmap, float scale_factor, std::optional<Bounds<Pixels>> region,
        std::optional<Hsla> background);
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace gui
