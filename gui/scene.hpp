// A frame's drawing as a list of primitives in paint order: quads, shadows, paths, glyph runs,
// text decorations, SVG and raster sprites, and balanced clip and opacity groups. Elements
// append to it while they paint; the Cairo renderer draws it; tests read and dump it.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/color.hpp"
#include "gui/geometry.hpp"
#include "gui/image.hpp"
#include "gui/style.hpp"
#include "gui/text_system.hpp"

namespace gui {

struct Quad {
    Bounds<Pixels> bounds {};
    Fill background {};
    Hsla border_color {};
    Edges<Pixels> border_widths {};
    Corners<Pixels> corner_radii {};
    bool operator==(const Quad&) const = default;
};

// A blurred rounded box. An outer shadow is drawn around `bounds` (already offset and spread);
// an inset shadow darkens `box` outside `bounds`, inside the box's rounded shape.
struct Shadow {
    Bounds<Pixels> bounds {};
    Corners<Pixels> corner_radii {};
    Hsla color {};
    Pixels blur_radius {};
    bool inset { false };
    Bounds<Pixels> box {};
    Corners<Pixels> box_radii {};
    bool operator==(const Shadow&) const = default;
};

struct PathCommand {
    enum class Kind : uint8_t { MoveTo, LineTo, QuadTo, CubicTo, ArcTo, Arc, Close };
    Kind kind { Kind::MoveTo };
    Point<Pixels> to {};
    Point<Pixels> control1 {};
    Point<Pixels> control2 {};
    // ArcTo: an elliptical arc to `to` as in SVG; Arc: a circle around `control1`, angles in radians.
    Pixels radius_x {};
    Pixels radius_y {};
    float rotation { 0 };
    bool large_arc { false };
    bool sweep { false };
    float start_angle { 0 };
    float end_angle { 0 };
    bool operator==(const PathCommand&) const = default;
};

struct Path {
    std::vector<PathCommand> commands {};
    std::optional<Hsla> fill {};
    std::optional<Hsla> stroke {};
    Pixels stroke_width { 1 };
    std::vector<float> dashes {}; // on, off, … in pixels
    Bounds<Pixels> bounds {}; // of the points, for culling
    bool operator==(const Path&) const = default;
};

// Builds paths; drawing before the first move_to is a programming error and stops the program.
class PathBuilder {
public:
    PathBuilder& move_to(Point<Pixels> p);
    PathBuilder& line_to(Point<Pixels> p);
    PathBuilder& quad_to(Point<Pixels> control, Point<Pixels> p);
    PathBuilder& cubic_to(Point<Pixels> c1, Point<Pixels> c2, Point<Pixels> p);
    PathBuilder& arc_to(Pixels rx, Pixels ry, float rotation_degrees, bool large_arc, bool sweep, Point<Pixels> p);
    // A circular arc; positive angles turn clockwise on screen.
    PathBuilder& arc(Point<Pixels> center, Pixels radius, float start_radians, float end_radians);
    PathBuilder& close();

