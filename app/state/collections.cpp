/*
 * Converts collection references between their JSON text and records, and builds the rows of a
 * reopened collection. Saving checks the name, encodes the entries and then inserts; opening loads
 * the row, parses it and derives the row kinds. The Missing kind is worked out at each opening and
 * is not stored, so a file that returns shows its stored kind again.
 */
#include "app/state/collections.hpp"

#include <cerrno>
#include <set>
#include <sys/stat.h>

#include "app/state/record_reader.hpp"

namespace app::state {

using base::json::Node;
using base::json::Value;

namespace {

// An entry is the pair [location, folder flag]; the positions must match those written by
// collection_entries_json.
base::Result<void> decode_entry(const Node& node, CollectionEntry& out)
{
    TRY(expect_tuple(node, 2));
    TRY(decode(node.items[0], out.location));
    TRY(base::json::decode(node.items[1], out.folder));
    return {};
}

bool reported_missing(const std::string& path)
{
    // stat follows symbolic links, so a link whose target is gone counts as missing too.
    struct stat st { };
    if (::stat(path.c_str(), &st) == 0)
        return false;
    // Only a definite answer counts; a check that failed otherwise keeps the flag.
    return errno == ENOENT || errno == ENOTDIR;
}

} // namespace

base::Result<std::vector<CollectionEntry>> read_collection_entries(std::string_view text)
{
    auto node = TRY(base::json::parse_document(text));
    if (node.kind != Node::Kind::Array)
        return base::fail(base::json::invalid_type(node, "a sequence"));
    std::vector<CollectionEntry> out;
    // One malformed entry fails the whole read, so a collection is not opened with part of its
    // references.
    for (const Node& item : node.items) {
        CollectionEntry entry;
        TRY(decode_entry(item, entry));
        out.push_back(std::move(entry));
    }
    return out;
}

base::Result<std::string> collection_entries_json(const std::vector<CollectionEntry>& entries)
{
    Value out = Value::array();
    // A location that cannot be encoded ends the call with its error, before a shortened list
    // could reach the database.
    for (const CollectionEntry& entry : entries)
        out.push_back(Value::array({ TRY(encode_location(entry.location)), entry.folder }));
    return compact_json(out);
}

std::string_view collection_row_label(CollectionRowKind kind)
{
    switch (kind) {
    case CollectionRowKind::File:
        return "File";
    case CollectionRowKind::Folder:
        return "Folder";
    case CollectionRowKind::Missing:
        return "Missing";
    }
    // Reached only for a value outside the enumeration.
    return "File";
}

CollectionPanel collection_panel_from_entries(
    std::int64_t id, std::string name, const std::vector<CollectionEntry>& entries)
{
    CollectionPanel panel { id, std::move(name), {} };
    std::set<std::string> seen;
    for (const CollectionEntry& entry : entries) {
        // The encoded location is the key and the folder flag is not part of it. If the same path
        // is stored first as a file and then as a folder, one row remains, with the kind of the
        // first.
        if (!seen.insert(locations::encode(entry.location).dump()).second)
            continue;
        CollectionRowKind kind = entry.folder ? CollectionRowKind::Folder : CollectionRowKind::File;
        const auto* local = std::get_if<SavedLocation::Local>(&entry.location.value);
        if (local && reported_missing(local->path))
            kind = CollectionRowKind::Missing;
        panel.rows.push_back(CollectionRow { entry.location, kind });
    }
    return panel;
}

base::Result<CollectionName> save_collection_as(
    Database& db, std::string_view typed_name, const std::vector<CollectionEntry>& entries)
{
    auto name = TRY(collection_name_from_input(typed_name));
    // Encoding comes before the insert, so a failure here leaves no row behind.
    auto json = TRY(collection_entries_json(entries));
    auto id = TRY(insert_collection(db, name, json));
    return CollectionName { id, std::move(name) };
}

base::Result<void> update_saved_collection(Database& db, std::int64_t id, const std::vector<CollectionEntry>& entries)
{
    return update_collection(db, id, TRY(collection_entries_json(entries)));
}

base::Result<CollectionPanel> open_saved_collection(Database& db, std::int64_t id)
{
    auto stored = TRY(load_collection(db, id));
    auto entries = TRY(read_collection_entries(stored.entries));
    return collection_panel_from_entries(id, std::move(stored.name), entries);
}

} // namespace app::state
