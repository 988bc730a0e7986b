// Saved collections as records: the stored references of a collection and the rows
// a reopened collection shows (File, Folder or Missing). Storage is in
// collection_store; the temporary panel builds its listing from these rows.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/state/collection_store.hpp"
#include "app/state/saved_location.hpp"

namespace app::state {

struct CollectionEntry {
    SavedLocation location;
    bool folder { false };
    bool operator==(const CollectionEntry&) const = default;
};

base::Result<std::vector<CollectionEntry>> read_collection_entries(std::string_view text);
base::Result<std::string> collection_entries_json(const std::vector<CollectionEntry>& entries);

enum class CollectionRowKind { File, Folder, Missing };
std::string_view collection_row_label(CollectionRowKind kind); // "File", "Folder", "Missing"

struct CollectionRow {
    SavedLocation location;
    CollectionRowKind kind { CollectionRowKind::File };
};

struct CollectionPanel {
    std::int64_t id { 0 };
    std::string name;
    std::vector<CollectionRow> rows;
};

// One row per distinct reference in stored order; a local path that the file system
// reports as absent is Missing, everything else takes its stored folder flag.
CollectionPanel collection_panel_from_entries(
    std::int64_t id, std::string name, const std::vector<CollectionEntry>& entries);

// "Save collection as": the typed name checked and trimmed, the references stored;
// the new binding (id and name) of the temporary panel.
base::Result<CollectionName> save_collection_as(
    Database& db, std::string_view typed_name, const std::vector<CollectionEntry>& entries);

// The write-back after a change of a bound panel's references.
base::Result<void> update_saved_collection(Database& db, std::int64_t id, const std::vector<CollectionEntry>& entries);

// Reads collection `id` and builds its panel.
base::Result<CollectionPanel> open_saved_collection(Database& db, std::int64_t id);

// The handles of every open window but `current`, in ascending window-id order.
template <typename Handle>
std::vector<Handle> other_windows(const std::map<std::uint64_t, Handle>& registry, std::uint64_t current)
{
    std::vector<Handle> out;
    for (const auto& [id, handle] : registry) {
        if (id != current)
            out.push_back(handle);
    }
    return out;
}

} // namespace app::state