    // Both move the path out of the builder.
    Path fill(Hsla color);
    Path stroke(Pixels width, Hsla color, std::vector<float> dashes = {});

private:
    void require_start() const;
    void include(Point<Pixels> p);
    Path m_path;
    bool m_started { false };
    bool m_any_point { false };
    Point<Pixels> m_min {};
    Point<Pixels> m_max {};
};

struct Glyph {
    uint32_t id { 0 };
    Point<Pixels> offset {}; // from the run's origin
    bool operator==(const Glyph&) const = default;
};

// Glyphs of one font in one colour, placed from `origin` on the baseline.
struct GlyphRun {
    Point<Pixels> origin {};
    FontId font {};
    Pixels font_size {};
    Hsla color {};
    std::vector<Glyph> glyphs {};
    Pixels width {}; // advance of the run, for culling and dumps
    std::string text {}; // what the glyphs show, for dumps and queries
    bool operator==(const GlyphRun&) const = default;
};

struct Underline {
    Point<Pixels> origin {}; // left end, top of the line
    Pixels width {};
    Pixels thickness { 1 };
    Hsla color {};
    UnderlineShape shape { UnderlineShape::Straight };
    bool operator==(const Underline&) const = default;
};

struct Strikethrough {
    Point<Pixels> origin {};
    Pixels width {};
    Pixels thickness { 1 };
    Hsla color {};
    bool operator==(const Strikethrough&) const = default;
};

// A 2×3 affine matrix [a b c d tx ty] applied around the centre of a sprite's bounds.
using Transform = std::array<float, 6>;
constexpr Transform identity_transform() { return { 1, 0, 0, 1, 0, 0 }; }

// An SVG drawn at `bounds`: tinted with `color` through its alpha, or in its own colours.
struct SvgSprite {
    Bounds<Pixels> bounds {};
    std::shared_ptr<const SvgImage> svg {};
    std::optional<Hsla> color {};
    Transform transform { identity_transform() };
    bool operator==(const SvgSprite&) const = default;
};

struct RasterSprite {
    Bounds<Pixels> bounds {};
    std::shared_ptr<const RasterImage> image {};
    std::size_t frame { 0 }; // of an animated image
    Corners<Pixels> corner_radii {};
    float opacity { 1 };
    bool operator==(const RasterSprite&) const = default;
};

struct PushClip {
    Bounds<Pixels> bounds {};
    Corners<Pixels> corner_radii {};
    bool operator==(const PushClip&) const = default;
};
struct PopClip {
    bool operator==(const PopClip&) const = default;
};
struct PushOpacity {
    float opacity { 1 };
    bool operator==(const PushOpacity&) const = default;
};
struct PopOpacity {
    bool operator==(const PopOpacity&) const = default;
};

using Primitive = std::variant<Quad, Shadow, Path, GlyphRun, Underline, Strikethrough, SvgSprite, RasterSprite,
    PushClip, PopClip, PushOpacity, PopOpacity>;

// Where each primitive of a scene shows (clip, opacity, reach), as the damage comparison
// walks it.
struct ScenePlacement;

class Scene {
public:
    Scene() = default;
    // A copy works out its own placement: the kept one points into the original.
    Scene(const Scene& other);
    Scene& operator=(const Scene& other);
    Scene(Scene&&) noexcept = default;
    Scene& operator=(Scene&&) noexcept = default;

    void insert(Primitive p);
    void push_clip(Bounds<Pixels> bounds, Corners<Pixels> radii = {});
    void pop_clip();
    void push_opacity(float opacity);
    void pop_opacity();

    // Primitives [begin, end) of another scene, a balanced run (a reused view's output),
    // moved by `offset` (a view that only moved: a scrolled row).
    void append(const Scene& from, std::size_t begin, std::size_t end, Point<Pixels> offset = {});

    const std::vector<Primitive>& primitives() const { return m_primitives; }
    bool empty() const { return m_primitives.empty(); }
    void clear();
    // Checks that every clip and opacity group was closed.
    void finish() const;

    // One line per primitive, for assertions and for reading a frame.
    std::string dump() const;

private:
    friend std::vector<Bounds<Pixels>> scene_damage_regions(const Scene&, const Scene&, std::size_t);
    // A frame's scene is compared twice, as the new one and, a frame later, as the old one:
    // its placement is worked out once. Any change drops it.
    const ScenePlacement& placement() const;

    std::vector<Primitive> m_primitives {};
    std::vector<bool> m_groups {}; // true: clip, false: opacity
    mutable std::shared_ptr<const ScenePlacement> m_placement {};
};

std::string to_string(const Primitive& p);
// The primitive drawn `offset` further on: every point it has, clips included.
void translate(Primitive& p, Point<Pixels> offset);

// Where `after` looks different from `before`: the union of the reach of every primitive that
// one scene has and the other lacks (compared with its clip and opacity), none when they look
// the same. The scenes are walked in paint order, so a primitive that moved before or after
// another is damaged too, unless the two differ too much to walk in step.
std::optional<Bounds<Pixels>> scene_damage(const Scene& before, const Scene& after);
// The same damage as at most `most` boxes, each the union of changes that touch: a frame that
// changed two rows and a status line repaints those, not the panel between them.
std::vector<Bounds<Pixels>> scene_damage_regions(const Scene& before, const Scene& after, std::size_t most);

} // namespace gui
