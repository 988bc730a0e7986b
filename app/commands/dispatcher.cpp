/*
 * Takes a command id through a fixed series of stages, each of which may consume it: overlay gate,
 * listing panel movement and marking, availability check, extension runner, registered handlers,
 * and the commands built in here. The helper functions return true for "consumed", which can also
 * mean that nothing changed. Effects reach the window through CommandHost, and the ranged-marking
 * mode it lends out is shared between the dispatcher and move_cursor.
 */
#include "app/commands/dispatcher.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "app/panels/location_list.hpp"
#include "app/panels/navigation.hpp"

namespace app::commands {

namespace {

// Step 1: while an overlay shows only a few ids go on.
bool passes_overlay_gate(const OverlayState& overlay, std::string_view id)
{
    if (!overlay.has_overlay())
        return true;
    if (id == "escape" || id == "quit" || id == "quit-app")
        return true;
    // A queued prompt, or a running operation without an open modal, blocks even the palette; an
    // open modal alone lets it through.
    if (overlay.has_pending_prompt())
        return false;
    if ((id == "left-panel-menu" || id == "right-panel-menu") && overlay.panel_menu_open)
        return true;
    return id == "palette";
}

// Step 2: movement and marking on a listing panel, before the availability check.
bool listing_panel_fast_path(CommandHost& host, std::string_view id)
{
    ListingPanelCursor* panel = host.active_listing_panel();
    if (!panel)
        return false;
    // Left and Right go on to the later stages. A movement without a target row is still consumed,
    // so it can't end in a notice.
    if (auto movement = parse_movement(id)) {
        if (movement->movement == Movement::Left || movement->movement == Movement::Right)
            return false;
        if (auto target = listing_panel_target(movement->movement, panel->cursor(), panel->row_count()))
            panel->move_to(*target, movement->extend && !panel->is_processes());
        host.redraw_active_pane();
        return true;
    }
    if (id == "mark" || id == "mark-next") {
        // An empty panel consumes the id here, before row_count() - 1 could wrap below.
        if (panel->row_count() == 0)
            return true;
        if (!panel->is_processes())
            panel->toggle_current();
        // Moves without extending, so the step down doesn't select a range. In a Processes list
        // this is the whole effect, as the toggle is skipped.
        if (id == "mark-next")
            panel->move_to(std::min(panel->cursor() + 1, panel->row_count() - 1), false);
        host.redraw_active_pane();
        return true;
    }
    if (id == "select-all" && !panel->is_processes()) {
        panel->select_all();
        host.redraw_active_pane();
        return true;
    }
    return false;
}

bool folder_movement(CommandHost& host, std::string_view id)
{
    auto movement = parse_movement(id);
    if (!movement)
        return false;
    panels::FolderView* view = host.active_folder_view();
    panels::LocationList* list = host.active_location_list();
    // Still consumed: the id is a movement, and passing it on would show the "not available yet"
    // notice.
    if (!view || !list)
        return true;
    const PageGeometry page = host.page_geometry();
    const bool columns = page.presentation == Presentation::Columns;
    const bool horizontal = movement->movement == Movement::Left || movement->movement == Movement::Right;
    if (columns && horizontal && !movement->extend) {
        // Left and Right step between the folder columns; Right first opens the folder
        // under the cursor as the next one.
        if (movement->movement == Movement::Right)
            host.refresh_columns();
        // Read after refresh_columns, which may add or drop columns; an earlier count could stop
        // Right short of the folder just opened.
        std::size_t current = list->current;
        std::size_t target = movement->movement == Movement::Left ? (current > 0 ? current - 1 : 0)
                                                                   : std::min(current + 1, list->columns.size() - 1);
        if (target != current) {
            panels::location_list_select(*list, target);
            host.columns_moved();
        } else {
            host.redraw_active_pane();
        }
        return true;
    }
    if (move_cursor(*view, list->id, *movement, page, host.ranged_marking())) {
        // The cursor may now be on another folder, so the next column has to follow it before the
        // redraw.
        if (columns)
            host.refresh_columns();
        host.redraw_active_pane();
    }
    return true;
}

bool folder_marking(CommandHost& host, std::string_view id)
{
    if (id != "mark" && id != "mark-next" && id != "select-all")
        return false;
    panels::FolderView* view = host.active_folder_view();
    if (!view)
        return true;
    // A false result, such as toggling on the parent entry, skips the redraw but still consumes
    // the id.
    bool changed = id == "mark" ? toggle_mark(*view) : id == "mark-next" ? mark_next(*view, host.page_geometry()) : select_all(*view);
    if (changed)
        host.redraw_active_pane();
    return true;
}

// "mark" and "mark-next" are listed because parse_movement rejects both. For ids in this list
// dispatch_command passes over a registered handler at first, so the code here gets its turn.
constexpr std::array<std::string_view, 6> builtin_ids { "navigate-back", "navigate-forward", "mark", "mark-next",
                                                        "select-all", "toggle-keystrokes" };

} // namespace

std::string not_available_message(std::string_view title) { return fmt::format("{} is not available yet.", title); }

bool is_builtin_handled(std::string_view id)
{
    if (parse_movement(id))
        return true;
    for (std::string_view builtin : builtin_ids)
        if (builtin == id)
            return true;
    return false;
}

void dispatch_command(CommandHost& host, const EntryPoints& entry_points, std::string_view id)
{
    if (!passes_overlay_gate(host.overlay(), id))
        return;
    if (!host.overlay().has_overlay() && listing_panel_fast_path(host, id))
        return;
    // One snapshot serves both the check and the reason, so the notice explains the same state
    // that refused the command. Without a reason the refusal is silent.
    const CommandStateSnapshot state = host.snapshot();
    if (!command_enabled(id, state, host.extension_facts())) {
        if (auto reason = unavailable_reason(id, state))
            host.show_notice("Could Not Open File", std::move(*reason));
        return;
    }

    const CommandSpec* row = find_command(id);
    // This returns before the reset below, so an extension command leaves a ranged mark going.
    if (!row) {
        // Extension and manifest commands: the availability check found a runner for them.
        if (entry_points.run_extension)
            entry_points.run_extension(host, id);
        return;
    }
    // Any general command other than a "mark-" movement ends a ranged mark.
    auto movement = parse_movement(id);
    // Without the reset, "mark-down", another command and "mark-down" again would continue the old
    // mode instead of choosing one from the current row.
    if (!movement || !movement->extend)
        host.ranged_marking().mode = MarkMode::None;
    // Media viewers, the Processes panel and the other listings get their ids first
    // (their owners register them under the same ids).
    if (const CommandHandler* handler = entry_points.find(id); handler && !is_builtin_handled(id)) {
        (*handler)(host);
        return;
    }
    if (folder_movement(host, id) || folder_marking(host, id))
        return;
    if (id == "navigate-back" || id == "navigate-forward") {
        auto direction = id == "navigate-back" ? panels::NavigationDirection::Back : panels::NavigationDirection::Forward;
        // A folder tab steps through its own list's history, and the callback lets the host do the
        // actual move. Only without such a list does a registered handler get the id.
        if (panels::LocationList* list = host.active_location_list()) {
            panels::folder_navigation_step(*list, direction, [&](panels::LocationList& l, const panels::PanelLocation& to) {
                host.navigate_columns(l, to);
            });
            host.redraw();
            return;
        }
        // Editor tabs walk the window's navigation ring, which the editor brings.
        if (const CommandHandler* handler = entry_points.find(id))
            (*handler)(host);
        else
            host.show_notice(std::string(not_available_title), not_available_message(row->title));
        return;
    }
    if (id == "toggle-keystrokes") {
        host.keystroke_overlay().toggle();
        host.redraw();
        return;
    }
    if (const CommandHandler* handler = entry_points.find(id)) {
        (*handler)(host);
        return;
    }
    // An enabled table command that nobody carries out ends here, with the title from its table
    // row.
    host.show_notice(std::string(not_available_title), not_available_message(row->title));
}

} // namespace app::commands
