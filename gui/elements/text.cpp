/*
 * Turns a string with optional highlights into shaped lines and paints them. request_layout
 * resolves the style, splits the text into font runs and decorations and puts everything in a
 * Layout, which the layout engine then queries through `measure`. Prepaint picks the final lines
 * for the width the box really got, and paint draws those lines: backgrounds, then glyphs, then
 * underlines and strikethroughs. The three phases must run in that order, because prepaint and
 * paint use the Layout without checking for it and paint reads the lines that prepaint stored.
 */
#include "gui/elements/text.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <span>

#include "base/fatal.hpp"
#include "gui/text_system.hpp"
#include "gui/window.hpp"

namespace gui {

// Only fields set in `later` replace ours. Bold refined by a red colour gives bold and red;
// refined by a lighter weight it gives that weight.
HighlightStyle& HighlightStyle::refine(const HighlightStyle& later)
{
    if (later.color)
        color = later.color;
    if (later.background_color)
        background_color = later.background_color;
    if (later.underline)
        underline = later.underline;
    if (later.strikethrough)
        strikethrough = later.strikethrough;
    if (later.font_weight)
        font_weight = later.font_weight;
    if (later.font_style)
        font_style = later.font_style;
    return *this;
}

namespace {

// Offsets in bytes of the text shown.
struct Decoration {
    // A half-open range, `end` excluded. request_layout builds these in ascending order without
    // gaps, and the colour lookup in paint counts on that order.
    text::ByteCount start;
    text::ByteCount end;
    Hsla color {};
    std::optional<Hsla> background;
    std::optional<UnderlineStyle> underline;
    std::optional<StrikethroughStyle> strikethrough;
};

// `start` and `end` are offsets in the whole text shown, not in the line. Paint passes such
// offsets to the shaped line's x_for_index as well, so both have to count from the same origin.
struct Line {
    std::shared_ptr<const ShapedLine> shaped;
    text::ByteCount start;
    text::ByteCount end;
};

// A list that keeps a single element in place, contiguous like a vector: nearly every text has
// one run and one look.
template <typename T>
class FewList {
public:
    void push_back(T value)
    {
        // The size tells where the elements live: up to one in m_one, from two on all of them in
        // m_more. The second push moves the first element over, which keeps the storage
        // contiguous, so a pointer or span taken before a push may no longer be valid after it.
        if (m_size == 0) {
            m_one = std::move(value);
        } else {
            if (m_size == 1) {
                m_more.clear();
                m_more.push_back(std::move(m_one));
            }
            m_more.push_back(std::move(value));
        }
        ++m_size;
    }
    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }
    T* data() { return m_size <= 1 ? &m_one : m_more.data(); }
    const T* data() const { return m_size <= 1 ? &m_one : m_more.data(); }
    // Needs a list that is not empty; with a size of 0 the index would wrap around.
    T& back() { return data()[m_size - 1]; }
    const T& front() const { return data()[0]; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + m_size; }
    operator std::span<const T>() const { return { data(), m_size }; }

private:
    T m_one {};
    std::vector<T> m_more;
    std::size_t m_size { 0 };
};

// The lines a text shows: nearly every text shows one, which stays in place.
class Lines {
public:
    void clear()
    {
        m_first.reset();
        m_more.clear();
    }
    void push_back(Line line)
    {
        if (!m_first)
            m_first = std::move(line);
        else
            m_more.push_back(std::move(line));
    }
    size_t size() const { return m_first ? 1 + m_more.size() : 0; }
    const Line& operator[](size_t i) const { return i == 0 ? *m_first : m_more[i - 1]; }

private:
    std::optional<Line> m_first;
    std::vector<Line> m_more;
};

} // namespace

// Shared by the element and its measure function: the shaped text for the width it gets.
struct StyledText::Layout {
    // Not owned: the pointer refers to the window's text system, which has to outlive this layout.
    TextSystem* text_system { nullptr };
    std::string text;
    FewList<TextRun> runs;
    FewList<Decoration> decorations;
    Pixels font_size;
    Pixels line_height;
    bool single_line { false };
    // When set, the text is kept on a single line and is cut to the width it gets, ending in this
    // string.
    std::optional<std::string> ellipsis;
    TextAlign align { TextAlign::Left };
    std::optional<uint32_t> line_clamp;
    // Only the test platform's element records read the whole style.
    std::unique_ptr<TextStyle> style;

