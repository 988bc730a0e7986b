/*
 * Builds a results tab's title and tests a location against the path filter, which matches as a
 * substring because both sides are lowered by `to_lower_full`.
 */
#include "app/panels/results.hpp"

#include "app/panels/text_case.hpp"

namespace app::panels {

std::string results_tab_title(ResultsKind kind, std::string_view text)
{
    if (kind == ResultsKind::Search)
        return "Search · " + std::string(text);
    if (text.empty())
        return "References";
    return "References · " + std::string(text);
}

bool result_passes_path_filter(const PanelLocation& location, std::string_view lowered_filter)
{
    if (lowered_filter.empty())
        return true;
    // An upper-case letter in `lowered_filter` could never match here.
    return to_lower_full(location.to_display_string()).find(lowered_filter) != std::string::npos;
}

std::string lower_filter_text(std::string_view typed) { return to_lower_full(typed); }

} // namespace app::panels
