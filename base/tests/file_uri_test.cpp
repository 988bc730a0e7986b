/*
 * Tests the conversion between absolute paths and file URIs in both directions, and the rewriting
 * of URIs spelled differently by others. Tables of cases drive the tests: paths that must survive
 * a round trip, URIs that do or do not name a local path, and spellings with their normal form.
 */
#include <gtest/gtest.h>

#include "base/file_uri.hpp"

namespace {

TEST(FileUri, PathsAreWrittenTheWayTheUrlStandardWritesThem)
{
    // Escaping works byte by byte: é is C3 A9 and becomes %C3%A9, and a lone FF, which is not
    // UTF-8, still survives as %FF. A literal '%' must become %25, or decoding would take it for
    // the start of an escape.
    struct Case {
        const char* path;
        const char* uri;
    } cases[] = {
        { "/tmp/a b", "file:///tmp/a%20b" },
        { "/", "file:///" },
        { "/srv/x#1?y", "file:///srv/x%231%3Fy" },
        { "/p/100%.txt", "file:///p/100%25.txt" },
        { "/p/back\\slash", "file:///p/back%5Cslash" },
        { "/p/\xC3\xA9t\xC3\xA9", "file:///p/%C3%A9t%C3%A9" },
        { "/p/[a]@b;c=d&e+f,g!h$i'j(k)l*m~n|o^p", "file:///p/[a]@b;c=d&e+f,g!h$i'j(k)l*m~n|o^p" },
        { "/p/\"<>`{}", "file:///p/%22%3C%3E%60%7B%7D" },
        { "/p/tab\there", "file:///p/tab%09here" },
        { "/p/\xFF raw byte", "file:///p/%FF%20raw%20byte" },
    };
    for (const auto& c : cases) {
        auto uri = base::path_to_file_uri(c.path);
        ASSERT_TRUE(uri) << c.path;
        EXPECT_EQ(*uri, c.uri);
        auto back = base::file_uri_to_path(*uri);
        ASSERT_TRUE(back) << *uri;
        EXPECT_EQ(back->native(), c.path) << "no round trip";
        EXPECT_EQ(base::normalize_file_uri(*uri), *uri) << "our own form normalises to itself";
    }
    // A file URI carries an absolute path, so a relative or empty one has no form to be written
    // in.
    EXPECT_FALSE(base::path_to_file_uri("relative/a"));
    EXPECT_FALSE(base::path_to_file_uri(""));
}

TEST(FileUri, OnlyLocalFileUrisNameAPath)
{
    // nullopt marks a URI that must be refused. The host may be empty or localhost in any letter
    // case, and a query or fragment is cut off. %00 is refused because a path cannot contain a NUL
    // byte.
    struct Case {
        const char* uri;
        std::optional<const char*> path;
    } cases[] = {
        { "file:///a/b", "/a/b" },
        { "FILE:///a/b", "/a/b" },
        { "file://localhost/a/b", "/a/b" },
        { "file://LocalHost/a", "/a" },
        { "file:/a/b", "/a/b" },
        { "file:///a%2fb", "/a/b" },
        { "file:///a/b?query#fragment", "/a/b" },
        { "file://server/a/b", std::nullopt },
        { "file://localhostx/a", std::nullopt },
        { "file:a/b", std::nullopt },
        { "http:///a/b", std::nullopt },
        { "untitled:Untitled-1", std::nullopt },
        { "file:///a%2", std::nullopt },
        { "file:///a%zz", std::nullopt },
        { "file:///a%00b", std::nullopt },
    };
    for (const auto& c : cases) {
        auto path = base::file_uri_to_path(c.uri);
        EXPECT_EQ(path.has_value(), c.path.has_value()) << c.uri;
        // A mismatch is already reported above; this guard only avoids reading an empty optional.
        if (path && c.path) {
            EXPECT_EQ(path->native(), *c.path) << c.uri;
        }
    }
}

TEST(FileUri, APeersSpellingNormalisesToOurs)
{
    // Needless escapes are undone (%61 is 'a') and the hex digits of the remaining ones become
    // upper case.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        { "file:///tmp/a%20b", "file:///tmp/a%20b" },
        { "file:///tmp/%61bc", "file:///tmp/abc" },
        { "file:///tmp/%c3%a9", "file:///tmp/%C3%A9" },
        { "file:///C%3A/x", "file:///C:/x" },
        // left as they came
        { "file:///tmp/a b", "file:///tmp/a b" },
        { "file:///tmp/%61?x=1", "file:///tmp/%61?x=1" },
        { "file:///tmp/%61#top", "file:///tmp/%61#top" },
        { "file://host/%61", "file://host/%61" },
        { "untitled:%61", "untitled:%61" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(base::normalize_file_uri(c.in), c.out) << c.in;
}

} // namespace
