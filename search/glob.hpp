// Glob patterns (star, question mark, character classes, braces, backslash escapes) for
// file-name filters of the searches and the rules of ignore files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "search/regex.hpp"

namespace search {

enum class GlobCase { Sensitive, Insensitive };

// `Name` patterns match one path component: "*" and "?" never match "/".
// `Path` patterns also understand "**" as any number of whole components.
enum class GlobSyntax { Name, Path };

// Translates a glob into an anchored PCRE2 pattern; an unclosed class or brace is an error.
base::Result<std::string> glob_to_regex(std::string_view glob, GlobSyntax syntax);

class Glob {
public:
    static base::Result<Glob> compile(std::string_view pattern, GlobCase case_mode = GlobCase::Sensitive,
                                      GlobSyntax syntax = GlobSyntax::Name);

    bool matches(std::string_view text) const;

private:
    enum class Kind { Everything, Literal, Suffix, Regex };

    Glob() = default;
    Kind m_kind { Kind::Regex };
    // Literal text or suffix for the fast kinds (ASCII-folded when insensitive).
    std::string m_text;
    bool m_fold_ascii { false };
    std::optional<search::Regex> m_regex;
};

} // namespace search
