/*
 * Turns a stored window session into two panes of live tabs and back, edits the order of tabs, and
 * computes how many rows and columns a page holds. Restoring goes tab by tab: restore_tab decides
 * whether a record can come back, then its folder or listing content is built. snapshot walks the
 * tabs the other way and leaves out kinds that are not restored. Tab and column ids come from one
 * counter of the model, so find_folder_view can search both panes by id alone. Edits of a pane can
 * shift positions, so callers should use the index they return.
 */
#include "app/state/pane_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/panels/model.hpp"
#include "app/panels/processes.hpp"
#include "app/panels/selection_inspector.hpp"
#include "app/panels/temporary.hpp"
#include "app/state/collections.hpp"
#include "app/settings/model.hpp"
#include "app/state/collection_store.hpp"
#include "app/state/recovery.hpp"
#include "base/utf8.hpp"

namespace app::state {

// The collection callback keeps a reference to the database, so the environment must not outlive
// it. The log callback may be empty; restore_tab tests it before the call.
RestoreEnvironment restore_environment(Database& db, std::function<void(std::string_view)> log)
{
    RestoreEnvironment env;
    env.folder_exists = [](const SavedLocation& saved) { return panels::from_saved_folder(saved).has_value(); };
    env.file_exists = [](const SavedLocation& saved) { return panels::from_saved_top(saved).has_value(); };
    env.open_collection = [&db](std::int64_t id) { return load_collection(db, id); };
    env.log = std::move(log);
    env.home = app::settings::default_home_folder().string();
    return env;
}

namespace {

// A folder tab's columns: each must still exist and lie in the column before it.
std::optional<DirectoryTab> restore_directory(const DirectoryTab& saved, const RestoreEnvironment& env,
                                              std::size_t& restored_columns)
{
    DirectoryTab tab = saved;
    tab.columns.clear();
    std::optional<panels::PanelLocation> previous;
    // Stops at the first column that breaks the chain and drops those after it. For /a, /a/b, /x
    // the parent of /x is not /a/b, so two columns remain.
    for (const SavedColumn& column : saved.columns) {
        auto location = panels::from_saved_folder(column.path);
        if (!location || !env.folder_exists(column.path))
            break;
        if (previous) {
            auto parent = location->parent();
            if (!parent || !(*parent == *previous))
                break;
        }
        tab.columns.push_back(column);
        previous = std::move(location);
    }
    // The caller takes this many view ids from the window's counter, one for each restored column.
    restored_columns = tab.columns.size();
    if (!tab.columns.empty()) {
        // The current column: the last restored one equal to the tab's own location.
        bool found = false;
        for (const SavedColumn& column : tab.columns)
            found = found || column.path == saved.path;
        // The tab's own folder was among the dropped columns, so the deepest remaining one becomes
        // current. If /a/b/c is gone from /a, /a/b, /a/b/c, the tab moves to /a/b.
        if (!found)
            tab.path = tab.columns.back().path;
        return tab;
    }
    // No column came back, or none was saved. The tab can still open as a single folder at its own
    // path.
    if (!env.folder_exists(saved.path))
        return std::nullopt;
    return tab;
}

// The live columns of a restored folder tab, each with a view id of the window's counter.
std::optional<panels::LocationList> live_folder(const DirectoryTab& tab, const std::vector<std::uint64_t>& column_ids,
                                                std::uint64_t list_id, std::uint64_t single_view_id)
{
    // The views start without their entries and are marked as loading. The remembered names stay
    // on each view, so cursor and scroll position can be found again by name rather than by index.
    panels::LocationList list;
    list.id = list_id;
    if (tab.columns.empty()) {
        auto location = panels::from_saved_folder(tab.path);
        if (!location)
            return std::nullopt;
        list.columns.push_back(panels::FolderView { std::move(*location), single_view_id });
        list.columns.back().loading = true;
        return list;
    }
    for (std::size_t c = 0; c < tab.columns.size(); ++c) {
        const SavedColumn& column = tab.columns[c];
        auto location = panels::from_saved_folder(column.path);
        if (!location)
            break;
        panels::FolderView view { std::move(*location), c < column_ids.size() ? column_ids[c] : single_view_id };
        view.cursor_name = column.cursor;
        view.top_name = column.first;
        view.sort = static_cast<panels::SortKey>(column.sort);
        // The first column alone gets the parent entry; in the later ones the parent is the column
        // before.
        view.parent_entry = c == 0;
        view.loading = true;
        // The size before the push is the index this view is about to get. If several columns
        // match, the last one wins.
        if (column.path == tab.path)
            list.current = list.columns.size();
        list.columns.push_back(std::move(view));
    }
    if (list.columns.empty())
        return std::nullopt;
    list.current = std::min(list.current, list.columns.size() - 1);
    return list;
}

// Gives none for an index past the end, which includes index 0 of an empty folder.
std::optional<std::string> name_at(const panels::FolderView& view, std::size_t index)
{
    if (index < view.entries->size())
        return (*view.entries)[index].name;
    return std::nullopt;
}

// A session holds text: a folder whose local path is not UTF-8 is saved as its nearest
// ancestor that is, so that one odd folder name never keeps the whole session from saving.
bool saveable(const panels::PanelLocation& location)
{
    // A location without a root local path passes, as there is no local path text to check.
    auto root = location.root_local_path();
    return !root || base::utf8::is_valid(root->native());
}

panels::PanelLocation saveable_ancestor(panels::PanelLocation location)
{
    // Climbs one parent at a time. A location that runs out of parents before its path is valid
    // text is replaced by the root folder.
    while (!saveable(location)) {
        auto parent = location.parent();
        if (!parent)
            return panels::PanelLocation::local("/");
        location = std::move(*parent);
    }
    return location;
}

// The saved form of a live folder tab: every column with the names under its cursor and
// at its top, so that the next start lands on the same entries. A single column with
// nothing to remember is saved as the folder alone.
DirectoryTab saved_folder(const panels::LocationList& list, const DirectoryTab& before)
{
    DirectoryTab tab;
    tab.scroll_x = before.scroll_x;
    const panels::FolderView& current = panels::location_list_current(list);
    // With the current folder not representable, only its nearest saveable ancestor is stored,
    // without columns, cursor names or sort order.
    if (!saveable(current.location)) {
        tab.path = panels::to_saved(saveable_ancestor(current.location));
        return tab;
    }
    tab.path = panels::to_saved(current.location);
    if (list.columns.size() == 1 && !current.cursor_name && !current.top_name && current.cursor == 0
        && current.top == 0 && current.sort == panels::SortKey::Name)
        return tab;
    for (const panels::FolderView& view : list.columns) {
        // Columns after this one are left out too, because restoring accepts only an unbroken
        // chain of parents.
        if (!saveable(view.location))
            break;
        SavedColumn column;
        column.path = panels::to_saved(view.location);
        // A column still loading keeps the names it was restored with.
        column.cursor = view.cursor_name ? view.cursor_name : name_at(view, view.cursor);
        column.first = view.top_name ? view.top_name : name_at(view, view.top);
        // The sort key is carried by its numeric value here and in live_folder, so the two
        // enumerations must keep the same order.
        column.sort = static_cast<ColumnSort>(view.sort);
        tab.columns.push_back(std::move(column));
    }
    return tab;
}

// A Temporary Panel linked to a collection comes back as that collection; an unlinked one
// keeps its references.
SavedTab saved_temporary(const panels::ListingState& listing)
{
    // Tested before the collection link and the references, so a process listing is stored as a
    // bare marker and not as a list of entries.
    if (listing.is_processes())
        return ProcessesTab {};
    if (listing.collection)
        return NamedCollectionTab { *listing.collection };
    return TemporaryTab { panels::temporary_panel_entries(listing) };
}

// Gives the record to keep, or none when the tab cannot come back. columns is set above zero only
// for a folder tab with restored columns, and listing is filled only for collections, temporary
// panels and processes. Both are handed back through references for PaneModel::restore to build
// the content from.
std::optional<SavedTab> restore_tab(const SavedTab& saved, const RestoreEnvironment& env, std::size_t& columns,
                                    std::optional<panels::ListingState>& listing)
{
    columns = 0;
    return std::visit(
        [&](const auto& tab) -> std::optional<SavedTab> {
            using T = std::decay_t<decltype(tab)>;
            if constexpr (std::is_same_v<T, WebviewTab>) {
                // A page may belong to a folder or to a file, so either kind of location is enough
                // to keep it.
                if (!env.folder_exists(tab.path) && !env.file_exists(tab.path))
                    return std::nullopt;
                return tab;
            } else if constexpr (std::is_same_v<T, NamedCollectionTab>) {
                auto opened = env.open_collection(tab.id);
                // Joins a failed load and unreadable entries into one result, so both are logged
                // and drop the tab in the same way. Once entries holds a value, opened does too,
                // which the use of its name below relies on.
                auto entries = opened ? read_collection_entries(opened->entries)
                                      : base::Result<std::vector<CollectionEntry>>(base::fail(opened.error()));
                if (!entries) {
                    if (env.log)
                        env.log("Panel storage: " + entries.error().chain());
                    return std::nullopt;
                }
                std::vector<std::pair<SavedLocation, bool>> pairs;
                for (CollectionEntry& entry : *entries)
                    pairs.emplace_back(std::move(entry.location), entry.folder);
                listing = panels::temporary_panel_from_saved(pairs, tab.id, opened->name);
                return tab;
            } else if constexpr (std::is_same_v<T, TemporaryTab>) {
                listing = panels::temporary_panel_from_saved(tab.entries, std::nullopt, {});
                return tab;
            } else if constexpr (std::is_same_v<T, ProcessesTab>) {
                listing = panels::new_processes_listing();
                return tab;
            } else if constexpr (std::is_same_v<T, DirectoryTab>) {
                auto restored = restore_directory(tab, env, columns);
                if (!restored)
                    return std::nullopt;
                return *restored;
            } else if constexpr (std::is_same_v<T, FileTab>) {
                if (!env.file_exists(tab.path))
                    return std::nullopt;
                return tab;
            } else {
                // Drafts keep their unsaved text; processes and temporary tabs need nothing.
                return tab;
            }
        },
        saved);
}

} // namespace

// Rebuilds each pane in the saved order and leaves every pane with at least one tab. Tabs that
// cannot come back are skipped before an id is taken for them.
PaneModel PaneModel::restore(const WindowSession& session, const RestoreEnvironment& env)
{
    PaneModel model;
    model.layout = clamp_layout(session.layout);
    for (std::size_t p = 0; p < 2; ++p) {
        const SavedPane& saved = session.panes[p];
        Pane& pane = model.panes[p];
        std::optional<std::size_t> active;
        for (std::size_t i = 0; i < saved.tabs.size(); ++i) {
            std::size_t columns = 0;
            std::optional<panels::ListingState> listing;
            auto restored = restore_tab(saved.tabs[i], env, columns, listing);
            if (!restored)
                continue;
            PaneTab tab { model.take_tab_id(), std::move(*restored), {}, false };
            for (std::size_t c = 0; c < columns; ++c)
                tab.column_ids.push_back(model.take_tab_id());
            // A folder tab's list and its single view share the tab's id.
            auto* directory = std::get_if<DirectoryTab>(&tab.saved);
            auto folder = directory ? live_folder(*directory, tab.column_ids, tab.id, tab.id) : std::nullopt;
            if (folder)
                tab.content = FolderContent { std::move(*folder) };
            else if (listing)
                tab.content = ListingContent { std::move(*listing) };
            // Follows the last restored tab at or before the saved active one. With A, B, C, D
            // saved and C active, losing C makes B active at index 1. If no tab up to the active
            // one survives, the first tab is used.
            if (i <= saved.active)
                active = pane.tabs.size();
            pane.tabs.push_back(std::move(tab));
        }
        // The rest of the model works with an active tab, so a pane that lost all its tabs opens
        // the home folder, or the root when no home is known.
        if (pane.tabs.empty()) {
            DirectoryTab home;
            home.path = SavedLocation::local_path(env.home.empty() ? "/" : env.home);
            PaneTab tab { model.take_tab_id(), home, {}, false };
            if (auto folder = live_folder(home, {}, tab.id, tab.id))
                tab.content = FolderContent { std::move(*folder) };
            pane.tabs.push_back(std::move(tab));
            active = 0;
        }
        pane.active = active.value_or(0);
    }
    return model;
}

std::optional<SavedLocation> pane_location(const Pane& pane)
{
    const PaneTab* tab = pane.active_tab();
    if (!tab)
        return std::nullopt;
    // The live list is asked first, so the answer is the column the user is in and not the path in
    // the tab's saved record.
    if (const auto* folder = tab->folder_list())
        return panels::to_saved(panels::location_list_current(*folder).location);
    if (auto* dir = std::get_if<DirectoryTab>(&tab->saved))
        return dir->path;
    if (auto* file = std::get_if<FileTab>(&tab->saved))
        return file->path;
    return std::nullopt;
}

namespace {

// Recognizes a document by its URI scheme; a local path is never untitled, whatever its name.
bool untitled_location(const SavedLocation& location)
{
    const auto* provider = std::get_if<SavedLocation::Provider>(&location.value);
    return provider && provider->uri.starts_with("untitled:");
}

} // namespace

// Builds the stored form from the live panes without changing them. Whether a tab is kept depends
// on the kind of its content first and on its saved record second.
WindowSession PaneModel::snapshot(std::uint64_t window_id, std::optional<WindowPlacement> placement) const
{
    WindowSession session;
    session.id = window_id;
    for (std::size_t p = 0; p < 2; ++p) {
        std::vector<LiveTab> live;
        std::size_t active = 0;
        for (std::size_t i = 0; i < panes[p].tabs.size(); ++i) {
            // Folder content must go with a DirectoryTab record, since the std::get in the visit
            // below throws on any other kind.
            const PaneTab& tab = panes[p].tabs[i];
            // Settings pages and results are opened again when wanted, never restored.
            std::optional<SavedTab> saved = std::visit(
                [&](const auto& content) -> std::optional<SavedTab> {
                    using Kind = std::decay_t<decltype(content)>;
                    if constexpr (std::is_same_v<Kind, ViewerContent>) {
                        // A viewer comes back as its file record; a quick view follows a cursor of the moment.
                        if (tab.preview_source || !std::holds_alternative<FileTab>(tab.saved))
                            return std::nullopt;
                        return tab.saved;
                    } else if constexpr (std::is_same_v<Kind, SettingsContent> || std::is_same_v<Kind, ResultsContent>
                                  || std::is_same_v<Kind, SourceControlContent>
                                  || std::is_same_v<Kind, GitComparisonContent>
                                  || std::is_same_v<Kind, TextDocumentContent>
                                  || std::is_same_v<Kind, PreviewContent>)
                        return std::nullopt;
                    else if constexpr (std::is_same_v<Kind, WebviewContent>) {
                        // A page comes back only through the extension that can restore it.
                        const auto* webview = std::get_if<WebviewTab>(&tab.saved);
                        if (!webview || webview->owner.empty())
                            return std::nullopt;
                        return tab.saved;
                    } else if constexpr (std::is_same_v<Kind, FolderContent>)
                        return saved_folder(content.list, std::get<DirectoryTab>(tab.saved));
                    else if constexpr (std::is_same_v<Kind, ListingContent>) {
                        // An extension's panel is asked for again when wanted; the inspector
                        // shows a selection of the moment.
                        if (content.rows.provider || panels::is_selection_inspector(content.rows))
                            return std::nullopt;
                        return panels::is_temporary_panel(content.rows) ? saved_temporary(content.rows) : tab.saved;
                    }
                    else if (const auto* file = std::get_if<FileTab>(&tab.saved); file && untitled_location(file->path))
                        return std::nullopt; // an untitled document without a draft has nothing to keep
                    else
                        return tab.saved; // the editor's draft or file record stays as the window wrote it
                },
                tab.content);
            if (!saved)
                continue;
            // The same rule as in restore, applied to kept tabs. With a folder, an active settings
            // page and a file, the page is left out and the folder at index 0 becomes active.
            if (i <= panes[p].active)
                active = live.size();
            live.push_back({ std::move(*saved), tab.preview });
        }
        // The active tab's location serves here even when that tab itself was not kept, for
        // example an untitled document; the home folder covers tabs without a location.
        SavedLocation fallback = pane_location(panes[p]).value_or(
            SavedLocation::local_path(app::settings::default_home_folder().string()));
        session.panes[p] = snapshot_pane(live, active, fallback);
    }
    session.layout = layout;
    session.placement = placement;
    return session;
}

// The pointer leads into the tab's content, so it must not be kept across a change of the content
// or a move of the tab. Null means that the tab shows something other than a folder.
panels::LocationList* PaneTab::folder_list()
{
    auto* folder = std::get_if<FolderContent>(&content);
    return folder ? &folder->list : nullptr;
}

const panels::LocationList* PaneTab::folder_list() const
{
    const auto* folder = std::get_if<FolderContent>(&content);
    return folder ? &folder->list : nullptr;
}

panels::ListingState* PaneTab::listing_rows()
{
    auto* listing = std::get_if<ListingContent>(&content);
    return listing ? &listing->rows : nullptr;
}

const panels::ListingState* PaneTab::listing_rows() const
{
    const auto* listing = std::get_if<ListingContent>(&content);
    return listing ? &listing->rows : nullptr;
}

const SettingsContent* PaneTab::settings_content() const { return std::get_if<SettingsContent>(&content); }

std::optional<std::uint64_t> PaneTab::editor_id() const
{
    if (const auto* editor = std::get_if<EditorContent>(&content))
        return editor->editor;
    return std::nullopt;
}

// Tests both the record and the content, since a text document can be shown in a tab whose record
// is neither a draft nor a file.
bool is_document_tab(const PaneTab& tab)
{
    return std::holds_alternative<TextDraft>(tab.saved) || std::holds_alternative<FileTab>(tab.saved)
        || std::holds_alternative<TextDocumentContent>(tab.content);
}

// Closing an active document activates its left neighbour, closing another active tab the right
// one. With four tabs and index 2 active, removing it leaves index 1 active for a document and
// index 2, the former 3, otherwise. An index out of range throws from at().
PaneTab Pane::remove(std::size_t index)
{
    PaneTab removed = std::move(tabs.at(index));
    tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(index));
    bool document = is_document_tab(removed);
    if (active > 0 && (document ? index <= active : index < active))
        --active;
    // Covers the removal of an active last tab, where the index would otherwise point past the
    // end.
    active = tabs.empty() ? 0 : std::min(active, tabs.size() - 1);
    return removed;
}

