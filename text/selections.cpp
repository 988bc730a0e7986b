/*
 * Holds the selections of an input and restores their order after changes: callers may append or
 * replace carets unsorted, and normalize then rebuilds the list in one pass over a copy sorted by
 * start. The primary is followed by its id through the merge, because sorting changes its place.
 */
#include "text/selections.hpp"

#include <algorithm>

#include "base/fatal.hpp"

namespace text {

namespace {
constexpr const char* kNonEmpty = "Selections always has at least one selection";
}

const Selection& Selections::primary() const
{
    if (m_list.empty())
        base::fatal(kNonEmpty);
    return m_list.front();
}

Selection& Selections::primary_mut()
{
    if (m_list.empty())
        base::fatal(kNonEmpty);
    return m_list.front();
}

void Selections::set_if_nonempty(std::vector<Selection> list)
{
    if (!list.empty())
        m_list = std::move(list);
}

Selection& Selections::add(Selection selection)
{
    selection.id = take_id();
    m_list.push_back(selection);
    return m_list.back();
}

void Selections::normalize()
{
    if (m_list.size() < 2)
        return;
    std::uint64_t primary_id = primary().id;
    std::vector<Selection> sorted = m_list;
    sort_by_start(sorted, [](const Selection& s) { return s.start; });
    std::vector<Selection> merged;
    merged.reserve(sorted.size());
    for (const auto& s : sorted) {
        // Touching is enough to merge: 1..3 and 3..5 become 1..5, and a caret at 3 vanishes into
        // 1..3.
        if (!merged.empty() && s.start <= merged.back().end) {
            Selection& last = merged.back();
            ByteCount previous_end = last.end;
            last.end = std::max(last.end, s.end);
            // The merged range takes the primary's id and direction, or the search below would not
            // find it.
            if (s.id == primary_id) {
                last.id = s.id;
                last.reversed = s.reversed;
            }
            // The goal survives only when both ranges were identical.
            if (s.start != last.start || s.end != previous_end)
                last.goal.reset();
            continue;
        }
        merged.push_back(s);
    }
    auto it = std::find_if(merged.begin(), merged.end(), [&](const Selection& s) { return s.id == primary_id; });
    if (it != merged.end() && it != merged.begin())
        std::iter_swap(merged.begin(), it);
    m_list = std::move(merged);
}

} // namespace text
