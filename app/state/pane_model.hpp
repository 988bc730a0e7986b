// The two panes of a window as the window holds them between saves: the live tabs with
// their ids, the active tab of each pane and the layout values, rebuilt from a saved
// `WindowSession` and turned back into one for the session save. A folder tab carries its
// live `LocationList`; other kinds carry their restored saved form until their views
// exist, so nothing a session held is lost. Every tab id and folder view id of a window
// comes from the one counter here, so a lookup by id never finds the wrong tab.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/panels/listing_state.hpp"
#include "app/panels/location_list.hpp"
#include "app/state/collection_store.hpp"
#include "app/state/window_session.hpp"
#include "base/result.hpp"

namespace app::state {

// What a tab shows while the window runs: exactly one kind, each holding its own state, so a
// new kind fails to compile wherever a `std::visit` over them forgets it. `SavedContent` is a
// tab that shows its saved record until its view exists (a webview, a file before its editor
// opens, a folder that could not be read). Settings pages and search results are never saved.
struct SavedContent {
    bool operator==(const SavedContent&) const = default;
};
// The live folder columns of a folder tab.
struct FolderContent {
    panels::LocationList list;
};
// The live rows of a listing tab (Processes, a Temporary Panel linked to a collection or not).
struct ListingContent {
    panels::ListingState rows;
};
// A settings page, bound to the workspace folder it was opened for (none: no folder). Its
// state lives with the window's view of it.
struct SettingsContent {
    std::optional<std::filesystem::path> folder {};
};
// The open document an editor tab shows (the window's editor id).
struct EditorContent {
    std::uint64_t editor { 0 };
};
// Search results: the window keeps them by tab id.
struct ResultsContent { };
// A viewer (hex view, picture) of the local file at `path`: the window keeps it by tab id.
struct ViewerContent {
    std::filesystem::path path;
};
// A repository's Source Control view: the window keeps it by tab id.
struct SourceControlContent { };
// A Git comparison (a diff): the window keeps it by tab id.
struct GitComparisonContent { };
// A named text shown read-only, such as the details of a process: the window keeps its view
// by tab id. Never saved: what it shows is made at the moment it opens.
struct TextDocumentContent {
    std::string name;    // the document's name ("process.txt")
    std::string title;   // the tab's title
    std::string address; // the document's identity ("processes://{pid}/{start time}")
};
// A quick view of the file under the other pane's cursor while its view is not there: no
// file under the cursor, the file being opened, or why it does not show. Never saved.
struct PreviewContent {
    std::optional<std::filesystem::path> file {};
    std::optional<std::string> problem {};
};
// An extension's webview panel or custom editor: the window keeps its page by tab id. Saved
// (as its `WebviewTab`) only while an extension can restore it.
struct WebviewContent {
    std::string title;
};
using TabContent = std::variant<SavedContent, FolderContent, ListingContent, SettingsContent, EditorContent, ResultsContent,
                                ViewerContent, SourceControlContent, GitComparisonContent, TextDocumentContent,
                                PreviewContent, WebviewContent>;

struct PaneTab {
    std::uint64_t id { 0 };
    SavedTab saved;
    // Ids of a folder tab's restored columns, one each.
    std::vector<std::uint64_t> column_ids;
    bool preview { false };
    // The tab that opened this one; selected again when this one closes while active.
    std::optional<std::uint64_t> opener {};
    // The folder tab of the other pane whose cursor a preview tab follows.
    std::optional<std::uint64_t> preview_source {};
    TabContent content {};

    // The state of one kind, none when the tab is of another kind.
    panels::LocationList* folder_list();
    const panels::LocationList* folder_list() const;
    panels::ListingState* listing_rows();
    const panels::ListingState* listing_rows() const;
    const SettingsContent* settings_content() const;
    std::optional<std::uint64_t> editor_id() const;
    bool shows_results() const { return std::holds_alternative<ResultsContent>(content); }
    bool shows_source_control() const { return std::holds_alternative<SourceControlContent>(content); }
    bool shows_git_comparison() const { return std::holds_alternative<GitComparisonContent>(content); }
    const TextDocumentContent* text_document() const { return std::get_if<TextDocumentContent>(&content); }
};

// Where an opened content goes: the pane's preview tab replaced in place (`Preview`), a
// preview inserted after the active tab and moved next to its source tab (`NextToSource`),
// a permanent tab (`Permanent`), a preview inserted after the active tab without
// replacing the existing one (`PreviewInserted`), a preview that remembers its opener
// (`Child`), or the content of a given tab replaced (`Replace`).
enum class Placement { Preview = 0, NextToSource = 1, Permanent = 2, PreviewInserted = 3, Child = 4, Replace = 5 };

// Editors and viewers close towards their left neighbour; folders, listings and tool views
// towards their right one.
bool is_document_tab(const PaneTab& tab);

struct Pane {
    std::vector<PaneTab> tabs;
    std::size_t active { 0 };
    // Bumped by every change of what the pane shows.
    std::uint64_t revision { 0 };
    const PaneTab* active_tab() const { return active < tabs.size() ? &tabs[active] : nullptr; }
    PaneTab* active_tab() { return active < tabs.size() ? &tabs[active] : nullptr; }

