/*
 * Runs the URI rewrite at two levels: on bare JSON values, and through a live connection to a fake
 * language server. The first test parses a message, rewrites it in place with a small table and
 * compares the result with the expected JSON. The second gives the launch one URI pair, opens a
 * document under the editor's URI, then looks at what the server received and at the diagnostics
 * event that came back.
 */
#include <gtest/gtest.h>

#include "app/language/tests/client_harness.hpp"
#include "app/language/uri_rewrite.hpp"

namespace {

using namespace app::language;
using namespace app::language::testing;

TEST(UriRewrite, KnownUrisAreReplacedWhereTheProtocolCarriesThem)
{
    // One entry is enough: "a.ts" is the known URI and becomes "b.ts", while "c.ts" in the cases
    // stands for a URI the table does not hold.
    UriTable table { { "file:///a.ts", "file:///b.ts" } };
    struct Case {
        const char* name;
        const char* before;
        const char* after;
    } cases[] = {
        { "a text document", R"({"textDocument":{"uri":"file:///a.ts"}})", R"({"textDocument":{"uri":"file:///b.ts"}})" },
        { "a target beside a name", R"({"targetUri":"file:///a.ts","name":"file:///a.ts"})", R"({"targetUri":"file:///b.ts","name":"file:///a.ts"})" },
        { "a URI member that is no string", R"({"uri":["file:///a.ts"]})", R"({"uri":["file:///a.ts"]})" },
        { "an unknown URI", R"({"uri":"file:///c.ts"})", R"({"uri":"file:///c.ts"})" },
        { "changes keyed by URI", R"({"changes":{"file:///a.ts":[{"newText":"x"}],"file:///c.ts":[]}})",
            R"({"changes":{"file:///c.ts":[],"file:///b.ts":[{"newText":"x"}]}})" },
        { "related documents", R"({"relatedDocuments":{"file:///a.ts":{"kind":"full","items":[]}}})",
            R"({"relatedDocuments":{"file:///b.ts":{"kind":"full","items":[]}}})" },
        { "changes that are no object", R"({"changes":[{"uri":"file:///a.ts"}]})", R"({"changes":[{"uri":"file:///b.ts"}]})" },
        { "nested document changes", R"({"edit":{"documentChanges":[{"textDocument":{"uri":"file:///a.ts","version":1},"edits":[]}]}})",
            R"({"edit":{"documentChanges":[{"textDocument":{"uri":"file:///b.ts","version":1},"edits":[]}]}})" },
        { "every URI member", R"([{"oldUri":"file:///a.ts","newUri":"file:///a.ts","documentUri":"file:///a.ts","scopeUri":"file:///a.ts"}])",
            R"([{"oldUri":"file:///b.ts","newUri":"file:///b.ts","documentUri":"file:///b.ts","scopeUri":"file:///b.ts"}])" },
        { "a string outside those members", R"(["file:///a.ts"])", R"(["file:///a.ts"])" },
    };
    // Both sides go through parse and dump, so spacing in the literals does not matter; the case's
    // name is printed on a mismatch.
    for (const auto& c : cases) {
        Json value = Json::parse(c.before);
        rewrite_message_uris(value, table);
        EXPECT_EQ(value.dump(), Json::parse(c.after).dump()) << c.name;
    }
    // With an empty table even a string under "uri" must come out as it went in.
    Json untouched = Json::parse(R"({"uri":"file:///a.ts"})");
    rewrite_message_uris(untouched, {});
    EXPECT_EQ(untouched["uri"], "file:///a.ts");
}

TEST(UriRewrite, AConnectionShowsTheServerItsOwnUrisAndTheEditorItsOwn)
{
    ClientHarness h;
    std::string editor_uri = "file:///tree/a.ts";
    // The two URIs share no folder, so the pair given to the launch is what ties them together.
    std::string server_uri = "file://" + (h.dir / "tree-copy" / "a.ts").string();
    ServerCommand command { OSTREL_FAKE_LANGUAGE_SERVER, {}, { { "FAKE_MODE", "normal" }, { "FAKE_LOG", h.server_log().string() } } };
    ServerLaunch launch { "Fake", [command] { return base::Result<ServerCommand>(command); } };
    // Set before `start`, because the launch is moved into it.
    launch.uri_pairs = { { editor_uri, server_uri } };
    auto connection = h.start(std::move(launch));
    ASSERT_TRUE(connection->send(message::Open { text::Rope("ERR\n"), editor_uri, "typescript", 9 }));
    // The received messages are read after one didOpen has arrived; without one the loop below
    // would check nothing.
    ASSERT_TRUE(h.server_got(ClientHarness::count_of("textDocument/didOpen", 1)));
    for (const Json& message : h.received())
        if (message.value("method", "") == "textDocument/didOpen") {
            EXPECT_EQ(message["params"]["textDocument"]["uri"], server_uri);
            EXPECT_EQ(message["params"]["textDocument"]["languageId"], "ts") << "a tree's server gets the short name";
        }
    // The server's diagnostics for its URI reach the editor's document.
    auto diagnostics = h.next_event<event::Diagnostics>([](const event::Diagnostics& e) { return !e.diagnostics.empty(); });
    // Must stop the test here when no event came, as the next line dereferences it.
    ASSERT_TRUE(diagnostics);
    // 9 is the key passed to `Open`, so diagnostics sent for the server's URI were matched to the
    // right document.
    EXPECT_EQ(diagnostics->key, 9u);
    connection->stop();
    connection->wait_until_ended(20s);
}

} // namespace
