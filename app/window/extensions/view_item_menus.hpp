// The row actions of an extension view the window shows (a tree view, shown as its quick
// pick): the commands extensions contribute to "view/item/context" whose when-clauses hold
// with `view` and `focusedView` set to the view's id and `viewItem` to the row's context
// value. The "inline" group is drawn as buttons on the row and the other groups fill the menu
// a right press on the row opens; Shift+F10 or the Menu key opens a menu of every action of
// the active row, with the view's title actions after them. A chosen action runs its command
// in the view's own host, which hands it the row's element.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/hosts/menu_contributions.hpp"
#include "gui/context.hpp"

namespace app::dialogs {
struct SurfaceViewData;
}

namespace app::window {

class Ostrel;

// The "view/item/context" entries for a row of `view` whose context value is `item` (none:
// the row has no context value), in menu order.
std::vector<hosts::MenuEntry> view_item_entries(
    const Ostrel& ostrel, std::string_view view, const std::optional<std::string>& item, const gui::App& app);

// The surface's row actions and row menus for this frame: set while it shows an extension
// view whose rows have actions, cleared otherwise.
void set_view_row_actions(
    dialogs::SurfaceViewData& data, Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// Shift+F10 or the Menu key (the caller checks which key it is): opens the menu of the shown
// view's active row when that row has actions.
bool view_row_menu_key(Ostrel& ostrel, gui::Context<Ostrel>& cx);

} // namespace app::window
