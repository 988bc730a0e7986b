// The language host's own methods as the session handles them: the provider-set record and
// the shared state the window reads.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/language/host_methods.hpp"

namespace {

using namespace app::language;

// Builds a new object on each call, so a test can change or erase members without touching
// another's. True and false are mixed and the three generations differ, so that a value read from
// the wrong member shows.
Json full_providers()
{
    return Json::parse(R"({"uri":"file:///a.txt","hover":true,"definition":false,"selectionRanges":false,
        "inlineCompletion":false,"completion":true,"supportedCodeAction":"quickfix refactor","references":true,"rename":true,
        "semanticGeneration":3,"inlayHints":true,"inlayGeneration":2,"signatureHelp":true,"signatureTriggers":["("],
        "signatureRetriggers":[","],"documentSymbols":false,"workspaceSymbols":false,"implementation":false,"declaration":false,
        "typeDefinition":false,"documentColors":false,"callHierarchy":false,"typeHierarchy":false,"languageConfiguration":null,
        "onTypeTriggers":["}"],"linkedEditing":false,"editingGeneration":1,"willSave":true,"formatting":true,
        "rangeFormatting":false,"semanticTokens":"range"})");
}

TEST(HostMethods, TheSelectionRangeAndSymbolAnnouncementsAreKept)
{
    Json announced = full_providers();
    // All three are false in the base set, so the true values read below can come only from this
    // change.
    for (const char* member : { "selectionRanges", "documentSymbols", "workspaceSymbols" })
        announced[member] = true;
    auto read = read_host_editor_providers(announced);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_TRUE(read->selection_ranges);
    EXPECT_TRUE(read->document_symbols);
    EXPECT_TRUE(read->workspace_symbols);
    // A missing selectionRanges reads as false and the set is still accepted, unlike a missing
    // "rename", which the next test shows to be an error.
    announced.erase("selectionRanges");
    auto without = read_host_editor_providers(announced);
    ASSERT_TRUE(without) << "an older host leaves it out";
    EXPECT_FALSE(without->selection_ranges);
}

TEST(HostMethods, ReadsTheProviderSetAndRefusesOneWithoutItsRequiredMembers)
{
    auto read = read_host_editor_providers(full_providers());
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_TRUE(read->hover && read->completion && read->references && read->rename && read->inlay_hints && read->formatting);
    EXPECT_FALSE(read->definition || read->range_formatting);
    EXPECT_EQ(read->supported_code_action, "quickfix refactor");
    EXPECT_EQ(read->semantic_tokens, SemanticTokensMode::Range);
    // 3, 2 and 1 are all different, so two generations read in each other's place would fail here.
    EXPECT_EQ((std::array { read->semantic_generation, read->inlay_generation, read->editing_generation }), (std::array<std::uint64_t, 3> { 3, 2, 1 }));
    EXPECT_EQ(read->signature_triggers, std::vector<std::string> { "(" });
    EXPECT_EQ(read->on_type_triggers, std::vector<std::string> { "}" });
    EXPECT_TRUE(read->language_configuration.is_null());
    Json configured = full_providers();
    // The configuration is null or an object and is handed on as the JSON it came as; the number 3
    // in the table below is refused.
    configured["languageConfiguration"] = Json { { "comments", { { "lineComment", ";" } } } };
    auto with_configuration = read_host_editor_providers(configured);
    ASSERT_TRUE(with_configuration);
    EXPECT_EQ(with_configuration->language_configuration, configured["languageConfiguration"]) << "kept for the editor";

    struct Case {
        const char* member;
        Json value; // null: the member is left out
        const char* error;
    };
    // An empty error text means that the set must still be read. The rows part the members that
    // may be missing (hover, declaration) from those that may not (rename, inlayGeneration), and
    // the last three give values of a wrong kind.
    const std::vector<Case> cases {
        { "rename", nullptr, "missing field `rename`" },
        { "inlayGeneration", nullptr, "missing field `inlayGeneration`" },
        { "hover", nullptr, "" },                 // absent: no value, read as not offered
        { "supportedCodeAction", Json(nullptr), "" }, // null: none
        { "declaration", nullptr, "" },           // defaults to false
        { "semanticTokens", "both", "unknown variant `both`" },
        { "languageConfiguration", 3, "invalid type" },
        { "references", "yes", "invalid type" },
    };
    for (const auto& c : cases) {
        Json params = full_providers();
        // A null value in the table stands for erasing the member, except for supportedCodeAction,
        // which is really sent as null. Without the exception that row would test a missing member
        // instead.
        if (c.value.is_null() && std::string(c.member) != "supportedCodeAction")
            params.erase(c.member);
        else
            params[c.member] = c.value;
        auto result = read_host_editor_providers(params);
        if (std::string(c.error).empty()) {
            // The streamed text is evaluated only when the check fails, so error() is not asked of
            // a successful result.
            EXPECT_TRUE(result) << c.member << ": " << result.error().message();
        } else {
            ASSERT_FALSE(result) << c.member;
            EXPECT_NE(result.error().message().find(c.error), std::string::npos) << c.member << ": " << result.error().message();
        }
    }
}

