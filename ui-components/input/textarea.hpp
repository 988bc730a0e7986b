// `Textarea`: the multi-line text area component. It draws nothing of its own: its render
// builds an `Input` over the same text-area state with its settings and renders that, so
// frame, inner paddings, context menu and chips are the Input's. Forms and dialogs use it.
#pragma once

#include <optional>
#include <string>

#include "gui/styled.hpp"
#include "ui-components/input/input.hpp"

namespace ui_components::input {

class Textarea : public gui::Styled<Textarea> {
public:
    explicit Textarea(gui::Entity<TextareaState> state);

    Textarea&& height(gui::Length height) &&;
    Textarea&& size(ComponentSize size) &&;
    Textarea&& placeholder(std::string text) &&;
    Textarea&& accessible_text(std::string text) &&;
    Textarea&& context_menu(menu::MenuBuilder builder) &&;
    Textarea&& context_menu_items(Input::MenuItems items) &&;
    Textarea&& on_mouse_down(Input::MouseDownHandler handler) &&;
    Textarea&& appearance(bool on) &&;
    Textarea&& bordered(bool on) &&;
    Textarea&& disabled(bool on = true) &&;
    Textarea&& read_only(bool on = true) &&;
    // Overrides the role of the text area's node (the multi-line text-input role).
    Textarea&& role(gui::AccessibleRole role) &&;
    gui::StyleRefinement& style() { return m_style; }

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::Entity<TextareaState> m_state;
    gui::StyleRefinement m_style;
    std::optional<gui::Length> m_height;
    ComponentSize m_size { ComponentSize::medium() };
    std::optional<std::string> m_placeholder;
    std::optional<std::string> m_accessible_text;
    std::optional<menu::MenuBuilder> m_context_menu;
    Input::MenuItems m_context_menu_items;
    Input::MouseDownHandler m_on_mouse_down;
    bool m_appearance { true };
    bool m_bordered { true };
    bool m_disabled { false };
    bool m_read_only { false };
    std::optional<gui::AccessibleRole> m_role;
};

} // namespace ui_components::input
