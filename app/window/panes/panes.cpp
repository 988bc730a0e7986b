// The window's panes: the render of the panels row with both panes, their tab bars and
// folder tabs, and the operations behind them (closing, copying and moving tabs, the entry
// under a cursor opened, listing loads on background jobs, clicks, the wheel and the
// splitter). The core reaches what it asks of them through the panes' hooks
// (core/pane_hooks.hpp).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "app/chrome/bottom_bar.hpp"
#include "app/chrome/breadcrumbs.hpp"
#include "app/chrome/operation_progress.hpp"
#include "app/chrome/popups.hpp"
#include "app/chrome/pane_tabs.hpp"
#include "app/panels/folder_cursor.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/editor/hover.hpp"
#include "app/window/editor/text_documents.hpp"
#include "app/window/extensions/custom_editors.hpp"
#include "app/window/extensions/desktop_updates.hpp"
#include "app/window/extensions/extension_panes.hpp"
#include "app/window/extensions/extension_updates.hpp"
#include "app/window/extensions/output.hpp"
#include "app/window/extensions/status_items.hpp"
#include "app/window/extensions/webviews.hpp"
#include "app/window/git/git.hpp"
#include "app/window/git/git_diff.hpp"
#include "app/window/git/review_threads.hpp"
#include "app/window/git/source_control.hpp"
#include "app/window/operations/archives.hpp"
#include "app/window/operations/folder_sizes.hpp"
#include "app/window/operations/operations.hpp"
#include "app/window/panes/command_line.hpp"
#include "app/window/panes/drops.hpp"
#include "app/window/panes/listing_loads.hpp"
#include "app/window/core/app_events.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/extensions/file_decorations.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/window/panes/listing_filters.hpp"
#include "app/window/panes/quick_view.hpp"
#include "app/window/panes/resource_menus.hpp"
#include "app/window/panes/results.hpp"
#include "app/window/panes/temporary_panels.hpp"
#include "base/overloaded.hpp"
#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "ui-components/theme/theme.hpp"
#include "app/window/viewers/terminal.hpp"
#include "app/window/viewers/terminal_profiles.hpp"
#include "app/window/viewers/viewers.hpp"

namespace app::window {

using gui::px;
using ui_components::theme::ColorSlot;

namespace {

// Where a pane that lost its last tab goes on: the folder it showed, or the folder of the
// file it showed, else the home folder.
panels::PanelLocation folder_left_behind(const std::optional<state::SavedLocation>& shown)
{
    // The saved location is first tried as a folder. When that gives nothing and the location is
    // local, its parent is tried: /home/a/notes.txt leads to /home/a. Other locations that give no
    // folder, and a pane that had no location, end at the home folder.
    if (shown) {
        if (auto folder = panels::from_saved_folder(*shown))
            return *folder;
        if (const auto* local = std::get_if<state::SavedLocation::Local>(&shown->value))
            if (auto parent = panels::from_saved_folder(
                    state::SavedLocation::local_path(std::filesystem::path(local->path).parent_path().string())))
                return *parent;
    }
    return panels::PanelLocation::local(app::settings::default_home_folder());
}

// Gives the path of a local location or the URI of a provider's. What remains gets the fixed word
// "archive", so this text is for titles and cannot be turned back into a location.
std::string saved_location_text(const state::SavedLocation& saved)
{
    if (auto* local = std::get_if<state::SavedLocation::Local>(&saved.value))
        return local->path;
    if (auto* provider = std::get_if<state::SavedLocation::Provider>(&saved.value))
        return provider->uri;
    return "archive";
}

// Describes a tab in two steps: its live content first, then, when that branch returns false, its
// saved record. Results, source control and comparison tabs leave here with a glyph but no title;
// panes_render_pane passes their titles on to the describe functions of those subsystems.
chrome::TabInfo tab_info(const state::PaneTab& tab)
{
    chrome::TabInfo info;
    info.id = tab.id;
    info.preview = tab.preview;
    bool described = std::visit(
        base::Overloaded {
            [&](const state::SettingsContent&) {
                info.title = "Settings";
                info.glyph = chrome::TabGlyph::Settings;
                return true;
            },
            [&](const state::ResultsContent&) {
                info.glyph = chrome::TabGlyph::Search;
                return true;
            },
            [&](const state::ViewerContent& viewer) {
                info.title = viewer.path.filename().string();
                info.glyph = chrome::TabGlyph::File;
                return true;
            },
            [&](const state::SourceControlContent&) {
                info.glyph = chrome::TabGlyph::Dashboard;
                return true;
            },
            [&](const state::GitComparisonContent&) {
                info.glyph = chrome::TabGlyph::File;
                return true;
            },
            [&](const state::PreviewContent& preview) {
                info.title = preview.file ? preview.file->filename().string() : "Preview";
                info.glyph = preview.file ? chrome::TabGlyph::File : chrome::TabGlyph::Eye;
                return true;
            },
            [&](const state::TextDocumentContent& document) {
                info.title = document.title;
                info.glyph = chrome::TabGlyph::File;
                return true;
            },
            [&](const state::WebviewContent& webview) {
                info.title = webview.title;
                info.glyph = chrome::TabGlyph::Dashboard;
                return true;
            },
            [&](const state::ListingContent& listing) {
                info.title = listing.rows.title;
                info.glyph = chrome::TabGlyph::Dashboard;
                return true;
            },
            [&](const state::FolderContent& folder) {
                const panels::FolderView& view = panels::location_list_current(folder.list);
                info.title = view.location.display_name();
                const auto* archive = view.location.as_archive();
                // An empty member means the archive's own root, which is shown with the file glyph
                // because the tab stands for the archive file. A folder inside the archive has a
                // member and gets the folder glyph.
                info.glyph = archive && archive->member.empty() ? chrome::TabGlyph::File : chrome::TabGlyph::Folder;
                return true;
            },
            // An editor is described by its saved file or draft record (the window adds its state).
            [](const state::EditorContent&) { return false; },
            [](const state::SavedContent&) { return false; },
        },
        tab.content);
    if (described)
        return info;
    // Reached only for editors and for tabs known by their saved record alone. The last branch
    // takes whatever type is not named before it, so a new kind of saved tab needs a branch of its
    // own or it will be titled "Temporary Panel".
    std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, state::DirectoryTab>) {
                info.title = saved_location_text(t.path);
            } else if constexpr (std::is_same_v<T, state::FileTab>) {
                info.title = std::filesystem::path(saved_location_text(t.path)).filename().string();
                info.glyph = chrome::TabGlyph::File;
            } else if constexpr (std::is_same_v<T, state::TextDraft>) {
                info.title = "Unsaved draft";
                info.glyph = chrome::TabGlyph::File;
                info.unsaved = true;
            } else if constexpr (std::is_same_v<T, state::WebviewTab>) {
                info.title = t.title;
                info.glyph = chrome::TabGlyph::Settings;
            } else if constexpr (std::is_same_v<T, state::ProcessesTab>) {
                info.title = "Processes";
                info.glyph = chrome::TabGlyph::Dashboard;
            } else if constexpr (std::is_same_v<T, state::NamedCollectionTab>) {
                info.title = "Collection";
                info.glyph = chrome::TabGlyph::Dashboard;
            } else {
                info.title = "Temporary Panel";
                info.glyph = chrome::TabGlyph::Dashboard;
            }
        },
        tab.saved);
    return info;
}

