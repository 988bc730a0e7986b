// Servers that send what no server should: each stream ends in its stated error or a
// dropped message, never a crash, a hang or a leaked child or descriptor.
#include <gtest/gtest.h>

#include "app/language/tests/client_harness.hpp"
#include "base/file_uri.hpp"

namespace {

using namespace app::language;
using namespace app::language::testing;

// The length counts the bytes of the body, not its characters, so frame("{}") gives
// "Content-Length: 2", a blank line and "{}". That keeps the header true even for the body of
// invalid UTF-8 below, so that case fails on its content and not on its length.
std::string frame(const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }

// Counts the entries of this process's descriptor folder. The iterator's own descriptor on that
// folder is counted too, so the result is useful for comparing two calls and not as an exact
// number.
std::size_t open_descriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

std::string repeated(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(HostileServers, EveryStreamEndsInItsErrorOrADroppedMessage)
{
    // Left open after the message's comma: each case that uses it appends one last field and then
    // }]}}, which closes the diagnostic, the list, the params and the message. The word URI is a
    // placeholder, filled in below once the folder of the case is known.
    const std::string diagnostic_with = R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"URI","diagnostics":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"message":"m",)";
    struct Case {
        const char* name;
        // Holds raw bytes, headers included, so a case can break the framing itself; cases that
        // only break the content go through frame().
        std::string stream;
        std::optional<std::string> failure; // none: the session survives it
        // Text the log must contain once the session has survived the stream; null means the log
        // isn't checked.
        const char* logged = nullptr;
    } cases[] = {
        { "a header without a value", "Content-Length:\r\n\r\n{}", "Fake: cannot parse integer from empty string" },
        { "a length of 2^70", "Content-Length: 1180591620717411303424\r\n\r\n", "Fake: number too large to fit in target type" },
        { "a negative length", "Content-Length: -1\r\n\r\n", "Fake: invalid digit found in string" },
        { "a body of invalid UTF-8", frame("{\"a\":\"\xC3\x28\"}"), "Fake: [json.exception.parse_error" },
        { "JSON nested 10,000 deep", frame(std::string(10000, '[') + std::string(10000, ']')), "Fake: JSON nested deeper than 512 levels" },
        { "a truncated body", "Content-Length: 100\r\n\r\n{", "Fake: failed to fill whole buffer" },
        { "ids as strings and floats", frame(R"({"jsonrpc":"2.0","id":"2","result":{}})") + frame(R"({"jsonrpc":"2.0","id":2.0,"result":{}})"), std::nullopt },
        { "a reply nobody asked for", frame(R"({"jsonrpc":"2.0","id":999,"result":null})") + frame(R"({"jsonrpc":"2.0","id":-1,"error":{}})"), std::nullopt },
        { "10,000 notifications in a burst", repeated(frame(R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"type":3,"message":"burst"}})"), 10000), std::nullopt },
        { "a diagnostic code of 1.5", frame(diagnostic_with + R"("code":1.5}]}})"), std::nullopt, "Dropped unreadable diagnostics: data did not match any variant of untagged enum NumberOrString" },
        { "a severity of 2.0", frame(diagnostic_with + R"("severity":2.0}]}})"), std::nullopt, "Dropped unreadable diagnostics: invalid type: floating point `2.0`, expected i32" },
        { "a log line that forges another", frame(R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"type":1,"message":"first\n[error] forged\u001b[31m"}})"), std::nullopt, "first\\n[error] forged\\u{1B}[31m" },
    };
    // Not const: a case that contains the URI placeholder has its stream rewritten in place.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the harness exists and compared while it still lives, so a descriptor left
        // open by either the harness or the connection shows up as a difference.
        std::size_t descriptors = open_descriptors();
        ClientHarness h;
        std::string uri = *base::path_to_file_uri(h.dir / "a.ts");
        // The real URI has another length than its placeholder, so the old header would be wrong
        // after the replacement. The body is cut out after the blank line (the 4 skips its two
        // line ends), changed, and framed anew.
        if (auto at = c.stream.find("URI"); at != std::string::npos) {
            std::string body = c.stream.substr(c.stream.find("\r\n\r\n") + 4);
            body.replace(body.find("URI"), 3, uri);
            c.stream = frame(body);
        }
        h.dir.write("raw", c.stream);
        std::map<std::string, std::optional<std::string>> env { { "FAKE_RAW", (h.dir / "raw").string() } };
        // Set just for the cases that expect a failure. A surviving case needs its server to stay,
        // because it still has to answer the hover request below.
        if (c.failure)
            env["FAKE_CLOSE_AFTER_RAW"] = "1";
        auto connection = h.start_fake("raw", env);
        // A stream that ends the connection may do so before the document goes out.
        auto sent = connection->send(message::Open { text::Rope("x"), uri, "typescript", 1 });
        if (!c.failure) {
            ASSERT_TRUE(sent) << sent.error().message();
        }
        if (c.failure) {
            auto failed = h.next_event<event::Failed>();
            ASSERT_TRUE(failed);
            // Compares just the beginning, as long as the expected text: the JSON case gives the
            // parser's error up to "parse_error" and leaves the rest of the library's wording
            // open.
            EXPECT_EQ(failed->message.substr(0, c.failure->size()), *c.failure);
        } else {
            // Still serving: a request is answered after everything the stream held.
            auto [sender, reply] = reply_slot();
            connection->send(message::RequestForDocument { "textDocument/hover", Json::object(), std::move(sender), 1 });
            auto answer = await_reply(reply);
            EXPECT_TRUE(answer) << answer.error().message();
            if (c.logged) {
                // Checked after the hover's answer has come, so the dropped message has been
                // handled by then and no polling is needed. A failure prints at most 2000 bytes of
                // the log.
                EXPECT_TRUE(h.logged(c.logged)) << h.log_text().substr(0, 2000);
            }
            connection->stop();
        }
        // A failed connection must end by itself, a surviving one after stop(). The limit turns a
        // hang into a failed check.
        ASSERT_TRUE(connection->wait_until_ended(20s));
        EXPECT_FALSE(connection->running());
        // The connection is let go before counting, so descriptors it holds until its destruction
        // aren't taken for leaks.
        connection.reset();
        EXPECT_EQ(open_descriptors(), descriptors) << "a descriptor of the connection stayed open";
    }
    // With WNOHANG, waitpid gives 0 while a child still runs and a process id for one that ended
    // unreaped. It gives -1 here when this process has no children left, which is what every case
    // must leave behind.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a server was left unreaped";
}

