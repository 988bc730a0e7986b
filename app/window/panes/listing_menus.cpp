/*
 * Builds the contributed items of a listing row's menu, runs the one that was chosen, and lets a
 * key ask for that menu. An item keeps ids and not pointers, because the listing can change while
 * the menu is open; the run looks the tab, the row and the command up again before it acts. The
 * key handler draws nothing itself: it sets a flag on the listing and notifies the window.
 */
#include "app/window/panes/listing_menus.hpp"

#include "app/panels/listing_state.hpp"
#include "app/window/extensions/extensions.hpp"
#include "app/window/core/window_records.hpp"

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
    if (side > 1 || ostrel.url_prompt_open || ostrel.modal.surface.state.has_value())
        return;
    state::PaneTab* tab = ostrel.panes.panes[side].active_tab();
    panels::ListingState* listing = tab && tab->id == tab_id ? tab->listing_rows() : nullptr;
    if (!listing)
        return;
    // The lookup comes before any change, so a command that is refused leaves the cursor and the
    // active pane as they were.
    auto chosen = panels::contributed_row_command(*listing, row_id, command);
    if (!chosen)
        return;
    // This is the row's index as just looked up, so the cursor lands on the right row even if the
    // rows were reordered since the menu was built.
    listing->cursor = chosen->row;
    ostrel.activate_pane(side, cx);
    send_virtual_panel_row_event(ostrel, tab_id, std::move(chosen->event));
    cx.notify();
}

bool listing_row_menu_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Context<Ostrel>& cx)
{
    const gui::Modifiers& m = keystroke.modifiers;
    bool shift_f10 = keystroke.key == "f10" && m.shift && !m.control && !m.alt && !m.platform;
    bool menu_key = keystroke.key == "menu" && !m.any();
    if (!shift_f10 && !menu_key)
        return false;
    state::PaneTab* tab = ostrel.panes.panes[ostrel.panes.layout.active_pane].active_tab();
    panels::ListingState* listing = tab ? tab->listing_rows() : nullptr;
    // An empty listing stops here too, as cursor 0 is not below size 0; past this test the cursor
    // is a valid index.
    if (!listing || !listing->provider || listing->cursor >= listing->visible.size())
        return false;
    // Extras are looked up by name, so a row with another kind of key ends at the end iterator and
    // the key press is not taken.
    const auto* key = std::get_if<panels::NamedKey>(&listing->visible[listing->cursor].key);
    auto extras = key ? listing->row_extras.find(key->id) : listing->row_extras.end();
    if (extras == listing->row_extras.end() || extras->second.actions.empty())
        return false;
    listing->row_menu_by_key = true;
    cx.notify();
    return true;
}

} // namespace app::window
