// The destinations chosen in the transfer prompts, kept newest first in the single
// `path_history` row and shared by all windows: named lists nesting by "/", at most
// 40 entries per list, reads without repeated values, removal from the prompt's
// suggestion list. Used by the Copy, Move and "Rename or move" prompts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/log_store.hpp"
#include "app/state/saved_location.hpp"
#include "app/state/sqlite.hpp"

namespace app::state {

inline constexpr std::size_t path_history_list_limit = 40;

struct HistoryEntry {
    std::string key; // the list the entry belongs to, "transfer" or "transfer/rename"
    std::string value; // the destination as the user sees and types it
    std::optional<SavedLocation> archive_root;
    std::optional<bool> folder;
    bool operator==(const HistoryEntry&) const = default;
};

base::Result<void> decode(const base::json::Node& node, HistoryEntry& out);
base::Result<std::vector<HistoryEntry>> read_history_entries(std::string_view text);
base::Result<std::string> history_entries_json(const std::vector<HistoryEntry>& entries);

// True when list `name` equals `list` or lies below it ("transfer/rename" below "transfer").
bool list_lies_below(std::string_view name, std::string_view list);

// The whole stored list; no row is an empty list.
base::Result<std::vector<HistoryEntry>> load_path_history(Database& db);

// The entries below `list`, in stored order, each value once (the newest wins).
// A failure is logged as "Loading destination history: …" and reads as empty.
std::vector<HistoryEntry> read_path_history(Database& db, std::string_view list, const LogChannel& log);

// Adds the destinations in order (the last one given ends up first). Failures are
// logged as "Saving destination history: …".
void record_path_history(
    Database& db, std::string_view list, const std::vector<HistoryEntry>& destinations, const LogChannel& log);
// The list arithmetic of one addition, without storage.
void add_history_entry(std::vector<HistoryEntry>& entries, HistoryEntry entry);

// Removes the entry's value from its list and every list below it.
void remove_path_history_entry(Database& db, const HistoryEntry& entry, const LogChannel& log);

// ---- The suggestion list of a path prompt

enum class SuggestionKey { Up, Down, Escape, Enter, Tab, Delete, Other };

struct KeyModifiers {
    bool control { false };
    bool alt { false };
    bool shift { false };
    bool platform { false };
};

// What the prompt's suggestion list shows: `history` rows, then `completions` rows.
struct SuggestionList {
    bool open { false };
    std::optional<std::size_t> selected;
    std::size_t history { 0 };
    std::size_t completions { 0 };
};

struct SuggestionAction {
    bool handled { false }; // the key stops here and the list refreshes
    bool open_list { false }; // open the list (loads history and completions)
    bool reset { false }; // reset the completion state, closing the list
    std::optional<std::size_t> accept; // accept this row
    std::optional<std::size_t> remove_history; // remove this history row (screen and storage)
    std::optional<std::size_t> select; // the new selection
    bool clear_selection { false };
    std::optional<std::size_t> scroll_to; // list row to scroll to (header rows counted)
};

// The keyboard rules of the suggestion list, for a keystroke aimed at the prompt's
// input while the prompt is the open modal and has a completion state.
SuggestionAction suggestion_key(SuggestionKey key, KeyModifiers modifiers, const SuggestionList& list);

} // namespace app::state
