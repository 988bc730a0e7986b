/*
 * Moves snippet stop ranges along with each edit, and widens the TABs of a shaped line to their
 * column stops. The two halves share no state: the first changes the maps of a TabStops, the
 * second only the line it is given.
 */
#include "ui-base/input/tab_stops.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "base/fatal.hpp"

namespace ui_base::input::tab_stops {

namespace {

// Negates delta + 1 so that the lowest int64 can't overflow. A delta of -3 gives d = 3, and an
// offset of 2 then stops at 0.
ByteCount saturating_shift(ByteCount v, std::int64_t delta)
{
    if (delta < 0) {
        auto d = static_cast<std::uint64_t>(-(delta + 1)) + 1;
        return ByteCount(d > v.value ? 0 : v.value - d);
    }
    auto d = static_cast<std::uint64_t>(delta);
    auto max = std::numeric_limits<std::uint64_t>::max();
    return ByteCount(v.value > max - d ? max : v.value + d);
}

} // namespace

bool TabStops::follow_edit(ByteRange edit, ByteCount inserted_len)
{
    ByteCount s = edit.start;
    ByteCount e = edit.end < edit.start ? edit.start : edit.end;
    auto delta = static_cast<std::int64_t>(inserted_len.value) - static_cast<std::int64_t>((e - s).value);
    auto it = stops.find(current);
    if (it == stops.end())
        base::fatal("no entry found for key");
    // Decided before any range moves, so a false result leaves the stops as they were. Both ends
    // count as inside, which lets typing at the edge of a stop continue it.
    bool inside = false;
    for (const auto& r : it->second)
        inside = inside || (r.start <= s && e <= r.end);
    if (!inside)
        return false;
    for (auto& [index, ranges] : stops) {
        std::vector<ByteRange> kept;
        kept.reserve(ranges.size());
        for (auto r : ranges) {
            bool contains = r.start <= s && e <= r.end;
            // Another stop grows only when it is non-empty and larger than the edit. With [2, 5)
            // replaced, a different stop at exactly [2, 5) fails every branch and is dropped, as
            // is one that partly overlaps.
            if (contains && (index == current || (!r.empty() && r != ByteRange { s, e }))) {
                r.end = saturating_shift(r.end, delta);
                kept.push_back(r);
            } else if (r.start >= e) {
                kept.push_back({ saturating_shift(r.start, delta), saturating_shift(r.end, delta) });
            } else if (r.end <= s) {
                kept.push_back(r);
            }
        }
        ranges = std::move(kept);
    }
    std::erase_if(stops, [](const auto& entry) { return entry.second.empty(); });
    return true;
}

double next_tab_stop(double x, double tab_width)
{
    if (!(tab_width > 0))
        return x;
    // With a width of 32, x = 31.995 gets the minimum 0.01, counts as 32.005 and goes on to 64.
    double epsilon = std::clamp(x * 1e-4, 0.01, 0.5);
    return (std::floor((x + epsilon) / tab_width) + 1) * tab_width;
}

void expand_tabs(gui::ShapedLine& line, std::string_view text, float tab_width)
{
    if (text.find('\t') == std::string_view::npos)
        return;
    // (TAB byte, shift of everything after it), in text order.
    std::vector<std::pair<std::size_t, double>> shifts;
    double shift = 0;
    for (std::size_t i = text.find('\t'); i != std::string_view::npos; i = text.find('\t', i + 1)) {
        double begin = line.x_for_index(::text::bytes(i)).value;
        double end = line.x_for_index(::text::bytes(i + 1)).value;
        // With stops every 32, a TAB shaped from 10 to 18 ends at 32, a shift of 14. A second one
        // from 40 to 48 starts at 54 and ends at 64, so the total becomes 16.
        double stop = next_tab_stop(begin + shift, tab_width);
        shift = stop - end;
        shifts.emplace_back(i, shift);
    }
    for (auto& run : line.runs)
        for (auto& glyph : run.glyphs) {
            // Finds the last TAB strictly before the glyph, so a TAB's own glyph moves only by the
            // shift of earlier TABs.
            auto after = std::upper_bound(shifts.begin(), shifts.end(), glyph.index.value,
                [](std::size_t index, const auto& tab) { return index <= tab.first; });
            if (after != shifts.begin())
                glyph.position.x = gui::px(glyph.position.x.value + static_cast<float>(std::prev(after)->second));
        }
    line.width = gui::px(line.width.value + static_cast<float>(shift));
}

} // namespace ui_base::input::tab_stops
