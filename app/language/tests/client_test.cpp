/*
 * Drives a LanguageConnection against a scripted server run as a real child process, and checks
 * both what the client reports and what the server was sent. A test builds a ClientHarness, starts
 * a connection, sends it message values, then waits on one of three outlets: events, reply slots,
 * or the log the server writes of what it received. These outlets fill independently of each
 * other, so a test waits on the one it is about to read before it asserts. Timeouts inside the
 * connection follow the harness's movable clock, while the waits in the tests are bounded in real
 * time. Documents are told apart by the numeric key given in Open, not by their URI.
 */
#include <gtest/gtest.h>

#include "app/language/tests/client_harness.hpp"
#include "base/file_uri.hpp"

namespace {

using namespace app::language;
using namespace app::language::testing;

// The conversion's result is dereferenced unchecked, so the path must be one that has a file URI.
// The file itself need not exist: most tests name a.ts without writing it.
std::string uri_in(const ClientHarness& h, const char* name) { return *base::path_to_file_uri(h.dir / name); }

// Returns a pointer into `messages`, or null when the method never occurs. The vector must outlive
// the pointer, so keep the result of received() in a variable unless the pointer is used up within
// the same expression.
const Json* last_of(const std::vector<Json>& messages, const std::string& method)
{
    // The loop runs to the end instead of stopping at a match, so a later message replaces an
    // earlier one.
    const Json* found = nullptr;
    for (const auto& m : messages)
        if (m.value("method", "") == method)
            found = &m;
    return found;
}

// Walks one connection through its whole life. With FAKE_CHILD set, the server's log opens with a
// line holding the pid of a helper process, which moves the protocol messages up by one: 0 is the
// helper, 1 initialize, 2 initialized, 3 didOpen.
TEST(Client, AServerIsInitializedServedAndShutDownWithNothingLeftRunning)
{
    ClientHarness h;
    auto connection = h.start_fake("normal", { { "FAKE_CHILD", "1" } });
    ASSERT_TRUE(connection->send(message::Open { text::Rope("let x = 1\n"), uri_in(h, "a.ts"), "typescript", 7 }));
    auto ready = h.next_event<event::DocumentReady>();
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->key, 7u);
    // The ready event can arrive before the server has logged the didOpen, so the log is waited
    // for separately; without this, messages.at(3) below could throw.
    ASSERT_TRUE(h.server_got(ClientHarness::count_of("textDocument/didOpen", 1)));

    auto messages = h.received();
    pid_t helper = messages.at(0).at("helper").get<pid_t>();
    const Json& initialize = messages.at(1);
    EXPECT_EQ(initialize["method"], "initialize");
    EXPECT_EQ(initialize["id"], 1);
    // The whole object is compared, so any further field in clientInfo, such as a version, fails
    // the test.
    EXPECT_EQ(initialize["params"]["clientInfo"], (Json { { "name", "Ostrel" } }));
    EXPECT_EQ(initialize["params"]["rootUri"], *base::path_to_file_uri(h.dir.path()));
    EXPECT_EQ(initialize["params"]["capabilities"]["general"]["positionEncodings"], Json::array({ "utf-16" }));
    EXPECT_EQ(messages.at(2)["method"], "initialized");
    const Json& opened = messages.at(3)["params"]["textDocument"];
    EXPECT_EQ(opened, (Json { { "uri", uri_in(h, "a.ts") }, { "languageId", "typescript" }, { "version", 1 }, { "text", "let x = 1\n" } }));

    // Stopping twice must equal stopping once; the count of shutdown messages below checks it.
    connection->stop();
    connection->stop();
    ASSERT_TRUE(connection->wait_until_ended(20s));
    EXPECT_FALSE(connection->running());
    // Read again only after the connection has ended, so that the shutdown and exit lines are in
    // the log. The assignment invalidates `initialize` and `opened`, which refer into the old
    // vector, so they must not be used from here on.
    messages = h.received();
    EXPECT_EQ(ClientHarness::count(messages, "shutdown"), 1u) << "a second stop sends nothing";
    EXPECT_EQ(messages.back()["method"], "exit");
    EXPECT_TRUE(h.logged("Stopped"));
    // The helper is a child of the server, not of this test, so its end is seen through /proc; a
    // zombie counts as gone.
    EXPECT_TRUE(process_gone_within(helper, 10s)) << "the server's helper outlived it";
    EXPECT_FALSE(connection->send(message::Flush { { 7 } })) << "an ended connection takes no messages";
}

