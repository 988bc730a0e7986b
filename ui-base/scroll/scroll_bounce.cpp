/*
 * Wraps a scrollable child and shifts it by an elastic displacement when a touchpad pushes past
 * the top or bottom. In one mode the element scrolls the handle itself through the tracker; in the
 * other the child scrolls itself and an observer works around it. `prepaint` advances the spring
 * and places the child, `paint` registers the wheel handlers, and both share a state that outlives
 * the element, which is how an event reaches the next frame. Offsets run from minus the scroll
 * range at the end to 0 at the top.
 */
#include "ui-base/scroll/scroll_bounce.hpp"

#include <cmath>

#include "gui/context.hpp"
#include "gui/window.hpp"
#include "ui-base/float_order.hpp"

namespace ui_base::scroll_bounce {

using namespace std::chrono_literals;

void ActiveScrollTarget::claim(gui::App& app, gui::HitboxId hitbox)
{
    if (!app.has<ActiveScrollTarget>())
        app.set(ActiveScrollTarget {});
    // The latest claim replaces the earlier one, so at most one hitbox is the target, and it stays
    // so until another claim.
    app.get_mut<ActiveScrollTarget>().hitbox = hitbox;
}

bool ActiveScrollTarget::is(const gui::App& app, gui::HitboxId hitbox)
{
    const auto* target = app.try_get<ActiveScrollTarget>();
    return target && target->hitbox == hitbox;
}

float scroll_range(const scrollbar::ScrollbarHandle& handle)
{
    // Content of 1000 in a view of 400 gives 600; content that fits gives 0 rather than a negative
    // range.
    return std::max(handle.content_size().height.value - handle.bounds().size.height.value, 0.0f);
}

namespace {

// Moves the offset by `delta` within [-range, 0]; gives the part applied.
float scroll_within(scrollbar::ScrollbarHandle& handle, float delta)
{
    auto offset = handle.offset();
    float range = scroll_range(handle);
    // With range 600, offset -590 and delta -20 the offset stops at -600 and the result is -10,
    // which tells the caller that 10 was refused.
    float y = ui_base::clamp(offset.y.value + delta, -range, 0.0f);
    handle.set_offset({ offset.x, gui::Pixels(y) });
    return y - offset.y.value;
}

} // namespace

namespace {

// Zero counts as positive, so a caller that cares has to test for it first.
float sign_of(float v) { return v < 0 ? -1.0f : 1.0f; }

bool gesture_ended(gui::TouchPhase phase)
{
    return phase == gui::TouchPhase::Ended || phase == gui::TouchPhase::Cancelled;
}

} // namespace

// The observing handler: the child scrolls itself in the bubble phase; this watches the offset
// around it, lets a displaced band absorb the fingers first, and bounces when the child could
// not take a touchpad's push at an end.
static void register_observer(std::shared_ptr<State> state, std::shared_ptr<scrollbar::ScrollbarHandle> handle,
    gui::HitboxId hitbox, float height, std::shared_ptr<ScrollBounce::OnScroll> on_scroll, gui::Window& window)
{
    gui::ViewRedraw redraw = window.redraw_current_view();
    window.input().on_mouse_event([=](const gui::PlatformInput& input, gui::DispatchContext& cx) {
        const auto* wheel = std::get_if<gui::ScrollWheelEvent>(&input);
        if (!wheel || !cx.window() || !cx.window()->input().is_hovered(hitbox))
            return;
        gui::Window& w = *cx.window();
        gui::App& app = *cx.app();
        auto& o = state->observed;
        gui::Instant now = app.now();
        float before = o.displacement();
        // Stamping the time makes the next frame's `dt` count from this event. The scroll callback
        // hears of offset changes only, while a redraw also follows a change of the band.
        auto changed = [&](bool scrolled) {
            if (o.displacement() != before)
                state->last_step = now;
            if (scrolled || o.displacement() != before)
                redraw(w);
            if (scrolled && on_scroll)
                (*on_scroll)(*wheel, w, app);
        };
        if (wheel->delta.unit == gui::ScrollDelta::Unit::Lines) {
            // A mouse wheel never bounces: whatever was playing stops at once.
            if (cx.phase() == gui::DispatchPhase::Capture) {
                // Assigning a fresh state also wipes the config, which is otherwise set only in
                // `prepaint`, so it is carried over. The event is not stopped, so the child still
                // scrolls.
                auto config = o.config;
                *state = State {};
                state->observed.config = config;
                if (before != 0)
                    redraw(w);
            }
            return;
        }
        auto delta = wheel->delta.to_pixels(w.line_height());
        float dx = delta.x.value, dy = delta.y.value;
        if (std::fabs(dx) > std::fabs(dy))
            return;

        if (cx.phase() == gui::DispatchPhase::Capture) {
            // Taken before the child scrolls; the bubble phase subtracts it to learn how far the
            // child moved.
            state->captured_offset = handle->offset().y.value;
            // While `settling` is on, events are swallowed. A gap of 250 ms or a change of
            // direction marks new input and ends that; the time is updated after the test, even
            // for swallowed events, so a steady stream stays swallowed.
            if (state->last_event && now - *state->last_event >= 250ms)
                o.settling = false;
            if (state->last_direction && dy != 0 && sign_of(dy) != *state->last_direction)
                o.settling = false;
            state->last_event = now;
            bool ended = gesture_ended(wheel->touch_phase);
            if (wheel->touch_phase == gui::TouchPhase::Started) {
                // A gesture that starts with a zero delta is watched for resting fingers. Travel
                // adds up without sign: 3 then -4 makes 7 and keeps the watch, another 2 makes 9
                // and ends it.
                state->pending_edge = dy == 0;
                state->pending_travel = 0;
                o.begin_stretch(height);
            } else if (state->pending_edge) {
                state->pending_travel += std::fabs(dy);
                if (state->pending_travel > 8)
                    state->pending_edge = false;
            }
            if (ended && state->pending_edge) {
                // The fingers rested and lifted: the coasting that follows is swallowed.
                state->pending_edge = false;
                o.settling = true;
                // With no direction stored, the reversal test above cannot end this settling.
                state->last_direction.reset();
            }
            if (o.settling) {
                cx.stop_propagation();
                return;
            }
            if (o.is_displaced()) {
                // The band may be springing back; this converts its displacement to raw units so
                // that the fingers catch it where it is.
                if (!o.stretching)
                    o.begin_stretch(height);
                float left = o.stretch(dy);
                // The event is stopped below and the child will not see it, so the part that
                // crosses the edge is applied to the handle here.
                bool scrolled = left != 0 && scroll_within(*handle, left) != 0;
                if (ended || wheel->momentum) {
                    if (wheel->momentum)
                        state->last_direction = sign_of(o.displacement());
                    o.release(0);
                }
                cx.stop_propagation();
                changed(scrolled);
            }
            return;
        }

        // Bubble: the child has had its go.
        float range = scroll_range(*handle);
        auto offset = handle->offset();
        // The child may have left the offset out of range; the corrected value is used for the
        // sums below.
        float y = ui_base::clamp(offset.y.value, -range, 0.0f);
        if (y != offset.y.value)
            handle->set_offset({ offset.x, gui::Pixels(y) });
        // What the child did not take: with range 600, captured offset -595 and dy -20 it can move
        // only -5, which leaves -15. The clamp keeps the rest between 0 and dy if the child moved
        // farther than asked or the other way.
        float left = dy - (y - state->captured_offset);
        left = dy >= 0 ? ui_base::clamp(left, 0.0f, dy) : ui_base::clamp(left, dy, 0.0f);
        // With a range of 0 both ends coincide, so a push in either direction qualifies.
        bool at_end = (y == 0 && dy > 0) || (y == -range && dy < 0);
        if (at_end && std::fabs(left) > 0.01f && !o.settling) {
            if (!o.stretching)
                o.begin_stretch(height);
            o.stretch(left);
            // Each refused push stretches the band and lets go at once. The next event then finds
            // it displaced and is handled in the capture phase.
            o.release(0);
            state->last_direction = sign_of(left);
        }
        changed(y != offset.y.value);
    });
}

ScrollBounce::ScrollBounce(gui::ElementId id, std::shared_ptr<scrollbar::ScrollbarHandle> handle, gui::AnyElement child)
    : m_id(std::move(id))
    , m_handle(std::move(handle))
    , m_child(std::move(child))
{
}

ScrollBounce&& ScrollBounce::bounce(bool enabled) && { return m_enabled = enabled, std::move(*this); }
ScrollBounce&& ScrollBounce::config(overscroll::OverscrollConfig c) && { return m_config = c, std::move(*this); }
ScrollBounce&& ScrollBounce::drive_handle(bool drive) && { return m_drive_handle = drive, std::move(*this); }
ScrollBounce&& ScrollBounce::on_scroll(OnScroll callback) &&
{
    // Held by a shared pointer so the handlers can copy it cheaply and outlive this element; it
    // stays null when no callback is set.
    m_on_scroll = std::make_shared<OnScroll>(std::move(callback));
    return std::move(*this);
}

gui::LayoutId ScrollBounce::request_layout(gui::Window& window, gui::App& app)
{
    // The wrapper adds no layout node of its own, so its bounds are those of the child.
    return m_child.request_layout(window, app);
}

void ScrollBounce::prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    // The window keeps the pointer under this element's id, so a rebuilt element and handlers
    // registered earlier work on the same state.
    m_state = window.with_element_state<std::shared_ptr<State>>(
        window.global_id(), [] { return std::make_shared<State>(); }, [](auto& s) { return s; });
    // Reset through the pointer, not replaced, so handlers that hold it see the cleared state too.
    // The config is set again below, before the spring steps.
    if (!m_enabled || app.reduced_motion())
        *m_state = State {};
    auto& tracker = m_state->tracker;
    float range = scroll_range(*m_handle);
    float d = 0;
    if (m_drive_handle) {
        tracker.overscroll.config = m_config;
        // Content that fits has nothing to bounce against in this mode.
        if (range == 0)
            tracker.reset();
        // Asks for another frame while the spring moves, and so stops by itself once it rests.
        if (tracker.step(app.now()))
            window.request_animation_frame();
        d = tracker.overscroll.displacement();
    } else {
        auto& observed = m_state->observed;
        observed.config = m_config;
        gui::Instant now = app.now();
        float dt = m_state->last_step ? overscroll::seconds(now - *m_state->last_step) : 0;
        m_state->last_step = now;
        if (observed.step(dt))
            window.request_animation_frame();
        d = observed.displacement();
    }
    // Inserted before the offset is pushed, so the area that reacts to the wheel stays put while
    // the content shifts.
    m_hitbox = window.input().insert_hitbox(bounds, window.content_mask());
    window.push_element_offset({ gui::Pixels(0), gui::Pixels(d) });
    m_child.prepaint(window, app);
    window.pop_element_offset();
    if (m_drive_handle && range == 0 && d != 0) {
        tracker.reset();
        window.request_animation_frame();
    }
}

