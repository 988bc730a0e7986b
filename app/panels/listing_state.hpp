// The model of a listing panel (the Processes listing, the Temporary Panel, panels served
// by extensions): rows keyed by `ListingRowKey`, the filter across all columns, the sort by
// one column, column widths and visibility, the cursor and marks, the layout key under which
// `panel_layouts` keeps the columns, and the events an extension's panel is sent. No gui:
// the listing view and the window build on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "app/panels/listing.hpp"
#include "app/panels/model.hpp"
#include "base/json.hpp"
#include "base/time.hpp"

namespace app::panels {

struct ListingColumn {
    std::string name;
    float width { 0 }; // default share of the table width
    bool operator==(const ListingColumn&) const = default;
};

struct ListingDescriptor {
    std::string title;
    std::vector<ListingColumn> columns;
    // (label, command id)
    std::vector<std::pair<std::string, std::string>> actions;
};

// The built-in listings; a state refers to them by identity.
const ListingDescriptor& processes_listing();
const ListingDescriptor& temporary_panel_listing();

struct ProcessKey {
    std::uint64_t value { 0 };
    std::uint32_t pid { 0 };
    bool operator==(const ProcessKey&) const = default;
};
struct LocationKey {
    PanelLocation location;
    bool operator==(const LocationKey&) const = default;
};
struct NamedKey {
    std::string id;
    bool operator==(const NamedKey&) const = default;
};
using ListingRowKey = std::variant<ProcessKey, LocationKey, NamedKey>;

struct ListingRowKeyHash {
    std::size_t operator()(const ListingRowKey& key) const noexcept;
};

struct ListingEntry {
    std::vector<ListingCell> cells;
    ListingRowKey key;
    bool folder { false };
};

enum class SortDirection { None, Ascending, Descending };

// What an extension's row brings besides its cells: its own actions (id, label) for the
// row's context menu, a codicon name and a theme colour id.
struct ListingRowExtras {
    std::vector<std::pair<std::string, std::string>> actions;
    std::optional<std::string> icon;
    std::optional<std::string> color;
};

// A file or folder a listing row stands for (a Temporary Panel's row, an extension's row
// with a file reference).
struct Reference {
    PanelLocation location;
    bool folder { false };
};

struct ListingState {
    const ListingDescriptor* descriptor { nullptr };
    std::string title;
    std::string help_line;
    std::vector<ListingColumn> columns;
    std::vector<float> widths; // the user's, one per column once set
    std::set<std::size_t> hidden;
    std::vector<ListingEntry> visible;
    // Present only while a filter is active: every row.
    std::optional<std::vector<ListingEntry>> all_rows;
    std::string filter; // trimmed, lower-cased
    std::optional<std::size_t> sort_column;
    SortDirection direction { SortDirection::None };
    std::size_t cursor { 0 };
    std::unordered_set<ListingRowKey, ListingRowKeyHash> marked;
    std::optional<ListingRowKey> pending_cursor_key;
    // (extension id, panel id): present exactly for extension panels.
    std::optional<std::pair<std::string, std::string>> provider;
    // Extension panels: the title of the command behind the panel, the panel's own actions
    // (id, label), the action Enter and a double-click send, the extras and files of its
    // rows by row id, and the file references handed to the extension so far (by token), so
    // that a later reply may name them again.
    std::string command_title;
    std::vector<std::pair<std::string, std::string>> panel_actions;
    std::optional<std::string> default_action;
    std::unordered_map<std::string, ListingRowExtras> row_extras;
    std::unordered_map<std::string, Reference> file_references;
    std::unordered_map<std::string, Reference> handed_references;
    // When the extension asked to be refreshed next (its refresh interval).
    std::optional<base::Instant> refresh_deadline;
    bool columns_strip_open { false };
    // The cursor row's context menu is to open in the next frame (asked by a key).
    bool row_menu_by_key { false };
    bool layout_dirty { false };
    bool layout_loaded { false };
    // The saved collection a Temporary Panel shows (its row id); none while unsaved.
    std::optional<std::int64_t> collection;
    // The Processes listing as a process tree: each visible row's depth (empty while flat),
    // from the parent process ids of the last snapshot, by row key.
    bool tree { false };
    std::vector<std::size_t> depths;
    std::unordered_map<ListingRowKey, std::uint32_t, ListingRowKeyHash> parents;

    static ListingState make(const ListingDescriptor& descriptor, std::string help_line, std::vector<ListingEntry> rows);
    bool is_processes() const { return descriptor == &processes_listing(); }
};

// Replaces the rows: the cursor stays on its row's key, marks of vanished rows go, and an
// empty listing remembers the cursor key until that row comes back.
void listing_apply_rows(ListingState& state, std::vector<ListingEntry> rows);
// Rows whose lower-cased cell texts contain the trimmed, lower-cased filter.
void listing_set_filter(ListingState& state, std::string_view text);
// Moves the cursor; `extend` adds the range from the cursor, `toggle` flips the row. The
// Processes listing only moves the cursor.
void listing_select(ListingState& state, std::size_t index, bool toggle, bool extend);
// Next or previous row, wrapping around.
void listing_step_cursor(ListingState& state, bool backwards);
// Marked rows as shown: all marks without a filter, the visible marked rows with one.
std::size_t listing_selection_count(const ListingState& state);
bool listing_column_visible(const ListingState& state, std::size_t column);
float listing_column_width(const ListingState& state, std::size_t column);
// A drag of the handle after visible column `column` to `x` pixels from the table's left
// edge of a table `table_width` pixels wide.
void listing_resize_column(ListingState& state, std::size_t column, float x, float table_width);
// A header click: ascending, then descending on the same column, ascending on another.
void listing_sort_by_column(ListingState& state, std::size_t column);
// The Processes listing between a process tree and a flat list; the cursor stays on its row.
void listing_toggle_tree(ListingState& state);
// The depth of visible row `row` in the process tree; 0 while flat.
std::size_t listing_row_depth(const ListingState& state, std::size_t row);
// The first cell's text as shown: indented under its parent in the process tree.
std::string listing_first_cell_text(std::string_view text, std::size_t depth);
// Shows a hidden column; hides a visible one while another stays visible.
void listing_toggle_column(ListingState& state, std::size_t column);
// The `panel_layouts` key: ["title" or null, [extension, panel] or null, column names…].
std::string listing_layout_key(const ListingState& state);
// True for the Temporary Panel and for extension panels whose rows stand for files.
bool listing_is_file_like(const ListingState& state);
// The file behind the cursor row of a file-like listing (its location or file reference).
std::optional<Reference> listing_cursor_file(const ListingState& state);
// The event for an extension's panel: "refresh" without an action id, "action" with one.
base::json::Value listing_event(const ListingState& state, const std::optional<std::string>& action);

// A command an extension contributes to one row's context menu, chosen there: the row that
// still has `row_id` and still offers `command`, and the event for the panel's provider,
// with that row as the focused and only selected one. None once the row or its command went.
struct RowCommand {
    std::size_t row { 0 };
    base::json::Value event;
};
std::optional<RowCommand> contributed_row_command(const ListingState& state, std::string_view row_id, std::string_view command);

} // namespace app::panels
