// Searches a file or a text for a PCRE2 pattern line by line and calls back for each
// line with a match, with its 1-based line number. Files are read through a bounded
// buffer; a NUL byte marks the content as binary (see SearchSummary).
// Used by the text search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "search/regex.hpp"

namespace search {

enum class LineStep { Continue, Stop };

// `line` includes its line feed when it has one; `first` is the first match inside it.
using LineVisitor = std::function<LineStep(std::uint64_t line_number, std::string_view line, MatchRange first)>;

struct SearchSummary {
    // A NUL byte in the file's first 64 KiB: nothing was searched. A NUL further in ends
    // the search before its line.
    bool binary { false };
    bool stopped { false }; // the visitor asked to stop
    // Lines on which the pattern ran into PCRE2's match or depth limit; the search goes on
    // with the next line.
    std::uint64_t limit_lines { 0 };
};

class LineSearcher {
public:
    // Lines longer than `max_line` bytes make the search of that file fail.
    explicit LineSearcher(const Regex& regex, std::size_t max_line = 16 * 1024 * 1024)
        : m_regex(regex)
        , m_max_line(max_line)
    {
    }

    base::Result<SearchSummary> search_file(const std::string& path, const LineVisitor& visit);
    base::Result<SearchSummary> search_fd(int fd, const LineVisitor& visit);
    SearchSummary search_text(std::string_view text, const LineVisitor& visit) const;

private:
    // Searches complete lines in `chunk`; returns false when the visitor stopped. Lines are
    // counted up to the last one visited: the caller knows the chunk's own count.
    bool search_lines(std::string_view chunk, std::uint64_t& line_number, const LineVisitor& visit,
                      SearchSummary& summary) const;
    // The same for patterns with a literal prefilter: only the lines that hold it.
    bool search_candidate_lines(const LiteralFinder& literal, std::string_view chunk, std::uint64_t& line_number,
                                const LineVisitor& visit, SearchSummary& summary) const;

    const Regex& m_regex;
    std::size_t m_max_line;
    std::string m_buffer;
};

} // namespace search
