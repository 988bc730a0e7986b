/*
 * Checks a server's linked ranges once against the text they were asked about, then uses them to
 * copy an edit in one range into the others. The reader lets through only sorted ranges that don't
 * overlap and hold equal text, and the mirror step leans on that order to know which ranges an
 * edit has moved. The stored ranges are byte offsets from before the edit, while the rope given to
 * mirror_linked_edit already contains it.
 */
#include "app/language/linked_editing.hpp"

#include <algorithm>

#include "text/rope_ext.hpp"

namespace app::language {

namespace {

std::optional<text::ByteCount> exact_offset(const text::Rope& text, ProtocolPosition p)
{
    return text::RopeExt::position_to_offset(text, text::Position { text::rows(p.line), text::utf16(p.character) }, text::PositionRule::Exact);
}

ProtocolPosition position_of(const text::Rope& text, text::ByteCount offset)
{
    auto p = text::RopeExt::offset_to_position(text, offset);
    return { static_cast<std::uint32_t>(p.row.value), static_cast<std::uint32_t>(p.column.value) };
}

bool matches_whole(const search::Regex& pattern, const std::string& subject)
{
    // Both ends are compared, because in Perl-like patterns `$` can also match before a final
    // newline.
    auto found = pattern.find(subject);
    return found && found->start == 0 && found->end == subject.size();
}

} // namespace

std::optional<LinkedRanges> read_linked_editing_ranges(const base::Result<Json>& reply, const text::Rope& snapshot, text::ByteCount cursor)
{
    if (!reply || !reply->is_object())
        return std::nullopt;
    auto found = reply->find("ranges");
    if (found == reply->end())
        return std::nullopt;
    auto ranges = read_record<std::vector<ProtocolRange>>(*found);
    if (!ranges || ranges->empty())
        return std::nullopt;
    LinkedRanges out;
    for (const auto& range : *ranges) {
        auto start = exact_offset(snapshot, range.start);
        auto end = exact_offset(snapshot, range.end);
        // One bad range rejects the whole answer, since leaving it out would let the linked texts
        // drift apart.
        if (!start || !end || *end < *start)
            return std::nullopt;
        out.ranges.push_back({ *start, *end });
    }
    std::stable_sort(out.ranges.begin(), out.ranges.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    for (std::size_t i = 1; i < out.ranges.size(); ++i)
        if (out.ranges[i].start < out.ranges[i - 1].end)
            return std::nullopt;
    auto reference = std::find_if(out.ranges.begin(), out.ranges.end(), [&](const auto& r) { return r.start <= cursor && cursor <= r.end; });
    if (reference == out.ranges.end())
        return std::nullopt;
    std::string text = snapshot.to_string(*reference);
    for (const auto& range : out.ranges)
        if (snapshot.to_string(range) != text)
            return std::nullopt;
    std::string pattern(default_linked_word_pattern);
    if (auto given = reply->find("wordPattern"); given != reply->end() && given->is_string())
        pattern = given->get<std::string>();
    // A server's pattern is outside input: its matching work is bounded.
    search::RegexOptions options;
    options.match_limit = 100000;
    options.depth_limit = 1000;
    // The group keeps an alternation whole: `^a|b$` would accept any text that starts with a.
    auto compiled = search::Regex::compile("^(?:" + pattern + ")$", options);
    if (!compiled)
        return std::nullopt;
    out.word_pattern = std::make_shared<const search::Regex>(std::move(*compiled));
    return out;
}

std::optional<LinkedMirror> mirror_linked_edit(const LinkedRanges& linked, text::ByteCount start, text::ByteCount old_end,
    text::ByteCount new_end, const text::Rope& text)
{
    const auto& ranges = linked.ranges;
    // An insertion at either end of a range counts as inside it; where two ranges touch, the
    // earlier one takes it.
    auto edited = std::find_if(ranges.begin(), ranges.end(), [&](const auto& r) { return r.start <= start && old_end <= r.end; });
    if (edited == ranges.end() || !linked.word_pattern)
        return std::nullopt;
    // Typing "s" at 4 in "<div></div>", with ranges [1, 4) and [7, 10), gives a change of 1: the
    // edited range is now [1, 5), holding "divs", and the other lies at [8, 11).
    std::int64_t change = static_cast<std::int64_t>(new_end.value) - static_cast<std::int64_t>(old_end.value);
    auto shifted = [&](text::ByteCount at) { return text::ByteCount(static_cast<std::uint64_t>(static_cast<std::int64_t>(at.value) + change)); };
    text::ByteRange now { edited->start, shifted(edited->end) };
    // Catches offsets that do not fit this rope; a negative sum wraps to a huge value and fails
    // the length test.
    if (now.end < now.start || now.end > text.len())
        return std::nullopt;
    std::string replacement = text.to_string(now);
    if (!replacement.empty() && !matches_whole(*linked.word_pattern, replacement))
        return std::nullopt;
    std::vector<TextEdit> edits;
    for (auto range = ranges.begin(); range != ranges.end(); ++range) {
        if (range == edited)
            continue;
        // Only ranges behind the edited one have moved in `text`; those before it keep their old
        // offsets.
        text::ByteRange at = range > edited ? text::ByteRange { shifted(range->start), shifted(range->end) } : *range;
        edits.push_back({ { position_of(text, at.start), position_of(text, at.end) }, replacement });
    }
    if (edits.empty())
        return std::nullopt;
    auto resolved = resolve_host_text_edits(text, edits);
    if (!resolved)
        return std::nullopt;
    LinkedMirror out { std::move(*resolved), {} };
    std::uint64_t length = replacement.size();
    // Works from the offsets before the edit: each start moves by what the ranges ahead of it
    // gained. With lengths going from 3 to 4, [1, 4) becomes [1, 5) and [7, 10) becomes [8, 12).
    std::int64_t growth = 0;
    for (const auto& range : ranges) {
        text::ByteCount moved(static_cast<std::uint64_t>(static_cast<std::int64_t>(range.start.value) + growth));
        out.ranges.push_back({ moved, moved + text::ByteCount(length) });
        growth += static_cast<std::int64_t>(length) - static_cast<std::int64_t>((range.end - range.start).value);
    }
    return out;
}

} // namespace app::language
