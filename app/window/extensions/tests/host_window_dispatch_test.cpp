// The window answers a host's window events alike whichever mode sent it: a language host
// (its connection generation as the output id) gets the answers a command host (its id with
// the top bit) gets.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/hosts/tests/recording_host.hpp"
#include "app/language/registry.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/window/language/language.hpp"

namespace {

using app::hosts::testing::RecordingHost;
using app::window::Ostrel;
using base::json::Value;

// Sends the same three document requests through dispatch_host_window_event twice, once per output
// id, and expects the same replies each time. A reply carries the request's id and either a value
// or an error, and nothing in it tells which output asked. The requests run in order on one
// window, so the read depends on the write before it.
TEST(HostWindowDispatch, ALanguageHostsDocumentRequestsAreAnsweredAsACommandHosts)
{
    app::window::fixtures::OpenWindow w;
    constexpr std::uint64_t command_host = (std::uint64_t(1) << 63) | 2;
    constexpr std::uint64_t language_host = 5;
    for (std::uint64_t output : { command_host, language_host }) {
        // A fresh recorder for each output, so the count of three and the indexes below belong to
        // this pass alone.
        RecordingHost host;
        // The text differs per output. The clipboard may still hold the first pass's text, so a
        // language host's write that did nothing would show up in its read.
        std::string text = output == language_host ? "from a language host ✓" : "from a command host ✓";
        auto request = [&](std::uint64_t id, const char* action) {
            return Value { { "kind", "document" }, { "id", id }, { "action", action } };
        };
        Value write = request(1, "writeClipboard");
        write["value"] = text;
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
            for (const Value& event : { write, request(2, "readClipboard"), request(3, "fly") })
                app::window::dispatch_host_window_event(o, output, host.sink, event, window, c);
        });
        // An assertion rather than an expectation, because the lines below index the replies.
        ASSERT_EQ(host.received.size(), 3u) << output;
        EXPECT_EQ(host.received[0], (Value { { "kind", "documentResponse" }, { "id", 1 }, { "value", nullptr } })) << output;
        EXPECT_EQ(host.received[1], (Value { { "kind", "documentResponse" }, { "id", 2 }, { "value", text } })) << output;
        EXPECT_EQ(host.received[2], (Value { { "kind", "documentResponse" }, { "id", 3 }, { "error", "Unsupported document request fly" } }))
            << output;
    }
}

TEST(HostWindowDispatch, ALanguageHostsContextKeysReachTheConditionsAsACommandHosts)
{
    app::window::fixtures::OpenWindow w;
    RecordingHost host;
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        // Both sinks are empty, so logs and events from the server go nowhere and the test writes
        // the host's state by hand.
        o.language.registry = std::make_unique<app::language::LanguageServerRegistry>(app::language::LogSink {}, app::language::EventSink {});
        auto connection = o.language.registry->start_server("ext.one", { w.place.path(), std::nullopt, true }, [] {
            app::language::ServerCommand command { OSTREL_FAKE_LANGUAGE_SERVER, {}, { { "FAKE_MODE", "normal" } } };
            app::language::ServerLaunch launch { "Host", [command] { return base::Result<app::language::ServerCommand>(command); } };
            launch.is_language_host = true;
            return launch;
        });
        // Both are dereferenced below: the generation is the routing key, and host_state holds the
        // context keys.
        ASSERT_TRUE(connection && connection->host_state);
        o.language.host_window.routing[connection->generation()] = host.sink;
        // What the session writes when the host sends {"key": "both.ready", "value": true}.
        connection->host_state->context["both.ready"] = true;
        // The fallback is a null value, so a key that never reached the conditions compares
        // unequal to true and fails here.
        EXPECT_EQ(app::window::vscode_context(o, c.app()).value("both.ready", Value()), Value(true));
        app::window::stop_language_servers(o);
    });
}

} // namespace
