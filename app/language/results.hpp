// Answers turned into what the editor shows: the definition and location lists merged
// over every connection of a document, and where a diagnostic's marker sits on the
// scrollbar track.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/language/records.hpp"
#include "base/result.hpp"
#include "text/rope.hpp"
#include "text/units.hpp"

namespace app::language {

struct DefinitionLink {
    std::string target_uri;
    ProtocolRange target_range;
    ProtocolRange target_selection_range;
    std::optional<ProtocolRange> origin_selection_range;
    bool operator==(const DefinitionLink&) const = default;
};

// One answer in any of its three shapes (a Location, Locations, LocationLinks).
base::Result<std::vector<DefinitionLink>> read_definition_response(const Json& value);

// Every connection's outcome in order, merged: duplicates of a target and its selection
// dropped, one failure silent when another connection answered (null counts).
base::Result<std::vector<DefinitionLink>> merge_definition_results(const std::vector<base::Result<Json>>& outcomes);

// The same with the origins in editor points of the text the request was made for.
struct EditorDefinition {
    DefinitionLink link;
    std::optional<std::pair<text::CharPoint, text::CharPoint>> origin;
};
base::Result<std::vector<EditorDefinition>> definitions_for_editor(const std::vector<base::Result<Json>>& outcomes, const text::Rope& text);

// A JSON array of Locations, each at its target's selection.
base::Result<Json> location_list_results(const std::vector<base::Result<Json>>& outcomes);

// ---- Scrollbar markers ---------------------------------------------------------------

// The display rows a buffer row occupies, [first, end), or none when folding hides all
// of it; `fold_row` is then the visible display row the fold shows.
struct RowDisplay {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> rows;
    std::uint32_t fold_row { 0 };
};
using DisplayRowsOf = std::function<RowDisplay(text::RowCount row)>;

struct MarkerTrack {
    double top { 0 };
    double height { 0 };
    double line_height { 0 };
    double content_offset { 0 };
    double content_height { 0 };
};

struct MarkerHit {
    float distance { 0 };
    std::uint64_t payload { 0 };
};

std::optional<MarkerHit> diagnostic_marker_hit(text::ByteCount offset, std::uint64_t payload, const text::Rope& text,
    const DisplayRowsOf& display, const MarkerTrack& track, float pointer_y);

} // namespace app::language