// Runs `fn(self, cx)` on the window object when a handler of its views fires.
template <typename F>
auto on_ostrel(gui::WeakEntity<Ostrel> weak, F fn)
{
    // The handler keeps a weak handle, so one that fires after the window object is gone does
    // nothing. The view's arguments are passed on after self and cx, which is why the functions
    // given here also list the Window and App at their end.
    return [weak, fn](auto&&... args) {
        auto strong = weak.upgrade();
        if (!strong)
            return;
        // Handlers get (..., Window&, App&); the App is last.
        auto tuple = std::forward_as_tuple(args...);
        // The App is picked by position: with (press, window, app) the index is 2. A handler type
        // whose last argument is not the App would not compile here.
        gui::App& app = std::get<sizeof...(args) - 1>(tuple);
        strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& cx) { fn(self, cx, args...); });
    };
}

} // namespace

// Adds up what takes room from the pane and turns it into a page of rows and columns. Drawing, the
// wheel and keeping the cursor on the page all use this result, so they agree on the page's size.
// It relies on `content`, which panes_render sets; a change of window size counts only from then
// on.
state::PageGeometry Ostrel::panes_page_geometry(std::size_t pane) const
{
    auto widths = pane_widths();
    state::PageSpace space;
    space.pane_width = pane == 0 ? widths.left : widths.right;
    space.window_height = content.height;
    space.toolbar_height = chrome::toolbar_height(settings.settings.toolbar.display, false);
    space.operation_progress = operation.has_value();
    space.rows_below_panels = command_line_row_height;
    if (panes.layout.terminal_visible)
        space.terminal_height = panes.layout.terminal_height;
    // A listing tab has its own geometry because an open filter bar and an open columns strip take
    // room from its rows. Both are passed in, so opening either changes the page.
    if (const state::PaneTab* tab = panes.panes[pane].active_tab(); tab && tab->listing_rows())
        return state::listing_page_geometry(space, listing_filters.bars.contains(tab->id), tab->listing_rows()->columns_strip_open);
    return state::page_geometry(pane_presentation(pane), space);
}

// Closes the tab at once, without asking about unsaved work; the close handler in
// panes_render_pane goes through request_close_tab instead. An id that the pane does not hold
// changes nothing.
void Ostrel::panes_close_tab_now(std::size_t pane, std::uint64_t tab_id, gui::Context<Ostrel>& cx)
{
    state::Pane& p = panes.panes[pane];
    auto index = p.index_of(tab_id);
    if (!index)
        return;
    ++p.revision;
    // The location and the opener are read before the tab is removed, as both may depend on it.
    // The opener counts only when the closed tab was the active one: closing a tab in the
    // background must not switch the view to another tab.
    auto remembered = state::pane_location(p);
    std::optional<std::uint64_t> opener = *index == p.active ? p.tabs[*index].opener : std::nullopt;
    state::PaneTab closed = p.remove(*index);
    keys_to_active_pane = true;
    // Several subsystems keep records under the tab's id, and each is released here so that none
    // outlives the tab. The editor's release gets the removed tab itself, the others only need the
    // id. A new kind of record kept by tab id has to be released here as well.
    release_closed_editor(*this, closed);
    release_results_tab(*this, tab_id);
    viewers.tabs.erase(tab_id);
    text_documents.views.erase(tab_id);
    release_source_control_tab(*this, tab_id);
    release_git_comparison_tab(*this, tab_id);
    settings_pages.erase(tab_id);
    // A pane that loses its last tab gets a folder tab straight away, at the place remembered
    // above, so that it does not stay empty.
    if (p.tabs.empty()) {
        open_folder_tab(pane, folder_left_behind(remembered), cx);
        return;
    }
    // The opener can have been closed or moved since. The search covers both panes, so closing a
    // tab may lead to the other pane; when the opener is gone, the code below goes on with the tab
    // that is active in this pane.
    if (opener)
        if (auto found = panes.find_tab(*opener)) {
            select_tab(found->first, found->second, cx);
            return;
        }
    activate_pane(pane, cx);
    save_window_session_logged();
}

void Ostrel::panes_duplicate_tab(std::uint64_t tab_id, std::size_t pane, std::size_t index, gui::Context<Ostrel>& cx)
{
    move_tab(tab_id, pane, index, true, cx, DropWithinPane::Duplicates);
}

// Moves or copies a tab to a place in a pane. A move inside one pane only reorders its tabs.
// Otherwise the tab is copied or taken out, stripped of its preview state, inserted and made
// active, and a copied folder then loads its columns again. An unknown id does nothing.
void Ostrel::move_tab(std::uint64_t tab_id, std::size_t pane, std::size_t index, bool duplicate, gui::Context<Ostrel>& cx,
                      DropWithinPane within)
{
    auto found = panes.find_tab(tab_id);
    if (!found)
        return;
    auto [from_pane, from_index] = *found;
    // A drag within one pane moves the tab even when it copies; the command copies anywhere.
    if (from_pane == pane && !(duplicate && within == DropWithinPane::Duplicates)) {
        state::Pane& p = panes.panes[pane];
        // The pane says where the tab ended up, and that index becomes the active one rather than
        // the index that was asked for.
        std::size_t landed = p.move_tab(from_index, index);
        ++p.revision;
        p.active = landed;
        activate_pane(pane, cx);
        save_window_session_logged();
        return;
    }
    state::PaneTab moved;
    // A pane the move empties goes on showing where it was.
    auto remembered = state::pane_location(panes.panes[from_pane]);
    if (duplicate) {
        // The copy still carries the original's id, so it must take a new one before it is
        // inserted. With two tabs under one id, find_tab could answer with either, and closing one
        // would release the records of the other.
        moved = panes.panes[from_pane].tabs[from_index];
        moved.id = panes.take_tab_id();
        duplicate_results_tab(*this, tab_id, moved.id);
        // A copy gets ids of its own for its columns too, so no id names two views.
        if (moved.folder_list()) {
            moved.folder_list()->id = moved.id;
            // The first column shares the id of its tab and the later ones take fresh ids. A copy
            // with three columns thus uses one id for the tab, its list and its first column, and
            // takes two more. Listing results find their column by this id.
            for (std::size_t c = 0; c < moved.folder_list()->columns.size(); ++c)
                moved.folder_list()->columns[c].view_id = c == 0 ? moved.id : panes.take_tab_id();
        }
    } else {
        moved = panes.panes[from_pane].remove(from_index);
        ++panes.panes[from_pane].revision;
    }
    // A tab that was moved or copied stays as an ordinary tab: it no longer follows another tab's
    // cursor.
    moved.preview = false;
    moved.preview_source.reset();
    state::Pane& target = panes.panes[pane];
    if (!duplicate)
        // Previews of the other pane that followed the moved tab's cursor would now follow a
        // tab beside them: they stay as they are, as ordinary tabs.
        for (state::PaneTab& tab : target.tabs)
            if (tab.preview_source == tab_id) {
                tab.preview_source.reset();
                tab.preview = false;
            }
    // The index may lie past the end, for instance when it was worked out for another pane: with 3
    // tabs, 9 becomes 3, which appends. Inserting past the end would be undefined behaviour.
    index = std::min(index, target.tabs.size());
    target.tabs.insert(target.tabs.begin() + static_cast<std::ptrdiff_t>(index), std::move(moved));
    target.active = index;
    ++target.revision;
    if (panes.panes[from_pane].tabs.empty())
        open_folder_tab(from_pane, folder_left_behind(remembered), cx);
    // A listing still on its way answers to the original's view id and never reaches the copy, so
    // each copied column has to ask for its own.
    if (duplicate && target.tabs[index].folder_list())
        for (const panels::FolderView& view : target.tabs[index].folder_list()->columns)
            load_folder_view(view.view_id, cx);
    activate_pane(pane, cx);
    save_window_session_logged();
}

