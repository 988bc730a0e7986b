/*
 * Each control is a value built by chained setters and consumed by its render, which yields one
 * interactive element for the frame. Both render methods obtain a focus handle, move the box out,
 * refine its style in layers, pass it through finish for focus and accessibility, and then attach
 * mouse and keyboard listeners. What must outlast a frame is kept outside the control: the focus
 * handle in render state under the control's id, the pending Space in window state. The checked
 * value comes from the caller at each render, so a click reports a new value and stores nothing.
 */
#include "ui-base/widgets/controls.hpp"

#include <memory>

#include "gui/context.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/window.hpp"
#include "ui-base/root/render_state.hpp"

namespace ui_base::controls {

namespace {

// A handle supplied by the caller wins. Otherwise one is looked up in render state under the
// control's id, with the lambda supplying it when needed, so ids have to be distinct for controls
// to have separate focus.
gui::FocusHandle focus_of(ControlBase& base, gui::Window& window, gui::App& app)
{
    if (base.focus)
        return *base.focus;
    return *render_state<gui::FocusHandle>(window, base.id, "focus", [&] { return app.focus_handle(); });
}

// A press and a release of the left button over the element.
gui::Interactive::MouseListener clicks(std::function<void(const gui::ClickEvent&, gui::Window&, gui::App&)> handler)
{
    // Shared ownership lets the const lambda change the recognizer, and makes copies of the
    // listener see the same press.
    auto recognizer = std::make_shared<gui::ClickRecognizer>();
    return [recognizer, handler](const gui::PlatformInput& event, bool over, gui::DispatchContext& cx) {
        // The listener acts in one phase only; handling both would feed each press and release to
        // the recognizer twice.
        if (cx.phase() != gui::DispatchPhase::Bubble || !cx.window())
            return;
        if (const auto* down = std::get_if<gui::MouseDownEvent>(&event)) {
            if (over && down->button == gui::MouseButton::Left)
                recognizer->mouse_down(*down);
        } else if (const auto* up = std::get_if<gui::MouseUpEvent>(&event)) {
            // The release is passed on even when the pointer has left the element, with `over`
            // telling the recognizer which case it is. No click comes back without a press
            // recorded above.
            if (auto click = recognizer->mouse_up(*up, over); click && click->is_button(gui::MouseButton::Left)) {
                // Stopped before the handler runs, so a clickable element around this one does not
                // take the same release as its own click.
                cx.stop_propagation();
                handler(*click, *cx.window(), *cx.app());
            }
        }
    };
}

// Wraps the styled box in the order both controls need: focus first, then the accessible node.
// With `participates` false the element tracks no focus at all. `toggled` is empty for a control
// without an on/off state, as Button passes it.
gui::Interactive finish(ControlBase& base, gui::Div box, bool participates, const gui::FocusHandle& focus,
    gui::AccessibleRole default_role, std::optional<gui::Toggled> toggled)
{
    gui::Interactive element = gui::interactive(gui::AnyElement(std::move(box)));
    if (participates) {
        // A copy, because the parameter is const and the setters modify the handle. A disabled
        // control that participates only because it still has the focus is tracked but is no tab
        // stop.
        gui::FocusHandle handle = focus;
        handle.set_tab_index(base.tab_index).set_tab_stop(base.tab_stop && !base.disabled);
        std::move(element).track_focus(handle);
    }
    // With None no accessible node is set up, so the label and toggled state are not announced
    // either. Default takes the caller's `default_role`.
    if (base.role.kind != RoleSetting::Kind::None) {
        auto role = base.role.kind == RoleSetting::Kind::Given ? base.role.role : default_role;
        std::move(element).accessible(role, [label = base.label, toggled](gui::AccessibilityNode& node) {
            node.name = label;
            node.toggled = toggled;
        });
    }
    return element;
}

} // namespace

namespace {

// The control whose Space is down. Kept by the window, not the element: frames between the
// press and the release (an animation, a focus ring) build the element anew.
struct SpacePress {
    // Empty while no Space is pending. A Space pressed on another control overwrites the id, and
    // the first control then ignores the release.
    std::optional<gui::FocusId> control;
};

} // namespace

void keyboard_clicks(gui::Interactive& element, const gui::FocusHandle& focus, KeyboardClick handler)
{
    // Prepaint writes the bounds and the key listener reads them later, so a keyboard click can
    // carry the element's place although no pointer is involved.
    auto bounds = std::make_shared<gui::Bounds<gui::Pixels>>();
    gui::FocusId id = focus.id();
    std::move(element)
        .on_prepaint([bounds](gui::Bounds<gui::Pixels> b, gui::HitboxId, gui::Window&, gui::App&) { *bounds = b; })
        .on_key([bounds, id, handler](const gui::KeyEvent& event, gui::DispatchContext& cx) {
            if (!cx.window())
                return;
            auto& space = cx.window()->window_state<SpacePress>();
            if (const auto* down = std::get_if<gui::KeyDownEvent>(&event)) {
                const auto& k = down->keystroke;
                // Returns before propagation is stopped, so the combination travels on. Only the
                // press is tested: if Shift goes down after Space, releasing Space still clicks.
                if (k.modifiers.any())
                    return;
                if (k.key == "space") {
                    // Repeats of a held Space store the same id again and click nothing.
                    space.control = id;
                    cx.stop_propagation();
                } else if (k.key == "enter") {
                    // Stopped before the repeat test, so repeats are swallowed as well. Enter held
                    // for ten key-down events gives one click, and the other nine reach nobody
                    // further along.
                    cx.stop_propagation();
                    if (!down->is_held)
                        handler(gui::ClickEvent::keyboard(*bounds, k), *cx.window(), *cx.app());
                }
            } else if (const auto* up = std::get_if<gui::KeyUpEvent>(&event)) {
                // A release counts only for the control that saw the press. Space down on A, focus
                // moved to B, Space up on B: the stored id is A's, so B does not click.
                if (up->keystroke.key != "space" || space.control != id)
                    return;
                // Cleared before the handler runs, so one press cannot yield two clicks whatever
                // the handler does.
                space.control.reset();
                cx.stop_propagation();
                handler(gui::ClickEvent::keyboard(*bounds, up->keystroke), *cx.window(), *cx.app());
            }
        });
}

// Defines a setter callable only on an rvalue. It returns the same object as an rvalue, so a chain
// ending in render moves the control along without copying it. `stmt` refers to the argument as
// `value`.
#define CONTROL_SETTER(cls, name, type, stmt)                                                                          \
    cls&& cls::name(type value)&&                                                                                      \
    {                                                                                                                  \
        stmt;                                                                                                          \
        return std::move(*this);                                                                                       \
    }

Button::Button(gui::ElementId id) { m_base.id = std::move(id); }
CONTROL_SETTER(Button, child, gui::AnyElement, m_base.box.child(std::move(value)))
CONTROL_SETTER(Button, hover, gui::StyleRefinement, m_base.box.hover(std::move(value)))
CONTROL_SETTER(Button, active, gui::StyleRefinement, m_base.box.active(std::move(value)))
Button&& Button::group_hover(std::string group, gui::StyleRefinement style) &&
{
    m_base.box.group_hover(std::move(group), std::move(style));
    return std::move(*this);
}
Button&& Button::group_active(std::string group, gui::StyleRefinement style) &&
{
    m_base.box.group_active(std::move(group), std::move(style));
    return std::move(*this);
}
// Repeated style calls add up, the later refining the earlier, whereas disabled_style replaces
// what was set before.
CONTROL_SETTER(Button, style, gui::StyleRefinement, m_base.box.style().refine(value))
CONTROL_SETTER(Button, disabled, bool, m_base.disabled = value)
CONTROL_SETTER(Button, disabled_style, gui::StyleRefinement, m_base.disabled_style = std::move(value))
CONTROL_SETTER(Button, focusable, bool, m_focusable = value)
CONTROL_SETTER(Button, focus_handle, gui::FocusHandle, m_base.focus = std::move(value))
CONTROL_SETTER(Button, tab_index, int, m_base.tab_index = value)
CONTROL_SETTER(Button, tab_stop, bool, m_base.tab_stop = value)
CONTROL_SETTER(Button, label, std::string, m_base.label = std::move(value))
CONTROL_SETTER(Button, role, RoleSetting, m_base.role = value)
CONTROL_SETTER(Button, on_click, OnClick, m_on_click = std::move(value))

Button&& Button::selected(bool selected, gui::StyleRefinement style) &&
{
    // The style is stored even when `selected` is false; render applies it only when the flag is
    // set.
    m_selected = selected;
    m_selected_style = std::move(style);
    return std::move(*this);
}

gui::AnyElement Button::render(gui::Window& window, gui::App& app) &&
{
    gui::FocusHandle focus = focus_of(m_base, window, app);
    bool focused = window.input().is_focused(focus);
    // A button disabled while focused keeps its tracking, so the focus is not pulled away in
    // mid-use; once the focus has moved on, the next render drops it. With m_focusable false the
    // result is false in every case.
    bool participates = m_focusable && (!m_base.disabled || focused);
    gui::Div box = std::move(m_base.box);
    box.id(m_base.id);
    // The order decides conflicts: where both styles set a field, the disabled one wins because it
    // is refined last.
    if (m_selected)
        box.style().refine(m_selected_style);
    if (m_base.disabled)
        box.style().refine(m_base.disabled_style);
    gui::Interactive element
        = finish(m_base, std::move(box), participates, focus, gui::AccessibleRole::Button, std::nullopt);
    if (m_base.disabled)
        // A disabled button swallows its presses, so nothing beneath reacts to them.
        std::move(element).on_mouse([](const gui::PlatformInput& event, bool over, gui::DispatchContext& cx) {
            const auto* down = std::get_if<gui::MouseDownEvent>(&event);
            if (down && over && down->button == gui::MouseButton::Left && cx.phase() == gui::DispatchPhase::Bubble)
                cx.stop_propagation();
        });
    else if (m_on_click) {
        // The mouse listener gets a copy since the handler may be needed again below, where its
        // last use moves it. A button that is not focusable is still clickable by mouse.
        std::move(element).on_mouse(clicks(m_on_click));
        if (participates)
            keyboard_clicks(element, focus, std::move(m_on_click));
    }
    return gui::AnyElement(std::move(element));
}

Checkbox::Checkbox(gui::ElementId id) { m_base.id = std::move(id); }
CONTROL_SETTER(Checkbox, child, gui::AnyElement, m_base.box.child(std::move(value)))
CONTROL_SETTER(Checkbox, style, gui::StyleRefinement, m_base.box.style().refine(value))
CONTROL_SETTER(Checkbox, checked, Checked, m_checked = value)
CONTROL_SETTER(Checkbox, checked_style, gui::StyleRefinement, m_checked_style = std::move(value))
CONTROL_SETTER(Checkbox, indeterminate_style, gui::StyleRefinement, m_indeterminate_style = std::move(value))
CONTROL_SETTER(Checkbox, disabled, bool, m_base.disabled = value)
CONTROL_SETTER(Checkbox, disabled_style, gui::StyleRefinement, m_base.disabled_style = std::move(value))
CONTROL_SETTER(Checkbox, focused_style, gui::StyleRefinement, m_focused_style = std::move(value))
CONTROL_SETTER(Checkbox, focus_handle, gui::FocusHandle, m_base.focus = std::move(value))
CONTROL_SETTER(Checkbox, tab_index, int, m_base.tab_index = value)
CONTROL_SETTER(Checkbox, tab_stop, bool, m_base.tab_stop = value)
CONTROL_SETTER(Checkbox, label, std::string, m_base.label = std::move(value))
CONTROL_SETTER(Checkbox, role, RoleSetting, m_base.role = value)
CONTROL_SETTER(Checkbox, on_click, OnClick, m_on_click = std::move(value))
#undef CONTROL_SETTER

gui::AnyElement Checkbox::render(gui::Window& window, gui::App& app) &&
{
    gui::FocusHandle focus = focus_of(m_base, window, app);
    bool participates = !m_base.disabled || window.input().is_focused(focus);
    gui::Div box = std::move(m_base.box);
    box.id(m_base.id);
    // An unchecked box adds no style of its own. Disabled and then focused styles follow, each
    // overriding the fields it shares with the earlier ones.
    if (m_checked == Checked::Checked)
        box.style().refine(m_checked_style);
    else if (m_checked == Checked::Indeterminate)
        box.style().refine(m_indeterminate_style);
    if (m_base.disabled)
        box.style().refine(m_base.disabled_style);
    // Refined last, so the focus still shows on a checkbox that was disabled while focused.
    if (window.input().is_focused(focus))
        box.style().refine(m_focused_style);
    gui::Toggled toggled = m_checked == Checked::Checked ? gui::Toggled::On
        : m_checked == Checked::Indeterminate            ? gui::Toggled::Mixed
                                                         : gui::Toggled::Off;
    gui::Interactive element
        = finish(m_base, std::move(box), participates, focus, gui::AccessibleRole::Checkbox, toggled);
    if (!m_base.disabled && m_on_click) {
        // Fixed at render: unchecked and indeterminate give true, checked gives false. Until the
        // owner passes the new state and renders again, a second click reports the same value as
        // the first.
        bool next = next_value();
        auto handler = std::move(m_on_click);
        auto click = [handler, next](const gui::ClickEvent& e, gui::Window& w, gui::App& a) { handler(next, e, w, a); };
        std::move(element).on_mouse(clicks(click));
        keyboard_clicks(element, focus, click);
    }
    return gui::AnyElement(std::move(element));
}

// The value and label are captured by copy because the node is filled in by a callback. An
// indeterminate value leaves numeric_value unset, giving a range without a position. The
// percentage is not clamped, so callers keep it between 0 and 100.
gui::AnyElement progress(gui::Div box, ProgressValue value, std::optional<std::string> label)
{
    return gui::AnyElement(
        gui::interactive(gui::AnyElement(std::move(box)))
            .accessible(gui::AccessibleRole::ProgressIndicator, [value, label](gui::AccessibilityNode& node) {
                node.name = label;
                node.min_value = 0;
                node.max_value = 100;
                if (value.kind == ProgressValue::Kind::Determinate)
                    node.numeric_value = static_cast<double>(value.percent);
            }));
}

// Neither part carries a role or label; the box made by progress speaks for the whole indicator.
gui::AnyElement progress_track(gui::Div box) { return gui::AnyElement(std::move(box)); }
gui::AnyElement progress_indicator(gui::Div box) { return gui::AnyElement(std::move(box)); }

} // namespace ui_base::controls
