// The window object's panes and tabs as the core keeps them: which pane and tab are active,
// folder navigation and the Columns presentation, the listings asked for again, and the
// members the panes room answers through its hooks (pane_hooks.hpp).
#include <algorithm>

#include "app/panels/folder_cursor.hpp"
#include "app/panels/location_list.hpp"
#include "app/settings/model.hpp"
#include "app/window/core/pane_hooks.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/core/window_records.hpp"
#include "gui/context.hpp"

namespace app::window {

namespace {

// Going through room_hooks has the record filled before it is read. The forwarding members below
// call these member pointers without a null test, so a hook must be set before its member is used.
const PaneHooks& pane_hooks() { return room_hooks<PaneHooks>(); }

} // namespace

gui::AnyElement Ostrel::render(gui::Window& window, gui::Context<Ostrel>& cx)
{
    return (this->*pane_hooks().render)(window, cx);
}

gui::AnyElement Ostrel::render_pane(std::size_t pane, gui::Window& window, gui::Context<Ostrel>& cx)
{
    return (this->*pane_hooks().render_pane)(pane, window, cx);
}

gui::AnyElement Ostrel::render_bottom_bar(gui::Window& window, gui::Context<Ostrel>& cx)
{
    return (this->*pane_hooks().render_bottom_bar)(window, cx);
}

gui::AnyElement Ostrel::render_operation_dialog(gui::Window& window, gui::Context<Ostrel>& cx)
{
    return (this->*pane_hooks().render_operation_dialog)(window, cx);
}

state::PageGeometry Ostrel::pane_page_geometry(std::size_t pane) const { return (this->*pane_hooks().page_geometry)(pane); }

void Ostrel::close_tab_now(std::size_t pane, std::uint64_t tab_id, gui::Context<Ostrel>& cx)
{
    (this->*pane_hooks().close_tab_now)(pane, tab_id, cx);
}

void Ostrel::duplicate_tab(std::uint64_t tab_id, std::size_t pane, std::size_t index, gui::Context<Ostrel>& cx)
{
    (this->*pane_hooks().duplicate_tab)(tab_id, pane, index, cx);
}

void Ostrel::activate_entry(std::size_t pane, gui::Context<Ostrel>& cx) { (this->*pane_hooks().activate_entry)(pane, cx); }

void Ostrel::load_folder_view(std::uint64_t view_id, gui::Context<Ostrel>& cx, ListingErrors errors)
{
    (this->*pane_hooks().load_folder_view)(view_id, cx, errors);
}

state::Presentation Ostrel::pane_presentation(std::size_t pane) const { return panes.layout.presentations[pane]; }

void Ostrel::redraw_pane(std::size_t pane, gui::Context<Ostrel>& cx)
{
    // A pane without a view of its own falls back to redrawing the whole window. The size test
    // comes first so that the lookup stays in range.
    if (pane >= pane_views.size() || !pane_views[pane]) {
        cx.notify();
        return;
    }
    cx.notify(pane_views[pane]->id());
    // The pane's notify renders the window object, which renders the toolbar if it changed.
    if (pane == panes.layout.active_pane)
        toolbar.check_pending = true;
}

void Ostrel::redraw_operation_dialog(gui::Context<Ostrel>& cx)
{
    if (operation_view)
        cx.notify(operation_view->id());
    else
        cx.notify();
}

// Null when the pane has no active tab or that tab holds no folder list. The pane index itself is
// not checked.
panels::LocationList* Ostrel::pane_location_list(std::size_t pane)
{
    state::PaneTab* tab = panes.panes[pane].active_tab();
    return tab ? tab->folder_list() : nullptr;
}

// The result refers into the list, so it must be looked up again once the columns have been moved
// or cleared.
panels::FolderView* Ostrel::pane_folder_view(std::size_t pane)
{
    panels::LocationList* list = pane_location_list(pane);
    return list ? &panels::location_list_current(*list) : nullptr;
}

void Ostrel::activate_pane(std::size_t pane, gui::Context<Ostrel>& cx)
{
    // Panes are 0 and 1; a larger index lands on 1.
    panes.layout.active_pane = std::min<std::size_t>(pane, 1);
    cx.notify();
}

void Ostrel::select_tab(std::size_t pane, std::size_t index, gui::Context<Ostrel>& cx)
{
    state::Pane& p = panes.panes[pane];
    if (p.tabs.empty())
        return;
    ++p.revision;
    // With three tabs, index 7 selects tab 2. The empty check above keeps size() - 1 from wrapping
    // around, and active must be set before the next lookup, which goes through the active tab.
    p.active = std::min(index, p.tabs.size() - 1);
    // The error is matched by its exact wording, so this text must stay equal to the one stored in
    // the view. Selecting such a tab asks for its listing again.
    if (panels::FolderView* view = pane_folder_view(pane); view && view->error == "Archive password required")
        load_folder_view(view->view_id, cx);
    activate_pane(pane, cx);
    save_window_session_logged();
}

void Ostrel::open_folder_tab(std::size_t pane, panels::PanelLocation location, gui::Context<Ostrel>& cx)
{
    state::Pane& p = panes.panes[pane];
    p.tabs.push_back(panes.new_folder_tab(std::move(location)));
    // The id is copied out first, so no reference into the tab is held across the calls below.
    std::uint64_t view_id = p.tabs.back().folder_list()->columns.front().view_id;
    select_tab(pane, p.tabs.size() - 1, cx);
    load_folder_view(view_id, cx);
}

// Takes one of three routes. A pane without a folder list gets a new folder tab; a Columns pane
// that already shows the location just makes that column current; otherwise the list shrinks to
// its current column, which is pointed at the location and listed again.
void Ostrel::navigate_folder(std::size_t pane, panels::PanelLocation location, gui::Context<Ostrel>& cx)
{
    state::Pane& p = panes.panes[pane];
    ++p.revision;
    panes.layout.active_pane = pane;
    panels::LocationList* list = pane_location_list(pane);
    if (!list) {
        p.tabs.push_back(panes.new_folder_tab(std::move(location)));
        p.active = p.tabs.size() - 1;
        load_folder_view(p.tabs.back().folder_list()->columns.front().view_id, cx);
        activate_pane(pane, cx);
        save_window_session_logged();
        return;
    }
    // Recorded while the list still holds the folder being left, before either route below changes
    // it.
    panels::location_list_record_navigation(*list, location);
    if (pane_presentation(pane) == state::Presentation::Columns) {
        // With columns /a, /a/b and /a/b/c, going to /a sets current to 0, keeps all three columns
        // and loads nothing.
        for (std::size_t c = 0; c < list->columns.size(); ++c)
            if (list->columns[c].location == location) {
                list->current = c;
                activate_pane(pane, cx);
                save_window_session_logged();
                return;
            }
    }
    // Leaving the column chain: only the current column stays.
    panels::FolderView current = std::move(panels::location_list_current(*list));
    // The current column was moved out first because clear destroys what is left in the list. Its
    // view_id is kept, so the load below addresses the same view.
    list->columns.clear();
    list->current = 0;
    std::uint64_t view_id = current.view_id;
    // Navigating to the folder already shown skips this reset: cursor, marks and scroll stay, and
    // just the listing is asked for again.
    if (!(current.location == location)) {
        base::Instant now = cx.app().now();
        // The snapshot and the name to return to describe the old location, so both are taken
        // before it is overwritten. Going from /a/b up to /a stores "b" as cursor_name; a move
        // elsewhere clears it.
        panels::take_navigation_snapshot(current, now);
        std::optional<std::string> came_from;
        if (auto parent = current.location.parent(); parent && *parent == location)
            came_from = current.location.file_name();
        current.location = location;
        current.cursor_name = came_from;
        current.top_name.reset();
        current.error.reset();
        // Known again once the new folder is listed.
        current.canonical_path.reset();
        current.marked.clear();
        current.cursor = 0;
        current.top = 0;
        current.wheel_remainder = 0;
        current.icon_scroll = {};
        current.parent_entry = true;
        // An empty list rather than a null pointer, because entries is dereferenced without a test
        // elsewhere. Swapping the pointer leaves the old list intact for whoever still shares it.
        current.entries = std::make_shared<const std::vector<panels::FolderEntry>>();
    }
    // The column goes back into the list before the load, which is given nothing but its id.
    list->columns.push_back(std::move(current));
    load_folder_view(view_id, cx);
    activate_pane(pane, cx);
    save_window_session_logged();
}

void Ostrel::set_pane_presentation(std::size_t pane, state::Presentation presentation, gui::Context<Ostrel>& cx)
{
    panes.layout.presentations[pane] = presentation;
    if (panels::LocationList* list = pane_location_list(pane)) {
        if (presentation == state::Presentation::Columns) {
            if (auto added = panels::open_folder_in_next_column(*list, panes.take_tab_id()))
                load_folder_view(*added, cx);
        } else if (list->columns.size() > 1) {
            // Leaving Columns keeps the current column alone: of three columns with current at 2,
            // the third survives and becomes index 0.
            panels::FolderView current = std::move(panels::location_list_current(*list));
            current.parent_entry = true;
            list->columns.clear();
            list->columns.push_back(std::move(current));
            list->current = 0;
            load_folder_view(list->columns.front().view_id, cx);
        }
        columns_scroll[pane] = 0;
    }
    // Another presentation has another page: a cursor that was on the old page may lie
    // past the new one.
    if (panels::FolderView* view = pane_folder_view(pane); view && !view->entries->empty()) {
        // The new presentation is already stored when the geometry is asked for.
        auto g = pane_page_geometry(pane);
        // Zero sizes are raised to 1, so 0 rows by 4 columns is passed on as 1 by 4.
        panels::keep_cursor_on_page(*view, { std::max<std::size_t>(1, g.rows), std::max<std::size_t>(1, g.columns),
                                             g.presentation == state::Presentation::Icons });
        ++panes.panes[pane].revision;
    }
    activate_pane(pane, cx);
    session.mark_dirty(cx.app().now());
    save_window_session_logged();
}

void Ostrel::refresh_columns(std::size_t pane, gui::Context<Ostrel>& cx)
{
    panels::LocationList* list = pane_location_list(pane);
    if (!list || pane_presentation(pane) != state::Presentation::Columns)
        return;
    if (auto added = panels::open_folder_in_next_column(*list, panes.take_tab_id())) {
        load_folder_view(*added, cx);
        return;
    }
    // On a file or "..", the columns of the folder the cursor left go with it.
    const panels::FolderView& current = panels::location_list_current(*list);
    // The bounds test comes first, so an empty list or a cursor past the end counts as not on a
    // folder.
    bool on_folder = current.cursor < current.entries->size() && (*current.entries)[current.cursor].directory
        && !(*current.entries)[current.cursor].parent;
    // During loading the entries may not be the final ones, so nothing is dropped yet. With
    // current at 0 of three columns, columns 1 and 2 go.
    if (!on_folder && !current.loading && list->current + 1 < list->columns.size())
        list->columns.erase(list->columns.begin() + static_cast<std::ptrdiff_t>(list->current) + 1, list->columns.end());
}

void Ostrel::refresh_all_listings(gui::Context<Ostrel>& cx, ListingErrors errors)
{
    listings.mark_all_stale();
    // The ids are gathered before the first load, so nothing a load does to tabs or columns can
    // disturb the iteration.
    std::vector<std::uint64_t> ids;
    for (const state::Pane& pane : panes.panes)
        for (const state::PaneTab& tab : pane.tabs)
            if (tab.folder_list())
                for (const panels::FolderView& view : tab.folder_list()->columns)
                    ids.push_back(view.view_id);
    for (std::uint64_t id : ids)
        load_folder_view(id, cx, errors);
}

// The id may name a tab or a single folder view, and tabs are tried first. A tab reloads all its
// columns, a view just itself; an unknown id or a tab without a folder list does nothing.
void Ostrel::reload_folder_tab(std::uint64_t id, gui::Context<Ostrel>& cx)
{
    std::vector<std::uint64_t> ids;
    if (auto found = panes.find_tab(id)) {
        const state::PaneTab& tab = panes.panes[found->first].tabs[found->second];
        if (tab.folder_list())
            for (const panels::FolderView& view : tab.folder_list()->columns)
                ids.push_back(view.view_id);
    } else if (panes.find_folder_view(id)) {
        ids.push_back(id);
    }
    for (std::uint64_t view_id : ids)
        load_folder_view(view_id, cx, ListingErrors::Quiet);
}

bool Ostrel::is_restricted(const panels::PanelLocation& location) const
{
    auto path = location.local_path();
    // A location without a local path is never restricted; the trusted folder list is consulted
    // for local paths alone.
    if (!path)
        return false;
    return !app::settings::path_in_folder_list(settings.settings.trusted_folders, *path);
}

void Ostrel::dismiss_oldest_notice(gui::Context<Ostrel>& cx)
{
    if (notices.empty())
        return;
    notices.dismiss(notices.queue().front());
    activate_pane(panes.layout.active_pane, cx);
    cx.notify();
}

} // namespace app::window
