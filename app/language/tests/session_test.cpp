// What the session does with particular requests and answers: code actions, renames,
// completion triggers, pulled diagnostics, commands.
#include <gtest/gtest.h>

#include "app/language/tests/client_harness.hpp"
#include "base/file_uri.hpp"

namespace {

using namespace app::language;
using namespace app::language::testing;

// A running fake server with one open document. The harness is declared first because uri is
// initialised from its directory, and members are initialised in the order of declaration.
struct Session {
    ClientHarness h;
    std::shared_ptr<LanguageConnection> connection;
    std::string uri = *base::path_to_file_uri(h.dir / "a.ts");

    // The fake is a separate process, so its capabilities and its answers, keyed by method, travel
    // as JSON text in environment variables. The document is opened here so that later requests
    // have something to refer to.
    Session(Json caps, Json answers, std::string text = "let name = 1;\n")
    {
        connection = h.start_fake("normal", { { "FAKE_CAPS", caps.dump() }, { "FAKE_ANSWERS", answers.dump() } });
        connection->send(message::Open { text::Rope(text), uri, "typescript", 1 });
    }
    ~Session()
    {
        // This runs before the members are destroyed, so the connection gets up to 20 seconds to
        // end while the harness still exists.
        connection->stop();
        connection->wait_until_ended(20s);
    }
    // Sends one request and blocks until its reply or error arrives. The sender half of the slot
    // moves into the message and the other half is awaited here. The closing 1 is the same number
    // the document was opened with.
    base::Result<Json> ask(std::string method, Json params = Json::object())
    {
        auto [sender, reply] = reply_slot();
        connection->send(message::RequestForDocument { std::move(method), std::move(params), std::move(sender), 1 });
        return await_reply(reply);
    }
};

Json range(int l0, int c0, int l1, int c1)
{
    return Json { { "start", { { "line", l0 }, { "character", c0 } } }, { "end", { { "line", l1 }, { "character", c1 } } } };
}

TEST(Session, CodeActionsWithCommandsAreKeptAndDisabledOnesDropped)
{
    Json edit = { { "changes", { { "file:///a.ts", Json::array({ { { "range", range(0, 0, 0, 0) }, { "newText", "x" } } }) } } } };
    // Of these five, the first three offer an edit, a command or both. The fourth has an edit but
    // is marked disabled, and the last has neither, so both of them should be missing from the
    // result.
    Json actions = Json::array({
        { { "title", "edit only" }, { "edit", edit } },
        { { "title", "edit and command" }, { "edit", edit }, { "command", { { "title", "after" }, { "command", "fix.after" } } } },
        { { "title", "command only" }, { "command", { { "title", "run" }, { "command", "fix.run" }, { "arguments", Json::array({ 1 }) } } } },
        { { "title", "disabled" }, { "edit", edit }, { "disabled", { { "reason", "no" } } } },
        { { "title", "nothing to do" } },
    });
    Session s(Json { { "codeActionProvider", true } }, Json { { "textDocument/codeAction", actions }, { "workspace/executeCommand", "ran" } });
    auto kept = s.ask("textDocument/codeAction");
    ASSERT_TRUE(kept) << kept.error().message();
    std::vector<std::string> titles;
    for (const auto& action : *kept)
        titles.push_back(action["title"]);
    // Comparing the whole list of titles checks the order of the kept actions as well as which
    // ones were dropped.
    EXPECT_EQ(titles, (std::vector<std::string> { "edit only", "edit and command", "command only" }));
    EXPECT_EQ((*kept)[1]["command"]["command"], "fix.after");

    // The command of an applied action goes to the server as it is.
    auto ran = s.ask("workspace/executeCommand", Json { { "command", "fix.after" }, { "arguments", Json::array() } });
    ASSERT_TRUE(ran);
    EXPECT_EQ(*ran, "ran");
    // The first message the fake received carries the client's capabilities, and a server may rely
    // on executeCommand being announced there.
    EXPECT_TRUE(s.h.received().at(0)["params"]["capabilities"]["workspace"].contains("executeCommand"));
}

// The first case pairs a well-formed action with one whose command is a plain string. The good
// action is not salvaged: the caller gets one error for the list. A null answer is no error and
// reads as an empty list.
TEST(Session, ACodeActionListWithABareCommandFailsAsAWhole)
{
    struct Case {
        Json answer;
        std::string outcome;
    } cases[] = {
        { Json::array({ { { "title", "fix" }, { "command", { { "title", "t" }, { "command", "c" } } } }, { { "title", "bare" }, { "command", "fix.bare" } } }),
            "invalid type: string \"fix.bare\", expected struct Command" },
        { Json::array({ "not an action" }), "invalid type: string \"not an action\", expected struct CodeAction" },
        { nullptr, "[]" },
    };
    for (const auto& c : cases) {
        Session s(Json { { "codeActionProvider", true } }, Json { { "textDocument/codeAction", c.answer } });
        auto outcome = s.ask("textDocument/codeAction");
        // A result is compared as its dumped JSON and a failure as its message, so one string per
        // case covers both outcomes.
        EXPECT_EQ(outcome ? outcome->dump() : outcome.error().message(), c.outcome) << c.answer.dump();
    }
}

TEST(Session, PrepareRenameAnswersBecomeTheNameOrTheirError)
{
    struct Case {
        Json answer;
        std::string outcome;
    } cases[] = {
        { range(0, 4, 0, 8), "\"name\"" },
        { Json { { "range", range(0, 4, 0, 8) }, { "placeholder", "other" } }, "\"other\"" },
        { Json { { "defaultBehavior", true } }, "null" },
        { Json { { "defaultBehavior", false } }, "This symbol cannot be renamed" },
        { nullptr, "This symbol cannot be renamed" },
        { range(5, 0, 5, 1), "Invalid rename start" },
        { range(0, 4, 0, 99), "Invalid rename end" },
        { range(0, 8, 0, 4), "Invalid rename range" },
    };
    for (const auto& c : cases) {
        Session s(Json { { "renameProvider", { { "prepareProvider", true } } } }, Json { { "textDocument/prepareRename", c.answer } });
        auto outcome = s.ask("textDocument/prepareRename");
        EXPECT_EQ(outcome ? outcome->dump() : outcome.error().message(), c.outcome) << c.answer.dump();
    }
    // A server without prepare support is not asked.
    Session plain(Json { { "renameProvider", true } }, Json::object());
    auto outcome = plain.ask("textDocument/prepareRename");
    ASSERT_TRUE(outcome);
    // The null has the same meaning as the defaultBehavior answer above: renaming may go ahead,
    // but no name is suggested.
    EXPECT_TRUE(outcome->is_null());
    // The count proves that the null was made on the client's side and is not a reply from the
    // fake.
    EXPECT_EQ(ClientHarness::count(plain.h.received(), "textDocument/prepareRename"), 0u);
}

TEST(Session, ATriggerCharacterTheServerDidNotAskForIsAnInvocation)
{
    // The server lists ":" as its one trigger character. No completion answer is scripted, and the
    // fake's reply then carries the request it got, which lets the test look at the context as
    // sent.
    Session s(Json { { "completionProvider", { { "triggerCharacters", { ":" } } } } }, Json::object());
    Json dot = { { "context", { { "triggerKind", 2 }, { "triggerCharacter", "." } } } };
    Json colon = { { "context", { { "triggerKind", 2 }, { "triggerCharacter", ":" } } } };
    auto sent_dot = s.ask("textDocument/completion", dot);
    auto sent_colon = s.ask("textDocument/completion", colon);
    ASSERT_TRUE(sent_dot && sent_colon);
    // Kind 2 means a trigger character and kind 1 an invocation. The "." request is still sent,
    // just with its kind changed from 2 to 1.
    EXPECT_EQ((*sent_dot)["params"]["context"]["triggerKind"], 1);
    EXPECT_EQ((*sent_colon)["params"]["context"]["triggerKind"], 2);
}

TEST(Session, DiagnosticsArePulledFromServersThatOfferIt)
{
    Json items = Json::array({ { { "range", range(0, 4, 0, 8) }, { "message", "pulled" }, { "severity", 2 } } });
    // Offering diagnosticProvider is what makes the session pull; the test itself sends no
    // diagnostic request after opening the document.
    Session s(Json { { "diagnosticProvider", { { "interFileDependencies", false } } } },
        Json { { "textDocument/diagnostic", { { "kind", "full" }, { "items", items } } } });
    // Published ones are ignored then: the fake publishes one per "ERR".
    auto shown = s.h.next_event<event::Diagnostics>();
    ASSERT_TRUE(shown);
    // The default text holds no "ERR", so the single diagnostic comes from the pull.
    ASSERT_EQ(shown->diagnostics.size(), 1u);
    EXPECT_EQ(shown->diagnostics[0].diagnostic.message, "pulled");
    auto pulls = s.h.received();
    // At least one is asked for, not exactly one, because the session is free to pull again.
    ASSERT_GE(ClientHarness::count(pulls, "textDocument/diagnostic"), 1u);
}

TEST(Session, APullLeftUnansweredPastItsTimeIsAskedAgain)
{
    Json items = Json::array({ { { "range", range(0, 4, 0, 8) }, { "message", "second pull" }, { "severity", 1 } } });
    // The fake works through this list, one entry per pull: the first request gets no answer and
    // the second a full report.
    Json sequence = Json::array({ { { "fake/unanswered", true } }, { { "kind", "full" }, { "items", items } } });
    Session s(Json { { "diagnosticProvider", { { "interFileDependencies", false } } } },
        Json { { "textDocument/diagnostic", { { "fake/sequence", sequence } } } });
    // The first pull has to reach the server before the clock moves. Otherwise the time would pass
    // with no request waiting, and nothing would run out.
    ASSERT_TRUE(s.h.server_got(ClientHarness::count_of("textDocument/diagnostic", 1)));
    // The harness clock jumps 16 seconds without real waiting, which is enough to take the first
    // pull past its limit.
    s.h.clock.advance(16s);
    auto shown = s.h.next_event<event::Diagnostics>();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->diagnostics.size(), 1u);
    // This message exists only in the second entry of the sequence, so seeing it proves that the
    // session asked again.
    EXPECT_EQ(shown->diagnostics[0].diagnostic.message, "second pull");
}

} // namespace
