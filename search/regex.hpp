// A compiled PCRE2 pattern with JIT, for the find dialog's globs and the line searcher.
// Subjects are UTF-8 or raw byte strings; offsets are byte offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace search {

class LiteralFinder;

enum class RegexCase { Sensitive, Insensitive };

// How the pattern treats its subject. `Utf` treats it as UTF-8 (classes and case folding
// by code point) but then the subject must be valid UTF-8; `Bytes` matches any bytes.
enum class RegexText { Utf, Bytes };

struct RegexOptions {
    RegexCase case_mode { RegexCase::Sensitive };
    RegexText text { RegexText::Utf };
    // ^ and $ match at line feeds inside the subject.
    bool multiline { false };
    // Bounds on the work of one match (backtracking steps, nesting depth) for patterns that
    // come from outside; a match that reaches one is no match (or an error from `try_find`).
    std::optional<std::uint32_t> match_limit {};
    std::optional<std::uint32_t> depth_limit {};
};

struct MatchRange {
    std::size_t start { 0 };
    std::size_t end { 0 };
};

class Regex {
public:
    static base::Result<Regex> compile(std::string_view pattern, RegexOptions options = {});
    // A pattern that matches `text` literally (`options.text` and `multiline` apply as
    // above). Its searches first scan the subject for the text (or, where caseless matching
    // has variants of other bytes, its longest part without them) and run PCRE2 only on the
    // lines that hold it.
    static base::Result<Regex> literal(std::string_view text, RegexOptions options = {});

    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    ~Regex();

    // The first match starting at or after `from`. A subject that is not valid UTF-8 in
    // `Utf` mode never matches. A match that ran into PCRE2's match or depth limit counts
    // as no match here; callers that must not lose matches use `try_find`.
    std::optional<MatchRange> find(std::string_view subject, std::size_t from = 0) const;
    // As `find`, but a match or depth limit reached is an error ("match limit exceeded").
    // `ascii` says the caller knows the whole subject to be ASCII (see `has_ascii_form`).
    base::Result<std::optional<MatchRange>> try_find(std::string_view subject, std::size_t from = 0,
                                                     bool ascii = false) const;
    // Whether the whole subject matches the pattern.
    bool matches(std::string_view subject) const { return find(subject).has_value(); }

    // Escapes `text` so that it matches itself literally.
    static std::string escape(std::string_view text);

    // The literal every match holds, when the lines of a text can be searched one at a time
    // as subjects of their own (see RequiredLiteral); none otherwise. Thread-safe.
    const LiteralFinder* line_prefilter() const;
    // Whether the pattern has a second, faster form for subjects known to be ASCII: one whose
    // \w, \d, \s and \b test ASCII tables instead of Unicode properties, which agree on ASCII
    // text. Searchers that know a subject is ASCII pass it to `try_find`.
    bool has_ascii_form() const;

private:
    struct Impl;
    explicit Regex(std::unique_ptr<Impl> impl);
    base::Result<std::optional<MatchRange>> match(std::string_view subject, std::size_t from, bool ascii) const;
    std::unique_ptr<Impl> m_impl;
};

} // namespace search
