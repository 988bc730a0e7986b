// The two pieces of a results tab that the panels use: its title, and the path filter
// that narrows the results (and what "Send to Temporary Panel" takes) to file paths
// containing a typed text.
#pragma once

#include <string>
#include <string_view>

#include "app/panels/model.hpp"

namespace app::panels {

inline constexpr std::string_view results_filter_placeholder = "Filter results by path";

enum class ResultsKind { Search, References };

// "Search · {query}", "References", or "References · {name}".
std::string results_tab_title(ResultsKind kind, std::string_view text);

// The filter text is lower-cased by the caller (`lower_filter_text`), untrimmed.
bool result_passes_path_filter(const PanelLocation& location, std::string_view lowered_filter);
std::string lower_filter_text(std::string_view typed);

} // namespace app::panels
