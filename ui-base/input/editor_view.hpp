// `editor::Editor`: the code editor's view with a gutter style. The editor-mode state renders
// through it: a root padded by the state's view padding that holds the text element (which
// draws the gutter in the style's font, padding and colours) and the "editor-scrollbar".
// The component library's Input copies its owner's gutter style into the state every frame.
#pragma once

#include "gui/element.hpp"
#include "ui-base/input/gutter_style.hpp"
#include "ui-base/input/state.hpp"

namespace ui_base::input::editor {

class Editor {
public:
    // `padding` is the state's view padding: the state renders through this view from inside
    // its own update, so the view is handed what it cannot read.
    Editor(gui::Entity<state::EditorState> state, gutter_style::GutterStyle style, gui::Edges<float> padding)
        : m_state(std::move(state))
        , m_style(std::move(style))
        , m_padding(padding)
    {
    }

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::Entity<state::EditorState> m_state;
    gutter_style::GutterStyle m_style;
    gui::Edges<float> m_padding;
};

} // namespace ui_base::input::editor
