/*
 * Tests the strict JSON reader and writer, and the decoding of records built on them. Reader
 * errors are compared as whole texts with their line and column, while writer tests fix the exact
 * output and what it refuses. Sample and Shade, with their decode functions, stand for a stored
 * record: json::read parses a text and hands its root node to decode, which reads the fields one
 * after another and stops at the first error.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"

namespace {

namespace json = base::json;

// A text that parses gives "<parsed>", which matches no expected error, so a case wrongly accepted
// shows up as a readable mismatch.
std::string error_of(std::string_view text)
{
    auto r = json::parse(text);
    return r ? std::string("<parsed>") : r.error().message();
}

TEST(JsonReader, SyntaxErrorsNameTheirPlace)
{
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Lines and columns count from 1. When the text ends too early, the column is one past its
    // last character: "tru" fails at column 4. A comment, a trailing comma or a byte order mark is
    // an error here.
    const Case cases[] = {
        { "", "EOF while parsing a value at line 1 column 1" },
        { "\xEF\xBB\xBF{}", "expected value at line 1 column 1" },
        { "{}\n x", "trailing characters at line 2 column 2" },
        { "{\"a\": 1,}", "trailing comma at line 1 column 9" },
        { "[1,\n  2,]", "trailing comma at line 2 column 5" },
        { "{\n  // note\n  \"a\": 1\n}", "key must be a string at line 2 column 3" },
        { "{\"a\" 1}", "expected `:` at line 1 column 6" },
        { "{\"a\": 1 \"b\": 2}", "expected `,` or `}` at line 1 column 9" },
        { "[1 2]", "expected `,` or `]` at line 1 column 4" },
        { "[01]", "invalid number at line 1 column 3" },
        { "[1.]", "invalid number at line 1 column 4" },
        { "[-]", "invalid number at line 1 column 3" },
        { "1e999", "number out of range at line 1 column 1" },
        { "tru", "EOF while parsing a value at line 1 column 4" },
        { "nul1", "expected ident at line 1 column 4" },
        { "\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3" },
        { "\"\\x\"", "invalid escape at line 1 column 3" },
        { "\"\\ud800\"", "unexpected end of hex escape at line 1 column 8" },
        { "\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 8" },
        { "\"a\xff\"", "invalid unicode code point at line 1 column 3" },
        { "{\"a\": [1, 2", "EOF while parsing a list at line 1 column 12" },
        { "{\"a\": 1", "EOF while parsing an object at line 1 column 8" },
        { "\"abc", "EOF while parsing a string at line 1 column 5" },
        { "{} // trailing", "trailing characters at line 1 column 4" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(JsonReader, NestingStopsAfter128Levels)
{
    std::string ok = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(json::parse(ok));
    std::string deep = std::string(129, '[') + std::string(129, ']');
    // The position is that of the bracket that goes one level too deep, the 129th character.
    EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 129");
}

TEST(JsonWriter, RefusesWhatTheReaderCouldNotTakeBack)
{
    json::Value ok = json::Value::array();
    // ok starts as one empty array and is wrapped 127 times, which makes 128 levels, the most the
    // reader accepts.
    for (int i = 1; i < 128; ++i)
        ok = json::Value::array({ ok });
    auto written = json::write(ok);
    ASSERT_TRUE(written);
    EXPECT_TRUE(json::parse(*written));

    // The object around it is level 129. The limit counts objects and arrays alike.
    json::Value deep = json::Value::object({ { "k", ok } });
    auto refused = json::write(deep, json::Style::Compact);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Cannot save a value nested more than 128 levels deep");
}

TEST(JsonReader, KeepsIntegersApartFromFloatsAndDecodesEscapes)
{
    // u is the largest 64-bit unsigned value and i the smallest signed one. big is one more than
    // u, fits no integer type and so becomes a float.
    auto v = json::parse(R"({"u": 18446744073709551615, "i": -9223372036854775808, "f": 3.0, "big": 18446744073709551616,
        "z": -0, "tiny": 1e-400, "s": "\u00e9\ud83d\ude00\n\/"})")
                 .value();
    EXPECT_TRUE(v["u"].is_number_unsigned());
    EXPECT_EQ(v["u"].get<std::uint64_t>(), 18446744073709551615ull);
    EXPECT_TRUE(v["i"].is_number_integer() && !v["i"].is_number_unsigned());
    EXPECT_EQ(v["i"].get<std::int64_t>(), INT64_MIN);
    EXPECT_TRUE(v["f"].is_number_float());
    EXPECT_TRUE(v["big"].is_number_float());
    // An integer cannot hold a negative zero, so -0 is read as a float. The sign bit is tested
    // because -0.0 compares equal to 0.0.
    EXPECT_TRUE(v["z"].is_number_float() && std::signbit(v["z"].get<double>()));
    // A number too small for a double becomes zero, while one too large, such as 1e999, is an
    // error.
    EXPECT_EQ(v["tiny"].get<double>(), 0.0);
    EXPECT_EQ(v["s"].get<std::string>(), "\xC3\xA9\xF0\x9F\x98\x80\n/");
}

TEST(JsonReader, RepeatedKeysInGenericValuesKeepTheFirstPlaceAndTheLastValue)
{
    auto v = json::parse(R"({"b": 1, "a": 2, "b": 3})").value();
    // "b" keeps its place before "a" but takes the later value 3.
    EXPECT_EQ(json::write(v, json::Style::Compact).value(), R"({"b":3,"a":2})");
    auto node = json::parse_document("{\n  \"k\": 1,\n  \"k\": 2\n}").value();
    ASSERT_EQ(node.members.size(), 2u);
    EXPECT_EQ(node.members[1].at, (json::Location { 3, 3 }));
}

TEST(JsonWriter, PrettyFormIsFixed)
{
    auto v = json::parse(R"({"a":{},"b":[],"c":[1,{"d":null}],"e":"x\"\\\u0001\u007f","f":-1,"g":true})").value();
    EXPECT_EQ(json::write(v).value(), "{\n"
                                      "  \"a\": {},\n"
                                      "  \"b\": [],\n"
                                      "  \"c\": [\n"
                                      "    1,\n"
                                      "    {\n"
                                      "      \"d\": null\n"
                                      "    }\n"
                                      "  ],\n"
                                      "  \"e\": \"x\\\"\\\\\\u0001\x7f\",\n"
                                      "  \"f\": -1,\n"
                                      "  \"g\": true\n"
                                      "}");
    EXPECT_EQ(json::write(json::Value::object()).value(), "{}");
}

TEST(JsonWriter, RefusesInvalidUtf8)
{
    json::Value v = json::Value::object();
    // The byte ff occurs in no valid UTF-8 text, yet a Linux file name may contain it. Writing
    // must then return an error.
    v["p"] = std::string("/home/\xff");
    EXPECT_FALSE(json::write(v));
}

TEST(JsonWriter, FloatsUseTheShortestTextThatReadsBack)
{
    struct Case {
        float value;
        std::string_view text;
    };
    // The text must be the shortest for a float, not for the double it widens to: 0.1f widened is
    // about 0.10000000149, but has to be written as 0.1.
    const Case f32_cases[] = {
        { 13.0f, "13.0" }, { 0.5f, "0.5" }, { 240.0f, "240.0" }, { 0.1f, "0.1" }, { 1e-7f, "1e-7" },
        { 1.5e20f, "1.5e20" }, { 0.0f, "0.0" }, { -2.25f, "-2.25" }, { 16777216.0f, "16777216.0" },
    };
    for (const auto& c : f32_cases) {
        EXPECT_EQ(json::format_f32(c.value), c.text);
        EXPECT_EQ(json::write(json::from_f32(c.value)).value(), c.text);
    }
    EXPECT_EQ(json::format_float(0.1), "0.1");
    // These four lines pin where the notation changes: 1e15 and 0.00001 are written out, 1e16 and
    // 1e-6 take an exponent.
    EXPECT_EQ(json::format_float(1e16), "1e16");
    EXPECT_EQ(json::format_float(1e15), "1000000000000000.0");
    EXPECT_EQ(json::format_float(0.00001), "0.00001");
    EXPECT_EQ(json::format_float(0.000001), "1e-6");
    // JSON has no form for NaN, so null takes its place.
    EXPECT_EQ(json::write(json::Value(std::nan(""))).value(), "null");
}

TEST(JsonEqual, IgnoresMemberOrderButNotNumberKinds)
{
    auto a = json::parse(R"({"x": 1, "y": [1, 2]})").value();
    auto b = json::parse(R"({"y": [1, 2], "x": 1})").value();
    EXPECT_TRUE(json::equal(a, b));
    // 1 and 1.0 differ because one is an integer and the other a float, whereas signed and
    // unsigned 3 below are both integers and equal.
    EXPECT_FALSE(json::equal(json::parse("1").value(), json::parse("1.0").value()));
    EXPECT_TRUE(json::equal(json::Value(std::int64_t(3)), json::Value(std::uint64_t(3))));
    // Everything in the first object is also in the second, so a comparison that only walks the
    // first would wrongly call them equal.
    EXPECT_FALSE(json::equal(json::parse(R"({"x": 1})").value(), json::parse(R"({"x": 1, "y": 2})").value()));
}

// A small record in the shape every stored format uses.
enum class Shade { Light, Dark };
// The names follow the order of the enumerators; decode_enum is given no other link between text
// and value. Error messages list them in this order too.
constexpr std::string_view shade_names[] = { "light", "dark" };

// A field absent from the text keeps the initial value given here, so count stays 7. Only name is
// required.
struct Sample {
    std::string name;
    std::uint32_t count { 7 };
    std::optional<float> scale;
    Shade shade { Shade::Light };
    std::map<std::string, std::uint64_t> sizes;
};

// The reader finds the decode functions through the type of their argument, so they must stay in
// the same namespace as Shade and Sample.
base::Result<void> decode(const json::Node& node, Shade& out) { return json::decode_enum(node, out, shade_names); }

base::Result<void> decode(const json::Node& node, Sample& out)
{
    // Fails unless the node is an object; the name given here appears in that message as "struct
    // Sample".
    auto r = TRY(json::ObjectReader::open(node, "Sample"));
    TRY(r.required("name", out.name));
    TRY(r.field("count", out.count));
    TRY(r.field("scale", out.scale));
    TRY(r.field("shade", out.shade));
    // "size_map" is a second accepted name for the same field. A text with both names is refused
    // as a duplicate of `sizes`.
    TRY(r.field("sizes", out.sizes, "size_map"));
    return {};
}

TEST(JsonRecords, DecodeWithDefaultsAndMapsThatKeepTheLastValue)
{
    // The unknown member "extra" is ignored and the integer 2 is accepted for a float. A repeated
    // key within a map keeps its last value, unlike a repeated field of the record, which is an
    // error.
    auto s = json::read<Sample>(R"({"name": "n", "extra": [1], "sizes": {"b": 1, "a": 2, "b": 3}, "scale": 2})").value();
    EXPECT_EQ(s.name, "n");
    EXPECT_EQ(s.count, 7u);
    EXPECT_EQ(s.scale, 2.0f);
    EXPECT_EQ(s.sizes, (std::map<std::string, std::uint64_t> { { "a", 2 }, { "b", 3 } }));
    // null counts as no value for an optional field; for name it is an error.
    auto nulls = json::read<Sample>(R"({"name": "n", "scale": null})").value();
    EXPECT_FALSE(nulls.scale);
}

TEST(JsonRecords, ErrorTexts)
{
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // A bad value is reported where it starts, a repeated field at its second key, and a missing
    // field at the start of the object. 4294967296 is 2^32, one more than a u32 holds, and 1e39
    // lies beyond the largest float, about 3.4e38.
    const Case cases[] = {
        { R"({"count": 1})", "missing field `name` at line 1 column 1" },
        { "{\"name\": \"a\",\n \"name\": \"b\"}", "duplicate field `name` at line 2 column 2" },
        { R"({"name": "a", "sizes": {}, "size_map": {}})", "duplicate field `sizes` at line 1 column 28" },
        { R"({"name": "a", "shade": "grey"})", "unknown variant `grey`, expected one of `light`, `dark` at line 1 column 24" },
        { R"({"name": "a", "count": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 24" },
        { R"({"name": "a", "count": 1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 24" },
        { R"({"name": "a", "count": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 24" },
        { R"({"name": null})", "invalid type: null, expected a string at line 1 column 10" },
        { R"([])", "invalid type: sequence, expected struct Sample at line 1 column 1" },
        { R"({"name": "a", "sizes": []})", "invalid type: sequence, expected a map at line 1 column 24" },
        // Sizes and alphas never take infinity: one that overflows a float is refused.
        { R"({"name": "a", "scale": 1e300})", "invalid value: floating point `1e300`, expected a finite f32 at line 1 column 24" },
        { R"({"name": "a", "scale": -1e39})", "invalid value: floating point `-1e39`, expected a finite f32 at line 1 column 24" },
    };
    for (const auto& c : cases) {
        auto r = json::read<Sample>(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message(), c.error);
    }
}

} // namespace
