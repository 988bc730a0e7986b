/*
 * Works out what the list dialogs show and select, without drawing: filtering, the first row,
 * headers, key movement and the texts. visible_options returns indexes into the pick's options,
 * while a selection is a position in that filtered result; accept_option_pick filters again with
 * the query to turn one into the other, so it needs the query the list was drawn with.
 * header_before takes option indexes, not positions. Selections are clamped where they are used,
 * so one left from a longer list still lands on a row.
 */
#include "app/dialogs/lists.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/panels/text_case.hpp"

namespace app::dialogs {

// Each word of the query must occur in at least one text, not necessarily the same one: "git com"
// matches "commit" and "git". A blank query matches everything. Case counts here, so callers lower
// both sides first.
bool words_match(std::string_view query, std::initializer_list<std::string_view> texts)
{
    std::size_t at = 0;
    while (at < query.size()) {
        while (at < query.size() && (query[at] == ' ' || query[at] == '\t'))
            ++at;
        std::size_t end = at;
        while (end < query.size() && query[end] != ' ' && query[end] != '\t')
            ++end;
        if (end > at) {
            std::string_view word = query.substr(at, end - at);
            if (std::none_of(texts.begin(), texts.end(), [&](std::string_view t) { return t.find(word) != std::string_view::npos; }))
                return false;
        }
        at = end;
    }
    return true;
}

std::size_t first_drawn_row(std::size_t selection, std::size_t count, std::size_t rows, std::size_t lead)
{
    // Keeps `lead` rows above the selection but does not scroll past the last full page. With 30
    // items, 8 rows and a lead of 3, selection 10 starts at row 7, and selection 28 at 22 instead
    // of 25. The comparisons stop the unsigned subtractions from wrapping.
    std::size_t from_selection = selection > lead ? selection - lead : 0;
    std::size_t last_page = count > rows ? count - rows : 0;
    return std::min(from_selection, last_page);
}

std::vector<std::size_t> visible_options(const OptionPickModal& pick, std::string_view query)
{
    std::vector<std::size_t> out;
    // Results of a symbol request are taken as they came; filtering them again by the query could
    // drop matches the server made by other rules.
    bool server_filtered = pick.symbol_search && pick.request_number >= 0;
    std::string lowered = panels::to_lower_full(query);
    for (std::size_t i = 0; i < pick.options.size(); ++i) {
        const auto& option = pick.options[i];
        if (option.separator)
            continue;
        if (server_filtered) {
            out.push_back(i);
            continue;
        }
        std::string label = panels::to_lower_full(option.label);
        // A field that is not to be matched becomes an empty text, in which no word can be found.
        std::string description = pick.match_on_description && option.description ? panels::to_lower_full(*option.description) : "";
        std::string detail = pick.match_on_detail && option.detail ? panels::to_lower_full(*option.detail) : "";
        if (words_match(lowered, { label, description, detail }))
            out.push_back(i);
    }
    return out;
}

std::string_view option_pick_empty_text(const OptionPickModal& pick)
{
    // The order matters: without a request the plain text is shown even for a symbol search, and a
    // pending request hides the result texts.
    if (pick.request_number < 0)
        return "No matching options";
    if (pick.pending)
        return "Searching for symbols…";
    if (!pick.symbol_search)
        return "No matching options";
    auto text = pick.request_text.value_or("");
    bool blank = std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
    return blank ? "Enter a symbol name to search the workspace" : "No matching options";
}

std::optional<std::size_t> header_before(const OptionPickModal& pick, std::optional<std::size_t> previous,
                                         std::size_t option)
{
    // Looks back from the option to just after the previous one, so a header is given only where
    // its group begins and the nearest separator wins. With separators at 0 and 2, option 3 after
    // option 1 gives 2.
    std::size_t from = previous ? *previous + 1 : 0;
    for (std::size_t i = option; i > from; --i)
        if (pick.options[i - 1].separator)
            return i - 1;
    return std::nullopt;
}

std::size_t move_list_selection(std::size_t selection, std::size_t count, ListKey key, std::size_t page)
{
    if (count == 0)
        return 0;
    std::size_t last = count - 1;
    // Clamped before the move, so a stale selection moves from the last row: 9 in a list of 3
    // becomes 2, and Up gives 1.
    selection = std::min(selection, last);
    switch (key) {
    case ListKey::Home:
        return 0;
    case ListKey::End:
        return last;
    case ListKey::Up:
        return selection == 0 ? 0 : selection - 1;
    case ListKey::Down:
        return std::min(selection + 1, last);
    case ListKey::PageUp:
        return selection > page ? selection - page : 0;
    case ListKey::PageDown:
        return std::min(selection + page, last);
    }
    return selection;
}

void move_find_result(FindFilesSearch& search, int step)
{
    if (search.results.empty())
        return;
    // Rows beyond the limit cannot be selected. The subtraction relies on the empty check above.
    std::size_t last = std::min(search.results.size(), find_files_row_limit) - 1;
    std::size_t at = std::min(search.selected, last);
    // A step of 1 moves down, and every other value moves up by one; neither wraps round.
    search.selected = step == 1 ? std::min(at + 1, last) : (at == 0 ? 0 : at - 1);
}

const OptionPickModal* open_option_pick(const ModalSurface& surface, std::string_view purpose)
{
    // Null without an open dialog, for another kind of dialog or for another purpose. The pointer
    // leads into the surface's state and must not outlive it.
    const auto* pick = surface.state ? std::get_if<OptionPickModal>(&*surface.state) : nullptr;
    return pick && pick->purpose == purpose ? pick : nullptr;
}

std::optional<std::size_t> accept_option_pick(const OptionPickModal& pick, std::string_view query, std::size_t selection)
{
    auto visible = visible_options(pick, query);
    if (visible.empty())
        return std::nullopt;
    return visible[std::min(selection, visible.size() - 1)];
}

std::vector<RestrictedRow> restricted_mode_rows(const std::vector<RestrictedExtension>& extensions)
{
    std::vector<RestrictedRow> rows;
    for (const auto& extension : extensions) {
        using Support = RestrictedExtension::Support;
        // A supported extension is listed only when it has restricted keys, and then appears as
        // "Limited".
        if (extension.support == Support::Supported && extension.restricted_keys.empty())
            continue;
        RestrictedRow row { extension.display_name, extension.support == Support::Disabled ? "Disabled" : "Limited", {} };
        // A disabled dependency takes the place of the extension's own explanation; the ignored
        // keys are added as a further reason in either case.
        if (extension.disabled_dependency)
            row.reasons.push_back(fmt::format("Requires {}, which is disabled in Restricted Mode.", *extension.disabled_dependency));
        else if (extension.explanation)
            row.reasons.push_back(*extension.explanation);
        if (!extension.restricted_keys.empty()) {
            std::string keys;
            for (const auto& key : extension.restricted_keys)
                keys += (keys.empty() ? "" : ", ") + key;
            row.reasons.push_back("Workspace values ignored for " + keys);
        }
        rows.push_back(std::move(row));
    }
    // Stable, so names that differ only in case keep their incoming order.
    std::stable_sort(rows.begin(), rows.end(), [](const RestrictedRow& a, const RestrictedRow& b) {
        return panels::to_lower_full(a.name) < panels::to_lower_full(b.name);
    });
    return rows;
}

std::string find_files_status(const FindFilesSearch& search)
{
    // An error replaces the count and the progress note altogether.
    if (search.error)
        return *search.error;
    std::string status = fmt::format("{} matches", search.match_count);
    if (!search.finished)
        status += " · searching…";
    return status;
}

} // namespace app::dialogs
