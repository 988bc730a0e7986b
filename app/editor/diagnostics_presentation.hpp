// What the code editor shows of a document's diagnostics: a wavy underline each in its
// severity's colour (errors first), a marker on each diagnostic's row (the most severe of a
// row painted last, so on top), and the entries of the scrollbar's overview strip, where a
// press on a marker finds the diagnostic to jump to.
#pragma once

#include <optional>
#include <vector>

#include "app/language/documents.hpp"
#include "app/language/results.hpp"
#include "text/rope.hpp"
#include "ui-base/input/decorations.hpp"
#include "ui-base/input/diagnostics.hpp"

namespace app::editor {

struct DiagnosticOverviewEntry {
    ::text::ByteCount row_start;
    ::text::ByteCount start;
    bool operator==(const DiagnosticOverviewEntry&) const = default;
};

struct EditorDiagnosticsData {
    std::vector<ui_base::input::diagnostics::EditorDiagnostic> underlines; // error, warning, information, hint
    std::vector<DiagnosticOverviewEntry> overview;                        // in the same order
    std::vector<ui_base::input::decorations::GutterMarker> row_markers;   // hint first, error last
};

// The presentation of a server document's diagnostics over the editor's text.
EditorDiagnosticsData build_editor_diagnostics(const std::vector<language::DiagnosticEntry>& entries, const ::text::Rope& text,
                                               const ui_base::input::diagnostics::SeverityColors& colors);

// The diagnostic start a press at `pointer_y` on the overview track hits: the entry whose
// marker holds the pointer with the nearest centre; the earlier (more severe) on a tie.
std::optional<::text::ByteCount> overview_hit(const std::vector<DiagnosticOverviewEntry>& entries, const ::text::Rope& text,
                                              const language::DisplayRowsOf& display, const language::MarkerTrack& track,
                                              float pointer_y);

} // namespace app::editor
