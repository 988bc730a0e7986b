#include "search/line_searcher.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/fs.hpp"
#include "base/io.hpp"
#include "search/cpu.hpp"
#include "search/required_literal.hpp"

namespace search {

namespace {

// Reads of 64 KiB: larger ones spend more time in the kernel's copy than they save in calls,
// as the copied bytes no longer stay in the cache for the scan that follows.
constexpr std::size_t read_size = 64 * 1024;
// A NUL byte in this many leading bytes makes a file binary.
constexpr std::size_t binary_prefix = 64 * 1024;

#if defined(__x86_64__)
// Line feeds 64 bytes a step, in two sums so that the additions do not wait on each other;
// leaves `p` at the first byte not counted.
__attribute__((target("avx2"))) std::uint64_t count_lines_avx2(const char*& p, const char* end)
{
    const __m256i feed = _mm256_set1_epi8('\n');
    const __m256i zero = _mm256_setzero_si256();
    std::uint64_t n = 0;
    while (end - p >= 64) {
        // Each byte of a sum counts the feeds of its column over up to 255 steps.
        __m256i low = zero, high = zero;
        std::size_t steps = std::min<std::size_t>(static_cast<std::size_t>(end - p) / 64, 255);
        for (std::size_t i = 0; i < steps; ++i, p += 64) {
            low = _mm256_sub_epi8(low, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), feed));
            high = _mm256_sub_epi8(
                high, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), feed));
        }
        __m256i sums = _mm256_add_epi64(_mm256_sad_epu8(low, zero), _mm256_sad_epu8(high, zero));
        n += static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) + static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1))
             + static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) + static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
    }
    return n;
}
#endif

// Counts line feeds sixteen bytes at a time or more; line numbers need every one of them.
std::uint64_t count_lines(std::string_view text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    std::uint64_t n = 0;
#if defined(__x86_64__)
    if (have_avx2())
        n += count_lines_avx2(p, end);
#endif
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        // Each byte of `counts` sums the feeds of its column over up to 255 blocks.
        __m128i counts = zero;
        std::size_t blocks = std::min<std::size_t>(static_cast<std::size_t>(end - p) / 16, 255);
        for (std::size_t i = 0; i < blocks; ++i, p += 16)
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), feed));
        __m128i sums = _mm_sad_epu8(counts, zero);
        n += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
    }
#endif
    for (; p < end; ++p)
        n += *p == '\n';
    return n;
}

#if defined(__x86_64__)
// Line feeds up to the first 64-byte step that holds a NUL, which it leaves `p` at; false
// when no step does (`p` then at the first byte not looked at).
__attribute__((target("avx2"))) bool count_lines_to_nul_avx2(const char*& p, const char* end, std::uint64_t& n)
{
    const __m256i feed = _mm256_set1_epi8('\n');
    const __m256i zero = _mm256_setzero_si256();
    bool nul = false;
    while (!nul && end - p >= 64) {
        __m256i low = zero, high = zero;
        std::size_t steps = std::min<std::size_t>(static_cast<std::size_t>(end - p) / 64, 255);
        for (std::size_t i = 0; i < steps; ++i, p += 64) {
            __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
            __m256i nuls = _mm256_or_si256(_mm256_cmpeq_epi8(a, zero), _mm256_cmpeq_epi8(b, zero));
            if (!_mm256_testz_si256(nuls, nuls)) {
                nul = true;
                break;
            }
            low = _mm256_sub_epi8(low, _mm256_cmpeq_epi8(a, feed));
            high = _mm256_sub_epi8(high, _mm256_cmpeq_epi8(b, feed));
        }
        __m256i sums = _mm256_add_epi64(_mm256_sad_epu8(low, zero), _mm256_sad_epu8(high, zero));
        n += static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) + static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1))
             + static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) + static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
    }
    return nul;
}
#endif

struct NulAndFeeds {
    std::size_t nul { std::string_view::npos }; // the offset of the first NUL
    std::uint64_t feeds { 0 };                  // the line feeds, when there is no NUL
};

