/*
 * Runs tables of patterns and texts through Glob::compile and compares what the compiled glob's
 * matches returns with the answer written in the row. Patterns that have to be refused are checked
 * through the error that compile returns instead. Results are asserted before they are used, so a
 * pattern that unexpectedly fails to compile ends its test instead of being dereferenced. The last
 * test adds a second judge: it writes its patterns into ignore files of a scratch repository, asks
 * the installed Git about the paths in one run, and holds both Git and three dialects to the same
 * table.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "search/glob.hpp"
#include "search/tests/git_oracle.hpp"

using search::Glob;
using search::GlobCase;
using search::GlobSyntax;

namespace {

// The two trailing members have defaults, so a short row means a case-sensitive match in Name
// syntax. A row that needs Path syntax has to spell out the case mode as well, because aggregate
// initialization fills members in order.
struct GlobCaseRow {
    const char* pattern;
    const char* text;
    bool expected;
    GlobCase case_mode { GlobCase::Sensitive };
    GlobSyntax syntax { GlobSyntax::Name };
};

} // namespace

// Uses the dialect that compile picks when none is passed. In it braces are alternatives and "?"
// takes a whole UTF-8 character.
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
        // The message is only built when the assertion fails, so error() is not asked of a glob
        // that compiled.
        ASSERT_TRUE(glob) << row.pattern << ": " << glob.error().message();
        EXPECT_EQ(glob->matches(row.text), row.expected) << row.pattern << " vs " << row.text;
    }
}

// The byte 0xFE occurs nowhere in valid UTF-8, so these names cannot be decoded as a whole. A
// stray byte then counts as one character by itself, while valid sequences beside it still count
// as one.
TEST(Glob, NamesThatAreNotUtf8MatchOnBytes)
{
    struct Row {
        const char* pattern;
        const char* text;
        bool expected;
        GlobCase case_mode { GlobCase::Sensitive };
    };
    // A hex escape in C++ swallows every hex digit after it, so each one here is followed by ".",
    // another escape or the end of the string. In "B[!a]*" against "b\xFE" the "B" folds to "b",
    // the negated class takes the stray byte and "*" takes nothing. Two stray bytes need two "?",
    // which is why "?.raw" fails on "\xFE\xFE.raw".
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

// The same pattern can mean different things by dialect: "{a,b}.x" matches only itself for Git but
// matches "a.x" for Find.
TEST(Glob, DialectsKeepTheirOwnRules)
{
    using search::GlobDialect;
    struct Row {
        GlobDialect dialect;
        const char* pattern;
        const char* text;
        bool expected;
    };
    // For Git, "[abc" and "a\" compile and then match nothing, where other dialects return an
    // error. Copy's "?" takes a single byte, so the two bytes of "é" are one too many for it.
    const Row rows[] = {
        { GlobDialect::Git, "{a,b}.x", "{a,b}.x", true }, { GlobDialect::Git, "{a,b}.x", "a.x", false },
        { GlobDialect::Git, "foo{", "foo{", true },       { GlobDialect::Git, "[[:digit:]]x", "7x", true },
        { GlobDialect::Git, "[abc", "a", false },         { GlobDialect::Git, "a\\", "a\\", false },
        { GlobDialect::Copy, "{a,b}", "{a,b}", true },    { GlobDialect::Copy, "?", "\xC3\xA9", false },
        { GlobDialect::Find, "{a,b}.x", "a.x", true },
    };
    for (const auto& row : rows) {
        // Case mode and syntax are held fixed, so the dialect is the only setting that differs
        // between rows.
        auto glob = Glob::compile(row.pattern, GlobCase::Sensitive, GlobSyntax::Name, row.dialect);
        ASSERT_TRUE(glob) << row.pattern;
        EXPECT_EQ(glob->matches(row.text), row.expected) << row.pattern << " vs " << row.text;
    }
}

// With the default dialect an unfinished class or brace makes compile fail; it is not taken as
// literal text.
TEST(Glob, UnclosedClassOrBraceIsAnError)
{
    auto cls = Glob::compile("[abc");
    ASSERT_FALSE(cls);
    // The full text is pinned, including the "Invalid glob pattern: " prefix. The copy dialect
    // returns the bare reason without it.
    EXPECT_EQ(cls.error().message(), "Invalid glob pattern: unclosed character class; missing ']'");
    auto brace = Glob::compile("{a,b");
    ASSERT_FALSE(brace);
    EXPECT_EQ(brace.error().message(), "Invalid glob pattern: unclosed brace");
}

// Covers the copy dialect in Path syntax, first what it matches and then the exact reasons it
// gives for refusing a pattern.
TEST(Glob, CopyFilterMatchesAsItsUsersKnowIt)
{
    // After C++ unescaping, "[A-\\\\]" is the range from "A" (0x41) to a backslash (0x5C), which
    // holds "G" (0x47). "[a-\\z]" has an escaped upper end and runs from "a" to "z". "**" crosses
    // "/" only when it is a whole component, so "**" matches "any/thing" but "a**" does not match
    // "a/b".
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        { "*.txt", "a.txt", true },       { "*.txt", "dir/a.txt", false },  { "*.TXT", "a.txt", false },
        { "?.md", "a.md", true },         { "?", "/", false },              { "src/**/*.c", "src/a/b/c.c", true },
        { "src/**/*.c", "src/c.c", true }, { "**", "any/thing", true },     { "[a-c]x", "bx", true },
        { "[!a-c]x", "bx", false },       { "\\*", "*", true },             { "\\*", "a", false },
        { "a**", "abc", true },           { "a**", "a/b", false },          { "[A-\\\\]", "G", true },
        { "[a-\\z]", "m", true },
    };
    // Shared by both loops, so accepted and refused patterns are compiled under identical
    // settings.
    auto copy_glob = [](const char* pattern) {
        return Glob::compile(pattern, GlobCase::Sensitive, GlobSyntax::Path, search::GlobDialect::Copy);
    };
    for (const auto& c : cases) {
        auto glob = copy_glob(c.pattern);
        ASSERT_TRUE(glob) << c.pattern;
        EXPECT_EQ(glob->matches(c.text), c.matches) << c.pattern << " ~ " << c.text;
    }
    // The reason is compared as the whole message. It quotes the offending part of the pattern,
    // such as the reversed ends of "[z-a]" or the class name with its colons.
    struct Bad {
        const char* pattern;
        const char* reason;
    } bad[] = {
        { "[abc", "unclosed character class; missing ']'" },
        { "a\\", "dangling '\\'" },
        { "[z-a]", "invalid range; 'z' > 'a'" },
        { "[[:digits:]]", "unknown character class '[:digits:]'" },
        { "[[::]ab]", "unknown character class '[::]'" },
    };
    for (const auto& b : bad) {
        auto glob = copy_glob(b.pattern);
        // Has to hold before error() is read on the next line, since a compiled glob carries no
        // error.
        ASSERT_FALSE(glob) << b.pattern;
        EXPECT_EQ(glob.error().message(), b.reason);
    }
}