// What asks a host's extension for something without a document goes as its notification,
// in the order asked, the params as they are.
TEST(Client, TheAsksOfAHostWithoutADocumentGoAsTheirNotifications)
{
    ClientHarness h;
    auto connection = h.start_fake("normal");
    const Json panel { { "extension", "a.b" }, { "viewType", "a.view" }, { "title", "A" }, { "state", { { "n", 1 } } } };
    const Json callback { { "extension", "a.b" }, { "uri", "ostrel://a.b/done?x=1" } };
    ASSERT_TRUE(connection->send(message::RestoreWebviewPanel { panel }));
    ASSERT_TRUE(connection->send(message::UriCallback { callback }));
    ASSERT_TRUE(connection->send(message::ActivateHost {}));
    // The activation was sent last, so once it is in the log the two asks before it should be
    // there too, and the log can be read a single time.
    ASSERT_TRUE(h.server_got(ClientHarness::count_of("ostrel/activate", 1)));
    std::vector<Json> asked;
    for (const auto& m : h.received())
        if (m.value("method", "").starts_with("ostrel/"))
            asked.push_back(m);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], (Json { { "jsonrpc", "2.0" }, { "method", "ostrel/restorePanel" }, { "params", panel } }));
    EXPECT_EQ(asked[1], (Json { { "jsonrpc", "2.0" }, { "method", "ostrel/uriCallback" }, { "params", callback } }));
    // ActivateHost carries nothing, yet its notification has an explicit null `params` rather than
    // leaving the member out.
    EXPECT_EQ(asked[2], (Json { { "jsonrpc", "2.0" }, { "method", "ostrel/activate" }, { "params", nullptr } }));
}

TEST(Client, TypingWithinTheDelaySendsOneIncrementalChange)
{
    ClientHarness h;
    auto connection = h.start_fake("normal");
    std::string uri = uri_in(h, "a.ts");
    connection->send(message::Open { text::Rope("ab\r\ncd"), uri, "typescript", 1 });
    ASSERT_TRUE(h.next_event<event::DocumentReady>());
    for (auto [text, version] : { std::pair { "ab\r\nxcd", 2 }, { "ab\r\nxycd", 3 }, { "ab\r\nxyzcd", 4 } })
        connection->send(message::Change { 1, text::Rope(text), version });
    // Nothing goes out before the delay has passed on the session's clock.
    ASSERT_TRUE(h.server_got(ClientHarness::count_of("textDocument/didOpen", 1)));
    // The session's clock keeps running with real time even when nobody advances it, so this sleep
    // must stay shorter than the typing delay. The jump of 300 ms below then carries the clock
    // past it.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ClientHarness::count(h.received(), "textDocument/didChange"), 0u);
    h.clock.advance(300ms);
    ASSERT_TRUE(h.server_got(ClientHarness::count_of("textDocument/didChange", 1)));
    auto messages = h.received();
    const Json* change = last_of(messages, "textDocument/didChange");
    // The version on the wire is the connection's own count, not the editor's: the open went out
    // as 1 and the merged change as 2, although the last edit was numbered 4.
    EXPECT_EQ((*change)["params"]["textDocument"]["version"], 2);
    EXPECT_EQ((*change)["params"]["contentChanges"],
        Json::parse(R"([{"range":{"start":{"line":1,"character":0},"end":{"line":1,"character":0}},"text":"xyz"}])"));
    connection->stop();
    EXPECT_TRUE(connection->wait_until_ended(20s));
}

TEST(Client, DiagnosticsAppearAndClearWithTheText)
{
    ClientHarness h;
    auto connection = h.start_fake("normal");
    connection->send(message::Open { text::Rope("ok\nan ERR here\n"), uri_in(h, "a.ts"), "typescript", 3 });
    auto shown = h.next_event<event::Diagnostics>();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->key, 3u);
    EXPECT_EQ(shown->version, 1);
    ASSERT_EQ(shown->diagnostics.size(), 1u);
    // In "an ERR here" on row 1, "ERR" starts after the three characters "an " and is three long,
    // so it spans 3 to 6 with the end exclusive.
    EXPECT_EQ(shown->diagnostics[0].start, (text::CharPoint { text::rows(1), text::chars(3) }));
    EXPECT_EQ(shown->diagnostics[0].end, (text::CharPoint { text::rows(1), text::chars(6) }));
    EXPECT_EQ(shown->diagnostics[0].diagnostic.message, "ERR found");

    connection->send(message::Change { 3, text::Rope("ok\nan    here\n"), 2 });
    connection->send(message::Flush { { 3 } });
    // No filter is given, so the very next diagnostics event has to be the one for version 2.
    // Clearing is an event with an empty list, not the absence of an event.
    auto cleared = h.next_event<event::Diagnostics>();
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->version, 2);
    EXPECT_TRUE(cleared->diagnostics.empty());
    connection->stop();
    EXPECT_TRUE(connection->wait_until_ended(20s));
}