// One target takes a run of notifications, and the test reads what they leave in the shared state
// and which events they emit. Malformed members are passed over here: they count as handled and do
// not end the session.
TEST(HostMethods, KeepsContextKeysCommandsAndListenerFlagsForTheWindow)
{
    HostSharedState shared;
    std::vector<LanguageEvent> events;
    HostMethodTarget target;
    target.shared = &shared;
    // No URI has a key, which is how the handler learns that no document is open; the last part of
    // the test depends on it.
    target.keys_of_uri = [](const std::string&) { return std::vector<std::uint64_t> {}; };
    target.mark_ready = [](const std::string&) { return false; };
    target.emit = [&](LanguageEvent event) { events.push_back(std::move(event)); };
    target.log = [](std::string) {};
    auto run = [&](const std::string& method, Json params) {
        // The result has two layers: the outer one says whether the method is known here, the
        // inner one whether handling it succeeded. Both must hold for these calls.
        auto handled = handle_host_method(method, Json { { "jsonrpc", "2.0" }, { "method", method }, { "params", params } }, target);
        EXPECT_TRUE(handled && *handled) << method;
    };

    run("ostrel/setContext", { { "key", "words.on" }, { "value", true } });
    run("ostrel/setContext", { { "key", "words.mode" }, { "value", "fast" } });
    run("ostrel/setContext", { { "key", 7 }, { "value", true } }); // not a key: nothing
    EXPECT_EQ(shared.context.size(), 2u);
    // A null value removes the key, and so does a missing one on the next line, so the two keys
    // set above are gone afterwards.
    run("ostrel/setContext", { { "key", "words.on" }, { "value", nullptr } });
    run("ostrel/setContext", { { "key", "words.mode" } });
    EXPECT_TRUE(shared.context.empty());

    // The commands are kept as a set, so the repeated "b" counts once and the order sent is lost.
    run("ostrel/commandsChanged", { { "commands", { "b", "a", "b" } } });
    EXPECT_EQ(shared.commands, (std::set<std::string> { "a", "b" }));
    run("ostrel/commandsChanged", { { "commands", { "c", 3 } } }); // malformed: the old set stays
    EXPECT_EQ(shared.commands, (std::set<std::string> { "a", "b" }));

    // "yes" is no boolean and reads as false without spoiling its neighbours. This notification
    // adds nothing to the count below, whose five are two keys set, two removed and the first
    // command list.
    run("ostrel/renameListener", { { "active", true }, { "create", "yes" }, { "delete", true } });
    EXPECT_TRUE(shared.rename_listeners);
    EXPECT_FALSE(shared.create_listeners);
    EXPECT_TRUE(shared.delete_listeners);

    // Each change of context keys or commands tells the window to read them again.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                  [](const LanguageEvent& e) { return std::holds_alternative<event::SharedStateChanged>(e); }),
        5);
    events.clear();

    // Provider sets and readiness for documents that are not open are dropped.
    run("ostrel/editorProviders", full_providers());
    // Dropping the notification still counts as handling it: run expects success, and the lack of
    // an event is what shows the drop.
    run("ostrel/documentReady", { { "uri", "file:///a.txt" } });
    EXPECT_TRUE(events.empty());
    // An unknown method gives an empty outer value, not an error, so a caller can tell "not mine"
    // from "failed".
    EXPECT_FALSE(handle_host_method("ostrel/unknown", Json::object(), target));
}

