/*
 * Draws overlay scrollbars for a scroll handle and turns wheel, touch and mouse input into offsets
 * on it. In each frame prepaint finds or creates the ScrollbarState under the element's id, passes
 * it with the measured input to scrollbar::prepaint, and keeps the resulting layout and hitboxes
 * for paint, so it must run first. paint draws each bar and registers listeners that capture the
 * state pointer, the handle and a copy of that bar's layout. The listeners write drag, hover and
 * wake times into the shared state. Delayed redraws, for the drag limit and for hiding, go through
 * refresh_after.
 */
#include "ui-base/scroll/scrollbar_element.hpp"

#include <algorithm>

#include "gui/async_context.hpp"
#include "gui/context.hpp"
#include "gui/window.hpp"
#include "ui-base/float_order.hpp"
#include "ui-base/selection/selection_element.hpp"
#include "ui-base/selection/text_selection.hpp"
#include "ui-base/theme/theme.hpp"

namespace ui_base::scrollbar {

namespace {

using State = std::shared_ptr<ScrollbarState>;

// The bars are drawn by the view that shows them: only that view draws again (`redraw`).
gui::Task<void> refresh_after(State state, gui::Duration wait, gui::WindowId window, gui::ViewRedraw redraw,
    gui::AsyncApp cx, std::optional<std::uint64_t> generation)
{
    // The task is detached and outlives its caller, so every argument is taken by value; a
    // reference parameter could dangle after this suspension.
    co_await gui::timer(wait);
    (void)cx.update([&](gui::App& app) {
        // A generation marks a deferred drag refresh. Without one this is the hide timer, which
        // drags do not cancel.
        if (generation) {
            // Starting or ending a drag raises the generation and clears the pending flag. A wait
            // begun at generation 4 that wakes at 5 returns here without a redraw.
            if (!state->notify_pending || state->generation != *generation)
                return;
            state->last_notified_at = app.now();
            state->notify_pending = false;
        } else {
            // Nothing else here clears this flag, so the timer marks itself as done before it asks
            // for the redraw.
            state->hide_timer_pending = false;
        }
        (void)app.update_window(window, [&](gui::Window& w, gui::App&) { redraw(w); });
    });
}

// Redraws now, schedules one redraw after the decided wait, or does nothing for any other
// decision. Callers store their changes first, so a late redraw shows the newest offset. The
// deferred task carries the generation of this moment, which lets a later drag start or end
// invalidate it.
void throttled_refresh(const State& state, const gui::ViewRedraw& redraw, gui::Window& window, gui::App& app,
    std::uint64_t max_fps)
{
    auto decision = throttle_refresh(*state, app.now(), max_fps);
    if (decision.kind == ThrottleDecision::Kind::Refresh)
        redraw(window);
    else if (decision.kind == ThrottleDecision::Kind::Defer)
        app.foreground_executor()
            .spawn(refresh_after(state, decision.wait, window.id(), redraw, app.to_async(), state->generation))
            .detach();
}

float along(ScrollbarAxis axis, Point<Pixels> p) { return axis == ScrollbarAxis::Vertical ? p.y.value : p.x.value; }

// The left and top edges count as inside, the right and bottom edges do not: between 10 and 20, x
// = 10 hits and x = 20 misses.
bool contains_point(const Bounds<Pixels>& b, Point<Pixels> p)
{
    return !total_lt(p.x.value, b.left().value) && total_lt(p.x.value, b.right().value)
        && !total_lt(p.y.value, b.top().value) && total_lt(p.y.value, b.bottom().value);
}

// Replaces one coordinate of a copy, so moving one bar keeps the other axis: (-5, -40) with a
// vertical value of -60 gives (-5, -60).
Point<Pixels> with_axis(ScrollbarAxis axis, Point<Pixels> offset, float value)
{
    if (axis == ScrollbarAxis::Vertical)
        offset.y = Pixels(value);
    else
        offset.x = Pixels(value);
    return offset;
}

} // namespace

// The handle reports how far it can scroll, so the viewport is added back to get the full size: a
// maximum of 400 over a 200 px view gives 600.
Size<Pixels> FrameworkScrollbarHandle::content_size() const
{
    auto max = m_handle.max_offset();
    auto view = m_handle.bounds().size;
    return { max.x + view.width, max.y + view.height };
}

std::shared_ptr<ScrollbarHandle> scrollbar_handle(const gui::ScrollHandle& handle)
{
    return std::make_shared<FrameworkScrollbarHandle>(handle);
}

// The default argument is evaluated at the call site, so the id comes from the caller's source
// location. The state is looked up through the id; id() tells apart bars built at the same place.
Scrollbar::Scrollbar(std::shared_ptr<ScrollbarHandle> handle, std::source_location at)
    : m_id(gui::ElementId::here(at))
    , m_handle(std::move(handle))
{
}

// The setters act on a temporary and return it as an rvalue, so they chain in one expression. The
// comma makes the assignment happen before the move is handed on.
Scrollbar&& Scrollbar::id(gui::ElementId id) && { return m_id = std::move(id), std::move(*this); }
Scrollbar&& Scrollbar::axis(ScrollbarAxis axis) && { return m_options.axis = axis, std::move(*this); }
Scrollbar&& Scrollbar::show(ScrollbarShow show) && { return m_options.show = show, std::move(*this); }
Scrollbar&& Scrollbar::placement(ScrollbarPlacement p) && { return m_options.placement = p, std::move(*this); }
Scrollbar&& Scrollbar::track_style(ScrollbarTrackStyle n, ScrollbarTrackStyle h, ScrollbarTrackStyle a) &&
{
    m_options.track = n, m_options.track_hovered = h, m_options.track_active = a;
    return std::move(*this);
}
Scrollbar&& Scrollbar::thumb_style(ScrollbarThumbStyle n, ScrollbarThumbStyle h, ScrollbarThumbStyle a) &&
{
    m_options.thumb = n, m_options.thumb_hovered = h, m_options.thumb_active = a;
    return std::move(*this);
}
Scrollbar&& Scrollbar::bounds(Bounds<Pixels> b) && { return m_bounds = b, std::move(*this); }
Scrollbar&& Scrollbar::use_own_bounds() && { return m_use_own_bounds = true, std::move(*this); }
Scrollbar&& Scrollbar::content_size(Size<Pixels> s) && { return m_options.content_size = s, std::move(*this); }
Scrollbar&& Scrollbar::viewport_size(Size<Pixels> s) && { return m_options.viewport_size = s, std::move(*this); }
Scrollbar&& Scrollbar::max_fps(std::uint64_t fps) && { return m_options.max_fps = fps, std::move(*this); }

gui::LayoutId Scrollbar::request_layout(gui::Window& window, gui::App&)
{
    gui::Style style;
    // Fills the parent and has no child nodes. The resulting rectangle matters only with
    // use_own_bounds() and no explicit bounds.
    style.size = { gui::full(), gui::full() };
    return window.request_layout(style, {});
}

void Scrollbar::prepaint(Bounds<Pixels> own, gui::Window& window, gui::App& app)
{
    // Explicit bounds win over use_own_bounds(), and the handle's own bounds are the fallback.
    Bounds<Pixels> area = m_bounds ? *m_bounds : m_use_own_bounds ? own : m_handle->bounds();
    gui::Instant now = app.now();
    // The pointer is copied out, so listeners and timers that hold it share one object with later
    // frames.
    m_state = window.with_element_state<State>(
        window.global_id(), [&] { return std::make_shared<ScrollbarState>(now); }, [](State& s) { return s; });
    auto theme = theme::Theme::current_or_default(app);
    auto settings = ScrollbarSettings::from_theme(theme.scrollbar, theme.colors.foreground);
    m_theme_radius_zero = theme.radius.md == 0;
    // A mode set with show() overrides the theme's.
    m_mode = m_options.show.value_or(settings.show);

    PrepaintInput input;
    input.area = area;
    input.offset = m_handle->offset();
    // An explicit content size wins, but the argument of value_or is evaluated either way, so the
    // handle is always asked.
    input.content = m_options.content_size.value_or(m_handle->content_size());
    input.now = now;
    input.reduced_motion = app.reduced_motion();
    // The qualification is needed: a bare prepaint would name this member instead of the module's
    // free function.
    m_layout = scrollbar::prepaint(*m_state, m_options, settings, input);
    if (m_layout.request_animation_frame)
        window.request_animation_frame();
    if (m_layout.hide_timer)
        app.foreground_executor()
            .spawn(refresh_after(m_state, *m_layout.hide_timer, window.id(), window.redraw_current_view(), app.to_async(),
                std::nullopt))
            .detach();

    m_area_hitbox = window.input().insert_hitbox(area, window.content_mask());
    // paint pairs track hitboxes with layout axes by index, so the list is emptied and refilled in
    // the same order.
    m_track_hitboxes.clear();
    for (const auto& bar : m_layout.axes)
        m_track_hitboxes.push_back(window.input().insert_hitbox(bar.track, window.content_mask()));
}

void Scrollbar::paint(Bounds<Pixels>, gui::Window& window, gui::App&)
{
    for (std::size_t i = 0; i < m_layout.axes.size(); ++i) {
        const ScrollbarAxisLayout bar = m_layout.axes[i];
        gui::HitboxId track_hitbox = m_track_hitboxes[i];
        float opacity = ui_base::clamp(bar.opacity, 0.0f, 1.0f);
        // A bar at zero opacity still accepts presses if the layout calls it visible.
        bool interactive = opacity > 0 || bar.visible;
        // A slide of 1 is in place and 0 is a full track width out: with a 12 px track, 0.25
        // shifts by 9 px. Only the painted rectangles move; the hitboxes and thumb_hit stay where
        // the layout put them.
        float shift = (1 - ui_base::clamp(bar.slide, 0.0f, 1.0f)) * bar.track_width;
        bool vertical = bar.axis == ScrollbarAxis::Vertical;
        Point<Pixels> out {};
        // The shift points away from the content, so a bar placed on the left slides out to the
        // left.
        if (vertical)
            out.x = Pixels(m_options.placement.vertical_left() ? -shift : shift);
        else
            out.y = Pixels(m_options.placement.horizontal_top() ? -shift : shift);
        Bounds<Pixels> track { bar.track.origin + out, bar.track.size };
        Bounds<Pixels> thumb { bar.thumb.origin + out, bar.thumb.size };

        window.input().set_cursor_style(gui::CursorStyle::Arrow, track_hitbox);
        if (opacity > 0) {
            // Opacity scales the track's own alpha, so 0.5 at opacity 0.4 paints as 0.2.
            window.paint_quad(gui::Quad { .bounds = track,
                .background = gui::solid_fill(bar.track_background.with_alpha(bar.track_background.a * opacity)) });
            float r = m_theme_radius_zero ? 0 : bar.thumb_radius;
            // Caps the radius at half the shorter side: a 6 by 40 px thumb with radius 8 gets 3.
            // The max below keeps a negative value from reaching the quad.
            r = std::min({ r, thumb.size.width.value / 2, thumb.size.height.value / 2 });
            window.paint_quad(gui::Quad { .bounds = thumb,
                .background = bar.thumb_fill.opacity(opacity),
                .corner_radii = gui::Corners<Pixels>::all(Pixels(std::max(r, 0.0f))) });
        }

        // Members are copied to locals because the listeners run after paint returns, and naming a
        // member in a [=] lambda would capture this instead.
        State state = m_state;
        auto handle = m_handle;
        ScrollbarAxis axis = bar.axis;
        gui::HitboxId area_hitbox = m_area_hitbox;
        std::uint64_t max_fps = m_options.max_fps;
        ScrollbarShow mode = m_mode;
        gui::ViewRedraw redraw = window.redraw_current_view();

        auto start_drag = [state, handle, axis, bar, redraw](Point<Pixels> pointer, gui::Window& w, gui::App& app) {
            handle->start_drag();
            // The anchor is how far into the thumb the press landed: a pointer at 130 on a thumb
            // starting at 100 gives 30. It is kept for the whole drag so the thumb stays under the
            // pointer.
            float anchor = along(axis, pointer) - along(axis, bar.thumb_hit.origin);
            state->drag_anchor = with_axis(axis, state->drag_anchor, anchor);
            state->last_notified_at = app.now();
            // Drops any deferred refresh left from before this drag; the redraw below covers it.
            ++state->generation;
            state->notify_pending = false;
            state->dragging = axis;
            // Uses the same active geometry as the later moves, so the first move does not jump
            // between two mappings. With no result the offset stays as it is.
            if (auto o = offset_from_pointer(bar.active_geometry, along(axis, pointer), anchor))
                handle->set_offset(with_axis(axis, handle->offset(), *o));
            text_selection::WindowSelectionState::end_gesture_for_window(w, app);
            redraw(w);
        };
        // Does not redraw, so callers do that afterwards. They also write the offset of the
        // release position first, if there is one.
        auto end_drag = [state, handle](gui::App& app) {
            handle->end_drag();
            state->last_scrolled_at = app.now();
            ++state->generation;
            state->notify_pending = false;
            state->dragging.reset();
        };
        auto drag_offset = [state, handle, axis, bar](Point<Pixels> pointer) {
            float anchor = along(axis, state->drag_anchor);
            return offset_from_pointer(bar.active_geometry, along(axis, pointer), anchor);
        };

        // Wheel: the scrolled element scrolls; the bars only wake.
        window.input().on_mouse_event([state, handle, area_hitbox, redraw](const gui::PlatformInput& input, gui::DispatchContext& cx) {
            if (!std::holds_alternative<gui::ScrollWheelEvent>(input) || cx.phase() != gui::DispatchPhase::Bubble
                || !cx.window() || !cx.window()->input().is_hovered(area_hitbox))
                return;
            auto offset = handle->offset();
            // A wheel event that leaves the offset unchanged does not wake the bars.
            if (offset != state->last_offset) {
                state->last_offset = offset;
                state->last_scrolled_at = cx.app()->now();
                redraw(*cx.window());
            }
        });

        window.input().on_mouse_event([=](const gui::PlatformInput& input, gui::DispatchContext& cx) {
            const auto* touch = std::get_if<gui::TouchEvent>(&input);
            if (!touch || cx.phase() != gui::DispatchPhase::Bubble || !cx.window())
                return;
            gui::Window& w = *cx.window();
            gui::App& app = *cx.app();
            switch (touch->phase) {
            case gui::TouchPhase::Started:
                // A touch that another handler has already claimed is left alone.
                if (!interactive || cx.default_prevented() || !contains_point(bar.thumb_hit, touch->position))
                    return;
                start_drag(touch->position, w, app);
                cx.prevent_default();
                cx.stop_propagation();
                return;
            case gui::TouchPhase::Moved:
                // Each axis has its own listener, and an empty dragging value also differs from
                // axis, so only the bar being dragged goes on.
                if (state->dragging != axis)
                    return;
                if (auto o = drag_offset(touch->position))
                    handle->set_offset(with_axis(axis, handle->offset(), *o));
                cx.prevent_default();
                cx.stop_propagation();
                throttled_refresh(state, redraw, w, app, max_fps);
                return;
            case gui::TouchPhase::Ended:
            case gui::TouchPhase::Cancelled:
                if (state->dragging != axis)
                    return;
                // A cancelled touch keeps the offset of the last move; its own position is
                // ignored.
                if (touch->phase == gui::TouchPhase::Ended)
                    if (auto o = drag_offset(touch->position))
                        handle->set_offset(with_axis(axis, handle->offset(), *o));
                end_drag(app);
                cx.prevent_default();
                cx.stop_propagation();
                redraw(w);
                return;
            }
        });

        if (interactive)
            window.input().on_mouse_event([=](const gui::PlatformInput& input, gui::DispatchContext& cx) {
                const auto* down = std::get_if<gui::MouseDownEvent>(&input);
                if (!down || down->button != gui::MouseButton::Left || cx.phase() != gui::DispatchPhase::Bubble
                    || !cx.window() || !cx.window()->input().is_hovered(track_hitbox))
                    return;
                cx.stop_propagation();
                text_selection::consume_press(*cx.app());
                if (contains_point(bar.thumb_hit, down->position)) {
                    start_drag(down->position, *cx.window(), *cx.app());
                    return;
                }
                // A press beside the thumb jumps there without starting a drag, as dragging stays
                // unset. No grip was measured, so half the geometry's length serves as the anchor.
                float anchor = bar.geometry.length / 2;
                if (auto o = offset_from_pointer(bar.geometry, along(axis, down->position), anchor))
                    handle->set_offset(with_axis(axis, handle->offset(), *o));
                redraw(*cx.window());
            });

        window.input().on_mouse_event([=](const gui::PlatformInput& input, gui::DispatchContext& cx) {
            const auto* move = std::get_if<gui::MouseMoveEvent>(&input);
            if (!move || cx.phase() != gui::DispatchPhase::Bubble || !cx.window())
                return;
            gui::Window& w = *cx.window();
            gui::App& app = *cx.app();
            bool changed = false;
            // In Hover mode a hidden bar must still notice the pointer, or it could not be
            // revealed by it.
            bool track_hover = w.input().is_hovered(track_hitbox) && (interactive || mode == ScrollbarShow::Hover);
            if (track_hover) {
                changed = state->track_hovered != axis;
                state->track_hovered = axis;
                // Renewed on every move over the track, so the idle time restarts while the
                // pointer keeps moving there.
                state->last_scrolled_at = app.now();
                bool on_thumb = contains_point(bar.thumb_hit, move->position);
                if (on_thumb && state->thumb_hovered != axis) {
                    state->thumb_hovered = axis;
                    if (state->dragging || opacity > 0)
                        state->last_scrolled_at = app.now();
                    changed = true;
                } else if (!on_thumb && state->thumb_hovered == axis) {
                    state->thumb_hovered.reset();
                    changed = true;
                }
            } else if (state->track_hovered == axis) {
                // Reached only if this bar held the hover, so one bar's listener does not clear
                // the other's.
                state->track_hovered.reset();
                state->last_scrolled_at = app.now();
                changed = true;
            }
            if (state->dragging == axis && move->dragging()) {
                cx.stop_propagation();
                if (auto o = drag_offset(move->position)) {
                    auto next = with_axis(axis, handle->offset(), *o);
                    // An unchanged offset needs neither a write nor a refresh, though a hover
                    // change below may still ask for one.
                    if (next != handle->offset()) {
                        handle->set_offset(next);
                        throttled_refresh(state, redraw, w, app, max_fps);
                        return;
                    }
                }
                if (changed)
                    throttled_refresh(state, redraw, w, app, max_fps);
                return;
            }
            // Outside a drag, hover changes redraw at once, without the frame limit.
            if (changed)
                redraw(w);
        });

        window.input().on_mouse_event([=](const gui::PlatformInput& input, gui::DispatchContext& cx) {
            const auto* up = std::get_if<gui::MouseUpEvent>(&input);
            // There is no hover test, so releasing the button away from the track still ends the
            // drag.
            if (!up || up->button != gui::MouseButton::Left || cx.phase() != gui::DispatchPhase::Bubble
                || state->dragging != axis || !cx.window())
                return;
            if (auto o = drag_offset(up->position))
                handle->set_offset(with_axis(axis, handle->offset(), *o));
            // Ending the drag invalidates a deferred refresh, so the direct redraw that follows is
            // what shows the final offset.
            end_drag(*cx.app());
            redraw(*cx.window());
        });
    }
}

} // namespace ui_base::scrollbar
