/*
 * Checks the editor's side of a document held open on a language server. Texts go in through
 * sync_text, which raises the version, and a flush sends what is pending as one didChange; several
 * tests replay those messages to rebuild the server's copy and compare it with the editor's text.
 * Requests are answered through a gate that is polled, and an answer is refused once the text,
 * diagnostics or document it belongs to has moved on. Diagnostics, formatting, commands and code
 * actions build on that.
 */
#include <gtest/gtest.h>

#include "app/language/documents.hpp"
#include "app/language/tests/client_harness.hpp"
#include "base/file_uri.hpp"
#include "text/rope_ext.hpp"

namespace {

using namespace app::language;
using namespace app::language::testing;

// Members are built in the order written, so the harness must come before the connection and the
// address, which both use it. The destructor ends the connection while the harness still exists.
// Some tests have already stopped it by then, so a second stop has to be harmless.
struct Served {
    ClientHarness h;
    std::shared_ptr<LanguageConnection> connection = h.start_fake("normal");
    std::string uri = *base::path_to_file_uri(h.dir / "a.ts");
    ~Served()
    {
        connection->stop();
        connection->wait_until_ended(20s);
    }
};

// The same columns go into the resolved points and the protocol range. They agree only where a
// character is one UTF-16 unit, so use it with ASCII text.
DeliveredDiagnostic diagnostic(std::uint64_t row, std::uint64_t from, std::uint64_t to, std::optional<std::int32_t> severity,
    std::string message, std::optional<NumberOrString> code = std::nullopt)
{
    DeliveredDiagnostic d;
    d.start = { text::rows(row), text::chars(from) };
    d.end = { text::rows(row), text::chars(to) };
    d.diagnostic.range = { { std::uint32_t(row), std::uint32_t(from) }, { std::uint32_t(row), std::uint32_t(to) } };
    d.diagnostic.severity = severity;
    d.diagnostic.message = std::move(message);
    d.diagnostic.code = std::move(code);
    return d;
}

// The server's copy of the document after the "didChange" notifications among `messages`,
// and the last version they named.
std::pair<std::string, std::int64_t> replay_changes(std::string server_text, const std::vector<Json>& messages)
{
    std::int64_t version = 0;
    for (const Json& message : messages) {
        if (message.value("method", "") != "textDocument/didChange")
            continue;
        version = message["params"]["textDocument"]["version"].get<std::int64_t>();
        // Each range refers to the text as the change before it left it, so the changes are
        // applied in order and the rope is built anew for each. A change without a range is the
        // whole document.
        for (const Json& change : message["params"]["contentChanges"]) {
            if (!change.contains("range")) {
                server_text = change["text"].get<std::string>();
                continue;
            }
            text::Rope rope(server_text);
            auto at = [&](const Json& p) {
                return *text::RopeExt::position_to_offset(rope,
                    text::Position { text::rows(p["line"].get<std::uint64_t>()), text::utf16(p["character"].get<std::uint64_t>()) },
                    text::PositionRule::Exact);
            };
            text::RopeExt::replace(rope, { at(change["range"]["start"]), at(change["range"]["end"]) }, change["text"].get<std::string>());
            server_text = text::rope_to_string(rope);
        }
    }
    return { server_text, version };
}

// The open itself is version 1. The same snapshot leaves it there, a rope built again from equal
// text raises it to 2, and the edit makes it 3. The server still gets one didChange, as the step
// from 1 to 2 has no difference to send.
TEST(Documents, OpenSyncAndCloseTellTheServerExactlyOnce)
{
    Served s;
    text::Rope text("let a = 1;\n");
    auto document = SyncedDocument::open(4, s.uri, text, "typescript", s.connection, s.h.clock.clock());
    ASSERT_TRUE(document);
    EXPECT_EQ(s.connection->open_documents, 1u);
    // No idle deadline is set while a document is open; closing the last one sets it below.
    EXPECT_FALSE(s.connection->idle_deadline);

    (*document)->sync_text(text);
    EXPECT_EQ((*document)->version(), 1) << "the same snapshot is no change";
    (*document)->sync_text(text::Rope("let a = 1;\n"));
    EXPECT_EQ((*document)->version(), 2) << "a text built again is sent again";
    text::Rope edited = (*document)->text();
    edited.insert(text::bytes(0), "x");
    (*document)->sync_text(edited);
    EXPECT_EQ((*document)->version(), 3);
    s.connection->send(message::Flush { { 4 } });
    ASSERT_TRUE(s.h.server_got(ClientHarness::count_of("textDocument/didChange", 1)));

    (*document)->close();
    (*document)->close();
    EXPECT_EQ(s.connection->open_documents, 0u);
    EXPECT_TRUE(s.connection->idle_deadline);
    ASSERT_TRUE(s.h.server_got(ClientHarness::count_of("textDocument/didClose", 1)));
    auto messages = s.h.received();
    EXPECT_EQ(ClientHarness::count(messages, "textDocument/didOpen"), 1u);
    EXPECT_EQ(ClientHarness::count(messages, "textDocument/didClose"), 1u);
    EXPECT_EQ(ClientHarness::count(messages, "textDocument/didChange"), 1u) << "the rebuilt text had no difference of its own";

    auto late = send_document_request(**document, "textDocument/hover", Json::object());
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message(), "Editor is closed");
}

