/*
 * Listens to a window's pointer input and turns it into text selection while drawing nothing
 * itself. Prepaint finds or creates the window's selection state, binds it and rotates the
 * excluded regions; paint then registers the input listeners anew. The listeners reach the state
 * through a weak handle, and most work in two passes: capture clears or ends old work, bubble
 * starts or extends a selection once the controls have had their turn. The press mark in
 * GlobalState links the passes, because a control sets it in between. Changes to the selection
 * ends are followed by resolve_points inside the same update.
 */
#include "ui-base/selection/selection_element.hpp"

#include "gui/context.hpp"
#include "gui/window.hpp"
#include "ui-base/root/global_state.hpp"
#include "ui-base/selection/text_selection.hpp"

namespace ui_base::text_selection {

namespace {

// The strong handle kept in the element state from frame to frame. Listeners and observers hold
// weak ones, so they do not keep the state alive.
struct Held {
    std::optional<gui::Entity<WindowSelectionState>> state {};
};

// The window selection state that owns the running long press, per window.
struct LongPressOwner {
    // Set when a long press has selected something, empty otherwise. It lives in the window state
    // because the listeners are registered again on each paint and could not remember it
    // themselves.
    std::optional<EntityId> owner {};
};

using Cx = WindowSelectionState::Cx;

// The far edges are exclusive: in a window 400 px wide, x = 399 is inside and x = 400 is not.
bool in_viewport(const gui::Window& window, PointF p)
{
    auto size = window.viewport_size();
    return p.x.value >= 0 && p.y.value >= 0 && p.x < size.width && p.y < size.height;
}

} // namespace

// The mark belongs to the app, not to one window. The capture pass of a left press clears it, so a
// control has to set it after that pass and before the bubble pass of the same press reads it.
void consume_press(gui::App& app)
{
    GlobalState::init(app);
    GlobalState::global(app).set_pointer_taken();
}

// Takes a const app and so cannot create the global state; when there is none yet, the press
// counts as not consumed.
bool press_consumed(const gui::App& app)
{
    const auto* state = app.try_get<GlobalState>();
    return state && state->pointer_taken();
}

void clear_press_consumed(gui::App& app)
{
    GlobalState::init(app);
    GlobalState::global(app).clear_pointer_taken();
}

void mark_touch_start(gui::App& app) { GlobalState::mark_press(app); }

bool touch_began_recently(const gui::App& app) { return GlobalState::pressed_recently(app); }

// An empty node with the default style and no children; the element is there for its prepaint and
// paint.
gui::LayoutId TextSelection::request_layout(gui::Window& window, gui::App&)
{
    return window.request_layout(gui::Style {}, {});
}

void TextSelection::prepaint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app)
{
    GlobalState::init(app);
    // The first frame under this id asks for the window's state and keeps the handle; later frames
    // get the same handle back, so a selection survives redraws.
    auto state = window.with_element_state<Held>(
        window.global_id(), [] { return Held {}; },
        [&](Held& held) {
            if (!held.state)
                held.state = WindowSelectionState::for_window(window, app);
            return *held.state;
        });
    WindowSelectionState::bind_to_window(window, app, state);
    auto weak = state.downgrade();
    state.update(app, [&](WindowSelectionState& s, Cx&) {
        // Prepaint runs every frame, so the observers are added just once; without this test each
        // frame would add another pair.
        if (s.window_subscriptions.empty()) {
            // A change of the window bounds ends the running gesture. The state owns this
            // subscription, so a strong handle in the callback would form a cycle and keep both
            // alive.
            s.window_subscriptions.push_back(window.observe_bounds([weak](gui::Window&, gui::App& app) {
                (void)weak.update(app, [](WindowSelectionState& s, Cx& cx) { s.end_gesture(cx); });
            }));
            // Fires for both directions of the change; only losing activation ends the gesture.
            s.window_subscriptions.push_back(window.observe_activation([weak](gui::Window& w, gui::App& app) {
                if (!w.is_active())
                    (void)weak.update(app, [](WindowSelectionState& s, Cx& cx) { s.end_gesture(cx); });
            }));
        }
        s.element_prepainted = true;
        // The regions gathered since the last prepaint become the previous ones and a new list
        // starts. The second half of the test matters when a region goes away: one frame moves it
        // to the previous list, and the next frame, with nothing new gathered, moves the empty
        // list over it.
        if (!s.excluded_regions.empty() || !s.previous_excluded_regions.empty()) {
            s.previous_excluded_regions = std::move(s.excluded_regions);
            // A moved-from vector has no guaranteed content, so it is emptied explicitly.
            s.excluded_regions.clear();
        }
    });
}

