// `Editor`: the code editor component. A builder over an editor-mode input state that renders
// as an `Input` in the theme's monospace font (line height 1.5) with the find panel above the
// text while it is open. `setup_editor` gives a fresh state its language: the code editor
// setting, the tree-sitter adapter and the theme's capture styles. The panels of each editor
// live in the window's `InputOverlayRegistry`, keyed by the state.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "gui/styled.hpp"
#include "ui-components/input/editor_popovers.hpp"
#include "ui-components/input/input.hpp"
#include "ui-components/input/search_panel.hpp"

namespace ui_components::input {

using EditorPanel = SearchPanel<ui_base::input::kind::EditorMode>;

// The overlays of every editor: its find panel and its menus and popovers, made on first use
// and dropped with the state.
class InputOverlayRegistry {
public:
    gui::Entity<EditorPanel> search_panel(const gui::Entity<EditorState>& state, gui::Window& window, gui::App& app);
    gui::Entity<EditorPopovers> popovers(const gui::Entity<EditorState>& state, gui::Window& window, gui::App& app);
    std::optional<gui::Entity<EditorPanel>> find(const gui::Entity<EditorState>& state) const;
    std::size_t size() const { return m_overlays.size(); }

private:
    struct Overlays {
        gui::WeakEntity<EditorState> state;
        gui::Entity<EditorPanel> search;
        gui::Entity<EditorPopovers> popovers;
    };
    Overlays& entry(const gui::Entity<EditorState>& state, gui::Window& window, gui::App& app);
    std::map<gui::EntityId, Overlays> m_overlays;
};

// The code editor setting for `language` (none: plain text), its syntax adapter, the theme's
// styles and the find panel's hook.
void setup_editor(EditorState& state, std::optional<std::string> language, gui::Window& window, gui::Context<EditorState>& cx);

class Editor : public gui::Styled<Editor> {
public:
    explicit Editor(gui::Entity<EditorState> state);

    Editor&& size(ComponentSize size) &&;
    Editor&& appearance(bool on) &&;
    Editor&& bordered(bool on) &&;
    Editor&& disabled(bool on = true) &&;
    Editor&& read_only(bool on = true) &&;
    Editor&& placeholder(std::string text) &&;
    Editor&& context_menu_items(Input::MenuItems items) &&;
    // The line numbers' font, size, padding and colours; copied into the editor every frame.
    Editor&& gutter_style(gutter_style::GutterStyle style) &&;
    gui::StyleRefinement& style() { return m_style; }

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::Entity<EditorState> m_state;
    gui::StyleRefinement m_style;
    ComponentSize m_size { ComponentSize::medium() };
    std::optional<std::string> m_placeholder;
    Input::MenuItems m_context_menu_items;
    gutter_style::GutterStyle m_gutter_style;
    bool m_appearance { true };
    bool m_bordered { true };
    bool m_disabled { false };
    bool m_read_only { false };
};

} // namespace ui_components::input
