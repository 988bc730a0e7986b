/*
 * Checks how remote names, staging paths and file versions are built, mostly through tables of
 * inputs with the result each must give. Path segments are either joined with "/" or refused as a
 * whole with one fixed message. Staging paths are checked by shape, since their UUID part differs
 * on each call. Versions are derived from object metadata and then compared as values, both bare
 * and inside an optional.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "remote/api/paths.hpp"
#include "remote/api/records.hpp"

namespace {

using namespace remote_api;

TEST(RemoteNames, ValidNamesAndPathsFromSegments)
{
    struct Case {
        std::vector<std::string> segments;
        std::optional<std::string> path;
    };
    // A single bad segment refuses the whole path: { "a", ".." } yields an error, not "a". "..."
    // passes because only "." and ".." are special, and separators, control characters (U+0085
    // among them) and invalid UTF-8 are refused.
    const std::vector<Case> cases = {
        { {}, std::nullopt },
        { { "a", "b", "c" }, "a/b/c" },
        { { "..." }, "..." },
        { { "café", "inner space" }, "café/inner space" },
        { { "" }, std::nullopt },
        { { "." }, std::nullopt },
        { { "a", ".." }, std::nullopt },
        { { "a/b" }, std::nullopt },
        { { "a\\b" }, std::nullopt },
        { { "tab\there" }, std::nullopt },
        { { "nel\u0085" }, std::nullopt },
        { { "del\x7f" }, std::nullopt },
        { { "bad\xff" }, std::nullopt },
    };
    for (const Case& c : cases) {
        auto path = remote_path_from_segments(c.segments);
        if (c.path) {
            ASSERT_TRUE(path) << *c.path;
            EXPECT_EQ(*path, *c.path);
        } else {
            // back() on an empty vector is undefined, so the row without segments needs its own
            // label.
            ASSERT_FALSE(path) << (c.segments.empty() ? "(none)" : c.segments.back());
            EXPECT_EQ(path.error().message(), "Invalid remote file");
        }
    }
}

TEST(RemoteNames, SplitParentAndStagingPaths)
{
    EXPECT_EQ(split_parent("a/b/c"), (std::pair<std::string, std::string> { "a/b", "c" }));
    EXPECT_EQ(split_parent("c"), std::nullopt);

    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::string single = upload_staging_path("file.txt");
    // The prefix is 15 characters and a UUID 36, so the name has 51 and substr(15) below is
    // exactly the UUID.
    ASSERT_EQ(single.size(), std::string(".ostrel-upload-").size() + 36);
    EXPECT_EQ(single.rfind(".ostrel-upload-", 0), 0u);
    EXPECT_TRUE(std::regex_match(single.substr(15), uuid)) << single;

    std::string nested = upload_staging_path("a/b/file.txt");
    // rfind with position 0 can match only at the start, so this is a prefix test: the staging
    // file lies in its target's own folder.
    EXPECT_EQ(nested.rfind("a/b/.ostrel-upload-", 0), 0u) << nested;
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i)
        seen.insert(upload_staging_path("x"));
    EXPECT_EQ(seen.size(), 100u) << "every staging name is new";
}

TEST(RemoteVersions, StrongEtagsTimesAndEquality)
{
    struct Case {
        std::string stored;
        std::string etag;
    };
    // A tag that is weak, unquoted, empty or holds a space, a non-ASCII character or an inner
    // quote becomes the empty string rather than an error.
    for (const Case& c : std::vector<Case> { { "\"abc\"", "\"abc\"" }, { "W/\"abc\"", "" }, { "abc", "" },
                                            { "\"\"", "" }, { "\"a c\"", "" }, { "\"é\"", "" }, { "\"a\"b\"", "" },
                                            { "\"!#~\"", "\"!#~\"" } }) {
        ObjectMetadata metadata;
        metadata.etag = c.stored;
        EXPECT_EQ(version_from_metadata(metadata).etag, c.etag) << c.stored;
    }

    ObjectMetadata metadata;
    metadata.content_length = 7;
    EXPECT_EQ(version_from_metadata(metadata).modified, 0) << "no time";
    metadata.modified_seconds = -5;
    // -5 s plus 999 ms is still before 1970, so the result is clamped to 0 instead of going
    // negative.
    metadata.modified_nanoseconds = 999'000'000;
    EXPECT_EQ(version_from_metadata(metadata).modified, 0) << "before 1970";
    metadata.modified_seconds = 0;
    metadata.modified_nanoseconds = 5'000'000;
    EXPECT_EQ(version_from_metadata(metadata).modified, 5);
    metadata.modified_seconds = 1'700'000'000;
    metadata.modified_nanoseconds = 123'999'999;
    // Nanoseconds are cut to whole milliseconds, not rounded: 123'999'999 ns gives 123.
    EXPECT_EQ(version_from_metadata(metadata).modified, 1'700'000'000'123);
    EXPECT_EQ(version_from_metadata(metadata).size, 7u);

    RemoteVersion lower { "\"abc\"", 1, 2, false };
    RemoteVersion upper { "\"ABC\"", 1, 2, false };
    EXPECT_NE(lower, upper) << "tags compare byte for byte";
    // An absent version differs from a present one, and two absent ones are equal.
    EXPECT_NE(std::optional<RemoteVersion>(lower), std::optional<RemoteVersion>());
    EXPECT_EQ(std::optional<RemoteVersion>(), std::optional<RemoteVersion>());
}

} // namespace
