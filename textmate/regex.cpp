/*
 * Loads Oniguruma at run time, compiles patterns with it and searches texts for the leftmost match
 * of a list. Everything reaches the library through onig(), which loads it on first use and keeps
 * it for the life of the process. A Scanner owns one Pattern per source string, holding the
 * compiled regex, its capture region and the outcome of its last search. find_next fills that
 * cache and reads it back, keyed by the text's serial. Because it changes this state without a
 * lock, calls on one scanner must not overlap.
 */
#include "textmate/regex.hpp"

#include <oniguruma.h>

#include <dlfcn.h>

#include <atomic>

namespace textmate {

namespace {

// Oniguruma is loaded into a namespace of its own: the shared library also defines the POSIX
// regcomp and regexec, which would otherwise take the place of the C library's for every other
// library of the process (the graphics driver parses its configuration with them).
struct Onig {
    // decltype only borrows the type from the header and does not evaluate the name, so these
    // fields create no link-time dependency on the library.
    decltype(&::onig_initialize) initialize { nullptr };
    decltype(&::onig_new) compile { nullptr };
    decltype(&::onig_free) free { nullptr };
    decltype(&::onig_search) search { nullptr };
    decltype(&::onig_region_new) region_new { nullptr };
    decltype(&::onig_region_free) region_free { nullptr };
    decltype(&::onig_error_code_to_str) error_text { nullptr };
    OnigEncoding utf8 { nullptr };
    OnigSyntaxType* syntax { nullptr };
    // Why the library is unusable; set together with a null `compile`, which is the field callers
    // test.
    std::string failure;
};

const Onig& onig()
{
    // A function-local static, so the load runs once even when several threads arrive together.
    // The handle is not closed, which keeps the function pointers valid.
    static const Onig loaded = [] {
        Onig o;
        void* handle = ::dlopen("libonig.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            o.failure = std::string("Oniguruma could not be loaded: ") + (why ? why : "unknown error");
            return o;
        }
        auto symbol = [&](const char* name) { return ::dlsym(handle, name); };
        o.initialize = reinterpret_cast<decltype(o.initialize)>(symbol("onig_initialize"));
        o.compile = reinterpret_cast<decltype(o.compile)>(symbol("onig_new"));
        o.free = reinterpret_cast<decltype(o.free)>(symbol("onig_free"));
        o.search = reinterpret_cast<decltype(o.search)>(symbol("onig_search"));
        o.region_new = reinterpret_cast<decltype(o.region_new)>(symbol("onig_region_new"));
        o.region_free = reinterpret_cast<decltype(o.region_free)>(symbol("onig_region_free"));
        o.error_text = reinterpret_cast<decltype(o.error_text)>(symbol("onig_error_code_to_str"));
        o.utf8 = static_cast<OnigEncoding>(symbol("OnigEncodingUTF8"));
        // This symbol is a variable holding a pointer, so dlsym gives the address of that variable
        // and one more dereference is needed. OnigEncodingUTF8 is the encoding object itself and
        // needs none.
        auto* syntax = static_cast<OnigSyntaxType**>(symbol("OnigDefaultSyntax"));
        o.syntax = syntax ? *syntax : nullptr;
        if (!o.initialize || !o.compile || !o.free || !o.search || !o.region_new || !o.region_free || !o.error_text
            || !o.utf8 || !o.syntax) {
            o.failure = "Oniguruma lacks a function the tokenizer uses";
            // Clearing `compile` makes a partly resolved library look like one that did not load,
            // so a single test covers both cases.
            o.compile = nullptr;
            return o;
        }
        OnigEncoding encodings[] = { o.utf8 };
        o.initialize(encodings, 1);
        return o;
    }();
    return loaded;
}

std::string error_text(int code, OnigErrorInfo* info)
{
    OnigUChar buffer[ONIG_MAX_ERROR_MESSAGE_LEN];
    int n = info ? onig().error_text(buffer, code, info) : onig().error_text(buffer, code);
    return std::string(reinterpret_cast<const char*>(buffer), n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Returns a regex the caller must free through onig().free, or null on failure. `error` may be
// null when the reason is not wanted.
OnigRegex compile(std::string_view pattern, std::string* error)
{
    const Onig& o = onig();
    if (!o.compile) {
        if (error)
            *error = o.failure;
        return nullptr;
    }
    OnigRegex regex = nullptr;
    OnigErrorInfo info {};
    const auto* start = reinterpret_cast<const OnigUChar*>(pattern.data());
    // ONIG_OPTION_CAPTURE_GROUP keeps plain groups capturing in patterns that also have named
    // ones; otherwise Ruby syntax would drop them and shift the group numbers.
    int code = o.compile(&regex, start, start + pattern.size(), ONIG_OPTION_CAPTURE_GROUP, o.utf8, o.syntax, &info);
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
    // When the library could not be loaded, every pattern ends up here with the load failure as
    // its text.
    if (!regex)
        return error;
    onig().free(regex);
    return std::nullopt;
}

std::uint64_t next_scan_serial()
{
    // Starts at 1 because 0 marks a Pattern that has not searched yet. Relaxed order is enough, as
    // only the uniqueness of the number matters.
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
    // A text must not carry serial 0: with the initial values below, it would pass for a text
    // already searched without a match.
    std::uint64_t cached_serial { 0 };
    std::uint32_t searched_from { 0 };
    int found_at { ONIG_MISMATCH };

    ~Pattern()
    {
        // The 1 frees the region structure itself along with its offset arrays.
        if (region)
            onig().region_free(region, 1);
        if (regex)
            onig().free(regex);
    }
};

Scanner::Scanner(const std::vector<std::string>& patterns)
{
    m_patterns.reserve(patterns.size());
    for (const auto& source : patterns) {
        auto p = std::make_unique<Pattern>();
        p->regex = compile(source, nullptr);
        if (p->regex)
            p->region = onig().region_new();
        // A plain substring test. Flagging a pattern needlessly only costs it the cache, not its
        // correctness.
        p->start_anchored = source.find("\\G") != std::string::npos;
        // Patterns that failed to compile keep their place, so ScanMatch::index still refers to
        // the caller's list.
        m_patterns.push_back(std::move(p));
    }
}

// Defined here because Pattern is incomplete in the header, and unique_ptr needs the full type to
// delete it.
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
        // After a search from 0 that matched at 10, a start of 4 reuses the 10 and a start of 11
        // searches again. An earlier start than the cached one searches again too. This relies on
        // a serial standing for one unchanging text.
        if (!p.start_anchored && p.cached_serial == text.serial && p.searched_from <= start
            && (p.found_at == ONIG_MISMATCH || p.found_at >= static_cast<int>(start))) {
            at = p.found_at;
        } else {
            // The whole text is passed with `start` as an offset, so lookbehind and line anchors
            // can see what comes before it. `start` must not exceed the text's size.
            at = onig().search(p.regex, str, end, str + start, end, p.region, ONIG_OPTION_NONE);
            // Library errors are negative as well and are cached like a plain mismatch.
            if (at < 0)
                at = ONIG_MISMATCH;
            p.cached_serial = text.serial;
            p.searched_from = start;
            p.found_at = at;
        }
        if (at == ONIG_MISMATCH)
            continue;
        // The strict comparison lets the earlier pattern keep a tie. A match at `start` itself
        // cannot be beaten, so the remaining patterns are left unsearched with their caches as
        // they were.
        if (best < 0 || at < best_at) {
            best = static_cast<int>(i);
            best_at = at;
            if (at == static_cast<int>(start))
                break;
        }
    }
    if (best < 0)
        return std::nullopt;
    // Each pattern has its own region, so the winner's captures survive the searches made after
    // it, and a cached hit still finds them here.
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
