// Geometry of the UI layer: strong unit types and the point, size, bounds, edge and
// corner records every layer above works in.
#pragma once

#include <algorithm>
#include <cmath>
#include <compare>

namespace gui {

// A length in logical pixels (before the window's scale factor).
struct Pixels {
    // A float, so a layout position can fall between whole pixels until round(), floor() or ceil()
    // is called.
    float value { 0 };
    constexpr Pixels() = default;
    // Explicit, so a bare number doesn't become a length by accident; callers write px(3) or
    // Pixels(3).
    constexpr explicit Pixels(float v)
        : value(v)
    {
    }
    // Compares as floats do: with a NaN value, every comparison except != is false.
    constexpr auto operator<=>(const Pixels&) const = default;
    constexpr Pixels operator+(Pixels o) const { return Pixels(value + o.value); }
    constexpr Pixels operator-(Pixels o) const { return Pixels(value - o.value); }
    constexpr Pixels operator-() const { return Pixels(-value); }
    constexpr Pixels operator*(float f) const { return Pixels(value * f); }
    constexpr Pixels operator/(float f) const { return Pixels(value / f); }
    // Length over length cancels the unit: px(30) / px(12) is the plain number 2.5.
    constexpr float operator/(Pixels o) const { return value / o.value; }
    constexpr Pixels& operator+=(Pixels o) { return value += o.value, *this; }
    constexpr Pixels& operator-=(Pixels o) { return value -= o.value, *this; }
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    Pixels round() const { return Pixels(std::round(value)); }
    Pixels floor() const { return Pixels(std::floor(value)); }
    Pixels ceil() const { return Pixels(std::ceil(value)); }
    Pixels abs() const { return Pixels(std::fabs(value)); }
};

constexpr Pixels px(float v) { return Pixels(v); }

// A length in multiples of the window's rem size (16 px unless a frame sets another).
struct Rems {
    float value { 0 };
    constexpr Rems() = default;
    constexpr explicit Rems(float v)
        : value(v)
    {
    }
    constexpr auto operator<=>(const Rems&) const = default;
    // With a rem size of 16 px, rems(1.5) gives 24 px.
    constexpr Pixels to_pixels(Pixels rem_size) const { return rem_size * value; }
};

constexpr Rems rems(float v) { return Rems(v); }

// Physical pixels; only the renderer and the platform see these.
struct DevicePixels {
    // There is no arithmetic here, so Point, Size and Bounds can carry device pixels, but members
    // that add, such as Bounds::right(), don't compile for them.
    int value { 0 };
    constexpr auto operator<=>(const DevicePixels&) const = default;
};

template <typename T>
struct Point {
    T x {};
    T y {};
    constexpr bool operator==(const Point&) const = default;
    constexpr Point operator+(const Point& o) const { return { x + o.x, y + o.y }; }
    constexpr Point operator-(const Point& o) const { return { x - o.x, y - o.y }; }
};

template <typename T>
struct Size {
    T width {};
    T height {};
    constexpr bool operator==(const Size&) const = default;
};

template <typename T>
struct Bounds {
    Point<T> origin {};
    Size<T> size {};
    constexpr bool operator==(const Bounds&) const = default;

    constexpr T left() const { return origin.x; }
    constexpr T top() const { return origin.y; }
    constexpr T right() const { return origin.x + size.width; }
    constexpr T bottom() const { return origin.y + size.height; }
    // Needs a T that can be divided by a number; an integer T would round the half towards zero.
    constexpr Point<T> center() const { return { origin.x + size.width / 2, origin.y + size.height / 2 }; }
    constexpr Point<T> bottom_right() const { return { right(), bottom() }; }

    // Half-open: the right and bottom edges are outside.
    constexpr bool contains(const Point<T>& p) const
    {
        // A box at 10 with width 5 holds 10 but not 15, so two boxes sharing an edge never both
        // claim a point on it, and a box without area holds nothing.
        return p.x >= left() && p.x < right() && p.y >= top() && p.y < bottom();
    }
    constexpr bool intersects(const Bounds& o) const
    {
        // Boxes that only touch along an edge don't intersect, but a zero-sized box strictly
        // inside another does.
        return left() < o.right() && o.left() < right() && top() < o.bottom() && o.top() < bottom();
    }
    constexpr Bounds intersect(const Bounds& o) const
    {
        T l = std::max(left(), o.left()), t = std::max(top(), o.top());
        T r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        // Boxes that don't overlap would give a negative size. For spans 0..10 and 20..30, l is 20
        // and r is 10; raising r to 20 leaves a width of 0, which contains no point.
        if (r < l)
            r = l;
        if (b < t)
            b = t;
        return { { l, t }, { r - l, b - t } };
    }
    // The smallest box holding both.
    constexpr Bounds union_with(const Bounds& o) const
    {
        // An empty box still counts: joining with a default Bounds stretches the result to include
        // the point (0, 0).
        T l = std::min(left(), o.left()), t = std::min(top(), o.top());
        T r = std::max(right(), o.right()), b = std::max(bottom(), o.bottom());
        return { { l, t }, { r - l, b - t } };
    }
    // Expects `a` at the top left and `b` at the bottom right; the corners aren't sorted, so
    // swapped ones give a negative size.
    static constexpr Bounds from_corners(Point<T> a, Point<T> b) { return { a, { b.x - a.x, b.y - a.y } }; }
};

template <typename T>
struct Edges {
    // Positional initialisers depend on this order: clockwise from the top.
    T top {};
    T right {};
    T bottom {};
    T left {};
    constexpr bool operator==(const Edges&) const = default;
    static constexpr Edges all(T v) { return { v, v, v, v }; }
};

template <typename T>
struct Corners {
    // Clockwise from the top left, which positional initialisers depend on.
    T top_left {};
    T top_right {};
    T bottom_right {};
    T bottom_left {};
    constexpr bool operator==(const Corners&) const = default;
    static constexpr Corners all(T v) { return { v, v, v, v }; }
};

enum class Axis { Horizontal, Vertical };

} // namespace gui