// Opens what the cursor stands on: folders and the parent row navigate, local files go to an
// editor, and an archive elsewhere is entered as a folder. An empty listing or a cursor past the
// end does nothing, and neither does a file that fits none of these cases.
void Ostrel::panes_activate_entry(std::size_t pane, gui::Context<Ostrel>& cx)
{
    panels::FolderView* view = pane_folder_view(pane);
    if (!view || view->cursor >= view->entries->size())
        return;
    const panels::FolderEntry& entry = (*view->entries)[view->cursor];
    // Files open through the editors and viewers; a folder tab only navigates.
    if (entry.directory || entry.parent) {
        // The location is copied out first. `entry` refers into the view's own rows, and
        // navigating can replace them while the target is still in use.
        panels::PanelLocation target = entry.location;
        navigate_folder(pane, std::move(target), cx);
    } else if (const auto* local = entry.location.as_local()) {
        // Opening an editor needs the gui window, which is looked up again by its kept id. When no
        // id is set, or the window is no longer there, the file is not opened.
        if (gui::Window* window = editors.window ? cx.app().window(*editors.window) : nullptr)
            open_editor_file(*this, pane, local->path, false, *window, cx);
    } else if (auto archive = archive_root_of(entry.location)) {
        // An archive on a server, in an extension's file system or inside another archive
        // opens as a folder, as a local one does.
        navigate_folder(pane, std::move(*archive), cx);
    }
}

// Asks for a fresh listing of one view. The work runs in the background and its result comes back
// as a ListingLoaded event, handled by handle_listing_loaded; until then the view is marked as
// loading. A view id that is no longer known is ignored.
void Ostrel::panes_load_folder_view(std::uint64_t view_id, gui::Context<Ostrel>& cx, ListingErrors errors)
{
    panels::FolderView* view = panes.find_folder_view(view_id);
    if (!view)
        return;
    // A new generation makes earlier requests for this view out of date. If request 5 is still
    // running when request 6 starts, the result of 5 is dropped even if it arrives last, because
    // the view then stands at 6.
    ++view->generation;
    view->loading = true;
    listings.mark_stale_around(view->location);
    // A listing seen a moment ago is shown at once while the fresh one loads.
    if (view->entries->empty())
        if (const panels::CachedListing* cached = listings.find(view->location)) {
            // The cached rows are applied under the current generation without raising it, so the
            // fresh listing still matches when it arrives. The loading mark is set again
            // afterwards, because these rows are only a stand-by until then.
            std::uint64_t generation = view->generation;
            panels::apply_folder_listing(*view, generation, base::Result<panels::SharedListing>(cached->entries));
            view->loading = true;
        }
    // The job runs away from the main thread, so it gets a constant copy of what it needs and
    // touches neither the view nor the window. The outer task and the background function share
    // that copy, and it lives as long as either of them.
    struct Request {
        std::uint64_t view_id;
        std::uint64_t generation;
        bool user_initiated;
        panels::PanelLocation location;
        panels::ShowHidden hidden;
        panels::SortKey sort;
    };
    auto request = std::make_shared<const Request>(Request { view_id, view->generation, errors == ListingErrors::Report, view->location,
        panes.layout.show_hidden ? panels::ShowHidden::Yes : panels::ShowHidden::No, view->sort });
    cx.spawn([request, sender = app_event_sender()](gui::WeakEntity<Ostrel>, gui::AsyncApp& async) -> gui::Task<void> {
          auto work = async.background_spawn([request]() {
              std::optional<std::filesystem::path> canonical;
              // Only a location with a local path can have a real path. The form with an error
              // code does not throw: a folder that cannot be resolved leaves `canonical` empty,
              // and the listing below still runs and reports its own error.
              if (auto path = request->location.local_path()) {
                  std::error_code error;
                  if (std::filesystem::path resolved = std::filesystem::canonical(*path, error); !error)
                      canonical = std::move(resolved);
              }
              auto entries = panels::list_folder_entries(request->location, window_listing_context(), request->hidden,
                  request->sort);
              // The rows are moved into one shared constant list, so the cache and the view can
              // hold the same rows without copying them. Being constant, the list has to be
              // replaced, not edited, when the folder changes.
              base::Result<panels::SharedListing> listed = entries
                  ? base::Result<panels::SharedListing>(std::make_shared<const std::vector<panels::FolderEntry>>(std::move(*entries)))
                  : tl::unexpected(entries.error());
              return std::pair { std::move(canonical), std::move(listed) };
          });
          auto [canonical, listed] = co_await work;
          // The result is sent as an event and not applied here, so the view is changed only when
          // the window handles the event. The view id and generation travel with it for the check
          // made there.
          sender.send(AppEvent { AppEventKind::ListingLoaded,
              ListingLoaded { request->view_id, request->generation, request->user_initiated, request->location, std::move(canonical),
                  std::move(listed) } });
      }).detach();
}

void handle_listing_loaded(Ostrel& ostrel, std::any payload, gui::Window&, gui::Context<Ostrel>& cx)
{
    // The pointer form of any_cast gives null for a payload of another type instead of throwing,
    // so such an event is ignored.
    auto* loaded = std::any_cast<ListingLoaded>(&payload);
    if (!loaded)
        return;
    panels::FolderView* target = ostrel.panes.find_folder_view(loaded->view_id);
    if (!target || target->generation != loaded->generation)
        return;
    target->canonical_path = std::move(loaded->canonical_path);
    // The cache takes its copy before the result is moved into the view further down. A failure is
    // shown as a notice only if the user asked for the listing, it was not cancelled, and the view
    // is the one the active pane shows; other failures only reach the view.
    if (loaded->listed)
        ostrel.listings.store(loaded->location, *loaded->listed);
    else if (loaded->user_initiated && !loaded->listed.error().is_cancelled()
             && ostrel.pane_folder_view(ostrel.panes.layout.active_pane) == target)
        ostrel.show_error("Could Not List Folder", loaded->listed.error());
    panels::apply_folder_listing(*target, loaded->generation, std::move(loaded->listed));
    // New rows can be fewer or more than before, so the cursor is brought back onto the page for a
    // pane that shows this view. The geometry is asked for per pane, since the two can differ in
    // width and presentation.
    for (std::size_t pane = 0; pane < 2; ++pane)
        if (ostrel.pane_folder_view(pane) == target) {
            auto g = ostrel.pane_page_geometry(pane);
            panels::keep_cursor_on_page(*target, { g.rows, g.columns, g.presentation == state::Presentation::Icons });
        }
    cx.notify();
}

