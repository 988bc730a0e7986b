/*
 * Keeps the offsets of the rich document consistent and its shared contents separate on change.
 * Style runs count bytes of rendered text, spans count bytes of the source, and a source map ties
 * the two together: shift_rendered moves its rendered side, shift_spans its source side. Changes
 * to nodes and block lists go through mutable_value and mutable_blocks, which detach shared
 * contents first, so an earlier copy keeps its old offsets.
 */
#include "ui-base/text/rich_document.hpp"

#include <algorithm>

namespace ui_base::text {

void RunStyle::merge(const RunStyle& outer)
{
    bold = bold || outer.bold;
    italic = italic || outer.italic;
    strikethrough = strikethrough || outer.strikethrough;
    underline = underline || outer.underline;
    code = code || outer.code;
    if (outer.highlight)
        highlight = outer.highlight;
    if (outer.link)
        link = outer.link;
}

void SourceMap::push(SourceSegment segment)
{
    if (!m_segments.empty()) {
        SourceSegment& last = m_segments.back();
        // Both sides must continue without a gap, or the linear mapping would break. Rendered 0 to
        // 4 from source 10 to 14, then 4 to 6 from 14 to 16, becomes 0 to 6 from 10 to 16.
        if (segment.exact && last.exact && last.rendered_end == segment.rendered_start &&
            last.source_end == segment.source_start) {
            last.rendered_end = segment.rendered_end;
            last.source_end = segment.source_end;
            return;
        }
    }
    m_segments.push_back(segment);
}

std::optional<size_t> SourceMap::source_of(size_t rendered) const
{
    // The first covering segment in push order answers. An inexact one has no byte-for-byte
    // mapping, so each offset inside it maps to its source start.
    for (const auto& s : m_segments) {
        if (rendered >= s.rendered_start && rendered < s.rendered_end)
            return s.exact ? s.source_start + (rendered - s.rendered_start) : s.source_start;
    }
    return std::nullopt;
}

void SourceMap::shift_rendered(std::ptrdiff_t delta)
{
    std::vector<SourceSegment> out;
    for (auto s : m_segments) {
        std::ptrdiff_t start = static_cast<std::ptrdiff_t>(s.rendered_start) + delta;
        std::ptrdiff_t end = static_cast<std::ptrdiff_t>(s.rendered_end) + delta;
        if (end <= 0)
            continue;
        if (start < 0) {
            // Cut the part before the text's new start; only an exact segment maps its rest.
            if (!s.exact)
                continue;
            // The source start advances by the bytes cut off. With a delta of -3, rendered 2 to 6
            // from source 10 to 14 becomes rendered 0 to 3 from source 11 to 14.
            s.source_start += static_cast<size_t>(-start);
            start = 0;
        }
        s.rendered_start = static_cast<size_t>(start);
        s.rendered_end = static_cast<size_t>(end);
        out.push_back(s);
    }
    m_segments = std::move(out);
}

void InlineItem::apply_style(const RunStyle& style)
{
    // Merging into a run that already covers the text lets nested elements, applied from the
    // inside out, build up one run instead of a stack of them.
    if (!runs.empty() && runs.back().start == 0 && runs.back().end == text.size()) {
        runs.back().style.merge(style);
        return;
    }
    if (text.empty())
        return;
    RunStyle whole;
    whole.merge(style);
    runs.push_back({ 0, text.size(), whole });
}

std::string InlineContent::plain_text() const
{
    std::string out;
    for (const auto& item : items)
        out += item.text;
    return out;
}

void InlineContent::push(InlineItem item)
{
    items.push_back(std::move(item));
    ends_with_line_break = false;
}

void InlineContent::push_line_break()
{
    // Made in place: a new item moved in has GCC 12 warn that its empty optionals may be
    // read uninitialized.
    items.emplace_back().text = "\n";
    ends_with_line_break = true;
}

std::optional<Span> RichNode::span() const
{
    // The last branch needs a span member, so a new node type without one does not compile until
    // it gets its own branch here.
    return std::visit(
        [](const auto& n) -> std::optional<Span> {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, ParagraphNode>)
                return n.content.span;
            else if constexpr (std::is_same_v<T, UnsupportedNode>)
                return std::nullopt;
            else
                return n.span;
        },
        value());
}