// The target is a gap counted before the tab is taken out. In A, B, C, moving 0 to 2 takes A out,
// lowers the target to 1 and gives B, A, C. Returns the index where the tab ended up.
std::size_t Pane::move_tab(std::size_t from, std::size_t to)
{
    // Also ends the call for an empty pane, so the size less one below cannot wrap around.
    if (from >= tabs.size())
        return from;
    std::uint64_t active_id = tabs[std::min(active, tabs.size() - 1)].id;
    PaneTab tab = std::move(tabs[from]);
    tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(from));
    if (from < to)
        --to;
    to = std::min(to, tabs.size());
    tabs.insert(tabs.begin() + static_cast<std::ptrdiff_t>(to), std::move(tab));
    // The active tab is found again by its id, because both the erase and the insert may have
    // shifted it.
    active = index_of(active_id).value_or(to);
    return to;
}

std::size_t Pane::insert_after_active(PaneTab tab)
{
    std::size_t at = tabs.empty() ? 0 : std::min(active + 1, tabs.size());
    tabs.insert(tabs.begin() + static_cast<std::ptrdiff_t>(at), std::move(tab));
    active = at;
    return at;
}

std::optional<std::size_t> Pane::index_of(std::uint64_t tab_id) const
{
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].id == tab_id)
            return i;
    return std::nullopt;
}

