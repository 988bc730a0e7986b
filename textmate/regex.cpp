#include "textmate/regex.hpp"

#include <oniguruma.h>

#include <atomic>
#include <mutex>

namespace textmate {

namespace {

void initialise_once()
{
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = { ONIG_ENCODING_UTF8 };
        onig_initialize(encodings, 1);
    });
}

std::string error_text(int code, OnigErrorInfo* info)
{
    OnigUChar buffer[ONIG_MAX_ERROR_MESSAGE_LEN];
    int n = info ? onig_error_code_to_str(buffer, code, info) : onig_error_code_to_str(buffer, code);
    return std::string(reinterpret_cast<const char*>(buffer), n > 0 ? static_cast<std::size_t>(n) : 0);
}

OnigRegex compile(std::string_view pattern, std::string* error)
{
    initialise_once();
    OnigRegex regex = nullptr;
    OnigErrorInfo info {};
    const auto* start = reinterpret_cast<const OnigUChar*>(pattern.data());
    int code = onig_new(&regex, start, start + pattern.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
        ONIG_SYNTAX_DEFAULT, &info);
    if (code != ONIG_NORMAL) {
        if (error)
            *error = error_text(code, &info);
        return nullptr;
    }
    return regex;
}

} // namespace

std::optional<std::string> pattern_error(std::string_view pattern)
{
    std::string error;
    OnigRegex regex = compile(pattern, &error);
    if (!regex)
        return error;
    onig_free(regex);
    return std::nullopt;
}

std::uint64_t next_scan_serial()
{
    static std::atomic<std::uint64_t> serial { 1 };
    return serial.fetch_add(1, std::memory_order_relaxed);
}

// One pattern and what its last search in a text found: a search from `searched_from` whose
// leftmost match began at `found_at` (or found nothing) answers every later start up to that
// match, unless the pattern holds \G, whose meaning moves with the start.
struct Scanner::Pattern {
    OnigRegex regex { nullptr };
    OnigRegion* region { nullptr };
    bool start_anchored { false };
    std::uint64_t cached_serial { 0 };
    std::uint32_t searched_from { 0 };
    int found_at { ONIG_MISMATCH };

    ~Pattern()
    {
        if (region)
            onig_region_free(region, 1);
        if (regex)
            onig_free(regex);
    }
};

Scanner::Scanner(const std::vector<std::string>& patterns)
{
    m_patterns.reserve(patterns.size());
    for (const auto& source : patterns) {
        auto p = std::make_unique<Pattern>();
        p->regex = compile(source, nullptr);
        if (p->regex)
            p->region = onig_region_new();
        p->start_anchored = source.find("\\G") != std::string::npos;
        m_patterns.push_back(std::move(p));
    }
}

Scanner::~Scanner() = default;

std::optional<ScanMatch> Scanner::find_next(const ScanText& text, std::uint32_t start)
{
    const auto* str = reinterpret_cast<const OnigUChar*>(text.text.data());
    const auto* end = str + text.text.size();
    int best = -1;
    int best_at = 0;
    for (std::size_t i = 0; i < m_patterns.size(); ++i) {
        auto& p = *m_patterns[i];
        if (!p.regex)
            continue;
        int at;
        if (!p.start_anchored && p.cached_serial == text.serial && p.searched_from <= start
            && (p.found_at == ONIG_MISMATCH || p.found_at >= static_cast<int>(start))) {
            at = p.found_at;
        } else {
            at = onig_search(p.regex, str, end, str + start, end, p.region, ONIG_OPTION_NONE);
            if (at < 0)
                at = ONIG_MISMATCH;
            p.cached_serial = text.serial;
            p.searched_from = start;
            p.found_at = at;
        }
        if (at == ONIG_MISMATCH)
            continue;
        if (best < 0 || at < best_at) {
            best = static_cast<int>(i);
            best_at = at;
            if (at == static_cast<int>(start))
                break;
        }
    }
    if (best < 0)
        return std::nullopt;
    const auto& region = *m_patterns[static_cast<std::size_t>(best)]->region;
    ScanMatch match;
    match.index = static_cast<std::size_t>(best);
    match.captures.resize(static_cast<std::size_t>(region.num_regs));
    for (int g = 0; g < region.num_regs; ++g)
        if (region.beg[g] >= 0)
            match.captures[static_cast<std::size_t>(g)]
                = { static_cast<std::uint32_t>(region.beg[g]), static_cast<std::uint32_t>(region.end[g]) };
    return match;
}

} // namespace textmate
