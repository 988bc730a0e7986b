/*
 * Builds paths, records a frame's primitives in paint order and works out where two recorded
 * frames differ. PathBuilder gathers commands and a culling box until fill or stroke hands out the
 * Path. Scene keeps the primitives with a stack of open groups, so pushes and pops must nest. For
 * a comparison, place() resolves clips and opacities and drops what cannot show,
 * scene_damage_regions() walks the two results, and insert_damage() gathers the differences into a
 * bounded set of boxes. The cached placement points into the scene's own vector, so the methods
 * that change the scene drop it first.
 */
#include "gui/scene.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>
#include <unordered_map>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "gui/scene_reach.hpp"

namespace gui {

// Called first by the commands that continue from a current point, before they touch the box or
// the list. move_to and arc set m_started themselves instead.
void PathBuilder::require_start() const
{
    if (!m_started)
        base::fatal("path building failed", "a path must start with move_to");
}

void PathBuilder::include(Point<Pixels> p)
{
    // One NaN or infinity would spoil the min and max corners for the rest of the path, so it
    // stops here, where the caller is still on the stack.
    if (!std::isfinite(p.x.value) || !std::isfinite(p.y.value))
        base::fatal("path building failed", "a point is not finite");
    // The first point seeds both corners. Starting from the default (0, 0) would stretch the box
    // of a distant path back to the origin.
    if (!m_any_point) {
        m_min = m_max = p;
        m_any_point = true;
        return;
    }
    m_min = { std::min(m_min.x, p.x), std::min(m_min.y, p.y) };
    m_max = { std::max(m_max.x, p.x), std::max(m_max.y, p.y) };
}

PathBuilder& PathBuilder::move_to(Point<Pixels> p)
{
    m_started = true;
    include(p);
    m_path.commands.push_back({ .kind = PathCommand::Kind::MoveTo, .to = p });
    return *this;
}

PathBuilder& PathBuilder::line_to(Point<Pixels> p)
{
    require_start();
    include(p);
    m_path.commands.push_back({ .kind = PathCommand::Kind::LineTo, .to = p });
    return *this;
}

PathBuilder& PathBuilder::quad_to(Point<Pixels> control, Point<Pixels> p)
{
    // A Bézier curve stays inside the hull of its end and control points, so including the control
    // points gives a box that holds the curve without solving for its extremes. It may be larger
    // than the curve; cubic_to relies on the same property.
    require_start();
    include(control);
    include(p);
    m_path.commands.push_back({ .kind = PathCommand::Kind::QuadTo, .to = p, .control1 = control });
    return *this;
}

PathBuilder& PathBuilder::cubic_to(Point<Pixels> c1, Point<Pixels> c2, Point<Pixels> p)
{
    require_start();
    include(c1);
    include(c2);
    include(p);
    m_path.commands.push_back({ .kind = PathCommand::Kind::CubicTo, .to = p, .control1 = c1, .control2 = c2 });
    return *this;
}

PathBuilder& PathBuilder::arc_to(Pixels rx, Pixels ry, float rotation_degrees, bool large_arc, bool sweep,
    Point<Pixels> p)
{
    require_start();
    include(p);
    // The ellipse may bulge past its end points; widen the culling box by the radii.
    Pixels r = std::max(rx.abs(), ry.abs());
    // With radii 10 and 5 and an end point at (100, 100), r is 10 and the box gains 80 to 120 on
    // both axes. These two corners are for the box only and add no command.
    include({ p.x - r * 2, p.y - r * 2 });
    include({ p.x + r * 2, p.y + r * 2 });
    PathCommand c;
    c.kind = PathCommand::Kind::ArcTo;
    c.to = p;
    c.radius_x = rx;
    c.radius_y = ry;
    c.rotation = rotation_degrees;
    c.large_arc = large_arc;
    c.sweep = sweep;
    m_path.commands.push_back(c);
    return *this;
}

PathBuilder& PathBuilder::arc(Point<Pixels> center, Pixels radius, float start_radians, float end_radians)
{
    if (!std::isfinite(start_radians) || !std::isfinite(end_radians) || !std::isfinite(radius.value))
        base::fatal("path building failed", "an arc is not finite");
    // An arc carries its own centre, so it may open a path without a move_to, and later commands
    // then pass require_start.
    m_started = true;
    // The whole circle goes into the box, whatever part of it the angles select.
    include({ center.x - radius, center.y - radius });
    include({ center.x + radius, center.y + radius });
    PathCommand c;
    c.kind = PathCommand::Kind::Arc;
    c.control1 = center;
    c.radius_x = c.radius_y = radius;
    c.start_angle = start_radians;
    c.end_angle = end_radians;
    m_path.commands.push_back(c);
    return *this;
}

// Adds nothing to the box, because closing returns to a point that is already in it.
PathBuilder& PathBuilder::close()
{
    require_start();
    m_path.commands.push_back({ .kind = PathCommand::Kind::Close });
    return *this;
}

// Ends the building: the commands leave with the path, while the corners and start flag stay
// behind. Use a new builder for the next path, or its box would still include these points.
Path PathBuilder::fill(Hsla color)
{
    m_path.fill = color;
    m_path.bounds = Bounds<Pixels>::from_corners(m_min, m_max);
    return std::move(m_path);
}

Path PathBuilder::stroke(Pixels width, Hsla color, std::vector<float> dashes)
{
    m_path.stroke = color;
    m_path.stroke_width = width;
    m_path.dashes = std::move(dashes);
    // Half of the line lies on either side of the points. Points from 10 to 20 with a width of 3
    // give bounds from 8.5 to 21.5.
    Pixels h = width / 2;
    m_path.bounds = Bounds<Pixels>::from_corners({ m_min.x - h, m_min.y - h }, { m_max.x + h, m_max.y + h });
    return std::move(m_path);
}

Scene::Scene(const Scene& other)
    : m_primitives(other.m_primitives)
    , m_groups(other.m_groups)
{
}

Scene& Scene::operator=(const Scene& other)
{
    // Assigning a scene to itself changes nothing, so its placement may stay.
    if (this != &other) {
        m_primitives = other.m_primitives;
        m_groups = other.m_groups;
        // The old placement points at primitives that the assignment above has just replaced.
        m_placement.reset();
    }
    return *this;
}

// Group markers are sent through the push and pop methods rather than stored directly, so that
// they too are checked for nesting and have their opacity clamped.
void Scene::insert(Primitive p)
{
    m_placement.reset();
    if (std::holds_alternative<PushClip>(p)) {
        auto c = std::get<PushClip>(p);
        push_clip(c.bounds, c.corner_radii);
    } else if (std::holds_alternative<PopClip>(p)) {
        pop_clip();
    } else if (std::holds_alternative<PushOpacity>(p)) {
        push_opacity(std::get<PushOpacity>(p).opacity);
    } else if (std::holds_alternative<PopOpacity>(p)) {
        pop_opacity();
    } else {
        m_primitives.push_back(std::move(p));
    }
}

void Scene::push_clip(Bounds<Pixels> bounds, Corners<Pixels> radii)
{
    m_placement.reset();
    // The stack remembers the kind of each open group, which lets a pop tell a missing push from
    // one that crosses another group.
    m_groups.push_back(true);
    m_primitives.push_back(PushClip { bounds, radii });
}

void Scene::pop_clip()
{
    m_placement.reset();
    // Push clip, push opacity, pop clip stops here: the innermost open group is the opacity, so
    // back() is false.
    if (m_groups.empty() || !m_groups.back())
        base::fatal("pop_clip without a matching push_clip");
    m_groups.pop_back();
    m_primitives.push_back(PopClip {});
}

void Scene::push_opacity(float opacity)
{
    m_placement.reset();
    m_groups.push_back(false);
    // Values outside 0 to 1 are pulled in, so nested groups can only lower the opacity when
    // place() multiplies them.
    m_primitives.push_back(PushOpacity { std::clamp(opacity, 0.0f, 1.0f) });
}

void Scene::pop_opacity()
{
    m_placement.reset();
    if (m_groups.empty() || m_groups.back())
        base::fatal("pop_opacity without a matching push_opacity");
    m_groups.pop_back();
    m_primitives.push_back(PopOpacity {});
}

// Copies the range straight into the list without touching m_groups, which is why the range must
// close the groups it opens. `from` has to be a different scene, since a vector cannot insert a
// range of its own elements.
void Scene::append(const Scene& from, std::size_t begin, std::size_t end, Point<Pixels> offset)
{
    m_placement.reset();
    // An end past the list is cut to its size, and a range that is then empty adds nothing.
    end = std::min(end, from.m_primitives.size());
    if (begin >= end)
        return;
    // Remembers where the copies begin, so that only they are moved and not what was already here.
    std::size_t first = m_primitives.size();
    m_primitives.insert(m_primitives.end(), from.m_primitives.begin() + static_cast<std::ptrdiff_t>(begin),
        from.m_primitives.begin() + static_cast<std::ptrdiff_t>(end));
    if (offset.x.value != 0 || offset.y.value != 0)
        for (std::size_t i = first; i < m_primitives.size(); ++i)
            translate(m_primitives[i], offset);
}

// A primitive type that holds a position needs a branch here, as the chain ends without an else
// and unmatched types are left where they are. An SVG's transform needs no change because it
// applies around the centre of the bounds, which do move.
void translate(Primitive& p, Point<Pixels> d)
{
    auto move = [d](Bounds<Pixels>& b) { b.origin = b.origin + d; };
    std::visit(
        [&](auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Shadow>) {
                // Both boxes move together; an inset shadow is drawn between them, so moving one
                // alone would change its shape.
                move(v.bounds);
                move(v.box);
            } else if constexpr (std::is_same_v<T, Path>) {
                // Only the points a command uses, so that the path equals one built in place.
                using K = PathCommand::Kind;
                for (auto& c : v.commands) {
                    if (c.kind != K::Arc && c.kind != K::Close)
                        c.to = c.to + d;
                    if (c.kind == K::QuadTo || c.kind == K::CubicTo || c.kind == K::Arc)
                        c.control1 = c.control1 + d;
                    if (c.kind == K::CubicTo)
                        c.control2 = c.control2 + d;
                }
                move(v.bounds);
            } else if constexpr (std::is_same_v<T, GlyphRun> || std::is_same_v<T, Underline>
                || std::is_same_v<T, Strikethrough>) {
                v.origin = v.origin + d;
            } else if constexpr (std::is_same_v<T, Quad> || std::is_same_v<T, SvgSprite> || std::is_same_v<T, RasterSprite>
                || std::is_same_v<T, PushClip>) {
                move(v.bounds);
            }
        },
        p);
}

