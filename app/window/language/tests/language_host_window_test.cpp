// What a language host shows in the window, on the test platform with the host's real sinks
// (their notifications are read from the outlet's channel, as the connection's writer would):
// its quick inputs on the modal with their keys going back to it, its virtual documents as
// read-only tabs that tell it when they close, and its file-system requests.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <fmt/format.h>

#include "app/dialogs/modal_state.hpp"
#include "app/dialogs/quick_input.hpp"
#include "app/language/host_sinks.hpp"
#include "app/window/core/app_events.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/language/language.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/editor/text_documents.hpp"
#include "base/file_uri.hpp"
#include "base/fs.hpp"
#include "base/json_record.hpp"
#include "base/testing/temp_dir.hpp"
#include "text/rope_ext.hpp"

namespace {

using namespace app::window;
using app::language::Json;
namespace event = app::language::event;

// Stands in for a language host's connection: the real sinks write through the outlet into a
// channel, and the test reads the other end itself. The members are initialized in the order they
// are declared, and each builds on an earlier one: `written` refers into `channel`, the outlet
// takes its sender, and the sinks take the outlet. Moving one of them up would make it use a
// member that does not exist yet.
struct Host {
    std::pair<base::Sender<Json>, base::Receiver<Json>> channel = base::channel<Json>();
    base::Receiver<Json>& written = channel.second;
    std::shared_ptr<app::language::HostOutlet> outlet = std::make_shared<app::language::HostOutlet>(channel.first);
    app::language::HostSinks sinks = app::language::make_host_sinks(outlet);

    // Empties the channel without waiting. An empty result means that nothing has been written so
    // far, not that nothing will come, so a test lets frames go by before it counts messages.
    std::vector<Json> take()
    {
        std::vector<Json> out;
        while (auto message = written.try_recv())
            out.push_back(std::move(*message));
        return out;
    }
};

// Builds the request as JSON text and has the record reader parse it, so a test starts from what a
// host would write. `state` is pasted in as it stands and must itself be valid JSON. Without it
// only id and op are given: prompt(9, "hide") reads {"id":9,"op":"hide"}. A text that cannot be
// read fails the test and yields a default request, so there is no dereference of a missing value.
app::hosts::QuickInputRequest prompt(std::uint64_t id, const char* op, const char* state = nullptr)
{
    std::string text = state
        ? fmt::format(R"({{"id":{},"op":"{}","command":4,"fields":["items"],"state":{}}})", id, op, state)
        : fmt::format(R"({{"id":{},"op":"{}"}})", id, op);
    auto request = base::json::read<app::hosts::QuickInputRequest>(text);
    EXPECT_TRUE(request) << (request ? "" : request.error().message());
    return request ? *request : app::hosts::QuickInputRequest {};
}

constexpr const char* pick_state = R"({"kind":"pick","placeholder":"Which way?","value":"","enabled":true,"busy":false,
    "ignoreFocusOut":false,"active":[10],"selected":[],"buttons":[],"rows":[
    {"id":10,"label":"north","separator":false,"buttons":[]},{"id":11,"label":"south","separator":false,"buttons":[]}]})";

// A few frames of the window.
void frames(fixtures::OpenWindow& w, int count = 3)
{
    // The predicate counts its own calls: with 3 it answers false three times and true at the
    // fourth, which ends the wait.
    w.settle([&] { return count-- <= 0; });
}

// Hands the event to the window as the app-event drain does, and lets the frames take it up.
void deliver(fixtures::OpenWindow& w, app::language::LanguageEvent e)
{
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        // The std::any must hold the LanguageEvent variant itself. The parameter's type sees to
        // that, whichever alternative the caller passed, because a std::any gives its value back
        // only under the exact type stored.
        handle_language_event(o, std::any(std::move(e)), window, c);
    });
    frames(w);
}

// Null when no modal is up or when the modal is of another kind. The pointer belongs to the
// modal's state, so ask again after each delivery instead of keeping it.
app::dialogs::QuickInput* shown_quick_input(fixtures::OpenWindow& w)
{
    const auto& state = w.view.read(w.cx.app()).modal.surface.state;
    auto* quick = state ? std::get_if<app::dialogs::QuickInputModal>(&*state) : nullptr;
    return quick ? quick->input.get() : nullptr;
}

