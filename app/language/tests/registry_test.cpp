/*
 * Checks how LanguageServerRegistry starts, shares, prunes and stops language servers, and which
 * connections get folder settings and file operations. Most tests launch a scripted server through
 * a launch function, keep the returned connections and compare them by identity to see whether a
 * start reused a server. Servers live in two tables, one for folder scopes and one for tree roots,
 * which share a generation counter. Idle pruning runs on a hand-moved clock, while waits for a
 * server to end or to write its log take real time. The last test needs no server and builds its
 * connections by hand.
 */
#include <gtest/gtest.h>

#include "app/language/documents.hpp"
#include "app/language/registry.hpp"
#include "app/language/tests/client_harness.hpp"
#include "base/file_uri.hpp"

namespace {

using namespace app::language;
using namespace app::language::testing;

// Starts the scripted server, counting the starts.
// Each server writes what it receives into `log`, so a test can wait for every one to be set
// up before it moves the clock: the initialize wait runs on the same clock.
std::function<ServerLaunch()> counted_launch(int& launches, bool host, const std::filesystem::path& log)
{
    // `launches` is captured by reference, so the caller's counter must outlive the returned
    // function. `host` and `log` are copied.
    return [&launches, host, log] {
        // The count grows when the registry calls the launch function, not when the process is
        // ready. A start that returns an existing connection leaves it unchanged, which lets the
        // tests tell reuse from a second start.
        ++launches;
        // The inner lambda takes its own copy of the command, so it can be resolved after this
        // function has returned.
        ServerCommand command { OSTREL_FAKE_LANGUAGE_SERVER, {}, { { "FAKE_MODE", "normal" }, { "FAKE_LOG", log.string() } } };
        ServerLaunch out { "Fake", [command] { return base::Result<ServerCommand>(command); } };
        out.is_language_host = host;
        return out;
    };
}

// A server is keyed by its id together with the whole scope, trust flag included. Four starts over
// three different scopes therefore give three launches.
TEST(Registry, OneServerPerIdAndScopeStartedOnFirstUseAndPrunedWhenIdle)
{
    ClientHarness h;
    MovableClock clock;
    // The registry measures idle time on the test's clock, so the 30 s limit is passed by moving
    // the clock and not by sleeping.
    LanguageServerRegistry registry({}, {}, clock.clock());
    int launches = 0;
    auto launch = counted_launch(launches, false, h.server_log());
    h.dir.write("one/a.ts", "x");
    h.dir.write("other/b.ts", "y");
    WorkspaceScope one { h.dir / "one", std::nullopt, true };
    WorkspaceScope other { h.dir / "other", std::nullopt, true };
    // Same folder as `one` but with the trust flag off. It must not share the trusted server,
    // since configuration is treated differently for the two.
    WorkspaceScope untrusted { h.dir / "one", std::nullopt, false };
    auto first = registry.start_server("ostrel.typescript", one, launch);
    EXPECT_EQ(registry.start_server("ostrel.typescript", one, launch), first);
    auto second = registry.start_server("ostrel.typescript", other, launch);
    auto third = registry.start_server("ostrel.typescript", untrusted, launch);
    EXPECT_NE(second, first);
    EXPECT_NE(third, first);
    EXPECT_EQ(launches, 3);
    // Generations grow in start order, so a later server can be told from an earlier one even when
    // the id is the same.
    EXPECT_LT(first->generation(), second->generation());

    // An open document is what makes a server busy. Closing it is enough to clear the busy state,
    // with the server still running.
    auto document = SyncedDocument::open(1, *base::path_to_file_uri(h.dir / "one/a.ts"), text::Rope("x"), "typescript", first, clock.clock());
    ASSERT_TRUE(document);
    EXPECT_TRUE(registry.has_busy_language_servers());
    (*document)->close();
    EXPECT_FALSE(registry.has_busy_language_servers());

    // Idle for 30 s: the current scope's server stays, the others go.
    registry.set_current_scope("ostrel.typescript", one);
    // All three servers write into the one log, so the count to wait for is their sum: `one`,
    // `other` and the untrusted one.
    ASSERT_TRUE(h.server_got(ClientHarness::count_of("initialized", 3)));
    clock.advance(31s);
    registry.prune_idle();
    // Only `first` is left. The untrusted server has the same folder as the current scope but is
    // not the same scope, so it is pruned along with `other`.
    EXPECT_EQ(registry.servers().size(), 1u);
    // Pruning takes the server out of the table at once, but its process may need a moment to go,
    // hence the wait in real time.
    EXPECT_TRUE(second->wait_until_ended(20s));
    // The kept server is still the table's entry for its scope, so this start finds it and
    // launches nothing.
    EXPECT_EQ(registry.start_server("ostrel.typescript", one, launch), first);

    // Configuration goes to trusted TypeScript servers only.
    push_typescript_configuration(registry, [](const std::filesystem::path&) { return Json { { "typescript", { { "tsdk", "x" } } } }; });
    // After this returns the table must be empty and `first` no longer running, so a short wait is
    // enough below.
    registry.stop_all(20s);
    EXPECT_TRUE(registry.servers().empty());
    EXPECT_FALSE(first->running());
    EXPECT_TRUE(first->wait_until_ended(1s));
}

// Tree servers are keyed by tree root and id. They are given a scope too, but that does not place
// them in the folder table or make them answer for that folder.
TEST(Registry, TreeServersAreATableOfTheirOwnThatStopsAloneAndHearsNoFolderSettings)
{
    ClientHarness h;
    MovableClock clock;
    LanguageServerRegistry registry({}, {}, clock.clock());
    int launches = 0;
    auto launch = counted_launch(launches, true, h.server_log());
    std::filesystem::create_directories(h.dir / "w");
    WorkspaceScope folder { h.dir / "w", std::nullopt, true };
    auto local = registry.start_server("ext.one", folder, launch);
    // A tree seen as the same folder is still no folder server.
    auto tree = registry.start_tree_server("/x/a.zip!/", "ext.one", folder, launch);
    EXPECT_NE(tree, local);
    EXPECT_EQ(registry.start_tree_server("/x/a.zip!/", "ext.one", folder, launch), tree) << "one server per tree root";
    // A different root gives a different server even under the same id. With the repeated start
    // for `a.zip` reused, four start calls make three launches.
    auto other = registry.start_tree_server("/x/b.zip!/", "ext.one", { h.dir / "b", std::nullopt, true }, launch);
    EXPECT_EQ(launches, 3);
    EXPECT_GT(other->generation(), tree->generation()) << "one numbering for both tables";
    EXPECT_EQ(registry.servers().size(), 1u);
    EXPECT_EQ(registry.tree_servers().size(), 2u);

    // `local` and `tree` were started with an equal scope, so a match on scope alone would return
    // both. The lookup must leave the tree table out.
    auto serving = connections_serving_folder(registry, h.dir / "w");
    ASSERT_EQ(serving.size(), 1u);
    EXPECT_EQ(serving[0], local) << "a tree's server is not sent a folder's settings";

    // The busy check has to cover both tables: here the only open document belongs to a tree
    // server, and no folder server has one.
    auto document = SyncedDocument::open(1, "file:///x/a.ts", text::Rope("x"), "typescript", tree, clock.clock());
    ASSERT_TRUE(document);
    EXPECT_TRUE(registry.has_busy_language_servers()) << "a tree server with a document is busy";
    (*document)->close();

    // Idle past the deadline: tree servers go, the folder's current server stays.
    registry.set_current_scope("ext.one", folder);
    ASSERT_TRUE(h.server_got(ClientHarness::count_of("initialized", 3)));
    clock.advance(31s);
    registry.prune_idle();
    // Tree servers have no current scope to protect them. Even `tree`, whose scope equals the
    // current one, goes when it is idle.
    EXPECT_TRUE(registry.tree_servers().empty());
    EXPECT_TRUE(tree->wait_until_ended(20s));
    EXPECT_TRUE(other->wait_until_ended(20s));
    EXPECT_EQ(registry.servers().size(), 1u);

    // Pruning freed the key, so the same root and id no longer lead to the ended connection.
    auto again = registry.start_tree_server("/x/a.zip!/", "ext.one", folder, launch);
    EXPECT_NE(again, tree) << "a stopped tree's server is started afresh";
    // The call hands back the connections it stopped, so the caller can wait for them after they
    // have left the table. The two pruned earlier are not among them.
    auto stopped = registry.stop_tree_servers();
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0], again);
    EXPECT_TRUE(again->wait_until_ended(20s));
    EXPECT_TRUE(registry.tree_servers().empty());
    EXPECT_TRUE(local->running()) << "stopping the trees leaves the folder servers running";
    registry.stop_all(20s);
    EXPECT_TRUE(local->wait_until_ended(1s));
}