// The method is known, so the outer value is there, and the inner one is the failure that carries
// the message. A stack that is not empty is added after a colon, an empty one leaves the message
// alone, and without a message a general text is used.
TEST(HostMethods, AFailedActivationEndsTheSessionWithTheExtensionsMessage)
{
    // No callback or shared state is set, so this method has to be handled without them.
    HostMethodTarget target;
    struct Case {
        Json params;
        std::string chain;
    };
    const std::vector<Case> cases {
        { { { "message", "Cannot load" }, { "stack", "Error: Cannot load\n    at activate" } }, "Cannot load: Error: Cannot load\n    at activate" },
        { { { "message", "Cannot load" }, { "stack", "" } }, "Cannot load" },
        { Json::object(), "Extension activation failed" },
    };
    for (const auto& c : cases) {
        auto handled = handle_host_method("ostrel/activationFailed", Json { { "method", "ostrel/activationFailed" }, { "params", c.params } }, target);
        ASSERT_TRUE(handled);
        ASSERT_FALSE(*handled);
        EXPECT_EQ(handled->error().chain(), c.chain);
    }
}

} // namespace

namespace {

// HostKeepAlive records which command a prompt, progress task or message was raised for. Each part
// below raises something, checks that its command counts as busy, then ends it and checks that
// nothing is left.
TEST(HostMethods, KeepsTrackOfWhatTheHostRaisedForItsRequests)
{
    HostSharedState shared;
    HostKeepAlive keep;
    HostMethodTarget target;
    target.shared = &shared;
    target.keep_alive = &keep;
    std::vector<LanguageEvent> events;
    target.emit = [&](LanguageEvent event) { events.push_back(std::move(event)); };
    // The outer value is returned as it is, so the tests below dereference it and check the inner
    // result, which lets one helper serve the accepted and the refused messages.
    auto run = [&](const std::string& method, Json params) {
        return handle_host_method(method, Json { { "method", method }, { "params", params } }, target);
    };
    ASSERT_TRUE(*run("ostrel/prompt", { { "id", 1 }, { "op", "show" }, { "command", 7 } }));
    // The second prompt takes the place of the first, so command 7 is no longer held although its
    // prompt was not hidden by a message that had any effect.
    ASSERT_TRUE(*run("ostrel/prompt", { { "id", 2 }, { "op", "show" }, { "command", 8 }, { "activating", true } }));
    // Hiding a prompt that is no longer the visible one changes nothing.
    ASSERT_TRUE(*run("ostrel/prompt", { { "id", 1 }, { "op", "hide" } }));
    EXPECT_TRUE(keep.raised_for(8));
    EXPECT_FALSE(keep.raised_for(7));
    EXPECT_TRUE(keep.activating());
    // Prompt 2 is the visible one, so this hide counts. It clears both the hold for command 8 and
    // the activating mark.
    ASSERT_TRUE(*run("ostrel/prompt", { { "id", 2 }, { "op", "hide" } }));
    EXPECT_FALSE(keep.any());

    ASSERT_TRUE(*run("ostrel/progress", { { "kind", "begin" }, { "id", 3 }, { "title", "Indexing" }, { "command", 9 } }));
    // Task 4 never began, so its report is accepted but makes no entry: the map below holds task 3
    // alone.
    ASSERT_TRUE(*run("ostrel/progress", { { "kind", "report" }, { "id", 4 }, { "message", "never began" } }));
    EXPECT_TRUE(keep.raised_for(9));
    EXPECT_EQ(shared.progress, (std::map<std::uint64_t, std::string> { { 3, "Indexing" } }));
    // The end undoes both records of the task, the hold for command 9 and the title in the shared
    // state.
    ASSERT_TRUE(*run("ostrel/progress", { { "kind", "end" }, { "id", 3 } }));
    EXPECT_FALSE(keep.any());
    EXPECT_TRUE(shared.progress.empty());

    // The prompts that reached the window: both shows and the hide of the visible one.
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const LanguageEvent& e) { return std::holds_alternative<event::Prompt>(e); }), 3);

    // A message stays raised for its command until the window's choice is taken.
    events.clear();
    ASSERT_TRUE(*run("ostrel/showMessage", { { "id", 5 }, { "command", 11 }, { "severity", "warning" }, { "message", "Sure?" },
        { "actions", { "Yes", "No" } }, { "extension", "a.b" } }));
    ASSERT_EQ(events.size(), 1u);
    auto& shown = std::get<event::ShowMessage>(events[0]);
    EXPECT_EQ(shown.request.severity, app::hosts::MessageSeverity::Warning);
    EXPECT_TRUE(keep.raised_for(11));
    // Nothing has been chosen yet, so there is nothing to take, and asking does not release
    // command 11.
    EXPECT_TRUE(keep.take_message_choices().empty());
    // The choice is the position in "actions", so 0 stands for "Yes". It comes back paired with
    // the message's id, 5, for the answer to the host.
    shown.choice.send(0u);
    EXPECT_EQ(keep.take_message_choices(), (std::vector<Json> { Json { { "id", 5 }, { "choice", 0 } } }));
    EXPECT_FALSE(keep.raised_for(11));

    // Window events are handed on once their kind reads.
    ASSERT_TRUE(*run("ostrel/window", { { "kind", "status" }, { "handle", 1 } }));
    EXPECT_TRUE(std::holds_alternative<event::HostWindow>(events.back()));

    // Unreadable ones end the session.
    EXPECT_FALSE(*run("ostrel/progress", { { "id", 3 } }));
    // This one lacks the id, and the next has an op that is neither "show" nor "hide".
    EXPECT_FALSE(*run("ostrel/prompt", { { "op", "show" } }));
    EXPECT_FALSE(*run("ostrel/prompt", { { "id", 1 }, { "op", "close" } }));
    EXPECT_FALSE(*run("ostrel/showMessage", { { "id", 6 }, { "severity", "loud" }, { "message", "m" }, { "actions", Json::array() },
        { "extension", "a.b" } }));
    auto window = run("ostrel/window", { { "kind", "weather" } });
    ASSERT_FALSE(*window);
    EXPECT_NE(window->error().chain().find("unknown variant `weather`"), std::string::npos) << window->error().chain();
}

