/*
 * Keeps a list of locations as the rows of an ordinary listing state, each row holding its
 * location in its key. The editing functions read all rows, also filtered ones, build a changed
 * list and pass it to `listing_apply_rows` only when something changed, which their result
 * reports. Sets of row keys keep a location from appearing twice. Saving turns rows into saved
 * locations, and loading rebuilds the rows from them.
 */
#include "app/panels/temporary.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

#include "core/paths.hpp"

namespace app::panels {

namespace {

// Null for a row keyed by something other than a location; callers pass over such rows. The
// pointer leads into `row` and lives no longer than it.
const PanelLocation* row_location(const ListingEntry& row)
{
    const auto* key = std::get_if<LocationKey>(&row.key);
    return key ? &key->location : nullptr;
}

bool local_path_missing(const PanelLocation& location)
{
    const auto* local = location.as_local();
    if (!local)
        return false;
    struct stat st;
    // `lstat` does not follow links, so a symbolic link whose target is gone still counts as
    // present. Any failure counts as missing, also a parent folder that may not be searched.
    return ::lstat(local->path.c_str(), &st) != 0;
}

// The local file at the bottom of `location` when it lies at or under `root`: the path itself,
// or the archive file that holds a member, through every level of nesting.
bool rests_on(const PanelLocation& location, const std::filesystem::path& root)
{
    if (const auto* local = location.as_local())
        return core::is_within(local->path.path(), root);
    // For a member of inner.zip inside /a/x.zip this steps from the member to inner.zip, then to
    // /a/x.zip, and only that local path is compared with `root`.
    if (const auto* archive = location.as_archive())
        return archive->source && rests_on(archive->source->location(), root);
    return false;
}

// `location` with the part at or under `from` moved to `to`; none when it does not rest there.
std::optional<PanelLocation> moved_location(const PanelLocation& location, const std::filesystem::path& from,
                                            const std::filesystem::path& to)
{
    if (const auto* local = location.as_local()) {
        std::filesystem::path path = local->path.path().lexically_normal();
        if (!core::is_within(path, from))
            return std::nullopt;
        // With `from` /a and `to` /z, /a/b/c leaves b/c and becomes /z/b/c. For /a itself the rest
        // is ".", and `to` is taken alone, as joining would give "/z/.".
        std::filesystem::path rest = path.lexically_relative(from.lexically_normal());
        return PanelLocation::local(rest.empty() || rest == "." ? to : to / rest);
    }
    if (const auto* archive = location.as_archive()) {
        if (!archive->source)
            return std::nullopt;
        // Only the innermost local path changes; each archive level around it is rebuilt with its
        // own backend and member as the recursion returns.
        auto outer = moved_location(archive->source->location(), from, to);
        if (!outer)
            return std::nullopt;
        // The moved archive file is opened afresh from its new place when it is read.
        return PanelLocation::archive(make_archive_source(std::move(*outer), archive->source->backend()), archive->member);
    }
    return std::nullopt;
}

} // namespace

ListingState temporary_panel_header()
{
    return ListingState::make(temporary_panel_listing(), std::string(temporary_panel_help), {});
}

// The descriptor's address marks the panel, so a state with an equal copy of the descriptor would
// not count.
bool is_temporary_panel(const ListingState& state) { return state.descriptor == &temporary_panel_listing(); }

ListingEntry reference_row(const Reference& reference)
{
    // Missing wins over the other two kinds. The disk is looked at once, when the row is built, so
    // the word stays as it is until the row is built again.
    std::string kind = local_path_missing(reference.location) ? "Missing" : reference.folder ? "Folder" : "File";
    ListingEntry row;
    row.cells = { ListingCell { std::nullopt, reference.location.display_name() }, ListingCell { std::nullopt, kind },
        ListingCell { std::nullopt, reference.location.to_display_string() } };
    row.key = LocationKey { reference.location };
    row.folder = reference.folder;
    return row;
}

const std::vector<ListingEntry>& temporary_all_rows(const ListingState& state)
{
    // `all_rows` is set while `visible` does not stand for the whole panel. The result refers into
    // `state`, so callers copy it or finish reading before they apply new rows.
    return state.all_rows ? *state.all_rows : state.visible;
}

std::vector<Reference> temporary_references(const ListingState& state)
{
    std::vector<Reference> out;
    for (const ListingEntry& row : temporary_all_rows(state))
        if (const PanelLocation* location = row_location(row))
            out.push_back({ *location, row.folder });
    return out;
}

std::vector<std::pair<SavedLocation, bool>> temporary_panel_entries(const ListingState& state)
{
    std::vector<std::pair<SavedLocation, bool>> out;
    for (const ListingEntry& row : temporary_all_rows(state))
        if (const PanelLocation* location = row_location(row))
            out.emplace_back(to_saved(*location), row.folder);
    return out;
}

bool add_references(ListingState& state, const std::vector<Reference>& references)
{
    std::vector<ListingEntry> rows = temporary_all_rows(state);
    std::unordered_set<ListingRowKey, ListingRowKeyHash> held;
    for (const ListingEntry& row : rows)
        held.insert(row.key);
    bool added = false;
    for (const Reference& reference : references) {
        // The insert both tests and records, so repeats within `references` are caught too: a
        // panel holding A that is given A, B, B gains one row, B.
        if (!held.insert(LocationKey { reference.location }).second)
            continue;
        rows.push_back(reference_row(reference));
        added = true;
    }
    if (added)
        listing_apply_rows(state, std::move(rows));
    return added;
}

bool remove_references(ListingState& state, const std::vector<PanelLocation>& locations)
{
    std::unordered_set<ListingRowKey, ListingRowKeyHash> gone;
    for (const PanelLocation& location : locations)
        gone.insert(LocationKey { location });
    std::vector<ListingEntry> rows = temporary_all_rows(state);
    std::size_t before = rows.size();
    // Keys are compared whole, so removing a folder's reference leaves references to files inside
    // it; `drop_removed_paths` is the one that takes what lies below.
    std::erase_if(rows, [&](const ListingEntry& row) { return gone.contains(row.key); });
    if (rows.size() == before)
        return false;
    listing_apply_rows(state, std::move(rows));
    return true;
}

bool drop_removed_paths(ListingState& state, const std::vector<std::filesystem::path>& removed)
{
    std::vector<ListingEntry> rows = temporary_all_rows(state);
    std::size_t before = rows.size();
    std::erase_if(rows, [&](const ListingEntry& row) {
        const PanelLocation* location = row_location(row);
        // A row without a location stays, as do provider locations, which rest on no local path.
        return location && std::any_of(removed.begin(), removed.end(), [&](const auto& path) { return rests_on(*location, path); });
    });
    if (rows.size() == before)
        return false;
    listing_apply_rows(state, std::move(rows));
    return true;
}

bool follow_moved_path(ListingState& state, const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::vector<ListingEntry> rows;
    std::unordered_set<ListingRowKey, ListingRowKeyHash> held;
    bool changed = false;
    for (const ListingEntry& row : temporary_all_rows(state)) {
        const PanelLocation* location = row_location(row);
        std::optional<PanelLocation> moved = location ? moved_location(*location, from, to) : std::nullopt;
        // A moved row is built anew, so its name, path and kind are those of the new place; other
        // rows are copied unchanged.
        ListingEntry next = moved ? reference_row({ std::move(*moved), row.folder }) : row;
        // Moving the value out leaves the optional engaged, so this test still holds after the
        // line above. It counts a moved row even when that row is then left out as a duplicate.
        changed = changed || moved;
        // A reference already held at the new place stays once.
        if (held.insert(next.key).second)
            rows.push_back(std::move(next));
    }
    if (changed)
        listing_apply_rows(state, std::move(rows));
    return changed;
}

std::vector<Reference> selected_references(const ListingState& state)
{
    std::vector<Reference> out;
    // Walks the visible rows, not the marks, so the result is in panel order and a marked row
    // hidden by the filter is left out.
    for (const ListingEntry& row : state.visible)
        if (state.marked.contains(row.key))
            if (const PanelLocation* location = row_location(row))
                out.push_back({ *location, row.folder });
    if (out.empty())
        if (auto current = cursor_reference(state))
            out.push_back(std::move(*current));
    return out;
}

std::optional<Reference> cursor_reference(const ListingState& state)
{
    // Also covers an empty panel, where the cursor 0 is not below the size 0.
    if (state.cursor >= state.visible.size())
        return std::nullopt;
    const ListingEntry& row = state.visible[state.cursor];
    const PanelLocation* location = row_location(row);
    if (!location)
        return std::nullopt;
    return Reference { *location, row.folder };
}

std::vector<ListingEntry> rows_from_saved_entries(const std::vector<std::pair<SavedLocation, bool>>& entries)
{
    std::vector<ListingEntry> rows;
    std::unordered_set<ListingRowKey, ListingRowKeyHash> held;
    for (const auto& [saved, folder] : entries) {
        auto location = from_saved_top(saved);
        // A folder reference is a folder, which `from_saved_top` does not take as a file.
        if (!location && folder)
            location = from_saved_folder(saved);
        if (!location)
            continue;
        // The key takes its copy of the location here, before the next step moves the location
        // into the row.
        if (!held.insert(LocationKey { *location }).second)
            continue;
        rows.push_back(reference_row({ std::move(*location), folder }));
    }
    return rows;
}

ListingState temporary_panel_from_saved(const std::vector<std::pair<SavedLocation, bool>>& entries,
                                        std::optional<std::int64_t> collection, std::string name)
{
    ListingState state = temporary_panel_header();
    listing_apply_rows(state, rows_from_saved_entries(entries));
    link_temporary_panel(state, collection, std::move(name));
    return state;
}

void link_temporary_panel(ListingState& state, std::optional<std::int64_t> collection, std::string name)
{
    state.collection = collection;
    // Without a collection the given name is ignored and the default title comes back.
    state.title = collection ? std::move(name) : std::string(temporary_panel_title);
}

} // namespace app::panels