    // What paint draws, for the width last laid out. A line that fits shows the text and its
    // decorations as they are: `cut` holds them only when the line was cut.
    Lines lines;
    struct Cut {
        std::string text;
        std::vector<Decoration> decorations;
    };
    // Its offsets refer to the cut text, so text and decorations have to be read together, through
    // shown() and shown_decorations().
    std::optional<Cut> cut;
    const std::string& shown() const { return cut ? cut->text : text; }
    std::span<const Decoration> shown_decorations() const
    {
        return cut ? std::span<const Decoration>(cut->decorations) : std::span<const Decoration>(decorations);
    }

    // The layout engine measures a text many times a frame at different widths: the one-line
    // shape and the widest word are taken once and answer every question they can.
    std::shared_ptr<const ShapedLine> one_line;
    std::optional<float> widest_word;
    struct WrappedAt {
        // Empty when the engine set no limit on the width.
        std::optional<Pixels> limit;
        float width;
        Pixels height;
    };
    std::vector<WrappedAt> wrapped_at;

    // Shapes on first use and keeps the result. This and the other cached answers hold only
    // because text, font size and runs do not change once request_layout has filled them in.
    const ShapedLine& single()
    {
        if (!one_line)
            one_line = text_system->shape_line(text, font_size, runs);
        return *one_line;
    }

    float min_content_width()
    {
        if (!widest_word)
            widest_word = compute_min_content_width();
        return *widest_word;
    }

    float compute_min_content_width()
    {
        const ShapedLine* line = &single();
        float widest = 0;
        size_t word_start = 0;
        // The loop goes one step past the last byte so that the final word is closed too. In "go
        // home" the words span bytes 0 to 2 and 3 to 7, and the wider one is the result. Two
        // spaces in a row give an empty word of width 0.
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == ' ' || text[i] == '\n' || text[i] == '\t') {
                float w = (line->x_for_index(text::bytes(i)) - line->x_for_index(text::bytes(word_start))).value;
                widest = std::max(widest, w);
                word_start = i + 1;
            }
        }
        return widest;
    }

    // A clamp of 0 counts as 1. With a clamp of 3, five lines become three and two stay two.
    size_t clamp_lines(size_t n) const { return line_clamp ? std::min<size_t>(n, std::max<uint32_t>(1, *line_clamp)) : n; }

    Size<Pixels> measure(Size<std::optional<Pixels>> known, Size<AvailableSpace> available)
    {
        // A known width is taken as it is. Otherwise only a text with an ellipsis gives way to the
        // available width; one without reports its full width and may overflow. Widths are rounded
        // up, 41.2 to 42, so that the text still fits in the box it asked for.
        if (single_line) {
            float w = single().width.value;
            if (known.width)
                w = known.width->value;
            else if (ellipsis && available.width.is_definite())
                w = std::min(w, available.width.value);
            return { px(std::ceil(w)), line_height };
        }
        // The widest line allowed. A min-content question wraps at the widest word, and any other
        // indefinite width leaves the limit empty, so that lines break only where the text itself
        // breaks them.
        std::optional<Pixels> limit;
        if (known.width)
            limit = *known.width;
        else if (available.width.is_definite())
            limit = px(available.width.value);
        else if (available.width.kind == AvailableSpace::Kind::MinContent)
            limit = px(min_content_width());
        // A text that fits on one line is that line, as the wrapped layout would say too.
        if (text.find('\n') == std::string::npos && (!limit || single().width.value <= limit->value)) {
            float w = known.width ? known.width->value : single().width.value;
            return { px(std::ceil(w)), line_height };
        }
        // Several questions differ only in what the engine already knows of the height.
        for (const WrappedAt& at : wrapped_at)
            if (at.limit == limit)
                return { px(std::ceil(known.width ? known.width->value : at.width)), at.height };
        // The height counts at least one line, and no more than the clamp allows: five lines of 20
        // pixels under a clamp of 3 are 60 high. The width still comes from the whole wrapped
        // text.
        auto wrapped = text_system->layout_wrapped(text, font_size, runs, limit, line_height);
        size_t n = clamp_lines(std::max<size_t>(1, wrapped.lines.size()));
        WrappedAt at { limit, wrapped.size().width.value, line_height * static_cast<float>(n) };
        // Beyond eight widths the answers are still right, they are just computed anew each time.
        // The cap keeps the linear search above short.
        if (wrapped_at.size() < 8)
            wrapped_at.push_back(at);
        return { px(std::ceil(known.width ? known.width->value : at.width)), at.height };
    }

    // Runs at prepaint with the final width and replaces whatever lines an earlier call left.
    void layout_for_width(Pixels width)
    {
        lines.clear();
        cut.reset();
        if (single_line) {
            // A line that fits is the one the measuring shaped: no second lookup.
            if (!ellipsis || single().width.value <= (width + px(0.5f)).value + 0.001f) {
                lines.push_back({ one_line, {}, text::bytes(text.size()) });
                return;
            }
            if (ellipsis) {
                // The half pixel of slack absorbs rounding in the layout: a text of 100.3 pixels
                // in a box of 100 is not cut. The wrapped branch below adds the same slack, so
                // that a line does not break for a fraction of a pixel.
                auto truncated = text_system->truncate_line(text, font_size, runs, width + px(0.5f), *ellipsis);
                cut.emplace(Cut { std::move(truncated.text), { decorations.begin(), decorations.end() } });
                std::string& shown = cut->text;
                std::vector<Decoration>& shown_decorations = cut->decorations;
                if (truncated.truncated) {
                    // The ellipsis takes the look of the last character kept.
                    auto kept = text::bytes(shown.size() - ellipsis->size());
                    // The cut text ends in the ellipsis, so `kept` is the number of bytes before
                    // it. For "Hello…" that is 8 bytes less 3, or 5: decorations that start at 5
                    // or later go, the others end at 5 at most, and the last one is stretched to 8
                    // to cover the ellipsis.
                    std::erase_if(shown_decorations,
                        [&](const Decoration& d) { return d.start >= kept && kept > text::ByteCount {}; });
                    for (auto& d : shown_decorations)
                        d.end = text::min(d.end, kept);
                    if (shown_decorations.empty())
                        shown_decorations.push_back(decorations.empty() ? Decoration {} : decorations.front());
                    shown_decorations.back().end = text::bytes(shown.size());
                }
                // Shaped with the runs that came back from the truncation, because the lengths in
                // `runs` add up to the uncut text.
                lines.push_back(
                    { text_system->shape_line(shown, font_size, truncated.runs), {}, text::bytes(shown.size()) });
            } else {
                lines.push_back({ text_system->shape_line(text, font_size, runs), {}, text::bytes(text.size()) });
            }
            return;
        }
        auto wrapped = text_system->layout_wrapped(text, font_size, runs, width + px(0.5f), line_height);
        // Lines past the clamp are dropped whole; no ellipsis marks the place.
        size_t n = clamp_lines(wrapped.lines.size());
        for (size_t i = 0; i < n; ++i)
            lines.push_back({ wrapped.lines[i].shaped, wrapped.lines[i].start, wrapped.lines[i].end });
    }
};

