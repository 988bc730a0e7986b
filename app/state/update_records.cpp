/*
 * Converts the extension update cache between its structs and JSON text, stores that text in one
 * database row, and decides whether the git fetch prompt may be offered. Saving runs from
 * cache_json to the row with id 1; loading takes the same row back through read_cache and the
 * decode functions. The key names used for writing and reading must therefore stay the same.
 * Saving passes errors on, while loading answers them with an empty Cache.
 */
#include "app/state/update_records.hpp"

#include "app/state/record_reader.hpp"

namespace app::state {

using base::json::Node;
using base::json::Value;

namespace {

Value optional_text(const std::optional<std::string>& text) { return text ? Value(*text) : Value(nullptr); }

// Writes absent optional values as null, so the set of keys is the same for each entry. A key
// renamed here must also be renamed in the matching decode, or its value is lost on the next load.
Value encode_entry(const Entry& entry)
{
    Value out = Value::object();
    out["namespace"] = entry.namespace_;
    out["name"] = entry.name;
    out["displayName"] = optional_text(entry.display_name);
    out["description"] = optional_text(entry.description);
    out["version"] = entry.version;
    out["downloadCount"] = entry.download_count;
    out["averageRating"] = entry.average_rating ? Value(*entry.average_rating) : Value(nullptr);
    out["preRelease"] = entry.pre_release;
    out["targetPlatform"] = optional_text(entry.target_platform);
    out["repository"] = optional_text(entry.repository);
    Value files = Value::object();
    files["download"] = optional_text(entry.files.download);
    files["sha256"] = optional_text(entry.files.sha256);
    files["readme"] = optional_text(entry.files.readme);
    files["icon"] = optional_text(entry.files.icon);
    files["manifest"] = optional_text(entry.files.manifest);
    out["files"] = std::move(files);
    return out;
}

} // namespace

// TRY returns at the first field that fails, so out may be partly filled after an error and should
// then be dropped.
base::Result<void> decode(const Node& node, EntryFiles& out)
{
    auto record = TRY(base::json::ObjectReader::open(node, "Files"));
    TRY(record.field("download", out.download));
    TRY(record.field("sha256", out.sha256));
    TRY(record.field("readme", out.readme));
    TRY(record.field("icon", out.icon));
    TRY(record.field("manifest", out.manifest));
    return {};
}

base::Result<void> decode(const Node& node, Entry& out)
{
    auto record = TRY(base::json::ObjectReader::open(node, "Entry"));
    TRY(record.required("namespace", out.namespace_));
    TRY(record.required("name", out.name));
    TRY(record.field("displayName", out.display_name));
    TRY(record.field("description", out.description));
    TRY(record.required("version", out.version));
    TRY(record.field("downloadCount", out.download_count));
    TRY(record.field("averageRating", out.average_rating));
    TRY(record.field("preRelease", out.pre_release));
    TRY(record.field("targetPlatform", out.target_platform));
    TRY(record.field("repository", out.repository));
    TRY(record.field("files", out.files));
    return {};
}

base::Result<void> decode(const Node& node, Cache& out)
{
    // The 4 is the number of fields, and each field below has its own position from 0 to 3. A new
    // field needs the next position and a higher count.
    auto record = TRY(RecordReader::open(node, "Cache", 4));
    TRY(record.field(0, "checked", out.checked));
    // With this mark, a record that lacks needs_node or deferred can still be read.
    TRY(record.field(1, "needs_node", out.needs_node, Presence::MayBeAbsent));
    TRY(record.field(2, "deferred", out.deferred, Presence::MayBeAbsent));
    TRY(record.field(3, "available", out.available));
    return {};
}

base::Result<Cache> read_cache(std::string_view text) { return base::json::read<Cache>(text); }

base::Result<std::string> cache_json(const Cache& cache)
{
    Value out = Value::object();
    out["checked"] = cache.checked;
    // std::map keeps the keys in ascending order, as the record is written.
    out["needs_node"] = Value::object();
    for (const auto& [key, value] : cache.needs_node)
        out["needs_node"][key] = value;
    out["deferred"] = Value::object();
    for (const auto& [key, value] : cache.deferred)
        out["deferred"][key] = value;
    out["available"] = Value::object();
    for (const auto& [key, entry] : cache.available)
        out["available"][key] = encode_entry(entry);
    return compact_json(out);
}

base::Result<void> save_extension_update_cache(Database& db, const Cache& cache)
{
    // The text is built before the database is touched, so a failed conversion leaves the stored
    // row as it was.
    SqlValue params[] = { TRY(cache_json(cache)) };
    // The fixed id 1 makes each save replace the previous cache. No columns are named, so the
    // table must have exactly two, id first.
    TRY(db.execute("INSERT OR REPLACE INTO extension_updates VALUES (1,?1)", params));
    return {};
}

Cache load_extension_update_cache(Database& db)
{
    auto text = db.query_optional_text("SELECT cache FROM extension_updates WHERE id=1");
    // Covers both a failed query and a result without a value.
    if (!text || !*text)
        return {};
    auto cache = read_cache(**text);
    // Text that cannot be decoded counts as no cache, so a caller cannot tell it from a profile
    // that has stored none.
    return cache ? std::move(*cache) : Cache {};
}

base::Result<bool> offer_git_fetch_prompt(Database& db, const GitPromptConditions& conditions)
{
    // These checks must come before the insert, which uses up the offer. Returning here leaves the
    // prompt available for a later call.
    if (!conditions.repository_state_known || conditions.overlay_or_modal_open || !conditions.repository_trusted
        || conditions.user_has_autofetch || conditions.folder_has_autofetch)
        return false;
    // With a unique column the first call inserts one row and returns true; later calls insert 0
    // and return false. Insert and test are one statement, so two connections cannot both win the
    // offer.
    auto inserted = TRY(db.execute("INSERT OR IGNORE INTO git_fetch_prompt VALUES (1)"));
    return inserted == 1;
}

} // namespace app::state
