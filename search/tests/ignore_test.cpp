#include <gtest/gtest.h>

#include "search/ignore.hpp"

using search::EntryKind;
using search::IgnoreMatch;
using search::IgnoreRules;

TEST(IgnoreRules, RuleTable)
{
    struct Row {
        const char* rules;
        const char* path;
        EntryKind kind;
        IgnoreMatch expected;
    };
    const auto F = EntryKind::File;
    const auto D = EntryKind::Directory;
    const Row rows[] = {
        { "*.o", "a.o", F, IgnoreMatch::Ignore },
        { "*.o", "deep/er/a.o", F, IgnoreMatch::Ignore }, // unanchored: any level
        { "*.o", "a.c", F, IgnoreMatch::None },
        { "# comment\n\n*.o", "a.o", F, IgnoreMatch::Ignore },
        { "\\#hash", "#hash", F, IgnoreMatch::Ignore },
        { "*.log\n!keep.log", "keep.log", F, IgnoreMatch::Whitelist },
        { "!keep.log\n*.log", "keep.log", F, IgnoreMatch::Ignore }, // last rule wins
        { "\\!bang", "!bang", F, IgnoreMatch::Ignore },
        { "build/", "build", D, IgnoreMatch::Ignore },
        { "build/", "build", F, IgnoreMatch::None }, // folder-only
        { "build/", "src/build", D, IgnoreMatch::Ignore },
        { "/build", "build", F, IgnoreMatch::Ignore },
        { "/build", "src/build", F, IgnoreMatch::None }, // anchored
        { "doc/*.txt", "doc/a.txt", F, IgnoreMatch::Ignore },
        { "doc/*.txt", "x/doc/a.txt", F, IgnoreMatch::None }, // a middle slash anchors
        { "**/logs", "a/b/logs", D, IgnoreMatch::Ignore },
        { "**/logs/debug.log", "x/logs/debug.log", F, IgnoreMatch::Ignore },
        { "a/**/b", "a/x/y/b", F, IgnoreMatch::Ignore },
        { "a/**/b", "a/b", F, IgnoreMatch::Ignore },
        { "trailing   ", "trailing", F, IgnoreMatch::Ignore },
        { "space\\ ", "space ", F, IgnoreMatch::Ignore },
        { "crlf\r\n", "crlf", F, IgnoreMatch::Ignore },
        { "[unclosed\n*.tmp", "x.tmp", F, IgnoreMatch::Ignore }, // a bad line is skipped
        { "Foo", "foo", F, IgnoreMatch::None },                 // case-sensitive
    };
    for (const auto& row : rows) {
        auto rules = IgnoreRules::parse(row.rules);
        EXPECT_EQ(rules.match(row.path, row.kind), row.expected) << "rules " << row.rules << " path " << row.path;
    }
}
