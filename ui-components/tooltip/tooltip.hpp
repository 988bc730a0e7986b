// The tooltip the program's views show: a label, optionally followed by the key binding of an
// action, in a small popup box ("tooltip-popup"). It reaches the screen as the view an element's
// tooltip callback returns, or as the content of a managed tooltip: a trigger registered with
// the window state whose hovering sends show and hide to the window's tooltip overlay, which
// gives delays, instant switching between neighbouring triggers and the motion drawn here.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "gui/action.hpp"
#include "gui/elements/div.hpp"
#include "gui/focus.hpp"
#include "gui/forward.hpp"
#include "gui/input.hpp"
#include "ui-base/overlay/popup.hpp"
#include "ui-base/overlay/tooltip.hpp"

namespace ui_components::root {
class WindowState;
}

namespace ui_components::tooltip {

class Tooltip {
public:
    using ElementBuilder = std::function<gui::AnyElement(gui::Window&, gui::App&)>;
    struct ActionSource {
        gui::Action action;
        std::optional<gui::WeakFocusHandle> focus;
    };

    explicit Tooltip(std::string text);
    Tooltip&& custom_label(ElementBuilder builder) &&;
    // Key caps drawn after the label, as given.
    Tooltip&& key_binding(ElementBuilder key_caps) &&;
    // The binding the window would dispatch `action` with, in `focus`'s key contexts.
    Tooltip&& action(gui::Action action, std::optional<gui::FocusHandle> focus = std::nullopt) &&;
    gui::StyleRefinement& style() { return m_style; }

    // Moves the tooltip into a view entity of its own.
    gui::AnyView build_view(gui::App& app) &&;

    gui::AnyElement render(gui::Window& window, gui::Context<Tooltip>& cx);

private:
    std::variant<std::string, ElementBuilder> m_label;
    std::variant<std::monostate, ElementBuilder, ActionSource> m_keys;
    gui::StyleRefinement m_style;
};

// The text of a binding's first keystroke as key caps show it ("Ctrl+C").
std::string key_caps_text(const gui::KeyBinding& binding);

// What the renderer of one overlay remembers between tooltips: the size of the tooltip shown
// last and the size the current version started from.
struct TooltipMemory {
    bool valid { false };
    std::uint64_t version { 0 };
    std::optional<gui::Size<gui::Pixels>> start {};
    bool measured { false };
    gui::Size<gui::Pixels> measured_size {};
};

// The renderer the window state installs into its tooltip overlay: enter and slide motion, and
// the size moving from the previous tooltip's to the new one's while it slides.
gui::AnyElement render_tooltip(gui::AnyElement content, const ui_base::tooltip::TooltipTransition& transition,
    const std::shared_ptr<TooltipMemory>& memory, gui::Window& window, gui::App& app);
// A renderer with a memory of its own, one per overlay.
ui_base::tooltip::TooltipRenderer tooltip_renderer();

// What a component that shows a managed tooltip keeps: one per trigger, across frames.
struct TooltipRegistration {
    std::string text {};
    // A custom tooltip view; when set it is shown instead of the text.
    std::function<gui::AnyView(gui::Window&, gui::App&)> builder {};
    std::optional<gui::Action> action {};
    std::optional<gui::FocusHandle> focus {};
    ui_base::popup::PopupSide side { ui_base::popup::PopupSide::Top };
    std::optional<gui::Duration> show_delay {};
    gui::MouseButton trigger_button { gui::MouseButton::Left };

    // Kept by the trigger: its bounds of the last prepaint, and whether the pointer is over it.
    gui::Bounds<gui::Pixels> anchor {};
    bool hovered { false };
    // Alive while the trigger is drawn each frame (held in its element state).
    std::weak_ptr<int> lifetime {};
};

// Wraps a trigger element so that its bounds reach `registration` every frame, and hovering
// and pressing it drive the window's tooltip overlay. `id` names the trigger's element state.
gui::AnyElement managed_tooltip(gui::Div trigger, std::string id, std::shared_ptr<TooltipRegistration> registration);

// Hover changes and presses of a managed trigger (the wrapper above calls these).
void trigger_hover_changed(const std::shared_ptr<TooltipRegistration>& registration, bool hovered, gui::Window& window,
    gui::App& app);
void trigger_pressed(const std::shared_ptr<TooltipRegistration>& registration, gui::Window& window, gui::App& app);

// Run before every render of a window with a window state: a current owner whose trigger was
// not drawn any more hides the tooltip at once.
void check_owner(const gui::Entity<root::WindowState>& state, gui::Window& window, gui::App& app);

} // namespace ui_components::tooltip
