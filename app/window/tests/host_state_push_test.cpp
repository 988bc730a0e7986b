// What the window tells its extension hosts: its state pushed at most every 40 ms, and the
// answers of each host's Git worker over its file-system bridge.
#include <gtest/gtest.h>

#include <fstream>

#include "app/git/tests/git_fixture.hpp"
#include "app/window/host_git.hpp"
#include "app/window/tests/window_fixture.hpp"
#include "app/window/vscode_extensions.hpp"
#include "base/semver.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;
using base::json::Value;
using namespace std::chrono_literals;

// Reads what the fake host has recorded so far, one JSON value per line, and keeps the events of
// the "window" messages. A file that does not exist yet gives an empty list.
std::vector<Value> window_events(const fs::path& file)
{
    std::vector<Value> out;
    std::ifstream in(file);
    // Parsing is told not to throw: the host may still be writing, and a half-written last line is
    // skipped and read whole the next time.
    for (std::string line; std::getline(in, line);)
        if (auto parsed = Value::parse(line, nullptr, false); !parsed.is_discarded() && parsed.value("type", "") == "window")
            out.push_back(parsed["event"]);
    return out;
}

std::size_t count_kind(const std::vector<Value>& events, const std::string& kind)
{
    return std::count_if(events.begin(), events.end(), [&](const Value& e) { return e.value("kind", "") == kind; });
}

// The window runs on a clock the test moves by hand, so the 40 ms spacing can be checked exactly.
// The host is a real process, and what it received is read from its file at the end.
TEST(HostStatePush, HostsHearWhatChangedAtMostEvery40Milliseconds)
{
    fixtures::OpenWindow w;
    base::testing::TempDir temp;
    fs::path requests = temp.path() / "requests";
    std::uint64_t host = 0;
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        if (!o.vscode)
            scan_vscode_extensions(o, c.app());
        ASSERT_TRUE(o.vscode);
        auto& vs = *o.vscode;
        // The registry's callback sends into this channel and the window holds the receiving end,
        // so host messages reach it through vs.items.
        auto [sender, items] = base::channel<app::hosts::HostItem>();
        vs.items.emplace(std::move(items));
        vs.registry.emplace(temp.path() / "hosts", temp.path() / "state.sqlite3",
                            [sender](app::hosts::HostItem item) { sender.send(std::move(item)); },
                            std::make_shared<app::state::ExtensionLogs>());
        vs.enabled = o.settings.settings.vscode.enabled;
        app::hosts::StartContext context;
        context.enabled = { "pub.one" };
        // Offers the fake host's executable as the one runtime found, so the test does not depend
        // on what is installed on the machine.
        context.discover = [] {
            return std::vector<app::runtimes::NodeExecutable> { { *base::semver::parse("22.20.0"), fs::path(OSTREL_FAKE_COMMAND_HOST), false } };
        };
        // Makes the fake host record what it receives in the file that window_events reads.
        std::string script = "record " + requests.string() + "\n";
        context.script = script;
        app::hosts::HostCandidate candidate;
        candidate.identifier = "pub.one";
        candidate.package = Value { { "extension", "pub.one" }, { "root", "/ext/pub.one" }, { "main", "./extension.js" } };
        candidate.untrusted_supported = true;
        // A failed ASSERT leaves only this lambda; the test itself then stops at the check of
        // mirrored below, before sent() calls at() with an unknown host.
        ASSERT_TRUE(vs.registry->start(context, { candidate }));
        host = vs.registry->hosts().begin()->first;
    });
    // The window's own record of what it last sent to this host, returned as a copy, so each check
    // has to call it again.
    auto sent = [&] { return w.view.read(w.cx.app()).vscode->mirrored.at(host); };
    // One step of test time: move the clock, run what became due, then draw.
    auto frame = [&](std::chrono::milliseconds later) {
        w.cx.advance_clock(later);
        w.cx.run_until_parked();
        w.window.draw();
    };
    frame(40ms);
    ASSERT_TRUE(w.view.read(w.cx.app()).vscode->mirrored.contains(host));
    EXPECT_EQ(sent().environment, R"({"kind":"environment","values":{"ostrel.shell":null,"ostrel.extensionLogLevel":null}})");

    // Focus changes: nothing goes out at the instant of the last push, and the change follows
    // within the next pushes.
    auto shows = [&](const char* text) {
        // Up to 20 steps of 10 ms, which is 200 ms of test time or five push intervals.
        for (int i = 0; i < 20; ++i) {
            if (sent().window_state.find(text) != std::string::npos)
                return true;
            frame(10ms);
        }
        return false;
    };
    ASSERT_TRUE(shows(R"("focused":true,"active":true)")) << sent().window_state;
    // Right after a push (the next one 30 ms or more away):
    auto next_push_in = [&] {
        auto next = w.view.read(w.cx.app()).vscode->push_clock.next();
        return next ? *next - w.cx.app().now() : base::Duration::zero();
    };
    // Steps by 1 ms until a push has just happened: from 5 ms left it passes the push and stops
    // with at least 30 ms to go. No scheduled push counts as zero, so the stepping goes on.
    for (int i = 0; i < 100 && next_push_in() < 30ms; ++i)
        frame(1ms);
    ASSERT_GE(next_push_in(), 30ms);
    // The clock stands still between losing the focus and the check, so a push seen here would
    // have come too early.
    w.window.simulate_activation(false);
    w.window.draw();
    EXPECT_NE(sent().window_state.find(R"("focused":true)"), std::string::npos) << "pushed within 40 ms of the previous push";
    EXPECT_TRUE(shows(R"("focused":false,"active":false)")) << sent().window_state;
    w.window.simulate_activation(true);
    EXPECT_TRUE(shows(R"("focused":true,"active":true)")) << sent().window_state;
    for (int i = 0; i < 5; ++i)
        frame(40ms);

    // What reached the host: each message once per change, the workspace announced once.
    std::vector<Value> events;
    // Three states are expected: focused, unfocused, focused again. This waits in real time, up to
    // about 4 s, because moving the test clock does not hurry another process.
    for (int i = 0; i < 400 && count_kind(events, "windowState") < 3; ++i) {
        std::this_thread::sleep_for(10ms);
        events = window_events(requests);
    }
    ASSERT_EQ(count_kind(events, "windowState"), 3u);
    EXPECT_EQ(count_kind(events, "environment"), 1u);
    EXPECT_EQ(count_kind(events, "registry"), 1u);
    EXPECT_LE(count_kind(events, "folders"), 1u);
    // Hosts are retired while the temporary folder they record into still exists.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        o.vscode->registry->retire_hosts([](std::uint64_t, const app::hosts::CommandHost&) { return true; });
    });
}

