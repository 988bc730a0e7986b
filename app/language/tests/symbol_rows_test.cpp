/*
 * Checks how symbol lists from a language server become one uniform kind of row, and how those
 * rows are read back. Standard document and workspace symbols are first converted to row JSON,
 * then read_symbol_rows parses that JSON into SymbolRow values. The same reader also takes rows
 * that arrive in either of two encodings. The last test sends both requests through a real
 * connection to the fake server to show the conversion in place.
 */
#include "app/language/symbol_rows.hpp"

#include <gtest/gtest.h>

#include "app/language/tests/client_harness.hpp"
#include "base/file_uri.hpp"

namespace {

using namespace app::language;
using namespace app::language::testing;
using namespace std::chrono_literals;

std::string uri_in(const ClientHarness& h, const char* name) { return *base::path_to_file_uri(h.dir / name); }

// Both ends lie on the same line, from character a to character b.
Json range(int line, int a, int b)
{
    return Json { { "start", { { "line", line }, { "character", a } } }, { "end", { { "line", line }, { "character", b } } } };
}

// The five array values stand in the order name, container, uri, position, resolve. In object form
// the keys decide, and an unknown one such as "kind" is passed over. Position and resolve may be
// null, but the uri is required and must be absolute.
TEST(SymbolRows, RepliesReadAsObjectsOrFiveValueArraysAndAnythingElseFailsTheWholeReply)
{
    struct Case {
        // A case expects either rows or, if rows is empty, an error that contains the given text.
        // An empty vector is therefore a success with no symbols, which differs from nullopt.
        const char* name;
        Json reply;
        std::optional<std::vector<SymbolRow>> rows;
        std::string error;
    };
    const std::string uri = "file:///w/a.ts";
    std::vector<Case> cases {
        { "object with every key", Json::array({ { { "name", "run" }, { "container", "Job" }, { "uri", uri },
                                                   { "position", { { "line", 2 }, { "character", 4 } } }, { "resolve", nullptr }, { "kind", 12 } } }),
            std::vector<SymbolRow> { { "run", "Job", uri, ProtocolPosition { 2, 4 }, std::nullopt } }, "" },
        { "array form, resolve only", Json::array({ Json::array({ "lazy", nullptr, uri, nullptr, 7 }) }),
            std::vector<SymbolRow> { { "lazy", std::nullopt, uri, std::nullopt, 7u } }, "" },
        { "empty array", Json::array(), std::vector<SymbolRow> {}, "" },
        { "an object instead of an array", Json { { "name", "x" } }, std::nullopt, "invalid type: map, expected a sequence" },
        { "array of four values", Json::array({ Json::array({ "x", nullptr, uri, nullptr }) }), std::nullopt, "invalid length" },
        { "array of six values", Json::array({ Json::array({ "x", nullptr, uri, nullptr, nullptr, 1 }) }), std::nullopt, "invalid length" },
        { "missing uri", Json::array({ { { "name", "x" } } }), std::nullopt, "missing field `uri`" },
        { "relative uri", Json::array({ { { "name", "x" }, { "uri", "a.ts" } } }), std::nullopt, "not an absolute URI" },
        { "name of the wrong type", Json::array({ { { "name", 3 }, { "uri", uri } } }), std::nullopt, "invalid type" },
    };
    for (const auto& c : cases) {
        auto rows = read_symbol_rows(c.reply);
        if (c.rows) {
            ASSERT_TRUE(rows) << c.name << ": " << rows.error().message();
            EXPECT_EQ(*rows, *c.rows) << c.name;
        } else {
            ASSERT_FALSE(rows) << c.name;
            // The message is searched for a part of the text, so wording around it may change
            // without breaking the test.
            EXPECT_NE(rows.error().message().find(c.error), std::string::npos) << c.name << ": " << rows.error().message();
        }
    }
}

TEST(SymbolRows, StandardSymbolsBecomeRowsWithDottedContainersAndSelectionStarts)
{
    const std::string uri = "file:///w/a.ts";
    // Three levels deep, with every selectionRange but the innermost starting later than its
    // range. "Job" has range start 0 and selection start 6, so a row built from the wrong one
    // would show up.
    Json nested = Json::array({ { { "name", "Job" }, { "kind", 5 }, { "range", range(0, 0, 40) }, { "selectionRange", range(0, 6, 9) },
        { "children", Json::array({ { { "name", "Inner" }, { "kind", 5 }, { "range", range(1, 0, 30) }, { "selectionRange", range(1, 8, 13) },
            { "children", Json::array({ { { "name", "run" }, { "kind", 6 }, { "range", range(2, 2, 20) }, { "selectionRange", range(2, 2, 5) } } }) } } }) } } });
    auto rows = document_symbol_rows(nested, uri);
    ASSERT_TRUE(rows) << rows.error().message();
    auto read = read_symbol_rows(*rows);
    ASSERT_TRUE(read);
    // Parents come before their children, and the container joins the names of the ancestors:
    // "run" inside "Inner" inside "Job" gets "Job.Inner", while the top level gets none.
    EXPECT_EQ(*read, (std::vector<SymbolRow> { { "Job", std::nullopt, uri, ProtocolPosition { 0, 6 }, std::nullopt },
                         { "Inner", "Job", uri, ProtocolPosition { 1, 8 }, std::nullopt },
                         { "run", "Job.Inner", uri, ProtocolPosition { 2, 2 }, std::nullopt } }));

    // The flat form has its own location, so "go" keeps b.ts and not the uri passed in, and its
    // position is the start of the location's range.
    Json flat = Json::array({ { { "name", "go" }, { "kind", 12 }, { "containerName", "" }, { "location", { { "uri", "file:///w/b.ts" }, { "range", range(3, 1, 3) } } } },
        { { "name", "stop" }, { "kind", 12 }, { "containerName", "Job" }, { "location", { { "uri", uri }, { "range", range(4, 0, 4) } } } } });
    auto flat_rows = read_symbol_rows(*document_symbol_rows(flat, uri));
    ASSERT_TRUE(flat_rows);
    EXPECT_EQ(*flat_rows, (std::vector<SymbolRow> { { "go", std::nullopt, "file:///w/b.ts", ProtocolPosition { 3, 1 }, std::nullopt },
                              { "stop", "Job", uri, ProtocolPosition { 4, 0 }, std::nullopt } }))
        << "an empty container name shows none";

    // A workspace symbol may name its file without a range. The row is kept, with no position.
    Json workspace = Json::array({ { { "name", "lazy" }, { "kind", 12 }, { "location", { { "uri", uri } } } } });
    auto workspace_rows = read_symbol_rows(*workspace_symbol_rows(workspace));
    ASSERT_TRUE(workspace_rows);
    EXPECT_EQ(*workspace_rows, (std::vector<SymbolRow> { { "lazy", std::nullopt, uri, std::nullopt, std::nullopt } }));
    // A server that answers null has no symbols, which is an empty list and not an error; an
    // object, as in the next check, is refused.
    EXPECT_EQ(*document_symbol_rows(nullptr, uri), Json::array());
    EXPECT_FALSE(workspace_symbol_rows(Json { { "x", 1 } }));
}

TEST(SymbolRows, TheSessionAsksAStandardServerForItsSymbolsAndAnswersWithRows)
{
    ClientHarness h;
    std::string uri = uri_in(h, "a.ts");
    Json symbols = Json::array({ { { "name", "main" }, { "kind", 12 }, { "range", range(0, 0, 10) }, { "selectionRange", range(0, 9, 13) } } });
    Json found = Json::array({ { { "name", "helper" }, { "kind", 12 }, { "location", { { "uri", uri }, { "range", range(1, 0, 6) } } } } });
    // The fake is given answers for the standard methods alone. The requests below use the ostrel
    // names, so they can succeed only if the session translates them.
    auto connection = h.start_fake("normal",
        { { "FAKE_ANSWERS", Json { { "textDocument/documentSymbol", symbols }, { "workspace/symbol", found } }.dump() } });
    connection->send(message::Open { text::Rope("function main() {}\nhelper();\n"), uri, "typescript", 1 });

    auto [sender, reply] = reply_slot();
    connection->send(message::RequestForDocument { "ostrel/documentSymbols", Json { { "textDocument", { { "uri", uri } } } }, std::move(sender), 1 });
    auto rows = await_reply(reply);
    ASSERT_TRUE(rows) << rows.error().message();
    // Character 9 is the start of the selectionRange, where "main" stands in "function main() {}";
    // the range itself starts at 0.
    EXPECT_EQ(*read_symbol_rows(*rows), (std::vector<SymbolRow> { { "main", std::nullopt, uri, ProtocolPosition { 0, 9 }, std::nullopt } }));

    // A reply slot serves one request, as its sender was moved into the first message.
    auto [second, searched] = reply_slot();
    connection->send(message::RequestForDocument { "ostrel/workspaceSymbols", Json { { "query", "hel" } }, std::move(second), 1 });
    auto hits = await_reply(searched);
    ASSERT_TRUE(hits) << hits.error().message();
    EXPECT_EQ(*read_symbol_rows(*hits), (std::vector<SymbolRow> { { "helper", std::nullopt, uri, ProtocolPosition { 1, 0 }, std::nullopt } }));
    Json asked;
    // Looks through what the server received to see that the search text arrived under the
    // standard method with nothing added.
    for (const auto& m : h.received())
        if (m.value("method", "") == "workspace/symbol")
            asked = m["params"];
    EXPECT_EQ(asked, (Json { { "query", "hel" } }));
    // Ends the fake inside the test, and the next line makes a connection that does not finish
    // within 20 seconds a failure.
    connection->stop();
    EXPECT_TRUE(connection->wait_until_ended(20s));
}

} // namespace
