/*
 * Adds contributed commands to a row's menu and runs the one that is clicked. The panel can change
 * while the menu is open, so an entry keeps just a weak handle and ids, and
 * `run_contributed_listing_action` looks up the tab, the row and the command again at the click.
 * If one of them no longer matches, the click does nothing.
 */
#include "app/window/listing_menus.hpp"

#include "app/panels/listing_state.hpp"
#include "app/window/extensions.hpp"
#include "app/window/ostrel.hpp"

namespace app::window {

ui_components::menu::PopupMenu contributed_command_entries(ui_components::menu::PopupMenu menu,
    gui::WeakEntity<Ostrel> weak, const std::string& row_id,
    const std::vector<std::pair<std::string, std::string>>& commands, std::size_t side, std::uint64_t tab_id)
{
    using ui_components::menu::PopupMenuItem;
    for (const auto& [command, title] : commands) {
        // Through a second value: the builder returns the menu itself, and assigning it to
        // itself would empty it.
        ui_components::menu::PopupMenu next = std::move(menu).item(PopupMenuItem::item(title).on_click(
            [weak, row_id, command, side, tab_id](
                const ui_components::menu::MenuClick&, ui_components::menu::MenuHost&, gui::App& app) {
                // The weak handle keeps an open menu from holding the view alive; a click after
                // the view is gone is dropped.
                if (auto strong = weak.upgrade())
                    strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& cx) {
                        run_contributed_listing_action(self, row_id, command, side, tab_id, cx);
                    });
            }));
        menu = std::move(next);
    }
    return menu;
}

void run_contributed_listing_action(Ostrel& ostrel, std::string_view row_id, std::string_view command,
    std::size_t side, std::uint64_t tab_id, gui::Context<Ostrel>& cx)
{
    // The test of `side` must come before `panes[side]` is indexed: 0 and 1 are the valid sides.
    if (side > 1 || ostrel.url_prompt_open || ostrel.modal.surface.state.has_value())
        return;
    state::PaneTab* tab = ostrel.panes.panes[side].active_tab();
    // A menu opened on tab 7 does nothing once tab 8 is active on that side, even if the new tab
    // has a row with the same id.
    panels::ListingState* listing = tab && tab->id == tab_id ? tab->listing_rows() : nullptr;
    if (!listing)
        return;
    auto chosen = panels::contributed_row_command(*listing, row_id, command);
    if (!chosen)
        return;
    // The row index comes from the fresh lookup, so the cursor lands where the row is now, not
    // where it was when the menu opened.
    listing->cursor = chosen->row;
    ostrel.activate_pane(side, cx);
    send_virtual_panel_row_event(ostrel, tab_id, std::move(chosen->event));
    cx.notify();
}

} // namespace app::window