    // Removes the tab at `index` and moves the active index by the closing rule.
    PaneTab remove(std::size_t index);
    // Takes the tab at `from` out and puts it at `to` (one less when `to` lies after it);
    // returns where it landed.
    std::size_t move_tab(std::size_t from, std::size_t to);
    // Inserts after the active tab and makes it active; returns its index.
    std::size_t insert_after_active(PaneTab tab);
    std::optional<std::size_t> index_of(std::uint64_t tab_id) const;

    // Makes `index` active by a placement; a pane keeps at most one preview tab afterwards.
    // `NextToSource` moves a preview tab right after the tab with id `source`.
    void activate(std::size_t index, Placement placement, std::optional<std::uint64_t> source);
    // Places a new tab: `existing` (a tab already showing the same thing) is activated
    // instead; otherwise the tab becomes a preview unless `keep`, and `Preview` replaces the
    // pane's preview tab in place. Returns the index of the active tab.
    std::size_t place(PaneTab tab, std::optional<std::size_t> existing, bool keep, Placement placement,
                      std::optional<std::uint64_t> source);
};

// How many entries a page of a pane holds, from its size and what else the window shows.
struct PageGeometry {
    std::size_t rows { 1 };
    std::size_t columns { 1 };
    float row_height { 26 };
    Presentation presentation { Presentation::Brief };
};
struct PageSpace {
    float pane_width { 0 };
    float window_height { 0 };
    float toolbar_height { 0 };
    bool operation_progress { false };
    std::optional<float> terminal_height {};
    // The window's rows below the panels that are always there (the command line).
    float rows_below_panels { 0 };
};
PageGeometry page_geometry(Presentation presentation, const PageSpace& space);
// A listing tab (Processes, Temporary Panel) in the same space: one column of rows of
// `listing_row_height` below a header row.
inline constexpr float listing_row_height = 22.0f;
// What the open filter bar and columns strip take from the rows.
inline constexpr float listing_filter_bar_height = 36.0f;
inline constexpr float listing_columns_strip_height = 46.0f;
PageGeometry listing_page_geometry(const PageSpace& space, bool filter_bar, bool columns_strip);

// What restoring needs from outside: whether a saved location still exists, whether a
// saved collection still reads, where the log goes, and the home folder.
struct RestoreEnvironment {
    std::function<bool(const SavedLocation&)> folder_exists;
    std::function<bool(const SavedLocation&)> file_exists;
    std::function<base::Result<StoredCollection>(std::int64_t)> open_collection;
    std::function<void(std::string_view)> log;
    std::string home; // "/" when unknown
};

// The real environment: locations through the panel model, collections in `db`.
RestoreEnvironment restore_environment(Database& db, std::function<void(std::string_view)> log);

class PaneModel {
public:
    // Rebuilds both panes (pane 0 first); tabs that cannot be restored are dropped, the
    // active tab falls back to the nearest restored tab before it, then to the first, and
    // an empty pane gets one folder tab at the home folder.
    static PaneModel restore(const WindowSession& session, const RestoreEnvironment& env);

    // The session as it is to be saved now.
    WindowSession snapshot(std::uint64_t window_id, std::optional<WindowPlacement> placement) const;

    std::uint64_t take_tab_id() { return m_next_tab_id++; }
    // A new folder tab at `location`; its list and first view share the tab's id.
    PaneTab new_folder_tab(panels::PanelLocation location);
    // Searches pane 0, then pane 1.
    std::optional<std::pair<std::size_t, std::size_t>> find_tab(std::uint64_t tab_id) const;
    // The folder view with this id in any tab of either pane.
    panels::FolderView* find_folder_view(std::uint64_t view_id);
    std::array<Pane, 2> panes;
    PaneLayout layout;

private:
    std::uint64_t m_next_tab_id { 1 };
};

// The location a pane shows: the active tab's location when it has one.
std::optional<SavedLocation> pane_location(const Pane& pane);

} // namespace app::state
