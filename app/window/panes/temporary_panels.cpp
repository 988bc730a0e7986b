/*
 * Keeps lists of references as tabs of the panes, stores named ones as collections in the state
 * database, and draws listing tabs with their mouse and drop handlers. A change alters the tab's
 * rows in place, raises the pane's revision and, for a linked collection, calls save_collection.
 * That writes the entries and passes the rows to sync_collection_tabs, which updates this window
 * at once and the other windows in a deferred call. A failed write unlinks the collection's panels
 * instead. Database access goes through with_database, which has to let go of the workspace before
 * the session is saved.
 */
#include "app/window/extensions/extensions.hpp"
#include "app/window/panes/listing_filters.hpp"
#include "app/window/panes/temporary_panels.hpp"
#include "app/window/panes/listing_menus.hpp"

#include <algorithm>
#include <set>

#include "app/chrome/codicon_text.hpp"
#include "app/chrome/decoration_colors.hpp"
#include "app/panel-view/listing_panel.hpp"
#include "app/window/panes/collections.hpp"
#include "app/window/panes/drops.hpp"
#include "gui/elements/div.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/session_bookkeeping.hpp"
#include "app/state/workspace.hpp"
#include "app/window/core/keys.hpp"
#include "app/chrome/root_layout.hpp"
#include "app/window/core/modal.hpp"
#include "app/state/collections.hpp"
#include "ui-base/root/root.hpp"

