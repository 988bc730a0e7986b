#include <gtest/gtest.h>

#include "search/glob.hpp"

using search::Glob;
using search::GlobCase;
using search::GlobSyntax;

namespace {

struct GlobCaseRow {
    const char* pattern;
    const char* text;
    bool expected;
    GlobCase case_mode { GlobCase::Sensitive };
    GlobSyntax syntax { GlobSyntax::Name };
};

} // namespace

TEST(Glob, MatchesTable)
{
    const GlobCaseRow rows[] = {
        { "*", "anything.txt", true },
        { "*", "", true },
        { "*.txt", "notes.txt", true },
        { "*.txt", "notes.TXT", false },
        { "*.TXT", "notes.txt", true, GlobCase::Insensitive },
        { "*.txt", "notes.txt.bak", false },
        { "?.c", "a.c", true },
        { "?.c", "ab.c", false },
        { "?.c", "é.c", true }, // one character, two bytes
        { "[abc].md", "b.md", true },
        { "[abc].md", "d.md", false },
        { "[!abc].md", "d.md", true },
        { "[^abc].md", "a.md", false },
        { "[a-c]x", "bx", true },
        { "[a-c]x", "dx", false },
        { "[]]", "]", true },
        { "{foo,bar}.rs", "bar.rs", true },
        { "{foo,bar}.rs", "baz.rs", false },
        { "*.{c,h{,pp}}", "x.hpp", true },
        { "*.{c,h{,pp}}", "x.h", true },
        { "*.{c,h{,pp}}", "x.cpp", false },
        { "\\*", "*", true },
        { "\\*", "a", false },
        { "a.b", "a.b", true },
        { "a.b", "axb", false }, // "." is literal
        { "Makefile", "makefile", true, GlobCase::Insensitive },
        { "straße", "STRASSE", false, GlobCase::Insensitive },
        { "*.k", "x.\u212A", true, GlobCase::Insensitive }, // Kelvin sign folds to k
        { "*", "a/b", false, GlobCase::Sensitive, GlobSyntax::Path },
        { "a/*.o", "a/b.o", true, GlobCase::Sensitive, GlobSyntax::Path },
        { "a/*.o", "a/c/b.o", false, GlobCase::Sensitive, GlobSyntax::Path },
        { "a/**/b.o", "a/b.o", true, GlobCase::Sensitive, GlobSyntax::Path },
        { "a/**/b.o", "a/x/y/b.o", true, GlobCase::Sensitive, GlobSyntax::Path },
        { "a/**", "a/x/y", true, GlobCase::Sensitive, GlobSyntax::Path },
        { "**/b", "x/y/b", true, GlobCase::Sensitive, GlobSyntax::Path },
        { "a**b", "axyb", true, GlobCase::Sensitive, GlobSyntax::Path },
        { "a**b", "ax/yb", false, GlobCase::Sensitive, GlobSyntax::Path },
    };
    for (const auto& row : rows) {
        auto glob = Glob::compile(row.pattern, row.case_mode, row.syntax);
        ASSERT_TRUE(glob) << row.pattern << ": " << glob.error().message();
        EXPECT_EQ(glob->matches(row.text), row.expected) << row.pattern << " vs " << row.text;
    }
}

TEST(Glob, NamesThatAreNotUtf8MatchOnBytes)
{
    struct Row {
        const char* pattern;
        const char* text;
        bool expected;
        GlobCase case_mode { GlobCase::Sensitive };
    };
    const Row rows[] = {
        { "[a-z]*.raw", "b\xFE.raw", true },
        { "?.raw", "\xFE.raw", true },
        { "??.raw", "\xFE\xC3\xA9.raw", true }, // a stray byte, then one character
        { "?.raw", "\xFE\xFE.raw", false },
        { "*.{raw,x}", "\xFE.x", true },
        { "*.RAW", "b\xFE.raw", true, GlobCase::Insensitive },
        { "B[!a]*", "b\xFE", true, GlobCase::Insensitive },
        { "b\xFE", "b\xFE", true },
        { "[a-z].raw", "\xFE.raw", false },
    };
    for (const auto& row : rows) {
        auto glob = Glob::compile(row.pattern, row.case_mode);
        ASSERT_TRUE(glob) << row.pattern;
        EXPECT_EQ(glob->matches(row.text), row.expected) << row.pattern << " vs " << row.text;
    }
}

TEST(Glob, DialectsKeepTheirOwnRules)
{
    using search::GlobDialect;
    struct Row {
        GlobDialect dialect;
        const char* pattern;
        const char* text;
        bool expected;
    };
    const Row rows[] = {
        { GlobDialect::Git, "{a,b}.x", "{a,b}.x", true }, { GlobDialect::Git, "{a,b}.x", "a.x", false },
        { GlobDialect::Git, "foo{", "foo{", true },       { GlobDialect::Git, "[[:digit:]]x", "7x", true },
        { GlobDialect::Git, "[abc", "a", false },         { GlobDialect::Git, "a\\", "a\\", false },
        { GlobDialect::Copy, "{a,b}", "{a,b}", true },    { GlobDialect::Copy, "?", "\xC3\xA9", false },
        { GlobDialect::Find, "{a,b}.x", "a.x", true },
    };
    for (const auto& row : rows) {
        auto glob = Glob::compile(row.pattern, GlobCase::Sensitive, GlobSyntax::Name, row.dialect);
        ASSERT_TRUE(glob) << row.pattern;
        EXPECT_EQ(glob->matches(row.text), row.expected) << row.pattern << " vs " << row.text;
    }
}

TEST(Glob, UnclosedClassOrBraceIsAnError)
{
    auto cls = Glob::compile("[abc");
    ASSERT_FALSE(cls);
    EXPECT_EQ(cls.error().message(), "Invalid glob pattern: unclosed character class");
    auto brace = Glob::compile("{a,b");
    ASSERT_FALSE(brace);
    EXPECT_EQ(brace.error().message(), "Invalid glob pattern: unclosed brace");
}

TEST(Glob, CopyFilterMatchesAsItsUsersKnowIt)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        { "*.txt", "a.txt", true },       { "*.txt", "dir/a.txt", false },  { "*.TXT", "a.txt", false },
        { "?.md", "a.md", true },         { "?", "/", false },              { "src/**/*.c", "src/a/b/c.c", true },
        { "src/**/*.c", "src/c.c", true }, { "**", "any/thing", true },     { "[a-c]x", "bx", true },
        { "[!a-c]x", "bx", false },       { "\\*", "*", true },             { "\\*", "a", false },
    };
    auto copy_glob = [](const char* pattern) {
        return Glob::compile(pattern, GlobCase::Sensitive, GlobSyntax::Path, search::GlobDialect::Copy);
    };
    for (const auto& c : cases) {
        auto glob = copy_glob(c.pattern);
        ASSERT_TRUE(glob) << c.pattern;
        EXPECT_EQ(glob->matches(c.text), c.matches) << c.pattern << " ~ " << c.text;
    }
    struct Bad {
        const char* pattern;
        const char* reason;
    } bad[] = {
        { "[abc", "unclosed character class; missing ']'" },
        { "a\\", "dangling '\\'" },
        { "a**", "invalid use of **; must be one path component" },
        { "***", "invalid use of **; must be one path component" },
        { "[z-a]", "invalid range; 'z' > 'a'" },
    };
    for (const auto& b : bad) {
        auto glob = copy_glob(b.pattern);
        ASSERT_FALSE(glob) << b.pattern;
        EXPECT_EQ(glob.error().message(), b.reason);
    }
}