// Stopping by id looks through both tables and ignores the scope: the folder server and the tree
// server of that id go, and the JSON server in the same folder stays.
TEST(Registry, StoppingOneServerIdStopsItsFolderAndTreeServersAndLeavesTheOthers)
{
    ClientHarness h;
    MovableClock clock;
    LanguageServerRegistry registry({}, {}, clock.clock());
    int launches = 0;
    auto launch = counted_launch(launches, false, h.server_log());
    std::filesystem::create_directories(h.dir / "w");
    WorkspaceScope folder { h.dir / "w", std::nullopt, true };
    auto typescript = registry.start_server("ostrel.typescript", folder, launch);
    auto tree = registry.start_tree_server("/x/a.zip!/", "ostrel.typescript", folder, launch);
    auto json = registry.start_server("ostrel.json", folder, launch);
    auto stopped = registry.stop_servers_of("ostrel.typescript");
    ASSERT_EQ(stopped.size(), 2u);
    EXPECT_TRUE(typescript->wait_until_ended(20s));
    EXPECT_TRUE(tree->wait_until_ended(20s));
    EXPECT_TRUE(json->running()) << "another server id keeps running";
    EXPECT_TRUE(registry.tree_servers().empty());
    ASSERT_EQ(registry.servers().size(), 1u);
    auto again = registry.start_server("ostrel.typescript", folder, launch);
    EXPECT_NE(again, typescript) << "the next start is a fresh process";
    // One launch each for the folder, tree and JSON servers, and a fourth for the restart. The
    // stopped connection is not revived.
    EXPECT_EQ(launches, 4);
    registry.stop_all(20s);
}

