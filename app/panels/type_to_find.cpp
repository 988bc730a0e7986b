/*
 * Builds the typed search text one key at a time and finds the first folder entry or listing row
 * that starts with it, comparing lower-cased text on both sides.
 */
#include "app/panels/type_to_find.hpp"

#include "app/panels/listing.hpp"
#include "app/panels/listing_state.hpp"
#include "app/panels/text_case.hpp"
#include "base/utf8.hpp"

namespace app::panels {

namespace {

// Bytes that do not decode count as a control character, so broken input is refused too.
bool has_control_character(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        auto decoded = base::utf8::decode(text, at);
        if (!decoded)
            return true;
        char32_t c = decoded->code_point;
        if (c <= 31 || (c >= 127 && c <= 159))
            return true;
        at += decoded->length;
    }
    return false;
}

} // namespace

std::optional<std::string> type_to_find_key(TypeToFind& state, std::string_view character, bool modifier_held,
    base::Instant now)
{
    if (modifier_held || character.empty() || character == " " || has_control_character(character))
        return std::nullopt;
    // A gap of exactly 900 ms still continues the text; a longer one starts anew. Refused keys
    // return earlier and do not restart the clock.
    if (!state.last_typed || now - *state.last_typed > type_to_find_pause)
        state.text.clear();
    state.last_typed = now;
    state.text += to_lower_full(character);
    return state.text;
}

// The prefix must already be lower-cased; an empty one matches the first entry.
std::optional<std::size_t> first_entry_with_prefix(const std::vector<FolderEntry>& entries, std::string_view prefix)
{
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (to_lower_full(entries[i].name).starts_with(prefix))
            return i;
    return std::nullopt;
}

std::optional<std::size_t> first_listing_row_with_prefix(const ListingState& listing, std::string_view prefix)
{
    for (std::size_t i = 0; i < listing.visible.size(); ++i) {
        const auto& cells = listing.visible[i].cells;
        // Rows without cells cannot match but still count in the returned index.
        if (!cells.empty() && to_lower_full(cells.front().text).starts_with(prefix))
            return i;
    }
    return std::nullopt;
}

} // namespace app::panels