namespace {

// Git's wildmatch cases, as Git itself answers them for an anchored ignore rule (a whole
// path, "*" and "?" stopping at "/"). Texts are paths Git keeps as they are: no empty, "."
// or ".." components, no leading or trailing "/". `refused`: a pattern Git can never match or reads
// as an empty range, which the find and copy dialects refuse with a reason instead.
struct WildRow {
    const char* pattern;
    const char* text;
    // Git's answer, and it holds for refused rows too: "[z-ab]" matches "b" for Git, because the
    // empty range adds nothing and the "b" after it still counts.
    bool matches;
    // Read only for the dialects other than Git; the Git dialect has to compile the pattern and
    // give the answer in `matches`.
    bool refused { false };
};

// Ranges go by character code. In "[!]-a]" the first "]" is a member and starts the range 0x5D to
// 0x61: "^" (0x5E) lies inside and is rejected, "[" (0x5B) lies outside and matches. In "[a-e-n]"
// the second "-" is literal, so "j" fails and "-" matches. A bracket does not match "/", even when
// it lists it. Patterns become lines of an ignore file, so a new row must not contain a line feed
// or end in an unescaped blank, which Git would strip.
const WildRow git_wildmatch_rows[] = {
    // Basics.
    { "foo", "foo", true }, { "foo", "bar", false }, { "???", "foo", true }, { "??", "foo", false },
    { "*", "foo", true }, { "f*", "foo", true }, { "*f", "foo", false }, { "*foo*", "foo", true },
    { "*ob*a*r*", "foobar", true }, { "*ab", "aaaaaaabababab", true }, { "foo\\*", "foo*", true },
    { "foo\\*bar", "foobar", false }, { "f\\\\oo", "f\\oo", true }, { "*[al]?", "ball", true },
    { "[ten]", "ten", false }, { "**[!te]", "ten", true }, { "**[!ten]", "ten", false }, { "t[a-g]n", "ten", true },
    { "t[!a-g]n", "ten", false }, { "t[!a-g]n", "ton", true }, { "t[^a-g]n", "ton", true },
    { "a[]]b", "a]b", true }, { "a[]-]b", "a-b", true }, { "a[]-]b", "a]b", true }, { "a[]-]b", "aab", false },
    { "a[]a-]b", "aab", true }, { "]", "]", true },
    // Slashes and "**".
    { "foo*bar", "foo/baz/bar", false }, { "foo**bar", "foo/baz/bar", false }, { "foo**bar", "foobazbar", true },
    { "foo/**/bar", "foo/baz/bar", true }, { "foo/**/**/bar", "foo/baz/bar", true },
    { "foo/**/bar", "foo/b/a/z/bar", true }, { "foo/**/**/bar", "foo/b/a/z/bar", true },
    { "foo/**/bar", "foo/bar", true }, { "foo/**/**/bar", "foo/bar", true }, { "foo?bar", "foo/bar", false },
    { "foo[/]bar", "foo/bar", false }, { "foo[^a-z]bar", "foo/bar", false },
    { "f[^eiu][^eiu][^eiu][^eiu][^eiu]r", "foo/bar", false },
    { "f[^eiu][^eiu][^eiu][^eiu][^eiu]r", "foo-bar", true }, { "**/foo", "foo", true }, { "**/foo", "XXX/foo", true },
    { "**/foo", "bar/baz/foo", true }, { "*/foo", "bar/baz/foo", false }, { "**/bar*", "foo/bar/baz", false },
    { "**/bar/*", "deep/foo/bar/baz", true }, { "**/bar/*", "deep/foo/bar", false },
    { "**/bar**", "foo/bar/baz", false }, { "*/bar/**", "deep/foo/bar/baz/x", false },
    { "**/bar/*/*", "deep/foo/bar/baz/x", true }, { "**/t[o]", "foo/bar/baz/to", true },
    { "a/**/b", "a/b", true }, { "a/**", "a/x/y", true }, { "**", "a/b/c", true }, { "*/*/*", "foo/bba/arr", true },
    { "*/*/*", "foo/bar", false }, { "**/**/**", "foo/bb/aa/rr", true }, { "*X*i", "abcXdefXghi", true },
    { "*/*X*/*/*i", "ab/cXd/efXg/hi", true }, { "**/*X*/**/*i", "ab/cXd/efXg/hi", true },
    { "*Xg*i", "ab/cXd/efXg/hi", false },
    // Escapes and brackets.
    { "a[c-c]st", "acrt", false }, { "a[c-c]rt", "acrt", true }, { "[!]-]", "]", false }, { "[!]-]", "a", true },
    { "\\", "\\", false, true }, { "foo\\", "foo\\", false, true }, { "@foo", "@foo", true }, { "@foo", "foo", false },
    { "\\[ab]", "[ab]", true }, { "[[]ab]", "[ab]", true }, { "[[:]ab]", "[ab]", true },
    { "[[::]ab]", "[ab]", false, true }, { "[[:digit]ab]", "[ab]", true }, { "[\\[:]ab]", "[ab]", true },
    { "\\??\\?b", "?a?b", true }, { "\\a\\b\\c", "abc", true },
    // POSIX classes.
    { "[[:alpha:]][[:digit:]][[:upper:]]", "a1B", true }, { "[[:digit:][:upper:][:space:]]", "a", false },
    { "[[:digit:][:upper:][:space:]]", "A", true }, { "[[:digit:][:upper:][:space:]]", "1", true },
    { "[[:digit:][:upper:][:spaci:]]", "1", false, true }, { "[[:digit:][:upper:][:space:]]", " ", true },
    { "[[:digit:][:upper:][:space:]]", "%", false }, { "[[:digit:][:punct:][:space:]]", "%", true },
    { "[[:xdigit:]]", "5", true }, { "[[:xdigit:]]", "f", true }, { "[[:xdigit:]]", "D", true },
    { "[[:alnum:][:alpha:][:blank:][:cntrl:][:digit:][:graph:][:lower:][:print:][:punct:][:space:][:upper:][:xdigit:]]",
      "_", true },
    { "[^[:alnum:][:alpha:][:blank:][:cntrl:][:digit:][:lower:][:space:][:upper:][:xdigit:]]", "%", true },
    { "[a-c[:digit:]x-z]", "5", true }, { "[a-c[:digit:]x-z]", "b", true }, { "[a-c[:digit:]x-z]", "y", true },
    { "[a-c[:digit:]x-z]", "q", false }, { "[[:digit:]]x", "7x", true }, { "[[:digit:]]x", "ax", false },
    { "[[:bogus:]]", "a", false, true }, { "[[:alpha:]", "a", false, true },
    // Malformed and odd brackets.
    { "[\\\\-^]", "]", true }, { "[\\\\-^]", "[", false }, { "[\\-_]", "-", true }, { "[\\]]", "]", true },
    { "[\\]]", "\\]", false }, { "[\\]]", "\\", false }, { "a[]b", "ab", false, true }, { "a[]b", "a[]b", false, true },
    { "ab[", "ab[", false, true }, { "[!", "ab", false, true }, { "[-", "ab", false, true }, { "[-]", "-", true },
    { "[a-", "-", false, true }, { "[!a-", "-", false, true }, { "[--A]", "-", true }, { "[--A]", "5", true },
    { "[ --]", " ", true }, { "[ --]", "$", true }, { "[ --]", "-", true }, { "[ --]", "0", false },
    { "[---]", "-", true }, { "[------]", "-", true }, { "[a-e-n]", "j", false }, { "[a-e-n]", "-", true },
    { "[!------]", "a", true }, { "[]-a]", "[", false }, { "[]-a]", "^", true }, { "[!]-a]", "^", false },
    { "[!]-a]", "[", true }, { "[a^bc]", "^", true }, { "[a-]b]", "-b]", true }, { "[\\]", "\\", false, true },
    { "[\\\\]", "\\", true }, { "[!\\\\]", "\\", false }, { "[A-\\\\]", "G", true }, { "[a-\\z]", "m", true },
    { "[a-\\z]", "\\", false }, { "b*a", "aaabbb", false }, { "*ba*", "aabcaa", false }, { "[,]", ",", true },
    { "[\\\\,]", ",", true }, { "[\\\\,]", "\\", true }, { "[,-.]", "-", true }, { "[,-.]", "+", false },
    { "[,-.]", "-.]", false }, { "[\\1-\\3]", "2", true }, { "[\\1-\\3]", "3", true }, { "[\\1-\\3]", "4", false },
    { "[[-\\]]", "\\", true }, { "[[-\\]]", "[", true }, { "[[-\\]]", "]", true }, { "[[-\\]]", "-", false },
    { "[z-a]", "m", false, true }, { "[z-ab]", "b", true, true },
    // Long and recursive.
    { "-*-*-*-*-*-*-12-*-*-*-m-*-*-*", "-adobe-courier-bold-o-normal--12-120-75-75-m-70-iso8859-1", true },
    { "-*-*-*-*-*-*-12-*-*-*-m-*-*-*", "-adobe-courier-bold-o-normal--12-120-75-75-X-70-iso8859-1", false },
    { "-*-*-*-*-*-*-12-*-*-*-m-*-*-*", "-adobe-courier-bold-o-normal--12-120-75-75-/-70-iso8859-1", false },
    { "XXX/*/*/*/*/*/*/12/*/*/*/m/*/*/*", "XXX/adobe/courier/bold/o/normal/z/12/120/75/75/m/70/iso8859/1", true },
    { "XXX/*/*/*/*/*/*/12/*/*/*/m/*/*/*", "XXX/adobe/courier/bold/o/normal/z/12/120/75/75/X/70/iso8859/1", false },
    { "**/*a*b*g*n*t", "abcd/abcdefg/abcdefghijk/abcdefghijklmnop.txt", true },
    { "**/*a*b*g*n*t", "abcd/abcdefg/abcdefghijk/abcdefghijklmnop.txtz", false },
    { "*/*/*", "foo/bb/aa/rr", false }, { "**/*/*", "foo/bb/aa/rr", true },
};

} // namespace

