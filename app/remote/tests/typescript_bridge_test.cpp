/*
 * Exercises RemoteTypeScriptBridge, which answers file questions sent as JSON with a path and an
 * operation, against a temporary folder that plays the remote side. DiskTree hands the bridge its
 * list and read callbacks and counts the calls, so a test can tell an answer the bridge kept from
 * one it fetched again. root and at build the provider paths, and ask turns success and failure
 * alike into one JSON value to compare. The tests then cover the answers themselves, what is kept
 * and forgotten, the folder, entry and byte budgets, and the queue served on a thread.
 */
#include "app/remote/typescript_bridge.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"

using namespace app::remote;
using app::locations::ProviderPath;
using base::json::Value;
namespace fs = std::filesystem;

namespace {

// A tree on the disk standing in for the remote connection, counting what the bridge asks.
struct DiskTree {
    base::testing::TempDir dir;
    // Both counters go up before the disk is touched, so calls that fail count as well.
    int lists { 0 };
    int reads { 0 };

    // The first component names the connection's root folder, which the temporary folder itself
    // stands for, so it is skipped: { "work", "src", "a.ts" } becomes <temp>/src/a.ts, and {
    // "work" } alone the temporary folder.
    fs::path local(const ProviderPath& path) const
    {
        fs::path out = dir.path();
        for (std::size_t i = 1; i < path.components.size(); ++i)
            out /= path.components[i];
        return out;
    }
    // The callbacks hold a pointer to this tree, so it must stay in place and outlive the bridge
    // they are given to; the tests declare the tree first for that reason.
    RemoteTreeAccess access()
    {
        RemoteTreeAccess access;
        access.list = [this](const ProviderPath& folder, const core::CancelFlag&) -> base::Result<std::vector<app::panels::ProviderEntry>> {
            ++lists;
            std::vector<app::panels::ProviderEntry> out;
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(local(folder), error))
                out.push_back({ entry.path().filename().string(), entry.is_directory(), std::nullopt, std::nullopt });
            // A folder that cannot be opened gives an empty iteration with the error set, so
            // without this check it would pass for an empty folder.
            if (error)
                return base::fail(error.message());
            return out;
        };
        access.read = [this](const ProviderPath& file, std::uint64_t limit, const core::CancelFlag&) -> base::Result<std::string> {
            ++reads;
            auto bytes = TRY(base::read_file(local(file)));
            // A file of exactly the limit still passes; one byte more is refused.
            if (bytes.size() > limit)
                return base::fail("Remote file exceeds the preview limit");
            return bytes;
        };
        return access;
    }
};

ProviderPath root() { return { "ftp", { "work" } }; }
ProviderPath at(std::vector<std::string> below)
{
    ProviderPath path = root();
    path.components.insert(path.components.end(), below.begin(), below.end());
    return path;
}

// A failed answer becomes an object with its message under "error", so that one comparison covers
// values and failures.
Value ask(RemoteTypeScriptBridge& bridge, const std::string& operation, const std::string& path)
{
    auto answer = bridge.answer({ { "path", path }, { "operation", operation } });
    return answer ? *answer : Value({ { "error", answer.error().message() } });
}

