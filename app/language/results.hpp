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
#include "text/rope_ext.hpp"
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

// ---- Formatting -------------------------------------------------------------------

struct ByteEdit {
    text::ByteRange range;
    std::string new_text;
    bool operator==(const ByteEdit&) const = default;
};

// Edits in byte offsets of one text, sorted by start and then by end (equal spans in their
// given order), and the one replacement of the span from the first start to the last end.
struct ResolvedEdits {
    std::vector<ByteEdit> edits;
    std::string text;
    text::ByteCount start;
    text::ByteCount end;
    bool operator==(const ResolvedEdits&) const = default;
};

// None for an empty list, a position that names no place of the text exactly (a line past
// the last, a column past its line's end, the middle of a surrogate pair), an edit that ends
// before it starts, or two that overlap; touching edits and insertions at one place are fine.
std::optional<ResolvedEdits> resolve_host_text_edits(const text::Rope& text, const std::vector<TextEdit>& edits);

inline constexpr std::string_view invalid_formatting_edits = "Formatter returned invalid or overlapping edits";

// A formatting reply ("textDocument/formatting" or "rangeFormatting") over the text it was
// asked for: none when there is nothing to change.
base::Result<std::optional<ResolvedEdits>> check_formatting_edits(const base::Result<Json>& reply, const text::Rope& snapshot);

// ---- Inline completions -------------------------------------------------------------

struct InlineCompletion {
    std::string insert_text;
    std::optional<std::string> filter_text;
    // In editor points of the text asked about, each end clamped to it.
    std::optional<std::pair<text::CharPoint, text::CharPoint>> range;
    // Its arguments end with the number of the connection that offered it.
    std::optional<Command> command;
    std::optional<std::int64_t> insert_text_format;
    bool operator==(const InlineCompletion&) const = default;
};

struct InlineCompletionOutcome {
    std::uint64_t session { 0 };
    base::Result<Json> result;
};

// Every connection's suggestions in order; a failed, malformed or non-array answer (one bad
// element spoils its whole array) contributes nothing.
std::vector<InlineCompletion> convert_inline_completion(const std::vector<InlineCompletionOutcome>& outcomes, const text::Rope& snapshot);

// Where an accepted suggestion goes back to: the connection number its command carries last,
// and the host's id of the suggestion before it.
struct InlineAcceptance {
    std::uint64_t session { 0 };
    Json id;
};
std::optional<InlineAcceptance> inline_acceptance(const Command& command);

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
