#include "gui/cairo_renderer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <unordered_map>

#include <cairo.h>
#include <pixman.h>

#include "base/fatal.hpp"
#include "base/fs.hpp"
#include "gui/scene_reach.hpp"
#include "gui/text_system.hpp"

namespace gui {

namespace {

void set_source(cairo_t* cr, Hsla color)
{
    Rgba c = color.to_rgba();
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// Radii shrunk in proportion so that adjacent corners never overlap, as style sheets do.
Corners<Pixels> fit_radii(Corners<Pixels> r, Size<Pixels> size)
{
    float w = size.width.value, h = size.height.value;
    float f = 1;
    auto limit = [&](float sum, float side) {
        if (sum > side && sum > 0)
            f = std::min(f, side / sum);
    };
    limit(r.top_left.value + r.top_right.value, w);
    limit(r.bottom_left.value + r.bottom_right.value, w);
    limit(r.top_left.value + r.bottom_left.value, h);
    limit(r.top_right.value + r.bottom_right.value, h);
    auto clean = [&](Pixels p) { return px(std::max(0.0f, p.value * f)); };
    return { clean(r.top_left), clean(r.top_right), clean(r.bottom_right), clean(r.bottom_left) };
}

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, Corners<Pixels> radii)
{
    Corners<Pixels> r = fit_radii(radii, { px(static_cast<float>(w)), px(static_cast<float>(h)) });
    if (r == Corners<Pixels> {}) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    constexpr double pi = std::numbers::pi;
    double tl = r.top_left.value, tr = r.top_right.value, br = r.bottom_right.value, bl = r.bottom_left.value;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - tr, y + tr, tr, -pi / 2, 0);
    cairo_arc(cr, x + w - br, y + h - br, br, 0, pi / 2);
    cairo_arc(cr, x + bl, y + h - bl, bl, pi / 2, pi);
    cairo_arc(cr, x + tl, y + tl, tl, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

struct Snapped {
    double x, y, w, h;
};

// Box edges on whole device pixels; a box that is there at all stays at least one device pixel
// wide and high (carets, hairlines).
Snapped snap(const Bounds<Pixels>& b, float scale)
{
    double x0 = std::round(b.left().value * scale) / scale, y0 = std::round(b.top().value * scale) / scale;
    double x1 = std::round(b.right().value * scale) / scale, y1 = std::round(b.bottom().value * scale) / scale;
    if (b.size.width.value > 0 && x1 <= x0)
        x1 = x0 + 1.0 / scale;
    if (b.size.height.value > 0 && y1 <= y0)
        y1 = y0 + 1.0 / scale;
    return { x0, y0, x1 - x0, y1 - y0 };
}

cairo_pattern_t* gradient_pattern(const Fill& fill, const Snapped& box)
{
    double angle = fill.angle * std::numbers::pi / 180;
    double dx = std::sin(angle), dy = -std::cos(angle);
    double length = std::fabs(box.w * dx) + std::fabs(box.h * dy);
    double cx = box.x + box.w / 2, cy = box.y + box.h / 2;
    cairo_pattern_t* p = cairo_pattern_create_linear(cx - dx * length / 2, cy - dy * length / 2, cx + dx * length / 2,
        cy + dy * length / 2);
    const ColorStop& a = fill.stops[0];
    const ColorStop& b = fill.stops[1];
    auto add = [&](double at, Hsla c) {
        Rgba r = c.to_rgba();
        cairo_pattern_add_color_stop_rgba(p, std::clamp(at, 0.0, 1.0), r.r, r.g, r.b, r.a);
    };
    if (fill.color_space == ColorSpace::Oklab) {
        // Cairo interpolates in sRGB; intermediate stops follow the Oklab path closely enough.
        constexpr int steps = 8;
        for (int i = 0; i <= steps; ++i) {
            float t = static_cast<float>(i) / steps;
            add(a.position + (b.position - a.position) * t, mix_oklab(b.color, a.color, t));
        }
    } else {
        add(a.position, a.color);
        add(b.position, b.color);
    }
    return p;
}

// Three box blurs approximate a Gaussian of deviation `sigma` on an A8 image.
void blur_a8(unsigned char* data, int w, int h, int stride, float sigma)
{
    if (sigma <= 0)
        return;
    int d = static_cast<int>(std::floor(std::sqrt(4 * sigma * sigma + 1)));
    int r = std::max(1, d / 2);
    std::vector<unsigned char> line(static_cast<size_t>(std::max(w, h)));
    auto pass = [&](int count, int step, unsigned char* start) {
        int sum = 0;
        int window = 2 * r + 1;
        for (int i = 0; i < count; ++i)
            line[static_cast<size_t>(i)] = start[i * step];
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < count) ? line[static_cast<size_t>(i)] : 0;
        for (int i = 0; i < count; ++i) {
            start[i * step] = static_cast<unsigned char>(sum / window);
            int add = i + r + 1, drop = i - r;
            if (add < count)
                sum += line[static_cast<size_t>(add)];
            if (drop >= 0)
                sum -= line[static_cast<size_t>(drop)];
        }
    };
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y)
            pass(w, 1, data + y * stride);
        for (int x = 0; x < w; ++x)
            pass(h, stride, data + x);
    }
}

struct ShadowKey {
    int width, height, blur;
    std::array<int, 4> radii;
    bool operator==(const ShadowKey&) const = default;
};

struct ShadowKeyHash {
    size_t operator()(const ShadowKey& k) const
    {
        size_t h = std::hash<int>()(k.width);
        auto mix = [&](int v) { h = h * 1000003u ^ std::hash<int>()(v); };
        mix(k.height);
        mix(k.blur);
        for (int r : k.radii)
            mix(r);
        return h;
    }
};

struct ShadowMask {
    cairo_surface_t* surface { nullptr };
    int margin { 0 };
    bool used { true };
};

struct SvgKey {
    uint64_t id;
    int width, height;
    bool operator==(const SvgKey&) const = default;
};

struct SvgKeyHash {
    size_t operator()(const SvgKey& k) const
    {
        return std::hash<uint64_t>()(k.id) * 31 + static_cast<size_t>(k.width) * 7919 + static_cast<size_t>(k.height);
    }
};

struct SvgRaster {
    cairo_surface_t* surface { nullptr };
    std::weak_ptr<const SvgImage> owner;
    bool used { true };
    // A copy kept in the display server, for targets whose surfaces live there (X11): drawn
    // from there, an icon is one request instead of its pixels sent again at every use.
    cairo_surface_t* server { nullptr };

    void destroy()
    {
        cairo_surface_destroy(surface);
        if (server)
            cairo_surface_destroy(server);
    }
};

// An icon's raster in one colour, premultiplied: what masking the colour with the raster puts
// on a clear surface.
struct TintKey {
    uint64_t id;
    int width, height;
    std::array<float, 4> rgba; // what `set_source` hands to Cairo
    bool operator==(const TintKey&) const = default;
};

struct TintKeyHash {
    size_t operator()(const TintKey& k) const
    {
        return SvgKeyHash()({ k.id, k.width, k.height }) * 1000003u ^ std::hash<float>()(k.rgba[0]) ^ std::hash<float>()(k.rgba[1]) * 31 ^ std::hash<float>()(k.rgba[2]) * 961
            ^ std::hash<float>()(k.rgba[3]) * 29791;
    }
};

constexpr size_t max_cached_shadows = 512;
constexpr size_t max_cached_svgs = 1024;

// A glyph's mask for drawing straight into an image: what Cairo's image compositor lays over
// the target for it, kept in our own pixman glyph cache.
struct DirectGlyph {
    enum class State : uint8_t { Unknown, Ready, Blank, ThroughCairo };
    const void* glyph { nullptr }; // in the renderer's pixman glyph cache
    int16_t x0 {}, y0 {}, x1 {}, y1 {}; // its inked pixels, from the origin
    // The box its metrics give, from the origin in 1/256 device pixels, as Cairo keeps it to
    // decide whether the glyphs of a run overlap.
    int32_t box_x1 {}, box_y1 {}, box_x2 {}, box_y2 {};
    // Cairo's extents leave out glyphs of no area; where such a glyph has an outline, its box
    // is not known for sure.
    bool box_unknown { false };
    uint32_t bits {}; // where its mask starts in the font's `bits`, x1 - x0 bytes a row
    uint32_t spans {}; // where its rows' inked spans start in the font's `spans`, two a row
    State state { State::Unknown };
};

struct DirectFont {
    cairo_scaled_font_t* font { nullptr }; // referenced while kept, and with it `face`
    cairo_font_face_t* face { nullptr };
    float key_size { 0 };
    double size { 0 }, scale { 1 };
    double drop_margin { 0 }; // how far outside the clip Cairo still draws a glyph's origin
    bool usable { true };
    std::vector<DirectGlyph> glyphs; // by glyph id
    std::vector<uint8_t> bits;
    std::vector<uint16_t> spans; // per row of a mask: its first inked column and the one past its last
};

// More glyphs than this empty the direct glyph cache (pixman's own would start evicting at 16,384).
constexpr size_t max_direct_glyphs = 8192;
constexpr uint32_t max_direct_glyph_id = 0x10000;
// Fonts kept (each holds its Cairo scaled font and that font's own caches).
constexpr size_t max_direct_fonts = 48;

} // namespace