// Two counts run here. The document's version rises with each sync: 1 for the open, 200 for the
// burst and 1 for the last edit make 202. The version told to the server ends at 3, because the
// burst went out as a single change.
TEST(Documents, ABurstOfEditsReachesTheServerAsItsLastTextAndVersion)
{
    Served s;
    std::string typed = "let a = 1;\n";
    auto document = SyncedDocument::open(5, s.uri, text::Rope(typed), "typescript", s.connection, s.h.clock.clock());
    ASSERT_TRUE(document);
    // Faster than the session takes its messages: each sync replaces the text on its way.
    text::Rope text((*document)->text());
    for (int i = 0; i < 200; ++i) {
        text.insert(text.len(), "x");
        (*document)->sync_text(text);
    }
    typed += std::string(200, 'x');
    s.connection->send(message::Flush { { 5 } });
    // Waiting for this change before the next edit keeps that edit from being folded into the
    // burst.
    ASSERT_TRUE(s.h.server_got(ClientHarness::count_of("textDocument/didChange", 1)));
    // A later edit after the flush still arrives: the burst left nothing marked as on its way.
    text.insert(text::bytes(0), "y");
    (*document)->sync_text(text);
    typed = "y" + typed;
    s.connection->send(message::Flush { { 5 } });
    ASSERT_TRUE(s.h.server_got(ClientHarness::count_of("textDocument/didChange", 2)));

    // The server's copy, replayed from what it was sent, is the editor's text at its version.
    auto [server_text, version] = replay_changes("let a = 1;\n", s.h.received());
    EXPECT_EQ(server_text, typed);
    EXPECT_EQ((*document)->version(), 202);
    EXPECT_EQ(version, 3) << "one change for the burst, one for the edit after it";
}

// Two requests are made for the same text. The first is polled while that text stands and passes;
// the second is polled after an edit and refused, whether or not its reply came in earlier.
TEST(Documents, AnAnswerPassesOnlyForTheTextItWasAskedAbout)
{
    Served s;
    text::Rope text("abc");
    auto document = *SyncedDocument::open(1, s.uri, text, "typescript", s.connection);
    auto fresh = document_request(document, text, "textDocument/hover", text_document_position_params(*document, text, text::bytes(1)));
    ASSERT_TRUE(fresh);
    auto stale = document_request(document, text, "textDocument/hover", Json::object());
    ASSERT_TRUE(stale);

    // A poll does not wait, so it is repeated every 2 ms; after 20 s the test gets an error
    // instead of hanging.
    auto wait = [](RequestGate& gate) {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto outcome = gate.poll())
                return std::move(*outcome);
            std::this_thread::sleep_for(2ms);
        }
        return base::Result<Json>(base::fail("no answer in time"));
    };
    auto answer = wait(*fresh);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ((*answer)["params"]["position"], (Json { { "line", 0 }, { "character", 1 } }));

    text::Rope typed = text;
    typed.insert(text::bytes(3), "d");
    document->sync_text(typed);
    auto outdated = wait(*stale);
    ASSERT_FALSE(outdated);
    EXPECT_EQ(outdated.error().message(), "Language server result is for a previous revision");

    // The connection gone, the waiter hears so instead of waiting for ever.
    auto pending = document_request(document, typed, "fake/never", Json::object());
    ASSERT_TRUE(pending);
    s.connection->stop();
    ASSERT_TRUE(s.connection->wait_until_ended(20s));
    auto gone = wait(*pending);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "Language server disconnected");
    auto unavailable = document_request(document, typed, "textDocument/hover", Json::object());
    ASSERT_FALSE(unavailable);
    EXPECT_EQ(unavailable.error().message(), "Language server is unavailable");
}

