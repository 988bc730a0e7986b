// The view of a listing panel (Processes, Temporary Panel, extension panels): the toolbar
// row, the columns strip, the header with its proportional cells and resize handles, the
// rows of the visible range and the status line. It reads a `panels::ListingState` and
// hands every action back through `ListingPanelHandlers`.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "app/panels/listing_state.hpp"
#include "gui/color.hpp"
#include "gui/element.hpp"
#include "gui/elements/div.hpp"
#include "gui/forward.hpp"
#include "ui-components/menu/popup_menu.hpp"

namespace app::panel_view {

// What the panel action buttons of an extension's panel hand to `command`: this prefix and
// the action's id.
inline constexpr std::string_view guest_action_prefix = "guest-action:";

struct ListingPanelHandlers {
    std::function<void(std::size_t pane, std::size_t row, bool toggle, bool extend, std::uint64_t clicks, gui::Window&,
                       gui::App&)>
        press_row;
    std::function<void(std::size_t pane, std::size_t column, gui::Window&, gui::App&)> sort;
    std::function<void(std::size_t pane, std::size_t column, gui::Window&, gui::App&)> toggle_column;
    // "columns", "filter", "refresh", "tree" (the Processes listing), "forget" (a Temporary
    // Panel linked to a saved collection), a built-in action's command, or an extension
    // panel's action (`guest_action_prefix` and its id).
    std::function<void(std::size_t pane, std::string_view what, gui::Window&, gui::App&)> command;
    // An extension row's icon name to its glyph (drawn in the "codicon" family), and its colour
    // id to a colour of the window's palette; none leaves the row plain.
    std::function<std::optional<std::string>(std::string_view icon)> icon_glyph;
    std::function<std::optional<gui::Hsla>(std::string_view color_id)> row_color;
    // The context menu of a row of an extension's panel that contributes commands to it: the
    // builder gets the row's id and the commands (id, title) in their order.
    std::function<ui_components::menu::PopupMenu(ui_components::menu::PopupMenu, std::size_t pane,
        const std::string& row_id, const std::vector<std::pair<std::string, std::string>>& commands, gui::Window&,
        gui::App&)>
        row_menu;
};

// The status line: processes, the Temporary Panel, or an extension panel.
std::string listing_status_text(const panels::ListingState& state);
// A header cell's label: the name, with " ↑" or " ↓" on the sort column.
std::string listing_header_label(const panels::ListingState& state, std::size_t column);

// A button of a listing's bars (the toolbar row, the filter bar): a bordered label that runs
// `run` when clicked.
gui::Div listing_bar_button(std::string id, std::string label, std::function<void(gui::Window&, gui::App&)> run,
                            gui::Hsla border);

gui::AnyElement render_listing_panel(std::size_t pane, const panels::ListingState& state, bool columns_strip_open,
                                     std::size_t first_row, std::size_t row_count, const ListingPanelHandlers& handlers,
                                     gui::App& app, std::optional<gui::AnyElement> filter_bar = std::nullopt);

} // namespace app::panel_view