// The first NUL of `text` and else its line feeds, in one pass over it where the processor
// allows: a read is looked at once for both.
NulAndFeeds find_nul_and_count_lines(std::string_view text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    NulAndFeeds out;
#if defined(__x86_64__)
    if (have_avx2() && count_lines_to_nul_avx2(p, end, out.feeds)) {
        out.nul = static_cast<std::size_t>(static_cast<const char*>(std::memchr(p, '\0', 64)) - text.data());
        return out;
    }
#endif
    if (const void* nul = std::memchr(p, '\0', static_cast<std::size_t>(end - p))) {
        out.nul = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
        return out;
    }
    out.feeds += count_lines(std::string_view(p, static_cast<std::size_t>(end - p)));
    return out;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool is_ascii_avx2(const char*& p, const char* end)
{
    while (end - p >= 64) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) != 0)
            return false;
        p += 64;
    }
    return true;
}
#endif

// Whether every byte of `text` is below 0x80.
bool is_ascii(std::string_view text)
{
    const char* p = text.data();
    const char* end = p + text.size();
#if defined(__x86_64__)
    if (have_avx2() && !is_ascii_avx2(p, end))
        return false;
#endif
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16)
        if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) != 0)
            return false;
#endif
    for (; p < end; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    return true;
}

} // namespace

bool LineSearcher::search_lines(std::string_view chunk, std::uint64_t& line_number,
                                const LineVisitor& visit, SearchSummary& summary) const
{
    if (const LiteralFinder* literal = m_regex.line_prefilter())
        return search_candidate_lines(*literal, chunk, line_number, visit, summary);
    // Search the whole chunk at once and map each match back to its line: far faster than
    // one regex call per line when matches are rare. A chunk-wide search that runs into a
    // match or depth limit cannot say which line caused it, so the rest of the chunk then
    // goes line by line and only the lines that fail on their own are counted as such.
    std::size_t line_start = 0; // start of the line numbered `line_number` + 1
    auto advance_to = [&](std::size_t at) {
        line_number += count_lines(chunk.substr(line_start, at - line_start));
        line_start = at;
    };
    auto end_of_line = [&](std::size_t at) {
        std::size_t eol = chunk.find('\n', at);
        return eol == std::string_view::npos ? chunk.size() : eol + 1;
    };
    auto body_of = [&](std::size_t begin, std::size_t end) {
        std::string_view line = chunk.substr(begin, end - begin);
        return line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
    };
    bool line_by_line = false;
    // An ASCII chunk is searched with the pattern's ASCII form, and so is every line of it.
    bool ascii = m_regex.has_ascii_form() && is_ascii(chunk);
    std::size_t pos = 0;
    // An empty chunk, or the empty rest after a final line feed, holds no line.
    while (pos < chunk.size()) {
        std::size_t this_line = pos, line_end;
        MatchRange first;
        if (!line_by_line) {
            auto found = m_regex.try_find(chunk, pos, ascii);
            if (!found) {
                line_by_line = true;
                continue;
            }
            if (!*found)
                break;
            MatchRange m = **found;
            if (m.start == chunk.size() && chunk.back() == '\n')
                break;
            if (m.start > pos) {
                const void* nl = ::memrchr(chunk.data() + pos, '\n', m.start - pos);
                if (nl)
                    this_line = static_cast<std::size_t>(static_cast<const char*>(nl) - chunk.data()) + 1;
            }
            line_end = end_of_line(m.start);
            std::string_view body = body_of(this_line, line_end);
            first = MatchRange { m.start - this_line, m.end - this_line };
            if (first.end > body.size()) {
                // The pattern spanned a line feed: only a match inside this one line counts.
                auto inner = m_regex.try_find(body, first.start, ascii);
                if (!inner || !*inner) {
                    summary.limit_lines += !inner;
                    pos = line_end;
                    continue;
                }
                first = **inner;
            }
        } else {
            line_end = end_of_line(pos);
            auto found = m_regex.try_find(body_of(pos, line_end), 0, ascii);
            if (!found || !*found) {
                summary.limit_lines += !found;
                pos = line_end;
                continue;
            }
            first = **found;
        }
        advance_to(this_line);
        if (visit(line_number + 1, chunk.substr(this_line, line_end - this_line), first) == LineStep::Stop)
            return false;
        pos = line_end;
    }
    return true;
}