// Each connection has its own document for the text. Merging writes the united list into the first
// and leaves the second with its own two entries. Both report "same" at the same place, with the
// codes -5 and TS1, and it is shown once.
TEST(Documents, DiagnosticsBecomeTheEditorsSetAndMergeAcrossConnections)
{
    Served first, second;
    text::Rope text("one\ntwo\n");
    auto a = *SyncedDocument::open(1, first.uri, text, "typescript", first.connection);
    auto b = *SyncedDocument::open(1, second.uri, text, "typescript", second.connection);

    // Severities 1 to 3 keep their number and 4 becomes 0; a missing one or one outside that
    // range, such as 0, 5 or -2, counts as 3.
    struct Severity {
        std::optional<std::int32_t> given;
        std::uint8_t code;
    } severities[] = { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 0 }, { std::nullopt, 3 }, { 0, 3 }, { 5, 3 }, { -2, 3 } };
    for (const auto& s : severities)
        EXPECT_EQ(editor_severity_code(s.given), s.code) << (s.given ? *s.given : 99);

    a->set_diagnostics({ diagnostic(1, 0, 3, 1, "same", NumberOrString(-5)), diagnostic(0, 0, 1, 2, "only a") });
    ASSERT_TRUE(a->diagnostic_set());
    // Row 1 starts at byte 4, so columns 0 to 3 become bytes 4 to 7. The entry stays first
    // although it lies later in the text, and its numeric code is kept as text.
    EXPECT_EQ(a->diagnostic_set()->at(0), (DiagnosticEntry { { text::bytes(4), text::bytes(7) }, 1, "same", "-5" }));
    // Differing only in the code, it is the same diagnostic.
    b->set_diagnostics({ diagnostic(1, 0, 3, 1, "same", NumberOrString(std::string("TS1"))), diagnostic(1, 1, 2, 4, "only b") });
    merge_document_diagnostics({ a, b });
    ASSERT_TRUE(a->diagnostic_set());
    std::vector<std::string> shown;
    for (const auto& entry : *a->diagnostic_set())
        shown.emplace_back(entry.message);
    EXPECT_EQ(shown, (std::vector<std::string> { "same", "only a", "only b" }));
    EXPECT_EQ(b->diagnostic_set()->size(), 2u);

    a->ready = true;
    // The count of 3 is that of the merged set. The second document has not been marked ready, so
    // its part says that its server is starting.
    EXPECT_EQ(language_status_text({ a, b }, { "UTF-8" }), "Fake \u00B7 3 diagnostics  |  Starting Fake\u2026  |  UTF-8");

    a->set_diagnostics({});
    EXPECT_FALSE(a->diagnostic_set());
    // Read after the set was cleared, so the rise checked below can only come from the text
    // change.
    auto revision = a->diagnostics_revision();
    text::Rope changed("one\ntwo!\n");
    a->sync_text(changed);
    EXPECT_GT(a->diagnostics_revision(), revision) << "a change drops the cached code actions";
}

TEST(Documents, FormattingAsksWithTheEditorsIndentation)
{
    Served s;
    text::Rope text("a\n\tb\n");
    auto document = *SyncedDocument::open(1, s.uri, text, "typescript", s.connection);
    document->tab_size = 4;
    document->hard_tabs = true;
    auto [whole, params] = formatting_request(*document, text, std::nullopt);
    EXPECT_EQ(whole, "textDocument/formatting");
    EXPECT_EQ(params.dump(), R"({"textDocument":{"uri":")" + s.uri + R"("},"options":{"tabSize":4,"insertSpaces":false}})");
    auto [part, range_params] = formatting_request(*document, text, text::ByteRange { text::bytes(2), text::bytes(5) });
    EXPECT_EQ(part, "textDocument/rangeFormatting");
    EXPECT_EQ(range_params["range"], Json::parse(R"({"start":{"line":1,"character":0},"end":{"line":2,"character":0}})"));
}

