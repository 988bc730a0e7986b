// The filterable lists of the modal surface, as data: the word filter, the window of rows
// the palette (12) and the option pick (9) draw around the selection, the option pick's
// visible rows with their section headers and empty texts, the modal list keys, and the
// Find Files result rows and status line. The views turn only these rows into elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialogs/modal_state.hpp"

namespace app::dialogs {

inline constexpr std::size_t palette_rows = 12;
inline constexpr std::size_t option_pick_rows = 9;
inline constexpr std::size_t find_files_row_limit = 10000;

// Every white-space separated word of the lower-cased query occurs in one of the texts.
bool words_match(std::string_view query_lower, std::initializer_list<std::string_view> texts_lower);

// The first row drawn: min(max(selection − lead, 0), max(count − rows, 0)).
std::size_t first_drawn_row(std::size_t selection, std::size_t count, std::size_t rows, std::size_t lead);
inline std::size_t palette_first_row(std::size_t selection, std::size_t count)
{
    return first_drawn_row(selection, count, palette_rows, 10);
}
inline std::size_t option_pick_first_row(std::size_t selection, std::size_t count)
{
    return first_drawn_row(selection, count, option_pick_rows, 7);
}

// The option pick's visible options (indexes into the full list), separators never.
std::vector<std::size_t> visible_options(const OptionPickModal& pick, std::string_view query);
// The muted line shown without visible options.
std::string_view option_pick_empty_text(const OptionPickModal& pick);
// The section header drawn above visible option `option` after `previous` (none for the
// first drawn row): the nearest separator between them.
std::optional<std::size_t> header_before(const OptionPickModal& pick, std::optional<std::size_t> previous,
                                         std::size_t option);

enum class ListKey : std::uint8_t { Up, Down, Home, End, PageUp, PageDown };
// The modal list keys: ends and pages of `page` rows, stopping at the first and last row.
std::size_t move_list_selection(std::size_t selection, std::size_t count, ListKey key, std::size_t page);

// Find Files, as the entity keeps it between dialogs.
struct FindFilesSearch {
    std::vector<std::string> results;
    std::optional<std::string> error;
    std::uint64_t match_count { 0 };
    bool finished { false };
    std::size_t selected { 0 };
    std::optional<core::CancelFlag> cancel;
};
// "42 matches · searching…", "42 matches", or the error.
std::string find_files_status(const FindFilesSearch& search);
// Up and Down over the results: 1 down, 2 up, stopping at the ends.
void move_find_result(FindFilesSearch& search, int step);

// The option pick open on `surface` for `purpose`, or none.
const OptionPickModal* open_option_pick(const ModalSurface& surface, std::string_view purpose);

// Enter in an option pick: the selected visible option's index in the full list (none
// without visible options); the caller accepts it for the pick's purpose.
std::optional<std::size_t> accept_option_pick(const OptionPickModal& pick, std::string_view query, std::size_t selection);

// An enabled extension as Workspace Trust lists it.
struct RestrictedExtension {
    enum class Support : std::uint8_t { Supported, Limited, Disabled } support { Support::Supported };
    std::string display_name;
    // The extension it depends on, when Restricted Mode disables that one.
    std::optional<std::string> disabled_dependency;
    std::optional<std::string> explanation;
    std::vector<std::string> restricted_keys;
};
struct RestrictedRow {
    std::string name;
    std::string word; // "Limited" or "Disabled"
    std::vector<std::string> reasons;
};
// The rows of "Extensions in Restricted Mode", sorted by name without regard to case; a
// supported extension is listed (as "Limited") only when it declares restricted settings.
std::vector<RestrictedRow> restricted_mode_rows(const std::vector<RestrictedExtension>& extensions);

inline std::size_t find_files_drawn_rows(const FindFilesSearch& search)
{
    return std::min(search.results.size(), find_files_row_limit);
}

} // namespace app::dialogs
