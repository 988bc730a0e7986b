// Scroll handles and wheel scrolling. A ScrollHandle is the shared state of one scrolled
// area: its offset, its viewport and content from the last layout, the bounds of its
// children, and requests that wait for the next layout. Views keep handles in their state
// (or elements as element state) and share one between an area, its scrollbar and its
// owner; the overflow scrolling of elements applies wheel events through it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "gui/geometry.hpp"
#include "gui/input.hpp"

namespace gui {

// The per-gesture lock of touchpad scrolling to its dominant axis: once a gesture has
// moved, the minor component of its deltas is dropped until the gesture ends.
class ScrollGestureState {
public:
    Point<Pixels> apply(Point<Pixels> delta, TouchPhase phase);
    std::optional<Axis> locked_axis() const { return m_axis; }

private:
    std::optional<Axis> m_axis;
};

enum class ScrollAxes { Vertical, Horizontal, Both };

// How wheel deltas reach an area that scrolls on one axis only.
enum class WheelAxisMapping {
    // A vertical wheel scrolls a horizontal-only area sideways.
    FollowArea,
    // Each component stays on its own axis: a vertical delta never scrolls sideways.
    KeepComponents,
};

class ScrollHandle {
public:
    ScrollHandle();

    // Zero or negative: scrolling down or right makes it more negative.
    Point<Pixels> offset() const;
    // The vertical offset at full precision, for very long content.
    double offset_y() const;
    // Kept within -max_offset..0 once the area has been laid out.
    void set_offset(Point<Pixels> offset);
    void set_offset_y(double y);
    // How far the content can scroll on each axis (zero or positive).
    Point<Pixels> max_offset() const;
    // The viewport in window coordinates, as laid out last.
    Bounds<Pixels> bounds() const;
    Size<Pixels> content_size() const;
    // Children of the last layout, relative to the content's origin (unscrolled).
    std::size_t child_count() const;
    std::optional<Bounds<Pixels>> child_bounds(std::size_t index) const;
    // Within `tolerance` of the end of the content.
    bool is_at_bottom(Pixels tolerance = px(0)) const;

    // Requests applied at the next layout, the latest one winning.
    void scroll_to_item(std::size_t index);   // the nearest scroll that shows the child
    void scroll_to_bounds(Bounds<Pixels> rect); // content coordinates, likewise
    void scroll_to_top();
    void scroll_to_bottom();
    void scroll_to_offset(Point<Pixels> offset);

    // The element's side: after each layout, with the bounds of the children relative to
    // the content's origin. Applies the waiting request and keeps the offset in range.
    void update_layout(Bounds<Pixels> viewport, Size<Pixels> content, std::vector<Bounds<Pixels>> children);

    // Built-in wheel scrolling: moves the offset; false when it could not move (an end was
    // reached, or the axis does not scroll), so that the event goes on to an outer area.
    bool apply_wheel(const ScrollWheelEvent& event, Pixels line_height, ScrollAxes axes,
        WheelAxisMapping mapping = WheelAxisMapping::FollowArea, ScrollGestureState* gesture = nullptr);

    bool operator==(const ScrollHandle& other) const { return m_state == other.m_state; }

private:
    struct Request {
        enum class Kind { Item, Rect, Top, Bottom, Offset } kind;
        std::size_t index { 0 };
        Bounds<Pixels> rect {};
        Point<Pixels> offset {};
    };
    struct State {
        float offset_x { 0 };
        double offset_y { 0 };
        Bounds<Pixels> viewport {};
        Size<Pixels> content {};
        std::vector<Bounds<Pixels>> children;
        std::optional<Request> request;
        bool laid_out { false };
    };
    void clamp();
    void reveal(Bounds<Pixels> rect);

    std::shared_ptr<State> m_state;
};

} // namespace gui
