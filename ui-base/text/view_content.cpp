/*
 * Turns text updates into numbered parse requests and lets only results that are still current
 * replace the shown document. A new text becomes an append or a replace, short replaces are parsed
 * on the spot, and each request also goes to the background task, whose results come back through
 * a channel that polling drains. Before a document is swapped in, highlights, a pending reveal
 * offset and the owner's hook are carried across with a position map between the old and new
 * source.
 */
#include "ui-base/text/view_content.hpp"

#include <algorithm>

namespace ui_base::text {

ViewContent::ViewContent(ContentFormat format, std::shared_ptr<const RichImportOptions> options)
    : m_format(format)
    , m_options(options ? std::move(options) : default_import_options())
    , m_document(new_empty_document())
{
    auto [sender, receiver] = base::channel<ParseResult>();
    m_results.emplace(std::move(receiver));
    m_task = std::make_unique<ContentParseTask>(format, std::move(sender));
}

bool ViewContent::set_text(std::string_view text, gui::Instant now)
{
    if (text == m_source)
        return false;
    // A stored error forces a replace, since the shown document does not hold the failed source.
    // With "ab" stored, "abc" pushes only "c".
    if (m_format == ContentFormat::Markdown && !m_source.empty() && !m_error && text.starts_with(m_source)) {
        std::string rest(text.substr(m_source.size()));
        m_fade.mark_pushed(m_source.size());
        m_source += rest;
        push_content(std::move(rest), true, now);
        return true;
    }
    m_fade.request_reset();
    m_source = std::string(text);
    m_error.reset();
    push_content(m_source, false, now);
    return false;
}

void ViewContent::push_content(std::string text, bool append, gui::Instant now)
{
    // Numbers start at 1, so a shown generation of 0 means no parse has been shown yet.
    uint64_t generation = ++m_requests;
    ContentUpdate update { std::move(text), append, m_options, generation };
    if (!append) {
        m_last_replace = generation;
        ++m_replace_count;
        if (update.text.size() <= immediate_parse_limit) {
            auto parsed = parse_content(m_format, new_empty_document(), update);
            if (!parsed) {
                m_fade.drop_pending();
                m_error = parsed.error().message();
            } else {
                // Must run before the shown generation and the document change: it reads the old
                // source and compares the old generation with the one the reveal offset was filed
                // under.
                carry_over(*parsed, false, generation);
                m_shown = generation;
                m_last_appended = false;
                m_fade.update(m_document.blocks(), parsed->blocks(), now);
                m_document = std::move(*parsed);
                m_error.reset();
            }
            // Set after a failed parse too. The shown generation did not advance then, so only
            // this flag makes apply skip a result that carries it.
            update.already_applied = true;
        }
    }
    m_task->send(std::move(update));
}

void ViewContent::apply(ParseResult result, gui::Instant now)
{
    // Stale: older than the last replace, not newer than what is shown, or shown already.
    if (result.sequence < m_last_replace || result.sequence <= m_shown || result.already_applied)
        return;
    // A failure leaves the old document and shown generation in place, so a later result can still
    // be applied and clears the error.
    if (!result.document) {
        m_fade.drop_pending();
        m_error = result.document.error().message();
        return;
    }
    // An append continues the document shown only when that is not older than the last replace.
    bool append = result.appended && !result.replaced && m_shown >= m_last_replace;
    carry_over(*result.document, append, result.sequence);
    m_shown = result.sequence;
    m_last_appended = append;
    m_fade.update(m_document.blocks(), result.document->blocks(), now);
    // Newer requests are still outstanding. The length has to be read here, before the document is
    // moved from.
    if (result.sequence < m_requests)
        m_fade.mark_pushed(result.document->source().size());
    m_document = std::move(*result.document);
    m_error.reset();
}

void ViewContent::carry_over(const RichDocument& next, bool append, uint64_t generation)
{
    // Skips comparing the sources and walking the leaves when nothing follows positions.
    if (!m_highlights && !m_reveal_offset && !m_on_change)
        return;
    PositionMap map = append ? PositionMap { .append = true, .old_length = m_document.source().size(), .new_length = next.source().size() }
                             : PositionMap::between(m_document.source(), next.source());
    if (m_highlights)
        m_highlights = carry_highlights(*m_highlights, map, leaf_flows(next.blocks()));
    // An offset filed against a text not shown yet already names a place of that text.
    if (m_reveal_offset && m_shown >= m_reveal_generation) {
        // An offset filed at request 7 while 5 is shown stays untouched when 6 and 7 arrive;
        // result 8 is the first to move it.
        m_reveal_offset = map.map(*m_reveal_offset);
        if (m_reveal_offset && *m_reveal_offset > next.source().size())
            m_reveal_offset.reset();
        m_reveal_generation = generation;
    }
    if (m_on_change)
        m_on_change(m_document, next, map);
}

PositionMap PositionMap::between(std::string_view old_text, std::string_view new_text)
{
    PositionMap m { .old_length = old_text.size(), .new_length = new_text.size() };
    size_t shorter = std::min(old_text.size(), new_text.size());
    size_t p = 0;
    while (p < shorter && old_text[p] == new_text[p])
        ++p;
    // One text begins with the other, so the suffix stays 0. From "abcd" to "ab", positions 0 and
    // 1 stay, 2 and 3 are lost, and the end, 4, maps to 2.
    if (p == shorter) {
        m.prefix = shorter;
        return m;
    }
    size_t s = 0;
    while (s < shorter && old_text[old_text.size() - 1 - s] == new_text[new_text.size() - 1 - s])
        ++s;
    // The suffix stays whole; the prefix gives way where the two would overlap.
    m.suffix = s;
    // From "xaay" to "xaaay" both scans match 3 characters, but the shorter text has 4, so the
    // prefix shrinks to 1 and position 1 moves to 2.
    m.prefix = std::min(p, shorter - s);
    return m;
}

std::optional<size_t> PositionMap::map(size_t position) const
{
    if (append || position < prefix)
        return position;
    // From "abXcd" to "abYZcd" prefix and suffix are 2: position 3 becomes 4, while 2 is lost.
    if (position >= old_length - suffix && position <= old_length)
        return position + new_length - old_length;
    return std::nullopt;
}

std::vector<LeafFlow> leaf_flows(const RichNodes& blocks)
{
    std::vector<LeafFlow> out;
    for (const auto& b : blocks)
        visit_leaves(b, [&](LeafKey key, const InlineContent* content, const CodeBlockNode* code) {
            if (content)
                out.push_back({ key, content, content->plain_text().size() });
            else
                out.push_back({ key, code, (code->code_state ? *code->code_state : code->code).size() });
        });
    // carry_highlights does a binary search by key and depends on this order.
    std::stable_sort(out.begin(), out.end(), [](const LeafFlow& a, const LeafFlow& b) { return a.key < b.key; });
    return out;
}

std::shared_ptr<const RangeHighlightMap> carry_highlights(const RangeHighlightMap& highlights, const PositionMap& map,
    const std::vector<LeafFlow>& new_leaves)
{
    RangeHighlightMap out;
    for (const auto& [key, ranges] : highlights) {
        auto start = map.map(key.block_start);
        if (!start)
            continue;
        LeafKey moved { *start, key.cell };
        auto it = std::lower_bound(new_leaves.begin(), new_leaves.end(), moved, [](const LeafFlow& l, const LeafKey& k) { return l.key < k; });
        // A leaf must start exactly at the moved position with the same cell, or its highlights
        // are dropped.
        if (it == new_leaves.end() || it->key != moved)
            continue;
        std::vector<HighlightRange> kept;
        for (auto r : ranges) {
            // Ranges count from the leaf's start and are only clipped: at length 10, 8 to 14
            // becomes 8 to 10, and one starting at 10 goes.
            if (r.start >= it->length)
                continue;
            r.end = std::min(r.end, it->length);
            kept.push_back(r);
        }
        if (!kept.empty())
            out.emplace(moved, std::move(kept));
    }
    // Null rather than an empty map lets carry_over take its early exit next time.
    if (out.empty())
        return nullptr;
    return std::make_shared<const RangeHighlightMap>(std::move(out));
}

bool ViewContent::poll(gui::Instant now)
{
    uint64_t shown = m_shown;
    std::optional<std::string> error = m_error;
    while (auto r = m_results->try_recv())
        apply(std::move(*r), now);
    return shown != m_shown || error != m_error;
}

bool ViewContent::wait_and_poll(std::chrono::milliseconds timeout, gui::Instant now)
{
    uint64_t shown = m_shown;
    std::optional<std::string> error = m_error;
    if (auto r = m_results->recv_for(timeout))
        apply(std::move(*r), now);
    // Drains whatever else is queued. Its return value is ignored because it would miss a change
    // made by the result just applied.
    poll(now);
    return shown != m_shown || error != m_error;
}

} // namespace ui_base::text
