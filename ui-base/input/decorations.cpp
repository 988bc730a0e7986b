#include "ui-base/input/decorations.hpp"

#include <algorithm>
#include <limits>

namespace ui_base::input::decorations {

using ::text::ByteCount;
using ::text::ByteRange;

namespace {

// v + n − removed, never below 0 nor past the largest offset.
ByteCount shifted(ByteCount v, ByteCount n, ByteCount removed)
{
    std::uint64_t grown = v.value > std::numeric_limits<std::uint64_t>::max() - n.value ? std::numeric_limits<std::uint64_t>::max() : v.value + n.value;
    return ByteCount(grown > removed.value ? grown - removed.value : 0);
}

} // namespace

ByteRange move_through_edit(ByteRange range, ByteCount c, ByteCount d, ByteCount n)
{
    ByteCount removed = d > c ? d - c : ByteCount();
    ByteCount s = range.start, e = range.end;
    if (c < d) {
        s = s <= c ? s : s < d ? c : shifted(s, n, removed);
        e = e <= c ? e : e < d ? shifted(c, n, ByteCount()) : shifted(e, n, removed);
    } else {
        s = s >= c ? shifted(s, n, removed) : s;
        e = e > c ? shifted(e, n, removed) : e;
    }
    return { s, e };
}

ByteCount move_point_through_edit(ByteCount p, ByteCount c, ByteCount d, ByteCount n)
{
    ByteCount removed = d > c ? d - c : ByteCount();
    if (p <= c)
        return p;
    if (p < d)
        return c;
    return shifted(p, n, removed);
}

void EditorDecorations::adjust_for_edit(ByteCount start, ByteCount end, ByteCount inserted)
{
    for (auto& d : ranges)
        d.range = move_through_edit(d.range, start, end, inserted);
    std::erase_if(ranges, [](const RangeDecoration& d) { return d.range.start >= d.range.end; });
    auto marker = [&](ByteCount& s, ByteCount& e) {
        if (s >= e) {
            s = e = move_point_through_edit(s, start, end, inserted);
            return;
        }
        auto moved = move_through_edit({ s, e }, start, end, inserted);
        s = moved.start, e = moved.end;
    };
    for (auto& m : gutter_markers)
        marker(m.start, m.end);
    for (auto& m : scrollbar_markers)
        marker(m.range.start, m.range.end);
}

} // namespace ui_base::input::decorations
