/*
 * Compiles case-sensitive path globs and tests a path against groups of them, where one accepting
 * group is enough.
 */
#include "app/language/pattern_groups.hpp"

namespace app::language {

base::Result<FilePattern> FilePattern::compile(std::string_view glob, PatternKind kind)
{
    auto compiled = TRY(search::Glob::compile(glob, search::GlobCase::Sensitive, search::GlobSyntax::Path));
    return FilePattern { std::move(compiled), kind };
}

bool path_matches_pattern_groups(const PatternList& groups, std::string_view path)
{
    // Walking backwards makes the first hit the group's last matching pattern, so an exclusion
    // listed after a broader inclusion is met first.
    for (const PatternGroup& group : groups)
        for (auto it = group.rbegin(); it != group.rend(); ++it) {
            if (!it->glob.matches(path))
                continue;
            if (it->kind == PatternKind::Including)
                return true;
            break; // excluded here; a later group may still take it
        }
    return false;
}

} // namespace app::language