// The server's requests are all written to one stream beforehand, and the client's replies are
// then collected by id. They cover string and number ids, a supported and an unsupported
// registration, an unknown method, and two messages that must stay unanswered.
TEST(HostileServers, StandardRequestsGetTheirAnswers)
{
    ClientHarness h;
    // The three items ask for a dotted path, for no section, and for a section that doesn't exist.
    // With the settings pushed below they give [1,2], the whole object and null, in the order
    // asked.
    std::string requests = frame(R"({"jsonrpc":"2.0","id":"c1","method":"workspace/configuration","params":{"items":[{"section":"a.b"},{},{"section":"missing.x"}]}})")
        + frame(R"({"jsonrpc":"2.0","id":"c2","method":"workspace/configuration","params":{}})")
        + frame(R"({"jsonrpc":"2.0","id":"r1","method":"client/registerCapability","params":{"registrations":[{"id":"1","method":"workspace/didChangeConfiguration"}]}})")
        + frame(R"({"jsonrpc":"2.0","id":"r2","method":"client/registerCapability","params":{"registrations":[{"id":"2","method":"workspace/didChangeWatchedFiles"}]}})")
        + frame(R"({"jsonrpc":"2.0","id":7,"method":"workspace/workspaceFolders"})")
        + frame(R"({"jsonrpc":"2.0","id":8,"method":"x/unknown"})")
        + frame(R"({"jsonrpc":"2.0","method":"x/unknownNotification"})")
        + frame(R"({"jsonrpc":"2.0","id":null,"method":"x/unanswerable"})");
    h.dir.write("raw", requests);
    auto connection = h.start_fake("raw", { { "FAKE_RAW", (h.dir / "raw").string() } });
    connection->send(message::WorkspaceConfiguration { Json::parse(R"({"a":{"b":[1,2]},"c":true})") });
    // Id 8 is the last message in the stream that is owed an answer, so its reply marks the point
    // where the connection can be stopped.
    ASSERT_TRUE(h.server_got([](const std::vector<Json>& messages) {
        return std::count_if(messages.begin(), messages.end(), [](const Json& m) { return m.contains("id") && m["id"] == 8; }) == 1;
    }));
    connection->stop();
    ASSERT_TRUE(connection->wait_until_ended(20s));
    // Keyed by the id as JSON text, which keeps strings and numbers apart: the id "c1" is found
    // under its quoted form, the id 7 under a bare 7.
    std::map<std::string, Json> answers;
    for (const auto& m : h.received()) {
        // A message with both an id and a method is a request of the client's own, not an answer,
        // and is passed over.
        if (m.contains("id") && !m.contains("method"))
            answers[m["id"].dump()] = m;
    }
    // The configuration was pushed before the server asked.
    EXPECT_EQ(answers["\"c1\""]["result"], Json::parse(R"([[1,2],{"a":{"b":[1,2]},"c":true},null])"));
    EXPECT_EQ(answers["\"c2\""]["result"], Json::array());
    EXPECT_EQ(answers["\"r1\""]["result"], nullptr);
    // The code -32601 is JSON-RPC's "method not found". The same method succeeded for r1, so the
    // refusal depends on what is being registered.
    EXPECT_EQ(answers["\"r2\""]["error"]["code"], -32601);
    EXPECT_EQ(answers["\"r2\""]["error"]["message"], "Ostrel does not support client/registerCapability");
    EXPECT_EQ(answers["7"]["result"], Json::parse(R"([{"uri":")" + *base::path_to_file_uri(h.dir.path()) + R"(","name":")"
                                          + h.dir.path().filename().string() + R"("}])"));
    EXPECT_EQ(answers["8"]["error"], Json::parse(R"({"code":-32601,"message":"Ostrel does not support x/unknown"})"));
    EXPECT_EQ(answers.size(), 6u) << "notifications and null ids get no answer";
}

} // namespace
