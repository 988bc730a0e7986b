#include "ui-base/input/tab_stops.hpp"

#include <limits>

#include "base/fatal.hpp"

namespace ui_base::input::tab_stops {

namespace {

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

} // namespace ui_base::input::tab_stops