// The change comes from comparing the two texts, and its ends lie between whole characters and
// outside a CR LF pair. For é to è the first byte, C3, is equal in both, yet the range takes the
// whole character, columns 3 to 4. Dropping the CR of a pair replaces the pair, 0:1 to 1:0, with a
// lone line feed. An insertion that splits nothing has an empty range.
TEST(Documents, OneChangeCoversTheEditAndNeverSplitsACharacterOrALineEnd)
{
    struct Case {
        const char* before;
        const char* after;
        std::optional<std::string> change; // range as l:c-l:c and the text
    } cases[] = {
        { "abc", "abc", std::nullopt },
        { "", "abc", "0:0-0:0 abc" },
        { "ab", "aXb", "0:1-0:1 X" },
        { "hello world", "hello", "0:5-0:11 " },
        { "caf\xC3\xA9", "caf\xC3\xA8", "0:3-0:4 \xC3\xA8" },       // é → è: the whole character
        { "a\xF0\x9F\x98\x80z", "a\xF0\x9F\x98\x81z", "0:1-0:3 \xF0\x9F\x98\x81" }, // two UTF-16 units
        { "a\r\nb", "a\nb", "0:1-1:0 \n" },                        // dropping the CR takes the pair
        { "a\nb", "a\r\nb", "0:1-1:0 \r\n" },
        { "x\r\ny", "x\r\r\ny", "0:1-0:1 \r" },
        { "x\ny", "x\r\n\ny", "0:1-0:1 \r\n" },
    };
    for (const auto& c : cases) {
        auto change = content_change_between(text::Rope(c.before), text::Rope(c.after));
        if (!c.change) {
            EXPECT_FALSE(change) << c.before;
            continue;
        }
        ASSERT_TRUE(change) << c.before;
        std::string shown = fmt::format("{}:{}-{}:{} {}", change->range->start.line, change->range->start.character,
            change->range->end.line, change->range->end.character, change->text);
        EXPECT_EQ(shown, *c.change) << c.before << " -> " << c.after;
        // Applied to the old text, the change gives the new one.
        text::Rope applied(c.before);
        // Resolves against the rope as it is at the call, so both ends must be worked out before
        // the replacement shifts the text.
        auto offset = [&](ProtocolPosition p) {
            return *text::RopeExt::position_to_offset(applied, { text::rows(p.line), text::utf16(p.character) }, text::PositionRule::Exact);
        };
        auto start = offset(change->range->start), end = offset(change->range->end);
        EXPECT_FALSE(text::RopeExt::splits_crlf(applied, start) || text::RopeExt::splits_crlf(applied, end)) << c.before;
        applied.replace({ start, end }, change->text);
        EXPECT_EQ(applied.to_string(), c.after);
    }
}

} // namespace

// Here the change is built from the document's record of edits, with the replaced range given in
// bytes. The result can differ from that of a comparison: a CR typed between CR and LF replaces
// the pair, 0:1 to 1:0, where comparing the same two texts finds a plain insertion at 0:1. An edit
// that puts back what was there gives no change.
TEST(Documents, TheEditLogSaysWhatChangedWithoutComparingTexts)
{
    struct Case {
        const char* before;
        std::uint64_t start, end;
        const char* text;
        std::optional<std::string> change; // range as l:c-l:c and the text
    } cases[] = {
        { "ab", 1, 1, "X", "0:1-0:1 X" },
        { "hello world", 5, 11, "", "0:5-0:11 " },
        { "a\xF0\x9F\x98\x80z", 1, 5, "\xF0\x9F\x98\x81", "0:1-0:3 \xF0\x9F\x98\x81" },
        { "a\r\nb", 2, 3, "", "0:1-1:0 \r" },   // the LF after a CR: the pair goes whole
        { "a\r\nb", 1, 2, "", "0:1-1:0 \n" },   // the CR before an LF
        { "x\r\ny", 2, 2, "\r", "0:1-1:0 \r\r\n" }, // typed between CR and LF
        { "same", 1, 2, "a", std::nullopt },        // a character typed over itself
    };
    for (const auto& c : cases) {
        text::TextDocument document(c.before);
        document.replace({ text::bytes(c.start), text::bytes(c.end) }, c.text);
        auto logged = text::merge_changes(*document.changes_since(0));
        ASSERT_TRUE(logged) << c.before;
        // The old text is still needed, because the range is told in its lines and UTF-16 columns
        // and not in bytes.
        auto change = content_change_of(text::Rope(c.before), document.rope(), *logged);
        if (!c.change) {
            EXPECT_FALSE(change) << c.before;
            continue;
        }
        ASSERT_TRUE(change) << c.before;
        EXPECT_EQ(fmt::format("{}:{}-{}:{} {}", change->range->start.line, change->range->start.character, change->range->end.line,
                      change->range->end.character, change->text),
            *c.change)
            << c.before;
    }
}