// Handles a press on a row. The press describes the row as it was drawn, so its column, view id,
// generation and index are checked against the present state first; if the folder was listed again
// in between, the press is dropped instead of landing on another entry.
void Ostrel::click_folder_entry(const panel_view::EntryPress& press, gui::Context<Ostrel>& cx)
{
    panels::LocationList* list = pane_location_list(press.pane);
    if (!list || press.column >= list->columns.size())
        return;
    panels::FolderView& view = list->columns[press.column];
    if (view.view_id != press.view_id || view.generation != press.generation || press.index >= view.entries->size())
        return;
    panels::location_list_select(*list, press.column);
    // Shift wins over Ctrl: a press with both extends the marks and does not toggle one.
    bool shift = press.modifiers.shift;
    bool toggle = !shift && (press.modifiers.control || press.modifiers.platform);
    panels::click_folder_entry(view, press.index, shift ? panels::ExtendMarks::Yes : panels::ExtendMarks::No,
        toggle ? panels::ToggleMark::Yes : panels::ToggleMark::No);
    // Only a press without modifiers brings the columns in line with the cursor or opens an entry.
    // Pressing to mark entries leaves the other columns as they are.
    bool plain = !press.modifiers.any();
    if (plain)
        refresh_columns(press.pane, cx);
    activate_pane(press.pane, cx);
    // activate_entry works from the cursor, so it has to come after the press was applied and the
    // pane made active.
    if (press.click_count == 2 && plain)
        activate_entry(press.pane, cx);
    save_window_session_logged();
}

// Moves through the rows of one column with the wheel. The column under the pointer becomes the
// current one even if the cursor was in another, but the pane is not made active. A column index
// from an older drawing that no longer exists is ignored.
void Ostrel::scroll_folder_entries(std::size_t pane, std::size_t column, float delta_y, gui::Context<Ostrel>& cx)
{
    panels::LocationList* list = pane_location_list(pane);
    if (!list || column >= list->columns.size())
        return;
    auto g = pane_page_geometry(pane);
    // A glide still running would go on moving the column strip under the pointer, so it is ended
    // where it stands.
    if (g.presentation == state::Presentation::Columns)
        columns_glides[pane].since.reset();
    panels::FolderView& view = list->columns[column];
    // When the wheel had no effect, the column is not selected and nothing is drawn again.
    if (!panels::wheel_folder_entries(view, delta_y, g.row_height,
            { g.rows, g.columns, g.presentation == state::Presentation::Icons }))
        return;
    panels::location_list_select(*list, column);
    refresh_columns(pane, cx);
    redraw_pane(pane, cx);
}

namespace {

inline constexpr gui::Duration columns_glide_time = std::chrono::milliseconds(220);

// The strip offset that shows the whole current column, moving as little as possible.
float column_reveal(std::size_t current, std::size_t count, float offset, float viewport)
{
    // With columns of width w, column 3 spans 3w to 4w. At offset 0 in a viewport of 2w its right
    // edge is out of sight, so the target is 4w - 2w = 2w. A column that is already in full view
    // keeps the offset. The left edge is tested first, so it wins when the column is wider than
    // the viewport.
    float left = static_cast<float>(current) * panel_view::columns_column_width;
    float right = left + panel_view::columns_column_width;
    float target = offset;
    if (left < offset)
        target = left;
    else if (right > offset + viewport)
        target = right - viewport;
    return std::clamp(target, 0.0f, panel_view::columns_max_scroll(viewport, count));
}

// A sideways wheel movement over the columns of `list_id`. The window keeps the strip's
// offset as a distance scrolled to the right (positive), the wheel moves it by `amount` the
// other way round; it never goes further past the end than it already was.
bool wheel_columns(Ostrel& self, std::size_t pane, std::uint64_t list_id, std::uint64_t columns, float amount,
                   float viewport, gui::Context<Ostrel>& cx)
{
    // The list's id is compared with the one the wheel handler was drawn for. A pane that has
    // changed its tab or its presentation since then answers false, and the movement is not taken.
    const panels::LocationList* list = self.pane_location_list(pane);
    if (!list || list->id != list_id || self.pane_presentation(pane) != state::Presentation::Columns)
        return false;
    float limit = panel_view::columns_max_scroll(viewport, columns);
    float offset = -self.columns_scroll[pane];
    // With a limit of 300, an offset of -250 and an amount of -100, -350 is held at -300. If the
    // strip already stands at -400 because columns went away, the lower bound is -400: it can move
    // back towards the start but does not jump to -300.
    float moved = std::clamp(offset + amount, std::min(-limit, offset), 0.0f);
    Ostrel::ColumnsGlide& glide = self.columns_glides[pane];
    // Without this the next render would write the running glide's offset over the one set here.
    glide.since.reset();
    // Remembers that the strip still stands past its end after this movement; a new glide in
    // panes_render_pane clears it.
    glide.hold = moved < -limit;
    self.columns_scroll[pane] = -moved;
    cx.notify();
    return true;
}

} // namespace

// Follows the pointer while the splitter is dragged. Moves that arrive without the left button
// held are ignored, so the splitter does not stick to the pointer when the button was released
// elsewhere.
void Ostrel::drag_splitter(float pointer_x, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (window.input().pressed_button() != gui::MouseButton::Left)
        return;
    auto split = chrome::split_for_drag(pointer_x, content);
    // A position that gives no split, or the one already set, ends here, so small pointer moves
    // that change nothing cause no redraw and do not mark the session.
    if (!split || *split == panes.layout.split)
        return;
    panes.layout.split = *split;
    // A drag passes here again and again, so the session is only marked as changed; the double
    // click on the splitter, which happens once, saves it directly.
    session.mark_dirty(cx.app().now());
    cx.notify();
}

