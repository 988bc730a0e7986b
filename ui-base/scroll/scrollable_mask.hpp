// A transparent layer over a scrolled strip that sees every wheel event over it first and
// turns it into scrolling along one axis under stricter rules than overflow scrolling: a
// plain mouse wheel scrolls a horizontal strip sideways (until an end, then the page scrolls),
// and a touchpad moves it only while the gesture is mostly sideways. The scrollable area and
// the rich text view's tables lay it over their strips.
#pragma once

#include <optional>

#include "gui/color.hpp"
#include "gui/element.hpp"
#include "gui/hitbox.hpp"
#include "gui/input.hpp"
#include "gui/scroll.hpp"
#include "ui-base/scroll/scrollbar.hpp"

namespace ui_base::scrollable_mask {

enum class MaskAxis : std::uint8_t { Vertical = 0, Horizontal = 1 };

// The rule, for one wheel event in its phase; true when it moved the handle (the event then
// stops at the mask).
bool on_scroll_wheel(const gui::ScrollWheelEvent& event, gui::ScrollHandle& handle, gui::ScrollGestureState& gesture,
    gui::Pixels line_height, MaskAxis axis, bool wheel_scrolls_horizontally);

class ScrollableMask : public gui::Element {
public:
    explicit ScrollableMask(gui::ScrollHandle handle);

    ScrollableMask&& id(gui::ElementId id) &&;
    ScrollableMask&& axis(MaskAxis axis) &&;
    ScrollableMask&& wheel_scrolls_horizontally(bool on = true) &&;
    ScrollableMask&& debug_color(gui::Hsla color) &&;

    const gui::ElementId* element_id() const override { return &m_id; }
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;

private:
    gui::ElementId m_id { "scrollable-mask" };
    gui::ScrollHandle m_handle;
    MaskAxis m_axis { MaskAxis::Vertical };
    bool m_wheel_scrolls_horizontally { false };
    std::optional<gui::Hsla> m_debug_color;
    gui::HitboxId m_hitbox {};
};

} // namespace ui_base::scrollable_mask
