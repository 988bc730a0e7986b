// A trigger that toggles floating content: clicking the trigger (or Enter or Space while it
// has focus) opens the content in a Popup beside it; Escape, a click outside, a dismiss
// event or the trigger again close it. Opening moves focus into the content, closing gives
// it back, and nested popovers close from the innermost outwards. The open state lives in a
// PopoverState entity kept under the popover's element id.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "gui/elements/div.hpp"
#include "gui/focus.hpp"
#include "gui/forward.hpp"
#include "gui/input.hpp"
#include "ui-base/overlay/popup.hpp"
#include "ui-base/root/global_state.hpp"

namespace ui_base::popover {

class PopoverState : public gui::EventEmitter<gui::DismissEvent> {
public:
    PopoverState(gui::App& app, gui::WindowId window, bool open);

    // `user`: a change the user made (focus moves now and the open-change callback runs);
    // otherwise the focus move waits until the current update has finished.
    void set_open(bool open, bool user, gui::Context<PopoverState>& cx);
    void toggle(gui::Context<PopoverState>& cx) { set_open(!m_open, true, cx); }
    void dismiss(gui::Context<PopoverState>& cx)
    {
        if (m_open)
            toggle(cx);
    }

    bool is_open() const { return m_open; }
    const gui::FocusHandle& content_focus() const { return m_content_focus; }
    const PopoverToken& token() const { return m_token; }

    std::optional<gui::FocusHandle> initial_focus;
    std::function<void(bool, gui::Window&, gui::App&)> on_open_change;

private:
    void apply_focus(gui::Window& window, std::optional<std::optional<gui::FocusHandle>> restore);

    gui::WindowId m_window;
    gui::Subscription m_dismiss;
    gui::FocusHandle m_content_focus;
    // Outer: something is remembered; inner: the handle, or none when nothing had focus.
    std::optional<std::optional<gui::FocusHandle>> m_remembered;
    PopoverToken m_token;
    bool m_open { false };
};

class Popover : public gui::Styled<Popover> {
public:
    explicit Popover(gui::ElementId id);

    Popover&& trigger(std::function<gui::AnyElement(bool open, gui::Window&, gui::App&)> builder) &&;
    // Runs inside an update of the state, so it can emit the dismiss event.
    Popover&& content(
        std::function<gui::AnyElement(PopoverState&, gui::Window&, gui::Context<PopoverState>&)> builder) &&;
    Popover&& placement(popup::PopupPlacement placement) &&;
    Popover&& offset(float offset) &&;
    Popover&& trigger_button(gui::MouseButton button) &&;
    Popover&& close_on_outside_click(bool close) &&;
    Popover&& default_open(bool open) &&;
    Popover&& open(bool open) &&;
    Popover&& on_open_change(std::function<void(bool, gui::Window&, gui::App&)> callback) &&;
    Popover&& initial_focus(gui::FocusHandle focus) &&;
    Popover&& on_placed(popup::OnPlaced callback) &&;
    gui::StyleRefinement& style() { return m_style; }

    // The state kept under the popover's id in the window being rendered.
    static gui::Entity<PopoverState> state(
        gui::Window& window, gui::App& app, const gui::ElementId& id, bool default_open);

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::ElementId m_id;
    gui::StyleRefinement m_style;
    std::function<gui::AnyElement(bool, gui::Window&, gui::App&)> m_trigger;
    std::function<gui::AnyElement(PopoverState&, gui::Window&, gui::Context<PopoverState>&)> m_content;
    popup::PopupPlacement m_placement { popup::PopupPlacement::BottomStart };
    float m_offset { 4 };
    gui::MouseButton m_trigger_button { gui::MouseButton::Left };
    bool m_close_on_outside_click { true };
    bool m_default_open { false };
    std::optional<bool> m_open;
    std::function<void(bool, gui::Window&, gui::App&)> m_on_open_change;
    std::optional<gui::FocusHandle> m_initial_focus;
    popup::OnPlaced m_on_placed;
};

} // namespace ui_base::popover
