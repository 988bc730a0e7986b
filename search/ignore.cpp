#include "search/ignore.hpp"

namespace search {

IgnoreRules IgnoreRules::parse(std::string_view text)
{
    IgnoreRules rules;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t eol = text.find('\n', pos);
        std::string_view line = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        pos = eol == std::string_view::npos ? text.size() + 1 : eol + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        // Trailing blanks go unless escaped with a backslash.
        while (!line.empty() && line.back() == ' ' && !(line.size() >= 2 && line[line.size() - 2] == '\\'))
            line.remove_suffix(1);
        if (line.empty())
            continue;
        bool negated = false, directory_only = false, anchored = false;
        if (line.front() == '!') {
            negated = true;
            line.remove_prefix(1);
        } else if (line.size() >= 2 && line[0] == '\\' && (line[1] == '!' || line[1] == '#')) {
            line.remove_prefix(1);
        }
        if (!line.empty() && line.back() == '/') {
            directory_only = true;
            while (!line.empty() && line.back() == '/')
                line.remove_suffix(1);
        }
        if (line.empty())
            continue;
        anchored = line.find('/') != std::string_view::npos;
        if (line.front() == '/')
            line.remove_prefix(1);
        // "**/name" matches at any depth, like an unanchored "name".
        if (line.starts_with("**/") && line.substr(3).find('/') == std::string_view::npos
            && line.substr(3).find("**") == std::string_view::npos) {
            line.remove_prefix(3);
            anchored = false;
        }
        auto glob = Glob::compile(line, GlobCase::Sensitive, anchored ? GlobSyntax::Path : GlobSyntax::Name);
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
    for (auto it = m_rules.rbegin(); it != m_rules.rend(); ++it) {
        if (it->directory_only && kind != EntryKind::Directory)
            continue;
        if (it->glob.matches(it->anchored ? relative : name))
            return it->negated ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
    }
    return IgnoreMatch::None;
}

} // namespace search