namespace app::window {

namespace {

std::vector<state::CollectionEntry> collection_entries(const panels::ListingState& listing)
{
    std::vector<state::CollectionEntry> out;
    for (auto& [location, folder] : panels::temporary_panel_entries(listing))
        out.push_back({ std::move(location), folder });
    return out;
}

// Runs `fn` on the state database; the workspace is held only for that call, so that the
// session saves after it can take it again.
template <typename F>
auto with_database(Ostrel& ostrel, F fn)
{
    auto workspace = ostrel.workspace.borrow_mut();
    return fn(workspace->state_db().db());
}

// True while the URL prompt or a modal is up; temporary_panel_rows adds nothing during that time.
bool overlay_open(const Ostrel& ostrel) { return ostrel.url_prompt_open || ostrel.modal.surface.state.has_value(); }

// Applies the rows to (or with none, unlinks) this window's panels of the collection; true
// when one changed.
bool sync_window(Ostrel& ostrel, std::int64_t collection, const std::optional<std::vector<panels::ListingEntry>>& rows)
{
    bool changed = false;
    for (state::Pane& pane : ostrel.panes.panes)
        for (state::PaneTab& tab : pane.tabs) {
            // An absent collection never equals an id, so this also skips panels that are not
            // linked to anything.
            if (!tab.listing_rows() || tab.listing_rows()->collection != collection)
                continue;
            // Rows replace what the tab holds; without rows the tab loses its link and its title
            // is passed as empty.
            if (rows)
                panels::listing_apply_rows(*tab.listing_rows(), *rows);
            else
                panels::link_temporary_panel(*tab.listing_rows(), std::nullopt, {});
            // Raised once for each linked tab, so a pane with two tabs of the collection goes up
            // by two. The tab the rows came from is linked as well and counts as changed.
            ++pane.revision;
            changed = true;
        }
    return changed;
}

} // namespace

void open_temporary_panel(Ostrel& ostrel, std::size_t side, gui::Context<Ostrel>& cx)
{
    state::PaneTab tab;
    tab.id = ostrel.panes.take_tab_id();
    tab.saved = state::TemporaryTab {};
    tab.content = state::ListingContent { panels::temporary_panel_header() };
    state::Pane& pane = ostrel.panes.panes[side];
    // The new tab goes to the end and is selected by its index: with three tabs already in the
    // pane it becomes index 3.
    pane.tabs.push_back(std::move(tab));
    ostrel.select_tab(side, pane.tabs.size() - 1, cx);
}

// Null when the side has no active tab, when that tab holds no listing, or when the listing is not
// a Temporary Panel. The pointer leads into the tab itself, so fetch it again after tabs were
// opened or closed instead of keeping it.
panels::ListingState* active_temporary_tab(Ostrel& ostrel, std::size_t side)
{
    state::PaneTab* tab = ostrel.panes.panes[side].active_tab();
    if (!tab || !tab->listing_rows() || !panels::is_temporary_panel(*tab->listing_rows()))
        return nullptr;
    return tab->listing_rows();
}

void temporary_panel_rows(Ostrel& ostrel, std::size_t side, const std::vector<panels::Reference>& references,
                          gui::Context<Ostrel>& cx)
{
    panels::ListingState* listing = active_temporary_tab(ostrel, side);
    // While an overlay is open the references are dropped, not queued for later.
    if (overlay_open(ostrel) || !listing)
        return;
    // Only a reported change raises the revision and writes the collection back; the session save
    // and the redraw below happen either way. The result of save_collection can be ignored because
    // it shows its own error and returns at once for a panel without a collection.
    if (panels::add_references(*listing, references)) {
        ++ostrel.panes.panes[side].revision;
        (void)save_collection(ostrel, ostrel.panes.panes[side].active_tab()->id, cx);
    }
    ostrel.save_window_session_logged();
    cx.notify();
}

// The result says whether the side shows a Temporary Panel and the command was therefore taken,
// not whether a reference was removed. The delete commands rely on this to decide whether files
// are to be deleted.
bool remove_selected_references(Ostrel& ostrel, std::size_t side, gui::Context<Ostrel>& cx)
{
    panels::ListingState* listing = active_temporary_tab(ostrel, side);
    if (!listing)
        return false;
    // The selected locations are gathered before the removal starts, since the removal changes the
    // listing they are read from.
    std::vector<panels::PanelLocation> gone;
    for (panels::Reference& reference : panels::selected_references(*listing))
        gone.push_back(std::move(reference.location));
    if (panels::remove_references(*listing, gone)) {
        ++ostrel.panes.panes[side].revision;
        // A failed write-back unlinks the panels and shows why; the references stay removed.
        (void)save_collection(ostrel, ostrel.panes.panes[side].active_tab()->id, cx);
        ostrel.save_window_session_logged();
    }
    cx.notify();
    return true;
}

namespace {

// Changes every Temporary Panel and collection tab by `change`, writes each changed
// collection back once and saves the session.
template <typename Change>
bool change_reference_tabs(Ostrel& ostrel, gui::Context<Ostrel>& cx, Change change)
{
    // Holds one tab id for each changed collection, while the set below holds the collection ids
    // already met. If collection 7 is open in tabs 3 and 5 and both change, only tab 3 is noted;
    // saving it writes the collection once and passes its rows on to tab 5.
    std::vector<std::uint64_t> collections_changed;
    std::set<std::int64_t> collections_seen;
    bool changed = false;
    for (state::Pane& pane : ostrel.panes.panes)
        for (state::PaneTab& tab : pane.tabs) {
            panels::ListingState* listing = tab.listing_rows();
            // Listings linked to a collection take part even when they are not Temporary Panels
            // themselves; other listings are left alone.
            if (!listing || !(panels::is_temporary_panel(*listing) || listing->collection))
                continue;
            // `change` edits the listing in place and must return whether it did, because the
            // revision, the write-back and the session save all hang on that answer.
            if (!change(*listing))
                continue;
            ++pane.revision;
            changed = true;
            if (listing->collection && collections_seen.insert(*listing->collection).second)
                collections_changed.push_back(tab.id);
        }
    // The writes wait until the walk is over: save_collection applies rows to the collection's
    // other tabs, or unlinks them, and doing so earlier would alter tabs that `change` has not yet
    // seen.
    for (std::uint64_t tab : collections_changed)
        (void)save_collection(ostrel, tab, cx);
    if (changed) {
        ostrel.save_window_session_logged();
        cx.notify();
    }
    return changed;
}

} // namespace

bool drop_removed_references(Ostrel& ostrel, const std::vector<std::filesystem::path>& removed, gui::Context<Ostrel>& cx)
{
    return change_reference_tabs(ostrel, cx, [&](panels::ListingState& listing) { return panels::drop_removed_paths(listing, removed); });
}

bool follow_moved_references(Ostrel& ostrel, const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& moves,
                             gui::Context<Ostrel>& cx)
{
    return change_reference_tabs(ostrel, cx, [&](panels::ListingState& listing) {
        bool any = false;
        // The compound assignment does not short-circuit, so each move is applied, in the order
        // given, even after an earlier one has already changed the listing.
        for (const auto& [from, to] : moves)
            any |= panels::follow_moved_path(listing, from, to);
        return any;
    });
}

// Succeeds without writing when the tab is gone or has no collection, so callers may use it on any
// panel after a change. A failure is both shown to the user and returned.
base::Result<void> save_collection(Ostrel& ostrel, std::uint64_t tab_id, gui::Context<Ostrel>& cx)
{
    auto found = ostrel.panes.find_tab(tab_id);
    if (!found)
        return {};
    const state::PaneTab& tab = ostrel.panes.panes[found->first].tabs[found->second];
    if (!tab.listing_rows() || !tab.listing_rows()->collection)
        return {};
    // Copied out before any syncing, because an unlink would clear the id in the tab it is read
    // from.
    std::int64_t collection = *tab.listing_rows()->collection;
    auto entries = collection_entries(*tab.listing_rows());
    auto written = with_database(ostrel, [&](state::Database& db) { return state::update_saved_collection(db, collection, entries); });
    if (!written) {
        // No rows means unlink: the collection's panels in this and the other windows stop being
        // tied to a collection that could not be written.
        sync_collection_tabs(ostrel, collection, std::nullopt, cx);
        ostrel.show_error_string(std::string(state::collection_save_failed_prefix) + written.error().message());
        return written;
    }
    // The rows are taken as a separate list because the sync applies them to every linked tab,
    // including the one they are read from.
    std::vector<panels::ListingEntry> rows = panels::temporary_all_rows(*tab.listing_rows());
    sync_collection_tabs(ostrel, collection, rows, cx);
    return {};
}

void sync_collection_tabs(Ostrel& ostrel, std::int64_t collection, const std::optional<std::vector<panels::ListingEntry>>& rows,
                          gui::Context<Ostrel>& cx)
{
    // The session is saved only if this window has a tab of the collection; the other windows are
    // visited regardless.
    if (sync_window(ostrel, collection, rows)) {
        ostrel.save_window_session_logged();
        cx.notify();
    }
    // The other windows take the rows once this update is over: their window objects are
    // other entities, reached through their roots.
    std::uint64_t self = ostrel.window_id;
    // The call runs after the caller has returned, so it holds its own copies of the collection id
    // and the rows. This window is remembered by its id alone, not by a reference.
    cx.app().defer([self, collection, rows](gui::App& app) {
        for (const gui::WindowHandle& handle : app.windows()) {
            auto root = handle.root<ui_base::root::Root>(app);
            if (!root)
                continue;
            // Windows whose root shows some other kind of view are passed over.
            auto view = root->read(app).view().downcast<Ostrel>();
            if (!view)
                continue;
            view->update(app, [&](Ostrel& other, gui::Context<Ostrel>& c) {
                // This window was synced above and is skipped. A window without a tab of the
                // collection saves and redraws nothing.
                if (other.window_id == self || !sync_window(other, collection, rows))
                    return;
                other.save_window_session_logged();
                c.notify();
            });
        }
    });
}

base::Result<void> save_temporary_collection_as(Ostrel& ostrel, std::string_view typed_name, gui::Context<Ostrel>& cx)
{
    std::size_t side = ostrel.panes.layout.active_pane;
    panels::ListingState* listing = active_temporary_tab(ostrel, side);
    if (!listing)
        return base::fail("Open a temporary panel first");
    auto entries = collection_entries(*listing);
    // A failed save returns from here, before the panel is linked, so the panel keeps the state it
    // had.
    auto saved = TRY(with_database(ostrel, [&](state::Database& db) { return state::save_collection_as(db, typed_name, entries); }));
    // From now on the panel carries the collection's id, so later changes to its references are
    // written back. The title comes from the saved record, not from the typed text.
    panels::link_temporary_panel(*listing, saved.id, saved.name);
    ++ostrel.panes.panes[side].revision;
    ostrel.save_window_session_logged();
    cx.notify();
    return {};
}

base::Result<void> open_collection_panel(Ostrel& ostrel, std::int64_t id, gui::Context<Ostrel>& cx)
{
    // Loading and reading both finish before a tab id is taken, so a failure in either leaves the
    // panes as they were.
    auto stored = TRY(with_database(ostrel, [&](state::Database& db) { return state::load_collection(db, id); }));
    auto entries = TRY(state::read_collection_entries(stored.entries));
    std::vector<std::pair<state::SavedLocation, bool>> pairs;
    for (state::CollectionEntry& entry : entries)
        pairs.emplace_back(std::move(entry.location), entry.folder);
    // A new tab is opened on each call, even if the collection is already shown somewhere; the
    // shared id is what lets sync_collection_tabs keep such tabs alike.
    std::size_t side = ostrel.panes.layout.active_pane;
    state::PaneTab tab;
    tab.id = ostrel.panes.take_tab_id();
    tab.saved = state::NamedCollectionTab { id };
    tab.content = state::ListingContent { panels::temporary_panel_from_saved(pairs, id, stored.name) };
    state::Pane& pane = ostrel.panes.panes[side];
    pane.tabs.push_back(std::move(tab));
    ostrel.select_tab(side, pane.tabs.size() - 1, cx);
    cx.notify();
    return {};
}

base::Result<void> forget_collection(Ostrel& ostrel, std::size_t side, std::string_view typed, gui::Context<Ostrel>& cx)
{
    panels::ListingState* listing = active_temporary_tab(ostrel, side);
    if (!listing || !listing->collection)
        return base::fail("Open a temporary panel first");
    // The id and the name are copied first because the sync at the end unlinks this very panel.
    std::int64_t id = *listing->collection;
    std::string name = listing->title;
    // An error returns before any panel is unlinked. The panel's title is handed over beside the
    // typed text.
    TRY(with_database(ostrel, [&](state::Database& db) { return state::forget_collection(db, id, name, typed); }));
    sync_collection_tabs(ostrel, id, std::nullopt, cx);
    return {};
}

} // namespace app::window