// A hundred thousand letters follow the edited lines, so a change that carried the whole text
// would go far past the 400 bytes allowed at the end.
TEST(Documents, TypingIntoTheEditorsDocumentSendsOnlyWhatChanged)
{
    Served s;
    std::string start = "line one\r\nline two\n" + std::string(100000, 'z') + "\n";
    auto source = std::make_shared<text::TextDocument>(start);
    auto document = SyncedDocument::open(6, s.uri, source->rope(), "typescript", s.connection, s.h.clock.clock());
    ASSERT_TRUE(document);
    (*document)->sync_text(source);
    // A burst of typing on the first line and deleting on the second (after a CR LF),
    // synced as the frames come.
    for (int i = 0; i < 5; ++i) {
        // Each pass adds one byte ahead of the second line and so moves its start from 10 to 11 +
        // i.
        source->edit({ text::bytes(4), text::bytes(4) }, "x", text::EditKind::Insert);
        (*document)->sync_text(source);
        // Byte 13 + i is therefore column 2 of the second line in each pass. The five deletions
        // take n, e, the space, t and w, and leave "lio".
        source->edit({ text::bytes(13 + i), text::bytes(14 + i) }, "", text::EditKind::DeleteBackward);
        (*document)->sync_text(source);
    }
    s.connection->send(message::Flush { { 6 } });
    ASSERT_TRUE(s.h.server_got(ClientHarness::count_of("textDocument/didChange", 1)));
    // Then more than the log keeps: the session compares the texts instead.
    for (std::size_t i = 0; i <= text::TextDocument::max_logged_changes; ++i)
        source->replace({ text::bytes(0), text::bytes(0) }, "y");
    (*document)->sync_text(source);
    // The loop above makes one edit more than the log's limit, so the log no longer reaches back
    // to the text last synced.
    s.connection->send(message::Flush { { 6 } });
    ASSERT_TRUE(s.h.server_got(ClientHarness::count_of("textDocument/didChange", 2)));
    // A text from elsewhere (not the editor's document) is compared too.
    text::Rope other = source->rope();
    other.insert(text::bytes(0), "w");
    (*document)->sync_text(other);
    s.connection->send(message::Flush { { 6 } });
    ASSERT_TRUE(s.h.server_got(ClientHarness::count_of("textDocument/didChange", 3)));

    auto messages = s.h.received();
    auto [server_text, version] = replay_changes(start, messages);
    EXPECT_EQ(server_text, text::rope_to_string(other));
    EXPECT_EQ(version, 4);
    // Stops at the first didChange, the one for the burst of typing; the size of the later ones is
    // not checked.
    for (const Json& message : messages)
        if (message.value("method", "") == "textDocument/didChange") {
            EXPECT_LT(message.dump().size(), 400u) << "the span from the first edit to the last: " << message.dump();
            break;
        }
}

