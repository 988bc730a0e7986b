// Folder listing: the `FolderEntry` records of one location, read from a local folder,
// an archive folder or a provider folder, filtered and sorted; and the Kind and Modified
// texts of an entry. Runs on background jobs (pane listings, path completion).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/panels/cancel.hpp"
#include "app/panels/model.hpp"
#include "base/result.hpp"

namespace app::panels {

struct FolderEntry {
    std::string name; // lossy UTF-8 for display; the location keeps the raw bytes
    PanelLocation location;
    std::uint64_t size { 0 };
    double modified { 0 }; // milliseconds since the epoch, fractional
    std::uint32_t mode { 0 };
    bool directory { false };
    bool link { false };
    bool hidden { false };
    bool parent { false };
};

enum class SortKey { Name = 0, Size = 1, Modified = 2, Extension = 3 };
enum class ShowHidden { No, Yes };

// How archive and provider folders are read; the archive layer and the provider bridge
// fill these in. Absent readers fail the listing of such a location.
struct ListingContext {
    std::function<base::Result<std::vector<FolderEntry>>(const std::shared_ptr<const ArchiveSource>& source,
                                                         const std::string& member, const CancelFlag& cancel)>
        list_archive;
    std::function<base::Result<std::vector<ProviderEntry>>(const ProviderPath& folder, const CancelFlag& cancel)>
        list_provider;
};

// The entries of `location`, sorted, with the parent entry first when there is a parent.
base::Result<std::vector<FolderEntry>> list_folder_entries(const PanelLocation& location, const ListingContext& context,
                                                           ShowHidden show_hidden, SortKey sort_key);

// Stable sort in the panel's order: folders first, then by the key.
void sort_folder_entries(std::vector<FolderEntry>& entries, SortKey key);

// The order of the editor pane's items by their two-bit kind: kind 1 first, then 2, then 3,
// then 0. Whether an item of `item_kind` orders before the kind `value`; a stable sort by it
// keeps the items of one kind in their order.
bool kind_order_less(std::uint8_t item_kind, std::uint8_t value);

// The parent entry "..", pointing at `parent`.
FolderEntry parent_entry(PanelLocation parent);

// "Parent", "Link", "Folder", the upper-cased extension, or "File".
std::string entry_kind_label(const FolderEntry& entry);
// "%d.%m.%Y %H:%M" in local time; empty for the parent entry and unknown times.
std::string format_entry_date(const FolderEntry& entry);

// One cell of a listing panel row (processes, Temporary Panel, extension panels): an
// optional number and its text.
struct ListingCell {
    std::optional<std::variant<std::uint64_t, std::int64_t, double>> number;
    std::string text;
};

// Row order of listing panels by one column: a missing number before any number,
// unsigned integers exactly, other numbers as floats in IEEE total order, then the texts
// byte by byte; `reverse` inverts the whole result. A strict "a before b".
bool compare_listing_rows(const std::vector<ListingCell>& a, const std::vector<ListingCell>& b, std::size_t column,
                          bool reverse);
// The flat order of a listing without a sort column: the first cells' texts.
bool compare_rows_by_first_text(const std::vector<ListingCell>& a, const std::vector<ListingCell>& b);

// The extension as the panel sees it: none for names without ".", for names whose only
// "." is the first character, and for ".."; empty for a trailing ".".
std::optional<std::string_view> name_extension(std::string_view name);

} // namespace app::panels