// A target whose events, answers now and answers later (through its outlet) the test reads.
struct RecordingTarget {
    std::pair<base::Sender<Json>, base::Receiver<Json>> channel = base::channel<Json>();
    // Refers to this object's own channel, as the callbacks set below capture this object's
    // address. A copy or a move would leave both pointing at the old one, so a recording has to
    // stay where it was made.
    base::Receiver<Json>& outgoing = channel.second;
    std::vector<LanguageEvent> events;
    std::vector<Json> answers;
    HostMethodTarget target;
    RecordingTarget()
    {
        // The outlet sends into the same channel, so what is answered or notified later can be
        // read from outgoing, while answers given at once go through respond into the other list.
        target.outlet = std::make_shared<HostOutlet>(channel.first);
        target.emit = [this](LanguageEvent event) { events.push_back(std::move(event)); };
        // The request is ignored: a test sees the results given at once, in order, but not which
        // request each belongs to.
        target.respond = [this](const Json&, Json result) {
            answers.push_back(std::move(result));
            return base::Result<void> {};
        };
    }
};

// A progress task reaches the window with its reports in order, and its reports close when it
// ends or the session does; only a notification that may be cancelled carries a cancel, which
// sends the host "ostrel/cancelProgress".
TEST(HostMethods, AProgressTaskReachesTheWindowWithItsReportsAndACancelOnlyWhereItMayBeCancelled)
{
    RecordingTarget r;
    // Held by pointer so that the test can destroy it before its end, which stands for the end of
    // the session.
    auto keep = std::make_unique<HostKeepAlive>();
    r.target.keep_alive = keep.get();
    auto run = [&](Json params) { return handle_host_method("ostrel/progress", Json { { "method", "ostrel/progress" }, { "params", params } }, r.target); };
    struct Case {
        const char* what;
        Json begin;
        bool cancellable;
    };
    // A cancel needs both flags to be true. The third row is cancellable but no notification, and
    // the last gives "yes" where a boolean is wanted, so neither gets one.
    const Case cases[] = {
        { "a cancellable notification", { { "notification", true }, { "cancellable", true } }, true },
        { "a notification", { { "notification", true }, { "cancellable", false } }, false },
        { "a task of the window that says it is cancellable", { { "notification", false }, { "cancellable", true } }, false },
        { "a cancellable flag that is no boolean", { { "notification", true }, { "cancellable", "yes" } }, false },
    };
    std::uint64_t id = 0;
    for (const auto& c : cases) {
        Json begin = c.begin;
        begin["kind"] = "begin";
        begin["id"] = ++id;
        begin["title"] = "Indexing";
        ASSERT_TRUE(*run(begin)) << c.what;
        // The ids run from 1 to 4, so the id is also the number of events expected: exactly one
        // for each begin.
        ASSERT_EQ(r.events.size(), id) << c.what;
        const auto* task = std::get_if<event::Progress>(&r.events.back());
        ASSERT_TRUE(task) << c.what;
        EXPECT_EQ(task->id, id);
        EXPECT_EQ(task->title, "Indexing");
        EXPECT_EQ(static_cast<bool>(task->cancel), c.cancellable) << c.what;
    }
    // These references point into the events vector, so they hold only while no event is added.
    // Reports travel through the task's own channel, and the size check further down confirms that
    // the vector has not grown.
    auto& first = std::get<event::Progress>(r.events[0]);
    auto& second = std::get<event::Progress>(r.events[1]);
    EXPECT_TRUE(first.notification);

    // Reports of the first task arrive in order; one of a task that never began goes nowhere.
    ASSERT_TRUE(*run({ { "kind", "report" }, { "id", 1 }, { "message", "a.ts" }, { "percent", 50 } }));
    ASSERT_TRUE(*run({ { "kind", "report" }, { "id", 1 }, { "message", "b.ts" } }));
    ASSERT_TRUE(*run({ { "kind", "report" }, { "id", 9 }, { "message", "never began" } }));
    auto report = first.reports->try_recv();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->message, "a.ts");
    EXPECT_EQ(report->percent, 50.0);
    // The second report gave no percent. It arrives without one, and the 50 of the first is not
    // carried over.
    report = first.reports->try_recv();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->message, "b.ts");
    EXPECT_FALSE(report->percent);
    EXPECT_FALSE(first.reports->try_recv());
    // Task 2 has a channel of its own, so neither the reports of task 1 nor the one for id 9 may
    // turn up in it.
    EXPECT_FALSE(second.reports->try_recv());
    EXPECT_EQ(r.events.size(), id) << "reports are no events of their own";

    // The callback takes no argument: it already knows its task's id, and the notification goes
    // out through the outlet to the host.
    first.cancel();
    auto sent = r.outgoing.try_recv();
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, host_notification("ostrel/cancelProgress", Json { { "id", 1 } }));

    // The end of a task closes its reports; the others close with the session.
    EXPECT_FALSE(first.reports->disconnected());
    ASSERT_TRUE(*run({ { "kind", "end" }, { "id", 1 } }));
    EXPECT_TRUE(first.reports->disconnected());
    EXPECT_FALSE(second.reports->disconnected());
    // Task 2 was never ended, so it is the loss of the keep-alive record that closes its reports.
    // r.target still points to the destroyed record, so no further message may be handled through
    // it.
    keep.reset();
    EXPECT_TRUE(second.reports->disconnected());
}

