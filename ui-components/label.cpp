/*
 * Builds a text with an optional muted second part and coloured query matches, or bullets in place
 * of it all. render composes the displayed string, lower-cases it through CaseMapped and lets
 * match_ranges find the query there; to_source then turns the hits into byte ranges of the
 * displayed string, the unit the highlights use. The ranges are kept in element state and
 * recomputed when the text, the query or the kind of match changes.
 */
#include "ui-components/label.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "base/utf8.hpp"
#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/window.hpp"
#include "ui-base/root/init.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components {

namespace {

// Appends the full lower-case form of one code point as UTF-8.
void append_lower(UChar32 c, std::string& out)
{
    UChar src[2];
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src, src_len, c);
    UChar dest[8];
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = u_strToLower(dest, 8, src, src_len, "", &err);
    // A failed mapping, or one too long for the buffer, falls back to the unchanged character, so
    // no text is lost.
    if (U_FAILURE(err) || n > 8) {
        n = src_len;
        std::copy(src, src + src_len, dest);
    }
    for (int32_t i = 0; i < n;) {
        UChar32 cp;
        U16_NEXT_UNSAFE(dest, i, cp);
        char buf[4];
        int32_t len = 0;
        U8_APPEND_UNSAFE(buf, len, cp);
        out.append(buf, static_cast<std::size_t>(len));
    }
}

// What a label's element keeps between frames, so an unchanged label is not folded again.
struct LabelCache {
    std::string displayed;
    std::size_t main_length { 0 };
    bool has_secondary { false };
    std::optional<HighlightsMatch> match;
    std::vector<std::pair<std::size_t, std::size_t>> query_ranges;
};

// Kept per thread, and counted for queries as well as texts: recomputing the matches of one label
// adds two.
thread_local std::size_t case_mappings = 0;

} // namespace

std::size_t case_mappings_made() { return case_mappings; }

// Lower-cases one code point at a time, without regard to its neighbours, so text and query fold
// alike whatever surrounds a character; a Σ at the end of a word becomes σ, as it does in the
// middle.
CaseMapped CaseMapped::of(std::string_view text)
{
    ++case_mappings;
    CaseMapped out;
    out.lower.reserve(text.size());
    int32_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            // An invalid byte stands for itself.
            out.lower.push_back(text[static_cast<std::size_t>(start)]);
        } else {
            append_lower(c, out.lower);
        }
        // resize fills just the bytes added in this round, keeping both maps as long as lower. For
        // "aİ" (1 + 2 bytes) lower has 4 bytes, source_start is 0, 1, 1, 1 and source_end is 1, 3,
        // 3, 3.
        out.source_start.resize(out.lower.size(), static_cast<std::size_t>(start));
        out.source_end.resize(out.lower.size(), static_cast<std::size_t>(i));
    }
    return out;
}

// Takes the start from the first byte and the end from the last, hence end - 1. For "aİ" the range
// [1, 2), the plain i, gives [1, 3), the whole İ. An empty or out-of-range request yields the
// empty range {0, 0}.
std::pair<std::size_t, std::size_t> CaseMapped::to_source(std::size_t start, std::size_t end) const
{
    if (start >= end || end > lower.size())
        return { 0, 0 };
    return { source_start[start], source_end[end - 1] };
}

// Both sides are compared in lower case and hits are mapped back at once. An empty query matches
// nothing, and Prefix gives at most one range. Full steps on by one character after a hit, so "aa"
// in "aaa" gives [0, 2) and [1, 3).
std::vector<std::pair<std::size_t, std::size_t>> match_ranges(
    const CaseMapped& text, std::string_view query, HighlightsMatch::Kind kind)
{
    std::vector<std::pair<std::size_t, std::size_t>> out;
    if (query.empty())
        return out;
    std::string needle = CaseMapped::of(query).lower;
    const std::string& hay = text.lower;
    if (kind == HighlightsMatch::Kind::Prefix) {
        if (hay.starts_with(needle))
            out.push_back(text.to_source(0, needle.size()));
        return out;
    }
    std::size_t from = 0;
    while (from < hay.size()) {
        std::size_t p = hay.find(needle, from);
        if (p == std::string::npos)
            break;
        auto range = text.to_source(p, p + needle.size());
        // Two lower-cased bytes of one source character give the same range once.
        if (out.empty() || out.back() != range)
            out.push_back(range);
        // On to the next character boundary of the lower-cased text, so overlaps count.
        from = p + 1;
        while (from < hay.size() && base::utf8::is_continuation(hay[from]))
            ++from;
    }
    return out;
}

