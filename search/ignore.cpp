/*
 * Reads the text of an ignore file into compiled rules and finds the one that decides for an
 * entry. Parsing strips the markers from each line in a fixed order and keeps what they meant as
 * flags beside the glob. Matching needs a path relative to the folder that anchored patterns start
 * from, and lets later rules override earlier ones.
 */
#include "search/ignore.hpp"

namespace search {

namespace {

// Trailing spaces go unless escaped with a backslash (tabs stay), as Git trims them.
std::string_view trim_trailing_spaces(std::string_view line)
{
    // Start of the current run of spaces, reset by any other character, so only a run that reaches
    // the end is cut.
    std::size_t last_space = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ') {
            if (last_space == std::string_view::npos)
                last_space = i;
            continue;
        }
        // Steps over the escaped character as well: "a\" followed by two spaces keeps the first
        // and loses the second.
        if (line[i] == '\\' && ++i == line.size())
            return line;
        last_space = std::string_view::npos;
    }
    return last_space == std::string_view::npos ? line : line.substr(0, last_space);
}

} // namespace

IgnoreRules IgnoreRules::parse(std::string_view text)
{
    IgnoreRules rules;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        std::string_view line = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        pos = eol == std::string_view::npos ? text.size() : eol + 1;
        if (line.empty() || line.front() == '#')
            continue;
        // Goes before the spaces are trimmed, or a "\r" would hide them.
        if (line.back() == '\r')
            line.remove_suffix(1);
        line = trim_trailing_spaces(line);
        bool negated = false, directory_only = false;
        if (!line.empty() && line.front() == '!') {
            negated = true;
            line.remove_prefix(1);
        }
        if (!line.empty() && line.back() == '/') {
            directory_only = true;
            line.remove_suffix(1);
        }
        if (line.empty())
            continue;
        // A slash anywhere but at the end anchors the pattern to this folder.
        bool anchored = line.find('/') != std::string_view::npos;
        // The slash has done its work by anchoring: "/build" is compiled as "build" and compared
        // with the whole path, so "a/build" does not match.
        if (line.front() == '/')
            line.remove_prefix(1);
        auto glob = Glob::compile(line, GlobCase::Sensitive, anchored ? GlobSyntax::Path : GlobSyntax::Name,
                                  GlobDialect::Git);
        if (!glob)
            continue;
        rules.m_rules.push_back(Rule { std::move(*glob), negated, directory_only, anchored });
    }
    return rules;
}

IgnoreMatch IgnoreRules::match(std::string_view relative, EntryKind kind) const
{
    if (m_rules.empty())
        return IgnoreMatch::None;
    std::size_t slash = relative.rfind('/');
    std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    // From the last rule back, so that a later "!keep.log" wins over an earlier "*.log".
    for (auto it = m_rules.rbegin(); it != m_rules.rend(); ++it) {
        if (it->directory_only && kind != EntryKind::Directory)
            continue;
        if (it->glob.matches(it->anchored ? relative : name))
            return it->negated ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
    }
    return IgnoreMatch::None;
}

} // namespace search