bool LineSearcher::search_candidate_lines(const LiteralFinder& literal, std::string_view chunk,
                                          std::uint64_t& line_number, const LineVisitor& visit,
                                          SearchSummary& summary) const
{
    // Only a line that holds the literal can match, and for such patterns a line matches
    // inside the text exactly when it matches as a subject of its own: each candidate line
    // is searched alone, as the search above does once a chunk ran into a limit.
    std::size_t counted = 0; // line feeds before this offset are counted in `line_number`
    std::size_t pos = 0;
    bool ascii_form = m_regex.has_ascii_form();
    bool chunk_checked = false, chunk_ascii = false;
    while (pos < chunk.size()) {
        std::size_t hit = literal.find(chunk, pos);
        if (hit == std::string_view::npos)
            break;
        const void* nl = hit > pos ? ::memrchr(chunk.data() + pos, '\n', hit - pos) : nullptr;
        std::size_t line_start = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - chunk.data()) + 1 : pos;
        const void* eol = std::memchr(chunk.data() + hit, '\n', chunk.size() - hit);
        std::size_t body_end = eol ? static_cast<std::size_t>(static_cast<const char*>(eol) - chunk.data()) : chunk.size();
        std::size_t line_end = eol ? body_end + 1 : body_end;
        std::string_view body = chunk.substr(line_start, body_end - line_start);
        if (!literal.holds_also(body)) {
            pos = line_end;
            continue;
        }
        // Whether the chunk is ASCII is looked at once, when a line first needs the pattern;
        // where it is not, each line is.
        if (ascii_form && !chunk_checked) {
            chunk_ascii = is_ascii(chunk);
            chunk_checked = true;
        }
        auto found = m_regex.try_find(body, 0, ascii_form && (chunk_ascii || is_ascii(body)));
        if (!found) {
            ++summary.limit_lines;
        } else if (*found) {
            line_number += count_lines(chunk.substr(counted, line_start - counted));
            counted = line_start;
            if (visit(line_number + 1, chunk.substr(line_start, line_end - line_start), **found) == LineStep::Stop)
                return false;
        }
        pos = line_end;
    }
    return true;
}

SearchSummary LineSearcher::search_text(std::string_view text, const LineVisitor& visit) const
{
    SearchSummary summary;
    std::uint64_t line = 0;
    summary.stopped = !search_lines(text, line, visit, summary);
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
    std::size_t kept = 0;    // bytes of an unfinished line carried over from the last read
    std::size_t checked = 0; // leading bytes of the buffer known to hold no NUL
    bool decided = false;    // whether the binary prefix has been read and checked
    if (m_buffer.size() < std::min(read_size, m_max_line))
        m_buffer.resize(std::min(read_size, m_max_line));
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
        std::string_view data(m_buffer.data(), filled);
        std::uint64_t feeds = 0; // in data[0, checked): none in the unfinished line kept
        if (!decided) {
            // Whether a file is binary is decided on the same prefix of every file, however
            // the reads fell, so that results never depend on what was searched before.
            if (filled < binary_prefix && !eof) {
                kept = filled;
                continue;
            }
            decided = true;
            auto prefix = find_nul_and_count_lines(data.substr(0, std::min(filled, binary_prefix)));
            if (prefix.nul != std::string_view::npos) {
                summary.binary = true;
                return summary;
            }
            checked = std::min(filled, binary_prefix);
            feeds = prefix.feeds;
        }
        // The read is looked at for a NUL and its line feeds are counted at once: the line
        // number after it is known without counting them again.
        auto rest = find_nul_and_count_lines(data.substr(checked));
        if (rest.nul != std::string_view::npos) {
            // A NUL further in ends the search before the line that holds it.
            std::size_t at = checked + rest.nul;
            const void* nl = at > 0 ? ::memrchr(data.data(), '\n', at) : nullptr;
            std::size_t cut = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data.data()) + 1 : 0;
            summary.binary = true;
            summary.stopped = !search_lines(data.substr(0, cut), line, visit, summary);
            return summary;
        }
        feeds += rest.feeds;
        std::size_t complete = eof ? filled : data.rfind('\n');
        if (!eof && complete == std::string_view::npos) {
            kept = checked = filled; // one long line so far: read more
            continue;
        }
        if (!eof)
            ++complete;
        // Every feed of the read lies before `complete`.
        std::uint64_t first_line = line;
        if (!search_lines(data.substr(0, complete), line, visit, summary)) {
            summary.stopped = true;
            return summary;
        }
        line = first_line + feeds;
        kept = checked = filled - complete;
        std::memmove(m_buffer.data(), m_buffer.data() + complete, kept);
    }
    return summary;
}

} // namespace search
