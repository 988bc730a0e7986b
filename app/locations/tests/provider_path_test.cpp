/*
 * Fixes the behaviour of provider paths with tables of input text and expected outcome, down to
 * the exact error messages. Parsing is covered first, then the stricter field reader built on it,
 * then joining and child names. Rows print their text on most failures, which tells which one
 * broke.
 */
#include <gtest/gtest.h>

#include "app/locations/provider_path.hpp"

using namespace app::locations;

TEST(ProviderPath, ParseTable)
{
    // A row has either an error or an expected path; the defaults let error rows leave out the
    // rest.
    struct Row {
        const char* text;
        const char* error; // nullptr: parses (or is not a URI when scheme is empty)
        const char* scheme { "" };
        std::vector<std::string> components {};
    };
    const Row rows[] = {
        { "ftp://host/a%20b", nullptr, "ftp", { "host", "a b" } },
        { "FTP://host/", nullptr, "ftp", { "host" } },
        { "s3://", nullptr, "s3", {} },
        { "ftp://host/a?b", "Encode special characters in filesystem locations" },
        { "ftp://user@host", "Encode special characters in filesystem locations" },
        { "ftp://host/../x", "Invalid filesystem path component" },
        { "ftp://host//x", "Invalid filesystem path component" },
        { "ftp://host/%2F", "Invalid filesystem path component" },
        { "1ftp://host", "Invalid filesystem protocol" },
        { "ftp://host/%FF", "invalid utf-8 sequence in percent-encoded filesystem path" },
        { "/local/path", nullptr, "" },
        { "./rel://x", nullptr, "" },
    };
    for (const auto& row : rows) {
        auto parsed = ProviderPath::parse(row.text);
        if (row.error) {
            // An assertion, because the error is read right after it.
            ASSERT_FALSE(parsed) << row.text;
            EXPECT_EQ(parsed.error().message(), row.error) << row.text;
            continue;
        }
        ASSERT_TRUE(parsed) << row.text << ": " << parsed.error().message();
        // An empty scheme marks a row whose text is no provider URI: the result holds no error,
        // and the optional inside it is empty.
        if (std::string(row.scheme).empty()) {
            EXPECT_FALSE(*parsed) << row.text;
            continue;
        }
        ASSERT_TRUE(*parsed) << row.text;
        EXPECT_EQ((*parsed)->scheme, row.scheme);
        EXPECT_EQ((*parsed)->components, row.components);
    }
    // The component is held as "a b" and gets its "%20" back when printed.
    EXPECT_EQ((*ProviderPath::parse("ftp://host/a%20b"))->to_uri(), "ftp://host/a%20b");
    // Hosts get the URI form with an empty authority.
    EXPECT_EQ((*ProviderPath::parse("docs://a%20b/x:y~z"))->host_uri(), "docs:/a%20b/x:y~z");
    // The root has no components, so nothing follows the slash.
    EXPECT_EQ((*ProviderPath::parse("docs://"))->host_uri(), "docs:/");
}

TEST(ProviderPath, AUriFieldMustHoldAProviderPath)
{
    auto path = read_provider_uri_field("sftp://host/dir");
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(path->to_uri(), "sftp://host/dir");
    // The first two texts are no URIs, which `parse` accepts with an empty result and the field
    // reader turns into an error. The other three messages come from the parser unchanged.
    const std::pair<const char*, const char*> failures[] = {
        { "/home/u/file.txt", "Expected a filesystem protocol URI" },
        { "no scheme", "Expected a filesystem protocol URI" },
        { "1ftp://host", "Invalid filesystem protocol" },
        { "ftp://host/a?b", "Encode special characters in filesystem locations" },
        { "ftp://host/../x", "Invalid filesystem path component" },
    };
    for (const auto& [text, message] : failures) {
        auto read = read_provider_uri_field(text);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().message(), message) << text;
    }
}

// A typed relative path is resolved segment by segment as parsing reads them: decoded, with
// ".." stopping at the root and "." kept in place; an empty segment or a decoded slash fails.
TEST(ProviderPath, RelativePathsAndChildNames)
{
    // One component deep, so a single ".." reaches the root.
    const ProviderPath one { "docs", { "a" } };
    struct Row {
        const char* relative;
        const char* error;
        std::vector<std::string> components {};
    };
    // In "../../.." the first step removes "a" and the other two do nothing. "100%" keeps its
    // sign, as no hex digits follow it. "%2e%2e" is refused as a name instead of going up.
    const Row rows[] = {
        { "../../..", nullptr, {} },
        { "sub/", nullptr, { "a", "sub" } },
        { "./b%20c/../d", nullptr, { "a", "d" } },
        { "100%", nullptr, { "a", "100%" } },
        { "", nullptr, { "a" } },
        { "x//y", "Invalid filesystem path component" },
        { "x%2Fy", "Invalid filesystem path component" },
        { "%2e%2e", "Invalid filesystem path component" },
        { "%FF", "invalid utf-8 sequence in percent-encoded filesystem path" },
    };
    for (const Row& row : rows) {
        // Joining works on a copy, so `one` starts from {"a"} again for the next row.
        auto joined = one.join_relative(row.relative);
        if (row.error) {
            ASSERT_FALSE(joined) << row.relative;
            EXPECT_EQ(joined.error().message(), row.error) << row.relative;
        } else {
            ASSERT_TRUE(joined) << row.relative << ": " << joined.error().message();
            EXPECT_EQ(joined->scheme, "docs");
            EXPECT_EQ(joined->components, row.components) << row.relative;
        }
    }
    // A child name may hold a space as it stands; nothing is decoded.
    EXPECT_EQ(one.child("b c")->components, (std::vector<std::string> { "a", "b c" }));
    // The last name ends in U+0085, a control character that takes two bytes in UTF-8.
    for (const char* name : { "", ".", "..", "a/b", "a\xC2\x85" }) {
        auto child = one.child(name);
        ASSERT_FALSE(child) << name;
        // The name is repeated as given, so for the empty one the message ends after the colon and
        // space.
        EXPECT_EQ(child.error().message(), std::string("Invalid remote filename: ") + name);
    }
}
