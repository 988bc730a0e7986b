/*
 * Reads loosely shaped host contributions into plain values: language ids into a sorted set, a
 * string or list into its non-empty strings, and a UTF-16 selection into byte offsets.
 * nonempty_strings drains a ManifestValues reader, whose position moves forward past what it
 * skips.
 */
#include "app/hosts/manifest_values.hpp"

#include <algorithm>
#include <string_view>

#include "base/utf8.hpp"

namespace app::hosts {

const char* const builtin_language_ids = "plaintext rust javascript javascriptreact typescript typescriptreact json "
                                         "jsonc toml yaml css markdown shellscript bash c go python perl html";

std::set<std::string> known_language_ids(const std::set<std::string>& contributed)
{
    std::set<std::string> ids = contributed;
    std::string_view all = builtin_language_ids;
    while (!all.empty()) {
        std::size_t space = all.find(' ');
        ids.emplace(all.substr(0, space));
        // The last id has no space after it. Without the npos case, npos + 1 would wrap to 0 and
        // the loop would read that id forever.
        all = space == std::string_view::npos ? std::string_view() : all.substr(space + 1);
    }
    return ids;
}

std::optional<std::string> ManifestValues::next_nonempty_string()
{
    // A single value is visited once, at position 0; a null is visited too and skipped as no
    // string.
    std::size_t count = m_value.is_array() ? m_value.size() : 1;
    while (m_next < count) {
        const base::json::Value& value = m_value.is_array() ? m_value[m_next] : m_value;
        ++m_next;
        if (value.is_string() && !value.get_ref<const std::string&>().empty())
            return value.get<std::string>();
    }
    return std::nullopt;
}

std::vector<std::string> nonempty_strings(const base::json::Value& value)
{
    std::vector<std::string> out;
    ManifestValues values(value);
    while (auto next = values.next_nonempty_string())
        out.push_back(std::move(*next));
    return out;
}

std::optional<std::pair<std::size_t, std::size_t>> input_selection_bytes(const QuickInputState& state)
{
    if (state.kind != "input" || !state.value_selection)
        return std::nullopt;
    auto [start, end] = *state.value_selection;
    // A selection of 5 to 2 becomes 5 to 5, which is empty.
    end = std::max(end, start);
    return std::pair<std::size_t, std::size_t>(
        base::utf8::utf16_to_byte_offset(state.value, start), base::utf8::utf16_to_byte_offset(state.value, end));
}

} // namespace app::hosts