struct CairoRenderer::Impl {
    // A clip or opacity group open at this point of the scene (see `pending`).
    struct Pending {
        bool clip { true };
        Bounds<Pixels> bounds {}; // a clip's box; a group's reach, where `bounded`
        Corners<Pixels> radii {};
        bool bounded { false };
        // A clip whose rounded corners the region drawn reaches into: set up as its rectangle,
        // the corners cut what reaches them (see `draw_primitive`); `rounded_by` names what set
        // them up, while they are (a group inside, or the primitive being drawn).
        bool corners { false };
        std::size_t rounded_by { not_rounded };
        // The device rectangle this clip and those around it leave, once a glyph run asks.
        enum InnerState : uint8_t { Unknown, Whole, NotWhole } inner_state { Unknown };
        pixman_box32_t inner {};
    };
    static constexpr std::size_t not_rounded = SIZE_MAX;
    static constexpr std::size_t rounded_for_primitive = SIZE_MAX - 1;
    const TextSystem& text;
    std::unordered_map<ShadowKey, ShadowMask, ShadowKeyHash> shadows;
    std::unordered_map<SvgKey, SvgRaster, SvgKeyHash> svgs;
    std::unordered_map<TintKey, SvgRaster, TintKeyHash> tinted;
    cairo_font_options_t* font_options { nullptr };

    // Glyph runs drawn straight into image targets (see `draw_glyphs_directly`).
    bool direct_glyphs { true };
    size_t direct_runs { 0 };
    pixman_glyph_cache_t* glyph_cache { nullptr };
    std::vector<std::unique_ptr<DirectFont>> direct_fonts;
    size_t direct_font_hit { 0 };
    size_t direct_glyph_count { 0 };
    struct SolidColor {
        std::array<uint16_t, 4> key;
        pixman_image_t* image;
    };
    std::vector<SolidColor> solids;
    pixman_image_t* last_solid { nullptr };
    Hsla last_solid_color {};
    std::vector<pixman_glyph_t> pglyphs;
    std::vector<cairo_glyph_t> run_glyphs;
    // The target of the current draw, when glyphs may go to it directly.
    pixman_image_t* direct_target { nullptr };
    bool direct_checked { false };
    std::vector<pixman_box32_t> outer_clip; // the clip `draw` was handed, in device pixels
    pixman_box32_t outer_extents {};

    cairo_t* cr { nullptr };
    cairo_matrix_t device {}; // the target's own matrix, in device pixels
    cairo_matrix_t ctm {}; // the matrix primitives are drawn with
    float scale { 1 };
    std::vector<Bounds<Pixels>> clips;

