/*
 * Grows a chain of ever wider byte ranges from a reply, then works out which entry the next press
 * selects; stepping changes nothing, so the caller has to store the returned index.
 */
#include "app/language/selection_ranges.hpp"

#include "text/rope_ext.hpp"

namespace app::language {

void extend_selection_chain(std::vector<text::ByteRange>& chain, const Json& reply, const text::Rope& snapshot)
{
    auto ranges = read_record<std::vector<ProtocolRange>>(reply);
    if (!ranges || chain.empty())
        return;
    auto offset = [&](ProtocolPosition p) {
        return text::RopeExt::position_to_offset(
            snapshot, text::Position { text::rows(p.line), text::utf16(p.character) }, text::PositionRule::Exact);
    };
    for (const auto& range : *ranges) {
        auto start = offset(range.start);
        auto end = offset(range.end);
        if (!start || !end)
            continue;
        // Compared with the last range kept, not the last received: from 5..8, the ranges 4..9,
        // 6..7, 0..20 leave 5..8, 4..9, 0..20.
        const text::ByteRange last = chain.back();
        text::ByteRange grown { *start, *end };
        if (grown.start > last.start || grown.end < last.end || grown == last)
            continue;
        chain.push_back(grown);
    }
}

std::optional<std::size_t> step_selection_chain(
    const SelectionChain& chain, std::uint64_t editor, std::uint64_t revision, text::ByteRange selection, SelectionStep step)
{
    // The index bound is tested before the entry is read, so a stale index gives none.
    if (chain.ranges.empty() || chain.editor != editor || chain.revision != revision || chain.index >= chain.ranges.size()
        || chain.ranges[chain.index] != selection)
        return std::nullopt;
    // Of three entries, Expand at index 2 stays at 2.
    if (step == SelectionStep::Expand)
        return std::min(chain.index + 1, chain.ranges.size() - 1);
    return chain.index > 0 ? chain.index - 1 : 0;
}

} // namespace app::language
