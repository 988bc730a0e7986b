/*
 * Lays out a run of text, object and image items as positioned lines, and answers pointer, caret,
 * selection and link queries on the result. All items share one flow offset space: text counts its
 * bytes and an element counts one. layout_inline_flow resolves sizes, cuts the flow at newlines,
 * passes each hard line to break_hard_line with callbacks that measure it, then builds fragments
 * line by line around a common baseline. The InlineFlowLayout queries read only those stored lines
 * and fragments. measure_inline_flow puts a small cache keyed by wrap width in front of the
 * layout.
 */
#include "ui-base/text/inline_flow.hpp"

#include <algorithm>
#include <cmath>

#include "base/fatal.hpp"
#include "gui/line_wrapper.hpp"
#include "text/rope.hpp"
#include "text/segmentation.hpp"
#include "ui-base/text/flow_breaking.hpp"

namespace ui_base::text {

namespace {

using gui::Pixels;
using gui::px;

struct Edges4 {
    float top { 0 }, right { 0 }, bottom { 0 }, left { 0 };
};

gui::FontDescriptor base_font(const gui::TextStyle& style)
{
    return { style.font_family, style.font_weight, style.font_style, style.font_features, style.font_fallbacks };
}

// Weight, style and family can be overridden by a run; features and fallbacks stay those of the
// base font.
gui::FontDescriptor run_font(const gui::FontDescriptor& base, const InlineStyleRun& run)
{
    gui::FontDescriptor font = base;
    if (run.highlight.font_weight)
        font.weight = *run.highlight.font_weight;
    if (run.highlight.font_style)
        font.style = *run.highlight.font_style;
    if (run.font_family)
        font.family = *run.font_family;
    return font;
}

// Shapes `text` with its (already clipped) runs: gaps in the base font.
std::shared_ptr<const gui::ShapedLine> shape(std::string_view text, const std::vector<InlineStyleRun>& runs,
    const gui::FontDescriptor& base, float size, gui::TextSystem& ts)
{
    // The lengths pushed here must add up to text.size(). A bold run at 3..5 in a text of 10 bytes
    // gives lengths 3, 2 and 5, the outer two in the base font.
    std::vector<gui::TextRun> out;
    auto push = [&](size_t len, const gui::FontDescriptor& font) {
        if (len == 0)
            return;
        // Neighbours with equal fonts become one run, so a style change that leaves the font
        // alone, such as a background colour, does not split the shaping.
        if (!out.empty() && out.back().font == font)
            out.back().len += ::text::bytes(len);
        else
            out.push_back({ ::text::bytes(len), font });
    };
    size_t at = 0;
    for (const auto& r : runs) {
        // Clamping to `at` keeps the walk moving forward: where runs overlap, the earlier one
        // keeps the shared bytes and the later one gets the rest.
        size_t a = std::clamp(r.start, at, text.size()), b = std::clamp(r.end, a, text.size());
        push(a - at, base);
        push(b - a, run_font(base, r));
        at = b;
    }
    push(text.size() - at, base);
    // Empty text still gets one zero-length run, so the shaper is handed a font even when there
    // are no bytes.
    if (out.empty())
        out.push_back({ ::text::ByteCount {}, base });
    return ts.shape_line(text, px(size), out);
}

// Units other than pixels and rems are multiples of the given font size. A result that is infinite
// or not a number becomes 0, so that it cannot spread into the line geometry.
float resolve(const FlowLength& l, float font_size, float rem)
{
    float v = l.unit == FlowLength::Unit::Pixels ? l.value
        : l.unit == FlowLength::Unit::Rems       ? l.value * rem
                                                 : l.value * font_size;
    return std::isfinite(v) ? v : 0;
}

// Without a box style, or where a side is not set, the padding is 4 pixels left and right and none
// above or below. Each side of the result is padding plus border.
Edges4 box_edges(const InlineStyleRun& run, float font_size, float rem)
{
    Edges4 e { 0, 4, 0, 4 };
    if (!run.box)
        return e;
    const auto& b = *run.box;
    if (b.padding_top)
        e.top = resolve(*b.padding_top, font_size, rem);
    if (b.padding_right)
        e.right = resolve(*b.padding_right, font_size, rem);
    if (b.padding_bottom)
        e.bottom = resolve(*b.padding_bottom, font_size, rem);
    if (b.padding_left)
        e.left = resolve(*b.padding_left, font_size, rem);
    // Borders are given in rems and come on top of the padding, default or not: with a rem of 16,
    // a left border of 0.0625 on default padding gives 4 + 1 = 5 pixels.
    e.top += b.border_top.value_or(0) * rem;
    e.right += b.border_right.value_or(0) * rem;
    e.bottom += b.border_bottom.value_or(0) * rem;
    e.left += b.border_left.value_or(0) * rem;
    return e;
}

// A run counts as boxed when it has a font_scale, whether or not it has a box style. Callers use
// this to decide if padding and a chip apply.
const InlineStyleRun* first_boxed(const std::vector<InlineStyleRun>& runs)
{
    for (const auto& r : runs)
        if (r.font_scale)
            return &r;
    return nullptr;
}

// A finite, positive font size in the box style is taken as it is and overrides the scale;
// otherwise the base size is multiplied by font_scale, or by 1 when there is none.
float run_font_size(const InlineStyleRun& run, float base, float rem)
{
    if (run.box && run.box->font_size && std::isfinite(*run.box->font_size) && *run.box->font_size > 0)
        return *run.box->font_size;
    (void)rem;
    return base * run.font_scale.value_or(1.0f);
}

// A measured stretch of one line: an element, or a part of one scale segment.
struct Piece {
    size_t start { 0 };
    size_t end { 0 };
    bool element { false };
    float width { 0 };
    // Left plus right edges of a boxed piece. Kept apart from `width` because range_width adds it
    // again for each line that gets a part of the piece.
    float padding { 0 };
    std::shared_ptr<const gui::ShapedLine> shaped;
    float x(size_t flow) const
    {
        if (!shaped)
            return 0;
        // Takes a flow offset and clamps it to the piece, so an offset outside gives the nearest
        // edge of the shaped text.
        return shaped->x_for_index(::text::bytes(std::clamp(flow, start, end) - start)).value;
    }
};

// Working state of one layout call. It refers to the caller's input, while objects and images are
// copies because they may be shrunk to the wrap width.
struct Prepared {
    const FlowInput& in;
    gui::TextSystem& ts;
    gui::FontDescriptor base;
    float base_size { 0 };
    float line_height { 0 };
    // Flow offset where each item starts, plus a last entry with the total length.
    std::vector<size_t> offsets;
    std::vector<std::vector<ScaleSegment>> segments; // per item, in item bytes
    std::vector<ObjectMeasure> objects;
    std::vector<ImageSize> images;
    // All items joined, with one placeholder byte per element, so that an index here equals a flow
    // offset.
    std::string flow_text;
    // Built from flow_text at the first grapheme query; flow_text must be complete by then and not
    // change afterwards.
    std::optional<::text::Rope> rope;

