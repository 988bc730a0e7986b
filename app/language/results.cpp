/*
 * Turns the raw replies of language servers into what the editor works with, and tests the pointer
 * against diagnostic markers. Definition replies from several servers are merged into one list
 * without duplicates, and both public definition forms build on that merge. Formatting edits are
 * folded into a single replacement or refused as a whole, while inline completions skip the
 * outcomes they cannot read. Protocol positions are a row and a UTF-16 column, so the rope passed
 * in has to be the text those positions were made for.
 */
#include "app/language/results.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "base/json_record.hpp"
#include "text/rope_ext.hpp"

namespace app::language {

using base::json::Node;

namespace {

// Reads the richer of the two definition forms. The first field that fails ends the attempt, and
// the caller takes that to mean that the array is not a list of links.
base::Result<DefinitionLink> read_link(const Node& node)
{
    auto reader = TRY(base::json::RecordReader::open(node, "LocationLink", 4));
    DefinitionLink link;
    std::optional<ProtocolRange> origin;
    TRY(reader.field(0, "originSelectionRange", origin, base::json::Presence::MayBeAbsent));
    link.origin_selection_range = origin;
    TRY(reader.field(1, "targetUri", link.target_uri));
    TRY(reader.field(2, "targetRange", link.target_range));
    TRY(reader.field(3, "targetSelectionRange", link.target_selection_range));
    return link;
}

// A plain location has a single range, so it stands for both the target and the part to select,
// and there is no origin.
DefinitionLink from_location(ProtocolLocation location) { return { std::move(location.uri), location.range, location.range, std::nullopt }; }

} // namespace

base::Result<std::vector<DefinitionLink>> read_definition_response(const Json& value)
{
    Node node = base::json::to_node(value);
    ProtocolLocation single;
    // The forms are tried in order: one location, an array of locations, an array of links. The
    // errors of the attempts are dropped in favour of the one at the end.
    if (decode(node, single))
        return std::vector<DefinitionLink> { from_location(std::move(single)) };
    if (node.kind == Node::Kind::Array) {
        std::vector<DefinitionLink> links;
        // Starts true so that an empty array reads as an empty list and not as an error.
        bool locations = true;
        for (const Node& item : node.items) {
            ProtocolLocation location;
            // One misfit ends the pass. An array that mixes locations and links therefore fits
            // neither pass and fails.
            if (!decode(item, location)) {
                locations = false;
                break;
            }
            links.push_back(from_location(std::move(location)));
        }
        if (locations)
            return links;
        // Drops the locations read before the misfit, which would otherwise stay in front of the
        // links.
        links.clear();
        bool all_links = true;
        for (const Node& item : node.items) {
            auto link = read_link(item);
            if (!link) {
                all_links = false;
                break;
            }
            links.push_back(std::move(*link));
        }
        if (all_links)
            return links;
    }
    return base::fail("data did not match any variant of untagged enum GotoDefinitionResponse");
}

base::Result<std::vector<DefinitionLink>> merge_definition_results(const std::vector<base::Result<Json>>& outcomes)
{
    std::vector<DefinitionLink> links;
    // Two links are the same if the URI and the selection range agree; differing full ranges or
    // origins do not keep them apart.
    std::set<std::tuple<std::string, ProtocolPosition, ProtocolPosition>> seen;
    std::optional<base::Error> last_error;
    bool answered = false;
    for (const auto& outcome : outcomes) {
        if (!outcome) {
            last_error = outcome.error();
            continue;
        }
        // Null is a valid answer that means nothing was found, so it counts as answered and hides
        // errors from other servers.
        if (outcome->is_null()) {
            answered = true;
            continue;
        }
        auto read = read_definition_response(*outcome);
        if (!read) {
            last_error = read.error();
            continue;
        }
        answered = true;
        for (auto& link : *read) {
            // The key is copied from the link first, and the link is moved just when the key is
            // new. The first server in the list wins over later duplicates.
            if (seen.emplace(link.target_uri, link.target_selection_range.start, link.target_selection_range.end).second)
                links.push_back(std::move(link));
        }
    }
    // An error is reported only if no server answered: one failure and one null give an empty
    // list, two failures give the second error, and no outcomes at all give an empty list.
    if (!answered && last_error)
        return base::fail(*last_error);
    return links;
}

base::Result<std::vector<EditorDefinition>> definitions_for_editor(const std::vector<base::Result<Json>>& outcomes, const text::Rope& text)
{
    auto links = TRY(merge_definition_results(outcomes));
    std::vector<EditorDefinition> out;
    auto point = [&](ProtocolPosition p) {
        return text::RopeExt::position_to_char_point(text, { text::rows(p.line), text::utf16(p.character) });
    };
    for (auto& link : links) {
        // The link is moved in here, so the origin below must be read from `definition.link`;
        // `link` itself is spent.
        EditorDefinition definition { std::move(link), std::nullopt };
        if (const auto& origin = definition.link.origin_selection_range)
            definition.origin = std::pair { point(origin->start), point(origin->end) };
        out.push_back(std::move(definition));
    }
    return out;
}

base::Result<Json> location_list_results(const std::vector<base::Result<Json>>& outcomes)
{
    auto links = TRY(merge_definition_results(outcomes));
    Json out = Json::array();
    // The narrower selection range is the one passed on; the full target range and the origin are
    // left out.
    for (const auto& link : links)
        out.push_back(Json { { "uri", link.target_uri }, { "range", to_json(link.target_selection_range) } });
    return out;
}

// ---- Formatting -------------------------------------------------------------------

std::optional<ResolvedEdits> resolve_host_text_edits(const text::Rope& text, const std::vector<TextEdit>& edits)
{
    // None also stands for invalid edits, so a caller that must tell the two apart tests for an
    // empty list first, as check_formatting_edits does. The `front()` below relies on this return.
    if (edits.empty())
        return std::nullopt;
    auto offset = [&](ProtocolPosition p) {
        return text::RopeExt::position_to_offset(text, { text::rows(p.line), text::utf16(p.character) }, text::PositionRule::Exact);
    };
    ResolvedEdits out;
    out.edits.reserve(edits.size());
    for (const TextEdit& edit : edits) {
        auto start = offset(edit.range.start);
        auto end = offset(edit.range.end);
        // One position without an exact offset, or a range that runs backwards, refuses the whole
        // set, so edits are never applied in part.
        if (!start || !end || *end < *start)
            return std::nullopt;
        out.edits.push_back({ { *start, *end }, edit.new_text });
    }
    // By start, then by end: an insertion goes before a replacement that starts where it does,
    // and edits of one span keep their given order.
    std::stable_sort(out.edits.begin(), out.edits.end(), [](const ByteEdit& a, const ByteEdit& b) {
        return a.range.start < b.range.start || (a.range.start == b.range.start && a.range.end < b.range.end);
    });
    out.start = out.edits.front().range.start;
    text::ByteCount previous = out.start;
    // Joins the edits and the untouched text between them. In "abcdef", replacing [1, 2) by "X"
    // and [4, 5) by "Y" gives start 1, text "XcdY" and end 5.
    for (const ByteEdit& edit : out.edits) {
        // An edit that starts before the last one ended overlaps it. One that starts exactly there
        // is allowed.
        if (edit.range.start < previous)
            return std::nullopt;
        out.text += text.to_string({ previous, edit.range.start });
        out.text += edit.new_text;
        previous = edit.range.end;
    }
    out.end = previous;
    return out;
}

base::Result<std::optional<ResolvedEdits>> check_formatting_edits(const base::Result<Json>& reply, const text::Rope& snapshot)
{
    if (!reply)
        return tl::unexpected<base::Error>(reply.error());
    // Reading as an optional lets a null reply through as none.
    auto edits = TRY(read_record<std::optional<std::vector<TextEdit>>>(*reply));
    // Success with nothing to apply, kept apart from the error for edits that do not fit the text.
    if (!edits || edits->empty())
        return std::optional<ResolvedEdits> {};
    auto resolved = resolve_host_text_edits(snapshot, *edits);
    if (!resolved)
        return base::fail(std::string(invalid_formatting_edits));
    return resolved;
}

// ---- Inline completions -------------------------------------------------------------

namespace {

// An item as the server sent it, with its range still in protocol positions.
struct InlineItem {
    std::string insert_text;
    std::optional<std::string> filter_text;
    std::optional<ProtocolRange> range;
    std::optional<Command> command;
    std::optional<std::int64_t> insert_text_format;
};

// Stands in the same namespace as InlineItem so that the vector decoder finds it by
// argument-dependent lookup.
base::Result<void> decode(const Node& node, InlineItem& out)
{
    using base::json::Presence;
    auto reader = TRY(base::json::RecordReader::open(node, "InlineCompletionItem", 5));
    TRY(reader.field(0, "insertText", out.insert_text));
    TRY(reader.field(1, "filterText", out.filter_text, Presence::MayBeAbsent));
    TRY(reader.field(2, "range", out.range, Presence::MayBeAbsent));
    TRY(reader.field(3, "command", out.command, Presence::MayBeAbsent));
    TRY(reader.field(4, "insertTextFormat", out.insert_text_format, Presence::MayBeAbsent));
    return {};
}

} // namespace

std::vector<InlineCompletion> convert_inline_completion(const std::vector<InlineCompletionOutcome>& outcomes, const text::Rope& snapshot)
{
    std::vector<InlineCompletion> out;
    auto point = [&](ProtocolPosition p) {
        return text::RopeExt::position_to_char_point(snapshot, { text::rows(p.line), text::utf16(p.character) });
    };
    for (const auto& outcome : outcomes) {
        if (!outcome.result || !outcome.result->is_array())
            continue;
        std::vector<InlineItem> items;
        // One unreadable item drops that server's whole list; the other outcomes are still
        // converted.
        if (!decode(base::json::to_node(*outcome.result), items))
            continue;
        for (InlineItem& item : items) {
            InlineCompletion converted { std::move(item.insert_text), std::move(item.filter_text), std::nullopt, std::move(item.command),
                item.insert_text_format };
            if (item.range)
                converted.range = std::pair { point(item.range->start), point(item.range->end) };
            if (converted.command) {
                // The session needs a list to go into, so one is made when the command came
                // without arguments.
                if (!converted.command->arguments)
                    converted.command->arguments.emplace();
                // Goes last, behind the server's own arguments: a command with one argument
                // becomes [argument, session], the layout inline_acceptance reads.
                converted.command->arguments->push_back(Json(outcome.session));
            }
            out.push_back(std::move(converted));
        }
    }
    return out;
}

std::optional<InlineAcceptance> inline_acceptance(const Command& command)
{
    // The size is tested before index 1 is touched. A command that came without arguments holds
    // just the session and gives none here; entries after the second are ignored.
    if (!command.arguments || command.arguments->size() < 2 || !(*command.arguments)[1].is_number_unsigned())
        return std::nullopt;
    return InlineAcceptance { (*command.arguments)[1].get<std::uint64_t>(), (*command.arguments)[0] };
}

std::optional<MarkerHit> diagnostic_marker_hit(text::ByteCount offset, std::uint64_t payload, const text::Rope& text,
    const DisplayRowsOf& display, const MarkerTrack& track, float pointer_y)
{
    // Maps a display row to a height on the track. With line height 20, no offset, content height
    // 2000 and a track from 10 with height 400, row 50 is half way down, at 210. The content
    // height must not be zero.
    auto y = [&](double index) {
        double share = std::clamp((index * track.line_height + track.content_offset) / track.content_height, 0.0, 1.0);
        return track.top + track.height * double(float(share));
    };
    text::RowCount row = text::RopeExt::offset_to_point(text, offset).row;
    RowDisplay shown = display(row);
    double top_index = 0, bottom_index = 0;
    if (shown.rows) {
        // A row can take several display rows. An offset at its start marks the first of them, any
        // other offset the last; top and bottom are equal, so the height comes from the minimum
        // below.
        bool at_row_start = offset == text::RopeExt::line_start_offset(text, row);
        top_index = bottom_index = at_row_start ? shown.rows->first : shown.rows->second;
    } else {
        // Without display rows of its own, the marker covers the full height of the fold's row.
        top_index = shown.fold_row;
        bottom_index = double(shown.fold_row) + 1;
    }
    double y0 = y(top_index), y1 = y(bottom_index);
    // Markers are at least 6 high, so that they can still be hit in long files.
    double height = std::max(y1 - y0, 6.0);
    // Centred on the span, then kept inside the track: 210 to 210 becomes 207 to 213. The inner
    // max keeps the upper limit from falling below the lower when the track is shorter than the
    // marker, which `std::clamp` does not allow.
    double marker_top = std::clamp((y0 + y1 - height) / 2, track.top, std::max(track.top, track.top + track.height - height));
    if (pointer_y < marker_top || pointer_y > marker_top + height)
        return std::nullopt;
    // Carries the distance from the marker's centre, so overlapping hits can be compared: a
    // pointer at 212 on the marker from 207 to 213 gives 2.
    return MarkerHit { float(std::abs(pointer_y - (marker_top + height / 2))), payload };
}

} // namespace app::language
