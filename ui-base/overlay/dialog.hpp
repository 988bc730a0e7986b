// An unstyled, composable modal dialog: `Dialog` (a layer over the whole window that holds
// the content, keeps focus inside it and closes on cancel, confirm or a press on its
// backdrop), `DialogTrigger` (opens a dialog when pressed), `DialogTitle` and `DialogClose`
// (closes the enclosing dialog when clicked). The look (panel, backdrop, close button) comes
// from the owner; the component library's window dialog is the owner in this program.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/focus.hpp"

namespace gui {
class App;
class Window;
} // namespace gui

namespace ui_base::dialog {

enum class OpenChangeReason : std::uint8_t { Trigger, OutsidePress, Cancel, Confirm };

// The press or click a guard is asked about; closes from the keyboard pass a default one.
struct DialogEvent {
    std::optional<gui::Point<gui::Pixels>> position {};
};

using OpenChange = std::function<void(bool open, OpenChangeReason, gui::Window&, gui::App&)>;
using Guard = std::function<bool(const DialogEvent&, gui::Window&, gui::App&)>;
using OnClosed = std::function<void(bool confirmed, gui::Window&, gui::App&)>;
using AfterClose = std::function<void(const DialogEvent&, gui::Window&, gui::App&)>;

// The open state a controlled dialog shares with its triggers and its owner.
class DialogOpenState {
public:
    bool open() const { return m_open; }
    void set_listener(OpenChange listener) { m_listener = std::move(listener); }
    // Stores a changed value, tells the listener and redraws the window.
    void set_open(bool open, OpenChangeReason reason, gui::Window& window, gui::App& app);

private:
    bool m_open { false };
    OpenChange m_listener;
    bool m_calling { false };
};

// The accessibility role code of dialogs (and of the library's popovers).
inline constexpr std::uint8_t dialog_role = 66;

class Dialog : public gui::Styled<Dialog> {
public:
    explicit Dialog(gui::App& app);

    Dialog&& open(bool open) &&;
    Dialog&& open_state(std::shared_ptr<DialogOpenState> state) &&;
    Dialog&& on_open_change(OpenChange callback) &&;
    Dialog&& confirm_guard(Guard guard) &&;
    Dialog&& dismiss_guard(Guard guard) &&;
    Dialog&& on_closed(OnClosed callback) &&;
    Dialog&& after_close(AfterClose callback) &&;
    // Names the host ("dialog-host", index) and the focus trap ("dialog-<index>").
    Dialog&& layer_index(std::uint64_t index) &&;
    // The deferred paint priority; layer index + 10 unless set.
    Dialog&& priority(int priority) &&;
    Dialog&& overlay(gui::AnyElement overlay) &&;
    Dialog&& panel(gui::AnyElement panel) &&;
    Dialog&& child(gui::AnyElement child) &&;
    Dialog&& dead_zone(float pixels) &&;
    Dialog&& keyboard(bool keyboard) &&;
    Dialog&& close_on_outside_press(bool close) &&;
    Dialog&& active(bool active) &&;
    Dialog&& label(std::string label) &&;
    Dialog&& role(std::uint8_t role) &&;

    gui::StyleRefinement& style() { return m_style; }
    const gui::FocusHandle& focus_handle() const { return m_focus; }
    // The owner's handle (the window state keeps one per open dialog).
    void set_focus_handle(gui::FocusHandle focus) { m_focus = std::move(focus); }
    std::uint64_t layer_index_value() const { return m_layer_index; }
    int paint_priority() const { return m_priority.value_or(static_cast<int>(m_layer_index) + 10); }
    bool is_open() const { return m_open_state ? m_open_state->open() : m_open; }

    // The three ways a dialog closes; each asks its guard first.
    void cancel(gui::Window& window, gui::App& app) const;
    void confirm(gui::Window& window, gui::App& app) const;
    // A press on the backdrop at window height `y`: whether the press is swallowed.
    bool backdrop_press(float y, bool primary, gui::Window& window, gui::App& app) const;

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    void close_with(OpenChangeReason reason, bool confirmed, const Guard& guard, gui::Window& window,
        gui::App& app) const;

    gui::StyleRefinement m_style;
    gui::FocusHandle m_focus;
    std::optional<std::string> m_label;
    Guard m_confirm_guard;
    Guard m_dismiss_guard;
    OnClosed m_on_closed;
    AfterClose m_after_close;
    std::uint64_t m_layer_index { 0 };
    std::optional<int> m_priority;
    std::optional<gui::AnyElement> m_overlay;
    std::optional<gui::AnyElement> m_panel;
    std::vector<gui::AnyElement> m_children;
    std::shared_ptr<DialogOpenState> m_open_state;
    OpenChange m_on_open_change;
    float m_dead_zone { 0 };
    bool m_keyboard { true };
    bool m_close_on_outside_press { true };
    bool m_active { true };
    bool m_open { true };
    std::uint8_t m_role { dialog_role };
};

// Closes through the open state when there is one, else through the open-change callback.
void close_dialog(const std::shared_ptr<DialogOpenState>& state, const OpenChange& on_open_change,
    OpenChangeReason reason, gui::Window& window, gui::App& app);

class DialogTrigger {
public:
    DialogTrigger(gui::AnyElement child, std::function<void(gui::Window&, gui::App&)> on_trigger);
    DialogTrigger&& open_state(std::shared_ptr<DialogOpenState> state) &&;
    // What a primary press on the trigger does.
    void trigger(gui::Window& window, gui::App& app) const;
    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::AnyElement m_child;
    std::function<void(gui::Window&, gui::App&)> m_on_trigger;
    std::shared_ptr<DialogOpenState> m_open_state;
};

class DialogTitle : public gui::Styled<DialogTitle> {
public:
    DialogTitle() = default;
    DialogTitle&& child(gui::AnyElement child) &&;
    gui::StyleRefinement& style() { return m_style; }
    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::StyleRefinement m_style;
    std::vector<gui::AnyElement> m_children;
};

class DialogClose : public gui::Styled<DialogClose> {
public:
    using Target = std::shared_ptr<std::optional<gui::FocusHandle>>;
    DialogClose();
    DialogClose&& child(gui::AnyElement child) &&;
    // An element that handles its own click (and dispatches the close itself).
    DialogClose&& custom(gui::AnyElement custom) &&;
    DialogClose&& target(Target target) &&;
    const Target& target() const { return m_target; }
    gui::StyleRefinement& style() { return m_style; }
    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::StyleRefinement m_style;
    std::vector<gui::AnyElement> m_children;
    Target m_target { std::make_shared<std::optional<gui::FocusHandle>>() };
    std::optional<gui::AnyElement> m_custom;
};

// The close dispatch of DialogClose: ui::Cancel from the close control's anchor inside the
// dialog, or from the window's focus without one.
void dispatch_close(const DialogClose::Target& target, gui::Window& window);
// A click (press and release over the element) that runs `dispatch_close`.
gui::Interactive::MouseListener click_to_close(DialogClose::Target target);

} // namespace ui_base::dialog