    // Finds the last item starting at or before `flow`. With offsets {0, 5, 6, 9}, 5 gives item 1,
    // and the total length 9 gives item 2 because the final entry is left out of the search. Empty
    // items are skipped in favour of the one after them at the same offset. There must be at least
    // one item.
    size_t item_at(size_t flow) const
    {
        auto it = std::upper_bound(offsets.begin(), offsets.end() - 1, flow);
        return static_cast<size_t>(it - offsets.begin()) - 1;
    }
    // Images have to be measured before layout; a missing size is fatal, and `fault` tells which
    // stage needed it.
    gui::Size<Pixels> image_size(const FlowItem& item, const char* fault) const
    {
        if (item.index >= images.size() || !images[item.index])
            base::fatal(fault);
        return *images[item.index];
    }
    float element_width(const FlowItem& item, const char* fault) const
    {
        if (item.kind == FlowItem::Kind::Object)
            return item.index < objects.size() ? objects[item.index].width : 0;
        return image_size(item, fault).width.value;
    }
    // Elements are one step wide, so only text needs the segmentation.
    size_t next_grapheme(size_t at)
    {
        size_t k = item_at(at);
        if (in.items[k].kind != FlowItem::Kind::Text)
            return at + 1;
        if (!rope)
            rope.emplace(flow_text);
        auto next = ::text::next_grapheme_boundary(*rope, ::text::bytes(at));
        size_t n = next ? next->value : at + 1;
        // Advancing by at least one byte guarantees that loops stepping through graphemes end.
        return std::max(n, at + 1);
    }
};

// Shapes the items of [from, to) once, so that range_width can later measure many candidate lines
// by looking up glyph positions. Text is cut at scale segments, since one shaped line has a single
// font size.
std::vector<Piece> measure_pieces(Prepared& p, size_t from, size_t to)
{
    std::vector<Piece> pieces;
    for (size_t k = p.item_at(from); k < p.in.items.size() && p.offsets[k] < to; ++k) {
        const FlowItem& item = p.in.items[k];
        size_t base = p.offsets[k];
        if (item.kind != FlowItem::Kind::Text) {
            Piece piece;
            piece.start = base, piece.end = base + 1, piece.element = true;
            piece.width = p.element_width(item, "image size should be measured before wrapping");
            pieces.push_back(std::move(piece));
            continue;
        }
        for (const auto& seg : p.segments[k]) {
            // Segment offsets count from the item start; adding `base` turns them into flow
            // offsets, which are then trimmed to the hard line.
            size_t a = std::max(base + seg.start, from), b = std::min(base + seg.end, to);
            if (a >= b)
                continue;
            auto runs = clip_runs(item.runs, a - base, b - base);
            std::string_view text = std::string_view(item.text).substr(a - base, b - a);
            Piece piece;
            piece.start = a, piece.end = b;
            piece.shaped = shape(text, runs, p.base, seg.scale * p.base_size, p.ts);
            if (seg.boxed)
                if (const auto* boxed = first_boxed(runs)) {
                    Edges4 e = box_edges(*boxed, seg.scale * p.base_size, p.in.rem_size);
                    piece.padding = e.left + e.right;
                }
            piece.width = piece.shaped->width.value;
            pieces.push_back(std::move(piece));
        }
    }
    return pieces;
}

// Measures [from, to) from the shaped pieces. An element counts in full or not at all. A text
// piece adds the distance between its two cut positions, plus its whole padding, because each
// fragment of a boxed segment is laid out with both edges.
float range_width(const std::vector<Piece>& pieces, size_t from, size_t to)
{
    float w = 0;
    for (const auto& piece : pieces) {
        if (piece.end <= from || piece.start >= to)
            continue;
        if (piece.element) {
            if (piece.start >= from && piece.end <= to)
                w += piece.width;
            continue;
        }
        w += piece.x(std::min(to, piece.end)) - piece.x(std::max(from, piece.start)) + piece.padding;
    }
    return w;
}

// The line wrapper's first wrap offset in [from, limit), or `limit`.
size_t wrap_fit(Prepared& p, gui::LineWrapper& wrapper, size_t from, size_t limit, float width)
{
    // The wrapper sees two kinds of fragment: plain text, which it measures itself at the base
    // font and size, and elements with a given width and byte length. Runs with their own font
    // family go in as elements, since the wrapper's font would give them wrong widths.
    std::vector<gui::LineWrapper::Fragment> frags;
    for (size_t k = p.item_at(from); k < p.in.items.size() && p.offsets[k] < limit; ++k) {
        const FlowItem& item = p.in.items[k];
        size_t base = p.offsets[k];
        if (item.kind != FlowItem::Kind::Text) {
            frags.push_back(gui::LineWrapper::Fragment::element(
                px(p.element_width(item, "image size should be measured before wrapping")), 1));
            continue;
        }
        size_t a = std::max(from, base) - base, b = std::min(limit, base + item.text.size()) - base;
        std::string_view text(item.text);
        size_t at = a;
        for (const auto& run : item.runs) {
            // Runs without a font family are not split off; their bytes stay in the surrounding
            // text fragment.
            if (!run.font_family || run.end <= a || run.start >= b)
                continue;
            size_t rs = std::max(run.start, at), re = std::min(run.end, b);
            if (rs > at)
                frags.push_back(gui::LineWrapper::Fragment::from_text(text.substr(at, rs - at)));
            float size = run_font_size(run, p.base_size, p.in.rem_size);
            Edges4 e = run.font_scale ? box_edges(run, size, p.in.rem_size) : Edges4 { 0, 0, 0, 0 };
            float pad = e.left + e.right;
            // A copy of the run, stretched over whatever substring is being measured so that all
            // of it takes the run's font.
            std::vector<InlineStyleRun> one { run };
            one.front().start = 0;
            auto measure = [&](size_t s, size_t t) {
                one.front().end = t - s;
                return shape(text.substr(s, t - s), one, p.base, size, p.ts)->width.value;
            };
            // A run that fits the width with its padding becomes one element and therefore moves
            // to the next line as a whole.
            if (measure(rs, re) + pad <= width) {
                frags.push_back(gui::LineWrapper::Fragment::element(px(measure(rs, re) + pad), re - rs));
            } else {
                // Words that fit stay whole; a longer word goes grapheme by grapheme.
                size_t w = rs;
                while (w < re) {
                    // Each word takes the space after it along: "foo bar" is offered as "foo " and
                    // "bar". The search is capped at the end of the run.
                    size_t end = text.find(' ', w);
                    end = end == std::string_view::npos || end >= re ? re : end + 1;
                    float ww = measure(w, end);
                    if (ww + pad <= width) {
                        frags.push_back(gui::LineWrapper::Fragment::element(px(ww), end - w));
                    } else {
                        // Grapheme offsets are flow offsets, hence `base` is added and taken off
                        // again. The cap at `end` keeps a cluster that reaches past the word from
                        // running over its edge.
                        for (size_t g = w; g < end;) {
                            size_t n = std::min(p.next_grapheme(base + g) - base, end);
                            frags.push_back(gui::LineWrapper::Fragment::element(px(measure(g, n)), n - g));
                            g = n;
                        }
                    }
                    w = end;
                }
            }
            at = re;
        }
        if (b > at)
            frags.push_back(gui::LineWrapper::Fragment::from_text(text.substr(at, b - at)));
    }
    auto bounds = wrapper.wrap_line(frags, px(width));
    // Boundary indexes count from `from`. An index of 0 would yield an empty line and no progress,
    // so the first later one is used.
    for (const auto& boundary : bounds)
        if (boundary.index > 0)
            return std::min(from + boundary.index, limit);
    return limit;
}

bool is_trailing_space(char c) { return c == ' '; }

} // namespace

// Returns one entry more than there are items: lengths 5, 1 and 3 give {0, 5, 6, 9}. No items give
// {0}.
std::vector<size_t> item_offsets(const std::vector<FlowItem>& items)
{
    std::vector<size_t> out { 0 };
    for (const auto& item : items)
        out.push_back(out.back() + item.length());
    return out;
}

// Splits a text item into stretches of one font size that cover it from 0 to its length without
// gaps. A run at 2..4 with scale 0.8 in six bytes gives [0, 2) at 1, [2, 4) boxed at 0.8 and [4,
// 6) at 1.
std::vector<ScaleSegment> scale_segments(const FlowItem& item, float base_size, float rem_size)
{
    std::vector<ScaleSegment> out;
    auto add = [&](size_t a, size_t b, bool boxed, float scale) {
        if (a >= b)
            return;
        // Touching stretches with equal scale and boxing are joined, so two adjacent boxed runs of
        // one size share a single segment, and later a single chip.
        if (!out.empty() && out.back().end == a && out.back().boxed == boxed && out.back().scale == scale) {
            out.back().end = b;
            return;
        }
        out.push_back({ a, b, boxed, scale });
    };
    size_t at = 0, len = item.text.size();
    for (const auto& r : item.runs) {
        size_t a = std::clamp(r.start, at, len), b = std::clamp(r.end, a, len);
        add(at, a, false, 1.0f);
        float size = run_font_size(r, base_size, rem_size);
        // The scale is derived back from the resolved size, so an absolute box font size is
        // covered too. A base size of 0 or less falls back to 1 to avoid the division.
        add(a, b, r.font_scale.has_value(), base_size > 0 ? size / base_size : 1.0f);
        at = std::max(at, b);
    }
    add(at, len, false, 1.0f);
    return out;
}

// Keeps the runs that overlap [from, to) and makes them relative to `from`: 3..10 clipped to [5,
// 8) becomes 0..3. The results are copies, so callers may edit them.
std::vector<InlineStyleRun> clip_runs(const std::vector<InlineStyleRun>& runs, size_t from, size_t to)
{
    std::vector<InlineStyleRun> out;
    for (const auto& r : runs) {
        if (r.end <= from || r.start >= to)
            continue;
        InlineStyleRun c = r;
        c.start = std::max(r.start, from) - from;
        c.end = std::min(r.end, to) - from;
        out.push_back(std::move(c));
    }
    return out;
}

// Same clipping and rebasing as clip_runs, so that links line up with the fragment's own text.
std::vector<FlowLink> clip_links(const std::vector<FlowLink>& links, size_t from, size_t to)
{
    std::vector<FlowLink> out;
    for (const auto& l : links) {
        if (l.end <= from || l.start >= to)
            continue;
        FlowLink c = l;
        c.start = std::max(l.start, from) - from;
        c.end = std::min(l.end, to) - from;
        out.push_back(std::move(c));
    }
    return out;
}

InlineFlowLayout layout_inline_flow(const FlowInput& in, std::optional<float> wrap_width, gui::TextSystem& ts)
{
    Prepared p { in, ts, base_font(in.style), 0, 0, {}, {}, {}, {}, {}, std::nullopt };
    p.base_size = in.style.font_size_in_pixels(px(in.rem_size)).value;
    float lh = in.style.line_height_in_pixels(px(in.rem_size)).value * in.scale_factor;
    // Rounds a positive line height down to whole device pixels. At scale factor 2, a height of
    // 20.7 is 41.4 device pixels; round(40.9) is 41, which gives 20.5.
    lh = std::copysign(std::round(std::fabs(lh) - 0.5f), lh) / in.scale_factor;
    p.line_height = lh;
    p.offsets = item_offsets(in.items);
    size_t length = p.offsets.back();

    InlineFlowLayout out;
    out.length = length;
    // An empty flow has no lines, which the queries check for. Returning here also keeps item_at
    // from being called without items.
    if (length == 0)
        return out;
    out.wrap_width = wrap_width;

    for (const auto& item : in.items) {
        p.segments.push_back(item.kind == FlowItem::Kind::Text ? scale_segments(item, p.base_size, in.rem_size)
                                                              : std::vector<ScaleSegment> {});
        if (item.kind == FlowItem::Kind::Text)
            p.flow_text += item.text;
        else
            p.flow_text += '\x1a';
    }
    p.objects = in.objects;
    p.images = in.image_sizes;
    if (wrap_width) {
        float w = std::max(*wrap_width, 0.0f);
        // Objects wider than the wrap width shrink in proportion: 400 by 200 in a width of 100 has
        // f = 0.25 and becomes 100 by 50. Those with a shared handle keep their size.
        for (auto& o : p.objects)
            if (!o.shared_handle && o.width > 0) {
                float f = std::min(w / o.width, 1.0f);
                o.width *= f, o.height *= f, o.ascent *= f, o.font_size *= f;
            }
        for (auto& size : p.images)
            if (size && size->width.value > w && size->width.value > 0) {
                // The height must be computed first, as it needs the old width.
                size->height = px(size->height.value * w / size->width.value);
                size->width = px(w);
            }
    }

    // Hard lines: every newline of a text item ends one; the newline belongs to neither.
    std::vector<std::pair<size_t, size_t>> hard;
    // "ab\ncd" gives the hard lines {0, 2} and {3, 5}.
    size_t start = 0;
    for (size_t k = 0; k < in.items.size(); ++k) {
        if (in.items[k].kind != FlowItem::Kind::Text)
            continue;
        const std::string& t = in.items[k].text;
        for (size_t i = t.find('\n'); i != std::string::npos; i = t.find('\n', i + 1)) {
            hard.push_back({ start, p.offsets[k] + i });
            start = p.offsets[k] + i + 1;
        }
    }
    // The rest after the last newline is a line even when empty, so "ab\n" ends with the empty
    // line {3, 3}.
    hard.push_back({ start, length });

    std::vector<std::pair<size_t, size_t>> visual;
    gui::LineWrapper wrapper(ts, ts.resolve_font(p.base), px(p.base_size));
    for (auto [s, e] : hard) {
        // Without a wrap width each hard line is one visual line. Empty hard lines have nothing to
        // break.
        if (!wrap_width || s == e) {
            visual.push_back({ s, e });
            continue;
        }
        auto pieces = measure_pieces(p, s, e);
        // The callbacks refer to `pieces`, which lives for this iteration only, so they must not
        // be kept beyond the break_hard_line call.
        FlowMeasures m;
        m.wrap = [&](size_t from, size_t limit, float width) { return wrap_fit(p, wrapper, from, limit, width); };
        m.width = [&](size_t from, size_t to) { return range_width(pieces, from, to); };
        m.next_boundary = [&](size_t at) { return p.next_grapheme(at); };
        FlowText ft { p.flow_text, [&](size_t at) { return in.items[p.item_at(at)].kind == FlowItem::Kind::Text; } };
        for (auto line : break_hard_line(s, e, *wrap_width, m, ft))
            visual.push_back(line);
    }

    // Line metrics from the base font.
    auto space = shape(" ", {}, p.base, p.base_size, ts);
    float A = space->ascent.value, D = space->descent.value;
    // The baseline's distance from the line top, with the spare height split evenly above and
    // below the font. Ascent 12, descent 4 and line height 20 give 12 + 4 / 2 = 14.
    float B = A + (lh - A - D) * 0.5f;
    // How far the base font sticks out of a line height smaller than itself. With ascent 12,
    // descent 4 and line height 12, the baseline is at 10 and both values are 2. They are
    // subtracted from text below, so that plain text does not stretch a tight line.
    float xa = std::max(A - B, 0.0f), xd = std::max(D - (lh - B), 0.0f);

    float top = 0, widest = 0;
    for (size_t li = 0; li < visual.size(); ++li) {
        auto [M, N] = visual[li];
        // An empty line has no fragments but still takes up one line height, and is also recorded
        // in empty_lines with a rectangle of zero width.
        if (M == N) {
            out.empty_lines.push_back({ M, { { px(0), px(top) }, { px(0), px(lh) } } });
            out.lines.push_back({ M, N, top, lh, B });
            top += lh;
            continue;
        }
        struct Pending {
            FlowFragment f;
            float ascent { 0 };
            float height { 0 };
            float advance { 0 };
            Edges4 edges {};
            float shaped_ascent { 0 }, shaped_descent { 0 };
        };
        // Fragments are collected first and placed in a second pass, because the baseline is known
        // only once the tallest part has been seen.
        std::vector<Pending> parts;
        // Starting from the base line's share above and below the baseline means that content can
        // make a line taller but never shorter than lh.
        float asc = B, desc = lh - B;
        for (size_t k = p.item_at(M); k < in.items.size() && p.offsets[k] < N; ++k) {
            const FlowItem& item = in.items[k];
            size_t base = p.offsets[k];
            if (item.kind == FlowItem::Kind::Object) {
                Pending q;
                q.f.kind = FlowFragment::Kind::Object;
                q.f.item = k, q.f.start = 0, q.f.end = 1, q.f.flow_start = base;
                q.f.object = item.index < p.objects.size() ? p.objects[item.index] : ObjectMeasure {};
                q.ascent = q.f.object.ascent, q.height = q.f.object.height, q.advance = q.f.object.width;
                asc = std::max(asc, q.ascent), desc = std::max(desc, q.height - q.ascent);
                parts.push_back(std::move(q));
                continue;
            }
            if (item.kind == FlowItem::Kind::Image) {
                Pending q;
                q.f.kind = FlowFragment::Kind::Image;
                q.f.item = k, q.f.start = 0, q.f.end = 1, q.f.flow_start = base;
                q.f.image_size = p.image_size(item, "image size should be measured before layout");
                float h = q.f.image_size.height.value;
                // Centres the image on the base line box. With line height 20, baseline 14 and
                // image height 40, the ascent is 20 + 14 - 10 = 24. The clamp keeps the baseline
                // within the image.
                q.ascent = std::min(std::max(h * 0.5f + B - lh * 0.5f, 0.0f), h);
                q.height = h, q.advance = q.f.image_size.width.value;
                asc = std::max(asc, q.ascent), desc = std::max(desc, h - q.ascent);
                parts.push_back(std::move(q));
                continue;
            }
            for (const auto& seg : p.segments[k]) {
                size_t a = std::max(base + seg.start, M), b = std::min(base + seg.end, N);
                if (a >= b)
                    continue;
                Pending q;
                FlowFragment& f = q.f;
                f.kind = FlowFragment::Kind::Text;
                f.item = k, f.start = a - base, f.end = b - base, f.flow_start = a;
                f.text = item.text.substr(f.start, b - a);
                f.runs = clip_runs(item.runs, f.start, f.end);
                f.links = clip_links(item.links, f.start, f.end);
                f.font_size = seg.scale * p.base_size;
                f.shaped = shape(f.text, f.runs, p.base, f.font_size, ts);
                if (seg.boxed)
                    if (const auto* boxed = first_boxed(f.runs))
                        q.edges = box_edges(*boxed, f.font_size, in.rem_size);
                q.shaped_ascent = f.shaped->ascent.value, q.shaped_descent = f.shaped->descent.value;
                q.ascent = q.edges.top + q.shaped_ascent;
                q.height = q.edges.top + q.shaped_ascent + q.shaped_descent + q.edges.bottom;
                float width = f.shaped->width.value;
                // Spaces at the end of a line stay in the text and the shaped line but add no
                // advance, so they do not widen the layout. A fragment made up of spaces alone
                // gets width 0.
                if (b == N && !f.text.empty() && is_trailing_space(f.text.back())) {
                    size_t keep = f.text.find_last_not_of(' ');
                    keep = keep == std::string::npos ? 0 : keep + 1;
                    width = f.shaped->x_for_index(::text::bytes(keep)).value;
                }
                q.advance = q.edges.left + width + q.edges.right;
                f.left_edge = q.edges.left;
                asc = std::max(asc, q.edges.top + q.shaped_ascent - xa);
                desc = std::max(desc, q.shaped_descent + q.edges.bottom - xd);
                parts.push_back(std::move(q));
            }
        }
        float height = asc + desc, x = 0;
        for (auto& q : parts) {
            FlowFragment& f = q.f;
            f.line = li;
            f.baseline = top + asc;
            if (f.kind == FlowFragment::Kind::Text) {
                // Grows the bounds equally above and below by the smaller room left in the line.
                // Line parts 14 and 6 around text of 12 and 4 give L = 2 and a height of 20. L is
                // negative when the text sticks out of a tight line; the lower limit keeps the
                // height from going below 0.
                float L = std::max(std::min(asc - q.ascent, desc - (q.height - q.ascent)), -q.height * 0.5f);
                f.bounds = { { px(x), px(top + asc - (q.ascent + L)) }, { px(q.advance), px(q.height + 2 * L) } };
                f.slot = { { px(x), px(top) }, { px(q.advance), px(height) } };
                if (q.edges.top != 0 || q.edges.bottom != 0 || first_boxed(f.runs)) {
                    const InlineStyleRun* boxed = first_boxed(f.runs);
                    if (boxed) {
                        const InlineStyleRun* styled = nullptr;
                        for (const auto& r : f.runs)
                            if (r.box) {
                                styled = &r;
                                break;
                            }
                        float cap = 0;
                        for (const auto& run : f.shaped->runs) {
                            const auto& m = ts.metrics(run.font_id);
                            cap = std::max(cap, m.cap_height / m.units_per_em * f.font_size);
                        }
                        // Space used around the capitals where no vertical padding is set. For
                        // font size 16, descent 4 and capital height 11, G is 2 + 2 = 4, so
                        // without borders the chip reaches 15 above and 4 below the baseline.
                        float G = f.font_size * 0.125f + q.shaped_descent * 0.5f;
                        const InlineBoxStyle* box = styled ? &*styled->box : nullptr;
                        float above = box && box->padding_top ? q.shaped_ascent + q.edges.top
                                                              : cap + (box ? box->border_top.value_or(0) * in.rem_size : 0) + G;
                        float below = box && box->padding_bottom
                            ? q.shaped_descent + q.edges.bottom
                            : (box ? box->border_bottom.value_or(0) * in.rem_size : 0) + G;
                        auto chip = std::make_shared<Chip>();
                        if (box)
                            chip->box = *box;
                        chip->background = box && box->background ? box->background : std::optional<gui::Hsla> {};
                        // Without a background in the box style, the chip takes the first
                        // highlight background among the runs.
                        if (!chip->background)
                            for (const auto& r : f.runs)
                                if (r.highlight.background_color) {
                                    chip->background = r.highlight.background_color;
                                    break;
                                }
                        // The chip now carries the background, so it is removed from the runs to
                        // keep it from being applied twice. These runs are clipped copies; the
                        // input keeps its colours.
                        for (auto& r : f.runs)
                            r.highlight.background_color.reset();
                        // Uses the full shaped width, so the chip covers trailing spaces that the
                        // advance leaves out.
                        float w = q.edges.left + f.shaped->width.value + q.edges.right;
                        chip->bounds = { { px(x), px(top + asc - above) }, { px(w), px(above + below) } };
                        f.chip = std::move(chip);
                    }
                }
            } else {
                f.bounds = { { px(x), px(top + asc - q.ascent) }, { px(q.advance), px(q.height) } };
                f.slot = f.kind == FlowFragment::Kind::Object ? gui::Bounds<Pixels> { { px(x), px(top) }, { px(q.advance), px(height) } }
                                                              : f.bounds;
            }
            x += q.advance;
            out.fragments.push_back(std::move(f));
        }
        widest = std::max(widest, x);
        out.lines.push_back({ M, N, top, height, asc });
        top += height;
    }
    out.size = { px(widest), px(top) };
    return out;
}

// Maps a point to the nearest flow offset. Points above the first line or below the last use that
// line; to the right of all fragments, or on an empty line, the result is the line's end. Relies
// on fragments being stored from left to right within a line.
size_t InlineFlowLayout::offset_for_point(gui::Point<gui::Pixels> p) const
{
    if (lines.empty())
        return 0;
    size_t li = 0;
    while (li + 1 < lines.size() && p.y.value >= lines[li].top + lines[li].height)
        ++li;
    const FlowLine& line = lines[li];
    for (const auto& f : fragments) {
        if (f.line != li)
            continue;
        float x0 = f.slot.left().value, x1 = f.slot.right().value;
        if (p.x.value >= x1)
            continue;
        if (p.x.value < x0)
            return f.flow_start;
        // An element has only two positions, before and after, divided at its middle: in a slot
        // from 10 to 30, x = 15 gives the start and x = 25 gives start + 1.
        if (f.kind != FlowFragment::Kind::Text)
            return p.x.value < (x0 + x1) / 2 ? f.flow_start : f.flow_start + 1;
        // Glyph positions start after the left edge of the box, so that edge is subtracted along
        // with the slot's position.
        auto local = f.shaped->closest_index_for_x(px(p.x.value - x0 - f.left_edge));
        return f.flow_start + std::min<size_t>(local.value, f.end - f.start);
    }
    return line.end;
}

// Returns a rectangle of zero width and full line height. An offset past the end falls back to the
// last line.
gui::Bounds<gui::Pixels> InlineFlowLayout::caret_for_offset(size_t offset) const
{
    if (lines.empty())
        return {};
    size_t li = lines.size() - 1;
    // An offset shared by two soft-wrapped lines belongs to the later one: with lines {0, 4} and
    // {4, 8}, 4 is on the second. After a newline break the next start is greater, so with {0, 2}
    // and {3, 5}, 2 stays at the end of the first.
    for (size_t i = 0; i < lines.size(); ++i)
        if (offset <= lines[i].end && (offset < lines[i].end || i + 1 == lines.size() || lines[i + 1].start > offset)) {
            li = i;
            break;
        }
    const FlowLine& line = lines[li];
    float x = 0;
    for (const auto& f : fragments) {
        if (f.line != li)
            continue;
        size_t fe = f.flow_start + (f.end - f.start);
        // Earlier fragments have already moved x along, so the last one that starts at or before
        // the offset decides. Where two fragments meet, the caret takes the start of the later
        // one.
        if (offset < f.flow_start)
            break;
        if (f.kind == FlowFragment::Kind::Text && offset <= fe)
            x = f.slot.left().value + f.left_edge + f.shaped->x_for_index(::text::bytes(offset - f.flow_start)).value;
        else
            x = offset >= fe ? f.slot.right().value : f.slot.left().value;
    }
    return { { gui::px(x), gui::px(line.top) }, { gui::px(0), gui::px(line.height) } };
}

// Gives one rectangle per fragment touched, each as high as its line, so a selection over several
// styles or lines yields several. Empty lines have no fragments and add none. A fragment covered
// from its start or to its end includes the box edge on that side.
std::vector<gui::Bounds<gui::Pixels>> InlineFlowLayout::range_rects(size_t from, size_t to) const
{
    std::vector<gui::Bounds<gui::Pixels>> out;
    if (from >= to)
        return out;
    for (const auto& f : fragments) {
        size_t fs = f.flow_start, fe = fs + (f.end - f.start);
        if (fe <= from || fs >= to)
            continue;
        const FlowLine& line = lines[f.line];
        float x0 = f.slot.left().value, x1 = f.slot.right().value;
        if (f.kind == FlowFragment::Kind::Text) {
            if (from > fs)
                x0 += f.left_edge + f.shaped->x_for_index(::text::bytes(from - fs)).value;
            if (to < fe)
                x1 = f.slot.left().value + f.left_edge + f.shaped->x_for_index(::text::bytes(to - fs)).value;
        }
        // A range that starts within trailing spaces can have its left position beyond the slot,
        // so the width is held at 0 or more.
        out.push_back({ { gui::px(x0), gui::px(line.top) }, { gui::px(std::max(0.0f, x1 - x0)), gui::px(line.height) } });
    }
    return out;
}

// The returned pointer refers to a link stored in this layout's fragments and is valid only as
// long as the layout is.
const FlowLink* InlineFlowLayout::link_at(gui::Point<gui::Pixels> p) const
{
    for (const auto& f : fragments) {
        if (f.kind != FlowFragment::Kind::Text || f.links.empty() || !f.slot.contains(p))
            continue;
        // Both the index and the clipped link ranges count from the fragment start, so they can be
        // compared directly.
        auto local = f.shaped->index_for_x(gui::px(p.x.value - f.slot.left().value - f.left_edge));
        if (!local)
            continue;
        for (const auto& l : f.links)
            if (local->value >= l.start && local->value < l.end)
                return &l;
    }
    return nullptr;
}

// Widths must match exactly, and "no wrapping" is a key of its own. A hit moves to the back, which
// leaves the least recently used entry at the front.
std::shared_ptr<const InlineFlowLayout> InlineFlowCache::find(std::optional<float> wrap_width)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        const auto& w = it->first;
        if (w.has_value() == wrap_width.has_value() && (!w || *w == *wrap_width)) {
            // Copied before the erase, which would invalidate the entry the iterator points to.
            auto hit = *it;
            m_entries.erase(it);
            m_entries.push_back(hit);
            return hit.second;
        }
    }
    return nullptr;
}