// Command 12 runs on the document of editor 4, which the host saw at version 3 (the editor's own
// version 9).
std::optional<HostMethodTarget::CommandDocument> command_12_document(const Json& params)
{
    // All three members must match. A missing one falls back to 0 or an empty string, which match
    // nothing here, so incomplete params count as no running command.
    if (params.value("command", 0) == 12 && params.value("uri", "") == "file:///a.txt" && params.value("version", 0) == 3)
        return HostMethodTarget::CommandDocument { 4, 9 };
    return std::nullopt;
}

TEST(HostMethods, AVirtualDocumentOfAClosedSourceIsAnsweredNullAndAnOpenOneGoesToTheWindow)
{
    RecordingTarget recording;
    // std::tie makes a tuple of references, so these names are the members of the recording and
    // not copies. Setting target.keys_of_uri below therefore changes the target that is used.
    auto [target, events, answers, outgoing] = std::tie(recording.target, recording.events, recording.answers, recording.outgoing);
    // Only open.txt has an editor, number 4; any other URI gives an empty list and counts as
    // closed.
    target.keys_of_uri = [](const std::string& uri) { return uri == "file:///open.txt" ? std::vector<std::uint64_t> { 4 } : std::vector<std::uint64_t> {}; };
    Json params { { "uri", "words:/preview" }, { "name", "preview" }, { "text", "alpha" }, { "preserveFocus", false }, { "view", 9 },
        { "source", "file:///closed.txt" } };
    auto request = [&](Json p) { return Json { { "id", "virtual:1" }, { "method", "ostrel/showVirtualDocument" }, { "params", p } }; };
    ASSERT_TRUE(*handle_host_method("ostrel/showVirtualDocument", request(params), target));
    // One answer, null, given at once through respond: a closed source is no error, and the host
    // is not left waiting.
    ASSERT_EQ(answers, (std::vector<Json> { nullptr }));
    params["source"] = "file:///open.txt";
    ASSERT_TRUE(*handle_host_method("ostrel/showVirtualDocument", request(params), target));
    ASSERT_EQ(events.size(), 1u);
    auto& shown = std::get<event::ShowVirtualDocument>(events[0]);
    EXPECT_EQ(shown.key, 4u);
    EXPECT_EQ(shown.document.text, "alpha");
    // The params have no column, and -1 is how that reaches the window.
    EXPECT_EQ(shown.document.column, -1);
    // The answer leaves through the outlet under the id the request came with, though the handler
    // returned long before.
    shown.answer.send(1);
    EXPECT_EQ(outgoing.try_recv()->dump(), R"({"jsonrpc":"2.0","id":"virtual:1","result":1})");
    events.clear(); // the tab that would have shown it is gone: the host hears of it
    EXPECT_EQ(outgoing.try_recv()->dump(), R"({"jsonrpc":"2.0","method":"ostrel/closeVirtualDocument","params":{"view":9}})");
}