// Dotted keys are split into nested objects, and only chosen keys pass: `editor.tabSize` is kept
// while `editor.fontSize` is dropped. The slash in `js/ts` does not split, so it stays one member
// name. Comparing the dumped text makes the order of members part of the check.
TEST(Registry, TheTypescriptTreeHoldsOnlyItsKeysInOrder)
{
    std::map<std::string, Json> effective {
        { "typescript.format.semicolons", "insert" },
        { "editor.tabSize", 2 },
        { "editor.fontSize", 14 },
        { "js/ts.implicitProjectConfig.checkJs", true },
        { "javascript.suggest.names", false },
    };
    EXPECT_EQ(typescript_configuration_tree(effective).dump(),
        R"({"editor":{"tabSize":2},"javascript":{"suggest":{"names":false}},"js/ts":{"implicitProjectConfig":{"checkJs":true}},"typescript":{"format":{"semicolons":"insert"}}})");
}

TEST(Registry, WorkspaceKeysThatMayNotBeSetAreKeptOut)
{
    // Machine and application scopes are barred from workspace settings, window scope is not. A
    // scope that is not a string, as in `d.odd`, must be passed over without an error.
    std::map<std::string, Json> schemas {
        { "a.machine", Json { { "scope", "machine" } } },
        { "b.app", Json { { "scope", "application" } } },
        { "c.window", Json { { "scope", "window" } } },
        { "d.odd", Json { { "scope", 3 } } },
    };
    std::set<std::string> restricted { "a.b.c", "z.y" };
    // With the last argument true, only the schema scopes exclude keys. With false, the restricted
    // keys are added after them, so the result is not one sorted list.
    EXPECT_EQ(excluded_workspace_keys(schemas, restricted, true), (std::vector<std::string> { "a.machine", "b.app" }));
    EXPECT_EQ(excluded_workspace_keys(schemas, restricted, false), (std::vector<std::string> { "a.machine", "b.app", "a.b.c", "z.y" }));

    std::set<std::string> only { "a.b.c" };
    // The setting's key and the path inside its value are joined before the check: `a` with member
    // `b.c` is the restricted `a.b.c`. Only that leaf is cut, and its siblings `d` and `e`
    // survive.
    EXPECT_EQ(strip_restricted_keys(only, "a", Json::parse(R"({"b":{"c":1,"d":2},"e":3})")), Json::parse(R"({"b":{"d":2},"e":3})"));
    // A plain value at `a` would stand in place of the whole branch that holds `a.b.c`, so nothing
    // of it can be kept.
    EXPECT_EQ(strip_restricted_keys(only, "a", 5), std::nullopt);
    // A key below a restricted one is restricted as well.
    EXPECT_EQ(strip_restricted_keys(only, "a.b.c.d", 1), std::nullopt);
    // Keys are matched by whole segments, so `a.bx` has nothing to do with `a.b` and its value
    // passes unchanged.
    EXPECT_EQ(strip_restricted_keys(only, "a.bx", 1), Json(1));
}

} // namespace

