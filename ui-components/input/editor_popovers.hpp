// The code editor's menus and popovers: the completion menu (labels with the typed characters
// marked, the selected item's documentation beside or below), the code-action menu, the
// hover and diagnostic popovers, and the quick button in the margin. They draw what the
// editor state holds (`kind::EditorMode`: the lists, the shown hover, the diagnostic under
// the pointer); the keys reach the state first. The placement rules are plain functions so
// that they can be checked without a window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/elements/div.hpp"
#include "gui/geometry.hpp"
#include "gui/scroll.hpp"
#include "gui/subscription.hpp"
#include "ui-base/input/state.hpp"
#include "ui-components/list/list.hpp"

namespace ui_components::input {

using EditorState = ui_base::input::state::EditorState;

// The completion list's rows as the list component asks for them: read by index from the
// editor's open list when a row comes into view, so that a long list builds only the rows
// shown. The count, the list's revision and its width are copied in on every frame; the
// popovers accept on the list's confirm event (they know the window).
struct CompletionRows {
    gui::WeakEntity<EditorState> state;
    std::size_t count { 0 };
    std::uint64_t generation { 0 };
    std::size_t selected { 0 };
    float width { 0 };

    std::size_t sections_count() const { return count > 0 ? 1 : 0; }
    std::size_t items_count(std::size_t) const { return count; }
    void set_selected_index(std::optional<list::IndexPath> ix) { selected = ix ? ix->row : 0; }
    void confirm(bool) { }
    void cancel() { }
    std::optional<gui::AnyElement> render_item(list::IndexPath ix, bool selected, gui::Window& window, gui::App& app);
    gui::Task<void> perform_search(std::string) { return gui::Task<void>::ready(); }
};
using CompletionListState = list::ListState<CompletionRows>;

// ---- placement ----

// A menu at the caret: 4 px left of it and 4 px below its line, or above the line when it
// does not fit below and there is more room above (never above the window's top).
gui::Point<gui::Pixels> caret_menu_origin(float caret_x, float line_top, float line_height, gui::Size<gui::Pixels> menu, float viewport_height);

// The size limits of a hover or diagnostic popover in a window.
gui::Size<gui::Pixels> range_popover_limits(gui::Size<gui::Pixels> window);
// Above the anchored text when it fits under the top of the editor's view (`view_top`, in
// window coordinates) with 8 px to spare, else below it, so that it never covers what stands
// over the editor (its breadcrumbs, the tabs); from the anchor's left edge unless that passes
// the right edge less 8 px, then right-aligned with the anchor.
gui::Point<gui::Pixels> range_popover_origin(gui::Bounds<gui::Pixels> anchor, gui::Size<gui::Pixels> popover, gui::Size<gui::Pixels> window,
                                             float view_top = 0);

// Whether the completion documentation goes below the list: no room for two panels of width
// `w` and their gaps right of `x`.
bool documentation_below(float window_width, float x, float w);

// The frame every editor popup shares: popover colours, the theme's radius, two soft shadows,
// 0.75 rem text and 0.25 rem padding; it occludes what lies behind it.
gui::Div editor_popover(const char* id, gui::App& app);

// Documentation, hover text and diagnostic messages as formatted text (Markdown) inside a
// popup: 11 px text on no background of its own, blocks 0.5 rem apart, headings from level 4
// on smaller.
gui::AnyElement popover_text(const char* id, std::string text);

// The severity colour of a diagnostic and its popover's background and border.
struct DiagnosticLook {
    gui::Hsla color;
    gui::Hsla background;
    gui::Hsla border;
};
DiagnosticLook diagnostic_look(std::uint8_t severity, gui::App& app);

// The menus and popovers of one editor: a view that follows its state and draws them in
// deferred layers above the editor.
class EditorPopovers {
public:
    EditorPopovers(gui::WeakEntity<EditorState> state, gui::Context<EditorPopovers>& cx);
    gui::AnyElement render(gui::Window& window, gui::Context<EditorPopovers>& cx);

    // The completion list's state, once a list was shown.
    const std::optional<gui::Entity<CompletionListState>>& completion_list() const { return m_completion_list; }

private:
    gui::AnyElement completion_menu(const EditorState& s, gui::Window& window, gui::Context<EditorPopovers>& cx);
    // A click on a row of the list drawn for revision `generation` accepts that row's item.
    void accept_clicked(std::size_t row, std::uint64_t generation, gui::App& app);
    gui::AnyElement code_action_menu(const EditorState& s, gui::Window& window, gui::App& app);
    // The current snippet placeholder's choices under the caret; a press on one picks it.
    gui::AnyElement snippet_choice_list(const EditorState& s, gui::Window& window, gui::App& app);
    std::optional<gui::AnyElement> range_popover(const EditorState& s, const char* id, ::text::ByteRange range, gui::AnyElement body,
        std::optional<gui::StyleRefinement> frame, const gui::ScrollHandle& scroll, gui::Window& window, gui::App& app);

    gui::WeakEntity<EditorState> m_state;
    gui::Subscription m_observing;
    std::optional<gui::Entity<CompletionListState>> m_completion_list;
    gui::Subscription m_list_events;
    gui::WindowId m_window {};
    gui::ScrollHandle m_action_scroll;
    bool m_action_menu_shown { false };
    std::size_t m_action_scrolled_to { 0 };
    gui::ScrollHandle m_hover_scroll;
    std::uint64_t m_hover_marker { 0 };
    gui::ScrollHandle m_diagnostic_scroll;
    std::pair<::text::ByteRange, std::string> m_diagnostic_shown;
};

// The light bulb left of the caret's line while the focused editor's code-action providers
// hold actions for its selection; a click asks for them as Ctrl+. does.
gui::AnyElement quick_button(const gui::Entity<EditorState>& state, gui::Window& window, gui::App& app);

} // namespace ui_components::input