void Scene::clear()
{
    m_placement.reset();
    m_primitives.clear();
    // Groups still open are forgotten as well, so the next frame starts balanced even if this one
    // was abandoned midway.
    m_groups.clear();
}

void Scene::finish() const
{
    // Wrongly paired pops have already stopped the program, so what is left to catch is a push
    // that was never popped.
    if (!m_groups.empty())
        base::fatal("a scene ended with an open clip or opacity group");
}

namespace {

std::string fmt_bounds(const Bounds<Pixels>& b)
{
    return fmt::format("{:g},{:g} {:g}x{:g}", b.origin.x.value, b.origin.y.value, b.size.width.value,
        b.size.height.value);
}

std::string fmt_color(const Hsla& c)
{
    Rgba r = c.to_rgba();
    // Clamped first so that the result fits two hex digits, then rounded: 0.5 becomes 127.5, then
    // 128, printed as 80.
    auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return fmt::format("#{:02x}{:02x}{:02x}{:02x}", byte(r.r), byte(r.g), byte(r.b), byte(r.a));
}

std::string fmt_radii(const Corners<Pixels>& c)
{
    // Square corners print nothing, which keeps common lines short. Otherwise the text brings its
    // own leading space, so callers append it directly.
    if (c == Corners<Pixels> {})
        return "";
    return fmt::format(" radii {:g},{:g},{:g},{:g}", c.top_left.value, c.top_right.value, c.bottom_right.value,
        c.bottom_left.value);
}

} // namespace