TEST(RemoteTypeScriptBridge, AnswersFromTheTreeWithOpenDocumentsFirst)
{
    DiskTree tree;
    tree.dir.write("tsconfig.json", "{}");
    tree.dir.write("src/a.ts", "export const a = 1;\n");
    tree.dir.write("node_modules/x/index.d.ts", "export {};\n");
    auto open = std::make_shared<OpenDocumentTexts>();
    // This document exists in the editor but not on the disk, so a correct answer about it cannot
    // have come from the tree.
    open->set(at({ "src", "new.ts" }), "export const fresh = 2;\n");
    RemoteTypeScriptBridge bridge(root(), open, tree.access());
    struct Case {
        std::string operation, path;
        Value result;
    };
    // A missing path answers false or null where the question allows it, an unknown operation
    // answers null, and a ".." component is an error instead of being resolved.
    const Case cases[] = {
        { "fileExists", "tsconfig.json", true },
        { "fileExists", "src/new.ts", true },
        { "fileExists", "src", false },
        { "fileExists", "missing/deeper/a.ts", false },
        { "directoryExists", "", true },
        { "directoryExists", "src", true },
        { "directoryExists", "src/a.ts", false },
        // Folders without an open document stay out of the entries.
        { "getAccessibleEntries", "", Value::parse(R"({"files":["tsconfig.json"],"directories":["src"]})") },
        { "getAccessibleEntries", "//src/", Value::parse(R"({"files":["a.ts"],"directories":[]})") },
        { "getAccessibleEntries", "src/a.ts", nullptr },
        { "readFile", "src/new.ts", "export const fresh = 2;\n" },
        { "readFile", "src/a.ts", "export const a = 1;\n" },
        { "readFile", "missing.ts", Value({ { "error", "Could not read" } }) },
        { "rename", "src/a.ts", nullptr },
        { "fileExists", "src/../etc", Value({ { "error", "Invalid filesystem path component" } }) },
    };
    for (const auto& c : cases) {
        Value got = ask(bridge, c.operation, c.path);
        // Expected errors match as a part of the message, which may carry more detail such as the
        // path. If an error was expected and none came, the exact comparison below fails and names
        // the case.
        if (c.result.is_object() && c.result.contains("error") && got.contains("error"))
            EXPECT_NE(got["error"].get<std::string>().find(c.result["error"].get<std::string>()), std::string::npos) << got.dump();
        else
            EXPECT_EQ(got, c.result) << c.operation << " " << c.path;
    }
    // Asked directly and not through ask, since the failed result itself is what is checked here.
    EXPECT_FALSE(bridge.answer({ { "operation", "readFile" } }));
    EXPECT_EQ(bridge.answer({ { "operation", "readFile" } }).error().message(), "Missing path");
}

TEST(RemoteTypeScriptBridge, ListsAndReadsEachPlaceOnce)
{
    DiskTree tree;
    tree.dir.write("src/a.ts", "export const a = 1;\n");
    RemoteTypeScriptBridge bridge(root(), nullptr, tree.access());
    // The first round fills what the bridge keeps; the other two must add nothing to the counters.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ask(bridge, "fileExists", "src/a.ts"), Value(true));
        EXPECT_EQ(ask(bridge, "readFile", "src/a.ts"), Value("export const a = 1;\n"));
    }
    EXPECT_EQ(tree.lists, 2); // the root and src
    EXPECT_EQ(tree.reads, 1);

    // Saved from the editor: the file and its folder are read again, nothing else.
    tree.dir.write("src/a.ts", "export const a = 2;\n");
    tree.dir.write("src/b.ts", "export const b = 1;\n");
    bridge.forget(at({ "src", "a.ts" }));
    // This path starts at "other" and not "work", so it lies outside the bridge's root and must do
    // no harm.
    bridge.forget(ProviderPath { "ftp", { "other", "src", "b.ts" } });
    EXPECT_EQ(ask(bridge, "readFile", "src/a.ts"), Value("export const a = 2;\n"));
    EXPECT_EQ(ask(bridge, "fileExists", "src/b.ts"), Value(true));
    // Two listings from before plus src again; the root's listing was kept, or this would be 4.
    EXPECT_EQ(tree.lists, 3);
    EXPECT_EQ(tree.reads, 2);
}

TEST(RemoteTypeScriptBridge, StopsAtTheFolderBudgetAndKeepsWhatItListed)
{
    DiskTree tree;
    // With a budget of 256 this makes d0 to d255, which together with the root is one folder more
    // than may be listed.
    for (std::size_t i = 0; i < remote_folder_budget; ++i)
        tree.dir.write("d" + std::to_string(i) + "/f.ts", "");
    RemoteTypeScriptBridge bridge(root(), nullptr, tree.access());
    // The root is the first folder listed, so 255 more fit.
    for (std::size_t i = 0; i + 1 < remote_folder_budget; ++i)
        ASSERT_EQ(ask(bridge, "fileExists", "d" + std::to_string(i) + "/f.ts"), Value(true)) << i;
    // The loop above used the root and d0 to d254, 256 folders in all, so d255 is the first one
    // refused.
    EXPECT_EQ(ask(bridge, "fileExists", "d255/f.ts"), Value({ { "error", "Remote directory budget reached" } }));
    // Already listed, so it is answered without touching the spent budget.
    EXPECT_EQ(ask(bridge, "fileExists", "d3/f.ts"), Value(true));
}

