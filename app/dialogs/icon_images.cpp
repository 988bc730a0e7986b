/*
 * Turns an icon source and a logical size into a square bitmap and the element that shows it.
 * icon_image_element builds a key, asks the application's asset cache for it, and returns an empty
 * area of the same size until the copy is there. The cache's loader runs rasterize_icon_image on
 * the background executor. The first miss for a key in a window also starts a task that waits for
 * the load, redraws that window and runs the callback. Since the key holds the modification time
 * and the pixel size, a changed file or scale factor asks for a new copy.
 */
#include "app/dialogs/icon_images.hpp"

#include "app/dialogs/svg_colors.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <span>
#include <unordered_set>

#include <cairo.h>

#include "gui/app.hpp"
#include "gui/assets.hpp"
#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/svg.hpp"
#include "gui/window.hpp"

namespace app::dialogs {

std::size_t IconImageKeyHash::operator()(const IconImageKey& key) const
{
    std::size_t h = std::hash<std::uint32_t> {}(key.pixel_size);
    auto mix = [&](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    // The hash covers the text and not the pointer, because Bytes compares equal by content;
    // hashing the pointer would give equal keys different hashes. A null pointer adds 0.
    if (const auto* bytes = std::get_if<IconImageSource::Bytes>(&key.source.from)) {
        mix(bytes->format);
        mix(bytes->bytes ? std::hash<std::string> {}(*bytes->bytes) : 0);
    } else {
        const auto& file = std::get<IconImageSource::File>(key.source.from);
        mix(std::hash<std::string> {}(file.path));
        mix(std::hash<std::int64_t> {}(file.modified_seconds));
        mix(file.modified_nanoseconds);
    }
    return h;
}

std::uint32_t icon_pixel_size(float logical, float scale)
{
    // Rounded up so the copy is not smaller than its area: 13 at scale 1.5 is 19.5 and becomes 20.
    float wanted = std::ceil(logical * scale);
    // clamp would let a NaN through, and converting that to an integer is undefined; as 0 it ends
    // at 1.
    if (std::isnan(wanted))
        wanted = 0;
    return static_cast<std::uint32_t>(std::clamp(wanted, 1.0f, 512.0f));
}

namespace {

bool looks_like_svg(std::string_view bytes, std::string_view path)
{
    std::string lower(path);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.ends_with(".svg"))
        return true;
    // Covers SVG files under another name; the tag must start within the first 512 bytes, which
    // leaves room for an XML prolog.
    return bytes.find("<svg") != std::string_view::npos && bytes.find("<svg") < 512;
}

// A bitmap drawn into a square of `side` pixels, scaled to fit and centred.
std::shared_ptr<const gui::RasterImage> scaled(const gui::RasterImage& image, int side)
{
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(out);
    double w = image.size().width.value, h = image.size().height.value;
    // An image without area would cause a division by zero, so it leaves the square transparent.
    if (w > 0 && h > 0) {
        // The smaller ratio keeps the whole image visible: 32×16 into 64 gives k = 2, a drawing of
        // 64×32 and a top offset of 16. The move comes before the scaling, so the offset is in
        // output pixels.
        double k = std::min(side / w, side / h);
        cairo_translate(cr, (side - w * k) / 2, (side - h * k) / 2);
        cairo_scale(cr, k, k);
        cairo_set_source_surface(cr, image.surface(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(out);
    return gui::RasterImage::from_surface(out);
}

} // namespace

std::shared_ptr<const gui::RasterImage> rasterize_icon_image(const IconImageKey& key)
{
    std::string bytes;
    std::string path;
    bool svg = false;
    if (const auto* held = std::get_if<IconImageSource::Bytes>(&key.source.from)) {
        if (!held->bytes)
            return nullptr;
        bytes = *held->bytes;
        // Held bytes go by their declared format and are not inspected; only files are sniffed and
        // have their colours rewritten.
        svg = held->format == 0;
    } else {
        path = std::get<IconImageSource::File>(key.source.from).path;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return nullptr;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        svg = looks_like_svg(bytes, path);
        // The SVG renderer knows only sRGB: display-p3 colours of icon files are rewritten.
        if (svg)
            if (auto rewritten = rewrite_display_p3(bytes))
                bytes = std::move(*rewritten);
    }
    int side = static_cast<int>(key.pixel_size);
    if (svg) {
        auto document = gui::SvgImage::parse(std::string_view(bytes));
        if (!document)
            return nullptr;
        cairo_surface_t* surface = (*document)->rasterize(side, side);
        return surface ? gui::RasterImage::from_surface(surface) : nullptr;
    }
    auto decoded = gui::RasterImage::decode(std::as_bytes(std::span(bytes.data(), bytes.size())));
    if (!decoded)
        return nullptr;
    return scaled(**decoded, side);
}

gui::Task<IconImageLoader::Output> IconImageLoader::load(IconImageKey key, gui::App& app)
{
    // The closure owns its key, because the work can outlast this call.
    return app.background_spawn([key = std::move(key)] { return rasterize_icon_image(key); });
}

namespace {

// The copies a window waits for: one wake-up each, however many icons show it.
struct WaitingIconImages {
    std::unordered_set<IconImageKey> keys;
};

} // namespace

gui::AnyElement icon_image_element(const IconImageSource& source, float logical, gui::Window& window, gui::App& app,
                                   std::function<void(gui::Window&, gui::App&)> arrived)
{
    IconImageKey key { source, icon_pixel_size(logical, window.scale_factor()) };
    auto shared = app.asset_cache().load<IconImageLoader>(key, app);
    // Two nulls are possible: no result yet, or a finished load without an image. Both show the
    // empty area.
    if (const auto* image = shared.get(); image && *image)
        return gui::AnyElement(gui::Img(*image).w(gui::px(logical)).h(gui::px(logical)).flex_shrink_0());
    // The ready test comes first, so a failed load neither starts another wait nor leaves its key
    // in the set. The insertion succeeds for the first asker only, and it is that call's `arrived`
    // which runs.
    if (!shared.is_ready() && window.window_state<WaitingIconImages>().keys.insert(key).second)
        app.spawn([shared, key, arrived = std::move(arrived), handle = window.handle()](gui::AsyncApp& async) -> gui::Task<void> {
               // The task keeps a handle and not the window reference, since the window may close
               // during the wait.
               co_await shared;
               (void)async.update_window(handle, [&](gui::Window& w, gui::App& a) {
                   // Removed before the redraw, so that a later miss for this key can wait again.
                   w.window_state<WaitingIconImages>().keys.erase(key);
                   w.refresh();
                   if (arrived)
                       arrived(w, a);
               });
           }).detach();
    return gui::AnyElement(gui::div().w(gui::px(logical)).h(gui::px(logical)).flex_shrink_0());
}

} // namespace app::dialogs