// Covers the ways a request can end: answered, timed out, abandoned by its waiter, or refused
// because its document is not open.
TEST(Client, RequestsSyncFirstAndTimeOutOnTheSessionsClock)
{
    ClientHarness h;
    auto connection = h.start_fake("normal");
    connection->send(message::Open { text::Rope("a"), uri_in(h, "a.ts"), "typescript", 1 });
    // This change is neither flushed nor given time by moving the clock; the request that follows
    // has to push it out ahead of itself.
    connection->send(message::Change { 1, text::Rope("ab"), 2 });
    auto [sender, reply] = reply_slot();
    Json params = { { "textDocument", { { "uri", uri_in(h, "a.ts") } } }, { "position", { { "line", 0 }, { "character", 1 } } } };
    connection->send(message::RequestForDocument { "textDocument/hover", params, std::move(sender), 1 });
    auto hover = await_reply(reply);
    ASSERT_TRUE(hover) << hover.error().message();
    EXPECT_EQ((*hover)["method"], "textDocument/hover");
    auto messages = h.received();
    // Guards the fixed positions below. No helper line precedes the messages here, so they are 0
    // initialize, 1 initialized, 2 didOpen, 3 didChange and 4 hover.
    ASSERT_GE(messages.size(), 5u);
    EXPECT_EQ(messages[3]["method"], "textDocument/didChange") << "the change goes before the request";
    EXPECT_EQ(messages[4]["method"], "textDocument/hover");

    // Unanswered: the waiter hears of it after 15 s of the session's clock, and the server
    // is told to stop working on it.
    auto [never_sender, never] = reply_slot();
    connection->send(message::RequestForDocument { "fake/never", Json::object(), std::move(never_sender), 1 });
    ASSERT_TRUE(h.server_got(ClientHarness::count_of("fake/never", 1)));
    // Only the session's clock jumps; await_reply still measures its own 60 s in real time, so the
    // timeout is seen almost at once.
    h.clock.advance(16s);
    auto timed_out = await_reply(never);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().message(), "Language server request timed out");
    ASSERT_TRUE(h.server_got(ClientHarness::count_of("$/cancelRequest", 1)));

    // A waiter that gave up is cancelled at once, long before its deadline.
    {
        // The reply slot lives only in this block, and its destruction at the closing brace is how
        // the waiter gives up. The wait inside makes sure the server already has the request,
        // otherwise there might be nothing to cancel. Counts run over the whole log, hence 2 here
        // and for the cancellations.
        auto [gone_sender, gone] = reply_slot();
        connection->send(message::RequestForDocument { "fake/never", Json::object(), std::move(gone_sender), 1 });
        ASSERT_TRUE(h.server_got(ClientHarness::count_of("fake/never", 2)));
    }
    EXPECT_TRUE(h.server_got(ClientHarness::count_of("$/cancelRequest", 2)));

    // A request for a document that is not open is never sent.
    auto [stray_sender, stray] = reply_slot();
    // The params still name a.ts, which is open under key 1. It is the key 99, never opened, that
    // decides.
    connection->send(message::RequestForDocument { "textDocument/hover", params, std::move(stray_sender), 99 });
    auto nothing = await_reply(stray);
    EXPECT_FALSE(nothing);
    connection->stop();
    EXPECT_TRUE(connection->wait_until_ended(20s));
}