// Draws one pane. It first lets the focus and visit records follow the pane, then builds the
// handlers for its rows and tabs, describes its tabs, and picks the body by the active tab's
// content. The handlers outlive this call, so they reach the window object through a weak handle
// and take the pane they concern as an argument.
gui::AnyElement Ostrel::panes_render_pane(std::size_t index, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    auto weak = cx.weak_entity();
    auto widths = pane_widths();
    follow_pane_focus(*this, index, window, cx.app());
    follow_settings_page_focus(*this, index, window, cx.app());
    record_editor_visit(*this, index, window, cx.app());
    follow_results_focus(*this, index, window, cx.app());
    follow_source_control_focus(*this, index, window, cx.app());

    panel_view::FilePanelHandlers files;
    files.press_entry = on_ostrel(weak, [](Ostrel& self, gui::Context<Ostrel>& c, const panel_view::EntryPress& press,
                                             gui::Window&, gui::App&) { self.click_folder_entry(press, c); });
    files.wheel = on_ostrel(weak, [](Ostrel& self, gui::Context<Ostrel>& c, std::size_t pane, std::size_t column,
                                      float delta, gui::Window&, gui::App&) { self.scroll_folder_entries(pane, column, delta, c); });
    files.press_column = on_ostrel(weak, [](Ostrel& self, gui::Context<Ostrel>& c, std::size_t pane, std::size_t column,
                                             gui::Window&, gui::App&) {
        if (panels::LocationList* list = self.pane_location_list(pane))
            panels::location_list_select(*list, column);
        self.activate_pane(pane, c);
    });
    // Header cells and the Restricted Mode badge run their commands with the pane active.
    files.command = [weak](std::size_t pane, std::string_view command, gui::Window& w, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                self.activate_pane(pane, c);
                run_command(self, command, w, c);
            });
    };
    files.drop_files = on_ostrel(weak, [](Ostrel& self, gui::Context<Ostrel>& c, const panel_view::FileDropTarget& target,
                                           const panel_view::FileDrag& drag, const gui::DropEvent& at, gui::Window& w,
                                           gui::App&) {
        if (auto destination = file_drop_target_location(self, target))
            drop_file_drag(self, drag, *destination, at.modifiers, w, c);
    });
    files.drop_paths = on_ostrel(weak, [](Ostrel& self, gui::Context<Ostrel>& c, const panel_view::FileDropTarget& target,
                                           const gui::ExternalPaths& dropped, const gui::DropEvent& at, gui::Window& w,
                                           gui::App&) {
        if (auto destination = file_drop_target_location(self, target))
            drop_external_paths(self, dropped.paths, *destination, at.modifiers, w, c);
    });
    files.entry_menu = on_ostrel(weak, [](Ostrel& self, gui::Context<Ostrel>& c, const panel_view::EntryPress& press,
                                           gui::Window&, gui::App&) {
        // Names the entry as it was drawn, by view id, generation and index, the same three values
        // that click_folder_entry checks.
        commands::Target target { commands::Target::Explorer { press.view_id, press.generation, press.index } };
        self.resource_menus.prepared = prepare_resource_menu(self, press.pane, target, c.app());
    });
    files.scroll_columns = on_ostrel(weak, [](Ostrel& self, gui::Context<Ostrel>& c, std::size_t pane, int direction,
                                               gui::Window&, gui::App&) {
        panels::LocationList* list = self.pane_location_list(pane);
        if (!list)
            return;
        float viewport = pane == 0 ? self.pane_widths().left : self.pane_widths().right;
        // The glide is ended first, or the next render would overwrite the offset set below. One
        // call moves the strip by whole columns, and the clamp keeps it between the start and the
        // furthest scroll for this pane's width.
        self.columns_glides[pane].since.reset();
        self.columns_scroll[pane] = std::clamp(self.columns_scroll[pane] + direction * panel_view::columns_column_width,
            0.0f, panel_view::columns_max_scroll(viewport, list->columns.size()));
        c.notify();
    });
    // Written out because it must return a value, which handlers made by on_ostrel do not. The
    // answer stays false when the window object is gone or wheel_columns refuses the movement.
    files.columns_wheel = [weak](std::size_t pane, std::uint64_t list_id, std::uint64_t columns, float amount,
                                 float viewport, gui::Window&, gui::App& app) {
        bool taken = false;
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                taken = wheel_columns(self, pane, list_id, columns, amount, viewport, c);
            });
        return taken;
    };
    chrome::NavigatePane navigate = on_ostrel(weak, [](Ostrel& self, gui::Context<Ostrel>& c, std::size_t pane,
                                                         const panels::PanelLocation& location, gui::Window&, gui::App&) {
        self.navigate_folder(pane, location, c);
    });
    chrome::PaneTabHandlers tab_handlers;
    tab_handlers.select = on_ostrel(weak, [](Ostrel& self, gui::Context<Ostrel>& c, std::size_t pane, std::size_t index,
                                             std::uint64_t tab_id, std::uint64_t clicks, gui::Window&, gui::App&) {
        // The tab was closed by the press on its close button.
        if (!self.panes.panes[pane].index_of(tab_id))
            return;
        self.select_tab(pane, index, c);
        // A double click turns a preview into an ordinary tab. The index is checked again because
        // it was given when the strip was drawn, and the tab list may be shorter by now.
        if (clicks == 2 && index < self.panes.panes[pane].tabs.size())
            self.panes.panes[pane].tabs[index].preview = false;
    });
    tab_handlers.close = on_ostrel(weak, [](Ostrel& self, gui::Context<Ostrel>& c, std::size_t pane, std::uint64_t tab_id,
                                            gui::Window&, gui::App&) {
        // A custom editor's live host closes it, asking to save first when it must.
        auto custom = self.webviews.custom.find(tab_id);
        // Only a host that is still alive can answer the close action. If it has expired, the tab
        // takes the ordinary way through request_close_tab, as it could not be closed otherwise.
        if (custom != self.webviews.custom.end() && !custom->second.host.expired())
            run_custom_editor_action(self, tab_id, "close");
        else
            request_close_tab(self, pane, tab_id, c);
    });
    tab_handlers.move = on_ostrel(weak, [](Ostrel& self, gui::Context<Ostrel>& c, std::uint64_t tab_id, std::size_t pane,
                                           std::size_t index, bool duplicate, gui::Window&, gui::App&) {
        self.move_tab(tab_id, pane, index, duplicate, c);
    });
    tab_handlers.strip_wheel = on_ostrel(weak, [](Ostrel& self, gui::Context<Ostrel>&, std::size_t pane, gui::Window&,
                                                  gui::App&) { chrome::suspend_tab_strip(self.tab_strips[pane]); });
    tab_handlers.bar_hover = on_ostrel(weak, [](Ostrel& self, gui::Context<Ostrel>& c, std::size_t pane, bool hovered,
                                                gui::Window&, gui::App&) {
        // Coming back onto the bar drops the waiting resume, so the strip does not move under the
        // pointer.
        if (hovered) {
            chrome::tab_bar_pointer_entered(self.tab_strips[pane]);
            self.strip_resumes[pane].reset();
            return;
        }
        if (!chrome::tab_bar_pointer_left(self.tab_strips[pane]))
            return;
        // The task is stored per pane, so a new wait replaces the one before it and two timers
        // never compete for the same strip.
        self.strip_resumes[pane] = c.spawn([pane](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) -> gui::Task<void> {
            co_await async.timer(chrome::tab_strip_resume_delay);
            (void)async.update(weak, [pane](Ostrel& o, gui::Context<Ostrel>& cx) {
                // The scroll offset turns negative as the strip moves along, while the resume
                // takes the distance as a positive number: an offset of -120 is passed as 120. It
                // is read after the wait, so scrolling done in the meantime counts.
                chrome::resume_tab_strip(o.tab_strips[pane], -o.strip_scrolls[pane].offset().x.value, cx.app().now());
                cx.notify();
            });
        });
    });
    tab_handlers.menu = [weak](std::size_t pane, gui::Window& w, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { pane_menu_button(self, pane, w, c); });
    };
    tab_handlers.tab_menu = [weak](ui_components::menu::PopupMenu menu, std::size_t pane, std::uint64_t tab_id,
                                   gui::Window&, gui::App& app) {
        return tab_context_menu(weak, std::move(menu), pane, tab_id, app);
    };
    attach_tab_file_drops(tab_handlers, weak);
    tab_handlers.activate = on_ostrel(weak, [](Ostrel& self, gui::Context<Ostrel>& c, std::size_t pane, gui::Window&,
                                               gui::App&) {
        // A press in the pane that is already active skips the work of activating it again.
        if (self.panes.layout.active_pane != pane)
            self.activate_pane(pane, c);
    });

    state::Pane& pane = panes.panes[index];
    file_decorations.begin_source(index);
    std::vector<chrome::TabInfo> infos;
    for (const state::PaneTab& tab : pane.tabs) {
        // tab_info gives what the tab itself knows. The calls after it fill in or replace details
        // that the window's subsystems hold, so they must follow it. Each gets every tab of the
        // pane, not just those of its own kind.
        infos.push_back(tab_info(tab));
        describe_editor_tab(*this, tab, infos.back(), cx.app());
        describe_results_tab(*this, tab, infos.back().title);
        describe_source_control_tab(*this, tab, infos.back().title);
        describe_git_comparison_tab(*this, tab, infos.back().title);
        describe_custom_editor_tab(*this, tab, infos.back());
    }
    state::PaneTab* tab = pane.active_tab();
    // A preview that moved on shows what it showed before while the next file opens.
    state::PaneTab* retained = tab ? retained_preview(*this, tab->id) : nullptr;
    // From here on `tab` can be another tab than the active one. The tab bar still gets
    // pane.active below, so the strip shows the new tab as active while the body shows the earlier
    // preview.
    if (retained)
        tab = retained;
    // Stands in for a body whose renderer gives nothing. It reads `tab` when called, so it names a
    // retained preview if there is one, and it shows empty text when the pane has no tab.
    auto placeholder = [&] {
        return gui::AnyElement(gui::div()
                                   .flex_1()
                                   .padding(px(12))
                                   .text_color(theme.color(ColorSlot::MutedForeground))
                                   .child(tab ? tab_info(*tab).title : std::string()));
    };
    auto render_folder = [&](panels::LocationList& list) {
        panel_view::FilePanelProps props;
        props.folder_size_text = [this](const panels::FolderEntry& entry) { return folder_size_text(folder_sizes, entry); };
        props.git_badge = [this](const panels::PanelLocation& folder, const panels::FolderEntry& entry) {
            return git_badge_of(*this, folder, entry);
        };
        props.file_badge = [this](const panels::PanelLocation& folder, const panels::FolderEntry& entry) {
            return file_badge_of(*this, folder, entry);
        };
        props.themed_icon.picture = [this, weak = cx.weak_entity(), &app = cx.app()](const panels::FolderEntry& entry,
                                                                                     bool open, float size) {
            return themed_entry_icon(*this, weak, entry, open, size, app);
        };
        props.themed_icon.revision = file_icons.revision;
        props.pane = index;
        props.rows = &entry_rows[index];
        props.active = panes.layout.active_pane == index;
        props.list = &list;
        props.geometry = pane_page_geometry(index);
        props.now = cx.app().now();
        props.restricted = is_restricted(panels::location_list_current(list).location);
        if (props.geometry.presentation == state::Presentation::Columns) {
            // A change of the current column glides the strip to show it (0.22 s, easing
            // out; at once with reduced motion).
            ColumnsGlide& glide = columns_glides[index];
            float viewport = std::max(0.0f, (index == 0 ? widths.left : widths.right) - 2);
            gui::Instant now = cx.app().now();
            // Another list or another current column starts a new glide from where the strip
            // stands now, even in the middle of an earlier one, so the strip does not jump.
            if (glide.list_id != list.id || glide.current != list.current) {
                glide.list_id = list.id;
                glide.current = list.current;
                glide.hold = false;
                glide.from = columns_scroll[index];
                glide.to = column_reveal(list.current, list.columns.size(), columns_scroll[index], viewport);
                glide.since = now;
            }
            if (glide.since) {
                // t is the share of the glide time that has passed. After 110 of 220 ms t is 0.5
                // and eased is 1 - 0.5³ = 0.875, so a glide from 0 to 400 stands at 350. With
                // reduced motion t is 1 at once.
                double t = cx.app().reduced_motion() ? 1.0
                    : std::min(1.0, std::chrono::duration<double>(now - *glide.since).count()
                                         / std::chrono::duration<double>(columns_glide_time).count());
                double eased = 1 - std::pow(1 - t, 3);
                columns_scroll[index] = static_cast<float>(glide.from + (glide.to - glide.from) * eased);
                // Another frame is asked for only while the glide runs. At t = 1 eased is 1 too,
                // the strip has reached its target, and clearing `since` ends the glide.
                if (t < 1)
                    window.request_animation_frame();
                else
                    glide.since.reset();
            }
        }
        // Read after the glide step above, so that the panel is drawn at this frame's offset and
        // not the last one's.
        props.columns_scroll = columns_scroll[index];
        const panels::FolderView& current = panels::location_list_current(list);
        gui::AnyElement panel = panel_view::render_file_panel(props, files,
            chrome::render_breadcrumbs(index, current.location, chrome::LastCrumb::Link, navigate, cx.app()), window,
            cx.app());
        if (has_resource_menu_contributions(*this, "explorer/context"))
            panel = with_resource_menu(std::move(panel), index, weak, *this);
        return attach_file_pane(std::move(panel), index, *this);
    };
    // Each kind of content has a branch and there is no catch-all, so a new kind does not compile
    // until it is given one. Renderers that may give nothing fall back to the placeholder. The
    // test for a null tab has to come first, as the visit reads tab->content.
    gui::AnyElement body = !tab ? placeholder() : std::visit(
        base::Overloaded {
            [&](state::FolderContent& folder) { return render_folder(folder.list); },
            // The listing takes the pane's focus and keys as a file panel does.
            [&](state::ListingContent&) {
                // An extension's panel that answered with a tree shows it instead of rows.
                if (auto tree = render_extension_pane(*this, index, tab->id, window, cx))
                    return attach_file_pane(std::move(*tree), index, *this);
                return attach_file_pane(render_listing_tab(*this, index, window, cx), index, *this);
            },
            [&](state::EditorContent&) {
                auto editor = render_editor_tab(*this, index, *tab, window, cx);
                if (!editor)
                    return placeholder();
                // A quick view's text hands Tab back to the panes, as the file panel does.
                if (tab->preview_source)
                    return gui::AnyElement(gui::div().key_context("PreviewTab").flex_1().min_h(px(0)).size_full().flex_col().child(
                        std::move(*editor)));
                return std::move(*editor);
            },
            [&](state::ResultsContent&) {
                auto results = render_results_tab(*this, *tab, window, cx);
                return results ? std::move(*results) : placeholder();
            },
            [&](state::ViewerContent&) {
                auto viewer = render_viewer_tab(*this, index, *tab, window, cx);
                return viewer ? std::move(*viewer) : placeholder();
            },
            [&](state::SourceControlContent&) {
                auto pane = render_source_control(*this, *tab, window, cx);
                return pane ? std::move(*pane) : placeholder();
            },
            [&](state::GitComparisonContent&) {
                auto diff = render_git_comparison(*this, *tab, window, cx);
                return diff ? std::move(*diff) : placeholder();
            },
            [&](state::SettingsContent&) {
                auto page = render_settings_tab(*tab);
                return page ? gui::AnyElement(gui::div().flex_1().min_h(px(0)).size_full().child(std::move(*page)))
                            : placeholder();
            },
            [&](state::PreviewContent& preview) { return render_preview_tab(preview, cx.app()); },
            [&](state::TextDocumentContent&) {
                auto text = render_text_document_tab(*this, *tab, window, cx);
                return text ? std::move(*text) : placeholder();
            },
            [&](state::WebviewContent&) { return render_webview_tab(*this, index, tab->id, window, cx); },
            [&](state::SavedContent&) { return placeholder(); },
        },
        tab->content);
    // An empty layer with no inset is laid over the whole body of a retained preview. It is placed
    // against the wrapping element, which has to be relative for that. The pane's index is part of
    // its id, so the two panes' layers stay distinct.
    if (retained)
        body = gui::AnyElement(gui::div()
                                   .relative()
                                   .flex_1()
                                   .min_h(px(0))
                                   .size_full()
                                   .flex_col()
                                   .child(std::move(body))
                                   .child(gui::div().id(gui::ElementId("retained-preview", static_cast<std::int64_t>(index))).absolute().inset(px(0))));
    // The frame callback refers to `window` by reference, so it may be used only during this
    // render and must not be kept.
    chrome::PaneProps props { index, index == 0 ? widths.left : widths.right, panes.layout.active_pane == index,
        pane.active, &tab_strips[index], strip_scrolls[index], cx.app().now(),
        [&window] { window.request_animation_frame(); } };
    return chrome::render_pane(props, infos, std::move(body), tab_handlers, cx.app());
}

