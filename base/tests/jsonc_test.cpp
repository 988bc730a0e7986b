#include <gtest/gtest.h>

#include "base/jsonc.hpp"

namespace {

namespace json = base::json;
namespace jsonc = base::jsonc;

TEST(Jsonc, ReadsCommentsAndTrailingCommasAndDropsByteOrderMarks)
{
    auto doc = jsonc::Document::parse("\xEF\xBB\xBF\xEF\xBB\xBF// top\n{\n  /* a */ \"a\": [1, 2,],\n  \"b\": {\"c\": true,},\n  \"a\": 3,\n}\n")
                   .value();
    EXPECT_TRUE(doc.has_bom());
    EXPECT_EQ(json::write(doc.value(), json::Style::Compact).value(), R"({"a":3,"b":{"c":true}})");
    EXPECT_EQ(doc.text().substr(0, 7), "\xEF\xBB\xBF// t");
}

TEST(Jsonc, ReaderErrorsCarryTheirPlace)
{
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    const Case cases[] = {
        { "{\n  \"a\": 1 /* open", "unterminated block comment at line 2 column 10" },
        { "[1 2]", "expected `,` or `]` at line 1 column 4" },
        { "{\"a\": tru}", "EOF while parsing a value at line 1 column 7" },
        { "{a: 1}", "key must be a string at line 1 column 2" },
        { "{} x", "trailing characters at line 1 column 4" },
        { "", "EOF while parsing a value at line 1 column 1" },
    };
    for (const auto& c : cases) {
        auto r = jsonc::Document::parse(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
}

enum class Op { Set, Remove };

TEST(Jsonc, EditsKeepCommentsLayoutAndOrder)
{
    struct Case {
        std::string_view name;
        std::string_view before;
        Op op;
        std::vector<std::string> path;
        std::string key;
        std::string_view value;
        std::string_view after;
    };
    const Case cases[] = {
        { "append after a trailing comment", "// workspace\n{\n  \"a\": 1 // keep\n}\n", Op::Set, {}, "editor.tabSize", "4",
          "// workspace\n{\n  \"a\": 1, // keep\n  \"editor.tabSize\": 4\n}\n" },
        { "append below the comments of an empty object", "{\n  // team\n}\n", Op::Set, {}, "k", "1",
          "{\n  // team\n  \"k\": 1\n}\n" },
        { "append to an empty object with a comment on its brace line", "{ // c\n}", Op::Set, {}, "k", "1",
          "{ // c\n  \"k\": 1\n}" },
        { "append to the empty starter", "{\n}\n", Op::Set, {}, "k", "true", "{\n  \"k\": true\n}\n" },
        { "append to an inline empty object", "{}", Op::Set, {}, "k", "{\"x\": [1]}",
          "{\n  \"k\": {\n    \"x\": [\n      1\n    ]\n  }\n}" },
        { "append after a trailing comma", "{\n  \"a\": 1,\n}", Op::Set, {}, "b", "2", "{\n  \"a\": 1,\n  \"b\": 2\n}" },
        { "append keeps the file's indentation", "{\n\t\"a\": 1\n}", Op::Set, {}, "b", "[2]",
          "{\n\t\"a\": 1,\n\t\"b\": [\n\t  2\n\t]\n}" },
        { "append inside a one-line object", "{\"a\": 1, \"b\": 2}", Op::Set, {}, "c", "[3]",
          "{\"a\": 1, \"b\": 2, \"c\": [3]}" },
        { "append into a nested object", "{\n  \"[json]\": {\n    \"a\": 1\n  }\n}", Op::Set, { "[json]" }, "b", "2",
          "{\n  \"[json]\": {\n    \"a\": 1,\n    \"b\": 2\n  }\n}" },
        { "replace keeps the comments around", "{\n  /* c */ \"a\": 1, // x\n  \"b\": 2\n}", Op::Set, {}, "a", "[1, 2]",
          "{\n  /* c */ \"a\": [\n    1,\n    2\n  ], // x\n  \"b\": 2\n}" },
        { "replace the last of repeated keys", "{\"a\": 1, \"a\": 2}", Op::Set, {}, "a", "3", "{\"a\": 1, \"a\": 3}" },
        { "remove a middle member", "{\n  \"a\": 1,\n  // about b\n  \"b\": 2, // b\n  \"c\": 3\n}", Op::Remove, {}, "b", "",
          "{\n  \"a\": 1,\n  // about b\n  \"c\": 3\n}" },
        { "remove the last member takes the comma before", "{\n  \"a\": 1, // one\n  \"b\": 2\n}\n", Op::Remove, {}, "b", "",
          "{\n  \"a\": 1 // one\n}\n" },
        { "remove the only member", "{\n  \"a\": 1\n}", Op::Remove, {}, "a", "", "{\n}" },
        { "remove inline first", "{\"a\": 1, \"b\": 2}", Op::Remove, {}, "a", "", "{\"b\": 2}" },
        { "remove inline last", "{\"a\": 1, \"b\": 2}", Op::Remove, {}, "b", "", "{\"a\": 1}" },
        { "remove every repeat", "{\n  \"a\": 1,\n  \"b\": 2,\n  \"a\": 3\n}", Op::Remove, {}, "a", "", "{\n  \"b\": 2\n}" },
        { "windows line ends", "{\r\n  \"a\": 1\r\n}\r\n", Op::Set, {}, "b", "2", "{\r\n  \"a\": 1,\r\n  \"b\": 2\r\n}\r\n" },
        { "remove with windows line ends", "{\r\n  \"a\": 1,\r\n  \"b\": 2\r\n}", Op::Remove, {}, "a", "",
          "{\r\n  \"b\": 2\r\n}" },
    };
    for (const auto& c : cases) {
        auto doc = jsonc::Document::parse(c.before).value();
        if (c.op == Op::Set) {
            auto r = doc.set(c.path, c.key, json::parse(c.value).value());
            ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        } else {
            auto r = doc.remove(c.path, c.key);
            ASSERT_TRUE(r && *r) << c.name;
        }
        EXPECT_EQ(doc.text(), c.after) << c.name;
    }
}

TEST(Jsonc, UnchangedValuesAndMissingMembersLeaveTheTextAlone)
{
    const std::string text = "\xEF\xBB\xBF{\n  // c\n  \"a\": {\"y\": 2, \"x\": 1}  ,\n}";
    auto doc = jsonc::Document::parse(text).value();
    ASSERT_TRUE(doc.set({}, "a", json::parse(R"({"x": 1, "y": 2})").value()));
    EXPECT_EQ(doc.text(), text);
    EXPECT_FALSE(doc.remove({}, "missing").value());
    EXPECT_EQ(doc.text(), text);
    std::vector<std::string> through_scalar { "a", "x" };
    EXPECT_EQ(doc.set(through_scalar, "k", 1).error().message(), "Expected a settings object");
    std::vector<std::string> missing { "nope" };
    EXPECT_FALSE(doc.remove(missing, "k").value());
}

} // namespace
