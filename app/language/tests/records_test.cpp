/*
 * Checks how diagnostics and commands are read from JSON and written back. A table compares inputs
 * with the exact error texts, then round trips show that a written record reads back as an equal
 * one and that the server's own `data` passes through unchanged. The last test covers members that
 * are absent or null, which leave no trace in the output.
 */
#include <gtest/gtest.h>

#include "app/language/records.hpp"

namespace {

using namespace app::language;

// Reduces a read to "ok" or its error message, so that one string comparison covers both success
// and failure.
std::string outcome(const char* text)
{
    auto read = read_record<Diagnostic>(Json::parse(text));
    return read ? "ok" : read.error().message();
}

TEST(Records, DiagnosticsReadWithTheSharedReadersTexts)
{
    struct Case {
        const char* json;
        const char* outcome;
    } cases[] = {
        { R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"message":"m","extra":[1]})", "ok" },
        { R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"message":"m","severity":null,"code":null,"data":null})", "ok" },
        { R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}}})", "missing field `message`" },
        { R"({"range":{"start":{"character":1},"end":{"line":0,"character":2}},"message":"m"})", "missing field `line`" },
        { R"({"range":{"start":{"line":-1,"character":1},"end":{"line":0,"character":2}},"message":"m"})", "invalid value: integer `-1`, expected u32" },
        { R"({"range":{"start":{"line":1.5,"character":1},"end":{"line":0,"character":2}},"message":"m"})", "invalid type: floating point `1.5`, expected u32" },
        { R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"message":"m","code":1.5})", "data did not match any variant of untagged enum NumberOrString" },
        { R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"message":"m","code":4294967296})", "data did not match any variant of untagged enum NumberOrString" },
        { R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"message":"m","severity":2.0})", "invalid type: floating point `2.0`, expected i32" },
        { R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"message":"m","severity":3000000000})", "invalid value: integer `3000000000`, expected i32" },
        { R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"message":7})", "invalid type: integer `7`, expected a string" },
        { R"("text")", "invalid type: string \"text\", expected struct Diagnostic" },
        { R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"message":"m","codeDescription":{}})", "missing field `href`" },
        // the array form of a record: its members by position
        { R"({"range":[[0,1],[0,2]],"message":"m"})", "ok" },
        { R"({"range":[[0,1]],"message":"m"})", "invalid length 1, expected struct Range with 2 elements" },
        { R"({"range":[[0],[0,2]],"message":"m"})", "invalid length 1, expected struct Position with 2 elements" },
        { R"({"range":[[0,1,2],[0,2]],"message":"m"})", "invalid length 3, expected fewer elements in array" },
        { R"([[[0,1],[0,2]],null,null,null,null,"m",null,null])", "invalid length 8, expected struct Diagnostic with 9 elements" },
        { R"([[[0,1],[0,2]],null,null,null,null,"m",null,null,null])", "ok" },
        { R"([[[0,1],[0,2]],null,null,null,null,"m",null,null,null,null])", "invalid length 10, expected fewer elements in array" },
        { R"({"range":[[0,1],[0,2]],"message":"m","codeDescription":{"href":"https://a b"}})", "invalid URI `https://a b`: unexpected character at index 9" },
        { R"({"range":[[0,1],[0,2]],"message":"m","relatedInformation":[{"location":{"uri":"file:///a%zz","range":[[0,0],[0,0]]},"message":"x"}]})", "invalid URI `file:///a%zz`: invalid percent-encoded octet at index 9" },
        { R"({"range":{"start":{"line":0,"line":1,"character":1},"end":{"line":0,"character":2}},"message":"m"})", "ok" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.json), c.outcome) << c.json;
}

TEST(Records, ADiagnosticWritesBackWhatItRead)
{
    // The severity -2, a code made of digits and nested data with a null and a float are values
    // that a careless conversion would change.
    const char* text = R"({"range":{"start":{"line":3,"character":4},"end":{"line":3,"character":9}},"severity":-2,
        "code":"42","source":"ts","message":"m","tags":[1],
        "relatedInformation":[{"location":{"uri":"file:///a","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}}},"message":"here"}],
        "data":{"z":1,"a":[2.0,3],"m":{"y":null,"b":true}}})";
    auto diagnostic = read_record<Diagnostic>(Json::parse(text));
    ASSERT_TRUE(diagnostic) << diagnostic.error().message();
    // The protocol defines severities 1 to 4, but other integers are kept as they came and not
    // clamped or refused.
    EXPECT_EQ(diagnostic->severity, -2);
    ASSERT_TRUE(diagnostic->code);
    EXPECT_EQ(std::get<std::string>(*diagnostic->code), "42") << "a code of digits stays a text";
    Json written = to_json(*diagnostic);
    // The server gets its own data back byte for byte, member order and float kept.
    EXPECT_EQ(written["data"].dump(), R"({"z":1,"a":[2.0,3],"m":{"y":null,"b":true}})");
    // The records are compared, not the texts, because the input's spacing and member order need
    // not survive.
    auto again = read_record<Diagnostic>(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *diagnostic);

    // The same digits without quotes take the integer alternative and are written without quotes
    // again, so the two kinds of code never mix.
    auto numeric = read_record<Diagnostic>(Json::parse(R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"message":"m","code":42})"));
    ASSERT_TRUE(numeric);
    EXPECT_EQ(std::get<std::int32_t>(*numeric->code), 42);
    EXPECT_EQ(to_json(*numeric)["code"].dump(), "42");
    // Data that was not sent stays out of the output and does not turn into a null.
    EXPECT_FALSE(to_json(*numeric).contains("data"));
}

TEST(Records, WritingLeavesOutWhatIsNone)
{
    // The explicit nulls are treated like missing members and vanish. The range was read by
    // position and is still written as an object.
    auto bare = read_record<Diagnostic>(Json::parse(R"({"range":[[0,1],[0,2]],"message":"m","severity":null,"code":null,"data":null})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(to_json(*bare).dump(), R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"message":"m"})");
    auto command = read_record<Command>(Json::parse(R"({"title":"Fix","command":"fix.it"})"));
    ASSERT_TRUE(command);
    EXPECT_EQ(to_json(*command).dump(), R"({"title":"Fix","command":"fix.it"})");
    // The array form puts the arguments third. Their contents are opaque, so b stays before a,
    // whereas the command above has no arguments and writes no empty list.
    auto with_arguments = read_record<Command>(Json::parse(R"(["Fix","fix.it",[{"b":1,"a":2}]])"));
    ASSERT_TRUE(with_arguments);
    EXPECT_EQ(to_json(*with_arguments).dump(), R"({"title":"Fix","command":"fix.it","arguments":[{"b":1,"a":2}]})");
}

} // namespace
