// What a connection's reader and writer do to the messages between them and the server: the
// TypeScript server's virtual names for documents it would not read as TypeScript, and a
// language host's native Git requests, served by the connection's own worker within the
// root and trust its "initialize" told.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "app/language/tests/client_harness.hpp"
#include "base/file_uri.hpp"

namespace {

using namespace app::language;
using namespace app::language::testing;

// Counts the didOpen messages from 1 and gives the document of the nth, or nothing when fewer have
// come.
std::optional<Json> last_did_open(const std::vector<Json>& messages, std::size_t nth)
{
    std::size_t seen = 0;
    for (const Json& message : messages)
        if (message.value("method", "") == "textDocument/didOpen" && ++seen == nth)
            return message["params"]["textDocument"];
    return std::nullopt;
}

// Serving without a folder gives a.vue a virtual name, while serving a folder, or a server without
// these arguments, sees the real address. The virtual name is the document's address followed by
// .ostrel-, the process id, a counter and .ts.
TEST(ConnectionTransport, TheTypeScriptServerReadsADocumentOfAnotherLanguageUnderAVirtualName)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool virtual_names;
    } cases[] = {
        { "the server for no tree", { "--ostrel-v1", "serve" }, true },
        { "the server of a folder", { "--ostrel-v1", "serve", "/srv/tree" }, false },
        { "another server", {}, false },
    };
    for (const auto& c : cases) {
        ClientHarness h;
        ServerCommand command { OSTREL_FAKE_LANGUAGE_SERVER, c.args, { { "FAKE_MODE", "normal" }, { "FAKE_LOG", h.server_log().string() } } };
        auto connection = h.start(ServerLaunch { "TypeScript", [command] { return base::Result<ServerCommand>(command); } });
        const std::string vue = *base::path_to_file_uri(h.dir / "a.vue");
        const std::string ts = *base::path_to_file_uri(h.dir / "b.ts");
        // The counter is 1 for the first renamed document. The b.ts opened after it keeps its own
        // name and uses up no number, which is why the reopened a.vue gets 2 below.
        const std::string named = vue + ".ostrel-" + std::to_string(::getpid()) + "-1.ts";
        // The last member is the key by which the connection reports back: the diagnostics checked
        // below must come with 1, whatever name the server used.
        ASSERT_TRUE(connection->send(message::Open { text::Rope("ERR\n"), vue, "typescript", 1 }));
        ASSERT_TRUE(connection->send(message::Open { text::Rope("ok\n"), ts, "typescript", 2 }));
        ASSERT_TRUE(h.server_got(ClientHarness::count_of("textDocument/didOpen", 2))) << c.what;
        auto first = last_did_open(h.received(), 1), second = last_did_open(h.received(), 2);
        // A message that was not found becomes a null Json, whose uri is null again, so the check
        // fails with its text instead of ending the test program.
        EXPECT_EQ(first.value_or(Json())["uri"], c.virtual_names ? named : vue) << c.what;
        EXPECT_EQ(first.value_or(Json())["languageId"], "typescript") << c.what;
        EXPECT_EQ(second.value_or(Json())["uri"], ts) << c.what << ": a TypeScript file keeps its name";
        // What the server says of the virtual name reaches the document.
        auto diagnostics = h.next_event<event::Diagnostics>([](const event::Diagnostics& e) { return !e.diagnostics.empty(); });
        ASSERT_TRUE(diagnostics) << c.what;
        EXPECT_EQ(diagnostics->key, 1u) << c.what;
        // Opened again after its close, the document gets the next name.
        ASSERT_TRUE(connection->send(message::Close { 1 }));
        ASSERT_TRUE(connection->send(message::Open { text::Rope("x\n"), vue, "typescript", 3 }));
        ASSERT_TRUE(h.server_got(ClientHarness::count_of("textDocument/didOpen", 3))) << c.what;
        std::string close_uri;
        // The close was sent ahead of the third open, so once that open is logged the close can be
        // looked up too.
        for (const Json& message : h.received())
            if (message.value("method", "") == "textDocument/didClose")
                close_uri = message["params"]["textDocument"]["uri"];
        EXPECT_EQ(close_uri, c.virtual_names ? named : vue) << c.what;
        EXPECT_EQ(last_did_open(h.received(), 3).value_or(Json())["uri"],
                  c.virtual_names ? vue + ".ostrel-" + std::to_string(::getpid()) + "-2.ts" : vue)
            << c.what;
        connection->stop();
        EXPECT_TRUE(connection->wait_until_ended(20s));
    }
}

