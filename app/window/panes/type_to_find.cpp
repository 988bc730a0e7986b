/*
 * Moves the active pane's selection or cursor to the first entry matching the prefix that
 * panels::type_to_find_key builds from the keystroke, and returns true once the key has been
 * consumed.
 */
#include "app/window/panes/type_to_find.hpp"

#include "app/panels/folder_cursor.hpp"
#include "app/panels/listing_state.hpp"
#include "app/panels/location_list.hpp"
#include "app/window/core/window_records.hpp"

namespace app::window {

bool type_to_find_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx)
{
    std::size_t pane = ostrel.panes.layout.active_pane;
    state::PaneTab* tab = ostrel.panes.panes[pane].active_tab();
    if (!tab || (!tab->listing_rows() && !tab->folder_list()))
        return false;
    // Only the panel's own keys: a field or a terminal with the focus types for itself.
    const auto& pane_focus = ostrel.commands.pane_focus[pane];
    // Either focus handle may be unset, so each is tested before it is dereferenced.
    const auto& root_focus = ostrel.commands.root_focus;
    bool panel_focused = (pane_focus && window.input().is_focused(*pane_focus))
        || (root_focus && window.input().is_focused(*root_focus));
    if (!panel_focused)
        return false;
    const gui::Modifiers& m = keystroke.modifiers;
    bool modifier = m.control || m.alt || m.shift || m.platform || m.function;
    // A key without a character goes in as an empty string; an empty result leaves the key to the
    // caller. The state lives on ostrel, so all panes share it.
    auto text = panels::type_to_find_key(ostrel.type_to_find, keystroke.key_char.value_or(std::string()), modifier,
        cx.app().now());
    if (!text)
        return false;
    if (panels::ListingState* listing = tab->listing_rows()) {
        if (auto row = panels::first_listing_row_with_prefix(*listing, *text))
            panels::listing_select(*listing, *row, false, false);
    } else if (panels::FolderView* view = ostrel.pane_folder_view(pane)) {
        if (auto index = panels::first_entry_with_prefix(*view->entries, *text)) {
            // Index and name are set together so both describe the same entry.
            view->cursor = *index;
            view->cursor_name = (*view->entries)[*index].name;
            auto g = ostrel.pane_page_geometry(pane);
            // A geometry of 0 rows by 4 columns is passed as 1 by 4, so neither dimension is ever
            // zero.
            panels::keep_cursor_on_page(*view, { std::max<std::size_t>(1, g.rows), std::max<std::size_t>(1, g.columns),
                g.presentation == state::Presentation::Icons });
            ostrel.refresh_columns(pane, cx);
        }
    }
    // Reached without a match too: the selection stays put, but the key still counts as handled.
    ostrel.redraw_pane(pane, cx);
    return true;
}

} // namespace app::window
