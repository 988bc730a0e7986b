/*
 * Feeds JSON text to the readers for extension replies, manifests and contributions, and checks
 * the records or the errors that result. Small builders produce the bulky or repetitive JSON, so
 * that a case can sit exactly on a limit or one step past it. Replies go through one large table
 * of texts and expected errors, in which an empty error means the reply is accepted. Viewer
 * contributions take two steps: parsing gives the record, and a separate check validates it and
 * returns a matcher for file names.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "quickjs-host/records.hpp"

namespace {

using namespace quickjs_host;

// The separator goes between pieces only: three of "x" give "x,x,x", and a count of 0 gives an
// empty string.
std::string repeat(std::string_view piece, std::size_t count, std::string_view separator = ",")
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            out += separator;
        out += piece;
    }
    return out;
}

// Wraps from the inside out, so the result has one level more than `depth`: 24 columns around the
// text make 25 levels, the deepest panel accepted below.
std::string nested_columns(std::size_t depth)
{
    std::string out = R"({"type":"text","text":"x"})";
    for (std::size_t i = 0; i < depth; ++i)
        out = fmt::format(R"({{"type":"column","children":[{}]}})", out);
    return out;
}

// The cells per row are given apart from the columns, so that a case can make the two disagree, as
// 32 columns with 31 cells do.
std::string table(std::size_t columns, std::size_t rows, std::size_t cells)
{
    std::string row = "[" + repeat(R"("c")", cells) + "]";
    return fmt::format(R"({{"type":"table","columns":[{}],"rows":[{}]}})", repeat(R"("h")", columns),
                       repeat(row, rows));
}

// `body` follows a comma, so it must hold at least one member; an empty one would leave a trailing
// comma, which is not valid JSON.
std::string listing(std::string_view body)
{
    return fmt::format(R"({{"listing":{{"columns":[{{"label":"Name"}}],"rows":[],{}}}}})", body);
}

// The listing has a single column, so a valid row carries exactly one cell. An empty `row_b` is
// left out together with its comma.
std::string rows(std::string_view row_a, std::string_view row_b = {})
{
    std::string list(row_a);
    if (!row_b.empty())
        list += "," + std::string(row_b);
    return fmt::format(R"({{"listing":{{"columns":[{{"label":"Name"}}],"rows":[{}]}}}})", list);
}

TEST(ExtensionReply, IsCheckedInTheOrderOfItsRules)
{
    struct Case {
        std::string text;
        std::string error; // empty: accepted
    };
    // The euro sign takes three bytes in UTF-8, so 171 of them make 513 bytes. The label limit of
    // 512 therefore counts bytes, not characters.
    const std::string three_byte_171 = repeat("\u20ac", 171, "");
    // Where a text breaks several rules, the expected error tells which is checked first. The
    // 33-column table sent along with an empty listing must report the table, not the clash of
    // panel and listing or the missing columns. Seventeen listing actions sharing one id report
    // the dimensions, not the duplicate. The node limit counts the container: a row with 3999
    // children makes 4000 nodes and passes, one more child fails. Action ids must differ within a
    // row, but two rows may use the same id.
    const Case cases[] = {
        { "{}", "" },
        { R"({"message":"done"})", "" },
        { "{\"panel\":" + nested_columns(24) + "}", "" },
        { "{\"panel\":" + nested_columns(25) + "}", "Panel exceeds UI limits" },
        { R"({"panel":{"type":"row","children":[)" + repeat(R"({"type":"text","text":"x"})", 3999) + "]}}", "" },
        { R"({"panel":{"type":"row","children":[)" + repeat(R"({"type":"text","text":"x"})", 4000) + "]}}",
          "Panel exceeds UI limits" },
        { "{\"panel\":" + table(32, 2000, 32) + "}", "" },
        { "{\"panel\":" + table(33, 1, 33) + "}", "Invalid panel table dimensions" },
        { "{\"panel\":" + table(2, 2001, 2) + "}", "Invalid panel table dimensions" },
        { "{\"panel\":" + table(32, 1, 31) + "}", "Invalid panel table dimensions" },
        { "{\"panel\":" + table(33, 1, 33) + R"(,"listing":{"columns":[],"rows":[]}})",
          "Invalid panel table dimensions" },
        { R"({"panel":{"type":"text","text":"a"},"listing":{"columns":[{"label":"N"}],"rows":[]}})",
          "Return either a panel or a listing" },
        { listing(R"("refreshIntervalMs":250)"), "" },
        { listing(R"("refreshIntervalMs":86400000)"), "" },
        { listing(R"("refreshIntervalMs":249)"), "refreshIntervalMs must be between 250 and 86400000" },
        { listing(R"("refreshIntervalMs":86400001)"), "refreshIntervalMs must be between 250 and 86400000" },
        { listing(R"("refreshIntervalMs":null)"), "" },
        { R"({"listing":{"columns":[],"rows":[]}})", "Invalid virtual panel dimensions or column" },
        { R"({"listing":{"columns":[{"label":"N","width":0}],"rows":[]}})",
          "Invalid virtual panel dimensions or column" },
        { R"({"listing":{"columns":[{"label":")" + repeat("a", 512, "") + R"("}],"rows":[]}})", "" },
        { R"({"listing":{"columns":[{"label":")" + repeat("a", 513, "") + R"("}],"rows":[]}})",
          "Invalid virtual panel dimensions or column" },
        { R"({"listing":{"columns":[{"label":")" + three_byte_171 + R"("}],"rows":[]}})",
          "Invalid virtual panel dimensions or column" },
        { R"({"listing":{"columns":[{"label":"   "}],"rows":[]}})", "Invalid virtual panel dimensions or column" },
        { R"({"listing":{"columns":[{"label":"a\tb"}],"rows":[]}})", "Invalid virtual panel dimensions or column" },
        { R"({"listing":{"columns":[{"label":"a\u007fb"}],"rows":[]}})",
          "Invalid virtual panel dimensions or column" },
        { R"({"listing":{"columns":[{"label":"a\u0085b"}],"rows":[]}})",
          "Invalid virtual panel dimensions or column" },
        { R"({"listing":{"columns":[)" + repeat(R"({"label":"N"})", 33) + R"(],"rows":[]}})",
          "Invalid virtual panel dimensions or column" },
        { listing(R"("actions":[)" + repeat(R"({"id":"a","label":"A"})", 17) + "]"),
          "Invalid virtual panel dimensions or column" },
        { rows(R"({"id":"a","cells":[3.5]})", R"({"id":"b","cells":["3.5"]})"), "" },
        { rows(R"({"id":"a","cells":[1]})", R"({"id":"a","cells":[2]})"), "Invalid or duplicate virtual panel row" },
        { rows(R"({"id":"a","cells":[1,2]})"), "Invalid or duplicate virtual panel row" },
        { rows(R"({"id":"a","cells":[true]})"), "Invalid or duplicate virtual panel row" },
        { rows(R"({"id":"a","cells":[null]})"), "Invalid or duplicate virtual panel row" },
        { rows(R"({"id":"a","cells":[{}]})"), "Invalid or duplicate virtual panel row" },
        { rows(R"({"id":"a","cells":[1],"icon":" "})"),
          "Invalid virtual panel row presentation or duplicate row action" },
        { rows(R"({"id":"a","cells":[1],"actions":[{"id":"x","label":"X"},{"id":"x","label":"Y"}]})"),
          "Invalid virtual panel row presentation or duplicate row action" },
        { rows(R"({"id":"a","cells":[1],"actions":[)" + repeat(R"({"id":"x","label":"X"})", 17) + "]}"),
          "Invalid virtual panel row presentation or duplicate row action" },
        { rows(R"({"id":"a","cells":[1],"actions":[{"id":"x","label":"X"}]})",
               R"({"id":"b","cells":[1],"actions":[{"id":"x","label":"X"}]})"),
          "" },
        { listing(R"("actions":[{"id":"x","label":"X"},{"id":"x","label":"Y"}])"),
          "Invalid or duplicate virtual panel action" },
        { listing(R"("actions":[],"defaultAction":"x")"), "Unknown default virtual panel action" },
        { listing(R"("actions":[{"id":"x","label":"X"}],"defaultAction":"x")"), "" },
        { R"({"panel":{"type":"image"}})", "unknown variant" },
        { R"({"panel":{"text":"x"}})", "missing field `type`" },
    };
    for (const auto& c : cases) {
        auto reply = read_reply(c.text);
        if (c.error.empty()) {
            // Only the first 200 bytes are printed, since some texts hold thousands of nodes. The
            // streamed part is evaluated only on failure, so error() is not called on a good
            // reply.
            EXPECT_TRUE(reply) << c.text.substr(0, 200) << ": " << reply.error().chain();
        } else {
            ASSERT_FALSE(reply) << c.text.substr(0, 200);
            // Searches the whole chain, because the expected words may stand behind other context.
            EXPECT_NE(reply.error().chain().find(c.error), std::string::npos)
                << c.text.substr(0, 200) << ": " << reply.error().chain();
        }
    }
}

TEST(ExtensionReply, ReadsItsRecordsAndRefusesOverlongText)
{
    auto reply = read_reply(R"({"message":"hi","refresh":["p"],"listing":{"description":"d",
        "columns":[{"label":"Name","width":3},{"label":"Size"}],
        "rows":[{"id":"r","cells":["a",5],"fileRef":"f1","actions":[{"id":"open","label":"Open"}]}]}})");
    ASSERT_TRUE(reply) << reply.error().chain();
    EXPECT_EQ(reply->message, "hi");
    EXPECT_EQ(reply->refresh, std::vector<std::string> { "p" });
    ASSERT_TRUE(reply->listing);
    EXPECT_EQ(reply->listing->columns[0].width, 3);
    // The second column gives no width, so this is the default.
    EXPECT_EQ(reply->listing->columns[1].width, 1);
    EXPECT_EQ(reply->listing->rows[0].file_ref, "f1");
    EXPECT_EQ(reply->listing->rows[0].cells[1], 5);

    std::string exact = R"({"message":")";
    // Fills the message so that the whole text meets the limit: the opening takes 12 bytes and the
    // closing quote and brace 2, which leaves the limit minus 14 for the letters.
    exact += std::string(max_result_bytes - exact.size() - 2, 'a') + "\"}";
    ASSERT_EQ(exact.size(), max_result_bytes);
    EXPECT_TRUE(read_reply(exact));
    // A trailing space is still valid JSON, so only the size can be the reason for refusal.
    auto over = read_reply(exact + " ");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "Extension result is too large");
}

TEST(OwnManifest, ReadsTheFiveFieldsAndTheReadersLimits)
{
    // The extra `runtime` key shows that unknown manifest fields do not cause an error.
    auto manifest = parse_manifest(R"({"id":"x.y","name":"X","version":"1","api_version":1,"main":"m.js","runtime":"Node"})");
    ASSERT_TRUE(manifest) << manifest.error().chain();
    EXPECT_EQ(manifest->id, "x.y");
    EXPECT_EQ(manifest->main, "m.js");
    // The version must be a number from 0 up that fits in 32 unsigned bits: 4294967296 is 2 to the
    // power of 32, one too many. Leaving it out or ending on a trailing comma fails too.
    for (const char* bad : { R"({"id":"x","name":"X","version":"1","api_version":-1,"main":"m.js"})",
                             R"({"id":"x","name":"X","version":"1","api_version":4294967296,"main":"m.js"})",
                             R"({"id":"x","name":"X","version":"1","main":"m.js"})",
                             R"({"id":"x","name":"X","version":"1","api_version":1,"main":"m.js",})" }) {
        EXPECT_FALSE(parse_manifest(bad)) << bad;
    }
}

TEST(ViewerContribution, AcceptsMediaPatternsWithinTheirLimits)
{
    // A null viewer reads the same as an absent one, and a missing `panel` reads as false.
    auto contributions = parse_contributions(
        R"([{"id":"a","title":"A"},{"id":"b","title":"B","panel":true,"viewer":null},
            {"id":"v","title":"V","viewer":{"renderer":"media","patterns":["*.{png,jpg}"]}}])");
    ASSERT_TRUE(contributions) << contributions.error().chain();
    EXPECT_FALSE((*contributions)[0].panel);
    EXPECT_FALSE((*contributions)[1].viewer);
    ASSERT_TRUE((*contributions)[2].viewer);
    EXPECT_EQ((*contributions)[2].viewer->priority, 0);
    auto matcher = check_viewer(*(*contributions)[2].viewer);
    ASSERT_TRUE(matcher);
    EXPECT_TRUE(matcher->matches("a.jpg"));
    EXPECT_FALSE(matcher->matches("a.gif"));

    struct Case {
        ViewerContribution viewer;
        const char* error;
    };
    // The counts and lengths are one past what is allowed: 129 patterns, or one of 257 characters.
    // Patterns with either kind of slash are refused. A null error means that the message must
    // differ from the general one.
    const Case cases[] = {
        { { "text", { "*.png" } }, "Invalid native viewer contribution" },
        { { "media", {} }, "Invalid native viewer contribution" },
        { { "media", std::vector<std::string>(129, "*.png") }, "Invalid native viewer contribution" },
        { { "media", { "" } }, "Invalid native viewer contribution" },
        { { "media", { std::string(257, 'a') } }, "Invalid native viewer contribution" },
        { { "media", { "a/b" } }, "Invalid native viewer contribution" },
        { { "media", { "a\\b" } }, "Invalid native viewer contribution" },
        { { "media", { "*.{png" } }, nullptr }, // the glob compiler's own message
    };
    for (const auto& c : cases) {
        auto checked = check_viewer(c.viewer);
        ASSERT_FALSE(checked) << c.viewer.renderer;
        if (c.error)
            EXPECT_EQ(checked.error().message(), c.error);
        else
            EXPECT_NE(checked.error().message(), "Invalid native viewer contribution");
    }
    // Matching respects case, so a pattern has to name each spelling it wants.
    auto upper = check_viewer({ "media", { "*.PNG" } });
    ASSERT_TRUE(upper);
    EXPECT_FALSE(upper->matches("x.png"));
    // 2147483648 is one more than a signed 32-bit integer holds, so parsing itself fails, before
    // any viewer check.
    EXPECT_FALSE(parse_contributions(
        R"([{"id":"v","title":"V","viewer":{"renderer":"media","patterns":["*"],"priority":2147483648}}])"));
}

} // namespace