// Makes a tab active and then closes all other preview tabs, so at most one preview remains and it
// is the active tab. An index past the end selects the last tab. Positions may change, so callers
// read the active index afterwards.
void Pane::activate(std::size_t index, Placement placement, std::optional<std::uint64_t> source)
{
    if (tabs.empty())
        return;
    active = std::min(index, tabs.size() - 1);
    // Only a preview tab is moved beside its source. In S, A, P with S as the source, P goes from
    // index 2 to 1. A tab already right of its source stays, and a source missing from this pane
    // moves nothing.
    if (placement == Placement::NextToSource && tabs[active].preview) {
        tabs[active].preview_source.reset();
        tabs[active].opener.reset();
        if (source)
            if (auto j = index_of(*source); j && active != *j && active != *j + 1)
                active = move_tab(active, *j + 1);
    }
    // From the last index down, so the indexes still to visit stay valid.
    for (std::size_t i = tabs.size(); i-- > 0;) {
        if (i == active || !tabs[i].preview)
            continue;
        tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(i));
        // A tab to the left was removed, so the active tab now sits one position lower.
        if (i < active)
            --active;
    }
}

// Shows a tab by one of three ways: activate the existing one, replace the current preview in its
// position, or insert after the active tab. When an existing tab is given, the new one is
// discarded.
std::size_t Pane::place(PaneTab tab, std::optional<std::size_t> existing, bool keep, Placement placement,
                        std::optional<std::uint64_t> source)
{
    if (existing && *existing < tabs.size()) {
        PaneTab& found = tabs[*existing];
        found.preview_source.reset();
        found.opener.reset();
        // Works in one direction: keep turns a preview into a lasting tab, but a lasting tab is
        // not made a preview again.
        if (keep)
            found.preview = false;
        activate(*existing, placement, source);
        // The index may differ from the one passed in, because activate can move the tab or remove
        // previews before it.
        return active;
    }
    tab.preview = !keep;
    if (placement == Placement::Preview)
        for (std::size_t i = 0; i < tabs.size(); ++i)
            if (tabs[i].preview) {
                tabs[i] = std::move(tab);
                activate(i, Placement::Preview, source);
                return active;
            }
    std::size_t at = insert_after_active(std::move(tab));
    activate(at, placement, source);
    // If the active tab at 0 was a preview, the new tab goes in at 1 and drops to 0 when that
    // preview closes.
    return active;
}

