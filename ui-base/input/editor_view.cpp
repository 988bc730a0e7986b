/*
 * Builds the code editor's element tree: a padded root with the text element and the scrollbar
 * element over one shared state. Rendering moves the gutter style out, so a view is used up by one
 * call.
 */
#include "ui-base/input/editor_view.hpp"

#include "ui-base/input/element.hpp"

namespace ui_base::input::editor {

gui::AnyElement Editor::render(gui::Window&, gui::App&) &&
{
    const auto& padding = m_padding;
    return gui::AnyElement(element::text_area_root()
            .padding_top(gui::px(padding.top))
            .padding_right(gui::px(padding.right))
            .padding_bottom(gui::px(padding.bottom))
            .padding_left(gui::px(padding.left))
            .child(gui::AnyElement(element::InputTextElement<kind::EditorMode>(m_state, std::move(m_style))))
            .child(gui::AnyElement(element::EditorScrollbarElement<kind::EditorMode>(m_state))));
}

} // namespace ui_base::input::editor
