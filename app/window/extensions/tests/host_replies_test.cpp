// The hosts' traffic reaches the window through its one app-event channel: a command host's
// replies and failures, and the language hosts' questions, are handled in the order they were
// sent among the other events; those nobody waits for any more change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/hosts/command_host_protocol.hpp"
#include "app/state/log_store.hpp"
#include "app/window/core/app_events.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/window/language/language.hpp"
#include "base/semver.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;
using app::hosts::HostItem;

// A log line of the host, as its reader thread hands it over.
AppEvent logged(std::uint64_t host, const std::string& text)
{
    // The text goes into the JSON as it stands, so callers pass words without quotes or
    // backslashes; anything needing an escape would fail to decode.
    std::string line = R"({"type":"log","extension":"acme.one","message":")" + text + R"("})";
    auto decoded = app::hosts::decode_reply(line);
    EXPECT_TRUE(decoded) << line;
    // A line that failed to decode has already marked the test failed; the empty reply only lets
    // the function still return an event.
    return AppEvent { AppEventKind::HostReply, HostItem { host, decoded ? *decoded : app::hosts::Reply {} } };
}

// A language host's question with its way back: the window can answer through `choice` only while
// the receiver of that channel exists. The id is the length of the text, so the questions below
// need different lengths: "First?" gives 6, "Second?" 7 and "Unheard?" 8.
AppEvent question(const std::string& text, const base::Sender<std::optional<std::uint32_t>>& choice)
{
    app::hosts::MessageRequest request;
    request.id = text.size();
    request.extension = "acme.words";
    request.message = text;
    request.actions = { "Yes", "No" };
    return AppEvent { AppEventKind::PromptQueued, app::language::event::ShowMessage { 0, std::move(request), "words", choice } };
}

TEST(HostReplies, RepliesAndQuestionsAreHandledInTheOrderSentAndThoseOfEndedHostsChangeNothing)
{
    fixtures::OpenWindow w;
    base::testing::TempDir temp;
    std::uint64_t host = 0;
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        if (!o.vscode)
            scan_vscode_extensions(o, c.app());
        auto& vs = *o.vscode;
        // Emplacing drops any registry the scan left, so the one host started below is also the
        // first in `hosts()`.
        vs.registry.emplace(temp.path() / "hosts", temp.path() / "state.sqlite3", command_host_replies(o),
                            std::make_shared<app::state::ExtensionLogs>());
        vs.enabled = o.settings.settings.vscode.enabled;
        app::hosts::StartContext context;
        context.enabled = { "acme.one" };
        // Discovery yields the fake host's executable under a fixed Node version, so the test
        // depends on no installed Node.
        context.discover = [] {
            return std::vector<app::runtimes::NodeExecutable> { { *base::semver::parse("22.20.0"),
                                                                  fs::path(OSTREL_FAKE_COMMAND_HOST), false } };
        };
        context.script = "hang\n";
        app::hosts::HostCandidate candidate;
        candidate.identifier = "acme.one";
        candidate.package = base::json::Value { { "extension", "acme.one" }, { "root", "/ext/acme.one" }, { "main", "./extension.js" } };
        candidate.untrusted_supported = true;
        ASSERT_TRUE(vs.registry->start(context, { candidate }));
        host = vs.registry->hosts().begin()->first;
    });
    // A failed ASSERT inside the lambda above leaves only the lambda. The id then stays 0, and
    // this check ends the test before events are sent for a host that never started.
    ASSERT_NE(host, 0u);

    // `answers` is never read, but it has to stay in scope: it is the listening end that makes the
    // questions sent with `alive` worth asking.
    auto [alive, answers] = base::channel<std::optional<std::uint32_t>>();
    base::Sender<std::optional<std::uint32_t>> unheard = [] {
        auto [sender, receiver] = base::channel<std::optional<std::uint32_t>>();
        return sender; // its host stopped listening before the question came up
    }();
    // All sent before the frame drains any of them.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        auto sender = o.app_event_sender();
        sender.send(logged(host, "one"));
        sender.send(question("First?", alive));
        sender.send(question("Unheard?", unheard));
        sender.send(logged(host, "two"));
        // The failure does two things: its text becomes a log line, and the host leaves the
        // registry. That is why "three", sent under the same id, finds no host to belong to.
        sender.send(AppEvent { AppEventKind::HostReply, HostItem { host, app::hosts::HostError { base::Error("host stopped"), true } } });
        sender.send(logged(host, "three")); // its host has gone
        sender.send(question("Second?", alive));
        sender.send(logged(host + 100, "four")); // never a host of this window
    });
    // Reads the log anew at each call, so the wait below sees lines as they arrive; entries of
    // other channels are left out.
    auto lines = [&] {
        std::vector<std::string> out;
        for (const auto& entry : w.view.read(w.cx.app()).workspace.borrow()->logs()->entries())
            if (entry.channel == app::hosts::commands_channel)
                out.push_back(entry.text);
        return out;
    };
    auto& messages = w.view.read(w.cx.app()).language.host_messages;
    // Log lines and questions end up in different places, so the wait asks for a sign of both.
    w.settle([&] { return messages.shown.has_value() && !lines().empty(); });

    EXPECT_EQ(lines(), (std::vector<std::string> { "one", "two", "host stopped" }))
        << "the lines of the running host in order, then its failure; nothing after it or from another host";
    const Ostrel& o = w.view.read(w.cx.app());
    EXPECT_EQ(o.vscode->registry->host(host), nullptr) << "the failed host left the registry";
    EXPECT_TRUE(o.notices.empty()) << "a host that failed with no command waiting only leaves a log line";
    ASSERT_TRUE(messages.shown);
    EXPECT_EQ(messages.shown->message.request.message, "First?");
    // Of the three questions, "First?" is shown, "Unheard?" is dropped and "Second?" waits its
    // turn. The size is asserted because `front()` on an empty queue would be undefined.
    ASSERT_EQ(messages.waiting.size(), 1u) << "the question nobody hears is never asked";
    EXPECT_EQ(messages.waiting.front().request.message, "Second?");
}

} // namespace