TEST(HostMethods, AnEditOfTheEditorGoesToTheWindowOnlyForTheRunningCommandsDocument)
{
    RecordingTarget recording;
    auto [target, events, answers, outgoing] = std::tie(recording.target, recording.events, recording.answers, recording.outgoing);
    target.command_document = command_12_document;
    Json edit = Json::parse(R"({"start":{"line":0,"character":4},"end":{"line":0,"character":7},"text":"TWO"})");
    Json good { { "command", 12 }, { "uri", "file:///a.txt" }, { "version", 3 }, { "edits", Json::array({ edit }) } };
    // Works on a copy of the good params, so each refused case differs from the accepted request
    // in a single point.
    auto without = [&](const char* member) {
        Json params = good;
        params["edits"][0].erase(member);
        return params;
    };
    Json stale = good;
    stale["version"] = 4;
    Json other = good;
    other["command"] = 13;
    Json no_list = good;
    no_list.erase("edits");
    struct Case {
        const char* what;
        Json params;
    };
    // The edit must be complete and the command, URI and version must all match. Version 4 fails
    // because the command's document is known at 3, and command 13 because only 12 is running.
    for (const Case& refused : { Case { "an edit without text", without("text") }, Case { "an edit without its end", without("end") },
             Case { "a version the document left", stale }, Case { "no running command of that number", other },
             Case { "no edit list", no_list } }) {
        answers.clear();
        Json request { { "id", "editor-edit:1" }, { "method", "ostrel/editorEdit" }, { "params", refused.params } };
        // A refused edit still counts as handled: the host gets false for an answer and the
        // session goes on.
        ASSERT_TRUE(*handle_host_method("ostrel/editorEdit", request, target)) << refused.what;
        EXPECT_EQ(answers, (std::vector<Json> { false })) << refused.what;
        EXPECT_TRUE(events.empty()) << refused.what;
    }

    answers.clear();
    Json request { { "id", "editor-edit:2" }, { "method", "ostrel/editorEdit" }, { "params", good } };
    ASSERT_TRUE(*handle_host_method("ostrel/editorEdit", request, target));
    EXPECT_TRUE(answers.empty()) << "the window answers later";
    ASSERT_EQ(events.size(), 1u);
    auto& sent = std::get<event::EditorEdit>(events[0]);
    EXPECT_EQ(sent.key, 4u);
    // The host said version 3, but the window gets 9, the editor's own number for the same text,
    // since that is the one the window can compare.
    EXPECT_EQ(sent.version, 9);
    EXPECT_EQ(sent.edits, (std::vector<Edit> { { { 0, 4 }, { 0, 7 }, "TWO" } }));
    sent.answer.send(true);
    EXPECT_EQ(outgoing.try_recv()->dump(), R"({"jsonrpc":"2.0","id":"editor-edit:2","result":true})");
}