// A worker that answers each request with the scope it reads then.
NativeGitWorkers scope_telling_workers()
{
    // There are two layers: the outer function is given a way to send and a way to read the scope,
    // and the function it returns serves the single messages.
    return [](std::function<void(Json)> send, std::function<std::optional<WorkspaceTrustRecord>()> scope) -> NativeGitWorker {
        return [send, scope](const Json& message) {
            auto now = scope();
            // An absent scope is told as the word ended and a scope without a root as a null root,
            // so the answer keeps the two apart.
            Json told = now ? Json { { "root", now->root ? Json(*now->root) : Json(nullptr) }, { "trusted", now->trusted } } : Json("ended");
            send(Json { { "op", "result" }, { "id", message["id"] }, { "value", told } });
            return true;
        };
    };
}

// Of the values tried, only the JSON value true for isTrusted gives trust; the text "true" or a
// missing member leaves the root but no trust. A server started without the host variable gets
// neither, even when isTrusted is true. Without a worker the request is still answered, with an
// error.
TEST(ConnectionTransport, AHostsGitRequestsGoToItsOwnWorkerWithinTheRootAndTrustOfItsInitialize)
{
    auto frame = [](const Json& message) { return frame_message(message).value(); };
    auto filesystem = [](Json params) { return Json { { "jsonrpc", "2.0" }, { "method", "ostrel/filesystem" }, { "params", std::move(params) } }; };
    struct Case {
        const char* what;
        Json is_trusted;
        bool host_variable;
        bool workers;
        std::string told; // "root" for the connection's root, or the answer's value
        bool trusted;
    } cases[] = {
        { "a trusted host", true, true, true, "root", true },
        { "trust given as text", "true", true, true, "root", false },
        { "no trust given", nullptr, true, true, "root", false },
        { "a server that is no language host", true, false, true, "none", false },
        { "no worker", true, true, false, "", false },
    };
    for (const auto& c : cases) {
        ClientHarness h;
        {
            // The inner block ends the stream's life, which writes out its buffer, before the
            // server that is given this path is started.
            std::ofstream raw(h.dir / "raw", std::ios::binary);
            raw << frame(filesystem(Json { { "op", "request" }, { "id", 7 }, { "params", { { "kind", "nativeGit" } } } }))
                << frame(filesystem(Json { { "op", "register" }, { "scheme", "memfs" } }));
        }
        std::map<std::string, std::optional<std::string>> env { { "FAKE_MODE", "raw" }, { "FAKE_RAW", (h.dir / "raw").string() },
                                                                { "FAKE_LOG", h.server_log().string() } };
        if (c.host_variable)
            env["OSTREL_VSCODE_LANGUAGE"] = "1";
        ServerCommand command { OSTREL_FAKE_LANGUAGE_SERVER, {}, env };
        Json options = Json::object();
        // A null in the table means that the member is left out, which is not the same as sending
        // null.
        if (!c.is_trusted.is_null())
            options["isTrusted"] = c.is_trusted;
        ServerLaunch launch { "Host", [command] { return base::Result<ServerCommand>(command); }, options, true };
        if (c.workers)
            launch.native_git = scope_telling_workers();
        auto connection = h.start(std::move(launch));
        auto answered = [](const std::vector<Json>& messages) -> std::optional<Json> {
            for (const Json& message : messages)
                if (message.value("method", "") == "ostrel/filesystem" && message.value("params", Json::object()).value("id", 0) == 7)
                    return message["params"];
            return std::nullopt;
        };
        ASSERT_TRUE(h.server_got([&](const std::vector<Json>& messages) { return answered(messages).has_value(); })) << c.what;
        Json answer = *answered(h.received());
        if (!c.workers) {
            EXPECT_EQ(answer.value("error", ""), "Git worker stopped") << c.what;
        } else {
            Json told = answer["value"];
            // Any word other than root in the table stands for a null root, and none is such a
            // word.
            EXPECT_EQ(told["root"], c.told == "root" ? Json(connection->root().string()) : Json(nullptr)) << c.what << ": " << answer.dump();
            EXPECT_EQ(told["trusted"], c.trusted) << c.what << ": " << answer.dump();
        }
        // The session sees the host's other file-system messages, never its Git requests.
        auto seen = h.next_event<event::FileSystemMessage>();
        ASSERT_TRUE(seen) << c.what;
        EXPECT_EQ(seen->params.value("op", ""), "register") << c.what;
        connection->stop();
        EXPECT_TRUE(connection->wait_until_ended(20s));
    }
}

} // namespace