// Uses the bridge directly, without a window: requests go in through consume and the replies come
// back over a channel.
TEST(HostGitWorkers, AnswerThroughTheHostsBridgeWithinItsWorkspaceAndTrust)
{
    app::git::testing::GitSandbox box;
    fs::path repo = box.init("repo");
    box.write(repo / "a.txt", "one\n");
    auto [sender, replies] = base::channel<Value>();
    auto bridge = std::make_shared<app::hosts::FileSystemBridge>([sender](Value message) { sender.send(std::move(message)); });
    auto writer = std::make_shared<app::hosts::WriterState>();
    // The repository is the writer's folder but is not trusted, so reading its state must work
    // while staging is refused.
    writer->directory = repo.string();
    writer->trusted = false;
    bridge->set_git_handler(host_git_workers()(bridge, writer));
    // Sends one request and waits up to 30 s for its reply. Without one it returns a null value,
    // so the checks that follow fail instead of hanging.
    auto request = [&](int id, Value params) {
        params["kind"] = "nativeGit";
        EXPECT_TRUE(bridge->consume(Value { { "op", "request" }, { "id", id }, { "params", std::move(params) } }));
        auto reply = replies.recv_for(30s);
        return reply ? *reply : Value();
    };
    // No folders are named, yet the repository is listed: it comes from the writer's directory.
    Value snapshots = request(1, Value { { "folders", Value::array() } });
    ASSERT_TRUE(snapshots.contains("value")) << snapshots.dump();
    EXPECT_EQ(snapshots["value"][0]["root"], repo.string());
    EXPECT_EQ(snapshots["value"][0]["files"][0]["path"], "a.txt");
    Value refused = request(2, Value { { "action", "stage" }, { "root", repo.string() }, { "paths", { (repo / "a.txt").string() } } });
    // The refusal is an ordinary reply carrying the request's id, compared as exact text.
    EXPECT_EQ(refused.dump(), R"({"op":"result","id":2,"error":"Git changes require a trusted workspace"})");

    // The host stopped: its worker ends, and what comes after is answered at once.
    bridge->stop();
    bridge->consume(Value { { "op", "request" }, { "id", 3 }, { "params", { { "kind", "nativeGit" } } } });
    Value stopped;
    // A request made while the worker is ending may get no reply, so new ones are sent, each
    // waiting 20 ms, until something answers; the ids run to 399, about 8 s in all.
    for (int id = 4; id < 400 && !stopped.is_object(); ++id) {
        bridge->consume(Value { { "op", "request" }, { "id", id }, { "params", { { "kind", "nativeGit" } } } });
        if (auto reply = replies.recv_for(20ms))
            stopped = *reply;
    }
    ASSERT_TRUE(stopped.is_object());
    EXPECT_EQ(stopped["error"], "Git worker stopped");
}

} // namespace
