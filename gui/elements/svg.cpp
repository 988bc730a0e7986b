/*
 * Loads vector and raster images, sizes them for the layout engine and inserts them in the scene
 * as sprites. request_layout resolves the style and fetches a source given by path, leaving both
 * in members that paint reads, so it has to run first; prepaint has nothing to do. Paint draws no
 * image that lies outside the content mask. Vector sources go through the application's SvgCache,
 * raster files through an ImageCache kept in the App.
 */
#include "gui/elements/svg.hpp"

#include <unordered_map>

#include "base/fs.hpp"
#include "gui/assets.hpp"
#include "gui/context.hpp"
#include "gui/window.hpp"

namespace gui {

namespace {

// Decoded images by path; a failed load is remembered as empty so that a broken file is read
// once, not every frame. SVG documents live in the application's SvgCache.
struct ImageCache {
    std::unordered_map<std::string, std::shared_ptr<const RasterImage>> images;
};

// `bytes` may be null, and then the cache is given no inline source. The result is a shared
// pointer of its own, so callers do not hold on to the reference into the cache; an empty entry
// comes back as null.
std::shared_ptr<const SvgImage> load_svg(App& app, const std::string& path, const std::string* bytes)
{
    std::optional<std::string_view> inline_source;
    if (bytes)
        inline_source = *bytes;
    const SvgCache::Entry& entry = app.svg_cache().get(path, app.try_asset_source(), inline_source);
    return entry ? *entry : nullptr;
}

std::shared_ptr<const RasterImage> load_image(App& app, const std::filesystem::path& path)
{
    auto& cache = app.get_or_default<ImageCache>();
    if (auto it = cache.images.find(path.string()); it != cache.images.end())
        return it->second;
    std::shared_ptr<const RasterImage> image;
    // A failed read or decode leaves `image` null, and the null is stored like a picture. A file
    // that becomes readable later therefore stays unseen while its entry lives.
    if (auto bytes = base::read_file(path))
        if (auto decoded = RasterImage::decode(std::as_bytes(std::span(bytes->data(), bytes->size()))))
            image = *decoded;
    cache.images.emplace(path.string(), image);
    return image;
}

Corners<Pixels> radii_of(const Style& s, Size<Pixels> size, Pixels rem)
{
    // Relative radii are measured against the shorter side: in a box of 40 by 20 the reference is
    // 20. A length that does not resolve counts as 0, a square corner.
    float reference = std::min(size.width.value, size.height.value);
    auto one = [&](const Length& l) { return px(l.resolve(rem, reference).value_or(0)); };
    return { one(s.corner_radii.top_left), one(s.corner_radii.top_right), one(s.corner_radii.bottom_right),
        one(s.corner_radii.bottom_left) };
}

} // namespace

Svg svg() { return Svg {}; }

Svg&& Svg::path(std::string asset_path) &&
{
    m_path = std::move(asset_path);
    return std::move(*this);
}

Svg&& Svg::inline_bytes(std::string name, std::shared_ptr<const std::string> bytes) &&
{
    // The name takes the place of a path, so request_layout follows one route for both and merely
    // hands the bytes along.
    m_path = std::move(name);
    m_bytes = std::move(bytes);
    return std::move(*this);
}

Svg&& Svg::image(std::shared_ptr<const SvgImage> image) &&
{
    m_image = std::move(image);
    return std::move(*this);
}

Svg&& Svg::id(ElementId id) &&
{
    m_id = std::move(id);
    return std::move(*this);
}

Svg&& Svg::original_colors() &&
{
    m_tint = false;
    return std::move(*this);
}

Svg&& Svg::with_transform(Transform transform) &&
{
    m_transform = transform;
    return std::move(*this);
}

LayoutId Svg::request_layout(Window& window, App& app)
{
    m_resolved = Style {}.refined(m_style);
    // An image set directly wins over a path. If loading fails, m_image stays null and the
    // intrinsic size below is zero, but the element still gets its layout node.
    if (!m_image && m_path)
        m_image = load_svg(app, *m_path, m_bytes.get());
    // The colour the inherited text style refined by this element's own would have.
    m_color = m_resolved.text.color.value_or(window.text_style().color);
    // Without a size in the style the document's own size applies.
    Size<Pixels> intrinsic = m_image ? m_image->intrinsic_size() : Size<Pixels> {};
    return window.request_measured_layout(m_resolved, [intrinsic](auto, auto) { return intrinsic; });
}

void Svg::prepaint(Bounds<Pixels>, Window&, App&) { }

void Svg::paint(Bounds<Pixels> bounds, Window& window, App&)
{
    if (m_resolved.display == Display::None)
        return;
    if (m_image && window.content_mask().intersects(bounds)) {
        SvgSprite sprite { .bounds = bounds, .svg = m_image, .transform = m_transform };
        // Without the tint the sprite's colour is left as it was constructed.
        if (m_tint)
            sprite.color = m_color;
        window.scene().insert(std::move(sprite));
    }
    // Recorded even when no sprite was inserted, as for a failed load or a box outside the mask;
    // only a display of none leaves no record.
    if (m_id && window.keeps_element_records())
        window.record_element({ .id = m_id->text(), .kind = "svg", .bounds = bounds, .style = m_resolved });
}

Img::Img(std::shared_ptr<const RasterImage> image)
    : m_image(std::move(image))
{
}

Img::Img(std::filesystem::path path)
    : m_path(std::move(path))
{
}

Img img(std::shared_ptr<const RasterImage> image) { return Img(std::move(image)); }
Img img(std::filesystem::path path) { return Img(std::move(path)); }

Img&& Img::id(ElementId id) &&
{
    m_id = std::move(id);
    return std::move(*this);
}

LayoutId Img::request_layout(Window& window, App& app)
{
    m_resolved = Style {}.refined(m_style);
    if (!m_image && m_path)
        m_image = load_image(app, *m_path);
    // The measure function shares ownership of the image and does not refer to the element.
    std::shared_ptr<const RasterImage> image = m_image;
    // The image's own size, scaled to keep its aspect ratio when one side is fixed.
    return window.request_measured_layout(m_resolved, [image](Size<std::optional<Pixels>> known, auto available) {
        if (!image)
            return Size<Pixels> {};
        float w = static_cast<float>(image->size().width.value), h = static_cast<float>(image->size().height.value);
        // For a picture of 200 by 100, a known width of 50 gives 50 by 25 and a known height of 50
        // gives 100 by 50. The tests for sides above 0 keep the divisions away from zero.
        if (known.width && w > 0)
            return Size<Pixels> { *known.width, px(h * known.width->value / w) };
        if (known.height && h > 0)
            return Size<Pixels> { px(w * known.height->value / h), *known.height };
        // This only shrinks: an available width of 120 turns 200 by 100 into 120 by 60, while one
        // of 300 leaves the picture at its own size.
        if (available.width.is_definite() && available.width.value < w && w > 0)
            return Size<Pixels> { px(available.width.value), px(h * available.width.value / w) };
        return Size<Pixels> { px(w), px(h) };
    });
}

void Img::prepaint(Bounds<Pixels>, Window&, App&) { }

void Img::paint(Bounds<Pixels> bounds, Window& window, App& app)
{
    if (m_resolved.display == Display::None)
        return;
    if (m_image && window.content_mask().intersects(bounds))
        window.scene().insert(RasterSprite { .bounds = bounds,
            .image = m_image,
            .frame = painted_frame(*m_image, bounds, window, app),
            .corner_radii = radii_of(m_resolved, bounds.size, window.rem_size()),
            .opacity = m_resolved.opacity });
    if (m_id && window.keeps_element_records())
        window.record_element({ .id = m_id->text(), .kind = "img", .bounds = bounds, .style = m_resolved });
}

namespace {

struct AnimationClock {
    Instant start;
};

} // namespace

std::size_t painted_frame(const RasterImage& image, Bounds<Pixels> bounds, Window& window, App& app)
{
    // These returns come before the clock is touched and ask for no further frame, so a still or
    // hidden picture does not keep the window painting.
    if (!image.is_animated() || !window.content_mask().intersects(bounds) || app.reduced_motion())
        return 0;
    // Settings that were never stored count as enabled.
    if (const auto* settings = app.try_get<AnimationSettings>(); settings && !settings->enabled)
        return 0;
    const Instant now = window.frame_time();
    // Under the image's own id: two animations in one element keep their own clocks, and one
    // that stops being painted loses its clock with its element state.
    const Instant start = window.with_element_state<AnimationClock>(
        window.global_id() + "/animation-" + std::to_string(image.id()), [&] { return AnimationClock { now }; },
        [](const AnimationClock& clock) { return clock.start; });
    // On the first paint `start` equals `now`, so the elapsed time is zero. With pictures of 100
    // ms each and 250 ms elapsed, the frame is number 2 with 50 ms remaining, and the window is
    // asked to paint again 50 ms from now.
    auto [frame, remaining] = image.frame_at(now - start);
    window.request_frame_at(now + remaining);
    return frame;
}

} // namespace gui