std::string to_string(const Primitive& p)
{
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Quad>) {
                std::string s = "quad " + fmt_bounds(v.bounds);
                if (v.background.kind == Fill::Kind::Solid)
                    s += " fill " + fmt_color(v.background.solid);
                else
                    s += fmt::format(" gradient {:g}deg {} {}", v.background.angle, fmt_color(v.background.stops[0].color),
                        fmt_color(v.background.stops[1].color));
                if (v.border_widths != Edges<Pixels> {})
                    s += fmt::format(" border {:g},{:g},{:g},{:g} {}", v.border_widths.top.value,
                        v.border_widths.right.value, v.border_widths.bottom.value, v.border_widths.left.value,
                        fmt_color(v.border_color));
                return s + fmt_radii(v.corner_radii);
            } else if constexpr (std::is_same_v<T, Shadow>) {
                return fmt::format("shadow{} {} blur {:g} {}{}", v.inset ? " inset" : "", fmt_bounds(v.bounds),
                    v.blur_radius.value, fmt_color(v.color), fmt_radii(v.corner_radii));
            } else if constexpr (std::is_same_v<T, Path>) {
                std::string s = fmt::format("path {} commands {}", v.commands.size(), fmt_bounds(v.bounds));
                if (v.fill)
                    s += " fill " + fmt_color(*v.fill);
                if (v.stroke)
                    s += fmt::format(" stroke {:g} {}", v.stroke_width.value, fmt_color(*v.stroke));
                if (!v.dashes.empty())
                    s += fmt::format(" dashes {}", v.dashes.size());
                return s;
            } else if constexpr (std::is_same_v<T, GlyphRun>) {
                return fmt::format("text {:g},{:g} size {:g} {} \"{}\"", v.origin.x.value, v.origin.y.value,
                    v.font_size.value, fmt_color(v.color), v.text);
            } else if constexpr (std::is_same_v<T, Underline>) {
                return fmt::format("underline{} {:g},{:g} width {:g} thickness {:g} {}",
                    v.shape == UnderlineShape::Wavy ? " wavy" : "", v.origin.x.value, v.origin.y.value,
                    v.width.value, v.thickness.value, fmt_color(v.color));
            } else if constexpr (std::is_same_v<T, Strikethrough>) {
                return fmt::format("strikethrough {:g},{:g} width {:g} {}", v.origin.x.value, v.origin.y.value,
                    v.width.value, fmt_color(v.color));
            } else if constexpr (std::is_same_v<T, SvgSprite>) {
                return "svg " + fmt_bounds(v.bounds) + (v.color ? " tint " + fmt_color(*v.color) : "");
            } else if constexpr (std::is_same_v<T, RasterSprite>) {
                return "image " + fmt_bounds(v.bounds) + fmt_radii(v.corner_radii) + (v.frame ? fmt::format(" frame {}", v.frame) : "");
            } else if constexpr (std::is_same_v<T, PushClip>) {
                return "clip " + fmt_bounds(v.bounds) + fmt_radii(v.corner_radii);
            } else if constexpr (std::is_same_v<T, PopClip>) {
                return "end clip";
            } else if constexpr (std::is_same_v<T, PushOpacity>) {
                return fmt::format("opacity {:g}", v.opacity);
            } else {
                // The remaining type is PopOpacity. A type newly added to the variant would also
                // land here and be printed as the end of a group, so give it a branch above.
                return "end opacity";
            }
        },
        p);
}

