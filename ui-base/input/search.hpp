// In-editor find: a literal query (optionally ASCII case-insensitive) searched over a snapshot
// of the text, chunk by chunk, left to right without overlaps. The match list stops at
// `max_matches`; the panel then shows "10,000+". The find panel keeps one `InputSearch`.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "text/rope.hpp"

namespace search {
class Regex;
}

namespace ui_base::input::find {

using ::text::ByteCount;
using ::text::ByteRange;
using ::text::Rope;

inline constexpr std::size_t max_matches = 10000;

class SearchMatcher {
public:
    SearchMatcher();
    ~SearchMatcher();
    SearchMatcher(SearchMatcher&&) noexcept;
    SearchMatcher& operator=(SearchMatcher&&) noexcept;

    // None for an empty query.
    void set_query(const std::string& query, bool case_insensitive);
    // Searches again when the text differs from the last one searched.
    void set_text(const Rope& text);

    const std::vector<ByteRange>& matches() const { return m_matches; }
    // More matches exist than the list holds.
    bool capped() const { return m_capped; }
    bool has_query() const { return m_pattern != nullptr; }
    // "3", or "10,000+" when the list stopped at its cap.
    std::string count_label() const;
    // Passes through the text, for tests.
    std::size_t searches() const { return m_searches; }

private:
    void run();

    Rope m_text;
    std::size_t m_pattern_len { 0 };
    std::unique_ptr<::search::Regex> m_pattern;
    std::vector<ByteRange> m_matches;
    bool m_capped { false };
    std::size_t m_searches { 0 };
};

class InputSearch {
public:
    // Nothing when both equal the stored ones; else recompiles and searches again.
    void build_query(const std::string& query, bool case_insensitive);
    // The first match ending at or after `offset`, else the last; unchanged without matches.
    void select_match_at(ByteCount offset);
    void set_text(const Rope& text) { m_matcher.set_text(text); }

    const SearchMatcher& matcher() const { return m_matcher; }
    const std::string& query() const { return m_query; }
    bool case_insensitive() const { return m_case_insensitive; }
    std::optional<std::size_t> current() const { return m_current; }

    // Every match replaced by `replacement`: one edit per match, ascending.
    struct Replacement {
        ByteRange range;
        std::string text;
    };
    std::vector<Replacement> replace_all_edits(const std::string& replacement) const;

private:
    SearchMatcher m_matcher;
    std::string m_query;
    bool m_case_insensitive { false };
    bool m_built { false };
    std::optional<std::size_t> m_current;
};

// Where an offset lands after edits (ascending, non-overlapping) are applied: inside an
// edited range it moves to the end of the replacement.
ByteCount map_through(ByteCount offset, const std::vector<InputSearch::Replacement>& edits);

} // namespace ui_base::input::find
