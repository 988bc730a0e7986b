/*
 * Cuts a leaf's runs at highlight boundaries by sweeping over sorted start and end events. Ranges
 * are clipped and filtered first, then runs and ranges share one item numbering, so an item index
 * below the run count means a run. Between two neighbouring event offsets the set of active items
 * is constant, and each such stretch with an active item becomes one output piece.
 */
#include "ui-base/text/range_highlights.hpp"

#include <algorithm>

namespace ui_base::text {

namespace {

bool on_boundary(std::string_view text, size_t at)
{
    // A UTF-8 continuation byte has the top bits 10, so an offset pointing at one lies inside a
    // character.
    return at == 0 || at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

} // namespace

std::vector<LeafRun> apply_range_highlights(const std::vector<LeafRun>& runs, std::string_view text,
                                            const std::vector<HighlightRange>& ranges)
{
    std::vector<HighlightRange> clipped;
    for (auto r : ranges) {
        r.start = std::min(r.start, text.size());
        r.end = std::min(r.end, text.size());
        if (r.start >= r.end || !on_boundary(text, r.start) || !on_boundary(text, r.end))
            continue;
        clipped.push_back(r);
    }
    if (clipped.empty())
        return runs;

    // Sweep over the start and end events of runs and ranges (items numbered in that
    // order: runs first, then ranges).
    struct Event {
        size_t at;
        size_t item;
        bool start;
    };
    std::vector<Event> events;
    for (size_t i = 0; i < runs.size(); ++i)
        if (runs[i].start < runs[i].end) {
            // Empty runs are left out, so an item's start always sorts before its end and the
            // erase below finds it.
            events.push_back({ runs[i].start, i, true });
            events.push_back({ runs[i].end, i, false });
        }
    for (size_t i = 0; i < clipped.size(); ++i) {
        events.push_back({ clipped[i].start, runs.size() + i, true });
        events.push_back({ clipped[i].end, runs.size() + i, false });
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });

    std::vector<LeafRun> out;
    std::vector<size_t> active;  // in the order the items started
    for (size_t e = 0; e < events.size();) {
        size_t at = events[e].at;
        while (e < events.size() && events[e].at == at) {
            const Event& ev = events[e++];
            if (ev.start)
                active.push_back(ev.item);
            else
                active.erase(std::find(active.begin(), active.end(), ev.item));
        }
        // Stretches that nothing covers yield no piece. One covered only by a range still yields a
        // piece, with the default style.
        if (e >= events.size() || active.empty())
            continue;
        size_t next = events[e].at;
        if (next <= at)
            continue;
        LeafRun piece;
        piece.start = at;
        piece.end = next;
        bool first = true;
        for (size_t item : active) {
            if (item >= runs.size())
                continue;
            // The first active run supplies the base style; runs that started later merge over it,
            // so their link and highlight win.
            if (first) {
                piece.style = runs[item].style;
                piece.highlight = runs[item].highlight;
                first = false;
            } else {
                piece.style.merge(runs[item].style);
                if (runs[item].highlight)
                    piece.highlight = runs[item].highlight;
            }
        }
        // Ranges are applied last and in list order, so they replace a run's highlight and the
        // last overlapping range wins. A run 0 to 10 with a range 3 to 5 gives 0 to 3, 3 to 5 in
        // its colour, and 5 to 10.
        for (const auto& r : clipped)
            if (piece.start >= r.start && piece.start < r.end)
                piece.highlight = r.colour;
        out.push_back(piece);
    }
    return out;
}

} // namespace ui_base::text