    explicit Impl(const TextSystem& t)
        : text(t)
    {
        font_options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(font_options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(font_options, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_antialias(font_options, CAIRO_ANTIALIAS_GRAY);
    }
    ~Impl()
    {
        for (auto& [k, m] : shadows)
            cairo_surface_destroy(m.surface);
        for (auto& [k, s] : svgs)
            s.destroy();
        for (auto& [k, s] : tinted)
            s.destroy();
        drop_direct_glyphs();
        for (auto& solid : solids)
            pixman_image_unref(solid.image);
        cairo_font_options_destroy(font_options);
    }

    // Whether a primitive reaching `b` shows inside the clip; if so, the clips and opacity
    // groups around it that were put off are set up first (see `draw`).
    bool visible(const Bounds<Pixels>& b)
    {
        if (!clips.back().intersects(b))
            return false;
        for (; applied < pending.size(); ++applied) {
            const Pending& p = pending[applied];
            if (p.clip) {
                cairo_save(cr);
                Snapped box = snap(p.bounds, scale);
                // The clip is its rectangle: Cairo then clips to pixels instead of rasterising
                // a mask of the corners for every primitive (a pane's text under its rounded
                // frame, on X11 a mask pixmap in the server for each run). Where the region
                // drawn reaches into the corners, what reaches them is cut on its own.
                rounded_rect(cr, box.x, box.y, box.w, box.h, {});
                cairo_clip(cr);
                if (corners_touch(box, p.radii)
                    && fit_radii(p.radii, { px(static_cast<float>(box.w)), px(static_cast<float>(box.h)) })
                        != Corners<Pixels> {}) {
                    pending[applied].corners = true;
                    ++corner_clips;
                }
            } else {
                // Cairo sizes a group by the clip: left unbounded, a dimmed icon would clear
                // and composite a surface of the whole window (on X11, a pixmap the server
                // allocates, clears and blends), where the icon's own box does.
                cairo_save(cr);
                if (p.bounded && device_is_pixel_grid())
                    clip_to_device_box(p.bounds);
                // A group reaching into rounded corners is cut by them as a whole, as its
                // primitives would be.
                round_corners(p.bounded ? p.bounds : Bounds<Pixels> {}, applied, applied, !p.bounded);
                cairo_push_group(cr);
            }
        }
        return true;
    }

    // Sets up, for `owner`, the rounded corners of the clips below `below` that `reach` (or,
    // `all`, anything) meets and that are not set up yet; how many.
    std::size_t round_corners(const Bounds<Pixels>& reach, std::size_t below, std::size_t owner, bool all = false)
    {
        if (corner_clips == 0)
            return 0;
        Bounds<Pixels> b { { reach.origin.x - px(1), reach.origin.y - px(1) },
            { reach.size.width + px(2), reach.size.height + px(2) } };
        std::size_t count = 0;
        for (std::size_t i = 0; i < below && i < pending.size(); ++i) {
            Pending& c = pending[i];
            if (!c.clip || !c.corners || c.rounded_by != not_rounded)
                continue;
            Snapped box = snap(c.bounds, scale);
            if (!all && !corners_touch(box, c.radii, b))
                continue;
            rounded_rect(cr, box.x, box.y, box.w, box.h, c.radii);
            cairo_clip(cr);
            c.rounded_by = owner;
            ++rounded_clips;
            ++count;
        }
        return count;
    }

    // Forgets the corners `owner` set up (their clip goes with the Cairo state around them).
    void unround_corners(std::size_t owner)
    {
        for (Pending& c : pending)
            if (c.clip && c.rounded_by == owner) {
                c.rounded_by = not_rounded;
                --rounded_clips;
            }
    }

    // Draws `p`; where it reaches into the rounded corners of a clip set up as its rectangle,
    // inside those corners.
    template <typename Draw> void draw_primitive(const Primitive& p, Draw&& draw)
    {
        bool rounded_ahead = false; // a rounded clip not set up yet, which may meet corners
        for (std::size_t i = applied; i < pending.size() && !rounded_ahead; ++i)
            rounded_ahead = pending[i].clip && pending[i].radii != Corners<Pixels> {};
        if (corner_clips > rounded_clips || rounded_ahead) {
            std::optional<Bounds<Pixels>> reach = paint_reach(p);
            if (reach && visible(*reach) && corner_clips > rounded_clips) {
                cairo_save(cr);
                if (round_corners(*reach, applied, rounded_for_primitive) > 0) {
                    draw();
                    unround_corners(rounded_for_primitive);
                    cairo_restore(cr);
                    return;
                }
                cairo_restore(cr);
            }
        }
        draw();
    }

    // Clips to `b` widened to whole device pixels, with a pixel to spare for anti-aliased edges.
    void clip_to_device_box(const Bounds<Pixels>& b)
    {
        double x0 = std::floor(b.left().value * scale) - 1, y0 = std::floor(b.top().value * scale) - 1;
        double x1 = std::ceil(b.right().value * scale) + 1, y1 = std::ceil(b.bottom().value * scale) + 1;
        if (!(x1 > x0 && y1 > y0)
            || !(std::fabs(x0) < 1e7 && std::fabs(y0) < 1e7 && std::fabs(x1) < 1e7 && std::fabs(y1) < 1e7))
            return;
        cairo_matrix_t saved;
        cairo_get_matrix(cr, &saved);
        cairo_set_matrix(cr, &device);
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        cairo_set_matrix(cr, &saved);
        cairo_clip(cr);
    }

    // The reach of what each opacity group of `primitives` draws, in the order the groups open.
    void find_group_reach(const std::vector<Primitive>& primitives)
    {
        group_reach.clear();
        next_group = 0;
        open_groups.clear();
        for (const Primitive& p : primitives) {
            if (std::holds_alternative<PushOpacity>(p)) {
                open_groups.push_back(group_reach.size());
                group_reach.emplace_back();
            } else if (std::holds_alternative<PopOpacity>(p)) {
                if (open_groups.empty())
                    continue;
                std::size_t inner = open_groups.back();
                open_groups.pop_back();
                if (!open_groups.empty() && group_reach[inner])
                    widen(group_reach[open_groups.back()], *group_reach[inner]);
            } else if (!open_groups.empty()) {
                if (auto r = paint_reach(p))
                    widen(group_reach[open_groups.back()], *r);
            }
        }
    }

    static void widen(std::optional<Bounds<Pixels>>& into, const Bounds<Pixels>& b)
    {
        into = into ? into->union_with(b) : b;
    }

    // Whether the region being drawn (the outermost clip) reaches into a rounded corner of
    // `box`: the square of each corner's radius, on whole device pixels.
    bool corners_touch(const Snapped& box, const Corners<Pixels>& radii) const
    {
        return corners_touch(box, radii, clips.front());
    }

    // Whether `region` reaches into the square of a rounded corner of `box`.
    bool corners_touch(const Snapped& box, const Corners<Pixels>& radii, const Bounds<Pixels>& region) const
    {
        Corners<Pixels> r = fit_radii(radii, { px(static_cast<float>(box.w)), px(static_cast<float>(box.h)) });
        if (r == Corners<Pixels> {})
            return false;
        auto device = [&](double v) { return std::lround(v * scale); };
        long rx0 = device(region.left().value), ry0 = device(region.top().value);
        long rx1 = device(region.right().value), ry1 = device(region.bottom().value);
        long bx0 = device(box.x), by0 = device(box.y), bx1 = device(box.x + box.w), by1 = device(box.y + box.h);
        auto reach = [&](Pixels radius) { return static_cast<long>(std::ceil(radius.value * scale)); };
        auto touches = [&](long x0, long y0, long x1, long y1) {
            return x0 < x1 && y0 < y1 && rx0 < x1 && rx1 > x0 && ry0 < y1 && ry1 > y0;
        };
        return touches(bx0, by0, bx0 + reach(r.top_left), by0 + reach(r.top_left))
            || touches(bx1 - reach(r.top_right), by0, bx1, by0 + reach(r.top_right))
            || touches(bx1 - reach(r.bottom_right), by1 - reach(r.bottom_right), bx1, by1)
            || touches(bx0, by1 - reach(r.bottom_left), bx0 + reach(r.bottom_left), by1);
    }

    void draw_quad(const Quad& q)
    {
        if (!visible(q.bounds))
            return;
        Snapped box = snap(q.bounds, scale);
        if (box.w <= 0 || box.h <= 0)
            return;
        // Where the region drawn keeps clear of the corners the box is its rectangle there, and
        // Cairo fills whole pixels instead of rasterising the rounded outline (a pane's frame
        // behind its list).
        const Corners<Pixels> radii = corners_touch(box, q.corner_radii) ? q.corner_radii : Corners<Pixels> {};
        if (!q.background.is_transparent()) {
            rounded_rect(cr, box.x, box.y, box.w, box.h, radii);
            if (q.background.kind == Fill::Kind::Solid) {
                set_source(cr, q.background.solid);
            } else {
                cairo_pattern_t* p = gradient_pattern(q.background, box);
                cairo_set_source(cr, p);
                cairo_pattern_destroy(p);
            }
            cairo_fill(cr);
        }
        const Edges<Pixels>& bw = q.border_widths;
        if (bw != Edges<Pixels> {} && !q.border_color.is_transparent()) {
            cairo_save(cr);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            rounded_rect(cr, box.x, box.y, box.w, box.h, radii);
            double l = bw.left.value, t = bw.top.value, r = bw.right.value, b = bw.bottom.value;
            double iw = std::max(0.0, box.w - l - r), ih = std::max(0.0, box.h - t - b);
            Corners<Pixels> fitted = fit_radii(radii, { px(static_cast<float>(box.w)), px(static_cast<float>(box.h)) });
            auto inner = [](Pixels radius, double a, double c) {
                return px(std::max(0.0f, radius.value - static_cast<float>(std::max(a, c))));
            };
            Corners<Pixels> ir { inner(fitted.top_left, l, t), inner(fitted.top_right, r, t),
                inner(fitted.bottom_right, r, b), inner(fitted.bottom_left, l, b) };
            if (iw > 0 && ih > 0)
                rounded_rect(cr, box.x + l, box.y + t, iw, ih, ir);
            set_source(cr, q.border_color);
            cairo_fill(cr);
            cairo_restore(cr);
        }
    }

    const ShadowMask& shadow_mask(int w, int h, Corners<Pixels> radii, float blur)
    {
        ShadowKey key { w, h, static_cast<int>(std::lround(blur * 4)),
            { static_cast<int>(std::lround(radii.top_left.value * 4)),
                static_cast<int>(std::lround(radii.top_right.value * 4)),
                static_cast<int>(std::lround(radii.bottom_right.value * 4)),
                static_cast<int>(std::lround(radii.bottom_left.value * 4)) } };
        if (auto it = shadows.find(key); it != shadows.end()) {
            it->second.used = true;
            return it->second;
        }
        if (shadows.size() >= max_cached_shadows)
            trim_shadows(true);
        float sigma = blur / 2;
        int margin = static_cast<int>(std::ceil(sigma * 3)) + 1;
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w + 2 * margin, h + 2 * margin);
        cairo_t* m = cairo_create(s);
        rounded_rect(m, margin, margin, w, h, radii);
        cairo_set_source_rgba(m, 0, 0, 0, 1);
        cairo_fill(m);
        cairo_destroy(m);
        cairo_surface_flush(s);
        blur_a8(cairo_image_surface_get_data(s), cairo_image_surface_get_width(s), cairo_image_surface_get_height(s),
            cairo_image_surface_get_stride(s), sigma);
        cairo_surface_mark_dirty(s);
        return shadows.emplace(key, ShadowMask { s, margin, true }).first->second;
    }

    void trim_shadows(bool all)
    {
        for (auto it = shadows.begin(); it != shadows.end();) {
            if (all || !it->second.used) {
                cairo_surface_destroy(it->second.surface);
                it = shadows.erase(it);
            } else {
                it->second.used = false;
                ++it;
            }
        }
    }

    void draw_shadow(const Shadow& s)
    {
        if (s.color.is_transparent())
            return;
        float blur = std::max(0.0f, s.blur_radius.value);
        Bounds<Pixels> reach { { s.bounds.origin.x - px(blur * 2), s.bounds.origin.y - px(blur * 2) },
            { s.bounds.size.width + px(blur * 4), s.bounds.size.height + px(blur * 4) } };
        if (!visible(s.inset ? s.box : reach))
            return;
        int x = static_cast<int>(std::lround(s.bounds.left().value * scale));
        int y = static_cast<int>(std::lround(s.bounds.top().value * scale));
        int w = static_cast<int>(std::lround(s.bounds.right().value * scale)) - x;
        int h = static_cast<int>(std::lround(s.bounds.bottom().value * scale)) - y;
        Corners<Pixels> radii { s.corner_radii.top_left * scale, s.corner_radii.top_right * scale,
            s.corner_radii.bottom_right * scale, s.corner_radii.bottom_left * scale };
        cairo_save(cr);
        if (!s.inset) {
            if (w <= 0 || h <= 0) {
                cairo_restore(cr);
                return;
            }
            const ShadowMask& mask = shadow_mask(w, h, radii, blur * scale);
            cairo_set_matrix(cr, &device);
            set_source(cr, s.color);
            cairo_mask_surface(cr, mask.surface, x - mask.margin, y - mask.margin);
        } else {
            Snapped box = snap(s.box, scale);
            rounded_rect(cr, box.x, box.y, box.w, box.h, s.box_radii);
            cairo_clip(cr);
            cairo_set_matrix(cr, &device);
            // Everything inside the box but the blurred hole.
            int bx = static_cast<int>(std::lround(box.x * scale)), by = static_cast<int>(std::lround(box.y * scale));
            int bw = static_cast<int>(std::lround(box.w * scale)), bh = static_cast<int>(std::lround(box.h * scale));
            cairo_surface_t* inverse = cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(1, bw), std::max(1, bh));
            cairo_t* m = cairo_create(inverse);
            cairo_set_source_rgba(m, 0, 0, 0, 1);
            cairo_paint(m);
            if (w > 0 && h > 0) {
                const ShadowMask& hole = shadow_mask(w, h, radii, blur * scale);
                cairo_set_operator(m, CAIRO_OPERATOR_DEST_OUT);
                cairo_mask_surface(m, hole.surface, x - hole.margin - bx, y - hole.margin - by);
            }
            cairo_destroy(m);
            set_source(cr, s.color);
            cairo_mask_surface(cr, inverse, bx, by);
            cairo_surface_destroy(inverse);
        }
        cairo_restore(cr);
    }

