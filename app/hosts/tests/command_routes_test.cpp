// Routing extension commands between hosts: who is told what, which host runs a route, and
// how answers (and hosts that go away) reach the asking host.
#include <gtest/gtest.h>

#include "app/hosts/command_host.hpp"
#include "app/hosts/command_routes.hpp"
#include "app/hosts/tests/recording_host.hpp"

namespace {

using namespace app::hosts;
using base::json::Value;

using Host = app::hosts::testing::RecordingHost;

// Defaults describe a trusted host that is not a language host and has no root or open documents,
// so a test spells out only what it varies. Hosts built with the defaults share one trust state
// and can therefore see each other's commands.
Catalog catalog(std::set<std::string> commands, bool trusted = true, bool language = false,
                std::optional<std::string> root = std::nullopt, std::set<std::string> documents = {})
{
    Catalog out;
    out.commands = std::move(commands);
    out.trusted = trusted;
    out.language = language;
    out.root = std::move(root);
    out.documents = std::move(documents);
    return out;
}

// The path and the uri are set independently and need not name the same file; the language host
// test relies on this to set the two selection rules against each other.
RouteEvent route(std::uint64_t id, std::string command, std::optional<std::string> path = std::nullopt,
                 std::optional<std::string> uri = std::nullopt)
{
    RouteEvent out;
    out.id = id;
    out.command = std::move(command);
    // One argument in its encoded form, an object tagged as undefined. The invokeCommand message
    // is expected to carry this array unchanged.
    out.args = Value::array({ Value { { "type", "undefined" } } });
    out.uri = std::move(uri);
    if (path)
        out.path = std::filesystem::path(*path);
    return out;
}

TEST(CommandRoutes, EachHostIsToldTheCommandsOfOtherHostsOfItsOwnTrust)
{
    Host a, b, untrusted;
    CommandRoutes routes;
    routes.on_catalog(a.handle(), catalog({ "a.one" }));
    routes.on_catalog(b.handle(), catalog({ "b.one", "a.one" }));
    routes.on_catalog(untrusted.handle(), catalog({ "u.one" }, false));
    // Host a registered first, when there was nobody else to hear about, so this list shows that a
    // later catalog makes the routes write to earlier hosts again. Its own a.one appears because b
    // offers it too.
    EXPECT_EQ(a.last(), (Value { { "kind", "remoteCommands" }, { "names", { "a.one", "b.one" } } }));
    EXPECT_EQ(b.last(), (Value { { "kind", "remoteCommands" }, { "names", { "a.one" } } }));
    // With no peer of the same trust the host still gets a message, with an empty list.
    EXPECT_EQ(untrusted.last(), (Value { { "kind", "remoteCommands" }, { "names", Value::array() } }));

    // A second catalog from a host replaces its entry, at the end of the list.
    routes.on_catalog(a.handle(), catalog({ "a.two" }));
    // The count stays at three because the new catalog takes the place of the old one; the order
    // is now b, untrusted, a.
    ASSERT_EQ(routes.entries().size(), 3u);
    EXPECT_EQ(routes.entries().back().catalog.commands, (std::set<std::string> { "a.two" }));

    // Another trust state is never a candidate.
    routes.on_route(a.handle(), route(4, "u.one"));
    EXPECT_EQ(a.last(), (Value { { "kind", "commandResponse" }, { "id", 4 }, { "missing", true } }));
}

TEST(CommandRoutes, ARouteRunsInTheTargetAndItsResultReachesTheAskingHostOnly)
{
    Host asking, target, other;
    CommandRoutes routes;
    routes.on_catalog(asking.handle(), catalog({}));
    routes.on_catalog(target.handle(), catalog({ "t.run" }));
    routes.on_catalog(other.handle(), catalog({}));
    routes.on_route(asking.handle(), route(9, "t.run"));
    // The target sees id 1, which the routes assign themselves, not the 9 chosen by the asking
    // host. The result must quote 1, and the answer is translated back to 9.
    EXPECT_EQ(target.last(), (Value { { "kind", "invokeCommand" }, { "id", 1 }, { "command", "t.run" },
                                 { "args", Value::array({ Value { { "type", "undefined" } } }) } }));
    auto before = asking.received.size();
    // A result from another host than the target changes nothing.
    routes.on_result(other.handle(), Value { { "kind", "result" }, { "id", 1 }, { "value", 5 } });
    EXPECT_EQ(asking.received.size(), before);
    routes.on_result(target.handle(), Value { { "kind", "result" }, { "id", 1 }, { "value", 5 } });
    EXPECT_EQ(asking.last(), (Value { { "kind", "commandResponse" }, { "id", 9 }, { "value", 5 }, { "error", nullptr } }));
    EXPECT_EQ(routes.pending_routes(), 0u);

    Host stranger;
    // This host never sent a catalog, so it gets an error rather than "missing", even though t.run
    // has a registered target.
    routes.on_route(stranger.handle(), route(2, "t.run"));
    EXPECT_EQ(stranger.last(), (Value { { "kind", "commandResponse" }, { "id", 2 }, { "error", "Command host is no longer registered" } }));
}

TEST(CommandRoutes, LanguageHostsWinByOpenDocumentThenByTheDeepestRoot)
{
    Host asking, wide, deep;
    CommandRoutes routes;
    routes.on_catalog(asking.handle(), catalog({}));
    routes.on_catalog(wide.handle(), catalog({ "l.cmd" }, true, true, "/p", { "file:///p/open.ts" }));
    routes.on_catalog(deep.handle(), catalog({ "l.cmd" }, true, true, "/p/sub"));
    // Both roots contain the path, and /p/sub wins over /p as the deeper one.
    routes.on_route(asking.handle(), route(1, "l.cmd", "/p/sub/f.ts"));
    EXPECT_EQ(deep.last()["kind"], "invokeCommand");
    // Same path as before, but the uri is open in the wide host, which outranks the deeper root.
    routes.on_route(asking.handle(), route(2, "l.cmd", "/p/sub/f.ts", "file:///p/open.ts"));
    EXPECT_EQ(wide.last()["kind"], "invokeCommand");
    // Outside every root and without an open document no language host qualifies.
    routes.on_route(asking.handle(), route(3, "l.cmd", "/elsewhere/f.ts"));
    EXPECT_EQ(asking.last(), (Value { { "kind", "commandResponse" }, { "id", 3 }, { "missing", true } }));
}

TEST(CommandRoutes, AHostThatGoesLeavesTheCatalogAndItsRoutesAnswerThatItExited)
{
    Host asking, stays;
    // Held by pointer so that the host can be destroyed halfway through the test, while its route
    // is still pending.
    auto target = std::make_unique<Host>();
    CommandRoutes routes;
    routes.on_catalog(asking.handle(), catalog({}));
    routes.on_catalog(stays.handle(), catalog({}));
    routes.on_catalog(target->handle(), catalog({ "t.run" }));
    routes.on_route(asking.handle(), route(6, "t.run"));
    target.reset();
    routes.upkeep();
    EXPECT_EQ(routes.entries().size(), 2u);
    // Being the last message, this answer must come after any refreshed command list sent to the
    // asking host during upkeep.
    EXPECT_EQ(asking.last(), (Value { { "kind", "commandResponse" }, { "id", 6 }, { "error", "The command host exited" } }));
    // The remaining host is told that t.run is gone, although it had no part in the route.
    EXPECT_EQ(stays.last(), (Value { { "kind", "remoteCommands" }, { "names", Value::array() } }));
}

} // namespace
