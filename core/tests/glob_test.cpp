/*
 * Checks a table of patterns, each against one text, and that malformed patterns do not compile.
 */
#include <gtest/gtest.h>

#include "core/glob.hpp"

namespace {

TEST(Glob, MatchesAsTheCopyFilterDocuments)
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
    for (const auto& c : cases) {
        auto glob = core::Glob::compile(c.pattern);
        // An assertion, since the next line dereferences glob.
        ASSERT_TRUE(glob) << c.pattern;
        EXPECT_EQ(glob->matches(c.text), c.matches) << c.pattern << " ~ " << c.text;
    }
    // The literal "a\\" is the two characters a and backslash, an escape with nothing after it to
    // escape.
    for (const char* bad : { "[abc", "a\\", "a**" })
        EXPECT_FALSE(core::Glob::compile(bad)) << bad;
}

} // namespace
