/*
 * Validates and normalises span tables, then maps byte ranges between source and generated text.
 * check_generated_spans has to run first: the mapping functions rely on both sides of a span
 * having equal length, and map_to_source also relies on spans being sorted and free of overlap in
 * the generated text.
 */
#include "app/language/span_table.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace app::language {

std::string debug_text(const Span& span)
{
    return fmt::format("Span {{ source: {}..{}, generated: {}..{} }}", span.source.start, span.source.end,
                       span.generated.start, span.generated.end);
}

namespace {

// The bounds are tested before the boundary checks, so those see only offsets within the text.
// Empty ranges and an end equal to the size are accepted.
bool valid_range(const std::string& text, ByteRange range)
{
    return range.start <= range.end && range.end <= text.size() && base::utf8::is_boundary(text, range.start)
        && base::utf8::is_boundary(text, range.end);
}

} // namespace

base::Result<Projection> check_generated_spans(std::shared_ptr<const std::string> source,
                                               std::vector<GeneratedDocument> documents)
{
    std::set<std::string> ids;
    for (auto& document : documents) {
        if (document.id.empty() || document.language.empty() || !ids.insert(document.id).second)
            return base::fail("Expected unique document IDs and nonempty languages");
        // Sorting makes overlapping spans neighbours, so comparing each span with the last one
        // built is enough.
        std::stable_sort(document.spans.begin(), document.spans.end(),
                         [](const Span& a, const Span& b) { return a.generated.start < b.generated.start; });
        std::vector<Span> built;
        for (const auto& span : document.spans) {
            // Both ranges are validated before the substr calls, which throw for a start past the
            // end. A nonempty source with equal bytes also means the generated range is nonempty
            // and of the same length.
            bool ok = span.source.start < span.source.end && valid_range(*source, span.source)
                && valid_range(document.text, span.generated)
                && std::string_view(*source).substr(span.source.start, span.source.end - span.source.start)
                    == std::string_view(document.text)
                           .substr(span.generated.start, span.generated.end - span.generated.start);
            if (!ok)
                return base::fail("Invalid projection span " + debug_text(span));
            if (!built.empty()) {
                Span& last = built.back();
                if (span.generated.start < last.generated.end)
                    return base::fail("Overlapping generated spans");
                // Spans join only when they touch on both sides: 0..3 to 10..13 and 3..5 to 13..15
                // become 0..5 to 10..15. A range crossing the seam then lies whole within one
                // span.
                if (span.generated.start == last.generated.end && span.source.start == last.source.end) {
                    last.generated.end = span.generated.end;
                    last.source.end = span.source.end;
                    continue;
                }
            }
            built.push_back(span);
        }
        document.spans = std::move(built);
    }
    return Projection { std::move(source), std::move(documents) };
}

std::vector<ByteRange> map_to_generated(const Projection& projection, const GeneratedDocument& document,
                                        const std::shared_ptr<const std::string>& text, ByteRange range)
{
    std::vector<ByteRange> out;
    // This compares pointers, not contents: an equal text in another allocation maps to nothing.
    if (!text || text != projection.source || !valid_range(*text, range))
        return out;
    // Every span is scanned because the table is not ordered by source, and one source range may
    // have been copied to several places. With 5..10 copied to 20..25, the range 6..8 gives
    // 21..23.
    for (const auto& span : document.spans) {
        if (span.source.start <= range.start && range.end <= span.source.end) {
            std::uint64_t offset = range.start - span.source.start;
            std::uint64_t length = range.end - range.start;
            out.push_back({ span.generated.start + offset, span.generated.start + offset + length });
        }
    }
    return out;
}

std::vector<ByteRange> map_to_source(const GeneratedDocument& document, ByteRange range)
{
    std::vector<ByteRange> out;
    // Finds the first span whose end is not before the start, so a span ending exactly there is
    // kept. An empty range at 13 between generated 10..13 and 13..15, with sources 0..3 and 7..9,
    // gives both 3..3 and 7..7.
    auto it = std::lower_bound(document.spans.begin(), document.spans.end(), range.start,
                               [](const Span& span, std::uint64_t at) { return span.generated.end < at; });
    for (; it != document.spans.end() && it->generated.start <= range.start; ++it) {
        if (it->generated.start <= range.start && range.end <= it->generated.end) {
            std::uint64_t offset = range.start - it->generated.start;
            out.push_back({ it->source.start + offset, it->source.start + offset + (range.end - range.start) });
        }
    }
    return out;
}

} // namespace app::language
