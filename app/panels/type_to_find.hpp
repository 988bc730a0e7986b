// Type-to-find in the file panels and listings: typed characters gather into a search text
// while they come within 900 ms of each other, and the cursor goes to the first name that
// starts with it. The window keeps one `TypeToFind` and feeds it its key presses.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"

namespace app::panels {

struct FolderEntry;
struct ListingState;

inline constexpr base::Duration type_to_find_pause = std::chrono::milliseconds(900);

struct TypeToFind {
    std::string text; // lower-cased
    std::optional<base::Instant> last_typed {};
};

// Adds the character a key typed and gives the search text to look for; none when the key
// does not search (a modifier held, no character, a control character, a lone space).
std::optional<std::string> type_to_find_key(TypeToFind& state, std::string_view character, bool modifier_held,
    base::Instant now);

// The first entry (in list order) whose lower-cased name starts with `prefix`.
std::optional<std::size_t> first_entry_with_prefix(const std::vector<FolderEntry>& entries, std::string_view prefix);
// The same over a listing's visible rows, by their first cell.
std::optional<std::size_t> first_listing_row_with_prefix(const ListingState& listing, std::string_view prefix);

} // namespace app::panels