    void elliptical_arc(const PathCommand& c)
    {
        double x1, y1;
        cairo_get_current_point(cr, &x1, &y1);
        double x2 = c.to.x.value, y2 = c.to.y.value;
        double rx = std::fabs(c.radius_x.value), ry = std::fabs(c.radius_y.value);
        if (x1 == x2 && y1 == y2)
            return;
        if (rx == 0 || ry == 0) {
            cairo_line_to(cr, x2, y2);
            return;
        }
        double phi = c.rotation * std::numbers::pi / 180;
        double cp = std::cos(phi), sp = std::sin(phi);
        double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
        double x1p = cp * dx + sp * dy, y1p = -sp * dx + cp * dy;
        double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
        if (lambda > 1) {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
        double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
        double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
        double coef = (c.large_arc != c.sweep ? 1 : -1) * std::sqrt(std::max(0.0, den > 0 ? num / den : 0));
        double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
        double cx = cp * cxp - sp * cyp + (x1 + x2) / 2, cy = sp * cxp + cp * cyp + (y1 + y2) / 2;
        auto angle = [](double ux, double uy, double vx, double vy) {
            return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        };
        double theta1 = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
        double delta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
        if (!c.sweep && delta > 0)
            delta -= 2 * std::numbers::pi;
        else if (c.sweep && delta < 0)
            delta += 2 * std::numbers::pi;
        cairo_matrix_t saved;
        cairo_get_matrix(cr, &saved);
        cairo_translate(cr, cx, cy);
        cairo_rotate(cr, phi);
        cairo_scale(cr, rx, ry);
        if (delta > 0)
            cairo_arc(cr, 0, 0, 1, theta1, theta1 + delta);
        else
            cairo_arc_negative(cr, 0, 0, 1, theta1, theta1 + delta);
        cairo_set_matrix(cr, &saved);
    }

    void draw_path(const Path& p)
    {
        if ((!p.fill && !p.stroke) || !visible(p.bounds))
            return;
        cairo_new_path(cr);
        for (const auto& c : p.commands) {
            switch (c.kind) {
            case PathCommand::Kind::MoveTo:
                cairo_move_to(cr, c.to.x.value, c.to.y.value);
                break;
            case PathCommand::Kind::LineTo:
                cairo_line_to(cr, c.to.x.value, c.to.y.value);
                break;
            case PathCommand::Kind::QuadTo: {
                double x0, y0;
                cairo_get_current_point(cr, &x0, &y0);
                double qx = c.control1.x.value, qy = c.control1.y.value;
                double x = c.to.x.value, y = c.to.y.value;
                cairo_curve_to(cr, x0 + 2.0 / 3 * (qx - x0), y0 + 2.0 / 3 * (qy - y0), x + 2.0 / 3 * (qx - x),
                    y + 2.0 / 3 * (qy - y), x, y);
                break;
            }
            case PathCommand::Kind::CubicTo:
                cairo_curve_to(cr, c.control1.x.value, c.control1.y.value, c.control2.x.value, c.control2.y.value,
                    c.to.x.value, c.to.y.value);
                break;
            case PathCommand::Kind::ArcTo:
                elliptical_arc(c);
                break;
            case PathCommand::Kind::Arc:
                if (c.end_angle >= c.start_angle)
                    cairo_arc(cr, c.control1.x.value, c.control1.y.value, c.radius_x.value, c.start_angle, c.end_angle);
                else
                    cairo_arc_negative(cr, c.control1.x.value, c.control1.y.value, c.radius_x.value, c.start_angle,
                        c.end_angle);
                break;
            case PathCommand::Kind::Close:
                cairo_close_path(cr);
                break;
            }
        }
        if (p.fill) {
            set_source(cr, *p.fill);
            if (p.stroke)
                cairo_fill_preserve(cr);
            else
                cairo_fill(cr);
        }
        if (p.stroke) {
            set_source(cr, *p.stroke);
            cairo_set_line_width(cr, p.stroke_width.value);
            std::vector<double> dashes(p.dashes.begin(), p.dashes.end());
            cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
        }
    }

    void draw_glyphs(const GlyphRun& run)
    {
        float size = run.font_size.value;
        Bounds<Pixels> reach { { run.origin.x - px(size), run.origin.y - px(size * 1.5f) },
            { run.width + px(size * 2), px(size * 2.5f) } };
        // Only Cairo needs the clips set up; a run drawn straight into the image clips itself.
        if (run.glyphs.empty() || run.color.is_transparent() || !clips.back().intersects(reach))
            return;
        std::vector<cairo_glyph_t>& glyphs = run_glyphs;
        glyphs.clear();
        for (const auto& g : run.glyphs) {
            // Pango's empty and missing-glyph markers have the high bits set.
            if (g.id >= 0x0FFFFFFFu)
                continue;
            glyphs.push_back({ g.id, static_cast<double>(run.origin.x.value + g.offset.x.value),
                static_cast<double>(run.origin.y.value + g.offset.y.value) });
        }
        cairo_font_face_t* face = text.cairo_face(run.font);
        if ((direct_glyphs && draw_glyphs_directly(glyphs, run.color, face, size)) || !visible(reach))
            return;
        cairo_set_font_face(cr, face);
        cairo_set_font_size(cr, size);
        cairo_set_font_options(cr, font_options);
        set_source(cr, run.color);
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    }

    // --- Glyph runs straight into an image ---------------------------------------------------
    // Cairo's image compositor draws a run in a solid colour with OVER by compositing each
    // glyph's cached mask at its rounded device position with pixman, clipped to the clip's
    // pixel region. Where that is all it would do (an ARGB image target on the device pixel
    // grid, no opacity group, clips of whole device pixels, grey masks that no two glyphs of
    // the run share a pixel of), the renderer does the same with its own glyph cache and
    // skips Cairo's per-glyph bookkeeping; everything else goes through Cairo.

    void drop_direct_glyphs()
    {
        if (glyph_cache)
            pixman_glyph_cache_destroy(glyph_cache);
        glyph_cache = nullptr;
        for (auto& f : direct_fonts)
            cairo_scaled_font_destroy(f->font);
        direct_fonts.clear();
        direct_font_hit = 0;
        direct_glyph_count = 0;
    }

    // The pixman image over the target's pixels for this draw, or null where Cairo must draw.
    pixman_image_t* direct_image()
    {
        if (direct_checked)
            return direct_target;
        direct_checked = true;
        cairo_surface_t* target = cairo_get_target(cr);
        if (cairo_get_group_target(cr) != target || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER
            || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE
            || cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 || !device_is_pixel_grid())
            return nullptr;
        double ox = 0, oy = 0;
        cairo_surface_get_device_offset(target, &ox, &oy);
        if (ox != 0 || oy != 0 || outer_clip.empty())
            return nullptr;
        cairo_surface_flush(target);
        unsigned char* data = cairo_image_surface_get_data(target);
        if (!data)
            return nullptr;
        direct_target = pixman_image_create_bits(PIXMAN_a8r8g8b8, cairo_image_surface_get_width(target),
            cairo_image_surface_get_height(target), reinterpret_cast<uint32_t*>(data),
            cairo_image_surface_get_stride(target));
        return direct_target;
    }

    // The clip handed to `draw`, as whole device pixels; empty where it is not one.
    void read_outer_clip()
    {
        outer_clip.clear();
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
        cairo_restore(cr);
        bool whole = list->status == CAIRO_STATUS_SUCCESS;
        for (int i = 0; whole && i < list->num_rectangles; ++i) {
            const cairo_rectangle_t& r = list->rectangles[i];
            auto exact = [](double v) { return v == std::floor(v) && std::fabs(v) < 1e7; };
            whole = exact(r.x) && exact(r.y) && exact(r.width) && exact(r.height);
            if (whole && r.width > 0 && r.height > 0)
                outer_clip.push_back({ static_cast<int32_t>(r.x), static_cast<int32_t>(r.y),
                    static_cast<int32_t>(r.x + r.width), static_cast<int32_t>(r.y + r.height) });
        }
        cairo_rectangle_list_destroy(list);
        if (!whole || outer_clip.empty()) {
            // Not whole pixels (or nothing shows): Cairo draws.
            outer_clip.clear();
            return;
        }
        outer_extents = outer_clip.front();
        for (const auto& b : outer_clip) {
            outer_extents.x1 = std::min(outer_extents.x1, b.x1);
            outer_extents.y1 = std::min(outer_extents.y1, b.y1);
            outer_extents.x2 = std::max(outer_extents.x2, b.x2);
            outer_extents.y2 = std::max(outer_extents.y2, b.y2);
        }
    }

    // The rectangle that the clips set up inside `draw` leave, in device pixels; false where
    // one of them is not whole device pixels (rounded, or a scale that does not land on them).
    bool inner_clip(pixman_box32_t& box)
    {
        if (rounded_clips > 0)
            return false;
        if (pending.empty()) {
            box = { INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2 };
            return true;
        }
        const Pending& last = inner_at(pending.size() - 1);
        box = last.inner;
        return last.inner_state == Pending::Whole;
    }

    // Works out (once) the device rectangle left by clips up to `pending[i]`.
    const Pending& inner_at(size_t i)
    {
        Pending& p = pending[i];
        if (p.inner_state != Pending::Unknown)
            return p;
        p.inner_state = Pending::NotWhole;
        pixman_box32_t box { INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2 };
        if (i > 0) {
            const Pending& parent = inner_at(i - 1);
            if (parent.inner_state != Pending::Whole)
                return p;
            box = parent.inner;
        }
        if (!p.clip)
            return p;
        // Set up as its rectangle (see `visible`); the corners count where they are set up.
        Snapped b = snap(p.bounds, scale);
        // As Cairo turns the rectangle's path into device pixels.
        double x = b.x * ctm.xx + b.y * ctm.xy + ctm.x0, y = b.x * ctm.yx + b.y * ctm.yy + ctm.y0;
        double w = b.w * ctm.xx, h = b.h * ctm.yy;
        auto whole = [](double v) { return std::fabs(v) < 1e7 && v == static_cast<double>(static_cast<int32_t>(v)); };
        if (!whole(x) || !whole(y) || !whole(w) || !whole(h))
            return p;
        int32_t x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);
        int32_t x1 = static_cast<int32_t>(x + w), y1 = static_cast<int32_t>(y + h);
        p.inner = { std::max(box.x1, std::min(x0, x1)), std::max(box.y1, std::min(y0, y1)),
            std::min(box.x2, std::max(x0, x1)), std::min(box.y2, std::max(y0, y1)) };
        p.inner_state = Pending::Whole;
        return p;
    }