gui::AnyElement Ostrel::panes_render_bottom_bar(gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto weak = cx.weak_entity();
    // The bottom bar: terminals come with their subsystem, so its buttons go through the
    // dispatcher, which says so until then.
    chrome::BottomBarInput bar;
    bar.status_text = notices.status_text();
    // getenv gives null where SHELL is not set, and the null is passed on to shell_path as it is.
    bar.shell = chrome::shell_path(std::getenv("SHELL"));
    chrome::BottomBarHandlers bar_handlers;
    // The handler keeps only the pointer `id`, not a copy of the text, so it must be given a
    // string literal or something else that outlives the bar.
    auto run = [weak](const char* id) {
        return [weak, id](gui::Window& w, gui::App& app) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { run_command(self, id, w, c); });
        };
    };
    bar_handlers.start_shell = run("terminal");
    bar_handlers.new_terminal = [weak](gui::Window& w, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { open_new_terminal_menu(self, w, c); });
    };
    bar.git = active_git_status(*this);
    bar_handlers.refresh_git = [weak](gui::Window&, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { refresh_git_now(self, c); });
    };
    // Both calls add to `bar`, and the second also to its handlers, so they must come before the
    // bar is moved into the renderer.
    fill_status_items(*this, bar, window, cx);
    fill_vscode_progress(*this, bar, bar_handlers, cx);
    return chrome::render_bottom_bar(std::move(bar), bar_handlers, window, cx.app());
}