StyledText::StyledText(std::string text)
    : m_text(std::move(text))
{
}

StyledText::~StyledText() = default;
StyledText::StyledText(StyledText&&) noexcept = default;
StyledText& StyledText::operator=(StyledText&&) noexcept = default;

StyledText&& StyledText::id(ElementId id) &&
{
    m_id = std::move(id);
    return std::move(*this);
}

// Replaces any earlier list. The ranges are byte offsets and are checked in request_layout, not
// here. Where highlights overlap, the later one in the list wins field by field.
StyledText&& StyledText::with_highlights(std::vector<Highlight> highlights) &&
{
    m_highlights = std::move(highlights);
    return std::move(*this);
}

StyledText&& StyledText::with_style(TextStyleRefinement style) &&
{
    m_style = std::move(style);
    return std::move(*this);
}

StyledText&& StyledText::with_box(TextBox box) &&
{
    m_box = box;
    return std::move(*this);
}

StyledText text(std::string text) { return StyledText(std::move(text)); }

namespace {

// The inherited text style with a text's own refinement over it, read field by field: a page
// of rows lays out hundreds of texts, and a whole style copied for each was a good part of it.
struct PickedStyle {
// Each field is a reference, either into the inherited style or into the element's own refinement,
// so a PickedStyle must not outlive either of them.
#define GUI_PICKED_FIELD(type, name, init) const type& name;
    GUI_TEXT_STYLE_FIELDS(GUI_PICKED_FIELD)
#undef GUI_PICKED_FIELD