// The command is checked before the text is synced: the refused call leaves version 1 although the
// source already holds the letter a. That edit goes out with the next accepted command, as version
// 2, and the letter b with the one after it, as version 3.
TEST(Documents, ACommandTheConnectionNoLongerOffersIsRefusedWithoutSendingTheTextOrTheRequest)
{
    Served s;
    s.connection->host_state = std::make_shared<HostSharedState>();
    // The list has one command; ostrel.colorPresentation is not in it and is accepted all the
    // same.
    s.connection->host_state->commands = { "words.count" };
    auto source = std::make_shared<text::TextDocument>(std::string("one\n"));
    auto document = *SyncedDocument::open(7, s.uri, source->rope(), "typescript", s.connection, s.h.clock.clock());
    document->sync_text(source);
    auto command = [&](std::string_view name) { return execute_command_request(*document, source, name, Json { { "command", std::string(name) } }); };

    source->edit({ text::bytes(0), text::bytes(0) }, "a", text::EditKind::Insert);
    auto refused = command("words.withdrawn");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Command is no longer available");
    EXPECT_EQ(document->version(), 1) << "the edit was not sent for it";

    // An offered command and the program's own go out, the text brought up to date first.
    // (Their replies are kept: a request nobody waits for is not sent.)
    auto counted = command("words.count");
    ASSERT_TRUE(counted);
    source->edit({ text::bytes(0), text::bytes(0) }, "b", text::EditKind::Insert);
    auto own = command("ostrel.colorPresentation");
    ASSERT_TRUE(own);
    ASSERT_TRUE(s.h.server_got(ClientHarness::count_of("ostrel/executeCommand", 2)));
    std::vector<std::string> sent;
    auto messages = s.h.received();
    for (const Json& message : messages)
        if (message.value("method", "") == "ostrel/executeCommand")
            sent.push_back(message["params"]["command"].get<std::string>());
    EXPECT_EQ(sent, (std::vector<std::string> { "words.count", "ostrel.colorPresentation" })) << "never the withdrawn one";
    // The server holds both edits.
    EXPECT_EQ(replay_changes("one\n", messages).first, "baone\n");
    EXPECT_EQ(document->version(), 3);
}

namespace {

// Polls until the gate has an outcome and turns 20 s of silence into an error.
base::Result<Json> wait_for(RequestGate& gate)
{
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto outcome = gate.poll())
            return std::move(*outcome);
        std::this_thread::sleep_for(2ms);
    }
    return base::fail("no answer in time");
}

} // namespace

// A request either is ready at once, with an empty list when no diagnostic touches the range or
// with the cached answer, or has a gate to wait on and a ticket. A reply has to go through
// check_code_action_reply with that ticket: this step fills the cache, and it refuses when the
// diagnostics changed or the document closed in the meantime.
TEST(Documents, CodeActionsAreAskedForOverlappingDiagnosticsAndCachedForTheNewestRange)
{
    ClientHarness h;
    Json fix = Json::array({ { { "title", "Fix it" }, { "edit", { { "changes", Json::object() } } } } });
    // The environment tells the fake server, as JSON text, which capabilities to offer and what to
    // answer.
    auto connection = h.start_fake("normal", { { "FAKE_CAPS", Json { { "codeActionProvider", true } }.dump() },
                                                 { "FAKE_ANSWERS", Json { { "textDocument/codeAction", fix } }.dump() } });
    std::string uri = *base::path_to_file_uri(h.dir / "a.ts");
    text::Rope text("one\ntwo\n");
    auto document = *SyncedDocument::open(1, uri, text, "typescript", connection);
    auto asked = [&] { return ClientHarness::count(h.received(), "textDocument/codeAction"); };

    // No diagnostic on the range: nothing to fix, nothing asked.
    auto nothing = code_action_request(document, text, text::bytes(0), text::bytes(2));
    ASSERT_TRUE(nothing && nothing->ready);
    EXPECT_EQ(*nothing->ready, Json::array());

    // Row 1, columns 0 to 3, is bytes 4 to 7, so a caret at 7 touches its end.
    document->set_diagnostics({ diagnostic(1, 0, 3, 1, "bad two", NumberOrString(7)) });
    // The range's ends count: a caret right after the diagnostic still asks.
    auto first = code_action_request(document, text, text::bytes(7), text::bytes(7));
    ASSERT_TRUE(first && first->gate);
    auto answer = check_code_action_reply(first->ticket, wait_for(*first->gate));
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ((*answer)[0]["title"], "Fix it");
    EXPECT_TRUE(document->cached_code_actions_for(text::bytes(7), text::bytes(7)));
    Json sent = h.received().back();
    for (const Json& message : h.received())
        if (message.value("method", "") == "textDocument/codeAction")
            sent = message;
    EXPECT_EQ(sent["params"]["context"]["only"], Json::array({ "quickfix" }));
    // The code goes back as the number it came as and the range as protocol positions, not as the
    // text and bytes of the editor's own entries.
    EXPECT_EQ(sent["params"]["context"]["diagnostics"][0]["code"], 7);
    EXPECT_EQ(sent["params"]["context"]["diagnostics"][0]["range"]["start"], (Json { { "line", 1 }, { "character", 0 } }));

    // The same range again comes from the cache.
    std::size_t before = asked();
    auto again = code_action_request(document, text, text::bytes(7), text::bytes(7));
    ASSERT_TRUE(again && again->ready);
    EXPECT_EQ(*again->ready, *answer);
    EXPECT_EQ(asked(), before);

    // An older request's answer does not replace the newer one's cache; a change of the
    // diagnostics while an answer is out expires it.
    auto older = code_action_request(document, text, text::bytes(4), text::bytes(5));
    // Asking for bytes 5 to 6 makes the ticket for 4 to 5 the older one: its answer still reaches
    // the caller but is not cached.
    auto newer = code_action_request(document, text, text::bytes(5), text::bytes(6));
    ASSERT_TRUE(older && older->gate && newer && newer->gate);
    ASSERT_TRUE(check_code_action_reply(older->ticket, wait_for(*older->gate)));
    EXPECT_FALSE(document->cached_code_actions_for(text::bytes(4), text::bytes(5)));
    document->set_diagnostics({ diagnostic(1, 0, 3, 1, "bad two again") });
    auto expired = check_code_action_reply(newer->ticket, wait_for(*newer->gate));
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error().message(), "Code actions expired");
    EXPECT_FALSE(document->cached_code_actions_for(text::bytes(7), text::bytes(7))) << "new diagnostics drop the cache";

    auto last = code_action_request(document, text, text::bytes(4), text::bytes(7));
    ASSERT_TRUE(last && last->gate);
    auto reply = wait_for(*last->gate);
    // The reply is already in hand when the document closes, so the refusal comes from the check
    // and not from the connection.
    document->close();
    auto closed = check_code_action_reply(last->ticket, std::move(reply));
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().message(), "Editor is closed");
    connection->stop();
    connection->wait_until_ended(20s);
}