gui::AnyElement Ostrel::panes_render_operation_dialog(gui::Window& window, gui::Context<Ostrel>& cx)
{
    // The view of this dialog stays once it was made, so it can be drawn again after the operation
    // has ended; it then shows an empty element.
    if (!operation)
        return gui::AnyElement(gui::div());
    // The dialog points at the operation held by the window object, so it is built and rendered in
    // one go and not kept.
    chrome::OperationDialog dialog { &*operation, on_ostrel(cx.weak_entity(), [](Ostrel& self, gui::Context<Ostrel>& c, gui::Window&, gui::App&) {
                                        cancel_file_operation(self);
                                        c.notify();
                                    }) };
    return chrome::render_operation_dialog(dialog, window, cx.app());
}

// Gathers what could hold the window and lets choose_blocking_dialog pick one. The result is an
// element for the overlay layer, or none when nothing holds the window; panes_render decides
// whether it goes above or below an open dialog.
std::optional<gui::AnyElement> Ostrel::render_blocking_dialog(gui::Window& window, gui::Context<Ostrel>& cx)
{
    chrome::BlockingState blocking;
    blocking.notice_queued = !notices.empty();
    blocking.modal_open = url_prompt_open || modal.surface.state.has_value();
    blocking.operation_running = operation.has_value();
    // The file is set only when a save exists and its prompt is pending. The Save case below reads
    // it without a test, so that case may be chosen only when the file is set here.
    if (modal.surface.save && modal.surface.has_pending_prompt())
        blocking.saving = modal.surface.save->file;
    switch (chrome::choose_blocking_dialog(blocking)) {
    case chrome::BlockingDialog::Error: {
        auto dismiss = on_ostrel(cx.weak_entity(), [](Ostrel& self, gui::Context<Ostrel>& c, gui::Window&, gui::App&) {
            self.dismiss_oldest_notice(c);
        });
        // The front of the queue is read without a test, relying on the Error case being chosen
        // only when notice_queued was set.
        const notices::Notice& oldest = notices.queue().front();
        chrome::ErrorDialog dialog { oldest.title, oldest.text, dismiss };
        // While an operation runs only OK dismisses the notice.
        return chrome::render_error_dialog(dialog, operation ? chrome::DialogAction {} : dismiss, window, cx.app());
    }
    case chrome::BlockingDialog::Save:
        return chrome::render_save_dialog(chrome::SaveDialog { *blocking.saving }, window, cx.app());
    case chrome::BlockingDialog::Operation:
        return gui::AnyElement(gui::child_element(gui::AnyView(*operation_view)));
    // Neither of these draws a dialog here; control goes on to the test for a running operation.
    case chrome::BlockingDialog::PanelMenu:
    case chrome::BlockingDialog::None:
        break;
    }
    // Under an open dialog the operation keeps its progress: the question it asks shows above.
    if (operation && notices.empty())
        return gui::AnyElement(gui::child_element(gui::AnyView(*operation_view)));
    return std::nullopt;
}

