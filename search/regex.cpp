#include "search/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>

#include "search/required_literal.hpp"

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

// PCRE2 match data must not be shared between concurrent matches. Each thread keeps one
// block for every pattern: only the offsets of the whole match are read, so one pair is
// enough (PCRE2 then reports 0, a match whose groups did not fit).
struct ThreadMatchData {
    pcre2_match_data* data { pcre2_match_data_create(1, nullptr) };
    ThreadMatchData() = default;
    ThreadMatchData(const ThreadMatchData&) = delete;
    ThreadMatchData& operator=(const ThreadMatchData&) = delete;
    ~ThreadMatchData() { pcre2_match_data_free(data); }
};

pcre2_match_data* thread_match_data()
{
    thread_local ThreadMatchData block;
    return block.data;
}

// Whether compiling `pattern` without PCRE2_UCP (UTF kept) both pays and matches as with it on
// ASCII subjects. Unicode properties change only \w \d \s \b, their negations and POSIX
// classes; those agree with the ASCII tables on ASCII characters. Kept to plain patterns:
// all ASCII, no POSIX classes (whose caseless forms differ between the two), no verbs
// (which may set options of their own) and no callouts (hooks that expect the one form).
bool ascii_form_is_safe(std::string_view pattern)
{
    bool uses_classes = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        auto c = static_cast<unsigned char>(pattern[i]);
        if (c >= 0x80)
            return false;
        if (c == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':')
            return false;
        if (c == '(' && (pattern.substr(i, 2) == "(*" || pattern.substr(i, 3) == "(?C"))
            return false;
        if (c == '\\' && i + 1 < pattern.size()) {
            char next = pattern[++i];
            uses_classes |= std::strchr("wWdDsSbB", next) != nullptr && next != '\0';
        }
    }
    return uses_classes;
}

// Whether `code` was JIT compiled and its JIT entry may be called directly: that skips the
// subject's UTF check, which only a pattern that takes invalid UTF (or no UTF) can do without.
bool direct_jit(pcre2_code* code, bool compiled)
{
    uint32_t options = 0;
    if (!compiled || pcre2_pattern_info(code, PCRE2_INFO_ALLOPTIONS, &options) != 0)
        return false;
    return (options & PCRE2_UTF) == 0 || (options & PCRE2_MATCH_INVALID_UTF) != 0;
}

} // namespace

struct Regex::Impl {
    // A literal every match holds, when one is known and worth a scan.
    std::optional<LiteralFinder> finder;
    // Whether the finder may serve the line searcher (see RequiredLiteral::line_by_line).
    bool line_prefilter { false };
    // Whether every match lies on one line (a literal without a line feed): searches then
    // run PCRE2 only on the lines that hold the finder's literal.
    bool scan_lines { false };

    pcre2_code* code { nullptr };
    // The pattern without Unicode classes, for ASCII subjects; none when it would not help
    // or might not match alike (see `ascii_form_is_safe`).
    pcre2_code* ascii_code { nullptr };
    // Whether each form's JIT entry is called directly (see `direct_jit`).
    bool jit { false };
    bool ascii_jit { false };
    bool utf { false };
    // Limits of the pattern's matches; none: PCRE2's defaults. Read-only once compiled.
    pcre2_match_context* limits { nullptr };

    ~Impl()
    {
        pcre2_match_context_free(limits);
        pcre2_code_free(ascii_code);
        pcre2_code_free(code);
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
    bool jit = direct_jit(code, pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0);
    auto impl = std::make_unique<Impl>();
    impl->code = code;
    impl->jit = jit;
    impl->utf = options.text == RegexText::Utf;
    if (impl->utf && ascii_form_is_safe(pattern)) {
        impl->ascii_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                         flags & ~uint32_t(PCRE2_UCP), &error, &offset, nullptr);
        if (impl->ascii_code)
            impl->ascii_jit
                = direct_jit(impl->ascii_code, pcre2_jit_compile(impl->ascii_code, PCRE2_JIT_COMPLETE) == 0);
    }
    if (options.match_limit || options.depth_limit) {
        impl->limits = pcre2_match_context_create(nullptr);
        if (options.match_limit)
            pcre2_set_match_limit(impl->limits, *options.match_limit);
        if (options.depth_limit)
            pcre2_set_depth_limit(impl->limits, *options.depth_limit);
    }
    if (auto literal = required_literal(pattern, options))
        if (auto scanned = scanned_literal(std::move(*literal))) {
            impl->line_prefilter = scanned->line_by_line;
            impl->finder.emplace(std::move(*scanned));
        }
    return Regex(std::move(impl));
}

base::Result<Regex> Regex::literal(std::string_view text, RegexOptions options)
{
    auto regex = TRY(compile(escape(text), options));
    regex.m_impl->scan_lines = regex.m_impl->finder && text.find('\n') == std::string_view::npos;
    return regex;
}

bool Regex::has_ascii_form() const { return m_impl->ascii_code != nullptr; }

const LiteralFinder* Regex::line_prefilter() const
{
    return m_impl->line_prefilter ? &*m_impl->finder : nullptr;
}

std::optional<MatchRange> Regex::find(std::string_view subject, std::size_t from) const
{
    auto found = try_find(subject, from);
    return found ? *found : std::nullopt;
}

base::Result<std::optional<MatchRange>> Regex::try_find(std::string_view subject, std::size_t from,
                                                        bool ascii) const
{
    if (from > subject.size())
        return std::optional<MatchRange> {};
    if (m_impl->scan_lines) {
        // Every match holds the literal and lies on one line: search only the lines that
        // hold it.
        const char* begin = subject.data();
        const char* end = begin + subject.size();
        const char* at = begin + from;
        while (true) {
            std::size_t found_at = m_impl->finder->find(subject, static_cast<std::size_t>(at - begin));
            if (found_at == std::string_view::npos)
                return std::optional<MatchRange> {};
            const char* hit = begin + found_at;
            const void* nl = hit > at ? ::memrchr(at, '\n', static_cast<std::size_t>(hit - at)) : nullptr;
            const char* line = nl ? static_cast<const char*>(nl) + 1 : at;
            const void* eol = std::memchr(hit, '\n', static_cast<std::size_t>(end - hit));
            const char* line_end = eol ? static_cast<const char*>(eol) + 1 : end;
            auto found = match(subject.substr(0, static_cast<std::size_t>(line_end - begin)),
                               static_cast<std::size_t>(line - begin), ascii);
            if (!found || *found || line_end == end)
                return found;
            at = line_end;
        }
    }
    return match(subject, from, ascii);
}

base::Result<std::optional<MatchRange>> Regex::match(std::string_view subject, std::size_t from, bool ascii) const
{
    auto* data = thread_match_data();
    bool use_ascii = ascii && m_impl->ascii_code;
    pcre2_code* code = use_ascii ? m_impl->ascii_code : m_impl->code;
    auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    // The JIT entry as pcre2_match would take it, without its checks of what is known here.
    int rc = (use_ascii ? m_impl->ascii_jit : m_impl->jit)
        ? pcre2_jit_match(code, text, subject.size(), from, 0, data, m_impl->limits)
        : pcre2_match(code, text, subject.size(), from, 0, data, m_impl->limits);
    std::optional<MatchRange> out;
    if (rc >= 0) {
        PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        // \K can put the start after the end; treat that as an empty match at the end.
        std::size_t start = ovector[0], end = ovector[1];
        if (start > end)
            start = end;
        out = MatchRange { start, end };
    }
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