// There are two ways in: the running command with its document at the right version, or an import
// update that is still pending. The file list must also be readable in either case, and a request
// that fails is answered at once with an error object.
TEST(HostMethods, AWorkspaceEditGoesToTheWindowOnlyDuringItsCommandOrItsImportUpdate)
{
    RecordingTarget recording;
    auto [target, events, answers, outgoing] = std::tie(recording.target, recording.events, recording.answers, recording.outgoing);
    target.command_document = command_12_document;
    // Import update 20 is running.
    target.import_update_pending = [](std::uint64_t id) { return id == 20; };
    Json text_entry { { "uri", "file:///a.txt" }, { "digest", Json(std::vector<int>(32, 7)) },
        { "edits", Json::parse(R"([{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":3}},"newText":"the"}])") } };
    Json create_entry { { "kind", "create" }, { "uri", "file:///new.txt" }, { "options", { { "overwrite", true } } }, { "contents", "aGk=" } };
    Json files = Json::array({ create_entry, text_entry });
    Json command { { "command", 12 }, { "uri", "file:///a.txt" }, { "version", 3 }, { "files", files } };
    // Takes the params by value, so each case gets its own changed copy and the base command stays
    // as it is for the rest.
    auto with = [](Json params, const char* member, Json value) {
        params[member] = std::move(value);
        return params;
    };
    Json without_digest = text_entry;
    without_digest.erase("digest");
    enum class Outcome { Command, Rename, Refused };
    struct Case {
        const char* what;
        Json params;
        Outcome outcome;
    };
    // Unlike the editor edit, which is refused with false, this refusal is an object with an error
    // text, and it is the same for every cause.
    const Json refused = Json { { "error", "The command or source document changed" } };
    // The rows with both numbers or neither show the order of the choice: update 21 is finished,
    // so with command 12 running the edit counts as the command's, and without a command it is
    // refused.
    for (const Case& c : {
             Case { "the running command's document at its version", command, Outcome::Command },
             Case { "the user typed since (version 4)", with(command, "version", 4), Outcome::Refused },
             Case { "no running command of that number", with(command, "command", 13), Outcome::Refused },
             Case { "a running import update", Json { { "rename", 20 }, { "files", files } }, Outcome::Rename },
             Case { "a finished import update and no command", Json { { "rename", 21 }, { "files", files } }, Outcome::Refused },
             Case { "a finished import update during the command", with(command, "rename", 21), Outcome::Command },
             Case { "files that are no list", with(command, "files", Json::object()), Outcome::Refused },
             Case { "an entry that is neither a file operation nor a text edit", with(command, "files", Json::array({ without_digest })),
                 Outcome::Refused },
             Case { "an unknown file operation", with(command, "files", Json::array({ with(create_entry, "kind", "move") })),
                 Outcome::Refused },
             Case { "no files", Json { { "rename", 20 } }, Outcome::Refused },
         }) {
        answers.clear();
        // Clearing also destroys the event of the case before, so each case is judged by its own
        // event and answers.
        events.clear();
        Json request { { "id", "workspace-edit:1" }, { "method", "ostrel/workspaceEdit" }, { "params", c.params } };
        ASSERT_TRUE(*handle_host_method("ostrel/workspaceEdit", request, target)) << c.what;
        if (c.outcome == Outcome::Refused) {
            EXPECT_EQ(answers, (std::vector<Json> { refused })) << c.what;
            EXPECT_TRUE(events.empty()) << c.what;
            continue;
        }
        EXPECT_TRUE(answers.empty()) << c.what << ": the window answers later";
        ASSERT_EQ(events.size(), 1u) << c.what;
        auto& sent = std::get<event::WorkspaceEdit>(events[0]);
        // An import update belongs to no editor document: the event carries the update's number,
        // 20, with key and version 0. A command's edit has no such number but key 4 and the
        // editor's version 9.
        bool renaming = c.outcome == Outcome::Rename;
        EXPECT_EQ(sent.rename, renaming ? std::optional<std::uint64_t>(20) : std::nullopt) << c.what;
        EXPECT_EQ(sent.key, renaming ? 0u : 4u) << c.what;
        EXPECT_EQ(sent.version, renaming ? 0 : 9) << c.what;
        // The list is checked but handed on unchanged, so the window gets the entries in the order
        // sent.
        EXPECT_EQ(sent.files, files) << c.what;
    }
    // The window's answer goes to the host under the request's own id.
    events.clear();
    Json request { { "id", "workspace-edit:1" }, { "method", "ostrel/workspaceEdit" }, { "params", command } };
    ASSERT_TRUE(*handle_host_method("ostrel/workspaceEdit", request, target));
    ASSERT_EQ(events.size(), 1u);
    // The answer is whatever JSON the window gives, here the changed document with its new version
    // and text, and it becomes the result as it stands.
    std::get<event::WorkspaceEdit>(events[0]).answer.send(Json::array({ Json { { "uri", "file:///a.txt" }, { "version", 10 }, { "text", "the" } } }));
    EXPECT_EQ(outgoing.try_recv()->dump(),
        R"({"jsonrpc":"2.0","id":"workspace-edit:1","result":[{"uri":"file:///a.txt","version":10,"text":"the"}]})");
}

