#include "search/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <mutex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

namespace search {

namespace {

std::string pcre2_message(int code)
{
    PCRE2_UCHAR buffer[256];
    int n = pcre2_get_error_message(code, buffer, sizeof buffer);
    if (n < 0)
        return "regular expression error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// The first byte in [p, end) equal to `a` or `b`, sixteen at a time.
const char* find_either(const char* p, const char* end, unsigned char a, unsigned char b)
{
    if (a == b)
        return static_cast<const char*>(std::memchr(p, a, static_cast<std::size_t>(end - p)));
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(static_cast<char>(a));
    const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
    for (; end - p >= 16; p += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)));
        if (mask)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    for (; p < end; ++p)
        if (static_cast<unsigned char>(*p) == a || static_cast<unsigned char>(*p) == b)
            return p;
    return nullptr;
}

// How common a byte is in text and source code, higher is rarer; the literal search scans
// for its rarest byte.
int rarity(unsigned char c)
{
    static const char common[] = " etaoinsrlhcdupmf_gwy.,;()bv=*/0k1x2\"'-:q3j4z";
    unsigned char lower = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    const char* at = std::strchr(common, lower);
    return at && lower ? static_cast<int>(at - common) : static_cast<int>(sizeof common);
}

} // namespace

struct Regex::Impl {
    // For literal patterns: a byte every match holds, in both ASCII cases when folded.
    bool anchored { false };
    unsigned char anchor[2] { 0, 0 };

    pcre2_code* code { nullptr };
    bool utf { false };
    // Limits of the pattern's matches; none: PCRE2's defaults.
    pcre2_match_context* limits { nullptr };
    // One match-data block per thread that uses this pattern; PCRE2 match data must not
    // be shared between concurrent matches.
    mutable std::mutex mutex;
    mutable std::vector<pcre2_match_data*> spare;

    ~Impl()
    {
        for (auto* data : spare)
            pcre2_match_data_free(data);
        pcre2_match_context_free(limits);
        pcre2_code_free(code);
    }

    pcre2_match_data* take() const
    {
        {
            std::lock_guard lock(mutex);
            if (!spare.empty()) {
                auto* data = spare.back();
                spare.pop_back();
                return data;
            }
        }
        return pcre2_match_data_create_from_pattern(code, nullptr);
    }

    void give(pcre2_match_data* data) const
    {
        std::lock_guard lock(mutex);
        spare.push_back(data);
    }
};

Regex::Regex(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

base::Result<Regex> Regex::compile(std::string_view pattern, RegexOptions options)
{
    uint32_t flags = 0;
    if (options.text == RegexText::Utf)
        flags |= PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (options.case_mode == RegexCase::Insensitive)
        flags |= PCRE2_CASELESS;
    if (options.multiline)
        flags |= PCRE2_MULTILINE;
    int error = 0;
    PCRE2_SIZE offset = 0;
    auto* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset,
                               nullptr);
    if (!code)
        return base::fail(pcre2_message(error) + " at offset " + std::to_string(offset));
    // JIT is an optimisation only: a pattern it cannot compile still runs interpreted.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    auto impl = std::make_unique<Impl>();
    impl->code = code;
    impl->utf = options.text == RegexText::Utf;
    if (options.match_limit || options.depth_limit) {
        impl->limits = pcre2_match_context_create(nullptr);
        if (options.match_limit)
            pcre2_set_match_limit(impl->limits, *options.match_limit);
        if (options.depth_limit)
            pcre2_set_depth_limit(impl->limits, *options.depth_limit);
    }
    return Regex(std::move(impl));
}

base::Result<Regex> Regex::literal(std::string_view text, RegexOptions options)
{
    auto regex = TRY(compile(escape(text), options));
    if (text.find('\n') != std::string_view::npos)
        return regex;
    bool fold = options.case_mode == RegexCase::Insensitive;
    int best = -1;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Beyond ASCII, and for k and s (the Kelvin sign, the long s), case folding has
        // variants of other lengths: those bytes cannot anchor a search.
        if (c >= 0x80 || (fold && letter && (c == 'k' || c == 'K' || c == 's' || c == 'S')))
            continue;
        if (rarity(c) <= best)
            continue;
        best = rarity(c);
        regex.m_impl->anchored = true;
        regex.m_impl->anchor[0] = regex.m_impl->anchor[1] = c;
        if (fold && letter) {
            regex.m_impl->anchor[0] = static_cast<unsigned char>(c | 0x20);
            regex.m_impl->anchor[1] = static_cast<unsigned char>(c & ~0x20);
        }
    }
    return regex;
}

std::optional<MatchRange> Regex::find(std::string_view subject, std::size_t from) const
{
    auto found = try_find(subject, from);
    return found ? *found : std::nullopt;
}

base::Result<std::optional<MatchRange>> Regex::try_find(std::string_view subject, std::size_t from) const
{
    if (from > subject.size())
        return std::optional<MatchRange> {};
    if (m_impl->anchored) {
        // Every match holds the anchor byte and lies on one line: search only the lines
        // that hold one.
        const char* begin = subject.data();
        const char* end = begin + subject.size();
        const char* at = begin + from;
        while (true) {
            const char* hit = find_either(at, end, m_impl->anchor[0], m_impl->anchor[1]);
            if (!hit)
                return std::optional<MatchRange> {};
            const void* nl = hit > at ? ::memrchr(at, '\n', static_cast<std::size_t>(hit - at)) : nullptr;
            const char* line = nl ? static_cast<const char*>(nl) + 1 : at;
            const void* eol = std::memchr(hit, '\n', static_cast<std::size_t>(end - hit));
            const char* line_end = eol ? static_cast<const char*>(eol) + 1 : end;
            auto found = match(subject.substr(0, static_cast<std::size_t>(line_end - begin)),
                               static_cast<std::size_t>(line - begin));
            if (!found || *found || line_end == end)
                return found;
            at = line_end;
        }
    }
    return match(subject, from);
}

base::Result<std::optional<MatchRange>> Regex::match(std::string_view subject, std::size_t from) const
{
    auto* data = m_impl->take();
    int rc = pcre2_match(m_impl->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0, data,
                         m_impl->limits);
    std::optional<MatchRange> out;
    if (rc >= 0) {
        PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        // \K can put the start after the end; treat that as an empty match at the end.
        std::size_t start = ovector[0], end = ovector[1];
        if (start > end)
            start = end;
        out = MatchRange { start, end };
    }
    m_impl->give(data);
    if (rc < 0 && rc != PCRE2_ERROR_NOMATCH && rc != PCRE2_ERROR_PARTIAL)
        return base::fail(pcre2_message(rc));
    return out;
}

std::string Regex::escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        bool word = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u >= 0x80;
        if (!word)
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace search