TEST(LanguageHostWindow, AQuickPickShowsOnTheModalAndItsKeysGoBackToItsHostAsTheHostsKeys)
{
    fixtures::OpenWindow w;
    Host host;
    // The 7 names the host and the 3 its prompt. Both have to match for a later request to reach
    // this picker, which the hides at the end try one at a time.
    deliver(w, event::Prompt { 7, prompt(3, "show", pick_state), host.sinks.prompt });
    auto* input = shown_quick_input(w);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->placeholder_text(), "Which way?");
    ASSERT_EQ(input->rows().size(), 2u);
    // Throws away what showing the picker may have sent, so that `sent` below holds what the keys
    // caused.
    host.take();

    // The picker starts with row 10 (north) active, so one step down makes 11 (south) the active
    // row before enter accepts.
    w.window.simulate_keystrokes("down");
    w.window.simulate_keystrokes("enter");
    frames(w);
    std::vector<Json> sent = host.take();
    ASSERT_FALSE(sent.empty());
    bool accepted = false;
    for (const Json& message : sent) {
        EXPECT_EQ(message["method"], "ostrel/promptEvent");
        EXPECT_EQ(message["params"]["id"], 3);
        if (message["params"]["kind"] == "active") {
            EXPECT_EQ(message["params"]["ids"], Json::array({ 11 })) << "the host's own row key, as a number";
        }
        accepted |= message["params"]["kind"] == "accept";
    }
    EXPECT_TRUE(accepted) << Json(sent).dump();

    // The host hides it; a stale update or hide of another prompt changes nothing.
    deliver(w, event::Prompt { 7, prompt(9, "hide"), host.sinks.prompt });
    EXPECT_NE(shown_quick_input(w), nullptr);
    deliver(w, event::Prompt { 8, prompt(3, "hide"), host.sinks.prompt });
    EXPECT_NE(shown_quick_input(w), nullptr) << "the same id from another host";
    deliver(w, event::Prompt { 7, prompt(3, "hide"), host.sinks.prompt });
    EXPECT_EQ(shown_quick_input(w), nullptr);
}

TEST(LanguageHostWindow, AQuickInputWhoseHostEndedCloses)
{
    fixtures::OpenWindow w;
    Host host;
    deliver(w, event::Prompt { 7, prompt(5, "show", pick_state), host.sinks.prompt });
    ASSERT_NE(shown_quick_input(w), nullptr);
    // Dropping the sink is all the window gets to notice the end by: no hide request is sent.
    host.sinks.prompt.reset();
    w.settle([&] { return shown_quick_input(w) == nullptr; });
    EXPECT_EQ(shown_quick_input(w), nullptr);
    EXPECT_FALSE(w.view.read(w.cx.app()).language.host_window.prompt);

    // One it sent before it ended, still on its way through the window's events, never shows.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        // This prompt carries the sink that was just reset. It goes in through the window's own
        // event channel, not through `deliver`, so it is taken up like an event that was still
        // queued when its host ended.
        app::language::LanguageEvent late = event::Prompt { 7, prompt(6, "show", pick_state), host.sinks.prompt };
        o.app_event_sender().send(AppEvent { AppEventKind::LanguageEvent, std::move(late) });
    });
    frames(w);
    EXPECT_FALSE(w.view.read(w.cx.app()).modal.surface.state.has_value());
    EXPECT_FALSE(w.view.read(w.cx.app()).language.host_window.prompt);
}

