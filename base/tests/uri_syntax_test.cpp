/*
 * Checks URI references against a table of texts and exact error messages, byte index included,
 * and shows that is_uri is stricter than the reference check.
 */
#include <gtest/gtest.h>

#include "base/uri_syntax.hpp"

namespace {

TEST(UriSyntax, ReferencesAreAbsoluteOrRelativeWithTheFirstFlawNamed)
{
    struct Case {
        const char* text;
        const char* error; // empty: reads
    } cases[] = {
        { "file:///a/b.ts", "" },
        { "untitled:Untitled-1", "" },
        { "relative/path", "" },
        { "../up?q#f", "" },
        { "", "" },
        { "https://example.com/a%20b", "" },
        { "file:///a b", "invalid URI `file:///a b`: unexpected character at index 9" },
        { "file:///a%2", "invalid URI `file:///a%2`: invalid percent-encoded octet at index 9" },
        { "file:///a%zz", "invalid URI `file:///a%zz`: invalid percent-encoded octet at index 9" },
        { "1abc:x", "invalid URI `1abc:x`: unexpected character at index 0" },
        { ":x", "invalid URI `:x`: unexpected character at index 0" },
    };
    // A passed check is turned into the empty string, so one comparison covers both outcomes and a
    // refusal must match word for word.
    for (const auto& c : cases) {
        auto checked = base::check_uri_reference(c.text);
        EXPECT_EQ(checked ? std::string() : checked.error().message(), c.error) << c.text;
    }
    // The table accepts this text as a reference, but without a scheme it is no absolute URI.
    EXPECT_FALSE(base::is_uri("relative/path"));
    EXPECT_TRUE(base::is_uri("file:///a"));
}

} // namespace
