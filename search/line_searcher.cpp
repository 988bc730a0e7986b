#include "search/line_searcher.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/fs.hpp"
#include "base/io.hpp"

namespace search {

namespace {

constexpr std::size_t chunk_size = 256 * 1024;

// Counts line feeds eight bytes at a time; line numbers need every one of them.
std::uint64_t count_lines(std::string_view text)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    constexpr std::uint64_t feeds = ones * '\n';
    std::uint64_t n = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        std::uint64_t x = word ^ feeds; // bytes equal to a line feed become zero
        std::uint64_t t = ((x & low7) + low7) | x;
        // One bit per line feed at the bottom of its byte; the multiply sums the bytes.
        n += (((~t & ~low7) >> 7) * ones) >> 56;
    }
    for (; i < text.size(); ++i)
        n += text[i] == '\n';
    return n;
}

} // namespace

bool LineSearcher::search_lines(std::string_view chunk, std::uint64_t& line_number, const LineVisitor& visit) const
{
    // Search the whole chunk at once and map each match back to its line: far faster than
    // one regex call per line when matches are rare.
    std::size_t line_start = 0; // start of the line numbered `line_number` + 1
    std::size_t pos = 0;
    while (pos <= chunk.size()) {
        auto m = m_regex.find(chunk, pos);
        if (!m)
            break;
        // An empty match after the last line feed is not a line of its own.
        if (m->start == chunk.size() && !chunk.empty() && chunk.back() == '\n')
            break;
        std::size_t this_line = line_start;
        if (m->start > line_start) {
            const void* nl = ::memrchr(chunk.data() + line_start, '\n', m->start - line_start);
            if (nl)
                this_line = static_cast<std::size_t>(static_cast<const char*>(nl) - chunk.data()) + 1;
        }
        line_number += count_lines(chunk.substr(line_start, this_line - line_start));
        line_start = this_line;
        std::size_t eol = chunk.find('\n', m->start);
        std::size_t line_end = eol == std::string_view::npos ? chunk.size() : eol + 1;
        std::string_view line = chunk.substr(this_line, line_end - this_line);
        MatchRange first { m->start - this_line, m->end - this_line };
        if (m->end > line_end || (eol != std::string_view::npos && m->end > eol)) {
            // The pattern spanned a line feed: only a match inside this one line counts.
            std::string_view body = line.substr(0, line.size() - 1);
            auto inner = m_regex.find(body, m->start - this_line);
            if (!inner) {
                pos = line_end;
                if (line_end == chunk.size())
                    break;
                continue;
            }
            first = *inner;
        }
        if (visit(line_number + 1, line, first) == LineStep::Stop)
            return false;
        if (line_end == chunk.size()) {
            pos = chunk.size() + 1;
            break;
        }
        pos = line_end;
    }
    line_number += count_lines(chunk.substr(line_start));
    return true;
}

SearchSummary LineSearcher::search_text(std::string_view text, const LineVisitor& visit) const
{
    SearchSummary summary;
    std::uint64_t line = 0;
    summary.stopped = !search_lines(text, line, visit);
    return summary;
}

base::Result<SearchSummary> LineSearcher::search_file(const std::string& path, const LineVisitor& visit)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return base::fail(base::os_error(errno));
    auto result = search_fd(fd, visit);
    ::close(fd);
    return result;
}

base::Result<SearchSummary> LineSearcher::search_fd(int fd, const LineVisitor& visit)
{
    SearchSummary summary;
    std::uint64_t line = 0;
    std::size_t kept = 0; // bytes of an unfinished line carried over from the last read
    if (m_buffer.size() < chunk_size)
        m_buffer.resize(chunk_size);
    bool eof = false;
    while (!eof) {
        if (kept == m_buffer.size()) {
            if (m_buffer.size() >= m_max_line)
                return base::fail("A line is longer than " + std::to_string(m_max_line) + " bytes");
            m_buffer.resize(std::min(m_buffer.size() * 2, m_max_line));
        }
        std::size_t n = TRY(base::read_some(fd, m_buffer.data() + kept, m_buffer.size() - kept));
        std::size_t filled = kept + n;
        eof = n == 0;
        std::string_view fresh(m_buffer.data() + kept, n);
        if (std::memchr(fresh.data(), '\0', fresh.size())) {
            summary.binary = true;
            return summary;
        }
        std::string_view data(m_buffer.data(), filled);
        std::size_t complete = eof ? filled : data.rfind('\n');
        if (!eof && complete == std::string_view::npos) {
            kept = filled; // one long line so far: read more
            continue;
        }
        if (!eof)
            ++complete;
        if (!search_lines(data.substr(0, complete), line, visit)) {
            summary.stopped = true;
            return summary;
        }
        kept = filled - complete;
        std::memmove(m_buffer.data(), m_buffer.data() + complete, kept);
    }
    return summary;
}

} // namespace search
