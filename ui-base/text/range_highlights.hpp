// Coloured range highlights laid over a text leaf's runs: the runs are cut at every range
// boundary and the pieces inside a range carry its colour as their highlight.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "ui-base/text/rich_document.hpp"

namespace ui_base::text {

struct LeafRun {
    size_t start { 0 };
    size_t end { 0 };
    RunStyle style;
    std::optional<gui::Hsla> highlight;
    bool operator==(const LeafRun&) const = default;
};

struct HighlightRange {
    size_t start { 0 };
    size_t end { 0 };
    gui::Hsla colour;
};

// Ranges outside the text are clipped to it; empty ones and ones whose ends fall inside a
// character are skipped. Without a range left the runs come back unchanged.
std::vector<LeafRun> apply_range_highlights(const std::vector<LeafRun>& runs, std::string_view text,
                                            const std::vector<HighlightRange>& ranges);

} // namespace ui_base::text