    // The glyphs of `face` at `size` on this draw's scale; null where Cairo must draw them.
    DirectFont* direct_font(cairo_font_face_t* face, float size)
    {
        auto matches = [&](const DirectFont& f) { return f.face == face && f.key_size == size && f.scale == ctm.xx; };
        if (direct_font_hit < direct_fonts.size() && matches(*direct_fonts[direct_font_hit]))
            return direct_fonts[direct_font_hit].get();
        for (size_t i = 0; i < direct_fonts.size(); ++i)
            if (matches(*direct_fonts[i])) {
                direct_font_hit = i;
                return direct_fonts[i].get();
            }
        if (ctm.xx != ctm.yy || ctm.xy != 0 || ctm.yx != 0)
            return nullptr;
        // The scaled font Cairo draws with here.
        cairo_set_font_face(cr, face);
        cairo_set_font_size(cr, size);
        cairo_set_font_options(cr, font_options);
        cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
        if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS || cairo_scaled_font_get_type(font) != CAIRO_FONT_TYPE_FT)
            return nullptr;
        if (direct_fonts.size() >= max_direct_fonts)
            drop_direct_glyphs();
        auto f = std::make_unique<DirectFont>();
        f->font = cairo_scaled_font_reference(font);
        f->face = face;
        f->key_size = size;
        f->size = size;
        f->scale = ctm.xx;
        cairo_matrix_t m;
        cairo_scaled_font_get_scale_matrix(font, &m);
        f->drop_margin = 10 * std::max(std::fabs(m.xx) + std::fabs(m.xy), std::fabs(m.yx) + std::fabs(m.yy));
        direct_font_hit = direct_fonts.size();
        direct_fonts.push_back(std::move(f));
        return direct_fonts.back().get();
    }

    // Draws `count` copies of glyph `id` of `f` through Cairo in opaque green onto a clear
    // image, the first at device pixel (x, y) and each next one `step` pixels down and right.
    cairo_surface_t* render_glyph(DirectFont& f, uint32_t id, int w, int h, int x, int y, int count, int step)
    {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* g = cairo_create(s);
        cairo_scale(g, f.scale, f.scale);
        cairo_set_font_face(g, cairo_scaled_font_get_font_face(f.font));
        cairo_set_font_size(g, f.size);
        cairo_set_font_options(g, font_options);
        if (cairo_get_scaled_font(g) != f.font)
            f.usable = false;
        cairo_set_source_rgba(g, 0, 1, 0, 1);
        std::array<cairo_glyph_t, 3> glyphs {};
        for (int i = 0; i < count; ++i)
            glyphs[static_cast<size_t>(i)]
                = { id, (x + i * step) / f.scale, (y + i * step) / f.scale };
        cairo_show_glyphs(g, glyphs.data(), count);
        cairo_destroy(g);
        cairo_surface_flush(s);
        return s;
    }

    // Makes the glyph's mask: Cairo draws it alone (which clips it to the box its metrics
    // give) and with copies far above-left and below-right (which lets all of it show). Where
    // the two differ, the mask is not grey coverage (colour or subpixel glyphs), or ink reaches
    // the image's edge, the glyph stays Cairo's.
    void fill_glyph(DirectFont& f, uint32_t id, DirectGlyph& out)
    {
        out.state = DirectGlyph::State::ThroughCairo;
        cairo_text_extents_t e;
        cairo_glyph_t probe { id, 0, 0 };
        cairo_scaled_font_glyph_extents(f.font, &probe, 1, &e);
        const double s = f.scale;
        const int pad = 2 + static_cast<int>(std::ceil(f.size * s / 4));
        double left = std::floor(e.x_bearing * s) - pad, top = std::floor(e.y_bearing * s) - pad;
        double right = std::ceil((e.x_bearing + e.width) * s) + pad, bottom = std::ceil((e.y_bearing + e.height) * s) + pad;
        if (!(right - left < 1024 && bottom - top < 1024))
            return;
        const int w = static_cast<int>(right - left), h = static_cast<int>(bottom - top);
        const int ox = static_cast<int>(-left), oy = static_cast<int>(-top);
        const int step = std::max(w, h);
        // The copies must stay near enough for Cairo to keep them.
        if (step - std::min(ox, oy) >= f.drop_margin || std::max(ox - w, oy - h) + step >= f.drop_margin)
            return;
        auto fixed = [](double v) { return static_cast<int32_t>(std::nearbyint(v * 256)); };
        out.box_x1 = fixed(e.x_bearing * s), out.box_y1 = fixed(e.y_bearing * s);
        out.box_x2 = fixed((e.x_bearing + e.width) * s), out.box_y2 = fixed((e.y_bearing + e.height) * s);
        if (e.width == 0 || e.height == 0) {
            // Cairo leaves such glyphs out of its extents. One without an outline (a space) has
            // the empty box at its origin; one with an outline of no area has a box we cannot see.
            cairo_surface_t* one = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
            cairo_t* g = cairo_create(one);
            cairo_scale(g, s, s);
            cairo_set_font_face(g, cairo_scaled_font_get_font_face(f.font));
            cairo_set_font_size(g, f.size);
            cairo_set_font_options(g, font_options);
            cairo_glyph_path(g, &probe, 1);
            cairo_path_t* path = cairo_copy_path(g);
            out.box_unknown = path->status != CAIRO_STATUS_SUCCESS || path->num_data > 0;
            cairo_path_destroy(path);
            cairo_destroy(g);
            cairo_surface_destroy(one);
        }
        cairo_surface_t* alone = render_glyph(f, id, w, h, ox, oy, 1, 0);
        cairo_surface_t* whole = render_glyph(f, id, w, h, ox - step, oy - step, 3, step);
        const int stride = cairo_image_surface_get_stride(alone);
        const unsigned char* a = cairo_image_surface_get_data(alone);
        bool same = f.usable && stride == cairo_image_surface_get_stride(whole)
            && std::memcmp(a, cairo_image_surface_get_data(whole), static_cast<size_t>(stride) * static_cast<size_t>(h)) == 0;
        int x0 = w, y0 = h, x1 = 0, y1 = 0;
        for (int y = 0; same && y < h; ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(a + y * stride);
            for (int x = 0; x < w; ++x) {
                uint32_t v = row[x];
                uint32_t alpha = v >> 24;
                if (((v >> 16) & 0xff) != 0 || (v & 0xff) != 0 || ((v >> 8) & 0xff) != alpha) {
                    same = false;
                    break;
                }
                if (alpha == 0)
                    continue;
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
                    same = false;
                    break;
                }
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
            }
        }
        if (same && x0 >= x1) {
            out.state = DirectGlyph::State::Blank;
        } else if (same) {
            const int mw = x1 - x0, mh = y1 - y0;
            const int mstride = (mw + 3) & ~3;
            std::vector<uint32_t> buffer(static_cast<size_t>(mstride / 4) * static_cast<size_t>(mh));
            uint8_t* m = reinterpret_cast<uint8_t*>(buffer.data());
            out.bits = static_cast<uint32_t>(f.bits.size());
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    uint32_t v;
                    std::memcpy(&v, a + y * stride + x * 4, 4);
                    uint8_t alpha = static_cast<uint8_t>(v >> 24);
                    m[(y - y0) * mstride + (x - x0)] = alpha;
                    f.bits.push_back(alpha);
                }
            out.spans = static_cast<uint32_t>(f.spans.size());
            for (int y = 0; y < mh; ++y) {
                const uint8_t* row = f.bits.data() + out.bits + static_cast<size_t>(y) * static_cast<size_t>(mw);
                int first = 0, end = mw;
                while (first < mw && row[first] == 0)
                    ++first;
                while (end > first && row[end - 1] == 0)
                    --end;
                f.spans.push_back(static_cast<uint16_t>(first));
                f.spans.push_back(static_cast<uint16_t>(end));
            }
            pixman_image_t* image = pixman_image_create_bits(PIXMAN_a8, mw, mh, buffer.data(), mstride);
            if (!glyph_cache)
                glyph_cache = pixman_glyph_cache_create();
            pixman_glyph_cache_freeze(glyph_cache);
            out.glyph = pixman_glyph_cache_insert(glyph_cache, f.font, reinterpret_cast<void*>(static_cast<uintptr_t>(id)),
                ox - x0, oy - y0, image);
            pixman_glyph_cache_thaw(glyph_cache);
            pixman_image_unref(image);
            if (out.glyph) {
                out.x0 = static_cast<int16_t>(x0 - ox), out.y0 = static_cast<int16_t>(y0 - oy);
                out.x1 = static_cast<int16_t>(x1 - ox), out.y1 = static_cast<int16_t>(y1 - oy);
                out.state = DirectGlyph::State::Ready;
                ++direct_glyph_count;
            }
        }
        cairo_surface_destroy(alone);
        cairo_surface_destroy(whole);
    }

    pixman_image_t* solid_image(Hsla color)
    {
        if (last_solid && color == last_solid_color)
            return last_solid;
        last_solid_color = color;
        last_solid = solid_for(color);
        return last_solid;
    }

    pixman_image_t* solid_for(Hsla color)
    {
        // As Cairo turns a colour into pixman's: clamped, premultiplied, to 16 bits.
        Rgba c = color.to_rgba();
        auto unit = [](float v) { return std::clamp(static_cast<double>(v), 0.0, 1.0); };
        double r = unit(c.r), g = unit(c.g), b = unit(c.b), a = unit(c.a);
        auto to_short = [](double v) { return static_cast<uint16_t>(v * 65535.0 + 0.5); };
        std::array<uint16_t, 4> key { to_short(r * a), to_short(g * a), to_short(b * a), to_short(a) };
        for (const auto& s : solids)
            if (s.key == key)
                return s.image;
        if (solids.size() >= 64) {
            for (auto& s : solids)
                pixman_image_unref(s.image);
            solids.clear();
            last_solid = nullptr;
        }
        pixman_color_t pc { key[0], key[1], key[2], key[3] };
        solids.push_back({ key, pixman_image_create_solid_fill(&pc) });
        return solids.back().image;
    }

    // Whether two placed glyphs of a run ink one pixel both: Cairo would then composite the run
    // through a mask of their sum, and only it decides that.
    static bool share_ink(const DirectFont& f, const DirectGlyph& a, int ax, int ay, const DirectGlyph& b, int bx, int by)
    {
        int y0 = std::max(ay + a.y0, by + b.y0), y1 = std::min(ay + a.y1, by + b.y1);
        const int aw = a.x1 - a.x0, bw = b.x1 - b.x0;
        const int al = ax + a.x0, bl = bx + b.x0; // the masks' left columns
        for (int y = y0; y < y1; ++y) {
            const size_t ra = static_cast<size_t>(y - ay - a.y0), rb = static_cast<size_t>(y - by - b.y0);
            const uint16_t* sa = f.spans.data() + a.spans + 2 * ra;
            const uint16_t* sb = f.spans.data() + b.spans + 2 * rb;
            int x0 = std::max(al + sa[0], bl + sb[0]), x1 = std::min(al + sa[1], bl + sb[1]);
            const uint8_t* pa = f.bits.data() + a.bits + ra * static_cast<size_t>(aw);
            const uint8_t* pb = f.bits.data() + b.bits + rb * static_cast<size_t>(bw);
            for (int x = x0; x < x1; ++x)
                if (pa[x - al] != 0 && pb[x - bl] != 0)
                    return true;
        }
        return false;
    }

    // floor(v + 0.5) for |v| < 1e6, without a call.
    static int round_half_up(double v)
    {
        double h = v + 0.5;
        int t = static_cast<int>(h);
        return t - (static_cast<double>(t) > h ? 1 : 0);
    }

    // Draws the run as Cairo's image compositor would, or returns false for Cairo to draw it.
    bool draw_glyphs_directly(const std::vector<cairo_glyph_t>& glyphs, Hsla color, cairo_font_face_t* face, float size)
    {
        if (rounded_clips > 0)
            return false;
        pixman_image_t* target = direct_image();
        if (!target)
            return false;
        pixman_box32_t inner;
        if (!inner_clip(inner))
            return false;
        if (direct_glyph_count + glyphs.size() > max_direct_glyphs)
            drop_direct_glyphs();
        DirectFont* f = direct_font(face, size);
        if (!f || !f->usable)
            return false;

        // Cairo's clip: what it was handed, cut by the rectangles set up since, within the image.
        pixman_box32_t extents { std::max(outer_extents.x1, inner.x1), std::max(outer_extents.y1, inner.y1),
            std::min(outer_extents.x2, inner.x2), std::min(outer_extents.y2, inner.y2) };
        extents.x1 = std::max(extents.x1, 0);
        extents.y1 = std::max(extents.y1, 0);
        extents.x2 = std::min(extents.x2, pixman_image_get_width(target));
        extents.y2 = std::min(extents.y2, pixman_image_get_height(target));

        placed.clear();
        // Whether a glyph's metric box meets the box around those before it: Cairo then
        // composites the run through a mask of their sum (where two glyphs ink one pixel, not
        // what drawing them one after another gives), and so does this.
        bool overlap = false, box_unknown = false;
        int64_t ux1 = INT32_MAX, uy1 = INT32_MAX, ux2 = INT32_MIN, uy2 = INT32_MIN;
        for (size_t i = 0; i < glyphs.size(); ++i) {
            const cairo_glyph_t& g = glyphs[i];
            // Device position, as Cairo computes it; glyphs whose origin lies far outside the
            // clip Cairo leaves out.
            double x = g.x * ctm.xx + g.y * ctm.xy + ctm.x0, y = g.x * ctm.yx + g.y * ctm.yy + ctm.y0;
            if (extents.x1 < extents.x2 && extents.y1 < extents.y2
                && !(extents.x1 - f->drop_margin <= x && x <= extents.x2 + f->drop_margin
                    && extents.y1 - f->drop_margin <= y && y <= extents.y2 + f->drop_margin))
                continue;
            if (g.index >= max_direct_glyph_id || !(std::fabs(x) < 1e6 && std::fabs(y) < 1e6))
                return false;
            if (f->glyphs.size() <= g.index)
                f->glyphs.resize(g.index + 1);
            DirectGlyph* d = &f->glyphs[g.index];
            if (d->state == DirectGlyph::State::Unknown) {
                fill_glyph(*f, static_cast<uint32_t>(g.index), *d);
                d = &f->glyphs[g.index];
            }
            if (d->state == DirectGlyph::State::ThroughCairo || !f->usable)
                return false;
            // Cairo rounds half up.
            int px = round_half_up(x), py = round_half_up(y);
            int64_t x1 = int64_t { px } * 256 + d->box_x1, x2 = int64_t { px } * 256 + d->box_x2;
            int64_t y1 = int64_t { py } * 256 + d->box_y1, y2 = int64_t { py } * 256 + d->box_y2;
            if (!overlap && x1 != x2 && y1 != y2)
                overlap = x2 > ux1 && x1 < ux2 && y2 > uy1 && y1 < uy2;
            box_unknown |= d->box_unknown;
            ux1 = std::min(ux1, x1), uy1 = std::min(uy1, y1), ux2 = std::max(ux2, x2), uy2 = std::max(uy2, y2);
            if (d->state == DirectGlyph::State::Ready)
                placed.push_back({ static_cast<uint32_t>(g.index), px, py });
        }
        // Where a box is not known for sure, neither is Cairo's choice; it matters only where two
        // glyphs ink one pixel, and there Cairo draws. Each glyph is checked against those
        // before it whose ink reaches right of its left edge: going back, `reach` (the rightmost
        // ink up to a glyph) says when none further back can.
        int ix0 = INT32_MAX, iy0 = INT32_MAX, ix1 = INT32_MIN, iy1 = INT32_MIN;
        for (size_t i = 0; i < placed.size(); ++i) {
            Placed& p = placed[i];
            const DirectGlyph& d = f->glyphs[p.id];
            int bx0 = p.x + d.x0, by0 = p.y + d.y0, bx1 = p.x + d.x1, by1 = p.y + d.y1;
            if (box_unknown)
                for (size_t j = i; j-- > 0 && placed[j].reach > bx0;) {
                    const Placed& q = placed[j];
                    const DirectGlyph& o = f->glyphs[q.id];
                    if (q.x + o.x1 > bx0 && q.x + o.x0 < bx1 && q.y + o.y1 > by0 && q.y + o.y0 < by1
                        && share_ink(*f, o, q.x, q.y, d, p.x, p.y))
                        return false;
                }
            ix0 = std::min(ix0, bx0), iy0 = std::min(iy0, by0), ix1 = std::max(ix1, bx1), iy1 = std::max(iy1, by1);
            p.reach = ix1;
        }
        ++direct_runs;
        if (placed.empty() || extents.x1 >= extents.x2 || extents.y1 >= extents.y2)
            return true;
        pglyphs.clear();
        for (const Placed& p : placed)
            pglyphs.push_back({ p.x, p.y, f->glyphs[p.id].glyph });

        pixman_region32_t region;
        pixman_region32_init_rect(&region, inner.x1, inner.y1, static_cast<unsigned>(inner.x2 - inner.x1),
            static_cast<unsigned>(inner.y2 - inner.y1));
        if (outer_clip.size() == 1) {
            pixman_region32_intersect_rect(&region, &region, outer_clip[0].x1, outer_clip[0].y1,
                static_cast<unsigned>(outer_clip[0].x2 - outer_clip[0].x1),
                static_cast<unsigned>(outer_clip[0].y2 - outer_clip[0].y1));
        } else {
            pixman_region32_t outer;
            pixman_region32_init_rects(&outer, outer_clip.data(), static_cast<int>(outer_clip.size()));
            pixman_region32_intersect(&region, &region, &outer);
            pixman_region32_fini(&outer);
        }
        pixman_image_set_clip_region32(target, &region);
        pixman_region32_fini(&region);

        cairo_surface_t* surface = cairo_get_target(cr);
        cairo_surface_flush(surface);
        int dx0 = std::max(extents.x1, ix0), dy0 = std::max(extents.y1, iy0);
        int dx1 = std::min(extents.x2, ix1), dy1 = std::min(extents.y2, iy1);
        if (overlap && !box_unknown) {
            // The mask covers all the ink inside the clip: Cairo's covers at least that (each
            // glyph's ink lies in its metric box, see `fill_glyph`), and outside the ink it adds
            // nothing.
            if (dx0 < dx1 && dy0 < dy1)
                pixman_composite_glyphs(PIXMAN_OP_OVER, solid_image(color), target, PIXMAN_a8, dx0, dy0, dx0, dy0, dx0,
                    dy0, dx1 - dx0, dy1 - dy0, glyph_cache, static_cast<int>(pglyphs.size()), pglyphs.data());
        } else {
            pixman_composite_glyphs_no_mask(PIXMAN_OP_OVER, solid_image(color), target, 0, 0, 0, 0, glyph_cache,
                static_cast<int>(pglyphs.size()), pglyphs.data());
        }
        if (dx0 < dx1 && dy0 < dy1)
            cairo_surface_mark_dirty_rectangle(surface, dx0, dy0, dx1 - dx0, dy1 - dy0);
        return true;
    }

    struct Placed {
        uint32_t id;
        int x, y;
        int reach { INT32_MIN }; // the rightmost ink of the run up to this glyph
    };
    std::vector<Placed> placed;

    void draw_underline(const Underline& u)
    {
        float t = std::max(0.5f, u.thickness.value);
        Bounds<Pixels> reach { u.origin - Point<Pixels> { px(0), px(t * 2) }, { u.width, px(t * 6) } };
        if (u.color.is_transparent() || u.width.value <= 0 || !visible(reach))
            return;
        set_source(cr, u.color);
        double x = u.origin.x.value, y = u.origin.y.value, w = u.width.value;
        if (u.shape == UnderlineShape::Straight) {
            // A straight line on whole device pixels stays sharp.
            double y0 = std::round(y * scale) / scale;
            double h = std::max(1.0 / scale, std::round(static_cast<double>(t) * scale) / scale);
            cairo_rectangle(cr, x, y0, w, h);
            cairo_fill(cr);
            return;
        }
        double half = 2 * t + 1.5, amp = t + 0.5;
        double mid = y + amp;
        cairo_save(cr);
        cairo_rectangle(cr, x, y - t, w, 2 * amp + 2 * t);
        cairo_clip(cr);
        cairo_move_to(cr, x, mid);
        int sign = -1;
        for (double at = x; at < x + w; at += half, sign = -sign)
            cairo_curve_to(cr, at + half / 3, mid + sign * amp * 1.3, at + 2 * half / 3, mid + sign * amp * 1.3,
                at + half, mid);
        cairo_set_line_width(cr, t);
        cairo_stroke(cr);
        cairo_restore(cr);
    }

    void draw_strikethrough(const Strikethrough& s)
    {
        if (s.color.is_transparent() || s.width.value <= 0)
            return;
        set_source(cr, s.color);
        double h = std::max(1.0 / scale, std::round(static_cast<double>(s.thickness.value) * scale) / scale);
        cairo_rectangle(cr, s.origin.x.value, std::round(s.origin.y.value * scale) / scale, s.width.value, h);
        cairo_fill(cr);
    }

    SvgRaster& svg_raster(const std::shared_ptr<const SvgImage>& svg, int w, int h)
    {
        SvgKey key { svg->id(), w, h };
        if (auto it = svgs.find(key); it != svgs.end()) {
            it->second.used = true;
            return it->second;
        }
        if (svgs.size() >= max_cached_svgs)
            trim_svgs(true);
        return svgs.emplace(key, SvgRaster { svg->rasterize(w, h), svg, true }).first->second;
    }

    // The raster as a source for the target: its copy in the display server where the target
    // lives there and draws at its own pixels, else the raster itself.
    cairo_surface_t* source_for_target(SvgRaster& r)
    {
        cairo_surface_t* target = cairo_get_target(cr);
        double sx = 1, sy = 1;
        cairo_surface_get_device_scale(target, &sx, &sy);
        if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_XLIB || sx != 1 || sy != 1)
            return r.surface;
        if (r.server && cairo_surface_get_device(r.server) == cairo_surface_get_device(target))
            return r.server;
        if (r.server)
            cairo_surface_destroy(r.server);
        int w = cairo_image_surface_get_width(r.surface), h = cairo_image_surface_get_height(r.surface);
        r.server = cairo_surface_create_similar(target, CAIRO_CONTENT_COLOR_ALPHA, w, h);
        cairo_t* copy = cairo_create(r.server);
        cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(copy, r.surface, 0, 0);
        cairo_paint(copy);
        cairo_destroy(copy);
        if (cairo_surface_status(r.server) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(r.server);
            r.server = nullptr;
            return r.surface;
        }
        return r.server;
    }

    template <typename Map>
    static void trim_rasters(Map& rasters, bool all)
    {
        for (auto it = rasters.begin(); it != rasters.end();) {
            if (all || !it->second.used || it->second.owner.expired()) {
                it->second.destroy();
                it = rasters.erase(it);
            } else {
                it->second.used = false;
                ++it;
            }
        }
    }

    void trim_svgs(bool all)
    {
        trim_rasters(svgs, all);
        trim_rasters(tinted, all);
    }

    // The icon in `color`, made once per size and colour: a tinted icon is then one copy of
    // pixels instead of a colour masked through its raster each time it is drawn.
    SvgRaster& tinted_raster(const std::shared_ptr<const SvgImage>& svg, int w, int h, Hsla color)
    {
        Rgba c = color.to_rgba();
        TintKey key { svg->id(), w, h, { c.r, c.g, c.b, c.a } };
        if (auto it = tinted.find(key); it != tinted.end()) {
            it->second.used = true;
            return it->second;
        }
        if (tinted.size() >= max_cached_svgs)
            trim_rasters(tinted, true);
        cairo_surface_t* raster = svg_raster(svg, w, h).surface;
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* t = cairo_create(s);
        set_source(t, color);
        cairo_mask_surface(t, raster, 0, 0);
        cairo_destroy(t);
        cairo_surface_flush(s);
        return tinted.emplace(key, SvgRaster { s, svg, true }).first->second;
    }

    // Whether a surface placed at whole device pixels lands on the target pixel for pixel:
    // the matrix set is the target's own and the target adds no scale of its own beyond it.
    bool device_is_pixel_grid() const
    {
        double sx = 1, sy = 1;
        cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
        auto whole = [](double v) { return v == std::floor(v); };
        return device.xy == 0 && device.yx == 0 && device.xx * sx == 1 && device.yy * sy == 1
            && whole(device.x0 * sx) && whole(device.y0 * sy);
    }

    void draw_svg(const SvgSprite& s)
    {
        if (!s.svg || (s.color && s.color->is_transparent()) || !visible(s.bounds))
            return;
        int w = static_cast<int>(std::lround(s.bounds.size.width.value * scale));
        int h = static_cast<int>(std::lround(s.bounds.size.height.value * scale));
        if (w <= 0 || h <= 0)
            return;
        SvgRaster& raster = svg_raster(s.svg, w, h);
        cairo_save(cr);
        double x = std::round(s.bounds.left().value * scale), y = std::round(s.bounds.top().value * scale);
        cairo_set_matrix(cr, &device);
        if (s.transform != identity_transform()) {
            const Transform& t = s.transform;
            double cx = x + w / 2.0, cy = y + h / 2.0;
            cairo_translate(cr, cx, cy);
            cairo_matrix_t m { t[0], t[1], t[2], t[3], t[4] * scale, t[5] * scale };
            cairo_transform(cr, &m);
            cairo_translate(cr, -cx, -cy);
        }
        if (s.color && s.transform == identity_transform() && rounded_clips == 0 && device_is_pixel_grid()) {
            // The same pixels as the mask below: the colour masked once onto a clear surface,
            // then laid over the target (a rounded clip's mask would round twice, so it masks).
            cairo_set_source_surface(cr, source_for_target(tinted_raster(s.svg, w, h, *s.color)), x, y);
            cairo_paint(cr);
        } else if (s.color) {
            set_source(cr, *s.color);
            cairo_mask_surface(cr, source_for_target(raster), x, y);
        } else {
            cairo_set_source_surface(cr, source_for_target(raster), x, y);
            cairo_paint(cr);
        }
        cairo_restore(cr);
    }

    void draw_image(const RasterSprite& s)
    {
        if (!s.image || s.opacity <= 0 || !visible(s.bounds))
            return;
        Snapped box = snap(s.bounds, scale);
        auto size = s.image->size();
        if (box.w <= 0 || box.h <= 0 || size.width.value <= 0 || size.height.value <= 0)
            return;
        cairo_save(cr);
        rounded_rect(cr, box.x, box.y, box.w, box.h, s.corner_radii);
        cairo_clip(cr);
        cairo_translate(cr, box.x, box.y);
        cairo_scale(cr, box.w / size.width.value, box.h / size.height.value);
        cairo_set_source_surface(cr, s.image->frame(s.frame).surface, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint_with_alpha(cr, s.opacity);
        cairo_restore(cr);
    }

    void draw(const Scene& scene, cairo_t* target, float scale_factor)
    {
        scene.finish();
        cr = target;
        scale = scale_factor > 0 ? scale_factor : 1;
        cairo_save(cr);
        cairo_get_matrix(cr, &device);
        direct_checked = false;
        direct_target = nullptr;
        if (direct_glyphs)
            read_outer_clip();
        cairo_scale(cr, scale, scale);
        cairo_get_matrix(cr, &ctm);
        double x0, y0, x1, y1;
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        clips.assign(1, Bounds<Pixels> { { px(static_cast<float>(x0)), px(static_cast<float>(y0)) },
                            { px(static_cast<float>(x1 - x0)), px(static_cast<float>(y1 - y0)) } });
        pending.clear();
        applied = 0;
        rounded_clips = 0;
        corner_clips = 0;
        const std::vector<Primitive>& primitives = scene.primitives();
        find_group_reach(primitives);
        std::size_t first = (known_cover ? *known_cover : covering_quad(primitives, clips.front())).value_or(0);
        known_cover.reset();
        for (std::size_t i = 0; i < primitives.size(); ++i) {
            const Primitive& p = primitives[i];
            // What an opaque box painted later hides wholly is not drawn; clips and groups
            // still open and close around it, so the stack stays right.
            if (i < first && !std::holds_alternative<PushClip>(p) && !std::holds_alternative<PopClip>(p)
                && !std::holds_alternative<PushOpacity>(p) && !std::holds_alternative<PopOpacity>(p))
                continue;
            std::visit(
                [&](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, Quad>)
                        draw_primitive(p, [&] { draw_quad(v); });
                    else if constexpr (std::is_same_v<T, Shadow>)
                        draw_primitive(p, [&] { draw_shadow(v); });
                    else if constexpr (std::is_same_v<T, Path>)
                        draw_primitive(p, [&] { draw_path(v); });
                    else if constexpr (std::is_same_v<T, GlyphRun>)
                        draw_primitive(p, [&] { draw_glyphs(v); });
                    else if constexpr (std::is_same_v<T, Underline>)
                        draw_primitive(p, [&] { draw_underline(v); });
                    else if constexpr (std::is_same_v<T, Strikethrough>)
                        draw_primitive(p, [&] { draw_strikethrough(v); });
                    else if constexpr (std::is_same_v<T, SvgSprite>)
                        draw_primitive(p, [&] { draw_svg(v); });
                    else if constexpr (std::is_same_v<T, RasterSprite>)
                        draw_primitive(p, [&] { draw_image(v); });
                    else if constexpr (std::is_same_v<T, PushClip>) {
                        pending.push_back({ true, v.bounds, v.corner_radii });
                        clips.push_back(clips.back().intersect(v.bounds));
                    } else if constexpr (std::is_same_v<T, PopClip>) {
                        if (close_group())
                            cairo_restore(cr);
                        clips.pop_back();
                    } else if constexpr (std::is_same_v<T, PushOpacity>) {
                        std::optional<Bounds<Pixels>> reach
                            = next_group < group_reach.size() ? group_reach[next_group] : std::nullopt;
                        ++next_group;
                        // A group that draws nothing is never set up (see `visible`).
                        pending.push_back({ false, reach.value_or(Bounds<Pixels> {}), {}, reach.has_value() });
                        clips.push_back(clips.back());
                        opacities.push_back(v.opacity);
                    } else {
                        if (close_group()) {
                            cairo_pop_group_to_source(cr);
                            cairo_paint_with_alpha(cr, opacities.back());
                            cairo_restore(cr);
                        }
                        opacities.pop_back();
                        clips.pop_back();
                    }
                },
                p);
        }
        if (direct_target)
            pixman_image_unref(direct_target);
        direct_target = nullptr;
        cairo_restore(cr);
        cr = nullptr;
    }

    // Whether `b`, drawn with `radii`, covers every device pixel of `area`: its edges snap to
    // whole device pixels as `snap` puts them, and the area keeps clear of the square of each
    // rounded corner.
    bool covers(const Bounds<Pixels>& b, const Corners<Pixels>& radii, const Bounds<Pixels>& area) const
    {
        auto device = [&](Pixels v) { return std::lround(static_cast<double>(v.value) * scale); };
        if (device(b.left()) > device(area.left()) || device(b.top()) > device(area.top())
            || device(b.right()) < device(area.right()) || device(b.bottom()) < device(area.bottom()))
            return false;
        return !corners_touch(snap(b, scale), radii, area);
    }

    // The index of the last quad that paints `area` wholly with an opaque colour, outside any
    // opacity group and inside clips that all hold the area: nothing before it shows there.
    // Window, pane and list backgrounds lie on one another, and a repaint of a list would
    // otherwise fill the same pixels once for each.
    std::optional<std::size_t> covering_quad(const std::vector<Primitive>& primitives, const Bounds<Pixels>& area) const
    {
        std::optional<std::size_t> found;
        // Per open clip or group: whether it lets a quad inside it cover the area.
        std::vector<bool> open;
        std::size_t blocking = 0;
        for (std::size_t i = 0; i < primitives.size(); ++i) {
            const Primitive& p = primitives[i];
            if (const auto* q = std::get_if<Quad>(&p)) {
                if (blocking == 0 && q->background.kind == Fill::Kind::Solid && q->background.solid.a >= 1
                    && covers(q->bounds, q->corner_radii, area))
                    found = i;
            } else if (const auto* c = std::get_if<PushClip>(&p)) {
                bool holds = covers(c->bounds, c->corner_radii, area);
                open.push_back(holds);
                blocking += holds ? 0 : 1;
            } else if (std::holds_alternative<PushOpacity>(p)) {
                open.push_back(false);
                ++blocking;
            } else if (std::holds_alternative<PopClip>(p) || std::holds_alternative<PopOpacity>(p)) {
                if (!open.empty()) {
                    blocking -= open.back() ? 0 : 1;
                    open.pop_back();
                }
            }
        }
        return found;
    }

    // Whether the innermost clip or group was set up (something inside it showed), and it
    // is gone from the stack.
    bool close_group()
    {
        bool was_applied = applied == pending.size();
        if (was_applied && pending.back().clip && pending.back().corners)
            --corner_clips;
        else if (was_applied && !pending.back().clip)
            unround_corners(pending.size() - 1);
        pending.pop_back();
        if (was_applied)
            --applied;
        return was_applied;
    }

    // The covering quad of the region `render_into` is about to draw, found once for both
    // its clear and the drawing.
    std::optional<std::optional<std::size_t>> known_cover;
    std::vector<float> opacities;
    std::vector<std::optional<Bounds<Pixels>>> group_reach;
    std::size_t next_group { 0 };
    std::vector<std::size_t> open_groups;
    // Clips and opacity groups open at this point of the scene. They are set up only once a
    // primitive inside them shows: a region repainted at the bottom of the window does not
    // clip, group and composite every group above it only to find nothing inside.
    std::vector<Pending> pending;
    std::size_t applied { 0 };
    std::size_t rounded_clips { 0 }; // applied clips with rounded corners set up
    std::size_t corner_clips { 0 }; // applied clips set up as rectangles whose corners the region meets
};