namespace {

// A folder's settings go to servers whose scope is exactly that folder. Left out are a server
// rooted in a subfolder and one whose scope also names a file.
TEST(Registry, AFolderSettingsChangeReachesTheHostsServingThatFolderOnly)
{
    ClientHarness h;
    LanguageServerRegistry registry({}, {});
    // Each server gets its own log here, because the test must tell which of them received the
    // message. The `log` pointer is copied into the launch function, so it has to point at text
    // that lasts, as the literals below do.
    auto launch_logging = [&](const char* log, bool host) {
        return [&h, log, host] {
            ServerCommand command { OSTREL_FAKE_LANGUAGE_SERVER, {}, { { "FAKE_MODE", "normal" }, { "FAKE_LOG", (h.dir / log).string() } } };
            ServerLaunch launch { "Fake", [command] { return base::Result<ServerCommand>(command); } };
            launch.is_language_host = host;
            return launch;
        };
    };
    std::filesystem::create_directories(h.dir / "w/app");
    auto host = registry.start_server("ext.one", { h.dir / "w", std::nullopt, true }, launch_logging("host.log", true));
    auto server = registry.start_server("ostrel.typescript", { h.dir / "w", std::nullopt, true }, launch_logging("server.log", false));
    auto inner = registry.start_server("ext.one", { h.dir / "w/app", std::nullopt, true }, launch_logging("inner.log", true));
    auto file = registry.start_server("ext.two", { h.dir / "w", h.dir / "w/a.ts", true }, launch_logging("file.log", true));

    std::string with_separator = (h.dir / "w").string() + "/";
    auto serving = connections_serving_folder(registry, with_separator);
    // Collected into a set so that the comparison does not depend on the order in which the
    // registry lists its connections.
    std::set<LanguageConnection*> got;
    for (const auto& connection : serving)
        got.insert(connection.get());
    EXPECT_EQ(got, (std::set<LanguageConnection*> { host.get(), server.get() })) << "the folder's own servers, a trailing separator or not";

    Json settings { { "editor.tabSize", 4 } };
    for (const auto& connection : serving)
        ASSERT_TRUE(connection->send(message::HostConfiguration { settings }));
    // A flush behind it: once the server has the flush's effects, it has had the settings.
    auto received = [&](const char* log) {
        std::vector<Json> out;
        std::ifstream in(h.dir / log);
        // The server may be in the middle of writing a line when the log is read. Parsing without
        // exceptions lets such a fragment be skipped, and the next read sees it whole.
        for (std::string line; std::getline(in, line);)
            if (auto parsed = Json::parse(line, nullptr, false); !parsed.is_discarded())
                out.push_back(std::move(parsed));
        return out;
    };
    // The log is written by another process, so this loop polls against real time. If the deadline
    // passes, the count check after the loop fails the test instead of letting it hang.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (ClientHarness::count(received("host.log"), "ostrel/configurationChanged") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    auto at_host = received("host.log");
    ASSERT_EQ(ClientHarness::count(at_host, "ostrel/configurationChanged"), 1u);
    for (const Json& message : at_host) {
        if (message.value("method", "") == "ostrel/configurationChanged") {
            EXPECT_EQ(message["params"], settings);
        }
    }
    // The zero counts are read only after the servers have been stopped. Read earlier, a zero
    // could just mean that a message had not been written yet.
    registry.stop_all(20s);
    EXPECT_EQ(ClientHarness::count(received("server.log"), "ostrel/configurationChanged"), 0u) << "a plain server ignores it";
    EXPECT_EQ(ClientHarness::count(received("inner.log"), "ostrel/configurationChanged"), 0u);
    EXPECT_EQ(ClientHarness::count(received("file.log"), "ostrel/configurationChanged"), 0u);
}

} // namespace

