/*
 * Finds a literal query in a rope and turns the matches into a selection, a count and replacement
 * edits. Setting a new query or a different text on SearchMatcher reruns the whole search, which
 * rebuilds the match list from scratch. InputSearch sits on top, skips rebuilding for an unchanged
 * query and keeps the current match as an index into that list. map_through() then carries an
 * offset across the edits that replace_all_edits() produces.
 */
#include "ui-base/input/search.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "search/regex.hpp"

namespace ui_base::input::find {

// Defined here because the header only forward-declares Regex, and unique_ptr needs the complete
// type to destroy it.
SearchMatcher::SearchMatcher() = default;
SearchMatcher::~SearchMatcher() = default;
SearchMatcher::SearchMatcher(SearchMatcher&&) noexcept = default;
SearchMatcher& SearchMatcher::operator=(SearchMatcher&&) noexcept = default;

void SearchMatcher::set_query(const std::string& query, bool case_insensitive)
{
    // Dropping the old pattern first means that an empty query, or one that fails to compile,
    // leaves none, and run() then just clears the matches.
    m_pattern.reset();
    // Length in bytes; run() uses it to size the overlap between windows.
    m_pattern_len = query.size();
    if (!query.empty()) {
        // Bytes mode: case folding touches ASCII letters only.
        auto compiled = ::search::Regex::literal(query,
            { .case_mode = case_insensitive ? ::search::RegexCase::Insensitive : ::search::RegexCase::Sensitive,
                .text = ::search::RegexText::Bytes });
        if (compiled)
            m_pattern = std::make_unique<::search::Regex>(std::move(*compiled));
    }
    run();
}

void SearchMatcher::set_text(const Rope& text)
{
    if (text == m_text)
        return;
    m_text = text;
    run();
}

void SearchMatcher::run()
{
    ++m_searches;
    m_matches.clear();
    m_capped = false;
    if (!m_pattern)
        return;
    // A window of the text at a time; the last pattern-length − 1 bytes of a window are read
    // again with the next one, so matches across chunk borders are found.
    const std::size_t window = std::max<std::size_t>(64 * 1024, 8 * m_pattern_len);
    const std::size_t total = m_text.len().value;
    std::size_t from = 0;
    std::string buffer;
    while (from < total) {
        std::size_t to = std::min(total, from + window);
        buffer.clear();
        for (auto chunk : m_text.chunks({ ByteCount(from), ByteCount(to) }))
            buffer += chunk;
        const bool last = to == total;
        // Only matches starting before `usable` belong to this window. With a 65536-byte window
        // and a 4-byte query, usable is 65533: a match at 65532 still fits, and one at 65533 would
        // need a byte from the next window.
        const std::size_t usable = last ? buffer.size() : buffer.size() - std::min(buffer.size(), m_pattern_len - 1);
        std::size_t at = 0;
        std::size_t next = from + usable;
        while (at <= buffer.size()) {
            auto found = m_pattern->find(buffer, at);
            if (!found || found->start >= usable)
                break;
            // Tested only after another match was found, so exactly max_matches matches don't
            // count as capped.
            if (m_matches.size() == max_matches) {
                m_capped = true;
                return;
            }
            m_matches.push_back({ ByteCount(from + found->start), ByteCount(from + found->end) });
            // A match may end inside the overlap; the next window must then start after it, or
            // matches could overlap.
            next = std::max(next, from + found->end);
            // The extra step after an empty match keeps the loop from finding it again.
            at = found->end > found->start ? found->end : found->end + 1;
        }
        if (last)
            break;
        from = next;
    }
}

std::string SearchMatcher::count_label() const
{
    // This text spells out max_matches and must change with it.
    if (m_capped)
        return "10,000+";
    return fmt::format("{}", m_matches.size());
}

void InputSearch::build_query(const std::string& query, bool case_insensitive)
{
    // m_built lets the first call through even when its arguments equal the default members.
    if (m_built && query == m_query && case_insensitive == m_case_insensitive)
        return;
    m_built = true;
    m_query = query;
    m_case_insensitive = case_insensitive;
    m_matcher.set_query(query, case_insensitive);
    // The index pointed into the previous match list.
    m_current.reset();
}

void InputSearch::select_match_at(ByteCount offset)
{
    const auto& matches = m_matcher.matches();
    if (matches.empty())
        return;
    // With matches [2,5) and [8,11), offset 5 selects the first, 6 the second, and 12 falls back
    // to the last.
    auto it = std::find_if(matches.begin(), matches.end(), [&](const ByteRange& m) { return m.end >= offset; });
    m_current = it == matches.end() ? matches.size() - 1 : static_cast<std::size_t>(it - matches.begin());
}

// All ranges refer to the text that was searched, before any replacement is made; map_through()
// expects the same.
std::vector<InputSearch::Replacement> InputSearch::replace_all_edits(const std::string& replacement) const
{
    std::vector<Replacement> edits;
    edits.reserve(m_matcher.matches().size());
    for (const auto& m : m_matcher.matches())
        edits.push_back({ m, replacement });
    return edits;
}

ByteCount map_through(ByteCount offset, const std::vector<InputSearch::Replacement>& edits)
{
    // Signed, because replacements can be shorter than their matches. Replacing [2,5) by "x" gives
    // a shift of -2, so offset 10 lands at 8, while 3, inside the match, lands at 2 + 1 = 3.
    std::int64_t shift = 0;
    auto at = [&](std::uint64_t v) { return ByteCount(static_cast<std::uint64_t>(static_cast<std::int64_t>(v) + shift)); };
    for (const auto& e : edits) {
        if (e.range.end <= offset) {
            shift += static_cast<std::int64_t>(e.text.size()) - static_cast<std::int64_t>(e.range.len().value);
            continue;
        }
        if (e.range.start < offset) // inside a replaced match: after its replacement
            return at(e.range.start.value) + ByteCount(e.text.size());
        break;
    }
    return at(offset.value);
}

} // namespace ui_base::input::find
