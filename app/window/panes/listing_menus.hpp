// The context menus of listing rows: the commands an extension contributes to one row of its
// panel, each run as that panel's action for that row alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/context.hpp"
#include "gui/keystroke.hpp"
#include "ui-components/menu/popup_menu.hpp"

namespace app::window {

class Ostrel;

// `menu` with one item per contributed command (id, title), in their order, labelled with the
// title. Each item keeps the window, the row's id, the command, the pane side and the tab.
ui_components::menu::PopupMenu contributed_command_entries(ui_components::menu::PopupMenu menu,
    gui::WeakEntity<Ostrel> weak, const std::string& row_id,
    const std::vector<std::pair<std::string, std::string>>& commands, std::size_t side, std::uint64_t tab_id);

// A contributed command chosen from a row's menu: nothing while an overlay is open, when the
// side no longer shows that tab, when its rows no longer offer the command or hold the row;
// otherwise the row gets the cursor, the pane the focus, and the panel's extension the action
// with that row as the focused and only selected one.
void run_contributed_listing_action(Ostrel& ostrel, std::string_view row_id, std::string_view command,
    std::size_t side, std::uint64_t tab_id, gui::Context<Ostrel>& cx);

// Shift+F10 or the Menu key on a row of an extension's panel that contributes commands opens
// that row's menu, as a right click does; false for every other key and row.
bool listing_row_menu_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Context<Ostrel>& cx);

} // namespace app::window
