/*
 * Collects the settings of a text area and passes them to an `Input` when it is rendered. The
 * chained setters only store values, so nothing takes effect before render. Render passes size and
 * flags every time but the optional settings only if they were given, which leaves the Input's own
 * defaults in place for the rest. Both the setters and render work on an expiring object: a
 * Textarea is built, configured and rendered once.
 */
#include "ui-components/input/textarea.hpp"

namespace ui_components::input {

Textarea::Textarea(gui::Entity<TextareaState> state)
    : m_state(std::move(state))
{
}

// Each setter returns a reference to the same object, not a new one, so a chain that starts from a
// temporary must be used up within the same full expression.
#define TEXTAREA_SETTER(name, type, member)                                                                             \
    Textarea&& Textarea::name(type value) &&                                                                            \
    {                                                                                                                   \
        member = std::move(value);                                                                                      \
        return std::move(*this);                                                                                        \
    }
TEXTAREA_SETTER(height, gui::Length, m_height)
TEXTAREA_SETTER(size, ComponentSize, m_size)
TEXTAREA_SETTER(placeholder, std::string, m_placeholder)
TEXTAREA_SETTER(accessible_text, std::string, m_accessible_text)
TEXTAREA_SETTER(context_menu, menu::MenuBuilder, m_context_menu)
TEXTAREA_SETTER(context_menu_items, Input::MenuItems, m_context_menu_items)
TEXTAREA_SETTER(on_mouse_down, Input::MouseDownHandler, m_on_mouse_down)
TEXTAREA_SETTER(appearance, bool, m_appearance)
TEXTAREA_SETTER(bordered, bool, m_bordered)
TEXTAREA_SETTER(disabled, bool, m_disabled)
TEXTAREA_SETTER(read_only, bool, m_read_only)
TEXTAREA_SETTER(role, gui::AccessibleRole, m_role)
#undef TEXTAREA_SETTER

gui::AnyElement Textarea::render(gui::Window& window, gui::App& app) &&
{
    Input input = Input(m_state)
                      .size(m_size)
                      .appearance(m_appearance)
                      .bordered(m_bordered)
                      .disabled(m_disabled)
                      .read_only(m_read_only);
    // The cast to an rvalue is needed to call the setter; the returned reference is dropped and
    // `input` itself stays in use.
    if (m_height)
        std::move(input).height(*m_height);
    if (m_placeholder)
        std::move(input).placeholder(*m_placeholder);
    if (m_accessible_text)
        std::move(input).accessible_text(*m_accessible_text);
    if (m_context_menu)
        std::move(input).context_menu(*m_context_menu);
    // Held without an optional, unlike the builder above: an empty value itself means that none
    // was given. The mouse-down handler works the same way.
    if (m_context_menu_items)
        std::move(input).context_menu_items(m_context_menu_items);
    if (m_role)
        std::move(input).role(*m_role);
    if (m_on_mouse_down)
        std::move(input).on_mouse_down(m_on_mouse_down);
    // Last, so that it wins over the frame the Input computes.
    input.style().refine(m_style);
    return std::move(input).render(window, app);
}

} // namespace ui_components::input
