/*
 * Connects rows that name a place in a file with the editor showing it. A lookup by path yields an
 * editor id, the id travels in a row's target, and the click listener resolves it again when
 * clicked. Ids rather than pointers are kept, so an editor closed in between is simply not found.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/editor/range_rows.hpp"

#include "app/editor/documents.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "gui/window.hpp"
#include "text/rope_ext.hpp"

namespace app::window {

std::optional<std::uint64_t> open_editor_of(const Ostrel& ostrel, const std::filesystem::path& path)
{
    std::optional<std::uint64_t> read_only;
    for (const auto& [id, document] : ostrel.editors.documents) {
        if (document.member || document.path != path)
            continue;
        if (!document.read_only)
            return id;
        // Keeps the first read-only match but goes on looking, since an editable editor later in
        // the map wins.
        if (!read_only)
            read_only = id;
    }
    return read_only;
}

bool set_editor_cursor(Ostrel& ostrel, std::uint64_t editor, std::uint32_t line, std::uint32_t column, gui::Window& window,
                       gui::Context<Ostrel>& cx)
{
    editor::EditorDocument* document = ostrel.editors.documents.find(editor);
    if (!document)
        return false;
    // The tab comes to the front before the caret moves and focus is taken; the first pane holding
    // the editor wins.
    for (std::size_t pane = 0; pane < ostrel.panes.panes.size(); ++pane) {
        const auto& tabs = ostrel.panes.panes[pane].tabs;
        auto shown = std::find_if(tabs.begin(), tabs.end(), [&](const state::PaneTab& tab) { return tab.editor_id() == editor; });
        if (shown == tabs.end())
            continue;
        ostrel.activate_pane(pane, cx);
        ostrel.select_tab(pane, std::size_t(shown - tabs.begin()), cx);
        break;
    }
    document->view.update(cx.app(), [&](ui_base::input::state::EditorState& s, gui::Context<ui_base::input::state::EditorState>& c) {
        // Clamping accepts stale places: row 500 of a 20-row text lands at its end.
        auto offset = ::text::RopeExt::position_to_offset(
            s.text(), ::text::Position { ::text::rows(line), ::text::utf16(column) }, ::text::PositionRule::Clamp);
        s.move_to(offset.value_or(::text::ByteCount(0)), false, c);
        s.focus(window, c);
    });
    cx.notify();
    return true;
}

std::function<void(const gui::MouseUpEvent&, gui::Window&, gui::App&)> go_to_range(gui::WeakEntity<Ostrel> ostrel, RangeRowTarget target)
{
    // The weak handle lets a listener outlive its window object, and then the click does nothing.
    return [ostrel, target](const gui::MouseUpEvent&, gui::Window& window, gui::App& app) {
        auto strong = ostrel.upgrade();
        if (!strong)
            return;
        strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& cx) {
            (void)set_editor_cursor(self, target.editor, target.line, target.column, window, cx);
        });
    };
}

} // namespace app::window