PaneTab PaneModel::new_folder_tab(panels::PanelLocation location)
{
    DirectoryTab saved;
    // The saved form must be taken first, as the location is moved into the live list below.
    saved.path = panels::to_saved(location);
    PaneTab tab { take_tab_id(), std::move(saved), {}, false };
    // The tab, its list and its first view share one id of the window's counter.
    auto& folder = tab.content.emplace<FolderContent>(panels::LocationList::single(std::move(location), tab.id, tab.id));
    folder.list.columns.front().loading = true;
    return tab;
}

std::optional<std::pair<std::size_t, std::size_t>> PaneModel::find_tab(std::uint64_t tab_id) const
{
    for (std::size_t p = 0; p < 2; ++p)
        if (auto index = panes[p].index_of(tab_id))
            return std::pair { p, *index };
    return std::nullopt;
}

// Searches every column of both panes. The result points into a column list, so it holds only
// until that list or the tabs around it change.
panels::FolderView* PaneModel::find_folder_view(std::uint64_t view_id)
{
    for (Pane& pane : panes)
        for (PaneTab& tab : pane.tabs)
            if (panels::LocationList* folder = tab.folder_list())
                for (panels::FolderView& view : folder->columns)
                    if (view.view_id == view_id)
                        return &view;
    return nullptr;
}