// "ostrel/selectionRanges" is the program's own request. The connection turns it into the standard
// textDocument/selectionRange and flattens the answer's nested parents into a plain array.
TEST(Client, TheCaretsSelectionRangesComeFromTheStandardRequestAsOneChainInnermostFirst)
{
    ClientHarness h;
    auto range = [](int a, int b) {
        return Json { { "start", { { "line", 0 }, { "character", a } } }, { "end", { { "line", 0 }, { "character", b } } } };
    };
    // The standard answer has one entry per position asked for, each linking outwards through
    // `parent`. Here the single entry gives 2–3, then 1–4, then 0–5, the order expected of the
    // flat chain.
    Json nested = Json::array({ { { "range", range(2, 3) },
        { "parent", { { "range", range(1, 4) }, { "parent", { { "range", range(0, 5) } } } } } } });
    auto connection = h.start_fake("normal", { { "FAKE_ANSWERS", Json { { "textDocument/selectionRange", nested } }.dump() } });
    connection->send(message::Open { text::Rope("f(ab)"), uri_in(h, "a.ts"), "typescript", 1 });
    auto [sender, reply] = reply_slot();
    Json params = { { "textDocument", { { "uri", uri_in(h, "a.ts") } } }, { "position", { { "line", 0 }, { "character", 2 } } } };
    connection->send(message::RequestForDocument { "ostrel/selectionRanges", params, std::move(sender), 1 });
    auto chain = await_reply(reply);
    ASSERT_TRUE(chain) << chain.error().message();
    EXPECT_EQ(*chain, Json::array({ range(2, 3), range(1, 4), range(0, 5) }));
    // The server was asked for the one position, in its own request's shape.
    Json asked;
    for (const auto& m : h.received())
        if (m.value("method", "") == "textDocument/selectionRange")
            asked = m["params"];
    // The single `position` of the params becomes a one-element `positions` array, and the old
    // member must be gone.
    EXPECT_EQ(asked["positions"], Json::array({ params["position"] }));
    EXPECT_FALSE(asked.contains("position"));
    connection->stop();
    EXPECT_TRUE(connection->wait_until_ended(20s));
}

TEST(Client, OneFileInBothPanesStaysOpenUntilItsLastEditorCloses)
{
    ClientHarness h;
    auto connection = h.start_fake("normal");
    std::string uri = uri_in(h, "a.ts");
    connection->send(message::Open { text::Rope("x"), uri, "typescript", 1 });
    connection->send(message::Open { text::Rope("x"), uri, "typescript", 2 });
    // Each key gets a ready event of its own, even where the document is already open on the
    // server. Waiting for key 2 discards the one for key 1 on the way.
    ASSERT_TRUE(h.next_event<event::DocumentReady>([](auto& e) { return e.key == 2; }));
    connection->send(message::Close { 1 });
    auto [sender, reply] = reply_slot();
    // Sent after the close of key 1, so its answer shows the connection has moved past that close;
    // only then does a count of zero didClose messages mean anything. The empty params suffice,
    // since the key names the document.
    connection->send(message::RequestForDocument { "textDocument/hover", Json::object(), std::move(sender), 2 });
    ASSERT_TRUE(await_reply(reply)) << "the second editor's document is still served";
    auto messages = h.received();
    EXPECT_EQ(ClientHarness::count(messages, "textDocument/didOpen"), 1u);
    EXPECT_EQ(ClientHarness::count(messages, "textDocument/didClose"), 0u);
    connection->send(message::Close { 2 });
    EXPECT_TRUE(h.server_got(ClientHarness::count_of("textDocument/didClose", 1)));
    connection->stop();
    EXPECT_TRUE(connection->wait_until_ended(20s));
}

TEST(Client, ServersThatMisbehaveEndTheirConnectionWithinItsBounds)
{
    // `failure` is the exact message of the expected Failed event; nullopt means that no such
    // event may come, as when the end was asked for by stop().
    struct Case {
        const char* mode;
        bool advance_clock;
        bool stop;
        std::optional<std::string> failure;
    } cases[] = {
        { "hang", true, false, "Fake: Timed out initializing language server" },
        { "hang", false, true, std::nullopt },
        { "exit-after-initialize", false, false, "Fake: Language server closed its output" },
        { "ignore-shutdown", true, true, std::nullopt },
    };
    for (const auto& c : cases) {
        // A new harness per case gives it an empty log, an unmoved clock and its own event queue,
        // so nothing carries over from the case before.
        ClientHarness h;
        auto connection = h.start_fake(c.mode);
        // The server must have the initialize request before anything is done to the connection,
        // or the case would test a start that never got as far as the handshake.
        ASSERT_TRUE(h.server_got(ClientHarness::count_of("initialize", 1))) << c.mode;
        // Past the handshake, a stop is a shutdown.
        if (std::string(c.mode) == "ignore-shutdown") {
            ASSERT_TRUE(h.server_got(ClientHarness::count_of("initialized", 1)));
        }
        // The stop comes before the jump of the clock: time that passes earlier cannot count
        // against a shutdown not yet asked for.
        if (c.stop)
            connection->stop();
        if (c.advance_clock)
            h.clock.advance(16s);
        ASSERT_TRUE(connection->wait_until_ended(20s)) << c.mode;
        if (c.failure) {
            auto failed = h.next_event<event::Failed>({}, 1s);
            ASSERT_TRUE(failed) << c.mode;
            EXPECT_EQ(failed->message, *c.failure);
        } else {
            // When the case passes, this waits out its full 100 ms, so the bound is kept short.
            EXPECT_FALSE(h.next_event<event::Failed>({}, 100ms)) << c.mode;
        }
        auto messages = h.received();
        if (std::string(c.mode) == "hang") {
            EXPECT_EQ(ClientHarness::count(messages, "shutdown"), 0u) << "a stop during the handshake sends nothing";
        }
        if (std::string(c.mode) == "ignore-shutdown") {
            EXPECT_EQ(ClientHarness::count(messages, "shutdown"), 1u);
            // The exit notification follows only an answered shutdown; a server that ignores the
            // shutdown is ended without it.
            EXPECT_EQ(ClientHarness::count(messages, "exit"), 0u);
        }
    }
}