// The request goes to the first document in the list whose server has the typed character among
// its triggers: the semicolon skips the first, the brace stays with it though the second has it
// too, and x finds none.
TEST(Documents, OnTypeFormattingAsksTheFirstServerThatFormatsOnTheTypedCharacter)
{
    // A line end counts as a line feed even with indentation after it or a CR before it; two
    // ordinary characters, or nothing, are no typed character.
    struct Typed {
        const char* inserted;
        std::optional<std::string> character;
    } typed[] = {
        { "}", "}" }, { "\u00e9", "\u00e9" }, { "\n    ", "\n" }, { "\r\n", "\n" }, { "ab", std::nullopt }, { "", std::nullopt },
    };
    for (const auto& t : typed)
        EXPECT_EQ(typed_character(t.inserted), t.character) << t.inserted;

    Served braces, semicolons;
    text::Rope text("if (x) {\n  y;\n}");
    auto a = *SyncedDocument::open(1, braces.uri, text, "typescript", braces.connection);
    auto b = *SyncedDocument::open(1, semicolons.uri, text, "typescript", semicolons.connection);
    a->features.emplace().on_type_triggers = { "}" };
    b->features.emplace().on_type_triggers = { ";", "}" };
    a->tab_size = 4;

    EXPECT_FALSE(on_type_formatting_request({ a, b }, text, text.len(), "x"));
    auto semicolon = on_type_formatting_request({ a, b }, text, text::bytes(13), ";");
    ASSERT_TRUE(semicolon);
    EXPECT_EQ(semicolon->document, b);
    auto brace = on_type_formatting_request({ a, b }, text, text.len(), "}");
    ASSERT_TRUE(brace);
    EXPECT_EQ(brace->document, a) << "only the first document whose server formats on it";
    auto echoed = wait_for(brace->gate);
    ASSERT_TRUE(echoed) << echoed.error().message();
    EXPECT_EQ((*echoed)["method"], "textDocument/onTypeFormatting");
    EXPECT_EQ((*echoed)["params"], (Json { { "textDocument", { { "uri", braces.uri } } }, { "options", { { "tabSize", 4 }, { "insertSpaces", true } } },
                                      { "position", { { "line", 2 }, { "character", 1 } } }, { "ch", "}" } }));
}
