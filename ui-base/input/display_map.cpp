/*
 * Maps text offsets to the rows shown on screen and back, in two stages: the wrapper splits lines
 * into wrap rows, then the fold map takes hidden rows out. Each wrapped line carries the interval
 * of widths for which its breaks hold, and the summaries intersect these, so a resize rewraps just
 * the lines whose interval the new width leaves. An edit only puts dirty placeholders in the line
 * list, as it has no text system to measure with; sync() must run afterwards to wrap them. Text
 * versions tie the stages together, and a gap in them leads to a full wrap.
 */
#include "ui-base/input/display_map.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include "base/fatal.hpp"
#include "base/utf8.hpp"
#include "gui/line_wrapper.hpp"
#include "text/segmentation.hpp"
#include "ui-base/input/tab_stops.hpp"

namespace ui_base::input::display_map {

namespace {

// The interval from lowest to largest stands for breaks that hold at practically any width;
// measuring narrows it from both sides.
constexpr float lowest = -3.4028235e38f;
constexpr float largest = 3.4028235e38f;

// Reads the lines of a stretch of a rope in order, each as a view: into the rope's chunk when
// the line lies inside one, else into a buffer that joins its pieces.
class LineReader {
public:
    // The stretch runs from the start of the first line to the end of the last without its line
    // feed, so the last line ends where the chunks run out.
    LineReader(const Rope& text, std::uint64_t first, std::uint64_t last)
        : m_chunks(text.chunks({ text.row_start(::text::RowCount(first)), text.row_end(::text::RowCount(last)) }))
        , m_it(m_chunks.begin())
        , m_offset(text.row_start(::text::RowCount(first)).value)
    {
        if (m_it != std::default_sentinel)
            m_rest = *m_it;
    }