TEST(Client, FileOperationsReachAServerAsItsCapabilitiesAsk)
{
    ClientHarness h;
    Json ts_only = Json { { "filters", Json::array({ Json { { "pattern", { { "glob", "**/*.ts" } } } } }) } };
    Json ts_files = Json { { "filters", Json::array({ Json { { "scheme", "file" }, { "pattern", { { "glob", "**/*.ts" }, { "matches", "file" } } } } }) } };
    Json caps { { "workspace", { { "fileOperations", { { "didRename", ts_only }, { "willCreate", ts_only }, { "willRename", ts_files } } } } } };
    auto connection = h.start_fake("normal", { { "FAKE_CAPS", caps.dump() }, { "FAKE_ANSWERS", Json { { "workspace/willRenameFiles", nullptr } }.dump() } });
    ASSERT_TRUE(connection->send(message::Open { text::Rope("x\n"), uri_in(h, "a.ts"), "typescript", 1 }));
    ASSERT_TRUE(h.server_got(ClientHarness::count_of("textDocument/didOpen", 1)));
    {
        // The connection fills these flags in from the server's answer to initialize, so the test
        // waits for didOpen, which comes after the handshake, and takes the mutex to read them.
        std::lock_guard lock(connection->file_operations->mutex);
        EXPECT_TRUE(connection->file_operations->rename);
        EXPECT_TRUE(connection->file_operations->create) << "the will-form of a kind counts";
        EXPECT_FALSE(connection->file_operations->remove);
    }
    auto received = h.received();
    const Json* initialize = last_of(received, "initialize");
    ASSERT_TRUE(initialize);
    EXPECT_EQ((*initialize)["params"]["capabilities"]["workspace"]["fileOperations"]["didRename"], true);

    // Only the entries the filters name are told of; the watched-file changes go out for all.
    connection->send(message::FileRenamed { uri_in(h, "notes.md"), uri_in(h, "old-notes.md") });
    connection->send(message::FileRenamed { uri_in(h, "a.ts"), uri_in(h, "b.ts") });
    connection->send(message::FilesCreated { { uri_in(h, "c.md"), uri_in(h, "c.ts") } });
    connection->send(message::FilesDeleted { { uri_in(h, "c.ts") } });
    // Four is one for each message sent above. The deletion was sent last, so by then the notices
    // for the renames and the creation have gone out as well.
    ASSERT_TRUE(h.server_got(ClientHarness::count_of("workspace/didChangeWatchedFiles", 4)));
    auto messages = h.received();
    EXPECT_EQ(ClientHarness::count(messages, "workspace/didRenameFiles"), 1u);
    const Json* renamed = last_of(messages, "workspace/didRenameFiles");
    ASSERT_TRUE(renamed);
    EXPECT_EQ((*renamed)["params"]["files"], (Json::array({ Json { { "oldUri", uri_in(h, "a.ts") }, { "newUri", uri_in(h, "b.ts") } } })));
    // The server registered only willCreate, yet it gets didCreateFiles, narrowed by that filter:
    // of c.md and c.ts only c.ts is left.
    const Json* created = last_of(messages, "workspace/didCreateFiles");
    ASSERT_TRUE(created);
    EXPECT_EQ((*created)["params"]["files"], (Json::array({ Json { { "uri", uri_in(h, "c.ts") } } })));
    EXPECT_FALSE(last_of(messages, "workspace/didDeleteFiles")) << "the server did not ask for deletions";

    // Before a rename, a folder or a Markdown file is not asked about; a TypeScript file is,
    // and a question with nothing left lets its waiting side go at once.
    h.dir.write("d.ts", "");
    h.dir.write("notes.md", "");
    std::filesystem::create_directories(h.dir / "sub");
    // Sends one question and waits until the connection has let go of it. Completion shows as the
    // channel disconnecting, which works only if the copy of the sender held by `deliver` is the
    // last one. That is why the local sender is moved into a scope that destroys it at once, and
    // why `prepare` is moved, not copied, into send.
    auto ask = [&](std::vector<const char*> names) {
        auto [sender, answers] = base::channel<Json>();
        message::PrepareFileOperation prepare;
        prepare.method = "ostrel/prepareRename";
        prepare.files = Json::array();
        for (const char* name : names)
            prepare.files.push_back(Json { { "oldUri", uri_in(h, name) }, { "newUri", uri_in(h, (std::string("moved-") + name).c_str()) } });
        prepare.deliver = [sender = sender](Json items) { sender.send(std::move(items)); };
        prepare.check = [](const Json& edit) -> base::Result<Json> { return Json::array({ edit }); };
        { auto dropped = std::move(sender); }
        EXPECT_TRUE(connection->send(std::move(prepare)));
        // At most 2000 rounds of 5 ms, about 10 s.
        for (int i = 0; i < 2000 && !answers.disconnected(); ++i)
            std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(answers.disconnected());
    };
    ask({ "notes.md", "sub" });
    ask({ "sub", "d.ts", "notes.md" });
    ASSERT_TRUE(h.server_got(ClientHarness::count_of("workspace/willRenameFiles", 1)));
    messages = h.received();
    // Two questions but one request: the first had nothing left after filtering and never reached
    // the server.
    EXPECT_EQ(ClientHarness::count(messages, "workspace/willRenameFiles"), 1u);
    EXPECT_EQ((*last_of(messages, "workspace/willRenameFiles"))["params"]["files"],
        (Json::array({ Json { { "oldUri", uri_in(h, "d.ts") }, { "newUri", uri_in(h, "moved-d.ts") } } })));
    // A changed archive reaches the TypeScript server of its tree as the program's own notice.
    connection->send(message::ArchiveChanged { uri_in(h, "tree") });
    ASSERT_TRUE(h.server_got(ClientHarness::count_of("ostrel/archiveChanged", 1)));
    // The vector returned by received() is a temporary, but it lives until the comparison is done,
    // so the pointer into it stays valid that long.
    EXPECT_EQ((*last_of(h.received(), "ostrel/archiveChanged"))["params"], (Json { { "uri", uri_in(h, "tree") } }));
    connection->stop();
    ASSERT_TRUE(connection->wait_until_ended(20s));
}

