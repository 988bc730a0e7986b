// Elastic edges for a vertically scrolled area: `ScrollBounce` wraps one child, drives the
// child's scroll handle from wheel events (or, in observing mode, watches a child that scrolls
// itself) and shifts the child by the overscroll displacement while a touchpad pulls past an
// edge or a fling bounces off it. Mouse wheels (line steps),
// reduced motion and a disabled bounce scroll hard to the ends. `ActiveScrollTarget` names the
// innermost scrollable under the pointer, which alone handles the wheel event.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "gui/element.hpp"
#include "gui/hitbox.hpp"
#include "gui/input.hpp"
#include "ui-base/scroll/overscroll.hpp"
#include "ui-base/scroll/scrollbar.hpp"

namespace ui_base::scroll_bounce {

// The hit area that owns the wheel event being dispatched; claimed in the capture phase, so
// the innermost scrollable wins.
struct ActiveScrollTarget {
    std::optional<gui::HitboxId> hitbox {};
    static void claim(gui::App& app, gui::HitboxId hitbox);
    static bool is(const gui::App& app, gui::HitboxId hitbox);
};

// Shared by the element's phases and its wheel handlers. The tracker serves the driving mode;
// the other fields the observing mode, where the child scrolls itself and the element only
// bounces at the ends.
struct State {
    overscroll::OverscrollTracker tracker {};
    overscroll::Overscroll observed {};
    bool pending_edge { false }; // the gesture began with a zero delta and has not travelled 8 px yet
    float pending_travel { 0 };
    std::optional<float> last_direction {}; // ±1
    std::optional<gui::Instant> last_step {};
    std::optional<gui::Instant> last_event {};
    float captured_offset { 0 }; // the handle's vertical offset before the child saw the event
};

class ScrollBounce : public gui::Element {
public:
    using OnScroll = std::function<void(const gui::ScrollWheelEvent&, gui::Window&, gui::App&)>;

    ScrollBounce(gui::ElementId id, std::shared_ptr<scrollbar::ScrollbarHandle> handle, gui::AnyElement child);

    ScrollBounce&& bounce(bool enabled = true) &&;
    ScrollBounce&& config(overscroll::OverscrollConfig config) &&;
    ScrollBounce&& on_scroll(OnScroll callback) &&;
    // Off: the child scrolls itself (an overflow area) and the element only watches its offset,
    // stretching when a touchpad pushes past an end.
    ScrollBounce&& drive_handle(bool drive) &&;

    const gui::ElementId* element_id() const override { return &m_id; }
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;

private:
    gui::ElementId m_id;
    std::shared_ptr<scrollbar::ScrollbarHandle> m_handle;
    gui::AnyElement m_child;
    overscroll::OverscrollConfig m_config {};
    std::shared_ptr<OnScroll> m_on_scroll;
    bool m_enabled { false };
    bool m_drive_handle { true };
    std::shared_ptr<State> m_state;
    gui::HitboxId m_hitbox {};
};

// max(content height - viewport height, 0).
float scroll_range(const scrollbar::ScrollbarHandle& handle);

} // namespace ui_base::scroll_bounce