namespace {

// Makes a connection with no server behind it. The receiving end of the channel is dropped on
// return, so the result serves for choosing between connections and not for exchanging messages.
std::shared_ptr<LanguageConnection> idle_connection(const std::string& id, const std::filesystem::path& root, bool running,
    std::uint32_t documents, bool rename, bool host = false)
{
    auto [sender, receiver] = base::channel<ClientMessage>();
    auto connection = std::make_shared<LanguageConnection>(sender, root, id, id, 1, std::make_shared<std::atomic<bool>>(running),
        std::make_shared<LanguageConnection::Ending>(), base::Instant {});
    connection->open_documents = documents;
    // Interest in renames is kept in different places: a host records it in its shared state, a
    // plain server in its declared file operations. Filling in only the matching one makes the
    // choice read the right place for each kind.
    if (host) {
        connection->host_state = std::make_shared<HostSharedState>();
        connection->host_state->rename_listeners = rename;
    } else {
        connection->file_operations->rename = rename;
    }
    return connection;
}

TEST(Registry, AFileOperationGoesToEachInterestedServerOfItsFoldersOnce)
{
    // The three `ts` connections share an id and root and so compete for one place, with 1, 3 and
    // 3 open documents.
    auto ts_a = idle_connection("ts", "/w/a", true, 1, true);
    auto ts_a_busier = idle_connection("ts", "/w/a", true, 3, true);
    auto ts_a_tie = idle_connection("ts", "/w/a", true, 3, true);
    // Reached only through the new path of the rename. It has no open documents, which matters
    // only between rivals for the same place and does not rule it out.
    auto host_b = idle_connection("host", "/w/b", true, 0, true, true);
    // This one and the next two have the most documents, so a choice by count alone would favour
    // them. Each fails one other condition: running, interested, or rooted above one of the paths.
    auto stopped = idle_connection("stopped", "/w/a", false, 5, true);
    auto uninterested = idle_connection("plain", "/w/a", true, 5, false);
    auto elsewhere = idle_connection("far", "/elsewhere", true, 5, true);

    ChosenConnections chosen;
    // One window, then another sharing the map (its connection to the same server and root
    // has more documents and wins; a later one of as many does not).
    choose_file_operation_connections(FileOperationKind::Rename, "/w/a/x.ts", "/w/b/x.ts", { ts_a, stopped, uninterested, elsewhere, host_b }, chosen);
    // The map is keyed by id and root and carried over from the first call. `ts_a_busier` replaces
    // `ts_a` because 3 is more than 1, and `ts_a_tie` does not replace it because 3 is not more
    // than 3.
    choose_file_operation_connections(FileOperationKind::Rename, "/w/a/x.ts", "/w/b/x.ts", { ts_a_busier, ts_a_tie }, chosen);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen.at({ "ts", "/w/a" }), ts_a_busier);
    EXPECT_EQ(chosen.at({ "host", "/w/b" }), host_b);

    // A kind the server did not declare is never chosen.
    ChosenConnections created;
    // Both connections are running and in the right folder, but they were set up with interest in
    // renames only.
    choose_file_operation_connections(FileOperationKind::Create, "/w/a/y.ts", "/w/a/y.ts", { ts_a, host_b }, created);
    EXPECT_TRUE(created.empty());
}

} // namespace