// Two ways to fail before any server runs: the command is known but cannot be executed, or the
// launch function itself returns an error. Both must give a Failed event with `started` false and
// a connection that counts as ended.
TEST(Client, AServerThatCannotStartIsReportedAsNeverStarted)
{
    struct Case {
        std::function<base::Result<ServerCommand>()> command;
        std::string message;
        std::string logged;
    };
    const std::vector<Case> cases {
        // The program is not there.
        { [] { return base::Result<ServerCommand>(ServerCommand { "/nonexistent/server", {}, {} }); },
            "Missing: Could not start /nonexistent/server", "No such file or directory" },
        // The launch itself refuses (no runtime to run the server on).
        { [] { return base::Result<ServerCommand>(base::fail("JSON language support requires Node.js 22.15 or newer")); },
            "Missing: JSON language support requires Node.js 22.15 or newer", "requires Node.js 22.15" },
    };
    for (const auto& c : cases) {
        ClientHarness h;
        auto connection = h.start(ServerLaunch { "Missing", c.command });
        auto failed = h.next_event<event::Failed>();
        ASSERT_TRUE(failed) << c.message;
        // The message is the launch's name, a colon and the reason. For the missing program it
        // names only the path; the system's own error text is looked for in the log below.
        EXPECT_EQ(failed->message, c.message);
        EXPECT_FALSE(failed->started) << c.message;
        EXPECT_TRUE(connection->wait_until_ended(20s));
        EXPECT_FALSE(connection->running());
        EXPECT_TRUE(h.logged(c.logged)) << c.message;
    }
}

} // namespace