// Draws the whole window. It settles the content bounds first, since the pane widths and page
// sizes rest on them, then makes the part views that are missing, decides which of them must be
// drawn again, corrects the cursors on pages that changed their shape, and last stacks the rows
// and the overlays. The panes, toolbar and bottom bar draw themselves in their own views.
gui::AnyElement Ostrel::panes_render(gui::Window& window, gui::Context<Ostrel>& cx)
{
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    chrome::DecorationState decorations;
    decorations.client_side = window.decorations() == gui::WindowDecorations::Client;
    auto tiling = window.tiling();
    decorations.tiled = { tiling.top, tiling.right, tiling.bottom, tiling.left };
    if (window.client_inset().value > 0)
        decorations.frame_inset = window.client_inset().value;
    content = chrome::window_content_bounds(window.viewport_size(), decorations);
    auto weak = cx.weak_entity();
    // The panes and the bottom bar are views of their own, so that a change of one pane
    // redraws only it; what notifies the window object itself may concern any of them.
    for (std::size_t pane = 0; pane < 2; ++pane)
        if (!pane_views[pane])
            pane_views[pane] = cx.app().new_entity<PaneView>([&](auto&) { return PaneView(weak, pane); });
    // Each part view is made once and kept for later renders. It gets a weak handle because the
    // window object owns the view; a strong one would make the two keep each other alive.
    if (!toolbar_view)
        toolbar_view = cx.app().new_entity<WindowPartView>([&](auto&) { return WindowPartView(weak, WindowPart::Toolbar); });
    if (!bottom_bar_view)
        bottom_bar_view = cx.app().new_entity<WindowPartView>([&](auto&) { return WindowPartView(weak, WindowPart::BottomBar); });
    if (!operation_view)
        operation_view = cx.app().new_entity<WindowPartView>([&](auto&) { return WindowPartView(weak, WindowPart::OperationDialog); });
    // The observer is set up once and only raises a shared flag. The next render takes the flag
    // and lowers it again with one exchange, so a notice is not counted in two renders.
    if (!notified_watch)
        notified_watch.emplace(cx.app().observe(cx.entity(),
            [flag = notified_since_render](const gui::Entity<Ostrel>&, gui::App&) { *flag = true; }));
    // Only a change of the window object's state concerns its parts: a render that a view
    // inside it or a hover change asked for leaves them as they are (a refresh of the whole
    // window renders them anyway).
    bool notified = std::exchange(*notified_since_render, false) || cx.app().notify_pending(cx.entity_id());
    // The toolbar follows the cursor entry's facts, which most steps leave as they are.
    if ((std::exchange(toolbar.check_pending, false) || notified) && toolbar_changed(*this, window, cx))
        window.render_view_in_frame(toolbar_view->id());
    // A change of the window object does not tell which part it concerns, so both panes, the
    // bottom bar, the operation view and the terminal are all drawn again. The toolbar is not in
    // this list, as the test above has settled it.
    if (notified) {
        for (const auto& view : pane_views)
            window.render_view_in_frame(view->id());
        window.render_view_in_frame(bottom_bar_view->id());
        window.render_view_in_frame(operation_view->id());
        render_terminal_pane_in_frame(*this, window);
    }
    for (std::size_t pane = 0; pane < 2; ++pane) {
        auto g = pane_page_geometry(pane);
        // At least one row and one column, so that a pane too small to show a whole row still has
        // a page the cursor can stay on: 0 rows become 1.
        std::array<std::size_t, 2> shape { std::max<std::size_t>(1, g.rows), std::max<std::size_t>(1, g.columns) };
        // The exchange stores the new shape and gives back the old one. A page that kept its shape
        // is skipped, so the cursor is corrected here only after a change of size or presentation.
        if (std::exchange(page_shapes[pane], shape) == shape)
            continue;
        // A listing still on its way keeps its restored cursor; its arrival keeps it on the page.
        if (panels::FolderView* view = pane_folder_view(pane); view && !view->entries->empty()) {
            std::size_t top = view->top;
            panels::keep_cursor_on_page(*view, { shape[0], shape[1], g.presentation == state::Presentation::Icons });
            // The pane is drawn again only when the correction moved the first row shown; the
            // raised revision marks its contents as changed.
            if (view->top != top) {
                ++panes.panes[pane].revision;
                window.render_view_in_frame(pane_views[pane]->id());
            }
        }
    }

    chrome::PanelsRowHandlers row_handlers;
    row_handlers.drag = [weak](float x, gui::Window& w, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { self.drag_splitter(x, w, c); });
    };
    row_handlers.double_click = on_ostrel(weak, [](Ostrel& self, gui::Context<Ostrel>& c, gui::Window&, gui::App&) {
        // A double click sets the splitter back to the middle, with half the width for each pane.
        self.panes.layout.split = 0.5f;
        self.save_window_session_logged();
        c.notify();
    });

    gui::Div root = gui::div();
    root.id("ostrel")
        .relative()
        .flex_col()
        .size_full()
        .overflow_hidden()
        .bg(theme.fill(ColorSlot::Background).background)
        .text_color(theme.color(ColorSlot::Foreground))
        .text_size(px(panes.layout.font_size));
    // A downloaded application update puts its restart button beside the toolbar.
    if (auto update_button = render_desktop_update_button(*this, window, cx))
        root.child(gui::h_flex()
                       .w_full()
                       .flex_shrink_0()
                       .child(gui::div().flex_1().min_w(px(0)).child(gui::child_element(gui::AnyView(*toolbar_view))))
                       .child(std::move(*update_button)));
    else
        root.child(gui::child_element(gui::AnyView(*toolbar_view)));
    // Hidden panels are just left out of this frame. Their views, tabs and cursors stay, so
    // showing them again brings back the same state.
    if (panes.layout.panels_visible)
        root.child(chrome::render_panels_row(gui::child_element(gui::AnyView(*pane_views[0])),
            gui::child_element(gui::AnyView(*pane_views[1])), row_handlers, window, cx.app()));
    // The root is a column, so the order of these calls is the order on screen: terminal, command
    // line, output, review and, last, the bottom bar. Rows that give nothing take no room.
    if (auto terminal_row = render_terminal_row(*this, window, cx))
        root.child(std::move(*terminal_row));
    root.child(render_command_line_row(*this, window, cx));
    redraw_links_on_ctrl(root, cx);
    redraw_toolbar_on_alt(root, cx);
    if (auto output_row = render_output_row(*this, window, cx))
        root.child(std::move(*output_row));
    if (auto review_row = render_review_row(*this, window, cx))
        root.child(std::move(*review_row));
    root.child(gui::child_element(gui::AnyView(*bottom_bar_view)));
    open_mnemonic_pass(*this, window, cx);
    // What holds the window over a backdrop: the oldest notice until its OK, else a save
    // in progress, else the running file operation with its progress and Cancel.
    auto blocking = render_blocking_dialog(window, cx);
    // A notice stands above an open dialog (it takes the keys until its OK, and tells why the
    // dialog's Save did nothing); the progress of a running operation stays below the dialogs.
    bool notice_on_top = !notices.empty();
    // Later overlays lie above earlier ones. The blocking dialog is pushed at one of two places,
    // depending on notice_on_top; the two tests exclude each other, so it is moved out only once.
    std::vector<gui::AnyElement> overlays;
    if (blocking && !notice_on_top)
        overlays.push_back(std::move(*blocking));
    // Dialogs above it: the question a running copy asks must be answerable.
    if (auto modal_layer = render_modal_layer(*this, window, cx))
        overlays.push_back(std::move(*modal_layer));
    // Over the Extensions page too, the only dialog it may show above.
    if (auto node_prompt = render_node_update_prompt(*this, window, cx))
        overlays.push_back(std::move(*node_prompt));
    if (blocking && notice_on_top)
        overlays.push_back(std::move(*blocking));
    // What shows there holds the keys: none reaches a view behind it.
    keep_keys_in_overlay(*this, window, cx.app());
    if (auto layer = render_overlay_layer(*this, std::move(overlays)))
        root.child(std::move(*layer));
    // The hover layer and the keystroke display are added after the overlays, so they show above
    // an open dialog too.
    root.child(render_hover_layer(*this, window, cx));
    if (keystroke.shown && window.is_active())
        root.child(chrome::render_keystroke_overlay(*keystroke.shown, cx.app()));
    return gui::AnyElement(attach_command_handling(std::move(root), *this, window, cx));
}

} // namespace app::window
