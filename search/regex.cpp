#include "search/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <mutex>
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

} // namespace

struct Regex::Impl {
    pcre2_code* code { nullptr };
    bool utf { false };
    // One match-data block per thread that uses this pattern; PCRE2 match data must not
    // be shared between concurrent matches.
    mutable std::mutex mutex;
    mutable std::vector<pcre2_match_data*> spare;

    ~Impl()
    {
        for (auto* data : spare)
            pcre2_match_data_free(data);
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
    return Regex(std::move(impl));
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
    auto* data = m_impl->take();
    int rc = pcre2_match(m_impl->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0, data,
                         nullptr);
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
