/*
 * Shapes server locations for display: it reads and sorts them, labels rows and cuts a short
 * preview for each reference. build_reference_groups settles each file's text from the editor's
 * snapshot or the reader, and reference_row turns each range into a marked excerpt or, where the
 * text can't place it, a bare column. Protocol positions are zero-based UTF-16 units and become
 * byte offsets before any text is cut.
 */
#include "app/language/location_lists.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "text/rope_ext.hpp"

namespace app::language {

using text::ByteCount;
using text::RopeExt;

base::Result<std::vector<ProtocolLocation>> read_location_list(const Json& reply)
{
    if (!reply.is_array())
        return base::fail(base::json::invalid_type(base::json::to_node(reply), "a sequence"));
    return read_record<std::vector<ProtocolLocation>>(reply);
}

std::vector<ProtocolLocation> sorted_unique_locations(std::vector<ProtocolLocation> locations)
{
    std::stable_sort(locations.begin(), locations.end(), [](const ProtocolLocation& a, const ProtocolLocation& b) {
        if (a.uri != b.uri)
            return a.uri < b.uri;
        return a.range.start < b.range.start;
    });
    auto same_start = [](const ProtocolLocation& a, const ProtocolLocation& b) {
        return a.uri == b.uri && a.range.start == b.range.start;
    };
    // unique only joins neighbours, so it relies on the sort, whose stability makes the survivor
    // the one that came first in the input. Locations that differ only in their end count as one.
    locations.erase(std::unique(locations.begin(), locations.end(), same_start), locations.end());
    return locations;
}

std::string location_row_label(std::string_view detail, ProtocolPosition start)
{
    auto cut = detail.find_last_of("/\\");
    std::string_view name = cut == std::string_view::npos ? detail : detail.substr(cut + 1);
    return fmt::format("{}:{}:{}", name, std::uint64_t(start.line) + 1, std::uint64_t(start.character) + 1);
}

namespace {

// The bytes before and after a reference's start that its row may show.
constexpr std::uint64_t context_before = 64;
constexpr std::uint64_t context_after = 256;

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

panels::TextMatch column_row(const ProtocolRange& range)
{
    return panels::TextMatch { fmt::format("Column {}", std::uint64_t(range.start.character) + 1), range.start.line,
        range.start.character, 0, 0 };
}

} // namespace

panels::TextMatch reference_row(const text::Rope* text, const ProtocolRange& range)
{
    if (!text)
        return column_row(range);
    auto exact = [&](ProtocolPosition p) {
        return RopeExt::position_to_offset(*text, text::Position { text::rows(p.line), text::utf16(p.character) },
            text::PositionRule::Exact);
    };
    auto start = exact(range.start);
    text::RowCount row = text::rows(range.start.line);
    // A reference that runs over several lines is marked up to the end of its first line, and its
    // real end is not checked against the text.
    std::optional<ByteCount> end = range.end.line == range.start.line ? exact(range.end)
                                                                      : std::optional(RopeExt::line_end_offset(*text, row));
    if (!start || !end || *end < *start)
        return column_row(range);
    ByteCount line_start = RopeExt::line_start_offset(*text, row);
    ByteCount line_end = RopeExt::line_end_offset(*text, row);
    // Compared by adding, since subtracting 64 first would wrap near the beginning of the text. In
    // a line from byte 100, a start at 200 shows from 136 and one at 130 from 100.
    ByteCount from = start->value > line_start.value + context_before ? ByteCount(start->value - context_before) : line_start;
    ByteCount to = std::min(ByteCount(start->value + context_after), line_end);
    // Both cuts move towards the reference's start until they stand between characters, so no
    // UTF-8 sequence is split and the excerpt only shrinks.
    while (from < *start && !text->is_char_boundary(from))
        from = ByteCount(from.value + 1);
    while (to > *start && !text->is_char_boundary(to))
        to = ByteCount(to.value - 1);
    ByteCount middle_end = std::min(*end, to);
    std::string before = text->to_string({ from, *start });
    std::string middle = text->to_string({ *start, middle_end });
    std::string after = text->to_string({ middle_end, to });
    // Indentation goes before the marks are computed from the sizes: "    return foo;" with foo at
    // 11 to 14 gives "return foo;" marked 7 to 10.
    std::size_t lead = 0;
    while (lead < before.size() && is_space(before[lead]))
        ++lead;
    before.erase(0, lead);
    while (!after.empty() && is_space(after.back()))
        after.pop_back();
    panels::TextMatch out { before + middle + after, range.start.line, range.start.character, before.size(),
        before.size() + middle.size() };
    // Added last, past the marked part, so the marks stay right.
    if (to < line_end)
        out.preview += "…";
    return out;
}

std::vector<panels::FileMatches> build_reference_groups(std::vector<ReferenceFile> files, const ReferenceFileReader& read)
{
    std::vector<std::pair<std::string, std::size_t>> order;
    for (std::size_t i = 0; i < files.size(); ++i)
        order.emplace_back(files[i].location.to_display_string(), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<panels::FileMatches> groups;
    groups.reserve(files.size());
    // Each index occurs once, which lets the loop move the snapshot out and sort the ranges in
    // place.
    for (const auto& [display, index] : order) {
        ReferenceFile& file = files[index];
        std::sort(file.ranges.begin(), file.ranges.end(), [](const ProtocolRange& a, const ProtocolRange& b) {
            return std::tie(a.start, a.end) < std::tie(b.start, b.end);
        });
        // The whole range is compared here: two references with one start and different ends stay
        // two rows, unlike in sorted_unique_locations.
        file.ranges.erase(std::unique(file.ranges.begin(), file.ranges.end()), file.ranges.end());
        std::optional<text::Rope> text = std::move(file.snapshot);
        if (!text && read)
            if (auto bytes = read(file.location); bytes && base::utf8::is_valid(*bytes))
                text.emplace(*bytes);
        panels::FileMatches group { {}, file.location };
        for (const auto& range : file.ranges)
            group.matches.push_back(reference_row(text ? &*text : nullptr, range));
        groups.push_back(std::move(group));
    }
    return groups;
}

} // namespace app::language