    // The next line and the offset where it starts (past the stretch: empty lines).
    std::pair<std::string_view, std::uint64_t> next()
    {
        const std::uint64_t offset = m_offset;
        bool joined = false;
        // The view handed out before may point into this buffer, so a caller must be done with one
        // line before asking for the next.
        m_line.clear();
        for (;;) {
            auto lf = m_rest.find('\n');
            if (lf != std::string_view::npos) {
                std::string_view line = m_rest.substr(0, lf);
                m_rest.remove_prefix(lf + 1);
                if (joined) {
                    m_line.append(line);
                    line = m_line;
                }
                // The extra one is the line feed, which the returned view leaves out.
                m_offset += line.size() + 1;
                return { line, offset };
            }
            // The line goes on in the next chunk: "ab" followed by "cd\n" is joined to "abcd" in
            // the buffer.
            if (!m_rest.empty()) {
                m_line.append(m_rest);
                joined = true;
                m_rest = {};
            }
            // The first test keeps an iterator already at its end from being advanced again, so
            // calls past the stretch go on giving empty lines.
            if (m_it == std::default_sentinel || (++m_it, m_it == std::default_sentinel)) {
                m_offset += m_line.size();
                return { m_line, offset };
            }
            m_rest = *m_it;
        }
    }

private:
    ::text::Chunks m_chunks;
    ::text::Chunks::Iterator m_it;
    std::string_view m_rest;
    std::string m_line;
    std::uint64_t m_offset;
};

// Calls `f(line index, text, offset of the line)` for lines first..last in order, reading the
// rope once.
template <typename F>
void for_each_line(const Rope& text, std::uint64_t first, std::uint64_t last, F&& f)
{
    LineReader reader(text, first, last);
    for (std::uint64_t index = first; index <= last; ++index) {
        auto [line, offset] = reader.next();
        f(index, line, offset);
    }
}

// IEEE total order, so a NaN never makes a width look valid.
std::int32_t total_order_key(float f)
{
    // Flipping the lower bits of a negative number reverses their order, so the keys compare as
    // plain integers: −0 gives −1, +0 gives 0, and a positive NaN sorts above infinity.
    auto bits = std::bit_cast<std::int32_t>(f);
    return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}
bool total_less(float a, float b) { return total_order_key(a) < total_order_key(b); }
float total_max(float a, float b) { return total_less(a, b) ? b : a; }
float total_min(float a, float b) { return total_less(b, a) ? b : a; }

// Bounds are rounded from double to float; moving one float further in keeps that rounding from
// claiming a width no measurement has shown. A NaN is handed back as it is.
float next_up(float f) { return std::isnan(f) ? f : std::nextafter(f, std::numeric_limits<float>::infinity()); }
float next_down(float f) { return std::isnan(f) ? f : std::nextafter(f, -std::numeric_limits<float>::infinity()); }

bool printable_ascii(std::string_view text)
{
    // A tab fails the test, so a line with tabs is not measured by counting characters. Empty text
    // passes.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Break iterators are costly to make: one of each per thread, given each line in turn.
icu::BreakIterator* character_iterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // On failure the iterator stays null for the thread; the callers then see no boundary
        // inside the text.
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return it.get();
}

icu::BreakIterator* line_iterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return it.get();
}

// End offsets of the extended grapheme clusters, or of every byte in printable ASCII.
void grapheme_ends(std::string_view text, bool ascii, std::vector<std::uint32_t>& ends)
{
    // The ends rise and finish with the text's size. Empty ASCII text gives an empty list, and the
    // wrap loop then has nothing to do.
    ends.clear();
    ends.reserve(text.size());
    if (ascii) {
        for (std::uint32_t i = 1; i <= text.size(); ++i)
            ends.push_back(i);
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Over UTF-8 input the iterator's positions are byte offsets, the same unit as the segments,
    // so they need no conversion.
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    icu::BreakIterator* it = character_iterator();
    if (it && U_SUCCESS(status)) {
        it->setText(ut, status);
        for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next())
            ends.push_back(static_cast<std::uint32_t>(b));
    }
    utext_close(ut);
    // Without an iterator the whole text counts as one cluster. The wrap loop relies on the last
    // end being the text's size to know when it is finished.
    if (ends.empty() || ends.back() != text.size())
        ends.push_back(static_cast<std::uint32_t>(text.size()));
}

// Line-break opportunities (UAX #14) that fall on grapheme boundaries, ending with the text's
// end. Printable ASCII (every byte a grapheme) goes by its class table, the rest through ICU.
void break_opportunities(std::string_view text, bool ascii, const std::vector<std::uint32_t>& graphemes, std::vector<std::uint32_t>& out)
{
    out.clear();
    if (ascii && ::text::ascii_line_breaks_match_icu()) {
        ::text::ascii_line_breaks(text, out);
        out.push_back(static_cast<std::uint32_t>(text.size()));
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    icu::BreakIterator* it = line_iterator();
    if (it && U_SUCCESS(status)) {
        it->setText(ut, status);
        for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
            auto p = static_cast<std::uint32_t>(b);
            // A break inside a cluster would split a visible character, so it is dropped. The
            // text's end is left out here because it is appended once below.
            if (p < text.size() && std::binary_search(graphemes.begin(), graphemes.end(), p))
                out.push_back(p);
        }
    }
    utext_close(ut);
    out.push_back(static_cast<std::uint32_t>(text.size()));
}

bool char_boundary(std::string_view text, std::uint64_t at)
{
    // UTF-8 continuation bytes have the form 10xxxxxx; an offset before one lies inside a
    // character. Offsets at or past the end count as boundaries.
    return at == 0 || at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

} // namespace

bool width_in(float width, float from, float below)
{
    // Half open: a width equal to the lower bound is in, one equal to the upper bound is out. An
    // interval such as [0, 0) therefore holds nothing.
    return !total_less(width, from) && total_less(width, below);
}

// ---- summaries ----

WrapSummary WrapSummary::of(const WrappedLine& line)
{
    // A line has as many rows as segments and is its own longest line, at index 0.
    return WrapSummary { 1, line.segments.size(), line.len, line.len, 0, line.valid_from, line.valid_below };
}

WrapSummary& WrapSummary::operator+=(const WrapSummary& next)
{
    if (next.longest > longest || lines == 0) {
        longest_line = lines + next.longest_line;
        longest = next.longest;
    }
    lines += next.lines;
    rows += next.rows;
    text_len += next.text_len;
    // The joined interval is the intersection of the two, so a width inside it leaves the breaks
    // of both sides as they are. That is what lets resize() skip whole chunks, or the whole text.
    valid_from = total_less(next.valid_from, valid_from) ? valid_from : next.valid_from;
    valid_below = total_less(next.valid_below, valid_below) ? next.valid_below : valid_below;
    return *this;
}

// ---- InlayMap ----

std::span<const Inlay> InlayMap::in_range(std::uint64_t start, std::uint64_t end, bool include_end) const
{
    // The binary searches need the inlays sorted by offset. With include_end an inlay at 8 belongs
    // to the range 5 to 8, without it the inlay is left out.
    auto first = std::lower_bound(m_inlays.begin(), m_inlays.end(), start, [](const Inlay& i, std::uint64_t s) { return i.offset < s; });
    auto last = include_end
        ? std::upper_bound(first, m_inlays.end(), end, [](std::uint64_t e, const Inlay& i) { return e < i.offset; })
        : std::lower_bound(first, m_inlays.end(), end, [](const Inlay& i, std::uint64_t e) { return i.offset < e; });
    if (last < first)
        last = first;
    return { m_inlays.data() + (first - m_inlays.begin()), static_cast<std::size_t>(last - first) };
}

void InlayMap::edit(std::uint64_t start, std::uint64_t end, std::uint64_t inserted)
{
    // Inlays strictly inside the replaced text go. One at the start of a non-empty range stays
    // put, and one at its end moves along.
    std::erase_if(m_inlays, [&](const Inlay& i) { return i.offset > start && i.offset < end; });
    for (auto& i : m_inlays)
        if (i.offset >= end)
            i.offset = i.offset - end + start + inserted;
}

// ---- TextWrapper ----

std::uint64_t TextWrapper::first_row_of_line(std::uint64_t line) const
{
    // A line past the end gives the total row count, so a caller can use the result as an
    // exclusive end.
    if (line >= m_lines.size())
        return row_count();
    return m_lines.prefix(line).rows;
}

std::uint64_t TextWrapper::line_of_row(std::uint64_t row) const
{
    if (m_lines.empty())
        return 0;
    auto [index, before] = m_lines.seek([](const WrapSummary& s) { return s.rows; }, row);
    // A row past the last one is given to the last line.
    return std::min<std::uint64_t>(index, m_lines.size() - 1);
}

WrapPoint TextWrapper::offset_to_display_point(const Rope& text, ByteCount offset) const
{
    if (m_lines.empty())
        return {};
    offset = std::min(offset, text.len());
    auto point = text.offset_to_point(offset);
    std::uint64_t line = std::min<std::uint64_t>(point.row.value, m_lines.size() - 1);
    const auto& segments = m_lines.at(line).segments;
    // An offset on a wrap boundary starts the next segment.
    auto it = std::upper_bound(segments.begin(), segments.end(), point.column.value);
    // The first segment starts at 0, so the search passes at least one entry and the subtraction
    // cannot wrap round. With segments 0, 10, 20 a column of 10 gives segment 1, column 0.
    std::uint64_t segment = static_cast<std::uint64_t>(it - segments.begin()) - 1;
    return { first_row_of_line(line) + segment, segment, ByteCount(point.column.value - segments[segment]) };
}

ByteCount TextWrapper::display_point_to_offset(const Rope& text, std::uint64_t row, ByteCount column) const
{
    if (m_lines.empty() || row >= row_count())
        return text.len();
    auto [line, before] = m_lines.seek([](const WrapSummary& s) { return s.rows; }, row);
    const auto& item = m_lines.at(line);
    // The rows of the lines before this one are taken off, which leaves the segment within the
    // line.
    std::uint64_t segment = row - before.rows;
    ByteCount line_start = text.row_start(::text::RowCount(line));
    std::uint64_t line_len = (text.row_end(::text::RowCount(line)) - line_start).value;
    // A column beyond the row is held at the row's end. For an inner row that is the start of the
    // next segment, so mapping the result back gives the next row at column 0.
    std::uint64_t end = segment + 1 < item.segments.size() ? item.segments[segment + 1] : line_len;
    return line_start + ByteCount(std::min(item.segments[segment] + column.value, end));
}

// ---- FoldMap ----

FoldMap::Fold::Fold(std::uint64_t start_line, std::uint64_t end_line)
    : start(start_line)
    , end(end_line)
{
    // Later code subtracts and compares on the assumption that a fold does not end before it
    // starts, so a reversed one stops the program here. Lines strictly between start and end are
    // hidden; both of those stay visible.
    if (end_line < start_line)
        base::fatal("fold start_line must be <= end_line");
}

void FoldMap::set_folds(std::vector<Fold> folds)
{
    // Several folds may start on the same line and are all kept. The order by start is what lets
    // hiding() stop early.
    std::stable_sort(folds.begin(), folds.end(), [](const Fold& a, const Fold& b) { return a.start < b.start; });
    m_folded = std::move(folds);
    m_requested_rebuild = true;
}

void FoldMap::set_foldable(std::vector<Fold> foldable)
{
    std::stable_sort(foldable.begin(), foldable.end(), [](const Fold& a, const Fold& b) { return a.start < b.start; });
    // One candidate per starting line: after the stable sort the first one given wins.
    foldable.erase(std::unique(foldable.begin(), foldable.end(), [](const Fold& a, const Fold& b) { return a.start == b.start; }),
        foldable.end());
    m_foldable = std::move(foldable);
}

std::optional<FoldMap::Fold> FoldMap::hiding(std::uint64_t line) const
{
    // Among nested folds around the line the one reaching furthest down is returned. A fold's own
    // start and end lines are not hidden by it, hence the strict comparisons.
    std::optional<Fold> out;
    for (const auto& f : m_folded) {
        if (f.start >= line)
            break;
        if (line < f.end && (!out || f.end > out->end))
            out = f;
    }
    return out;
}

bool FoldMap::is_folded(std::uint64_t line) const
{
    return std::any_of(m_folded.begin(), m_folded.end(), [&](const Fold& f) { return f.start == line; });
}

bool FoldMap::is_foldable(std::uint64_t line) const
{
    auto it = std::lower_bound(m_foldable.begin(), m_foldable.end(), line, [](const Fold& f, std::uint64_t l) { return f.start < l; });
    // A range needs at least one line between start and end to hide anything, so 3 to 5 can be
    // folded and 3 to 4 cannot.
    return it != m_foldable.end() && it->start == line && it->end >= line + 2;
}

void FoldMap::toggle_fold(std::uint64_t line)
{
    auto starts_here = [&](const Fold& f) { return f.start == line; };
    if (std::any_of(m_folded.begin(), m_folded.end(), starts_here)) {
        // Unfolding removes every fold that starts on the line; folding below adds the one
        // foldable range that does, and does nothing when there is none.
        std::erase_if(m_folded, starts_here);
    } else {
        auto it = std::find_if(m_foldable.begin(), m_foldable.end(), starts_here);
        if (it == m_foldable.end())
            return;
        m_folded.push_back(*it);
        std::stable_sort(m_folded.begin(), m_folded.end(), [](const Fold& a, const Fold& b) { return a.start < b.start; });
    }
    m_requested_rebuild = true;
}

void FoldMap::unfold_row(std::uint64_t line)
{
    std::erase_if(m_folded, [&](const Fold& f) { return f.start == line; });
    m_requested_rebuild = true;
}

void FoldMap::edit_lines(std::uint64_t first, std::uint64_t old_last, std::uint64_t new_last, bool lines_before_first)
{
    // With the same number of lines before and after, no line number changes.
    if (old_last == new_last)
        return;
    auto move = [&](std::vector<Fold>& list) {
        bool changed = false;
        // Normally the first edited line keeps its number. When whole lines were inserted in front
        // of it, it is pushed down with the rest.
        auto stays = [&](std::uint64_t line) { return lines_before_first ? line < first : line <= first; };
        auto shift = [&](std::uint64_t line) {
            if (line > old_last || (lines_before_first && line == first))
                return line - old_last + new_last;
            return std::min(line, new_last);
        };
        std::vector<Fold> out;
        out.reserve(list.size());
        for (const auto& f : list) {
            std::uint64_t start = stays(f.start) ? f.start : shift(f.start);
            std::uint64_t end = stays(f.end) ? f.end : shift(f.end);
            // A range the edit turned inside out is gone.
            if (end < start) {
                changed = true;
                continue;
            }
            Fold moved { start, end };
            changed |= moved != f;
            out.push_back(moved);
        }
        list = std::move(out);
        return changed;
    };
    if (move(m_folded))
        m_requested_rebuild = true;
    // The foldable list only offers ranges and hides nothing itself, so moving it calls for no
    // rebuild.
    move(m_foldable);
}

template <typename FirstRow>
void FoldMap::build(std::uint64_t rows, std::uint64_t lines, FirstRow first_row)
{
    // Turns folds given in lines into spans of wrap rows, using first_row to find where a line's
    // rows begin. The result is sorted and disjoint, as the binary searches in the queries
    // require.
    ++m_rebuilds;
    m_requested_rebuild = false;
    m_rows = rows;
    // Hidden spans as (row before the span, end of the span).
    std::vector<Fold> spans;
    for (const auto& f : m_folded) {
        if (f.end < f.start + 2 || f.start + 1 >= lines)
            continue;
        std::uint64_t a = first_row(f.start + 1);
        // A fold whose end lies at or past the last line hides everything down to the last row.
        std::uint64_t b = f.end < lines ? first_row(f.end) : rows;
        if (a < b)
            spans.push_back({ a - 1, b });
    }
    std::stable_sort(spans.begin(), spans.end(), [](const Fold& x, const Fold& y) { return x.start < y.start; });
    m_active.clear();
    for (auto span : spans) {
        span.end = std::min(span.end, rows);
        if (span.start + 1 >= span.end)
            continue;
        // Spans are merged when the header row of the later one is itself hidden: {2, 5} and {4,
        // 8} become {2, 8}. With {5, 8} row 5 is still visible, so the two stay apart.
        if (!m_active.empty() && m_active.back().end >= span.start + 1)
            m_active.back().end = std::max(m_active.back().end, span.end);
        else
            m_active.push_back(span);
    }
    m_hidden_before.clear();
    m_hidden_total = 0;
    for (const auto& span : m_active) {
        // Holds, for each span, the rows hidden by the spans before it, so the queries need no
        // summing.
        m_hidden_before.push_back(m_hidden_total);
        m_hidden_total += span.end - (span.start + 1);
    }
}

void FoldMap::rebuild(std::uint64_t text_version, std::uint64_t wrap_rows)
{
    if (!m_requested_rebuild && m_version == text_version && m_rows == wrap_rows)
        return;
    m_version = text_version;
    // Without a wrapper every line is one row, so line numbers serve as row numbers.
    build(wrap_rows, wrap_rows, [](std::uint64_t line) { return line; });
}

void FoldMap::rebuild(const TextWrapper& wrapper, std::uint64_t text_version)
{
    std::uint64_t rows = wrapper.row_count();
    // Rows that moved without changing the total still move the spans.
    if (!m_requested_rebuild && m_version == text_version && m_rows == rows
        && m_generation == wrapper.segments_generation())
        return;
    m_version = text_version;
    // The generation is remembered so that a rewrap that keeps the total number of rows is still
    // noticed next time.
    m_generation = wrapper.segments_generation();
    build(rows, wrapper.line_count(), [&](std::uint64_t line) { return wrapper.first_row_of_line(line); });
}

std::size_t FoldMap::spans_before(std::uint64_t wrap_row) const
{
    // Spans are sorted and disjoint: those whose header row lies before the row come first.
    return static_cast<std::size_t>(
        std::partition_point(m_active.begin(), m_active.end(), [&](const Fold& f) { return f.start < wrap_row; }) - m_active.begin());
}

std::uint64_t FoldMap::hidden_before(std::uint64_t wrap_row) const
{
    std::size_t k = spans_before(wrap_row);
    if (k == 0)
        return 0;
    // Only the last of them can reach over the row.
    const Fold& last = m_active[k - 1];
    // With the span {2, 5}, row 4 has 4 − 3 = 1 hidden row before it and row 9 has 5 − 3 = 2. The
    // row lies past the header, so the difference cannot go below zero.
    return m_hidden_before[k - 1] + (std::min(wrap_row, last.end) - (last.start + 1));
}

const FoldMap::Fold* FoldMap::span_hiding(std::uint64_t wrap_row) const
{
    std::size_t k = spans_before(wrap_row);
    // The header row itself is not counted as before itself, so it is reported as visible.
    if (k == 0 || wrap_row >= m_active[k - 1].end)
        return nullptr;
    return &m_active[k - 1];
}

std::uint64_t FoldMap::visible_rows() const { return m_rows - hidden_before(m_rows); }

std::pair<bool, std::uint64_t> FoldMap::to_display_offset(std::uint64_t wrap_row) const
{
    // For a hidden row the number is that of the first visible row after the span: with {2, 5},
    // rows 3 and 4 both give 3, as does row 5. The flag tells these cases apart.
    return { !span_hiding(wrap_row) && wrap_row < m_rows, wrap_row - hidden_before(wrap_row) };
}

std::uint64_t FoldMap::clamp_display_offset(std::uint64_t wrap_row) const
{
    if (m_rows == 0)
        return 0;
    if (wrap_row >= m_rows)
        return visible_rows() - 1;
    // A hidden row goes to the header of its span, which is where a caret inside a fold is shown.
    // This differs from to_display_offset, which points behind the span.
    if (const Fold* span = span_hiding(wrap_row))
        return span->start - hidden_before(span->start);
    return wrap_row - hidden_before(wrap_row);
}

std::pair<bool, std::uint64_t> FoldMap::to_buffer_offset(std::uint64_t display_row) const
{
    // A span's header stands at display row start − (rows hidden before it), rising with
    // every span; the rows of the spans whose header lies above the display row come in.
    std::size_t c = 0, n = m_active.size();
    for (std::size_t hi = n; c < hi;) {
        std::size_t mid = c + (hi - c) / 2;
        if (m_active[mid].start - m_hidden_before[mid] < display_row)
            c = mid + 1;
        else
            hi = mid;
    }
    std::uint64_t row = display_row + (c < n ? m_hidden_before[c] : m_hidden_total);
    // Past the end the row still comes out at or beyond the total, with the flag false.
    return { display_row < visible_rows(), row };
}

// ---- DisplayMap ----

DisplayMap::DisplayMap() { m_wrapper.m_lines.assign({ WrappedLine {} }); }
DisplayMap::~DisplayMap() = default;
DisplayMap::DisplayMap(DisplayMap&&) noexcept = default;
DisplayMap& DisplayMap::operator=(DisplayMap&&) noexcept = default;

void DisplayMap::set_font(const gui::FontDescriptor& font, float size, gui::TextSystem& text_system)
{
    // A size or weight that is not a number never compares equal, so it rewraps.
    if (m_font && *m_font == font && m_font_size == size) {
        rebuild_folds();
        return;
    }
    m_font = font;
    m_font_size = size;
    // Cached widths belong to the old font, so they have to go before the lines are measured
    // again.
    clear_width_cache();
    // Before the first wrap the setting is just stored and ensure_wrapped() applies it. The text
    // is passed as a copy because rewrap_all() assigns its argument to m_text.
    if (m_wrapped)
        rewrap_all(Rope(m_text), text_system);
    rebuild_folds();
}

void DisplayMap::set_tab_size(std::uint64_t tab_size, gui::TextSystem& text_system)
{
    if (tab_size == m_tab_size)
        return;
    m_tab_size = tab_size;
    clear_width_cache();
    if (m_wrapped)
        rewrap_all(Rope(m_text), text_system);
    rebuild_folds();
}

void DisplayMap::set_indent_wrapped_rows(bool indent, gui::TextSystem& text_system)
{
    if (indent != m_indent_wrapped_rows) {
        m_indent_wrapped_rows = indent;
        if (m_wrapped)
            rewrap_all(Rope(m_text), text_system);
    }
    rebuild_folds();
}

void DisplayMap::set_wrap_width(std::optional<float> width, gui::TextSystem& text_system)
{
    if (width == m_wrap_width)
        return;
    bool was_wrapping = m_wrap_width.has_value();
    m_wrap_width = width;
    if (m_wrapped) {
        // Lines wrapped without a width claim to hold at any width, so resize() would leave them
        // alone. Turning wrapping on or off therefore takes the full pass.
        if (was_wrapping && width)
            resize(text_system);
        else
            rewrap_all(Rope(m_text), text_system);
    }
    rebuild_folds();
}

void DisplayMap::ensure_wrapped(const Rope& text, std::uint64_t text_version, gui::TextSystem& text_system)
{
    if (m_wrapped)
        return;
    // From here on edits are followed line by line; the version stored next is the one they have
    // to continue from.
    m_wrapped = true;
    m_version = text_version;
    rewrap_all(text, text_system);
    rebuild_folds();
}

void DisplayMap::clear_width_cache()
{
    // These depend on the font, its size or the tab size. They are made again on first need by
    // measure_font() and wrap_line_into().
    m_line_wrapper.reset();
    m_measure_font.reset();
    m_probe.reset();
    m_mono.reset();
    m_width_cache.clear();
}

const text_measure::MeasureFont& DisplayMap::measure_font(gui::TextSystem& text_system)
{
    // The font must be set by now; wrap_line_into() returns early without one.
    if (!m_line_wrapper)
        m_line_wrapper = std::make_shared<gui::LineWrapper>(text_system, text_system.resolve_font(*m_font), gui::px(m_font_size));
    if (!m_measure_font) {
        double space = m_line_wrapper->width_of(U' ').value;
        // A tab stop is as wide as tab_size spaces: with 8 px spaces and a tab size of 4, 32 px.
        m_measure_font = text_measure::MeasureFont { *m_font, m_font_size, space * static_cast<double>(m_tab_size) };
    }
    return *m_measure_font;
}

double DisplayMap::inlay_width(std::string_view label, gui::TextSystem& text_system) const
{
    if (!m_font)
        return 0;
    gui::TextRun run { ByteCount(label.size()), *m_font };
    // The label is shaped at 0.8 of the font size and 0.24 of it is added: at 10 px that means
    // shaping at 8 px and adding 2.4 px.
    auto shaped = text_system.shape_line(label, gui::px(m_font_size * 0.8f), std::span<const gui::TextRun>(&run, 1));
    return static_cast<double>(shaped->width.value) + 0.24 * static_cast<double>(m_font_size);
}

WrappedLine DisplayMap::wrap_tokens(std::string_view line, std::uint64_t line_offset)
{
    // Wraps a line in which some stretches have a fixed width of their own: each becomes one
    // element that cannot be broken, with plain text between them. It uses m_line_wrapper
    // directly, so measure_font() must have run before.
    WrappedLine out;
    out.len = line.size();
    std::vector<gui::LineWrapper::Fragment> fragments;
    std::uint64_t at = 0;
    for (const auto& token : m_tokens) {
        // Just the tokens lying wholly within the line are used.
        if (token.start < line_offset || token.end > line_offset + line.size() || token.end < token.start)
            continue;
        std::uint64_t s = token.start - line_offset;
        std::uint64_t e = token.end - line_offset;
        // A token that overlaps the one before, or that would cut a UTF-8 character in two, is
        // left as plain text.
        if (s < at || !char_boundary(line, s) || !char_boundary(line, e))
            continue;
        if (s > at)
            fragments.push_back(gui::LineWrapper::Fragment::from_text(line.substr(at, s - at)));
        fragments.push_back(gui::LineWrapper::Fragment::element(gui::px(token.width), e - s));
        at = e;
    }
    if (at < line.size())
        fragments.push_back(gui::LineWrapper::Fragment::from_text(line.substr(at)));
    std::uint32_t k = 0;
    if (m_indent_wrapped_rows)
        while (k < line.size() && k < 256 && line[k] == ' ')
            ++k;
    for (const auto& boundary : m_line_wrapper->wrap_line(fragments, gui::px(*m_wrap_width)))
        if (boundary.index > out.segments.back() && boundary.index < line.size())
            out.segments.push_back(boundary.index);
    out.indent = out.segments.size() > 1 ? static_cast<std::int32_t>(k) : 0;
    // Chip widths are not part of the validity bookkeeping: every width change wraps again.
    out.valid_from = 0;
    // The empty interval [0, 0) makes resize() see the line as out of date at whatever width
    // comes.
    out.valid_below = 0;
    return out;
}

WrappedLine DisplayMap::wrap_line(std::string_view line, std::uint64_t line_offset, gui::TextSystem& text_system)
{
    WrappedLine out;
    wrap_line_into(out, line, line_offset, text_system);
    return out;
}

// Into a line record that may be reused: its segment list keeps its room, so wrapping a whole
// file again allocates nothing for most lines.
void DisplayMap::wrap_line_into(WrappedLine& out, std::string_view line, std::uint64_t line_offset, gui::TextSystem& text_system)
{
    ++m_lines_wrapped;
    out.len = line.size();
    // The first segment starts at 0 even in an empty line, so a line has at least one row.
    out.segments.assign(1, 0);
    out.valid_from = lowest;
    out.valid_below = largest;
    out.indent = 0;
    out.dirty = false;
    // Without a width or a font the line stays one row, and the widest interval set above remains.
    if (!m_wrap_width || !m_font)
        return;
    const auto& font = measure_font(text_system);
    const auto n = static_cast<std::uint32_t>(line.size());
    // The end is included so that an inlay behind the last character still counts towards the last
    // row.
    const auto inlays = m_inlays.in_range(line_offset, line_offset + n, true);
    // Tokens matter only in a line without inlays; where both occur, the inlays decide the
    // measuring and the token widths are not used.
    if (inlays.empty() && !m_tokens.empty()) {
        auto token = std::lower_bound(m_tokens.begin(), m_tokens.end(), line_offset,
            [](const TokenWidth& t, std::uint64_t o) { return t.start < o; });
        if (token != m_tokens.end() && token->end <= line_offset + n) {
            out = wrap_tokens(line, line_offset);
            return;
        }
    }
    if (line.empty() && inlays.empty())
        return;
    const float width = *m_wrap_width;
    const bool ascii = printable_ascii(line);

    // How rows are measured: by count in a monospace font, by character advances where the
    // font gives them consistently, else by shaping through the cache.
    enum class Method { Ascii, Advances, Shaped, Inlays } method = Method::Shaped;
    // The outer optional tells whether the font was probed, so that happens once per font. The
    // pointer within is null when the font cannot be measured by table.
    if (!m_probe)
        m_probe = text_measure::probe(text_system, font);
    if (!inlays.empty()) {
        method = Method::Inlays;
    } else if (*m_probe) {
        if (ascii) {
            method = Method::Ascii;
        } else {
            if (!m_mono)
                m_mono = std::make_unique<text_measure::MonospaceState>(*m_probe);
            // Later calls to fast_width pass offsets without text, so the line has to be accepted
            // here first. If it is refused, the line is shaped.
            if (m_mono->accept(text_system, font, line))
                method = Method::Advances;
        }
    }
    const std::vector<float>* p0 = *m_probe ? m_probe->get() : nullptr;
    auto shaped = [&](std::uint32_t s, std::uint32_t p, double x0) {
        // The cache holds widths measured from the row's left edge. A tab's width depends on where
        // it starts, so a stretch with a tab further in is measured afresh from x0.
        if (x0 == 0 || line.substr(s, p - s).find('\t') == std::string_view::npos)
            return x0 + m_width_cache.width(text_system, font, line.substr(s, p - s));
        return x0 + text_measure::measure(text_system, font, line.substr(s, p - s), x0);
    };
    auto measure = [&](std::uint32_t s, std::uint32_t p) -> double {
        switch (method) {
        case Method::Ascii:
            // The table is indexed by the number of characters and used up to 4096 of them; longer
            // stretches are shaped.
            return p - s <= 4096 ? static_cast<double>((*p0)[p - s]) : shaped(s, p, 0);
        case Method::Advances:
            return m_mono->fast_width(s, p);
        case Method::Shaped:
            return p > s ? shaped(s, p, 0) : 0.0;
        case Method::Inlays: {
            // An inlay at the line's end belongs to its last row, one at an inner break to
            // the row that starts there.
            auto here = m_inlays.in_range(line_offset + s, line_offset + p, p == n);
            // The position is carried from text to inlay to text, so that a tab behind an inlay is
            // measured from where it really stands. An inlay that falls inside a UTF-8 character
            // is skipped.
            double x = 0;
            std::uint32_t at = s;
            for (const auto& inlay : here) {
                auto q = static_cast<std::uint32_t>(inlay.offset - line_offset);
                if (!char_boundary(line, q))
                    continue;
                if (q > at)
                    x = shaped(at, q, x);
                x += inlay_width(inlay.label, text_system);
                at = q;
            }
            return p > at ? shaped(at, p, x) : x;
        }
        }
        return 0.0;
    };

    float valid_from = lowest;
    float valid_below = largest;
    // Records what a test says about other widths. If a stretch of 80 fits and one of 100 does
    // not, the interval lies just between 80 and 100: for widths in it each test made here would
    // end the same way, and so would the breaks.
    auto narrow = [&](double m, double extra, bool fits) {
        // On a continued row the indentation takes up room as well, so the wrap width the stretch
        // needs is its own width plus the indent.
        auto t = static_cast<float>(m + extra);
        if (fits)
            valid_from = total_max(valid_from, next_up(t));
        else
            valid_below = total_min(valid_below, next_down(t));
    };

    // The monospace methods first try the whole line: no breaks when it fits.
    if (method == Method::Ascii && n < 4097 && (*p0)[n] <= width) {
        // The line stays whole at any larger width, so the upper bound is left open.
        out.valid_from = next_up((*p0)[n]);
        return;
    }
    if (method == Method::Advances) {
        double whole = m_mono->fast_width(0, n);
        if (whole <= width) {
            out.valid_from = next_up(static_cast<float>(whole));
            return;
        }
    }

    std::uint32_t k = 0;
    // Leading spaces, 256 at most, set how far the continued rows are indented.
    if (m_indent_wrapped_rows)
        while (k < n && k < 256 && line[k] == ' ')
            ++k;
    const double indent = k > 0 ? measure(0, k) : 0.0;
    // Reused from line to line: wrapping a whole file would otherwise allocate twice a line.
    thread_local std::vector<std::uint32_t> grapheme_buffer;
    thread_local std::vector<std::uint32_t> opportunity_buffer;
    grapheme_ends(line, ascii, grapheme_buffer);
    break_opportunities(line, ascii, grapheme_buffer, opportunity_buffer);
    const auto& graphemes = grapheme_buffer;
    const auto& opportunities = opportunity_buffer;

    std::uint32_t s = 0;
    std::size_t g = 0;
    // One turn per row: s is the offset where the row starts and g the index of its first cluster.
    // An empty line that holds just inlays has no clusters and keeps its single row.
    while (g < graphemes.size()) {
        // Continued rows lose the width of the indentation: with a width of 300 and an indent of
        // 40, they have 260 for text.
        const double available = s > 0 ? width - indent : width;
        const double extra = s > 0 ? indent : 0;
        // With 256 or more clusters left, candidates further than 255 bytes past the first cluster
        // are not measured as candidates.
        const std::uint32_t limit = graphemes.size() - g >= 256 ? graphemes[g] + 255 : n;
        // Candidates after the row start (and past the indentation on the first row).
        auto first_candidate = std::upper_bound(opportunities.begin(), opportunities.end(), s > 0 ? s : std::max(s, k));
        std::size_t count = static_cast<std::size_t>(opportunities.end() - first_candidate);
        enum class Test { Fits, Misses, Beyond };
        auto test = [&](std::uint32_t p, bool candidate) {
            // A candidate beyond the limit returns before narrow() is reached, so it has no say in
            // the interval.
            if (candidate && p > limit)
                return Test::Beyond;
            double m = measure(s, p);
            bool fits = m <= available;
            narrow(m, extra, fits);
            return fits ? Test::Fits : Test::Misses;
        };
        // Galloping search, then bisection: the last candidate that fits.
        std::optional<std::size_t> fit;
        {
            // With ten candidates of which five fit, the tests go 1, 2, 4 (fit), 8 (misses), then
            // 6 (misses) and 5 (fits). Long rows thus need few measurements, each of which may
            // mean shaping.
            std::size_t good = 0; // counts: candidates [0, good) fit
            std::size_t bad = 0;
            bool beyond = false;
            for (std::size_t c = 1; c <= count; c = std::min(count, c * 2)) {
                Test r = test(*(first_candidate + static_cast<std::ptrdiff_t>(c - 1)), true);
                if (r == Test::Fits) {
                    good = c;
                    // Doubling is capped at the count, so without this exit the last candidate
                    // would be tested for ever.
                    if (c == count)
                        break;
                } else {
                    bad = c;
                    beyond = r == Test::Beyond;
                    break;
                }
            }
            if (!beyond) {
                if (bad != 0)
                    while (bad - good > 1) {
                        std::size_t mid = (good + bad) / 2;
                        Test r = test(*(first_candidate + static_cast<std::ptrdiff_t>(mid - 1)), true);
                        if (r == Test::Fits)
                            good = mid;
                        else if (r == Test::Beyond)
                            break;
                        else
                            bad = mid;
                    }
                if (good > 0)
                    fit = good - 1;
            } else if (good > 0) {
                fit = good - 1;
            }
        }
        std::uint32_t e = 0;
        if (fit) {
            e = *(first_candidate + static_cast<std::ptrdiff_t>(*fit));
        } else {
            // No opportunity fits: as many graphemes as fit, at least one.
            std::size_t remaining = graphemes.size() - g;
            // The same search over clusters, for a word wider than the row. No limit applies here.
            std::size_t good = 0;
            std::size_t bad = 0;
            for (std::size_t j = 1; j <= remaining; j = std::min(remaining, j * 2)) {
                if (test(graphemes[g + j - 1], false) == Test::Fits) {
                    good = j;
                    if (j == remaining)
                        break;
                } else {
                    bad = j;
                    break;
                }
            }
            if (bad != 0)
                while (bad - good > 1) {
                    std::size_t mid = (good + bad) / 2;
                    if (test(graphemes[g + mid - 1], false) == Test::Fits)
                        good = mid;
                    else
                        bad = mid;
                }
            // Taking at least one cluster keeps the loop moving when the width is smaller than a
            // single character.
            e = graphemes[g + std::max<std::size_t>(good, 1) - 1];
            if (e != n) {
                // A first candidate beyond the limit was never measured and may lie within the
                // clusters that fit. The last such opportunity is preferred to breaking in the
                // middle of a word.
                auto before = std::upper_bound(first_candidate, opportunities.end(), e);
                if (before != first_candidate)
                    e = *(before - 1);
            }
        }
        // The rest of the line fits on this row; the line's end does not start a segment.
        if (e >= n)
            break;
        out.segments.push_back(e);
        out.indent = static_cast<std::int32_t>(k);
        s = e;
        // Counts the clusters ending at or before the break, which is the index of the first one
        // on the next row. Breaks fall on cluster ends, so none is split.
        g = static_cast<std::size_t>(std::upper_bound(graphemes.begin(), graphemes.end(), e) - graphemes.begin());
    }
    if (out.segments.size() == 1)
        out.indent = 0;
    out.valid_from = valid_from;
    out.valid_below = valid_below;
    return;
}

void DisplayMap::replace_lines(std::uint64_t first, std::uint64_t last, std::vector<WrappedLine> lines)
{
    m_wrapper.m_lines.replace(first, last, std::move(lines));
    // Tells the fold map that rows may have moved even if their total is unchanged. The range is
    // half open, unlike the one rewrap_lines() takes.
    ++m_wrapper.m_generation;
}

void DisplayMap::rewrap_lines(std::uint64_t first, std::uint64_t last, gui::TextSystem& text_system)
{
    std::vector<WrappedLine> lines;
    lines.reserve(last - first + 1);
    for_each_line(m_text, first, last,
        [&](std::uint64_t, std::string_view line, std::uint64_t offset) { lines.push_back(wrap_line(line, offset, text_system)); });
    replace_lines(first, last + 1, std::move(lines));
}

void DisplayMap::rewrap_all(const Rope& text, gui::TextSystem& text_system)
{
    ++m_full_wraps;
    m_width_cache.clear();
    // Every line is wrapped anew from the given text, so earlier edits leave nothing to catch up
    // on.
    m_dirty_lines.reset();
    m_text = text;
    // Lines are counted by their line feeds plus one, so empty text still has one line.
    std::uint64_t lines = text.line_feeds().value + 1;
    std::vector<WrappedLine> wrapped;
    wrapped.reserve(lines);
    for_each_line(text, 0, lines - 1,
        [&](std::uint64_t, std::string_view line, std::uint64_t offset) { wrapped.push_back(wrap_line(line, offset, text_system)); });
    replace_lines(0, m_wrapper.m_lines.size(), std::move(wrapped));
}

void DisplayMap::resize(gui::TextSystem& text_system)
{
    const float width = *m_wrap_width;
    const auto& tree = m_wrapper.m_lines;
    const WrapSummary& root = tree.summary();
    // The root interval is the intersection over all lines; a width inside it changes no breaks,
    // and the resize costs a single comparison.
    if (width_in(width, root.valid_from, root.valid_below))
        return;
    // The lines whose segments the width changes, skipping chunks whose interval holds it; past
    // a 64th of the text one pass that keeps every still-valid line is cheaper.
    const std::uint64_t threshold = tree.size() / 64;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::uint64_t changed = 0;
    bool whole = false;
    for (std::size_t c = 0; c < tree.chunk_count() && !whole; ++c) {
        const auto& summary = tree.chunk_summary(c);
        if (width_in(width, summary.valid_from, summary.valid_below))
            continue;
        std::size_t first = tree.chunk_first(c);
        for (std::size_t i = first; i < first + tree.chunk_size(c); ++i) {
            const auto& line = tree.at(i);
            if (width_in(width, line.valid_from, line.valid_below))
                continue;
            if (changed >= threshold) {
                whole = true;
                break;
            }
            ++changed;
            // Neighbouring lines are gathered into one range, with both ends included, so that
            // they are read and replaced together.
            if (!ranges.empty() && ranges.back().second + 1 == i)
                ranges.back().second = i;
            else
                ranges.push_back({ i, i });
        }
    }
    if (whole) {
        ++m_resize_passes;
        // In place: the lines keep their records, so nothing is copied or allocated again.
        LineReader reader(m_text, 0, tree.size() - 1);
        m_wrapper.m_lines.update_each([&](WrappedLine& line) {
            // The reader has to move on for lines that are kept too, or text and records would
            // fall out of step.
            auto [text, offset] = reader.next();
            // A placeholder from an edit has no breaks of its own yet, so it is wrapped whatever
            // its interval says.
            if (!width_in(width, line.valid_from, line.valid_below) || line.dirty)
                wrap_line_into(line, text, offset, text_system);
        });
        // The lines were changed in place without replace_lines(), so the generation is raised
        // here.
        ++m_wrapper.m_generation;
        return;
    }
    // Rewrapping replaces as many lines as it takes, so the ranges still to come keep their
    // indexes.
    for (const auto& [first, last] : ranges)
        rewrap_lines(first, last, text_system);
}

void DisplayMap::edit(ByteRange range, std::string_view inserted, std::uint64_t text_version)
{
    if (!m_wrapped)
        return;
    // An edit must follow the last known version directly, since the line list is patched rather
    // than compared with the text.
    if (text_version != m_version + 1) {
        // An edit went by unseen: wrap everything at the next sync.
        m_wrapped = false;
        return;
    }
    m_version = text_version;
    range.end = std::min(range.end, m_text.len());
    range.start = std::min(range.start, range.end);
    m_inlays.edit(range.start.value, range.end.value, inserted.size());
    if (!m_tokens.empty()) {
        // A token that shares a byte with the replaced text, or that an insertion splits, is
        // dropped. For an insertion at 5, [3, 8) goes, [2, 5) stays and [5, 8) moves behind the
        // new text.
        std::erase_if(m_tokens, [&](const TokenWidth& t) { return t.end > range.start.value && t.start < range.end.value; });
        for (auto& t : m_tokens)
            if (t.start >= range.end.value) {
                t.start = t.start - range.end.value + range.start.value + inserted.size();
                t.end = t.end - range.end.value + range.start.value + inserted.size();
            }
    }
    // These rows and the test below refer to the old text, so they must be worked out before it is
    // replaced.
    std::uint64_t first = m_text.offset_to_point(range.start).row.value;
    std::uint64_t old_last = m_text.offset_to_point(range.end).row.value;
    // Inserting "x\n" at the start of a line pushes that line down whole, so a fold starting there
    // should move with it instead of staying on the new line.
    bool lines_before_first = range.start == range.end && !inserted.empty() && inserted.back() == '\n'
        && range.start == m_text.row_start(::text::RowCount(first));
    m_text.replace(range, inserted);
    std::uint64_t new_last = m_text.offset_to_point(range.start + ByteCount(inserted.size())).row.value;
    std::vector<WrappedLine> placeholders(new_last - first + 1, WrappedLine { .dirty = true });
    m_wrapper.m_lines.replace(first, old_last + 1, std::move(placeholders));
    m_folds.edit_lines(first, old_last, new_last, lines_before_first);
    // The dirty stretch follows the edit.
    if (m_dirty_lines) {
        auto [a, b] = *m_dirty_lines;
        if (b > old_last)
            b = b - old_last + new_last;
        else
            b = std::max(b, new_last);
        m_dirty_lines = std::pair { std::min(a, first), std::max(b, new_last) };
    } else {
        m_dirty_lines = std::pair { first, new_last };
    }
}

void DisplayMap::sync(const Rope& text, std::uint64_t text_version, gui::TextSystem& text_system)
{
    if (!m_wrapped || text_version != m_version) {
        // Clearing the flag first is what makes ensure_wrapped() do its work rather than return at
        // once.
        m_wrapped = false;
        ensure_wrapped(text, text_version, text_system);
        return;
    }
    if (auto dirty = std::exchange(m_dirty_lines, std::nullopt)) {
        m_width_cache.clear();
        std::uint64_t last = std::min<std::uint64_t>(dirty->second, m_wrapper.m_lines.size() - 1);
        for (std::uint64_t i = dirty->first; i <= last; ++i) {
            // One stretch covers several edits, so lines between them may be wrapped already and
            // are passed over.
            if (!m_wrapper.m_lines.at(i).dirty)
                continue;
            std::uint64_t end = i;
            // Neighbouring dirty lines are wrapped in one go. The number of lines stays the same,
            // so the loop can carry on by index.
            while (end + 1 <= last && m_wrapper.m_lines.at(end + 1).dirty)
                ++end;
            rewrap_lines(i, end, text_system);
            i = end;
        }
    }
    rebuild_folds();
}

void DisplayMap::rewrap_lines_at(std::vector<std::uint64_t> offsets, gui::TextSystem& text_system)
{
    // Without a wrap width, inlays and tokens have no effect on the rows.
    if (!m_wrapped || !m_wrap_width)
        return;
    m_width_cache.clear();
    std::vector<std::uint64_t> lines;
    for (auto offset : offsets)
        lines.push_back(m_text.offset_to_point(std::min(ByteCount(offset), m_text.len())).row.value);
    std::sort(lines.begin(), lines.end());
    // Several offsets may fall on one line, which is then wrapped once.
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    for (auto line : lines)
        rewrap_lines(line, line, text_system);
}

void DisplayMap::set_inlays(std::vector<Inlay> inlays, gui::TextSystem& text_system)
{
    std::vector<std::uint64_t> touched;
    // Lines that lose an inlay need wrapping as much as those that gain one, so the offsets of
    // both lists are collected before the old one is replaced.
    for (const auto& i : m_inlays.all())
        touched.push_back(i.offset);
    for (const auto& i : inlays)
        touched.push_back(i.offset);
    // The new list has to be in place before the rewrap, which reads it.
    m_inlays.assign(std::move(inlays));
    ++m_overlay_version;
    rewrap_lines_at(std::move(touched), text_system);
    rebuild_folds();
}

void DisplayMap::set_token_widths(std::vector<TokenWidth> tokens, gui::TextSystem& text_system)
{
    std::stable_sort(tokens.begin(), tokens.end(), [](const TokenWidth& a, const TokenWidth& b) { return a.start < b.start; });
    if (tokens == m_tokens) {
        rebuild_folds();
        return;
    }
    // The starts of the entries that differ between the two lists.
    std::vector<std::uint64_t> touched;
    std::size_t i = 0;
    std::size_t j = 0;
    // Walks both sorted lists side by side and skips equal entries, so unchanged tokens cause no
    // wrapping. A token whose width alone changed is noted from both lists, and rewrap_lines_at()
    // removes the duplicate.
    while (i < m_tokens.size() || j < tokens.size()) {
        if (i == m_tokens.size()) {
            touched.push_back(tokens[j++].start);
        } else if (j == tokens.size()) {
            touched.push_back(m_tokens[i++].start);
        } else if (m_tokens[i] == tokens[j]) {
            ++i;
            ++j;
        } else if (!(tokens[j].start < m_tokens[i].start)) {
            touched.push_back(m_tokens[i++].start);
        } else {
            touched.push_back(tokens[j++].start);
        }
    }
    m_tokens = std::move(tokens);
    ++m_overlay_version;
    rewrap_lines_at(std::move(touched), text_system);
    rebuild_folds();
}

DisplayPoint DisplayMap::offset_to_display_point(ByteCount offset, ByteCount column_delta) const
{
    // Goes from offset to wrap row to display row. An offset hidden by a fold is shown on the
    // fold's header row but keeps its own column.
    auto point = m_wrapper.offset_to_display_point(m_text, offset);
    auto [visible, row] = m_folds.to_display_offset(point.row);
    if (!visible)
        row = m_folds.clamp_display_offset(point.row);
    return { row, point.column + column_delta };
}

ByteCount DisplayMap::offset_for_display_point(std::uint64_t display_row, ByteCount column) const
{
    // The way back in the opposite order: folds first, then wrapping.
    auto [valid, row] = m_folds.to_buffer_offset(display_row);
    (void)valid; // rows past the end land on the text's end
    return m_wrapper.display_point_to_offset(m_text, row, column);
}

std::uint64_t DisplayMap::display_rows() const { return m_folds.visible_rows(); }

} // namespace ui_base::input::display_map
