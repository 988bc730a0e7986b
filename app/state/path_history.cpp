/*
 * Keeps the prompts' destination lists as one JSON array in a single database row and decides what
 * a key does in the suggestion list. Changes load the whole array, edit it in memory and write it
 * back inside one transaction; the order of the array is the age order that both trimming and
 * reading rely on. Public reads and changes log their failures instead of returning them. The
 * keyboard part touches no storage: it only describes an action for the caller to carry out.
 */
#include "app/state/path_history.hpp"

#include <set>

#include "app/state/record_reader.hpp"

namespace app::state {

using base::json::Node;
using base::json::Value;

namespace {

constexpr std::string_view load_sql = "SELECT entries FROM path_history WHERE id=1";
// The row's id is fixed at 1, so the first save inserts it and later ones overwrite its entries.
constexpr std::string_view store_sql = "INSERT INTO path_history (id,entries) VALUES (1,?1)\n"
                                       "                    ON CONFLICT(id) DO UPDATE SET entries=excluded.entries";

base::Result<void> store(Database& db, const std::vector<HistoryEntry>& entries)
{
    SqlValue params[] = { TRY(history_entries_json(entries)) };
    TRY(db.execute(store_sql, params));
    return {};
}

// The transaction is immediate, so SQLite takes the write lock before the load and no other
// connection can write between the load and the store, which would lose its entries. A failed load
// returns before the store, so text that cannot be read is not overwritten with an empty list.
template <typename Change> base::Result<void> change_history(Database& db, Change&& change)
{
    auto transaction = TRY(Transaction::begin(db, TransactionKind::Immediate));
    auto entries = TRY(load_path_history(db));
    change(entries);
    TRY(store(db, entries));
    return transaction.commit();
}

} // namespace

base::Result<void> decode(const Node& node, HistoryEntry& out)
{
    auto record = TRY(RecordReader::open(node, "HistoryEntry", 4));
    TRY(record.field(0, "key", out.key));
    TRY(record.field(1, "value", out.value));
    // Absent in the object form means none; the array form needs at least three values.
    TRY(record.field(2, "archive_root", out.archive_root,
        node.kind == Node::Kind::Array ? Presence::Required : Presence::MayBeAbsent));
    TRY(record.field(3, "folder", out.folder, Presence::MayBeAbsent));
    return {};
}

base::Result<std::vector<HistoryEntry>> read_history_entries(std::string_view text)
{
    return base::json::read<std::vector<HistoryEntry>>(text);
}

base::Result<std::string> history_entries_json(const std::vector<HistoryEntry>& entries)
{
    Value out = Value::array();
    for (const HistoryEntry& entry : entries) {
        Value e = Value::object();
        e["key"] = entry.key;
        e["value"] = entry.value;
        // One location that cannot be encoded fails the whole text, so a partial list is never
        // stored.
        e["archive_root"] = entry.archive_root ? TRY(encode_location(*entry.archive_root)) : Value(nullptr);
        e["folder"] = entry.folder ? Value(*entry.folder) : Value(nullptr);
        out.push_back(std::move(e));
    }
    return compact_json(out);
}

bool list_lies_below(std::string_view name, std::string_view list)
{
    // The slash check keeps "transfers" out of "transfer", while "transfer/rename" passes. The
    // size comparison comes first so that the index stays in range.
    return name == list || (name.size() > list.size() && name.starts_with(list) && name[list.size()] == '/');
}

base::Result<std::vector<HistoryEntry>> load_path_history(Database& db)
{
    auto text = TRY(db.query_optional_text(load_sql));
    if (!text)
        return std::vector<HistoryEntry>();
    return read_history_entries(*text);
}

std::vector<HistoryEntry> read_path_history(Database& db, std::string_view list, const LogChannel& log)
{
    auto entries = load_path_history(db);
    if (!entries) {
        log_channel_line(log, "Loading destination history: " + entries.error().chain());
        return {};
    }
    std::vector<HistoryEntry> out;
    std::set<std::string, std::less<>> seen;
    for (HistoryEntry& entry : *entries) {
        // The list test must come first: a value from an unrelated list would otherwise enter
        // `seen` and hide the wanted entry. The set keeps its own copy of the value, so the entry
        // can be moved afterwards.
        if (list_lies_below(entry.key, list) && seen.insert(entry.value).second)
            out.push_back(std::move(entry));
    }
    return out;
}

void add_history_entry(std::vector<HistoryEntry>& entries, HistoryEntry entry)
{
    std::vector<HistoryEntry> kept;
    kept.reserve(entries.size() + 1);
    // Copied, not moved, because the loop still compares against its key and value.
    kept.push_back(entry);
    std::size_t same_list = 0;
    for (HistoryEntry& existing : entries) {
        if (existing.key == entry.key) {
            if (existing.value == entry.value)
                continue;
            // The new entry takes one of the 40 places, so 39 older ones of the same key stay and
            // the rest, the oldest, drop out. An older copy of the same value is skipped above
            // without being counted. Other keys, nested ones included, are neither counted nor
            // trimmed.
            if (++same_list > path_history_list_limit - 1)
                continue;
        }
        kept.push_back(std::move(existing));
    }
    entries = std::move(kept);
}

void record_path_history(
    Database& db, std::string_view list, const std::vector<HistoryEntry>& destinations, const LogChannel& log)
{
    auto result = change_history(db, [&](std::vector<HistoryEntry>& entries) {
        for (HistoryEntry destination : destinations) {
            destination.key = std::string(list);
            add_history_entry(entries, std::move(destination));
        }
    });
    if (!result)
        log_channel_line(log, "Saving destination history: " + result.error().chain());
}

void remove_path_history_entry(Database& db, const HistoryEntry& removed, const LogChannel& log)
{
    auto result = change_history(db, [&](std::vector<HistoryEntry>& entries) {
        std::erase_if(entries, [&](const HistoryEntry& entry) {
            // Every match goes, not just the first: the same value can be stored under the list
            // and under a nested one, and a read shows only one of them.
            return entry.value == removed.value && list_lies_below(entry.key, removed.key);
        });
    });
    if (!result)
        log_channel_line(log, "Saving destination history: " + result.error().chain());
}

SuggestionAction suggestion_key(SuggestionKey key, KeyModifiers modifiers, const SuggestionList& list)
{
    SuggestionAction action;
    std::size_t total = list.history + list.completions;
    bool other_modifier = modifiers.control || modifiers.alt || modifiers.platform;

    if (key == SuggestionKey::Delete && modifiers.shift && !other_modifier) {
        if (!list.open || total == 0)
            return action;
        action.handled = true;
        // With no selection or a completion selected, the key is still handled but removes
        // nothing.
        if (list.selected && *list.selected < list.history) {
            action.remove_history = *list.selected;
            // The selection stays on the same row number, which now holds the next row, or moves
            // to the new last row: with 3 rows and row 2 removed, min(2, 1) selects row 1.
            std::size_t remaining = total - 1;
            if (remaining == 0)
                action.clear_selection = true;
            else
                action.select = std::min(*list.selected, remaining - 1);
        }
        return action;
    }
    // Shift+Delete has been dealt with, so any other key with a modifier is left unhandled.
    if (other_modifier || modifiers.shift)
        return action;

    auto select = [&](std::size_t row) {
        action.select = row;
        // Rows are counted without headers, scroll positions with them: with 3 history rows, row 2
        // scrolls to 3 and row 3, the first completion, to 5.
        action.scroll_to = row < list.history ? row + 1 : row + 2;
    };
    switch (key) {
    case SuggestionKey::Up:
    case SuggestionKey::Down:
        action.handled = true;
        if (!list.open) {
            action.open_list = true;
        } else if (total > 0) {
            bool down = key == SuggestionKey::Down;
            // Movement stops at both ends instead of wrapping. Without a selection, Down starts at
            // the first row and Up at the last.
            if (list.selected)
                select(down ? std::min(*list.selected + 1, total - 1) : (*list.selected == 0 ? 0 : *list.selected - 1));
            else
                select(down ? 0 : total - 1);
        }
        return action;
    case SuggestionKey::Escape:
        if (list.open && total > 0) {
            action.handled = true;
            action.reset = true;
        }
        return action;
    case SuggestionKey::Enter:
    case SuggestionKey::Tab:
        if (!list.open)
            return action;
        // Enter needs a selected row and is otherwise left unhandled, while Tab falls back to the
        // first row.
        if (list.selected && *list.selected < total) {
            action.handled = true;
            action.accept = *list.selected;
        } else if (key == SuggestionKey::Tab && total > 0) {
            action.handled = true;
            action.accept = 0;
        }
        if (action.accept)
            action.reset = true;
        return action;
    default:
        return action;
    }
}

} // namespace app::state