// Drops the front entry when full. It does not look for an existing entry of the same width;
// measure_inline_flow inserts only after a failed find.
void InlineFlowCache::insert(std::optional<float> wrap_width, std::shared_ptr<const InlineFlowLayout> layout)
{
    if (m_entries.size() >= capacity)
        m_entries.erase(m_entries.begin());
    m_entries.push_back({ wrap_width, std::move(layout) });
}

// Picks the width to wrap at: Nowrap overrides everything, then a known width goes before a
// definite available one. An empty result means lines break only at newlines.
std::optional<float> flow_wrap_width(gui::Size<std::optional<gui::Pixels>> known,
    gui::Size<gui::AvailableSpace> available, gui::WhiteSpace white_space)
{
    if (white_space == gui::WhiteSpace::Nowrap)
        return std::nullopt;
    if (known.width)
        return known.width->value;
    if (available.width.is_definite())
        return available.width.value;
    return std::nullopt;
}

// The cache is keyed by width alone, so it has to belong to one input and be replaced when that
// input changes. A null input is accepted as long as the width is already cached.
std::shared_ptr<const InlineFlowLayout> measure_inline_flow(const FlowInput* input, InlineFlowCache& cache,
    std::optional<float> wrap_width, gui::TextSystem& text)
{
    if (auto hit = cache.find(wrap_width))
        return hit;
    if (!input)
        base::fatal("set by request_layout");
    auto layout = std::make_shared<const InlineFlowLayout>(layout_inline_flow(*input, wrap_width, text));
    cache.insert(wrap_width, layout);
    return layout;
}

