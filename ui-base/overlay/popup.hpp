// Placing floating content next to an anchor. `PopupLayer` lays its children out as one
// free-floating box, pins it at a point by one of its corners (point mode) or beside a
// rectangle on a side that flips when there is no room (side mode), shifts it back into the
// window and reports where it ended up. `Popup` wraps a trigger, measures it every frame and
// draws its content in a layer pinned to it by one of eight placements. Popovers, tooltips,
// dialogs and the menus of the control library are built on them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/element.hpp"
#include "gui/elements/div.hpp"
#include "gui/geometry.hpp"

namespace gui {
class App;
class Window;
} // namespace gui

namespace ui_base::popup {

enum class PopupPlacement : std::uint8_t { BottomStart, BottomEnd, TopStart, TopEnd, Bottom, Top, Right, Left };
// Which point of the content is pinned at the anchor point (codes as the placements).
enum class PopupCorner : std::uint8_t {
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
    TopCenter,
    BottomCenter,
    LeftCenter,
    RightCenter
};
enum class PopupSide : std::uint8_t { Top, Bottom, Left, Right };
enum class PopupAlign : std::uint8_t { Start, Center, End };

inline constexpr std::uint8_t point_mode_side = 255;

struct PopupPlaced {
    gui::Bounds<gui::Pixels> bounds;
    std::uint8_t side { point_mode_side }; // a PopupSide in side mode
    std::optional<gui::Bounds<gui::Pixels>> anchor {}; // the trigger's bounds, for Popup
};
using OnPlaced = std::function<void(const PopupPlaced&, gui::Window&, gui::App&)>;

// Right to left exchanges start and end (and left and right).
PopupPlacement mirror_placement(PopupPlacement placement, bool rtl);
gui::Point<gui::Pixels> anchor_point(PopupPlacement placement, gui::Bounds<gui::Pixels> anchor, float offset);
// The content's origin when `corner` is pinned at `point`.
gui::Point<gui::Pixels> corner_origin(PopupCorner corner, gui::Point<gui::Pixels> point, gui::Size<gui::Pixels> size);
// Edges are the distances kept from the top, right, bottom and left window edges.
gui::Bounds<gui::Pixels> fit_in_window(
    gui::Bounds<gui::Pixels> bounds, gui::Edges<float> edges, gui::Size<gui::Pixels> viewport);

// The distances a layer keeps from the window's edges: the margin, plus what the window's
// own decorations (shadow and resize band) take from each edge that is not tiled.
gui::Edges<float> window_edges(float margin, gui::Edges<gui::Pixels> decoration_insets);

// Side mode: the side and origin of content of `size` beside `anchor`.
struct SidePlacement {
    PopupSide side;
    gui::Point<gui::Pixels> origin;
};
SidePlacement place_beside(gui::Bounds<gui::Pixels> anchor, gui::Size<gui::Pixels> size, PopupSide side,
    PopupAlign align, float gap, gui::Edges<float> edges, gui::Size<gui::Pixels> viewport, bool rtl);

class PopupLayer : public gui::Element {
public:
    // Point mode: `corner` of the content at `point`.
    static PopupLayer at_point(gui::Point<gui::Pixels> point, PopupCorner corner);
    // Side mode: beside `anchor` on `side` (flipped when there is no room), `gap` away.
    static PopupLayer beside(gui::Bounds<gui::Pixels> anchor, PopupSide side, PopupAlign align, float gap);

    PopupLayer&& child(gui::AnyElement child) &&;
    // Point mode: read at prepaint, replacing the stored point (the anchor measured this frame).
    PopupLayer&& live_point(std::shared_ptr<std::optional<gui::Point<gui::Pixels>>> cell) &&;
    PopupLayer&& on_placed(OnPlaced callback) &&;
    PopupLayer&& margin(float margin) &&;
    PopupLayer&& occlude(bool occlude) &&;

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;

private:
    enum class Mode : std::uint8_t { Point, Side };
    std::vector<gui::AnyElement> m_children;
    Mode m_mode { Mode::Point };
    std::uint8_t m_code { 0 };
    PopupAlign m_align { PopupAlign::Start };
    gui::Point<gui::Pixels> m_point {};
    gui::Size<gui::Pixels> m_anchor_size {};
    float m_gap { 0 };
    std::shared_ptr<std::optional<gui::Point<gui::Pixels>>> m_live_point;
    OnPlaced m_on_placed;
    float m_margin { 0 };
    bool m_occlude { false };
};

// A trigger with floating content pinned to it while the content is present.
class Popup : public gui::Styled<Popup> {
public:
    explicit Popup(gui::ElementId id);
    Popup&& trigger(gui::AnyElement trigger) &&;
    Popup&& placement(PopupPlacement placement) &&;
    Popup&& offset(float offset) &&;
    Popup&& content(gui::AnyElement content) &&;
    Popup&& on_placed(OnPlaced callback) &&;
    gui::StyleRefinement& style() { return m_box.style(); }

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::ElementId m_id;
    gui::Div m_box;
    std::optional<gui::AnyElement> m_trigger;
    PopupPlacement m_placement { PopupPlacement::BottomStart };
    float m_offset { 0 };
    std::optional<gui::AnyElement> m_content;
    OnPlaced m_on_placed;
};

// The anchor bounds a Popup measured last, kept under (popup id, "anchor").
struct PopupAnchorState {
    std::optional<gui::Bounds<gui::Pixels>> bounds;
};

} // namespace ui_base::popup