namespace app::window {

// The pane's active tab must exist and hold a listing, since both are dereferenced without a
// check. The handlers built here run long after this call, so they look their tab up again instead
// of keeping the listing.
gui::AnyElement render_listing_tab(Ostrel& ostrel, std::size_t pane, gui::Window& window, gui::Context<Ostrel>& cx)
{
    panels::ListingState& listing = *ostrel.panes.panes[pane].active_tab()->listing_rows();
    // At least one row, because the next step divides by it. With 20 rows and the cursor on row 45
    // the page starts at 45 / 20 * 20 = 40.
    std::size_t rows = std::max<std::size_t>(1, ostrel.pane_page_geometry(pane).rows);
    // The page that holds the cursor.
    std::size_t first = listing.cursor / rows * rows;
    // A weak handle lets a handler that fires after the window's entity is gone do nothing, and
    // does not keep that entity alive.
    auto weak = cx.weak_entity();
    auto with_listing = [weak, pane](gui::App& app, auto fn) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                // The pane may show another tab by the time of the click, so the active tab is
                // fetched anew and a tab without a listing ends the call.
                state::PaneTab* tab = self.panes.panes[pane].active_tab();
                if (!tab || !tab->listing_rows())
                    return;
                // The pane becomes active before `fn` runs, because commands started from a
                // handler act on the active side.
                self.activate_pane(pane, c);
                fn(self, *tab->listing_rows(), c);
                c.notify();
            });
    };
    panel_view::ListingPanelHandlers handlers;
    handlers.press_row = [with_listing](std::size_t, std::size_t row, bool toggle, bool extend, std::uint64_t clicks,
                                        gui::Window& w, gui::App& app) {
        with_listing(app, [&](Ostrel& self, panels::ListingState& state, gui::Context<Ostrel>& c) {
            // The selection comes first so that "open" finds the pressed row under the cursor. The
            // test is for exactly two clicks, so a third quick click selects but does not open
            // again.
            panels::listing_select(state, row, toggle, extend);
            if (clicks == 2)
                run_command(self, "open", w, c);
        });
    };
    handlers.sort = [with_listing](std::size_t, std::size_t column, gui::Window&, gui::App& app) {
        with_listing(app, [&](Ostrel&, panels::ListingState& state, gui::Context<Ostrel>&) {
            panels::listing_sort_by_column(state, column);
        });
    };
    handlers.toggle_column = [with_listing](std::size_t, std::size_t column, gui::Window&, gui::App& app) {
        with_listing(app, [&](Ostrel&, panels::ListingState& state, gui::Context<Ostrel>&) {
            panels::listing_toggle_column(state, column);
        });
    };
    handlers.command = [with_listing](std::size_t side, std::string_view what, gui::Window& w, gui::App& app) {
        std::string id(what);
        with_listing(app, [&](Ostrel& self, panels::ListingState& state, gui::Context<Ostrel>& c) {
            // Ids that concern the listing's own display are handled here, and a listing with a
            // provider gets "refresh" and the prefixed actions as events. Anything else runs as an
            // ordinary command, except "refresh" without a provider, which does nothing.
            if (id == "tree")
                panels::listing_toggle_tree(state);
            else if (id == "columns")
                state.columns_strip_open = !state.columns_strip_open;
            else if (id == "filter")
                open_listing_filter(self, side, w, c);
            else if (id == "forget") {
                self.activate_pane(side, c);
                open_forget_collection_prompt(self, w, c);
            }
            else if (state.provider && (id == "refresh" || id.starts_with(panel_view::guest_action_prefix))) {
                // Stays absent for "refresh"; for an action it holds the id with the prefix cut
                // off.
                std::optional<std::string> action;
                if (id != "refresh")
                    action = id.substr(panel_view::guest_action_prefix.size());
                send_virtual_panel_event(self, self.panes.panes[side].active_tab()->id, action);
            }
            else if (id != "refresh")
                run_command(self, id, w, c);
        });
    };
    handlers.icon_glyph = [](std::string_view icon) -> std::optional<std::string> {
        auto glyph = chrome::codicon_glyph(icon);
        return glyph ? std::optional(std::string(*glyph)) : std::nullopt;
    };
    handlers.row_color = [&app = cx.app()](std::string_view id) { return chrome::decoration_palette_color(id, app); };
    // Only listings with a provider get a row menu. It keeps the tab's id, not its position, so
    // its entries stay tied to the tab they were made for even if tabs are reordered.
    if (listing.provider)
        handlers.row_menu = [weak, tab_id = ostrel.panes.panes[pane].active_tab()->id](
                                ui_components::menu::PopupMenu menu, std::size_t side, const std::string& row_id,
                                const std::vector<std::pair<std::string, std::string>>& commands, gui::Window&,
                                gui::App&) {
            return contributed_command_entries(std::move(menu), weak, row_id, commands, side, tab_id);
        };
    gui::AnyElement body = panel_view::render_listing_panel(pane, listing, listing.columns_strip_open, first, rows, handlers,
        cx.app(), render_listing_filter(ostrel, pane, window, cx));
    listing.row_menu_by_key = false; // the menu opens once
    // Other listings are returned bare and so accept no drops.
    if (!panels::is_temporary_panel(listing))
        return body;
    // Entries and outside files dropped on the panel become references.
    auto drop = [weak, pane](gui::App& app, auto references_of) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                // A drag that yields no references is ignored. They are worked out inside the
                // update, where the window's state can be read. Outside files come wrapped in a
                // present value, so they pass this test even when the list is empty.
                if (auto references = references_of(self))
                    drop_on_temporary_panel(self, pane, *references, c);
            });
    };
    // The pane number is part of the element id, which keeps the drop areas of the two panes apart
    // when both show a Temporary Panel.
    return gui::AnyElement(
        gui::div()
            .id(gui::ElementId("temporary-drop", static_cast<std::int64_t>(pane)))
            .flex_1()
            .min_h(gui::px(0))
            .size_full()
            .child(std::move(body))
            .on_drop<panel_view::FileDrag>([drop](const panel_view::FileDrag& drag, const gui::DropEvent&, gui::Window&, gui::App& app) {
                drop(app, [&](Ostrel& self) { return file_drag_references(self, drag); });
            })
            .on_drop<gui::ExternalPaths>([drop](const gui::ExternalPaths& dropped, const gui::DropEvent&, gui::Window&, gui::App& app) {
                drop(app, [&](Ostrel&) { return std::optional(external_references(dropped.paths)); });
            }));
}

} // namespace app::window
