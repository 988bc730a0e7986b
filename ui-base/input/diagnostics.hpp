// The code editor's diagnostics: the document's errors, warnings, information and hints as byte
// ranges, kept sorted by start (replaced whole on each publication), the overlap rule for
// empty ranges, the range a code-action request covers, and the wavy underline each severity
// is drawn with. The editor element underlines the visible ones; edits move them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/elements/text.hpp"
#include "text/rope.hpp"
#include "text/units.hpp"

namespace ui_base::input::diagnostics {

struct RelatedInformation {
    std::string uri;
    ::text::ByteRange range;
    std::string message;
    bool operator==(const RelatedInformation&) const = default;
};

struct EditorDiagnostic {
    ::text::ByteRange range;
    std::uint8_t severity { 0 }; // 1 error, 2 warning, 3 information, 4 hint
    std::optional<std::variant<std::int64_t, std::string>> code {};
    std::optional<std::string> source {};
    std::string message;
    std::vector<RelatedInformation> related {};
    std::vector<std::uint8_t> tags {};
    std::optional<std::string> data {}; // opaque, as the server sent it
    bool operator==(const EditorDiagnostic&) const = default;
};

// Half-open ranges where an empty range counts as a point.
bool ranges_overlap(::text::ByteCount a_start, ::text::ByteCount a_end, ::text::ByteCount b_start, ::text::ByteCount b_end);

struct SeverityColors {
    gui::Hsla error {};
    gui::Hsla warning {};
    gui::Hsla information {};
    gui::Hsla hint {};
};

// A wavy underline, 1 px, in the severity's colour (anything unknown: the hint colour).
gui::HighlightStyle diagnostic_underline_style(std::uint8_t severity, const SeverityColors& colors);

class DiagnosticSet {
public:
    void replace(std::vector<EditorDiagnostic> diagnostics);
    const std::vector<EditorDiagnostic>& all() const { return m_items; }
    bool empty() const { return m_items.empty(); }
    // The diagnostics overlapping [start, end), in start order.
    std::vector<const EditorDiagnostic*> range(::text::ByteCount start, ::text::ByteCount end) const;
    // A selection as it is; a caret widened to its whole row when a diagnostic touches the row.
    std::pair<::text::ByteCount, ::text::ByteCount> code_action_range(const ::text::Rope& text, ::text::ByteCount start, ::text::ByteCount end) const;
    // Every range follows the replacement of [start, end) by `inserted` bytes.
    void adjust_for_edit(::text::ByteCount start, ::text::ByteCount end, ::text::ByteCount inserted);

private:
    std::vector<EditorDiagnostic> m_items; // by start
    std::vector<std::uint64_t> m_max_end;  // the largest end up to each index, for seeking
    void index();
};

} // namespace ui_base::input::diagnostics
