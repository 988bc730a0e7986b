// Hosts' file-system requests for schemes they do not provide: the request's own faults,
// renames of real local files with and without replacing, the scheme of another host (its
// reads capped), and schemes nobody serves.
#include <gtest/gtest.h>

#include <fstream>

#include "app/hosts/vscode_filesystem.hpp"
#include "app/window/operations/extension_filesystems.hpp"
#include "app/window/operations/host_filesystem_requests.hpp"
#include "base/file_uri.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using base::json::Value;

// A failed read yields a marker text, so a missing file shows up in the mismatch message and does
// not pass for an empty one.
std::string read(const fs::path& path) { return base::read_file(path).value_or("(unreadable)"); }

// The requesting host: what the window sent back to it.
struct Requester {
    std::vector<Value> sent;
    // The callback captures `this`, so a Requester has to stay where it was built: a copy would
    // share the bridge, and replies would still land in the original's `sent`.
    std::shared_ptr<app::hosts::FilesystemProviderBridge> bridge
        = std::make_shared<app::hosts::FilesystemProviderBridge>([this](Value message) { sent.push_back(std::move(message)); });
    // Replies are collected synchronously: only what the bridge has sent by the time the serving
    // call returns counts. Zero or several messages come back as a `replies` count without the
    // usual fields, so the caller's checks fail and the count is in any dumped text.
    Value ask(Value params)
    {
        sent.clear();
        app::window::serve_host_filesystem_request(bridge, Value { { "op", "request" }, { "id", 7 }, { "params", std::move(params) } });
        return sent.size() == 1 ? sent.front() : Value { { "replies", sent.size() } };
    }
};

TEST(HostFilesystemRequests, FaultsOfTheRequestAndSchemesNobodyServes)
{
    Requester host;
    struct Case {
        Value params;
        const char* error;
    } cases[] = {
        { Value { { "method", "stat" } }, "Missing filesystem URI" },
        { Value { { "method", "stat" }, { "uri", "nocolon" } }, "Invalid filesystem URI" },
        { Value { { "uri", "docs:/a" } }, "Missing filesystem method" },
        { Value { { "method", "stat" }, { "uri", "nosuch:/x" } }, "No filesystem provider for nosuch://" },
        { Value { { "method", "readFile" }, { "uri", "file:///etc/hostname" } }, "No filesystem provider for file://" },
    };
    // `ask` takes its parameters by value, so the const case is copied and `c.params` can still be
    // dumped after the request.
    for (const Case& c : cases) {
        Value reply = host.ask(c.params);
        EXPECT_EQ(reply.value("error", ""), c.error) << c.params.dump();
        EXPECT_EQ(reply.value("code", ""), "Unavailable") << c.params.dump();
        EXPECT_EQ(reply["id"], 7);
    }
}

TEST(HostFilesystemRequests, LocalRenamesReplaceOnlyWhenAskedTo)
{
    Requester host;
    base::testing::TempDir dir;
    fs::path a = dir.path() / "a.txt", b = dir.path() / "b.txt", c = dir.path() / "c.txt";
    std::ofstream(a) << "A";
    std::ofstream(b) << "B";
    // Both URIs are dereferenced unchecked, which relies on the temporary directory's paths
    // converting to file URIs.
    auto rename = [&](const fs::path& from, const fs::path& to, Value options) {
        return host.ask(Value { { "method", "rename" }, { "uri", *base::path_to_file_uri(from) }, { "target", *base::path_to_file_uri(to) },
            { "options", std::move(options) } });
    };
    // The steps from here on build on each other: the refusals leave "A" in a and "B" in b, the
    // replacing rename leaves only b with "A", and the next one moves that to c. The later
    // FileNotFound for a depends on that order.
    EXPECT_EQ(rename(a, b, Value::object()).value("code", ""), "FileExists");
    EXPECT_EQ(rename(a, b, Value { { "overwrite", "yes" } }).value("code", ""), "FileExists") << "only true replaces";
    EXPECT_EQ(read(b), "B");
    EXPECT_EQ(rename(a, b, Value { { "overwrite", true } }), (Value { { "op", "result" }, { "id", 7 }, { "value", nullptr } }));
    EXPECT_EQ(read(b), "A");
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(rename(b, c, Value::object())["value"], Value(nullptr));
    EXPECT_EQ(read(c), "A");
    EXPECT_EQ(rename(a, b, Value::object()).value("code", ""), "FileNotFound");
    // c exists at this point, so the absent `target` is the only fault left to report.
    EXPECT_EQ(host.ask(Value { { "method", "rename" }, { "uri", *base::path_to_file_uri(c) } }).value("error", ""), "Missing destination");
}

TEST(HostFilesystemRequests, AnotherHostsSchemeAnswersWithItsReadsCapped)
{
    Requester host;
    std::vector<Value> calls;
    // Declared apart from its assignment because the callback captures the pointer by reference
    // and calls `consume` through it; by the time a message arrives it has been set.
    std::shared_ptr<app::hosts::FilesystemProviderBridge> owner;
    // The reply is consumed inside the send callback, before the send itself has returned. It
    // echoes the id of the message it answers, which is how the bridge can match the two.
    owner = std::make_shared<app::hosts::FilesystemProviderBridge>([&](Value message) {
        calls.push_back(message["params"]);
        // The owner answers at once, as its reader thread would.
        owner->consume(Value { { "op", "result" }, { "id", message["id"] }, { "value", "aGk=" } });
    });
    auto& schemes = app::window::extension_schemes();
    ASSERT_TRUE(schemes.register_scheme("relayed", owner, true));
    Value reply = host.ask(Value { { "method", "readFile" }, { "uri", "relayed:/a.txt" }, { "limit", 5 } });
    // Disposed before the assertions, since a failing ASSERT leaves the test at once and the
    // scheme would stay registered with a callback that refers to this test's locals.
    schemes.dispose("relayed", owner.get());
    EXPECT_EQ(reply["value"], "aGk=");
    ASSERT_EQ(calls.size(), 1u);
    // The requester's own limit of 5 does not reach the owner; the cap of 16 * 1024 * 1024 =
    // 16777216 goes out in its place.
    EXPECT_EQ(calls[0]["limit"], 16 * 1024 * 1024);
    EXPECT_EQ(calls[0]["uri"], "relayed:/a.txt");
}

} // namespace
