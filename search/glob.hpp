// Glob patterns (star, question mark, character classes, braces, backslash escapes) for
// the file-name filters of the searches, the rules of ignore files and the copy filter.
// One engine, Git's wildmatch, with three dialects, because each caller keeps the rules its
// users know; everything else (classes, ranges, escapes, "**") is the same in all three.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace search {

enum class GlobCase { Sensitive, Insensitive };

// `Name` patterns match one path component: "*" and "?" never match "/", and "**" is "*".
// `Path` patterns also understand "**" as any number of whole components.
enum class GlobSyntax { Name, Path };

// `Find`: the find dialog's filters and the other pattern lists of the program. Braces
// expand; "?" and a class take one character; case folding is Unicode's. Bytes that are not
// UTF-8 count one each and match only themselves.
// `Git`: ignore files as Git reads them: bytes, braces are literal, and a pattern Git
// cannot use (an unclosed class, a trailing backslash, an unknown class) compiles but
// never matches, as in Git.
// `Copy`: the copy filter: bytes, braces are literal.
// `Find` and `Copy` refuse what `Git` would silently never match, with its reason.
enum class GlobDialect { Find, Git, Copy };

class Glob {
public:
    static base::Result<Glob> compile(std::string_view pattern, GlobCase case_mode = GlobCase::Sensitive,
                                      GlobSyntax syntax = GlobSyntax::Name, GlobDialect dialect = GlobDialect::Find);

    bool matches(std::string_view text) const;

private:
    enum class Kind { Everything, Literal, Suffix, General };

    Glob() = default;
    bool match_general(std::string_view text) const;

    Kind m_kind { Kind::General };
    // Literal text or suffix for the fast kinds (ASCII-folded when insensitive).
    std::string m_text;
    bool m_fold { false };
    // The pattern, once per brace alternative.
    std::vector<std::string> m_alternatives;
    bool m_characters { false };
    bool m_globstar { false };
};

} // namespace search