std::string Scene::dump() const
{
    std::string out;
    int depth = 0;
    for (const auto& p : m_primitives) {
        // The depth drops before a closing line is printed and rises after an opening one, so the
        // two line up: a clip around a quad prints with indents 0, 2 and 0.
        if (std::holds_alternative<PopClip>(p) || std::holds_alternative<PopOpacity>(p))
            --depth;
        out.append(static_cast<size_t>(std::max(depth, 0)) * 2, ' ');
        out += to_string(p);
        out += '\n';
        if (std::holds_alternative<PushClip>(p) || std::holds_alternative<PushOpacity>(p))
            ++depth;
    }
    return out;
}

} // namespace gui

namespace gui {

namespace {

using Box = Bounds<Pixels>;

// Widens by `by` on all four sides, so the size grows by twice that: 10 by 10 grown by 2 is 14 by
// 14.
Box grown(Box b, float by)
{
    return { { b.origin.x - px(by), b.origin.y - px(by) }, { b.size.width + px(2 * by), b.size.height + px(2 * by) } };
}

} // namespace

// Gives the area a primitive may touch before clipping, or none for the group markers, which draw
// nothing themselves. Too large a box costs some extra repainting, while too small a one leaves
// stale pixels behind, so the estimates lean large. An outer shadow with blur 8, for instance,
// reaches 16 pixels beyond its bounds.
std::optional<Bounds<Pixels>> paint_reach(const Primitive& p)
{
    return std::visit(
        [](const auto& v) -> std::optional<Bounds<Pixels>> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Quad>)
                return v.bounds;
            else if constexpr (std::is_same_v<T, Shadow>)
                return v.inset ? v.box : grown(v.bounds, 2 * v.blur_radius.value);
            else if constexpr (std::is_same_v<T, Path>)
                return grown(v.bounds, v.stroke ? v.stroke_width.value : 1);
            else if constexpr (std::is_same_v<T, GlyphRun>) {
                // Glyphs may overhang their advance and the line box: a font size all round.
                float size = v.font_size.value;
                // The origin is on the baseline, so the box goes 1.5 sizes up and 1 down. At size
                // 16, origin (50, 100) and width 100, it starts at (34, 76) and measures 132 by
                // 40.
                return Box { { v.origin.x - px(size), v.origin.y - px(size * 1.5f) },
                    { v.width + px(2 * size), px(size * 2.5f) } };
            } else if constexpr (std::is_same_v<T, Underline> || std::is_same_v<T, Strikethrough>)
                return grown(Box { v.origin, { v.width, v.thickness } }, 3 * v.thickness.value);
            else if constexpr (std::is_same_v<T, SvgSprite>) {
                // The untransformed case keeps the exact bounds and avoids the wider circle below.
                if (v.transform == identity_transform())
                    return v.bounds;
                // Turned around its centre: the circle through its corners holds it.
                float half = std::hypot(v.bounds.size.width.value, v.bounds.size.height.value) / 2;
                // Bounds how far the matrix can stretch a point along x or y. The floor of 1 keeps
                // a shrunken sprite at no less than its untransformed circle.
                float scale = std::max({ std::abs(v.transform[0]) + std::abs(v.transform[2]),
                    std::abs(v.transform[1]) + std::abs(v.transform[3]), 1.0f });
                Point<Pixels> c = v.bounds.center();
                // A 30 by 40 sprite has a half diagonal of 25; doubled in size, r is 50, and the
                // box is 100 by 100 around the centre, shifted by the translation.
                float r = half * scale;
                return Box { { c.x - px(r) + px(v.transform[4]), c.y - px(r) + px(v.transform[5]) },
                    { px(2 * r), px(2 * r) } };
            } else if constexpr (std::is_same_v<T, RasterSprite>)
                return v.bounds;
            else
                return std::nullopt;
        },
        p);
}

