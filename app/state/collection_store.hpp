// Storage of saved collections (named lists of references shown by temporary
// panels) in the `collections` table, with the naming rules and the exact messages
// of the save, open and forget steps. Entries are the JSON text that the
// collection records write. Used by the temporary panel commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/sqlite.hpp"

namespace app::state {

struct CollectionName {
    std::int64_t id { 0 };
    std::string name;
    bool operator==(const CollectionName&) const = default;
};

struct StoredCollection {
    std::string name;
    std::string entries; // JSON text
};

// All collections, names compared with ASCII letters folded to one case, equal names by id.
base::Result<std::vector<CollectionName>> list_collections(Database& db);

// "Could not open saved collection" for every database failure, a missing row too.
base::Result<StoredCollection> load_collection(Database& db, std::int64_t id);

// The typed name trimmed of white space at both ends; "Enter a collection name" when
// nothing is left or a control character (below 32, 127, 128 to 159) remains.
base::Result<std::string> collection_name_from_input(std::string_view typed);

// Inserts a new collection; its id, or "A collection with that name already exists".
base::Result<std::int64_t> insert_collection(Database& db, const std::string& name, const std::string& entries);

// Rewrites the entries; "Collection no longer exists" when the row is gone.
base::Result<void> update_collection(Database& db, std::int64_t id, const std::string& entries);

// The confirmation of forgetting: the trimmed input must be the name exactly, else
// "Enter the collection name to confirm"; then the row is deleted.
base::Result<void> forget_collection(Database& db, std::int64_t id, std::string_view name, std::string_view typed);

// The text of the confirmation prompt for forgetting `name`.
std::string forget_collection_prompt_text(std::string_view name);

inline constexpr std::string_view no_collections_message = "No saved collections. Use Save As in a temporary panel.";
inline constexpr std::string_view collection_save_failed_prefix
    = "Could not save collection. References remain in the temporary panel. ";

} // namespace app::state