// Checks the shape alone: the files named do not have to exist. An entry that fits neither form
// makes the whole list unreadable, while an empty list is fine.
TEST(HostMethods, AWorkspaceChangeListIsReadAsFileOperationsOrDigestGuardedTextEdits)
{
    struct Case {
        const char* files;
        const char* error; // none: read
    };
    // A digest is a list of 32 numbers; 255 is the largest that fits in a byte, so this tries the
    // top of the range.
    std::string digest = Json(std::vector<int>(32, 255)).dump();
    // The refused entries each miss one thing: a rename its "newUri", a delete its "options", a
    // text edit 30 of its 32 digest numbers. A single object in place of the list gets an error of
    // its own.
    for (const Case& c : {
             Case { R"([])", nullptr },
             Case { R"([{"kind":"rename","uri":"file:///a","newUri":"file:///b","options":{}},{"kind":"delete","uri":"file:///c","options":{"recursive":true}}])", nullptr },
             Case { R"([{"kind":"rename","uri":"file:///a","options":{}}])", "data did not match any variant of untagged enum WorkspaceChange" },
             Case { R"([{"kind":"delete","uri":"file:///c"}])", "data did not match any variant of untagged enum WorkspaceChange" },
             Case { R"({"uri":"file:///a"})", "invalid type: map, expected a sequence" },
             Case { R"([{"uri":"file:///a","digest":[1,2],"edits":[]}])", "data did not match any variant of untagged enum WorkspaceChange" },
         }) {
        auto read = check_workspace_changes(Json::parse(c.files));
        if (!c.error)
            EXPECT_TRUE(read) << c.files << ": " << read.error().message();
        else
            EXPECT_EQ(read ? std::string("read") : read.error().message(), c.error) << c.files;
    }
    // The edit list may be empty as long as the digest is complete, so the refusal of the
    // two-number digest above is not due to its empty "edits".
    Json text { { "uri", "file:///a" }, { "digest", Json::parse(digest) }, { "edits", Json::array() } };
    EXPECT_TRUE(check_workspace_changes(Json::array({ text })));
}

} // namespace