void TextSelection::paint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app)
{
    WindowSelectionState::schedule_after_frame(window, app);
    auto state = WindowSelectionState::lookup(window, app);
    if (!state)
        return;
    auto weak = state->downgrade();
    // A plain id lets the long-press listener compare owners without holding the state.
    EntityId state_id = state->id();

    // Runs `fn(state, cx, window, app)` inside an update of the state, when it still exists.
    auto with_state = [weak](gui::DispatchContext& dcx, auto&& fn) {
        // When the window, the app or the state is gone, `fn` does not run and the caller's locals
        // keep their initial values; `excluded` below then stays false.
        gui::Window* w = dcx.window();
        gui::App* app = dcx.app();
        if (!w || !app)
            return;
        (void)weak.update(*app, [&](WindowSelectionState& s, Cx& cx) { fn(s, cx, *w, *app); });
    };

    // A left press comes by twice. Capture drops the old selection before the controls see the
    // press; bubble starts the new one unless a control has consumed the press meanwhile.
    window.input().on_mouse_event([with_state](const gui::PlatformInput& input, gui::DispatchContext& dcx) {
        const auto* down = std::get_if<gui::MouseDownEvent>(&input);
        if (!down || down->button != gui::MouseButton::Left || !dcx.window() || !dcx.app())
            return;
        gui::Window& w = *dcx.window();
        gui::App& app = *dcx.app();
        if (!in_viewport(w, down->position))
            return;
        bool excluded = false;
        with_state(dcx, [&](WindowSelectionState& s, Cx&, gui::Window& w, gui::App&) {
            excluded = s.hits_excluded_region(w, down->position);
        });
        // Leaves before the clearing below, so a press on a menu row keeps the selection that its
        // Copy needs.
        if (excluded)
            return;
        bool shift = down->modifiers.shift;
        if (dcx.phase() == gui::DispatchPhase::Capture) {
            // Drops a mark left by an earlier press before the controls get this one; otherwise
            // that mark would block it.
            clear_press_consumed(app);
            Notifications notes;
            bool first = false;
            with_state(dcx, [&](WindowSelectionState& s, Cx& cx, gui::Window&, gui::App&) {
                // Clears once per press: a second capture pass finds the flag set, leaves `notes`
                // empty and schedules no reset.
                if (s.cleared_this_press)
                    return;
                s.cleared_this_press = first = true;
                // The argument is true for a single click with shift alone, the press that extends
                // from the earlier anchor instead of starting afresh.
                notes = s.clear_selection(down->click_count == 1 && shift, cx);
            });
            // Run after the update has ended, so that the callbacks do not run inside an update of
            // the state.
            run_notifications(std::move(notes), app);
            if (first)
                w.defer([with_state](gui::Window& w, gui::App& app) {
                    // The event's own dispatch context is gone when the deferred call runs, so it
                    // builds a new one. Resetting the flag here lets the next press clear again.
                    gui::DispatchContext dcx(&w, &app);
                    with_state(dcx, [](WindowSelectionState& s, Cx&, gui::Window&, gui::App&) {
                        s.cleared_this_press = false;
                    });
                });
            return;
        }
        bool consumed = press_consumed(app);
        if (down->click_count == 1) {
            with_state(dcx, [&](WindowSelectionState& s, Cx& cx, gui::Window& w, gui::App&) {
                if (consumed) {
                    // After a press that a control took, a later shift click must not extend from
                    // the older anchor.
                    s.shift_anchor.reset();
                    return;
                }
                s.press_at(w, down->position, shift, false, cx);
                s.resolve_points(cx);
            });
        } else if (down->click_count >= 2 && !consumed) {
            bool recent_touch = touch_began_recently(app);
            with_state(dcx, [&](WindowSelectionState& s, Cx& cx, gui::Window& w, gui::App&) {
                // A double click after a recent touch shows the handles. After a mouse press the
                // range becomes the origin instead, from which a drag with the button still held
                // extends by whole units.
                auto range = s.select_granular_at(down->click_count, w, down->position, false, cx);
                if (recent_touch)
                    s.show_handles(cx);
                else if (range)
                    s.set_granular_origin(std::move(*range), cx);
                s.resolve_points(cx);
            });
        }
    });

    window.input().on_mouse_event([](const gui::PlatformInput& input, gui::DispatchContext& dcx) {
        const auto* touch = std::get_if<gui::TouchEvent>(&input);
        if (touch && dcx.phase() == gui::DispatchPhase::Capture && touch->phase == gui::TouchPhase::Started
            && dcx.app())
            mark_touch_start(*dcx.app());
    });

    // Began selects the word under the finger and takes ownership, Changed extends the selection,
    // and Ended or Cancelled finishes it with handles. Only the state recorded as owner reacts to
    // the later phases.
    window.input().on_mouse_event([with_state, state_id](const gui::PlatformInput& input, gui::DispatchContext& dcx) {
        const auto* press = std::get_if<gui::LongPressEvent>(&input);
        if (!press || dcx.phase() != gui::DispatchPhase::Bubble || !dcx.window() || !dcx.app())
            return;
        gui::Window& w = *dcx.window();
        gui::App& app = *dcx.app();
        auto& owner = w.window_state<LongPressOwner>();
        if (press->phase == gui::GesturePhase::Began) {
            // Another recognizer already has this gesture, so no selection starts.
            if (w.input().gesture_claimed())
                return;
            bool selected = false;
            bool over_text = false;
            // Looks before it changes anything: over blank space or an excluded region `over_text`
            // stays false and the old selection is kept.
            with_state(dcx, [&](WindowSelectionState& s, Cx& cx, gui::Window& w, gui::App&) {
                if (s.hits_excluded_region(w, press->press_position))
                    return;
                over_text = s.point_at(&w, press->press_position, cx).inside_text;
            });
            if (!over_text)
                return;
            clear_press_consumed(app);
            Notifications notes;
            with_state(dcx, [&](WindowSelectionState& s, Cx& cx, gui::Window& w, gui::App&) {
                notes = s.clear_selection(false, cx);
                // A count of 2 selects the same unit as a double click.
                s.select_granular_at(2, w, press->press_position, false, cx);
                selected = s.anchor && s.head;
                s.resolve_points(cx);
            });
            run_notifications(std::move(notes), app);
            // Without both ends there is no owner, so the later phases of this press are ignored
            // and stay free for others.
            if (selected) {
                owner.owner = state_id;
                w.input().claim_gesture();
                dcx.stop_propagation();
            }
            return;
        }
        if (owner.owner != state_id)
            return;
        w.input().claim_gesture();
        dcx.stop_propagation();
        with_state(dcx, [&](WindowSelectionState& s, Cx& cx, gui::Window& w, gui::App&) {
            if (press->phase == gui::GesturePhase::Changed) {
                // Began does not set this flag here, and the wheel listener extends the selection
                // only while it is on.
                s.selecting = true;
                s.drag_to(w, press->position, cx);
            } else {
                // Reached for Ended and Cancelled alike: a cancelled press also keeps its
                // selection and shows handles.
                s.end_gesture(cx);
                s.show_handles(cx);
            }
            s.resolve_points(cx);
        });
        // Ownership ends after the last update, so that the next long press has to earn it again.
        if (press->phase == gui::GesturePhase::Ended || press->phase == gui::GesturePhase::Cancelled)
            owner.owner.reset();
    });

    window.input().on_mouse_event([with_state](const gui::PlatformInput& input, gui::DispatchContext& dcx) {
        const auto* touch = std::get_if<gui::TouchEvent>(&input);
        if (!touch || dcx.phase() != gui::DispatchPhase::Bubble || touch->phase == gui::TouchPhase::Started)
            return;
        with_state(dcx, [&](WindowSelectionState& s, Cx& cx, gui::Window& w, gui::App&) {
            if (!s.dragged_handle)
                return;
            // Stopped only while a handle is dragged; other touches travel on.
            dcx.stop_propagation();
            // Started was filtered out above, so whatever is not a move ends the drag.
            if (touch->phase == gui::TouchPhase::Moved)
                s.move_handle(w, touch->position, cx);
            else
                s.end_handle_drag(cx);
            s.resolve_points(cx);
        });
    });

    // The mouse counterpart of the touch listener above. It does not stop the event, which is why
    // the move listener below checks for a dragged handle itself.
    window.input().on_mouse_event([with_state](const gui::PlatformInput& input, gui::DispatchContext& dcx) {
        if (dcx.phase() != gui::DispatchPhase::Bubble)
            return;
        if (const auto* move = std::get_if<gui::MouseMoveEvent>(&input); move && move->dragging())
            with_state(dcx, [&](WindowSelectionState& s, Cx& cx, gui::Window& w, gui::App&) {
                if (!s.dragged_handle)
                    return;
                s.move_handle(w, move->position, cx);
                s.resolve_points(cx);
            });
    });

    window.input().on_mouse_event([with_state](const gui::PlatformInput& input, gui::DispatchContext& dcx) {
        const auto* up = std::get_if<gui::MouseUpEvent>(&input);
        if (up && up->button == gui::MouseButton::Left && dcx.phase() == gui::DispatchPhase::Bubble)
            with_state(dcx, [](WindowSelectionState& s, Cx& cx, gui::Window&, gui::App&) { s.end_handle_drag(cx); });
    });

    window.input().on_mouse_event([with_state](const gui::PlatformInput& input, gui::DispatchContext& dcx) {
        const auto* move = std::get_if<gui::MouseMoveEvent>(&input);
        if (!move)
            return;
        if (dcx.phase() == gui::DispatchPhase::Capture) {
            // A move with no button held means that the release was not seen here, so a gesture
            // still running is closed.
            if (!move->dragging())
                with_state(dcx, [](WindowSelectionState& s, Cx& cx, gui::Window&, gui::App&) { s.end_gesture(cx); });
            return;
        }
        if (move->dragging())
            with_state(dcx, [&](WindowSelectionState& s, Cx& cx, gui::Window& w, gui::App&) {
                // A dragged handle is moved by its own listener; extending here too would apply
                // one move twice.
                if (!s.selecting || s.dragged_handle)
                    return;
                s.drag_to(w, move->position, cx);
                s.resolve_points(cx);
            });
    });

    window.input().on_mouse_event([with_state](const gui::PlatformInput& input, gui::DispatchContext& dcx) {
        if (std::holds_alternative<gui::MouseExitEvent>(input) && dcx.phase() == gui::DispatchPhase::Capture)
            with_state(dcx, [](WindowSelectionState& s, Cx& cx, gui::Window&, gui::App&) { s.end_gesture(cx); });
    });

    // Ends the gesture for a release of any button, while the handle drag above ends on the left
    // one.
    window.input().on_mouse_event([with_state](const gui::PlatformInput& input, gui::DispatchContext& dcx) {
        if (std::holds_alternative<gui::MouseUpEvent>(input) && dcx.phase() == gui::DispatchPhase::Bubble)
            with_state(dcx, [](WindowSelectionState& s, Cx& cx, gui::Window&, gui::App&) { s.end_gesture(cx); });
    });

    // Capture hides the edit menu while a touch scrolls and brings it back at the end; bubble
    // extends a running selection.
    window.input().on_mouse_event([with_state](const gui::PlatformInput& input, gui::DispatchContext& dcx) {
        const auto* wheel = std::get_if<gui::ScrollWheelEvent>(&input);
        if (!wheel)
            return;
        with_state(dcx, [&](WindowSelectionState& s, Cx& cx, gui::Window& w, gui::App&) {
            if (dcx.phase() == gui::DispatchPhase::Capture) {
                if (!s.handles_visible || s.dragged_handle)
                    return;
                if (wheel->touch_phase == gui::TouchPhase::Started || wheel->touch_phase == gui::TouchPhase::Moved)
                    s.hide_edit_menu(cx);
                else if (wheel->touch_phase == gui::TouchPhase::Ended && !s.edit_menu_visible) {
                    s.edit_menu_visible = true;
                    s.notify_cleared_elements(cx);
                }
                return;
            }
            if (!s.selecting)
                return;
            // The pointer has not moved, but the text under it may have, so the selection is
            // extended to the same window position again.
            PointF p = w.input().mouse_position();
            if (s.dragged_handle)
                p = p + s.handle_grab_offset;
            s.drag_to(w, p, cx);
            s.resolve_points(cx);
        });
    });
}

} // namespace ui_base::text_selection