namespace {

void shift(std::optional<Span>& span, size_t delta)
{
    if (span) {
        span->start += delta;
        span->end += delta;
    }
}

// Only the source side moves; the rendered text is unchanged, so its offsets stay valid.
void shift_map(SourceMap& map, size_t delta)
{
    for (auto& s : map.segments()) {
        s.source_start += delta;
        s.source_end += delta;
    }
}

void shift_content(InlineContent& content, size_t delta)
{
    shift(content.span, delta);
    for (auto& item : content.items) {
        shift_map(item.source_map, delta);
        if (item.custom)
            shift(item.custom->span, delta);
    }
}

void shift_all(RichNodes& nodes, size_t delta)
{
    for (auto& n : nodes)
        n.shift_spans(delta);
}

} // namespace

// Recurses through child nodes, and each level calls mutable_value, so shared descendants are
// copied before their offsets change. A node type that gains another source offset or nested
// content needs it shifted here too, or source lookups drift apart.
void RichNode::shift_spans(size_t delta)
{
    std::visit(
        [delta](auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, ParagraphNode>) {
                shift_content(n.content, delta);
            } else if constexpr (std::is_same_v<T, HeadingNode>) {
                shift(n.span, delta);
                shift_content(n.content, delta);
            } else if constexpr (std::is_same_v<T, FragmentNode> || std::is_same_v<T, BlockQuoteNode> ||
                                 std::is_same_v<T, AlertNode>) {
                shift(n.span, delta);
                shift_all(n.children, delta);
            } else if constexpr (std::is_same_v<T, ListNode>) {
                shift(n.span, delta);
                shift_all(n.items, delta);
            } else if constexpr (std::is_same_v<T, ListItemNode>) {
                shift(n.span, delta);
                shift(n.task_marker, delta);
                shift_all(n.children, delta);
            } else if constexpr (std::is_same_v<T, CodeBlockNode>) {
                shift(n.span, delta);
                shift_map(n.source_map, delta);
            } else if constexpr (std::is_same_v<T, TableNode>) {
                shift(n.span, delta);
                for (auto& row : n.rows)
                    for (auto& cell : row)
                        shift_content(cell.content, delta);
            } else if constexpr (std::is_same_v<T, UnsupportedNode>) {
            } else {
                // Custom, break, divider and definition nodes hold no source offset besides their
                // span.
                shift(n.span, delta);
            }
        },
        mutable_value());
}

std::shared_ptr<RichImportOptions> default_import_options()
{
    return std::make_shared<RichImportOptions>();
}

// Source, blocks and state are allocated even for an empty document, because the accessors
// dereference them unchecked. Copying a document shares these pointers, and state() does not
// detach, so a state change shows in each copy.
RichDocument::RichDocument()
    : m_source(std::make_shared<std::string>())
    , m_blocks(std::make_shared<RichNodes>())
    , m_state(std::make_shared<DocumentState>())
{
}

RichDocument::RichDocument(std::string source, RichNodes blocks)
    : m_source(std::make_shared<std::string>(std::move(source)))
    , m_blocks(std::make_shared<RichNodes>(std::move(blocks)))
    , m_state(std::make_shared<DocumentState>())
{
}

RichNodes& RichDocument::mutable_blocks()
{
    // The list copy is shallow: its nodes still share their contents until mutable_value detaches
    // them. A reference taken from blocks() before this call may refer to the old list.
    if (m_blocks.use_count() > 1)
        m_blocks = std::make_shared<RichNodes>(*m_blocks);
    return *m_blocks;
}

gui::Hsla colour_from_rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return gui::Rgba { r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f }.to_hsla();
}

} // namespace ui_base::text