TEST(RemoteTypeScriptBridge, StopsAtTheEntryBudget)
{
    DiskTree tree;
    RemoteTreeAccess access;
    access.list = [](const ProviderPath& folder, const core::CancelFlag&) -> base::Result<std::vector<app::panels::ProviderEntry>> {
        std::vector<app::panels::ProviderEntry> out;
        if (folder.components.size() == 1) {
            out.push_back({ "big", true, std::nullopt, std::nullopt });
            out.push_back({ "small", true, std::nullopt, std::nullopt });
        } else {
            // The root's 2 entries and big's budget - 2 fill the budget exactly, which is still
            // allowed; the single entry of small goes over it.
            std::size_t count = folder.components.back() == "big" ? remote_entry_budget - 2 : 1;
            for (std::size_t i = 0; i < count; ++i)
                out.push_back({ "f" + std::to_string(i), false, std::nullopt, std::nullopt });
        }
        return out;
    };
    RemoteTypeScriptBridge bridge(root(), nullptr, access);
    EXPECT_EQ(ask(bridge, "fileExists", "big/f0"), Value(true));
    EXPECT_EQ(ask(bridge, "fileExists", "small/f0"), Value({ { "error", "Remote listing too large" } }));
    EXPECT_EQ(ask(bridge, "fileExists", "big/f1"), Value(true));
}

TEST(RemoteTypeScriptBridge, ReadsNoMoreThanTheSessionsBytes)
{
    DiskTree tree;
    // 4 MiB a file, so eight files make 32 MiB and the ninth finds nothing left to read with.
    std::string mebibytes(4u << 20, 'x');
    for (int i = 0; i < 9; ++i)
        tree.dir.write("f" + std::to_string(i) + ".ts", mebibytes);
    RemoteTypeScriptBridge bridge(root(), nullptr, tree.access());
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(ask(bridge, "readFile", "f" + std::to_string(i) + ".ts").is_string()) << i;
    EXPECT_EQ(ask(bridge, "readFile", "f8.ts"), Value({ { "error", "Remote file exceeds the preview limit" } }));
    // The text of f0 was kept from its first read, so it needs no more of the bytes.
    EXPECT_TRUE(ask(bridge, "readFile", "f0.ts").is_string());
}

TEST(RemoteTypeScriptBridge, AnswersItsQueueInOrderUntilItCloses)
{
    DiskTree tree;
    tree.dir.write("a.ts", "a");
    RemoteTypeScriptBridge bridge(root(), nullptr, tree.access());
    auto [sender, receiver] = base::channel<Value>();
    // Filled on the worker thread and read after the join, so it needs no lock.
    std::vector<Value> replies;
    // The receiver moves into the thread and on into serve, which is why the lambda is mutable;
    // the bridge and the replies are borrowed until the join.
    std::thread worker([&, receiver = std::move(receiver)]() mutable { bridge.serve(std::move(receiver), [&](Value reply) { replies.push_back(std::move(reply)); }); });
    sender.send({ { "id", "vfs/0" }, { "params", { { "path", "a.ts" }, { "operation", "readFile" } } } });
    sender.send({ { "id", "vfs/1" }, { "params", Value::object() } });
    { auto gone = std::move(sender); }
    // The sender ended with the block above, which closes the channel; serve answers what is still
    // queued and returns. With the sender alive this join would wait forever.
    worker.join();
    ASSERT_EQ(replies.size(), 2u);
    // Compared as text, so the order of the keys is checked too.
    EXPECT_EQ(replies[0].dump(), R"({"jsonrpc":"2.0","id":"vfs/0","result":"a"})");
    EXPECT_EQ(replies[1].dump(), R"({"jsonrpc":"2.0","id":"vfs/1","error":{"code":-32000,"message":"Missing path"}})");
}

} // namespace