Label::Label(gui::ElementId id, std::string text)
    : m_id(std::move(id))
    , m_label(std::move(text))
{
}

Label&& Label::secondary(std::string text) &&
{
    m_secondary = std::move(text);
    return std::move(*this);
}

Label&& Label::masked(bool masked) &&
{
    m_masked = masked;
    return std::move(*this);
}

Label&& Label::highlights(HighlightsMatch match) &&
{
    m_highlights = std::move(match);
    return std::move(*this);
}

std::string Label::displayed_text() const
{
    std::string text = m_secondary ? m_label + " " + *m_secondary : m_label;
    if (!m_masked)
        return text;
    // One bullet stands for each code point, the joining space included, because continuation
    // bytes are skipped: "né" is 3 bytes but 2 bullets.
    std::string bullets;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!base::utf8::is_continuation(text[i]))
            bullets += "\u2022";
    return bullets;
}

gui::AnyElement Label::render(gui::Window& window, gui::App& app) &&
{
    const auto& theme = theme::Theme::global(app);
    using theme::ColorSlot;
    std::string displayed = displayed_text();
    std::vector<gui::Highlight> highlights;
    // Masked text gets no highlights: m_label.size() counts bytes of the real text, which do not
    // line up with three-byte bullets, and the colours would show where the text divides.
    if (!m_masked) {
        if (m_secondary) {
            highlights.push_back({ 0, m_label.size(), {} });
            // The joining space belongs to the second range: "Open" with "Ctrl" gives [0, 4) and
            // [4, 9).
            highlights.push_back({ m_label.size(), displayed.size(), { .color = theme.color(ColorSlot::MutedForeground) } });
        }
        if (m_highlights && !m_highlights->query.empty()) {
            std::string key = (window.global_id().empty() ? m_id.text() : window.global_id() + "/" + m_id.text()) + "/case-mapped";
            const auto& ranges = window.with_element_state<LabelCache>(
                key, [] { return LabelCache {}; },
                [&](LabelCache& cache) -> const std::vector<std::pair<std::size_t, std::size_t>>& {
                    if (cache.displayed != displayed || cache.match != m_highlights) {
                        cache.displayed = displayed;
                        cache.match = m_highlights;
                        cache.query_ranges = match_ranges(CaseMapped::of(displayed), m_highlights->query, m_highlights->kind);
                    }
                    return cache.query_ranges;
                });
            for (auto [start, end] : ranges)
                highlights.push_back({ start, end, { .color = theme.color(ColorSlot::BaseBlue) } });
        }
        // Drops empty ranges, such as the [0, 0) of an empty main text.
        std::erase_if(highlights, [](const gui::Highlight& h) { return h.start >= h.end; });
    }
    gui::Div element = gui::div();
    element.id(m_id)
        .line_height(gui::rems(1.25f))
        .text_color(theme.color(ColorSlot::Foreground));
    if (ui_base::layout_is_rtl(app))
        element.text_right();
    else
        element.text_left();
    element.style().refine(m_style);
    // Assistive technology hears the shown text, never a masked one.
    std::optional<std::string> name;
    // Copied here because displayed is moved into the text element below.
    if (!m_masked && !displayed.empty())
        name = displayed;
    element.child(gui::AnyElement(gui::text(std::move(displayed)).with_highlights(std::move(highlights))));
    if (!name)
        return gui::AnyElement(std::move(element));
    return gui::AnyElement(gui::interactive(gui::AnyElement(std::move(element)))
                               .accessible(gui::AccessibleRole::Label, [name = std::move(*name)](gui::AccessibilityNode& node) { node.name = name; }));
}

} // namespace ui_components
