#include "ui-base/scroll/scroll_bounce.hpp"

#include <cmath>

#include "gui/app.hpp"
#include "gui/window.hpp"
#include "ui-base/float_order.hpp"

namespace ui_base::scroll_bounce {

using namespace std::chrono_literals;

void ActiveScrollTarget::claim(gui::App& app, gui::HitboxId hitbox)
{
    if (!app.has<ActiveScrollTarget>())
        app.set(ActiveScrollTarget {});
    app.get_mut<ActiveScrollTarget>().hitbox = hitbox;
}

bool ActiveScrollTarget::is(const gui::App& app, gui::HitboxId hitbox)
{
    const auto* target = app.try_get<ActiveScrollTarget>();
    return target && target->hitbox == hitbox;
}

float scroll_range(const scrollbar::ScrollbarHandle& handle)
{
    return std::max(handle.content_size().height.value - handle.bounds().size.height.value, 0.0f);
}

namespace {

// Moves the offset by `delta` within [-range, 0]; gives the part applied.
float scroll_within(scrollbar::ScrollbarHandle& handle, float delta)
{
    auto offset = handle.offset();
    float range = scroll_range(handle);
    float y = ui_base::clamp(offset.y.value + delta, -range, 0.0f);
    handle.set_offset({ offset.x, gui::Pixels(y) });
    return y - offset.y.value;
}

} // namespace

ScrollBounce::ScrollBounce(gui::ElementId id, std::shared_ptr<scrollbar::ScrollbarHandle> handle, gui::AnyElement child)
    : m_id(std::move(id))
    , m_handle(std::move(handle))
    , m_child(std::move(child))
{
}

ScrollBounce&& ScrollBounce::bounce(bool enabled) && { return m_enabled = enabled, std::move(*this); }
ScrollBounce&& ScrollBounce::config(overscroll::OverscrollConfig c) && { return m_config = c, std::move(*this); }
ScrollBounce&& ScrollBounce::on_scroll(OnScroll callback) &&
{
    m_on_scroll = std::make_shared<OnScroll>(std::move(callback));
    return std::move(*this);
}

gui::LayoutId ScrollBounce::request_layout(gui::Window& window, gui::App& app)
{
    return m_child.request_layout(window, app);
}

void ScrollBounce::prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    m_state = window.with_element_state<std::shared_ptr<State>>(
        window.global_id(), [] { return std::make_shared<State>(); }, [](auto& s) { return s; });
    auto& tracker = m_state->tracker;
    if (!m_enabled || app.reduced_motion())
        tracker = {};
    tracker.overscroll.config = m_config;
    float range = scroll_range(*m_handle);
    if (range == 0)
        tracker.reset();
    if (tracker.step(app.now()))
        window.request_animation_frame();
    float d = tracker.overscroll.displacement();
    m_hitbox = window.input().insert_hitbox(bounds, window.content_mask());
    window.push_element_offset({ gui::Pixels(0), gui::Pixels(d) });
    m_child.prepaint(window, app);
    window.pop_element_offset();
    if (range == 0 && d != 0) {
        tracker.reset();
        window.request_animation_frame();
    }
}

void ScrollBounce::paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    auto handle = m_handle;
    gui::HitboxId hitbox = m_hitbox;
    window.input().on_mouse_event([handle, hitbox](const gui::PlatformInput& input, gui::DispatchContext& cx) {
        if (std::holds_alternative<gui::ScrollWheelEvent>(input) && cx.phase() == gui::DispatchPhase::Capture
            && cx.window() && cx.window()->input().is_hovered(hitbox) && scroll_range(*handle) > 0)
            ActiveScrollTarget::claim(*cx.app(), hitbox);
    });
    m_child.paint(window, app);

    auto state = m_state;
    bool allowed = m_enabled && !app.reduced_motion();
    float height = bounds.size.height.value;
    auto on_scroll = m_on_scroll;
    window.input().on_mouse_event([=](const gui::PlatformInput& input, gui::DispatchContext& cx) {
        const auto* wheel = std::get_if<gui::ScrollWheelEvent>(&input);
        if (!wheel || cx.phase() != gui::DispatchPhase::Capture || !cx.window()
            || !cx.window()->input().is_hovered(hitbox) || !ActiveScrollTarget::is(*cx.app(), hitbox))
            return;
        gui::Window& w = *cx.window();
        gui::App& app = *cx.app();
        auto& tracker = state->tracker;
        auto& o = tracker.overscroll;
        auto delta = wheel->delta.to_pixels(w.line_height());
        float dx = delta.x.value, dy = delta.y.value;
        if (scroll_range(*handle) == 0) {
            tracker.reset();
            return;
        }
        gui::Instant t = app.now();
        if (std::fabs(dx) > std::fabs(dy)) {
            tracker.note_input_phase(wheel->touch_phase, t);
            return;
        }
        float before = o.displacement();
        auto offset_before = handle->offset();
        if (!allowed || wheel->delta.unit == gui::ScrollDelta::Unit::Lines) {
            tracker.reset();
            scroll_within(*handle, dy);
        } else {
            tracker.drive(dy, wheel->touch_phase, height, t, [&](float d) { return scroll_within(*handle, d); });
        }
        cx.stop_propagation();
        bool moved = handle->offset() != offset_before;
        if (moved || o.displacement() != before)
            w.refresh();
        if (moved && on_scroll)
            (*on_scroll)(*wheel, w, app);
    });
}

} // namespace ui_base::scroll_bounce
