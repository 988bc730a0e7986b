/*
 * Checks the tolerant JSON reader by parsing a loose text and comparing the result with the strict
 * parse of its plain equivalent. Broken texts must fail with fixed messages, and two further
 * checks cover the nesting limit and input without a value.
 */
#include "base/json_relaxed.hpp"

#include <gtest/gtest.h>

namespace base::json {
namespace {

TEST(RelaxedJson, EveryRelaxationReadsToTheSameValueAsStrictJson)
{
    struct Case {
        const char* text;
        const char* strict;
    };
    // Commas may be missing between items or trail after the last one, and byte order marks at the
    // start are skipped, even two. 0x1F reads as 31, and the escapes d83d and de00 join into one
    // four-byte character.
    const Case cases[] = {
        { "// a comment\n{ /* inline */ \"a\": 1, }", R"({"a":1})" },
        { "{ a: 1 b: 2 }", R"({"a":1,"b":2})" },
        { "{ 'single': 'q\\'s' }", R"({"single":"q's"})" },
        { "[0x1F, +3, .5, 5., -2, 1e2,]", "[31,3,0.5,5.0,-2,100.0]" },
        { "\xEF\xBB\xBF\xEF\xBB\xBF[\"\\u00e9\\ud83d\\ude00\"]", "[\"\xC3\xA9\xF0\x9F\x98\x80\"]" },
        { "[1 2 3]", "[1,2,3]" },
        { "{\"$schema\": null, ok: true}", R"({"$schema":null,"ok":true})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto node = parse_relaxed(c.text);
        ASSERT_TRUE(node) << node.error().chain();
        EXPECT_EQ(to_value(*node), Value::parse(c.strict));
    }
    // Repeated keys stay visible to the records that refuse them.
    auto repeated = parse_relaxed("{a: 1, a: 2}");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->members.size(), 2u);
}

TEST(RelaxedJson, BrokenTextsFailWithTheirMessages)
{
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        { "", "unexpected end of input" },
        { "  // only a comment\n", "unexpected end of input" },
        { "{} {}", "Text cannot contain more than one JSON value" },
        { "{ \"a\": 1", "Unterminated object" },
        { "}", "Unexpected close brace" },
        { "[1, }", "Unexpected close brace" },
        { "[Infinity]", "Number is out of range" },
        { "{a: -NaN}", "Number is out of range" },
        { "[1e999]", "Number is out of range" },
        { std::string(513, '[') + std::string(513, ']'), "Maximum nesting depth exceeded" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        // The trace above is cut to 20 characters because the nesting case is 1026 long.
        auto node = parse_relaxed(c.text);
        ASSERT_FALSE(node);
        EXPECT_EQ(node.error().message(), c.message);
    }
    // 512 levels are the most accepted; the table holds the first refused depth, 513.
    EXPECT_TRUE(parse_relaxed(std::string(512, '[') + std::string(512, ']')));
    // With true as second argument, a text holding only comments gives null instead of "unexpected
    // end of input".
    auto empty = parse_relaxed("/* nothing */", true);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->is_null());
}

} // namespace
} // namespace base::json