namespace {

std::size_t saturating_count(double value)
{
    // Written as a negated comparison so that NaN ends here as well, together with zero and
    // negative sizes.
    if (!(value > 0))
        return 0;
    // The largest size_t rounds up when converted to double, so equality is already too large.
    // Casting such a value would be undefined behaviour.
    if (value >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(value);
}

// The height a pane's rows have: the window less its chrome, and less a header row when
// the page has one.
double rows_height(const PageSpace& space, bool header)
{
    double height = static_cast<double>(space.window_height) - 164 - space.toolbar_height - space.rows_below_panels;
    if (space.operation_progress)
        height -= 30;
    if (space.terminal_height)
        height -= *space.terminal_height;
    if (header)
        height -= 26;
    return height;
}

} // namespace

// Counts whole cells and reports at least one row and one column, even for a space too small for
// them. A pane 968 wide leaves 960, which gives 4 columns in Brief and 8 in Icons; the other
// presentations have one.
PageGeometry page_geometry(Presentation presentation, const PageSpace& space)
{
    PageGeometry geometry;
    geometry.presentation = presentation;
    double width = static_cast<double>(space.pane_width) - 8;
    switch (presentation) {
    case Presentation::Brief:
        geometry.columns = std::max<std::size_t>(1, saturating_count(std::floor(width / 240)));
        break;
    case Presentation::Icons:
        geometry.columns = std::max<std::size_t>(1, saturating_count(std::floor(width / 112)));
        break;
    default:
        geometry.columns = 1;
    }
    geometry.row_height = presentation == Presentation::Icons ? 116.0f : 26.0f;
    // Details and Columns lose a header row. With a window height of 800 and nothing else taking
    // space, Brief has 636 / 26, so 24 rows, and Details 610 / 26, so 23.
    double height = rows_height(space, presentation == Presentation::Details || presentation == Presentation::Columns);
    geometry.rows = std::max<std::size_t>(1, saturating_count(std::floor(height / geometry.row_height)));
    return geometry;
}

PageGeometry listing_page_geometry(const PageSpace& space, bool filter_bar, bool columns_strip)
{
    PageGeometry geometry;
    geometry.presentation = Presentation::Details;
    geometry.row_height = listing_row_height;
    // The listing's own chrome (its toolbar row, header and one status line) is lower than
    // the file panel's breadcrumbs, header and two status lines by this much.
    constexpr double lower_chrome = 49;
    // The shared height has the file panel's chrome taken off, so the difference is given back
    // here. For the same window of 800 that makes 610 + 49 = 659 before the optional bars are
    // subtracted.
    double height = rows_height(space, true) + lower_chrome;
    if (filter_bar)
        height -= listing_filter_bar_height;
    if (columns_strip)
        height -= listing_columns_strip_height;
    geometry.rows = std::max<std::size_t>(1, saturating_count(std::floor(height / listing_row_height)));
    return geometry;
}

} // namespace app::state