TEST(LanguageHostWindow, AVirtualDocumentShowsReadOnlyTakesItsNewTextAndTellsItsHostOnceWhenItsTabCloses)
{
    fixtures::OpenWindow w;
    Host host;
    app::language::VirtualDocument document;
    document.uri = "words:/summary.txt";
    document.name = "summary.txt";
    document.text = "3 words";
    // VS Code's ViewColumn.Beside. The answer counts columns from one, so the tab in panes[1] is
    // reported as column 2.
    document.column = -2;
    document.view = 4;
    document.source = "file:///a.txt";
    // The handle is moved into the event, so the test keeps no share of it that could outlive the
    // tab.
    auto handle = std::make_shared<app::language::VirtualDocumentHandle>(host.outlet, 4);
    deliver(w,
        event::ShowVirtualDocument {
            7, event::HostAnswer { host.outlet, Json("virtual-view:4") }, document, 1, std::move(handle) });

    // Beside the active pane: the second one, which is the column answered.
    std::vector<Json> sent = host.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["id"], "virtual-view:4");
    EXPECT_EQ(sent[0]["result"], 2);
    std::optional<std::uint64_t> tab;
    for (const auto& t : w.view.read(w.cx.app()).panes.panes[1].tabs)
        if (t.text_document() && t.text_document()->address == document.uri)
            tab = t.id;
    ASSERT_TRUE(tab);
    auto text = [&] {
        const auto* view = text_document_view(w.view.read(w.cx.app()), *tab);
        return view ? ::text::rope_to_string(view->read(w.cx.app()).text()) : std::string("no view");
    };
    EXPECT_EQ(text(), "3 words");
    deliver(w, event::VirtualDocumentChanged { 7, 4, "4 words" });
    EXPECT_EQ(text(), "4 words");
    // The view number is the same but the host is 8, not 7: views are numbered by each host, so a
    // change must match on both.
    deliver(w, event::VirtualDocumentChanged { 8, 4, "another host's view" });
    EXPECT_EQ(text(), "4 words");
    EXPECT_TRUE(host.take().empty());

    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { request_close_tab(o, 1, *tab, c); });
    sent.clear();
    // `take` empties the channel at each call, so what it returns is gathered across the frames.
    // Calling it afterwards would miss messages already taken by the predicate.
    w.settle([&] {
        for (Json& message : host.take())
            sent.push_back(std::move(message));
        return !sent.empty();
    });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dump(), R"({"jsonrpc":"2.0","method":"ostrel/closeVirtualDocument","params":{"view":4}})");
    frames(w);
    EXPECT_TRUE(host.take().empty()) << "exactly once";
}

TEST(LanguageHostWindow, AFileSystemRequestOfTheHostIsServedAsACommandHostsIs)
{
    fixtures::OpenWindow w;
    Host host;
    base::testing::TempDir dir;
    std::ofstream(dir.path() / "a.txt") << "A";
    auto uri = [&](const char* name) { return *base::path_to_file_uri(dir.path() / name); };
    // A language host's own provider of "file" has no rename: the window does it.
    deliver(w,
        event::FileSystemMessage { Json { { "op", "request" }, { "id", 12 },
            { "params", { { "method", "rename" }, { "uri", uri("a.txt") }, { "target", uri("b.txt") } } } }, host.sinks.filesystem });
    // A request without a URI still gets its answer, an error under its own id, so the asking host
    // is not left waiting.
    deliver(w,
        event::FileSystemMessage { Json { { "op", "request" }, { "id", 13 }, { "params", { { "method", "stat" } } } }, host.sinks.filesystem });
    deliver(w,
        event::FileSystemMessage {
            Json { { "op", "register" }, { "scheme", "memfs" }, { "readonly", false } }, host.sinks.filesystem });
    // Keyed by request id, since the two answers may come in either order. A message without an id
    // would land under 0 and show up as an entry of its own.
    std::map<int, Json> answers;
    w.settle([&] {
        for (Json& message : host.take()) {
            EXPECT_EQ(message["method"], "ostrel/filesystem");
            answers[message["params"].value("id", 0)] = message["params"];
        }
        return answers.size() >= 2;
    });
    ASSERT_EQ(answers.size(), 2u) << "one answer a request, none for the registration";
    EXPECT_EQ(answers[12], (Json { { "op", "result" }, { "id", 12 }, { "value", nullptr } }));
    EXPECT_EQ(base::read_file(dir.path() / "b.txt").value_or(""), "A");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.txt"));
    EXPECT_EQ(answers[13].value("error", ""), "Missing filesystem URI");
}

} // namespace

namespace {

TEST(LanguageHostWindow, AGitRequestOfAHostWithoutARunningConnectionIsAnsweredStopped)
{
    fixtures::OpenWindow w;
    Host host;
    deliver(w, event::FileSystemMessage { Json { { "op", "request" }, { "id", 3 }, { "params", { { "kind", "nativeGit" } } } },
                                          host.sinks.filesystem });
    std::vector<Json> sent = host.take();
    ASSERT_EQ(sent.size(), 1u);
    // Comparing the dumped text checks the order of the keys as well as their values.
    EXPECT_EQ(sent[0]["params"].dump(), R"({"op":"result","id":3,"error":"Git worker stopped"})");
}

} // namespace