// Each row is judged four times, by Git itself and by the three dialects, so a wrong table entry
// shows up separately from a wrong matcher.
TEST(Glob, EveryDialectAnswersGitsWildmatchCasesAsGitDoes)
{
    using search::GlobDialect;
    search::testing::GitRepository git;
    if (!std::filesystem::exists(search::testing::git_program))
        GTEST_SKIP() << "git is not installed";
    ASSERT_TRUE(git.ready()) << git.error();
    // One folder per row: its ignore file anchors the pattern there, and "!*/" keeps Git
    // from answering for a folder on the way to the path rather than for the path itself.
    std::vector<std::string> paths;
    // Writes everything before asking, so one Git process answers the whole table. The paths
    // themselves are not created; only the ignore files are.
    for (std::size_t i = 0; i < std::size(git_wildmatch_rows); ++i) {
        const auto& row = git_wildmatch_rows[i];
        std::string folder = "r" + std::to_string(i);
        git.dir().write(folder + "/.gitignore", std::string("/") + row.pattern + "\n!*/\n");
        // Pushed once per row and in table order: the second loop finds a row's path by the same
        // index.
        paths.push_back(folder + "/" + row.text);
    }
    auto ignored = git.ignored(paths);
    // Has to follow the call to ignored, which records a failure here and still returns a set.
    // Without this check, a failed run would look like Git ignoring nothing. Git's exit code 1, no
    // path ignored, does not count as a failure.
    ASSERT_TRUE(git.error().empty()) << git.error();
    for (std::size_t i = 0; i < std::size(git_wildmatch_rows); ++i) {
        const auto& row = git_wildmatch_rows[i];
        std::string where = std::string("pattern \"") + row.pattern + "\" text \"" + row.text + "\"";
        // Does not end the test, so the dialects are still compared with the table when Git
        // disagrees with a row.
        EXPECT_EQ(ignored.contains(paths[i]), row.matches) << "git, " << where;
        for (GlobDialect dialect : { GlobDialect::Git, GlobDialect::Copy, GlobDialect::Find }) {
            const char* name = dialect == GlobDialect::Git ? "ignore files" : dialect == GlobDialect::Copy ? "copy" : "find";
            // Takes the pattern without the "/" added for Git and matches it against the text
            // without its folder, since a Path glob has to cover the whole text anyway.
            auto glob = Glob::compile(row.pattern, GlobCase::Sensitive, GlobSyntax::Path, dialect);
            if (dialect != GlobDialect::Git && row.refused) {
                EXPECT_FALSE(glob) << name << " accepts " << where;
                // The expectation above lets the test go on, so error() needs its own guard.
                if (!glob) {
                    // Wording differs between dialects, so only the presence of a reason is
                    // required here.
                    EXPECT_FALSE(glob.error().message().empty());
                }
                // A refused pattern leaves no glob to match with.
                continue;
            }
            ASSERT_TRUE(glob) << name << ", " << where << ": " << glob.error().message();
            EXPECT_EQ(glob->matches(row.text), row.matches) << name << ", " << where;
        }
    }
}