void ScrollBounce::paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    auto handle = m_handle;
    gui::HitboxId hitbox = m_hitbox;
    if (!m_drive_handle) {
        // Before the child, so that in the bubble phase this runs after the child scrolled.
        if (m_enabled && !app.reduced_motion())
            register_observer(m_state, handle, hitbox, bounds.size.height.value, m_on_scroll, window);
        m_child.paint(window, app);
        return;
    }
    // Registered before the child is painted, while the handler that scrolls comes after it. With
    // capture handlers run in registration order, nested elements claim in between, and the
    // innermost scrollable one under the pointer keeps the wheel.
    window.input().on_mouse_event([handle, hitbox](const gui::PlatformInput& input, gui::DispatchContext& cx) {
        if (std::holds_alternative<gui::ScrollWheelEvent>(input) && cx.phase() == gui::DispatchPhase::Capture
            && cx.window() && cx.window()->input().is_hovered(hitbox) && scroll_range(*handle) > 0)
            ActiveScrollTarget::claim(*cx.app(), hitbox);
    });
    m_child.paint(window, app);

    auto state = m_state;
    // Fixed at paint time, so a change of either setting takes effect with the next paint.
    bool allowed = m_enabled && !app.reduced_motion();
    float height = bounds.size.height.value;
    auto on_scroll = m_on_scroll;
    gui::ViewRedraw redraw = window.redraw_current_view();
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
        // Nothing to scroll: the event is left to other handlers.
        if (scroll_range(*handle) == 0) {
            tracker.reset();
            return;
        }
        gui::Instant t = app.now();
        if (std::fabs(dx) > std::fabs(dy)) {
            // A mostly horizontal event only keeps the gesture's timing alive, and passes on.
            tracker.note_input_phase(wheel->touch_phase, t);
            return;
        }
        float before = o.displacement();
        auto offset_before = handle->offset();
        if (!allowed || wheel->delta.unit == gui::ScrollDelta::Unit::Lines) {
            // Drops any bounce in progress and then scrolls directly, with the offset held in
            // range.
            tracker.reset();
            scroll_within(*handle, dy);
        } else {
            // The callback returns the part applied, from which the tracker works out what to put
            // into the band.
            tracker.drive(dy, wheel->touch_phase, height, t, [&](float d) { return scroll_within(*handle, d); });
        }
        // Keeps the child from scrolling a second time for the same event.
        cx.stop_propagation();
        bool moved = handle->offset() != offset_before;
        if (moved || o.displacement() != before)
            redraw(w);
        if (moved && on_scroll)
            (*on_scroll)(*wheel, w, app);
    });
}

} // namespace ui_base::scroll_bounce
