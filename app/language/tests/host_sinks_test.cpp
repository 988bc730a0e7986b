// The sinks and virtual-document handles of a language host, on the connection's own writer
// channel as the writer thread reads it.
#include <gtest/gtest.h>

#include "app/language/host_sinks.hpp"

namespace {

using namespace app::language;

std::vector<std::string> drain(base::Receiver<Json>& outgoing)
{
    std::vector<std::string> bodies;
    while (auto message = outgoing.try_recv())
        bodies.push_back(message->dump());
    return bodies;
}

TEST(HostSinks, EachSinkSendsOneNotificationOfItsMethodInOrder)
{
    auto [writer, outgoing] = base::channel<Json>();
    auto outlet = std::make_shared<HostOutlet>(writer);
    HostSinks sinks = make_host_sinks(outlet);
    window_notification(*sinks.window, Json { { "kind", "status" }, { "handle", 1 } });
    window_notification(*sinks.window, Json { { "kind", "status" }, { "handle", 2 } });
    prompt_event_notification(*sinks.prompt, Json(nullptr));
    filesystem_notification(*sinks.filesystem, Json { { "op", "result" }, { "id", 3 }, { "error", "Git worker stopped" } });
    EXPECT_EQ(drain(outgoing), (std::vector<std::string> {
        R"({"jsonrpc":"2.0","method":"ostrel/window","params":{"kind":"status","handle":1}})",
        R"({"jsonrpc":"2.0","method":"ostrel/window","params":{"kind":"status","handle":2}})",
        R"({"jsonrpc":"2.0","method":"ostrel/promptEvent","params":null})",
        R"({"jsonrpc":"2.0","method":"ostrel/filesystem","params":{"op":"result","id":3,"error":"Git worker stopped"}})",
    }));
}

TEST(HostSinks, AVirtualDocumentsReleaseClosesItsViewOnceAndAClosedHostHearsNothing)
{
    auto [writer, outgoing] = base::channel<Json>();
    auto outlet = std::make_shared<HostOutlet>(writer);
    {
        auto handle = std::make_shared<VirtualDocumentHandle>(outlet, 7);
        auto tab_copy = handle;
        handle.reset();
        EXPECT_TRUE(drain(outgoing).empty()) << "closed while a tab still held it";
    }
    EXPECT_EQ(drain(outgoing), (std::vector<std::string> { R"({"jsonrpc":"2.0","method":"ostrel/closeVirtualDocument","params":{"view":7}})" }));

    // The connection ended: sinks and handles still held go quiet, and the writer's channel
    // closes once the connection lets its own sender go.
    HostSinks sinks = make_host_sinks(outlet);
    auto late = std::make_shared<VirtualDocumentHandle>(outlet, 8);
    std::weak_ptr<HostMessageSink> weak_window = sinks.window;
    outlet->close();
    { auto dropped = std::move(writer); }
    window_notification(*sinks.window, Json::object());
    late.reset();
    EXPECT_TRUE(drain(outgoing).empty());
    EXPECT_TRUE(outgoing.disconnected()) << "a held sink kept the writer waiting";

    // A window event for a host whose sink is gone is dropped by the sender.
    sinks = {};
    EXPECT_FALSE(post_to_host_if_alive(weak_window, Json::object()));
}

} // namespace
