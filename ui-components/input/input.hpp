// `Input`: the styled frame every single-line field and text area of the program is drawn
// through. Built each frame over an input state (ui-base/input) and consumed by its render:
// it pushes its settings into the state, reports the focused input to the window state,
// and draws background, border, focus ring, prefix, the state's text with its token chips,
// and a suffix row with the password eye and the clear button. A right click opens the
// input's context menu. Forms, panels, list search fields and `Textarea` use it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "gui/accessibility.hpp"
#include "gui/element.hpp"
#include "gui/styled.hpp"
#include "ui-base/input/state.hpp"
#include "ui-components/input/input_token.hpp"
#include "ui-components/input/list_popup.hpp"
#include "ui-components/menu/fallback_menu.hpp"
#include "ui-components/size.hpp"

namespace ui_components::input {

namespace gutter_style {
// The code editor's gutter style; the input element that draws the gutter reads it from ui-base.
using GutterStyle = ui_base::input::gutter_style::GutterStyle;
using GutterLength = ui_base::input::gutter_style::GutterLength;
} // namespace gutter_style

using ui_base::input::state::EditorState;
using ui_base::input::state::TextareaState;
using ui_base::input::state::TextInputState;

// The state an `Input` draws: a single-line field, a text area or a code editor.
using InputStateHandle = std::variant<gui::Entity<TextInputState>, gui::Entity<TextareaState>, gui::Entity<EditorState>>;

// Height, text size, paddings and gap of an input frame by component size.
struct InputMetrics {
    gui::Length height;
    gui::Length text_size;
    float padding_x { 0 };
    float padding_y { 0 };
    float gap { 0 };
};
InputMetrics input_metrics(ComponentSize size);

// What the context menu of an input state offers, from its flags and selection.
template <typename M>
menu::InputContextMenuState context_menu_state(const ui_base::input::state::InputBaseState<M>& state);

class Input : public gui::Styled<Input> {
public:
    using MouseDownHandler = std::function<bool(const gui::MouseDownEvent&, gui::Window&, gui::App&)>;
    // Extra items appended to the default context menu.
    using MenuItems = std::function<menu::NativeMenu(menu::NativeMenu, gui::Window&, gui::App&)>;

    explicit Input(InputStateHandle state);
    explicit Input(gui::Entity<TextInputState> state);
    explicit Input(gui::Entity<TextareaState> state);
    explicit Input(gui::Entity<EditorState> state);

    Input&& id(gui::ElementId id) &&;
    Input&& size(ComponentSize size) &&;
    Input&& placeholder(std::string text) &&;
    Input&& accessible_text(std::string text) &&;
    Input&& prefix(gui::AnyElement element) &&;
    Input&& suffix(gui::AnyElement element) &&;
    Input&& appearance(bool on) &&;
    Input&& bordered(bool on) &&;
    Input&& focus_bordered(bool on) &&;
    Input&& cleanable(bool on = true) &&;
    Input&& mask_toggle(bool on = true) &&;
    Input&& disabled(bool on = true) &&;
    Input&& read_only(bool on = true) &&;
    // Replaces the default context menu.
    Input&& context_menu(menu::MenuBuilder builder) &&;
    Input&& context_menu_items(MenuItems items) &&;
    // A press inside an editable input; returning true stops the press there.
    Input&& on_mouse_down(MouseDownHandler handler) &&;
    // Frame height of text areas.
    Input&& height(gui::Length height) &&;
    // Draws the chip of each inline token; unset draws `InputToken` with the token's label.
    Input&& chip_renderer(ChipRenderer renderer) &&;
    // What the field is for, as an accessibility role: PasswordInput marks a secret (its
    // menus offer no Cut or Copy), SearchInput, EmailInput, NumberInput, UrlInput and
    // PhoneInput give the node that role, any other value the plain text-input role.
    Input&& purpose(gui::AccessibleRole purpose) &&;
    // Overrides the role of the input's node whatever the purpose.
    Input&& role(gui::AccessibleRole role) &&;
    // Single-line inputs: choices listed under the input while the user types.
    Input&& list_popup(std::shared_ptr<list_popup::ListPopupDelegate> delegate) &&;
    // Code editors: the line numbers' font, size, padding and colours (unset: the editor's).
    Input&& gutter_style(gutter_style::GutterStyle style) &&;

    gui::StyleRefinement& style() { return m_style; }

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    template <typename M>
    gui::AnyElement render_mode(const gui::Entity<ui_base::input::state::InputBaseState<M>>& state, gui::Window& window,
        gui::App& app);

    InputStateHandle m_state;
    gui::StyleRefinement m_style;
    std::optional<gui::ElementId> m_id;
    ComponentSize m_size { ComponentSize::medium() };
    std::optional<std::string> m_placeholder;
    std::optional<std::string> m_accessible_text;
    std::optional<gui::AnyElement> m_prefix;
    std::optional<gui::AnyElement> m_suffix;
    bool m_appearance { true };
    bool m_bordered { true };
    bool m_focus_bordered { true };
    bool m_cleanable { false };
    bool m_mask_toggle { false };
    bool m_disabled { false };
    bool m_read_only { false };
    std::optional<menu::MenuBuilder> m_context_menu;
    MenuItems m_context_menu_items;
    MouseDownHandler m_on_mouse_down;
    std::optional<gui::Length> m_height;
    ChipRenderer m_chip_renderer;
    std::optional<gui::AccessibleRole> m_purpose;
    std::optional<gui::AccessibleRole> m_role;
    std::shared_ptr<list_popup::ListPopupDelegate> m_list_popup;
    gutter_style::GutterStyle m_gutter_style;
};

// The role of an input's node: the given role, else the text area's, else the purpose's
// (a masked field without a purpose counts as a password).
gui::AccessibleRole input_role(std::optional<gui::AccessibleRole> role, std::optional<gui::AccessibleRole> purpose,
    bool multi_line, bool masked);

} // namespace ui_components::input
