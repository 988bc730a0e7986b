/*
 * Checks how ordered include and exclude globs decide whether a path matches. Each case spells its
 * groups as signed strings, a helper compiles them into a pattern list, and the matcher's answer
 * for one path is compared with the expected one. A last test covers a glob that cannot be
 * compiled.
 */
#include <gtest/gtest.h>

#include <utility>

#include "app/language/pattern_groups.hpp"

namespace {

using app::language::FilePattern;
using app::language::PatternGroup;
using app::language::PatternKind;
using app::language::PatternList;

// "+glob" includes, "-glob" excludes.
PatternList groups_of(std::vector<std::vector<std::string>> spec)
{
    PatternList list;
    for (const auto& group : spec) {
        PatternGroup built;
        for (const auto& text : group) {
            // The first character is only the sign, so "-a.json" compiles the glob "a.json" as
            // Excluding. Whatever is not '+' counts as an exclusion, and an empty string would
            // make substr(1) throw.
            auto kind = text[0] == '+' ? PatternKind::Including : PatternKind::Excluding;
            auto pattern = FilePattern::compile(text.substr(1), kind);
            EXPECT_TRUE(pattern) << text;
            built.push_back(std::move(*pattern));
        }
        list.push_back(std::move(built));
    }
    return list;
}

TEST(PatternGroups, TheLastMatchingPatternOfAGroupDecidesAndLaterGroupsStillCount)
{
    struct Case {
        std::vector<std::vector<std::string>> groups;
        std::string path;
        bool matches;
    };
    // Groups are alternatives: for "a.json" the first group ends in an exclusion, yet "+*.json" in
    // the second still gives true. No groups, or one group without patterns, gives false.
    const std::vector<Case> cases {
        { { { "+*.json", "-package.json" } }, "package.json", false },
        { { { "+*.json", "-package.json" } }, "settings.json", true },
        // The exclusion listed first is overridden by the later inclusion.
        { { { "-package.json", "+*.json" } }, "package.json", true },
        { { { "-a.json" }, { "+*.json" } }, "a.json", true },
        { { { "-a.json" }, { "+*.json" } }, "b.txt", false },
        // A group where nothing matches does not match.
        { { { "+*.yaml" } }, "a.json", false },
        { {}, "a.json", false },
        { { {} }, "a.json", false },
        // Case-sensitive, and "**" crosses folders while "*" does not.
        { { { "+*.json" } }, "A.JSON", false },
        { { { "+**/.vscode/settings.json" } }, "/home/u/p/.vscode/settings.json", true },
        { { { "+*.json" } }, "/home/u/p/a.json", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::language::path_matches_pattern_groups(groups_of(c.groups), c.path), c.matches) << c.path;
}

TEST(PatternGroups, AGlobThatDoesNotCompileIsAnError)
{
    EXPECT_FALSE(FilePattern::compile("[abc", PatternKind::Including));
}

} // namespace