CairoRenderer::CairoRenderer(const TextSystem& text)
    : m_impl(std::make_unique<Impl>(text))
{
}

CairoRenderer::~CairoRenderer() = default;

void CairoRenderer::draw(const Scene& scene, cairo_t* cr, float scale_factor)
{
    m_impl->draw(scene, cr, scale_factor);
}

namespace {

// Clears `cr`'s clip to `background` (transparent when none) for a fresh drawing.
void clear_to(cairo_t* cr, std::optional<Hsla> background)
{
    if (background)
        set_source(cr, *background);
    else
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

} // namespace

Bitmap CairoRenderer::render(const Scene& scene, Size<DevicePixels> size, float scale_factor,
    std::optional<Hsla> background)
{
    Bitmap bitmap(size);
    render_into(scene, bitmap, scale_factor, std::nullopt, background);
    return bitmap;
}

void CairoRenderer::render_region(const Scene& scene, Bitmap& bitmap, float scale_factor, Bounds<Pixels> region,
    std::optional<Hsla> background)
{
    render_into(scene, bitmap, scale_factor, region, background);
}

void CairoRenderer::render_into(const Scene& scene, Bitmap& bitmap, float scale_factor,
    std::optional<Bounds<Pixels>> region, std::optional<Hsla> background)
{
    cairo_t* cr = cairo_create(bitmap.surface());
    if (region) {
        double s = scale_factor > 0 ? scale_factor : 1;
        double x0 = std::floor(region->left().value * s), y0 = std::floor(region->top().value * s);
        double x1 = std::ceil(region->right().value * s), y1 = std::ceil(region->bottom().value * s);
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        cairo_clip(cr);
        // A new image starts transparent; a region of an old one is cleared first, unless an
        // opaque box of the scene paints all of it anyway.
        m_impl->scale = static_cast<float>(s);
        Bounds<Pixels> box { { px(static_cast<float>(x0 / s)), px(static_cast<float>(y0 / s)) },
            { px(static_cast<float>((x1 - x0) / s)), px(static_cast<float>((y1 - y0) / s)) } };
        m_impl->known_cover = m_impl->covering_quad(scene.primitives(), box);
        if (!*m_impl->known_cover)
            clear_to(cr, background);
    } else if (background) {
        clear_to(cr, background);
    }
    // The clip's extents cull every primitive outside the region.
    draw(scene, cr, scale_factor);
    cairo_destroy(cr);
    cairo_surface_flush(bitmap.surface());
}

void CairoRenderer::set_direct_glyphs(bool on) { m_impl->direct_glyphs = on; }

size_t CairoRenderer::direct_glyph_runs() const { return m_impl->direct_runs; }

size_t CairoRenderer::cached_shadows() const { return m_impl->shadows.size(); }

size_t CairoRenderer::cached_svgs() const { return m_impl->svgs.size(); }

void CairoRenderer::trim_caches()
{
    m_impl->trim_shadows(false);
    m_impl->trim_svgs(false);
}

Bitmap::Bitmap(Size<DevicePixels> size)
    : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, size.width.value),
          std::max(1, size.height.value)))
    , m_size(size)
{
    if (cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS)
        base::fatal("could not allocate an image surface");
}

