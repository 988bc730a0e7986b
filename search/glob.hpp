// Glob patterns (star, question mark, character classes, braces, backslash escapes) for
// the file-name filters of the searches, the rules of ignore files and the copy filter.
// One engine with three dialects, because each caller keeps the rules its users know.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "search/regex.hpp"

namespace search {

enum class GlobCase { Sensitive, Insensitive };

// `Name` patterns match one path component: "*" and "?" never match "/".
// `Path` patterns also understand "**" as any number of whole components.
enum class GlobSyntax { Name, Path };

// `Find`: the find dialog's filters. Braces expand, `?` and classes take one character,
// case folding is Unicode's; an unclosed class or brace is an error. Names that are not
// valid UTF-8 are matched on bytes (`?` still takes a whole character where there is one,
// folding is ASCII's).
// `Git`: ignore files as Git reads them. Bytes throughout, braces are literal, POSIX
// classes (`[[:digit:]]`), and a pattern Git cannot use (an unclosed class, a trailing
// backslash) compiles but never matches.
// `Copy`: the copy filter. Bytes, no braces; a bad pattern is an error with its reason.
enum class GlobDialect { Find, Git, Copy };

// Translates a glob into an anchored PCRE2 pattern; an unclosed class or brace is an error.
base::Result<std::string> glob_to_regex(std::string_view glob, GlobSyntax syntax);

class Glob {
public:
    static base::Result<Glob> compile(std::string_view pattern, GlobCase case_mode = GlobCase::Sensitive,
                                      GlobSyntax syntax = GlobSyntax::Name, GlobDialect dialect = GlobDialect::Find);

    bool matches(std::string_view text) const;

private:
    enum class Kind { Everything, Literal, Suffix, Regex, Bytes };

    Glob() = default;
    // The regex for valid UTF-8 (the find dialog), else the byte matcher.
    bool match_general(std::string_view text) const;
    bool match_bytes(std::string_view text) const;

    Kind m_kind { Kind::Regex };
    // Literal text or suffix for the fast kinds (ASCII-folded when insensitive).
    std::string m_text;
    bool m_fold_ascii { false };
    std::optional<search::Regex> m_regex;
    // Patterns of the byte matcher, one per brace alternative.
    std::vector<std::string> m_bytes;
    bool m_pathname { false };
    bool m_question_takes_character { false };
};

} // namespace search