// Gives the width of the widest line when only newlines break, without building a layout. The text
// is cut at all run edges and around each newline, every piece is shaped by itself, and the widths
// are summed per line.
float unwrapped_text_width(std::string_view text, const std::vector<InlineStyleRun>& runs, const gui::TextStyle& style,
                           float rem_size, gui::TextSystem& ts)
{
    const gui::FontDescriptor base = base_font(style);
    const float base_size = style.font_size_in_pixels(px(rem_size)).value;
    std::vector<size_t> cuts { 0, text.size() };
    for (const auto& r : runs) {
        cuts.push_back(std::min(r.start, text.size()));
        cuts.push_back(std::min(r.end, text.size()));
    }
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            cuts.push_back(i);
            cuts.push_back(i + 1);
        }
    // Sorting and removing duplicates leaves pieces that are never empty. "ab\ncde" without runs
    // has cuts 0, 2, 3 and 6, with the newline as a piece of its own. Empty text leaves one cut,
    // so no pieces and a width of 0.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    float widest = 0, line = 0;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        size_t a = cuts[k], b = cuts[k + 1];
        if (text[a] == '\n') {
            widest = std::max(widest, line);
            line = 0;
            continue;
        }
        const InlineStyleRun* run = nullptr;
        // The loop runs to the end, so if several runs cover the piece, the last one sets its
        // style.
        for (const auto& r : runs)
            if (r.start <= a && b <= r.end)
                run = &r;
        InlineStyleRun plain;
        const InlineStyleRun& in = run ? *run : plain;
        float size = run_font_size(in, base_size, rem_size);
        gui::TextRun shaped_run { ::text::bytes(b - a), run_font(base, in) };
        float width = ts.shape_line(text.substr(a, b - a), px(size), std::span(&shaped_run, 1))->width.value;
        if (in.font_scale) {
            Edges4 e = box_edges(in, size, rem_size);
            width += e.left + e.right;
        }
        line += width;
    }
    // The last line is not followed by a newline, so it is compared here.
    return std::max(widest, line);
}

} // namespace ui_base::text