    // As `TextStyle::font_size_in_pixels` and `line_height_in_pixels` say.
    Pixels font_size_in_pixels(Pixels rem_size) const
    {
        return px(font_size.resolve(rem_size, rem_size.value).value_or(rem_size.value));
    }
    Pixels line_height_in_pixels(Pixels rem_size) const
    {
        float size = font_size_in_pixels(rem_size).value;
        // A line height that does not resolve falls back to 1.3 times the font size, so 20 pixels
        // give 26.
        return px(line_height.resolve(rem_size, size).value_or(size * 1.3f));
    }
};

PickedStyle pick_style(const TextStyle& base, const TextStyleRefinement& own)
{
// Both macros walk the same list of fields, so the initialisers meet the members in the same
// order.
#define GUI_PICK_FIELD(type, name, init) own.name ? *own.name : base.name,
    return PickedStyle { GUI_TEXT_STYLE_FIELDS(GUI_PICK_FIELD) };
#undef GUI_PICK_FIELD
}

} // namespace

LayoutId StyledText::request_layout(Window& window, App&)
{
    PickedStyle style = pick_style(window.text_style(), m_style);
    auto layout = std::make_shared<Layout>();
    layout->text_system = &window.text_system();
    // An element lays out once: its text moves to the layout that measures and paints it.
    layout->text = std::move(m_text);
    layout->font_size = style.font_size_in_pixels(window.rem_size());
    layout->line_height = style.line_height_in_pixels(window.rem_size());
    layout->single_line = style.white_space == WhiteSpace::Nowrap;
    // An overflow style forces a single line even where the white space setting would let the text
    // wrap.
    if (style.text_overflow) {
        layout->single_line = true;
        layout->ellipsis = style.text_overflow->ellipsis;
    }
    layout->align = style.text_align;
    layout->line_clamp = style.line_clamp;
    // Only the test platform's element records read the whole style.
    if (window.keeps_element_records())
        layout->style = std::make_unique<TextStyle>(window.text_style().refined(m_style));

    // Split the text where any highlight starts or ends; each piece gets one font and one look.
    size_t len = layout->text.size();
    FontDescriptor base_font { style.font_family, style.font_weight, style.font_style, style.font_features,
        style.font_fallbacks };
    if (m_highlights.empty()) {
        layout->runs.push_back({ text::bytes(len), std::move(base_font) });
        layout->decorations.push_back({ text::ByteCount {}, text::bytes(len), style.color, style.background_color,
            style.underline, style.strikethrough });
    } else {
        // With 10 bytes and highlights over 2 to 6 and 4 to 8, the cuts are 0, 2, 4, 6, 8 and 10,
        // which makes five pieces; the one from 4 to 6 takes both looks. The set sorts the cuts
        // and drops duplicates. An empty text has the single cut 0, so the loop below makes no
        // piece.
        std::set<size_t> cuts { 0, len };
        for (const auto& h : m_highlights) {
            if (h.start > h.end || h.end > len)
                base::fatal("a text highlight lies outside its text");
            cuts.insert(h.start);
            cuts.insert(h.end);
        }
        for (auto it = cuts.begin(); it != cuts.end() && std::next(it) != cuts.end(); ++it) {
            size_t a = *it, b = *std::next(it);
            HighlightStyle merged;
            // Every highlight edge is a cut, so a piece lies either wholly inside a highlight or
            // wholly outside it. The last test leaves out empty highlights, which add a cut but no
            // look.
            for (const auto& h : m_highlights)
                if (h.start <= a && h.end >= b && h.start < h.end)
                    merged.refine(h.style);
            FontDescriptor font = base_font;
            if (merged.font_weight)
                font.weight = *merged.font_weight;
            if (merged.font_style)
                font.style = *merged.font_style;
            // Neighbouring pieces in the same font grow one run, so a change of colour alone does
            // not split the shaping. A red word in the middle of a plain text makes three
            // decorations but one run.
            if (!layout->runs.empty() && layout->runs.back().font == font)
                layout->runs.back().len += text::bytes(b - a);
            else
                layout->runs.push_back({ text::bytes(b - a), font });
            layout->decorations.push_back({ text::bytes(a), text::bytes(b), merged.color.value_or(style.color),
                merged.background_color ? merged.background_color : style.background_color,
                merged.underline ? merged.underline : style.underline,
                merged.strikethrough ? merged.strikethrough : style.strikethrough });
        }
    }
    // An empty text still gets one run and one decoration of length 0, so shaping it has a font to
    // work with.
    if (layout->runs.empty())
        layout->runs.push_back({ text::ByteCount {}, base_font });
    if (layout->decorations.empty())
        layout->decorations.push_back({ {}, {}, style.color, style.background_color, style.underline, style.strikethrough });
    m_layout = layout;
    // Only widths and flex values reach the engine from the box; the height comes from `measure`.
    Style node;
    node.size.width = m_box.width;
    node.min_size.width = m_box.min_width;
    node.flex_grow = m_box.flex_grow;
    node.flex_shrink = m_box.flex_shrink;
    node.flex_basis = m_box.flex_basis;
    // The engine measures only while this frame lays out, and the element (with its layout)
    // outlives that: a plain pointer keeps the measure function free of a heap block.
    Layout* measured = layout.get();
    return window.request_measured_layout(node,
        [measured](Size<std::optional<Pixels>> known, Size<AvailableSpace> available) {
            return measured->measure(known, available);
        });
}