Bitmap::~Bitmap()
{
    if (m_surface)
        cairo_surface_destroy(m_surface);
}

Bitmap::Bitmap(Bitmap&& other) noexcept
    : m_surface(std::exchange(other.m_surface, nullptr))
    , m_size(other.m_size)
{
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept
{
    if (this != &other) {
        if (m_surface)
            cairo_surface_destroy(m_surface);
        m_surface = std::exchange(other.m_surface, nullptr);
        m_size = other.m_size;
    }
    return *this;
}

Rgba Bitmap::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_size.width.value || y >= m_size.height.value)
        return {};
    cairo_surface_flush(m_surface);
    const unsigned char* row = cairo_image_surface_get_data(m_surface) + y * cairo_image_surface_get_stride(m_surface);
    uint32_t v;
    std::memcpy(&v, row + x * 4, 4);
    float a = static_cast<float>((v >> 24) & 0xff) / 255;
    auto channel = [&](int shift) {
        float c = static_cast<float>((v >> shift) & 0xff) / 255;
        return a > 0 ? std::min(1.0f, c / a) : 0.0f;
    };
    return { channel(16), channel(8), channel(0), a };
}

base::Result<void> Bitmap::save_png(const std::filesystem::path& path) const
{
    std::string bytes;
    auto write = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_status_t status = cairo_surface_write_to_png_stream(m_surface, write, &bytes);
    if (status != CAIRO_STATUS_SUCCESS)
        return base::fail(std::string("could not encode the PNG: ") + cairo_status_to_string(status));
    return base::context(base::write_file_atomic(path, bytes), "could not write " + path.string());
}

} // namespace gui
