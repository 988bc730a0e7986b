/*
 * Turns a document's diagnostics into lists for drawing: underlines and overview entries in
 * severity order, row markers in the reverse order. A press on the overview strip goes the other
 * way: overview_hit takes the overview list and a pointer height and gives back the start of one
 * diagnostic. Row starts are worked out from the rope passed in, so the list and the rope given to
 * overview_hit have to belong to the same text.
 */
#include "app/editor/diagnostics_presentation.hpp"

#include <algorithm>

#include "text/rope_ext.hpp"

namespace app::editor {

namespace {

namespace in = ui_base::input;

// The editor's severity (1 error … 4 hint) of the document's code (0 hint, 1 error, 2 warning,
// 3 information).
std::uint8_t editor_severity(std::uint8_t code) { return code == 0 ? 4 : code; }

gui::Hsla severity_color(std::uint8_t severity, const in::diagnostics::SeverityColors& colors)
{
    // The default takes 4 and any value outside 1 to 3, so an unknown severity is drawn as a hint.
    switch (severity) {
    case 1: return colors.error;
    case 2: return colors.warning;
    case 3: return colors.information;
    default: return colors.hint;
    }
}

} // namespace

EditorDiagnosticsData build_editor_diagnostics(const std::vector<language::DiagnosticEntry>& entries, const ::text::Rope& text,
                                               const in::diagnostics::SeverityColors& colors)
{
    std::vector<const language::DiagnosticEntry*> ordered;
    for (const auto& entry : entries)
        ordered.push_back(&entry);
    // Stable, so diagnostics of equal severity keep the order they came in. Codes 0, 2, 1 map to
    // 4, 2, 1 and come out as 1, 2, 0.
    std::ranges::stable_sort(ordered, {}, [](const language::DiagnosticEntry* e) { return editor_severity(e->severity); });
    EditorDiagnosticsData out;
    for (const auto* entry : ordered) {
        std::uint8_t severity = editor_severity(entry->severity);
        in::diagnostics::EditorDiagnostic diagnostic;
        diagnostic.range = entry->range;
        diagnostic.severity = severity;
        diagnostic.message = std::string(entry->message);
        if (entry->code)
            diagnostic.code = *entry->code;
        out.underlines.push_back(std::move(diagnostic));
        // A start past the end of the text is clamped for the row lookup and lands on the last
        // row; the underline's range and the overview's start keep the value as received.
        auto row = ::text::RopeExt::offset_to_point(text, std::min(entry->range.start, text.len())).row;
        ::text::ByteCount row_start = ::text::RopeExt::line_start_offset(text, row);
        out.overview.push_back({ row_start, entry->range.start });
    }
    // Each marker covers its whole row: the gutter draws an empty range as a pill on the edge
    // between two rows, half a line above the diagnostic's.
    std::uint64_t rows = ::text::RopeExt::offset_to_point(text, text.len()).row.value;
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        // The last row has no next row to end at, so its marker ends with the text. With three
        // rows, `rows` is 2: row 1 ends where row 2 starts, and row 2 ends at the text's length.
        auto row = ::text::RopeExt::offset_to_point(text, std::min((*it)->range.start, text.len())).row;
        ::text::ByteCount row_start = ::text::RopeExt::line_start_offset(text, row);
        ::text::ByteCount row_end = row.value < rows ? ::text::RopeExt::line_start_offset(text, ::text::RowCount(row.value + 1)) : text.len();
        out.row_markers.push_back({ row_start, row_end, severity_color(editor_severity((*it)->severity), colors), std::nullopt });
    }
    return out;
}

std::optional<::text::ByteCount> overview_hit(const std::vector<DiagnosticOverviewEntry>& entries, const ::text::Rope& text,
                                              const language::DisplayRowsOf& display, const language::MarkerTrack& track,
                                              float pointer_y)
{
    // Written as a negated comparison so that a NaN height returns here too.
    if (!(track.content_height > 0))
        return std::nullopt;
    std::optional<language::MarkerHit> best;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto hit = language::diagnostic_marker_hit(entries[i].row_start, i, text, display, track, pointer_y);
        // Only a strictly smaller distance replaces the best hit: distances 3, 2, 2 keep the
        // second entry.
        if (hit && (!best || hit->distance < best->distance))
            best = hit;
    }
    if (!best)
        return std::nullopt;
    return entries[best->payload].start;
}

} // namespace app::editor