void StyledText::prepaint(Bounds<Pixels> bounds, Window&, App&) { m_layout->layout_for_width(bounds.size.width); }

void StyledText::paint(Bounds<Pixels> bounds, Window& window, App&)
{
    Layout& l = *m_layout;
    Scene& scene = window.scene();
    TextSystem& ts = window.text_system();
    Pixels lh = l.line_height;
    bool visible = window.content_mask().intersects(bounds);
    bool clip = m_box.clip && visible;
    // The scene clip cuts off what is drawn, while the content mask is what the visibility test
    // for each line reads. Both are pushed here and popped in reverse order under the same flag.
    if (clip) {
        scene.push_clip(bounds, {});
        window.push_content_mask(bounds);
    }
    for (size_t li = 0; li < l.lines.size() && visible; ++li) {
        const Line& line = l.lines[li];
        const ShapedLine& shaped = *line.shaped;
        Pixels top = bounds.top() + lh * static_cast<float>(li);
        if (!window.content_mask().intersects({ { bounds.left(), top }, { bounds.size.width, lh } }))
            continue;
        Pixels x0 = bounds.left();
        // In a box of 100 a line of 60 is moved by 20 when centred and by 40 when aligned right. A
        // line wider than the box gets a negative offset and starts to the left of it.
        if (l.align == TextAlign::Center)
            x0 += ((bounds.size.width - shaped.width) / 2).round();
        else if (l.align == TextAlign::Right)
            x0 += (bounds.size.width - shaped.width).round();
        // Baselines on whole pixels keep glyphs sharp at scale 1.
        Pixels baseline = (top + (lh - shaped.ascent - shaped.descent) / 2 + shaped.ascent).round();
        // The part of a decoration that falls on this line, as x positions from the line's start.
        // A decoration from 5 to 12 on a line from 8 to 20 gives the positions of 8 and 12; one
        // that misses the line gives nothing.
        auto span = [&](const Decoration& d) -> std::optional<std::pair<Pixels, Pixels>> {
            text::ByteCount a = text::max(d.start, line.start), b = text::min(d.end, line.end);
            if (a >= b)
                return std::nullopt;
            return std::pair { shaped.x_for_index(a), shaped.x_for_index(b) };
        };
        // Backgrounds are painted before the glyphs, so that they lie under them.
        for (const auto& d : l.shown_decorations())
            if (d.background && !d.background->is_transparent())
                if (auto s = span(d))
                    window.paint_quad({ .bounds = { { x0 + s->first, top }, { s->second - s->first, lh } },
                        .background = Fill(*d.background) });

        // Remembers the decoration of the previous glyph, so that a line read forwards passes over
        // the list once. When an index steps back, as it can in right-to-left text, the search
        // starts again from the front.
        size_t deco = 0;
        auto color_at = [&](text::ByteCount index) {
            const auto& ds = l.shown_decorations();
            if (deco >= ds.size() || index < ds[deco].start)
                deco = 0;
            while (deco + 1 < ds.size() && index >= ds[deco].end)
                ++deco;
            return ds.empty() ? Hsla {} : ds[deco].color;
        };
        // The index of the glyph after (run, glyph) in the whole line, or the line's end.
        auto next_index = [&](size_t ri, size_t gi) {
            if (gi + 1 < shaped.runs[ri].glyphs.size())
                return shaped.runs[ri].glyphs[gi + 1].index;
            for (size_t r = ri + 1; r < shaped.runs.size(); ++r)
                if (!shaped.runs[r].glyphs.empty())
                    return shaped.runs[r].glyphs.front().index;
            return line.end;
        };
        for (size_t ri = 0; ri < shaped.runs.size(); ++ri) {
            const auto& run = shaped.runs[ri];
            GlyphRun current;
            text::ByteCount run_start;
            // What the glyphs show, up to the index after the last glyph that extends it.
            std::optional<text::ByteCount> text_end;
            // Hands the collected glyphs to the scene and starts afresh. It has to run before the
            // colour changes and once more after the last glyph, or the tail of the run would be
            // lost; with no glyphs collected it merely resets.
            auto flush = [&] {
                if (!current.glyphs.empty()) {
                    if (text_end)
                        current.text = l.shown().substr(run_start.value, (*text_end - run_start).value);
                    scene.insert(std::move(current));
                }
                current = GlyphRun {};
                text_end.reset();
            };
            for (size_t gi = 0; gi < run.glyphs.size(); ++gi) {
                const ShapedGlyph& g = run.glyphs[gi];
                Hsla c = color_at(g.index);
                // A GlyphRun has one font and one colour, so a shaped run is split wherever the
                // colour changes.
                if (current.glyphs.empty() || !(c == current.color)) {
                    flush();
                    current.origin = { x0 + g.position.x, baseline };
                    current.font = run.font_id;
                    current.font_size = l.font_size;
                    current.color = c;
                    current.glyphs.reserve(run.glyphs.size() - gi);
                    run_start = g.index;
                }
                // Positions are stored relative to the run's origin. With x0 at 10 and a first
                // glyph at 30 the origin is 40, and a glyph at 42 in the line is stored as 12.
                current.glyphs.push_back({ g.id, { g.position.x - (current.origin.x - x0), g.position.y } });
                Pixels next_x = gi + 1 < run.glyphs.size() ? run.glyphs[gi + 1].position.x : shaped.width;
                current.width = x0 + next_x - current.origin.x;
                text::ByteCount next = next_index(ri, gi);
                // Only an index after the run's start and within the shown text is taken, which
                // keeps the substring in `flush` inside the text and its length above zero.
                if (next > run_start && next <= text::bytes(l.shown().size()))
                    text_end = next;
            }
            flush();
        }

        // The font of the first run sets the height of the underlines and strikethroughs for the
        // whole line, so they stay level across a change of font. `unit` converts font units to
        // pixels: at 16 pixels and 2000 units per em, 1000 units are 8 pixels. A line without runs
        // uses the fixed fallbacks below.
        const FontMetrics* metrics = shaped.runs.empty() ? nullptr : &ts.metrics(shaped.runs.front().font_id);
        float unit = metrics ? l.font_size.value / metrics->units_per_em : 0;
        for (const auto& d : l.shown_decorations()) {
            auto s = span(d);
            if (!s)
                continue;
            if (d.underline) {
                // An underline sits at least one pixel below the baseline, even where the font
                // puts it closer.
                Pixels below = metrics ? px(std::max(1.0f, metrics->underline_position * unit)) : px(2);
                scene.insert(Underline { .origin = { x0 + s->first, baseline + below },
                    .width = s->second - s->first,
                    .thickness = d.underline->thickness,
                    .color = d.underline->color.value_or(d.color),
                    .shape = d.underline->shape });
            }
            if (d.strikethrough) {
                // Half the height of a lowercase x above the baseline: an x of 8 pixels is struck
                // at 4. Where the font gives no such height, three tenths of the ascent stand in.
                Pixels up = metrics && metrics->x_height > 0 ? px(metrics->x_height * unit / 2) : shaped.ascent * 0.3f;
                scene.insert(Strikethrough { .origin = { x0 + s->first, baseline - up },
                    .width = s->second - s->first,
                    .thickness = d.strikethrough->thickness,
                    .color = d.strikethrough->color.value_or(d.color) });
            }
        }
    }
    if (clip) {
        window.pop_content_mask();
        scene.pop_clip();
    }
    // Reached for hidden texts too, and only after the clip and mask are popped, so that this
    // return cannot leave them unbalanced.
    if (!window.keeps_element_records())
        return;
    ElementRecord record;
    record.id = m_id ? m_id->text() : std::string();
    record.kind = "text";
    record.bounds = bounds;
    // Records what is on screen, so a cut text appears here with its ellipsis.
    record.text = l.shown();
    if (l.style)
        record.text_style = *l.style;
    window.record_element(std::move(record));
}

} // namespace gui