namespace {

// A primitive as it shows: itself, the clip around it and the opacity it is drawn with.
struct Placed {
    // Points into the scene's vector and owns nothing, so it lives no longer than that vector's
    // unchanged contents.
    const Primitive* primitive { nullptr };
    Box clip {};
    float opacity { 1 };
    std::size_t depth { 0 };
    // The reach cut to the clip, which is what gets repainted when this entry differs.
    Box visible {};
    std::size_t hash { 0 };

    bool operator==(const Placed& o) const
    {
        // The hash goes first because it rejects most differing pairs without comparing the
        // primitives, whose glyph or command lists can be long.
        return hash == o.hash && clip == o.clip && opacity == o.opacity && depth == o.depth && *primitive == *o.primitive;
    }
};

// The float's bits, mixed in place: std::hash<float> hashes its four bytes through a call
// per value, and a page frame places thousands of primitives.
std::size_t mix(std::size_t h, float v)
{
    // The two zeros compare equal, so they must hash alike, or equal entries could be told apart
    // by their hash.
    std::uint32_t bits = std::bit_cast<std::uint32_t>(v == 0.0f ? 0.0f : v); // -0 places as 0
    std::uint64_t x = bits * 0xff51afd7ed558ccdULL;
    // Brings the upper half of the product down into the lower bits, where small hash tables look.
    x ^= x >> 32;
    return h ^ (static_cast<std::size_t>(x) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

// Replays the groups with two stacks and gives each visible primitive the clip and opacity in
// force at its place in the list. The markers themselves leave no entry; they show through the
// values of what they enclose.
std::vector<Placed> place(const Scene& scene)
{
    std::vector<Placed> out;
    out.reserve(scene.primitives().size());
    constexpr float far = 1e7f;
    // A huge base box and an opacity of 1 stand for no group at all, so back() has a value at the
    // top level. The pops below leave these base entries in place.
    std::vector<Box> clips { Box { { px(-far), px(-far) }, { px(2 * far), px(2 * far) } } };
    std::vector<float> opacities { 1 };
    for (const auto& p : scene.primitives()) {
        if (const auto* clip = std::get_if<PushClip>(&p)) {
            clips.push_back(clips.back().intersect(clip->bounds));
            continue;
        }
        if (std::holds_alternative<PopClip>(p)) {
            if (clips.size() > 1)
                clips.pop_back();
            continue;
        }
        if (const auto* group = std::get_if<PushOpacity>(&p)) {
            // Opacities multiply as they nest: 0.5 inside 0.5 is stored as 0.25.
            opacities.push_back(opacities.back() * group->opacity);
            continue;
        }
        if (std::holds_alternative<PopOpacity>(p)) {
            if (opacities.size() > 1)
                opacities.pop_back();
            continue;
        }
        auto r = paint_reach(p);
        if (!r)
            continue;
        Box visible = r->intersect(clips.back());
        // Something scrolled out of its clip changes no pixels, so it is dropped and cannot cause
        // damage later.
        if (visible.size.width.value <= 0 || visible.size.height.value <= 0)
            continue;
        // Only the type and reach are hashed. A change of colour alone gives the same hash and is
        // found by the full comparison in operator==.
        std::size_t h = p.index();
        h = mix(h, r->origin.x.value);
        h = mix(h, r->origin.y.value);
        h = mix(h, r->size.width.value);
        h = mix(h, r->size.height.value);
        out.push_back({ &p, clips.back(), opacities.back(), clips.size(), visible, h });
    }
    return out;
}

struct PlacedHash {
    std::size_t operator()(const Placed& p) const { return p.hash; }
};

} // namespace

struct ScenePlacement {
    std::vector<Placed> placed;
};

// Computed on first use and kept until a change resets it. Moving a scene keeps it valid, since
// the vector's storage moves along and the pointers still hold.
const ScenePlacement& Scene::placement() const
{
    if (!m_placement)
        m_placement = std::make_shared<const ScenePlacement>(ScenePlacement { place(*this) });
    return *m_placement;
}

namespace {

// Whole pixels, with a pixel for anti-aliased edges.
Box whole_pixels(const Box& b)
{
    // Edges at 10.4 and 20.2 become 9 and 22: rounded outward, then one pixel further.
    float l = std::floor(b.left().value) - 1, t = std::floor(b.top().value) - 1;
    float r = std::ceil(b.right().value) + 1, btm = std::ceil(b.bottom().value) + 1;
    return Box { { px(l), px(t) }, { px(r - l), px(btm - t) } };
}

float area(const Box& b) { return std::max(0.0f, b.size.width.value) * std::max(0.0f, b.size.height.value); }

// Shared edges count as touching, so boxes that merely abut can merge.
bool touching(const Box& a, const Box& b)
{
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

bool contains(const Box& outer, const Box& inner)
{
    return outer.left() <= inner.left() && inner.right() <= outer.right() && outer.top() <= inner.top()
        && inner.bottom() <= outer.bottom();
}

// The box around both, and what of it neither covers.
struct Union {
    float around;
    float waste;
};

inline Union union_of(const Box& a, const Box& b)
{
    float al = a.left().value, at = a.top().value, ar = a.right().value, ab = a.bottom().value;
    float bl = b.left().value, bt = b.top().value, br = b.right().value, bb = b.bottom().value;
    float around = (std::max(ar, br) - std::min(al, bl)) * (std::max(ab, bb) - std::min(at, bt));
    // The overlap's sides; either is negative when the boxes are apart on that axis, and the test
    // below then counts no overlap.
    float iw = std::min(ar, br) - std::max(al, bl), ih = std::min(ab, bb) - std::max(at, bt);
    float both = iw > 0 && ih > 0 ? iw * ih : 0;
    // The overlap was subtracted twice with the two areas, so it is added back once.
    return { around, around - area(a) - area(b) + both };
}

// Touching boxes become one where the box around both is mostly theirs: a column of changed
// names and the row the cursor left cross in an L, and the box around them would repaint the
// whole list (every unchanged cell again). Past `most` boxes, the two whose union wastes the
// least merge, so that a frame that changed everywhere still repaints in a few passes. Boxes
// may overlap; their overlap is repainted twice, with the same pixels.
void insert_damage(std::vector<Box>& boxes, Box box, std::size_t most)
{
    // A box already covered adds nothing. The opposite case, a new box around an old one, wastes
    // nothing and merges below.
    for (const Box& b : boxes)
        if (contains(b, box))
            return;
    for (std::size_t i = 0; i < boxes.size();) {
        if (touching(boxes[i], box)) {
            Union u = union_of(boxes[i], box);
            // Waste up to 1024 square pixels is accepted even for small boxes. A 200 by 20 row and
            // a 20 by 400 column meeting in a corner waste 68400 of 80000, far above a quarter,
            // and stay apart.
            if (u.waste > std::max(1024.0f, u.around / 4)) {
                ++i;
                continue;
            }
            box = boxes[i].union_with(box);
            boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(i));
            // The grown box may now touch boxes that were passed over before, so the search starts
            // again. It ends because each merge removes one box.
            i = 0;
            continue;
        }
        ++i;
    }
    boxes.push_back(box);
    if (boxes.size() <= most)
        return;
    std::size_t best_a = 0, best_b = 1;
    float best = std::numeric_limits<float>::max();
    for (std::size_t a = 0; a < boxes.size(); ++a)
        for (std::size_t b = a + 1; b < boxes.size(); ++b) {
            float w = union_of(boxes[a], boxes[b]).waste;
            if (w < best) {
                best = w;
                best_a = a;
                best_b = b;
            }
        }
    Box merged = boxes[best_a].union_with(boxes[best_b]);
    // best_b is the larger index, so it goes first; erasing best_a first would shift it.
    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(best_b));
    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(best_a));
    // The merged box goes through the same steps because it may now touch or cover others. Two
    // boxes left and one returns, so the limit holds again.
    insert_damage(boxes, merged, most);
}

void add_damage(std::vector<Box>& boxes, const Box& box, std::size_t most)
{
    insert_damage(boxes, whole_pixels(box), most);
}

} // namespace

