// Scrollbar state and geometry: what an overlay scrollbar keeps between frames (its fade,
// slide and thumb thickness channels, hover and drag), the show-mode rules that decide when
// the bars are showing, the style that applies in each interaction state, and the layout of
// track and thumb along each axis. The scrollbar element paints and handles input from the
// layouts computed here; the scroll bounce and the scrollable area reach the scrolled
// element through `ScrollbarHandle`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gui/color.hpp"
#include "gui/geometry.hpp"
#include "gui/time.hpp"

namespace ui_base::theme {
struct ScrollbarTheme;
}

namespace ui_base::scrollbar {

using gui::Bounds;
using gui::Instant;
using gui::Pixels;
using gui::Point;
using gui::Size;

// How scrollbars and the bounce wrapper reach any scrolled element. Offsets are zero or
// negative: scrolling down or right makes them more negative.
class ScrollbarHandle {
public:
    virtual ~ScrollbarHandle() = default;
    virtual Bounds<Pixels> bounds() const = 0;
    virtual Point<Pixels> offset() const = 0;
    virtual void set_offset(Point<Pixels> offset) = 0;
    virtual Size<Pixels> content_size() const = 0;
    virtual void start_drag() { }
    virtual void end_drag() { }
};

enum class ScrollbarAxis : std::uint8_t { Vertical = 0, Horizontal = 1, Both = 2 };
enum class ScrollbarShow : std::uint8_t { Scrolling = 0, Hover = 1, Always = 2 };

// Bit 0: vertical bar on the left; 2 and more: horizontal bar on top.
struct ScrollbarPlacement {
    std::uint8_t value { 0 };
    bool vertical_left() const { return (value & 1) != 0; }
    bool horizontal_top() const { return value >= 2; }
};

struct ScrollbarTrackStyle {
    std::optional<gui::Hsla> background {};
    std::optional<gui::Hsla> border {};
    std::optional<float> width {};
};

struct ScrollbarThumbStyle {
    std::optional<float> thickness {};
    std::optional<float> inset {};
    std::optional<float> radius {};
    std::optional<float> min_length {};
    std::optional<gui::Fill> fill {};
};

enum class StyleState : std::uint8_t { Normal = 0, TrackHovered = 1, ThumbHovered = 2, Active = 3 };

// What the scrollbar takes from the base library's theme.
struct ScrollbarSettings {
    // normal, hovered, active
    ScrollbarTrackStyle tracks[3] {};
    ScrollbarThumbStyle thumbs[3] {};
    gui::Duration idle_hide_delay { std::chrono::seconds(2) };
    gui::Duration fade_in {};
    gui::Duration fade_out {};
    gui::Duration thickness_transition {};
    bool slide_while_showing { false };
    bool slide_while_thumb_hovered { false };
    ScrollbarShow show { ScrollbarShow::Scrolling };
    gui::Hsla foreground { gui::hsla(0, 0, 0.039f, 1) };

    static ScrollbarSettings from_theme(const theme::ScrollbarTheme& theme, gui::Hsla foreground);
};

// The per-element overrides of the theme.
struct ScrollbarOptions {
    ScrollbarAxis axis { ScrollbarAxis::Both };
    std::optional<ScrollbarShow> show {};
    ScrollbarPlacement placement {};
    ScrollbarTrackStyle track {}, track_hovered {}, track_active {};
    ScrollbarThumbStyle thumb {}, thumb_hovered {}, thumb_active {};
    std::optional<Size<Pixels>> content_size {};
    std::optional<Size<Pixels>> viewport_size {};
    std::uint64_t max_fps { 120 };
};

enum class Ease : std::uint8_t { Linear, OutCubic, InCubic };

struct AnimationChannel {
    Instant start {};
    gui::Duration duration {};
    float from { 0 };
    float to { 0 };

    float progress(Instant now) const;
    float value(Instant now, Ease ease) const;
    bool running(Instant now) const;
};

struct FadeSample {
    float opacity { 0 };
    float slide { 0 };
    bool moving { false };
};

// Showing (either channel rising): opacity linear, slide out-cubic; hiding: both in-cubic.
FadeSample sample_fade(const AnimationChannel& opacity, const AnimationChannel& slide, Instant now);

struct ThicknessChannel {
    AnimationChannel channel {};
    bool initialised { false };
};

// Kept as element state under the scrollbar's id; the element's tasks share it.
struct ScrollbarState {
    explicit ScrollbarState(Instant now);

    Instant last_notified_at {};
    AnimationChannel opacity {};
    AnimationChannel slide {};
    bool slide_flag { false };
    ThicknessChannel thickness[2] {}; // vertical, horizontal
    std::optional<Instant> last_scrolled_at {};
    Point<Pixels> drag_anchor {};
    Point<Pixels> last_offset {};
    std::uint64_t generation { 0 };
    bool notify_pending { false };
    bool hide_timer_pending { false };
    std::optional<ScrollbarAxis> track_hovered {};
    std::optional<ScrollbarAxis> thumb_hovered {};
    std::optional<ScrollbarAxis> dragging {};
};

// Along the axis: start, inset, drawn length, travel and maximum scroll.
struct ThumbGeometry {
    float start { 0 };
    float inset { 0 };
    float length { 0 };
    float travel { 0 };
    float max_scroll { 0 };
    bool operator==(const ThumbGeometry&) const = default;
};

ThumbGeometry thumb_geometry(float start, float track_length, float reserve, float viewport, float content,
    float inset, float min_length);
// Where the drawn thumb starts along the axis for `offset`.
float thumb_position(const ThumbGeometry& g, float offset);
// The axis offset that puts the thumb under pointer coordinate `p` grabbed at `anchor`; none
// when the thumb cannot travel.
std::optional<float> offset_from_pointer(const ThumbGeometry& g, float p, float anchor);

struct ScrollbarAxisLayout {
    ScrollbarAxis axis { ScrollbarAxis::Vertical };
    gui::Fill thumb_fill {};
    Bounds<Pixels> track {};
    gui::Hsla track_background {};
    gui::Hsla track_border {};
    Bounds<Pixels> thumb_hit {};
    Bounds<Pixels> thumb {};
    float thumb_radius { 0 };
    ThumbGeometry geometry {};
    ThumbGeometry active_geometry {};
    float track_width { 0 };
    float opacity { 0 };
    float slide { 0 };
    bool visible { false };
    StyleState style_state { StyleState::Normal };
};

struct PrepaintInput {
    Bounds<Pixels> area {};
    Point<Pixels> offset {};
    Size<Pixels> content {}; // already resolved against the options
    Instant now {};
    bool reduced_motion { false };
};

struct PrepaintOutput {
    std::vector<ScrollbarAxisLayout> axes {};
    bool visible { false };
    bool request_animation_frame { false };
    // Start the hide timer: wait this long, then clear `hide_timer_pending` and refresh.
    std::optional<gui::Duration> hide_timer {};
};

// Runs the once-per-frame rules: wakes on offset changes, decides visibility, restarts the
// fade, lays out each bar. Sets `hide_timer_pending` when it asks for a timer.
PrepaintOutput prepaint(ScrollbarState& state, const ScrollbarOptions& options, const ScrollbarSettings& theme,
    const PrepaintInput& input);

// During a drag: refresh now, later, or not at all (one is already pending).
struct ThrottleDecision {
    enum class Kind { Refresh, Defer, Nothing } kind { Kind::Nothing };
    gui::Duration wait {};
};
ThrottleDecision throttle_refresh(ScrollbarState& state, Instant now, std::uint64_t max_fps);

} // namespace ui_base::scrollbar