std::vector<Bounds<Pixels>> scene_damage_regions(const Scene& before, const Scene& after, std::size_t most)
{
    std::vector<Box> boxes;
    const std::vector<Placed>& a = before.placement().placed;
    const std::vector<Placed>& b = after.placement().placed;
    // Most frames change little: skip the common run at both ends first.
    std::size_t head = 0;
    // Comparing entries needs their clip and opacity too, which is why the placements are walked
    // and not the raw primitives.
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    std::size_t tail = 0;
    // Limited to what the head left over, so that no entry is counted in both runs when one list
    // is much shorter.
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    if (head + tail == a.size() && head + tail == b.size())
        return boxes;
    // insert_damage needs room for one box: with a limit of 0 it would look for a pair to merge
    // when there is just one.
    most = std::max<std::size_t>(1, most);
    // In between, both walked in step: a run that one side replaced, dropped or added is
    // damaged and the walk picks up where they agree again (a cursor step changes a few runs
    // among thousands of primitives that views reused unchanged).
    std::size_t i = head, j = head;
    const std::size_t a_end = a.size() - tail, b_end = b.size() - tail;
    auto damage = [&](const std::vector<Placed>& side, std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k)
            add_damage(boxes, side[k].visible, most);
    };
    constexpr std::size_t reach_ahead = 48;
    bool in_step = true;
    while (in_step && i < a_end && j < b_end) {
        if (a[i] == b[j]) {
            ++i;
            ++j;
            continue;
        }
        // Looks for the nearest place where the lists agree again; at equal distance a replacement
        // is tried before a drop, and a drop before an addition. With A B C left before and X A B
        // D after, X is damaged as added, A and B match, and C against D finds no agreement and
        // ends the walk.
        in_step = false;
        for (std::size_t k = 1; k <= reach_ahead && !in_step; ++k) {
            if (i + k < a_end && j + k < b_end && a[i + k] == b[j + k]) {
                damage(a, i, i + k);
                damage(b, j, j + k);
                i += k;
                j += k;
                in_step = true;
            } else if (i + k < a_end && a[i + k] == b[j]) {
                damage(a, i, i + k);
                i += k;
                in_step = true;
            } else if (j + k < b_end && a[i] == b[j + k]) {
                damage(b, j, j + k);
                j += k;
                in_step = true;
            }
        }
    }
    // The walk ended because one side ran out, so at most one of these calls has entries left, and
    // they were all dropped or added.
    if (in_step) {
        damage(a, i, a_end);
        damage(b, j, b_end);
        return boxes;
    }
    // Too different to walk in step: what one side has and the other lacks, counted.
    std::unordered_map<Placed, int, PlacedHash> counts;
    // Starts where the walk stopped, since earlier differences are already in the boxes. Order no
    // longer matters here, only how often an entry occurs on each side.
    for (std::size_t k = i; k < a_end; ++k)
        ++counts[a[k]];
    for (std::size_t k = j; k < b_end; ++k)
        --counts[b[k]];
    // Equal counts cancel out. Three copies before and two after leave 1, which damages their
    // shared area.
    for (const auto& [placed, n] : counts)
        if (n != 0)
            add_damage(boxes, placed.visible, most);
    return boxes;
}

// With a limit of one box, the separate changes are forced into a single box around them all.
std::optional<Bounds<Pixels>> scene_damage(const Scene& before, const Scene& after)
{
    std::vector<Bounds<Pixels>> boxes = scene_damage_regions(before, after, 1);
    if (boxes.empty())
        return std::nullopt;
    return boxes.front();
}

} // namespace gui
