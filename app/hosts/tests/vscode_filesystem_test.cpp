// Extension file systems, native side: calls answered by a host thread that speaks the
// bridge's messages (results, provider errors, silence, a stop), the scheme registry's
// rules, the watch relay between hosts, listings, bounded reads and saves.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "app/hosts/vscode_filesystem.hpp"
#include "base/base64.hpp"
#include "base/sha256.hpp"

namespace {

using app::hosts::FilesystemProviderBridge;
using app::hosts::SchemeRegistry;
using base::json::Value;
using namespace std::chrono_literals;

// A host on its own thread: every "call" the bridge sends is answered by `answer` (none: the
// host stays silent), through the bridge's reader-side entry as the host's reader thread does.
class ScriptedHost {
public:
    using Answer = std::function<std::optional<Value>(const Value& params)>;
    // Sets up the receiver and the bridge before the thread starts, because the thread uses both
    // from its first message on. The answer runs on that thread, so whatever it shares with a test
    // needs a lock.
    explicit ScriptedHost(Answer answer)
        : m_answer(std::move(answer))
    {
        auto [tx, rx] = base::channel<Value>();
        m_rx.emplace(std::move(rx));
        bridge = std::make_shared<FilesystemProviderBridge>([tx](Value message) { tx.send(std::move(message)); });
        m_thread = std::thread([this] {
            // recv blocks until a message comes. The loop ends when it yields nothing or on the
            // "quit" of the destructor, which is not recorded in sent.
            while (auto message = m_rx->recv()) {
                if (message->value("op", "") == "quit")
                    return;
                {
                    // Recorded before it is answered, so a test whose call has returned finds that
                    // call in messages(). The lock ends with this block and is not held while the
                    // answer runs.
                    std::lock_guard lock(m_mutex);
                    sent.push_back(*message);
                }
                if (message->value("op", "") != "call")
                    continue;
                // The answer gives only a value or an error. The id copied from the call lets the
                // bridge match the reply to the caller that waits for it.
                if (auto reply = m_answer((*message)["params"])) {
                    (*reply)["op"] = "result";
                    (*reply)["id"] = (*message)["id"];
                    bridge->consume(*reply);
                }
            }
        });
    }
    ~ScriptedHost()
    {
        // The thread sits in recv, and the bridge still holds the sending end, so without this
        // message join would wait for good.
        bridge->send(Value { { "op", "quit" } });
        m_thread.join();
    }
    std::vector<Value> messages()
    {
        // A copy made under the lock, since the host thread may add to sent at the same time.
        std::lock_guard lock(m_mutex);
        return sent;
    }
    // Waits (bounded) until the host has seen `count` messages.
    std::vector<Value> wait_for_messages(std::size_t count)
    {
        // Up to 400 pauses of 5 ms, about 2 seconds. After that it returns what has arrived, so
        // callers check the size themselves.
        for (int i = 0; i < 400 && messages().size() < count; ++i)
            std::this_thread::sleep_for(5ms);
        return messages();
    }

    // The host is the lasting owner of the bridge. The registry's owners refer to it weakly, which
    // is what the test of an ended host relies on.
    std::shared_ptr<FilesystemProviderBridge> bridge;

private:
    Answer m_answer;
    std::optional<base::Receiver<Value>> m_rx;
    std::mutex m_mutex;
    std::vector<Value> sent;
    std::thread m_thread;
};

TEST(FilesystemBridge, CallsEndWithTheValueTheProviderErrorOrTheirOwnEnd)
{
    // The method name picks the kind of reply, so one host covers a value, an error with a code,
    // an error without one, and silence.
    ScriptedHost host([](const Value& params) -> std::optional<Value> {
        auto method = params.value("method", "");
        if (method == "value")
            return Value { { "value", { 1, 2 } } };
        if (method == "coded")
            return Value { { "error", "no such file" }, { "code", "FileNotFound" } };
        if (method == "uncoded")
            return Value { { "error", "broken" } };
        return std::nullopt; // silence
    });
    core::CancelFlag cancel;
    // 30 seconds is far longer than these replies take, so only the call with 300 ms is meant to
    // time out.
    auto call = [&](const char* method, std::chrono::milliseconds timeout = 30s) { return host.bridge->call(Value { { "method", method } }, cancel, timeout); };
    EXPECT_EQ(*call("value"), Value({ 1, 2 }));
    auto coded = call("coded");
    ASSERT_FALSE(coded);
    // The provider's code is put in front of its message; a reply without a code counts as
    // Unavailable.
    EXPECT_EQ(coded.error().chain(), "FileNotFound: no such file");
    EXPECT_EQ(call("uncoded").error().chain(), "Unavailable: broken");

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(call("silent", 300ms).error().message(), "Filesystem provider timed out");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    // A result that comes after its call gave up is dropped.
    EXPECT_TRUE(host.bridge->consume(Value { { "op", "result" }, { "id", 4 }, { "value", 1 } }));

    // The flag is set from a second thread because this one is blocked in call. The 50 ms give the
    // call time to start waiting.
    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        cancel.set();
    });
    EXPECT_EQ(call("silent").error().message(), "Filesystem operation cancelled");
    setter.join();

    // cancel stays set, so a call with it would report a cancellation and hide the disconnect.
    core::CancelFlag fresh;
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        host.bridge->stop();
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(host.bridge->call(Value { { "method", "silent" } }, fresh).error().message(), "Filesystem host disconnected");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "a stopped host ends the call at once";
    stopper.join();
    // Stopping is final: even a method that this host would answer now fails.
    EXPECT_EQ(host.bridge->call(Value { { "method", "value" } }, fresh).error().message(), "Filesystem host disconnected");
}

// An owner taken from the registry does not keep its host alive: once the host's supervisor
// let the host go, a call through that owner says so instead of waiting out the time-out for
// a reply that cannot come.
TEST(FilesystemBridge, ACallThroughTheOwnerOfAnEndedHostSaysTheHostStopped)
{
    SchemeRegistry registry;
    std::optional<ScriptedHost> host;
    host.emplace([](const Value&) -> std::optional<Value> { return Value { { "value", 1 } }; });
    ASSERT_TRUE(registry.register_scheme("docs", host->bridge, true));
    auto owner = registry.owner("docs");
    ASSERT_TRUE(owner);
    core::CancelFlag cancel;
    const Value stat { { "method", "stat" } };
    EXPECT_EQ(*app::hosts::call_provider(owner->bridge, stat, cancel), Value(1));
    // This joins the thread and drops the one strong reference to the bridge, so the owner's
    // reference can no longer be locked.
    host.reset();
    auto ended = app::hosts::call_provider(owner->bridge, stat, cancel);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().message(), "Filesystem extension host has stopped");
    // The registry does not hand out an owner whose bridge is gone, though nobody disposed the
    // scheme.
    EXPECT_FALSE(registry.owner("docs"));
}

TEST(FilesystemBridge, NativeGitRequestsAreAnsweredAndOtherMessagesLeftForTheWindow)
{
    ScriptedHost host([](const Value&) { return std::nullopt; });
    // true means that the bridge dealt with the message itself. No Git worker runs in this test,
    // so the reply is an error, sent back under the request's id 9.
    EXPECT_TRUE(host.bridge->consume(Value { { "op", "request" }, { "id", 9 }, { "params", { { "kind", "nativeGit" } } } }));
    auto sent = host.wait_for_messages(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dump(), R"({"op":"result","id":9,"error":"Git worker stopped"})");
    // false leaves the message to the caller: a request of another kind and a registration are not
    // the bridge's business.
    EXPECT_FALSE(host.bridge->consume(Value { { "op", "request" }, { "id", 1 }, { "params", { { "method", "stat" } } } }));
    EXPECT_FALSE(host.bridge->consume(Value { { "op", "register" }, { "scheme", "docs" } }));
}

TEST(SchemeRegistry, SchemesBelongToOneLiveHost)
{
    SchemeRegistry registry;
    auto first = std::make_shared<FilesystemProviderBridge>([](Value) {});
    auto second = std::make_shared<FilesystemProviderBridge>([](Value) {});
    // A scheme has to be lower case and begin with a letter, and some well-formed names such as
    // file are refused as well.
    for (const char* refused : { "Docs", "file", "ext-logs", "ftp", "1docs", "" })
        EXPECT_EQ(registry.register_scheme(refused, first, true).error().message(), fmt::format("Unavailable filesystem scheme: {}", refused));
    ASSERT_TRUE(registry.register_scheme("docs", first, false));
    EXPECT_FALSE(registry.owner("docs")->writable);
    ASSERT_TRUE(registry.register_scheme("docs", first, true)) << "the same host only changes the flag";
    EXPECT_TRUE(registry.owner("docs")->writable);
    EXPECT_EQ(registry.register_scheme("docs", second, true).error().message(), "Another extension host provides docs");
    registry.dispose("docs", second.get());
    EXPECT_EQ(registry.owner("docs")->bridge.lock(), first) << "only the owner disposes";
    // A stopped host gives its schemes up without dispose, and the name is free for another host.
    first->stop();
    EXPECT_FALSE(registry.owner("docs"));
    EXPECT_TRUE(registry.register_scheme("docs", second, true));

    // "readonly" missing or not a boolean registers read-only.
    app::hosts::FilesystemMessageHandlers handlers;
    for (const char* message : { R"({"op":"register","scheme":"a"})", R"({"op":"register","scheme":"b","readonly":"no"})",
                                 R"({"op":"register","scheme":"c","readonly":false})" })
        app::hosts::handle_filesystem_host_message(registry, second, Value::parse(message), handlers);
    EXPECT_FALSE(registry.owner("a")->writable);
    EXPECT_FALSE(registry.owner("b")->writable);
    EXPECT_TRUE(registry.owner("c")->writable);
}

TEST(FilesystemWatches, WatchesAreRelayedToTheOwnerAndTakenBackWithTheWatcher)
{
    SchemeRegistry registry;
    std::vector<std::string> logged, reloaded;
    // The handlers log a refused message and report a scheme whose files changed. The third is not
    // needed here and stays null.
    app::hosts::FilesystemMessageHandlers handlers { [&](const std::string& line) { logged.push_back(line); },
        [&](const std::string& scheme) { reloaded.push_back(scheme); }, nullptr };
    // These vectors are filled directly by send, without a host thread, so a count can be checked
    // right after each message. They come before the bridges that refer to them and so outlive
    // them.
    std::vector<Value> to_owner, to_watcher;
    auto owner = std::make_shared<FilesystemProviderBridge>([&](Value m) { to_owner.push_back(std::move(m)); });
    auto watcher = std::make_shared<FilesystemProviderBridge>([&](Value m) { to_watcher.push_back(std::move(m)); });
    ASSERT_TRUE(registry.register_scheme("docs", owner, true));
    auto handle = [&](const std::shared_ptr<FilesystemProviderBridge>& from, const char* text) {
        app::hosts::handle_filesystem_host_message(registry, from, Value::parse(text), handlers);
    };
    // Three watches that must not reach the owner: a URI of another scheme, no id, and a scheme
    // without an owner. The first two are logged and the third passes in silence.
    handle(watcher, R"({"op":"watch","scheme":"docs","id":5,"uri":"other:/x"})");
    handle(watcher, R"({"op":"watch","scheme":"docs","uri":"docs:/x"})");
    handle(watcher, R"({"op":"watch","scheme":"nobody","id":5,"uri":"nobody:/x"})");
    EXPECT_EQ(logged, (std::vector<std::string> { "Wrong watch scheme", "Missing watch id" }));
    EXPECT_TRUE(to_owner.empty());

    handle(watcher, R"({"op":"watch","scheme":"docs","id":5,"uri":"docs:/x"})");
    ASSERT_EQ(to_owner.size(), 1u);
    // The id the owner sees is taken from the message and not assumed to be the watcher's 5, since
    // ids of several watchers could clash.
    auto first_id = to_owner[0]["id"];
    EXPECT_EQ(to_owner[0]["op"], "watch");
    // Using id 5 again replaces the watch. The owner gets the unwatch of the old one and then the
    // new watch, which makes 1 + 2 = 3 messages.
    handle(watcher, R"({"op":"watch","scheme":"docs","id":5,"uri":"docs:/y"})");
    ASSERT_EQ(to_owner.size(), 3u);
    EXPECT_EQ(to_owner[1].dump(), Value({ { "op", "unwatch" }, { "scheme", "docs" }, { "id", first_id } }).dump()) << "the replaced watch ends";

    handle(watcher, R"({"op":"changed","scheme":"docs","changes":[]})");
    EXPECT_TRUE(to_watcher.empty()) << "only the owner reports changes";
    // A change reported by the owner goes two ways: on to the watching host, and to the reload
    // handler with the scheme's name.
    handle(owner, R"({"op":"changed","scheme":"docs","changes":[{"type":1,"uri":"docs:/y"}]})");
    ASSERT_EQ(to_watcher.size(), 1u);
    EXPECT_EQ(to_watcher[0]["changes"][0]["uri"], "docs:/y");
    EXPECT_EQ(reloaded, std::vector<std::string> { "docs" });

    // When the watcher stops, the watch still open is withdrawn for it; otherwise the owner would
    // go on watching for a host that is gone.
    watcher->stop();
    ASSERT_EQ(to_owner.size(), 4u);
    EXPECT_EQ(to_owner[3]["op"], "unwatch");
    EXPECT_EQ(to_owner[3]["id"], to_owner[2]["id"]);
}

TEST(ProviderListing, RepliesBecomeEntriesOrOneError)
{
    struct Case {
        const char* what;
        const char* reply;
        std::string error;
    } cases[] = {
        { "name only", R"([{"name":"a"}])", "" },
        { "full entries", R"([{"name":"d","directory":true,"size":0,"modifiedMs":5},{"name":"f","size":3}])", "" },
        { "duplicate", R"([{"name":"a"},{"name":"a"}])", "Duplicate provider entry: a" },
        { "dot dot", R"([{"name":".."}])", "Invalid provider entry name: .." },
        { "slash", R"([{"name":"a/b"}])", "Invalid provider entry name: a/b" },
        { "no name", R"([{"size":1}])", "Invalid provider directory listing" },
        { "not a list", R"({"name":"a"})", "Invalid provider directory listing" },
    };
    // One bad entry refuses the whole listing, even when the entries before it were fine, as with
    // the second "a".
    for (const Case& c : cases) {
        auto entries = app::hosts::read_provider_entries(Value::parse(c.reply));
        EXPECT_EQ(entries ? std::string() : entries.error().message(), c.error) << c.what;
    }
    auto entries = *app::hosts::read_provider_entries(Value::parse(cases[0].reply));
    // Fields the reply leaves out get plain defaults: not a folder, size 0, time 0.
    EXPECT_EQ(entries[0], (app::hosts::ProviderEntry { "a", false, 0, 0 }));
}

// A provider over an in-memory map, as an extension's provider would answer.
struct MemoryProvider {
    // Taken by the host thread in answer, and by a test that changes files while that thread runs.
    std::mutex mutex;
    std::map<std::string, std::string> files { { "docs:/a.txt", "hello" } };
    // When set, saves get no reply at all, so the caller runs into its time-out.
    bool silent_saves { false };

    std::optional<Value> answer(const Value& params)
    {
        std::lock_guard lock(mutex);
        auto method = params.value("method", "");
        auto uri = params.value("uri", "");
        if (method == "panelDirectory") {
            Value list = Value::array();
            // "docs:/" is 6 characters long, so "docs:/a.txt" is listed as "a.txt". The folder
            // asked for is not looked at: the map is one flat folder.
            for (const auto& [name, bytes] : files)
                list.push_back(Value { { "name", name.substr(6) }, { "size", bytes.size() } });
            return Value { { "value", list } };
        }
        if (method == "readFile") {
            auto found = files.find(uri);
            if (found == files.end())
                return Value { { "error", "missing" }, { "code", "FileNotFound" } };
            // Without a limit in the call the default is 0, so a file with content is refused.
            // This keeps a missing limit from going unnoticed.
            if (found->second.size() > params.value("limit", std::size_t(0)))
                return Value { { "error", "File exceeds the requested read limit" } };
            return Value { { "value", base::encode_base64(found->second) } };
        }
        if (method == "saveDocument") {
            if (silent_saves)
                return std::nullopt;
            // The digest stands for the contents the editor started from. The check and the write
            // happen under one lock, so a test that changes the file under the same lock cannot
            // slip in between.
            if (base::sha256_hex(files[uri]) != params.value("digest", ""))
                return Value { { "error", "The file changed after it was opened. Your edits are still open." } };
            files[uri] = *base::decode_base64(params.value("data", ""));
            return Value { { "value", nullptr } };
        }
        return Value { { "error", "unknown" } };
    }
};

TEST(ProviderDocuments, ListReadAndSaveThroughTheOwningHost)
{
    // Declared before the host, so it is still there when the host's destructor joins the thread
    // that uses it.
    MemoryProvider provider;
    ScriptedHost host([&](const Value& params) { return provider.answer(params); });
    SchemeRegistry registry;
    ASSERT_TRUE(registry.register_scheme("docs", host.bridge, true));
    core::CancelFlag cancel;
    auto root = **app::locations::ProviderPath::parse("docs://");
    auto file = **app::locations::ProviderPath::parse("docs://a.txt");

    auto listed = app::hosts::list_provider_directory(registry, root, cancel);
    ASSERT_TRUE(listed) << listed.error().chain();
    EXPECT_EQ(*listed, (std::vector<app::hosts::ProviderEntry> { { "a.txt", false, 5, 0 } }));
    EXPECT_EQ(host.messages()[0]["params"].dump(), R"({"method":"panelDirectory","uri":"docs:/"})");

    EXPECT_EQ(app::hosts::read_provider_file(registry, file, 3, cancel).error().chain(), "Unavailable: File exceeds the requested read limit");
    core::CancelFlag set;
    set.set();
    EXPECT_EQ(app::hosts::read_provider_file(registry, file, 100, set).error().message(), "File read cancelled");
    EXPECT_EQ(app::hosts::read_provider_file(registry, **app::locations::ProviderPath::parse("none://x"), 100, cancel).error().message(),
              "No filesystem provider for none://");

    // Opening gives the contents and their origin, which names the bridge and the digest. A save
    // needs that origin and returns a new one for the next save.
    auto opened = app::hosts::open_provider_document(registry, file, cancel);
    ASSERT_TRUE(opened) << opened.error().chain();
    EXPECT_EQ(opened->first, "hello");
    auto origin = app::hosts::save_provider_document(registry, file, opened->second, "hello, world");
    ASSERT_TRUE(origin) << origin.error().chain();
    EXPECT_EQ(provider.files["docs:/a.txt"], "hello, world");

    // Someone else changed the file since: the host refuses and nothing is lost on our side.
    {
        std::lock_guard lock(provider.mutex);
        provider.files["docs:/a.txt"] = "theirs";
    }
    // *origin holds the digest of "hello, world", which no longer matches the file.
    auto refused = app::hosts::save_provider_document(registry, file, *origin, "mine");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chain(), "Unavailable: The file changed after it was opened. Your edits are still open.");
    EXPECT_EQ(provider.files["docs:/a.txt"], "theirs");

    // A host that never answers a save: the save fails with the time-out, not as saved.
    provider.silent_saves = true;
    // The digest is the right one, so it is the silence that makes this save fail.
    std::string digest = base::sha256_hex("theirs");
    auto timed_out = app::hosts::save_provider_document(registry, file, { host.bridge, digest }, "mine", 200ms);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().message(), "Filesystem provider timed out");

    // Read-only registrations and providers that changed hands refuse before any call.
    EXPECT_EQ(app::hosts::save_provider_document(registry, file, { host.bridge, std::nullopt }, "x").error().message(),
              "Missing the original S3 ETag");
    // A bridge that is not the registered owner of docs: the origin points elsewhere, so the edits
    // must not go to whoever provides the scheme now.
    auto other = std::make_shared<FilesystemProviderBridge>([](Value) {});
    EXPECT_EQ(app::hosts::save_provider_document(registry, file, { other, digest }, "x").error().message(),
              "The filesystem provider changed. Your edits are still open.");
    ASSERT_TRUE(registry.register_scheme("docs", host.bridge, false));
    EXPECT_EQ(app::hosts::save_provider_document(registry, file, { host.bridge, digest }, "x").error().message(),
              "The filesystem provider changed. Your edits are still open.");
}

// Folders and files by URI; every change the program asks for is applied here as a host's
// provider would, and refusals carry the provider's code.
TEST(ProviderChanges, CreateDeleteAndRenameThroughTheOwningHost)
{
    std::mutex mutex;
    // Shared between the host thread and this one. 1 is a file and 2 a folder, the values that
    // stat gives back as type.
    std::map<std::string, int> entries { { "docs:/", 2 }, { "docs:/a.txt", 1 }, { "docs:/sub", 2 } };
    ScriptedHost host([&](const Value& params) -> std::optional<Value> {
        std::lock_guard lock(mutex);
        std::string method = params.value("method", "");
        std::string uri = params.value("uri", "");
        auto missing = Value { { "error", uri }, { "code", "FileNotFound" } };
        if (method == "stat")
            return entries.contains(uri) ? Value { { "value", Value { { "type", entries[uri] }, { "size", 0 } } } } : missing;
        if (method == "createDirectory" || method == "writeFile") {
            if (entries.contains(uri))
                return Value { { "error", uri }, { "code", "FileExists" } };
            entries[uri] = method == "writeFile" ? 1 : 2;
            return Value { { "value", nullptr } };
        }
        if (method == "delete")
            return entries.erase(uri) ? Value { { "value", nullptr } } : missing;
        if (method == "rename") {
            std::string target = params.value("target", "");
            if (!entries.contains(uri))
                return missing;
            // An absent overwrite counts as false, so a target is replaced only when the caller
            // asks for it.
            if (entries.contains(target) && !params["options"].value("overwrite", false))
                return Value { { "error", target }, { "code", "FileExists" } };
            entries[target] = entries[uri];
            entries.erase(uri);
            return Value { { "value", nullptr } };
        }
        return Value { { "error", "unsupported" } };
    });
    SchemeRegistry registry;
    ASSERT_TRUE(registry.register_scheme("docs", host.bridge, true));
    core::CancelFlag cancel;
    auto at = [](const char* text) { return **app::locations::ProviderPath::parse(text); };
    auto kinds = [&] {
        std::lock_guard lock(mutex);
        return entries;
    };

    ASSERT_TRUE(app::hosts::create_provider_directory(registry, at("docs://new folder"), cancel));
    ASSERT_TRUE(app::hosts::create_provider_file(registry, at("docs://sub/empty.txt"), cancel));
    // An existing file stays as it is; a folder of the name is refused.
    ASSERT_TRUE(app::hosts::create_provider_file(registry, at("docs://a.txt"), cancel));
    EXPECT_EQ(app::hosts::create_provider_file(registry, at("docs://sub"), cancel).error().message(), "A folder already uses this name");
    EXPECT_EQ(app::hosts::create_provider_directory(registry, at("docs://sub"), cancel).error().chain(), "FileExists: docs:/sub");
    EXPECT_EQ(kinds().at("docs:/new%20folder"), 2);
    EXPECT_EQ(kinds().at("docs:/sub/empty.txt"), 1);
    auto writes = host.messages();
    auto write = std::find_if(writes.begin(), writes.end(), [](const Value& m) { return m["params"].value("method", "") == "writeFile"; });
    ASSERT_NE(write, writes.end());
    // With overwrite false, a file already there is refused by the provider and not emptied.
    EXPECT_EQ((*write)["params"].dump(), R"({"method":"writeFile","uri":"docs:/sub/empty.txt","data":"","options":{"create":true,"overwrite":false}})");

    // Renames keep an existing target unless told to replace it, and never move a folder into itself.
    ASSERT_TRUE(app::hosts::rename_provider_entry(registry, at("docs://a.txt"), at("docs://sub/b.txt"), false, cancel));
    ASSERT_TRUE(app::hosts::create_provider_file(registry, at("docs://c.txt"), cancel));
    // message() gives only the provider's code; chain() above also gives the text after it.
    EXPECT_EQ(app::hosts::rename_provider_entry(registry, at("docs://c.txt"), at("docs://sub/b.txt"), false, cancel).error().message(),
              "FileExists");
    ASSERT_TRUE(app::hosts::rename_provider_entry(registry, at("docs://c.txt"), at("docs://sub/b.txt"), true, cancel));
    EXPECT_EQ(app::hosts::rename_provider_entry(registry, at("docs://sub"), at("docs://sub/inner"), false, cancel).error().message(),
              "The destination is inside the source");
    EXPECT_EQ(app::hosts::rename_provider_entry(registry, at("docs://sub"), at("other://sub"), false, cancel).error().message(),
              "Transfer between filesystem schemes");
    ASSERT_TRUE(app::hosts::delete_provider_entry(registry, at("docs://new folder"), cancel));
    EXPECT_EQ(app::hosts::delete_provider_entry(registry, at("docs://gone"), cancel).error().message(), "FileNotFound");
    // b.txt was a.txt at first and then c.txt, which replaced it; neither source is left.
    EXPECT_EQ(kinds(), (std::map<std::string, int> { { "docs:/", 2 }, { "docs:/sub", 2 }, { "docs:/sub/b.txt", 1 }, { "docs:/sub/empty.txt", 1 } }));
    auto deleted = host.messages();
    auto removal = std::find_if(deleted.begin(), deleted.end(), [](const Value& m) { return m["params"].value("method", "") == "delete"; });
    // The program asks for a folder to go with its contents, and not by way of the trash.
    EXPECT_EQ((*removal)["params"]["options"].dump(), R"({"recursive":true,"useTrash":false})");

    // A read-only registration is refused before the host hears of it.
    std::size_t before = host.messages().size();
    ASSERT_TRUE(registry.register_scheme("docs", host.bridge, false));
    // The four calls run while the list is built, before the first check. Each has to fail without
    // asking the host, which the unchanged message count confirms.
    for (auto result : { app::hosts::create_provider_directory(registry, at("docs://x"), cancel),
                         app::hosts::create_provider_file(registry, at("docs://x"), cancel),
                         app::hosts::delete_provider_entry(registry, at("docs://sub"), cancel),
                         app::hosts::rename_provider_entry(registry, at("docs://sub"), at("docs://y"), false, cancel) })
        EXPECT_EQ(result.error().message(), "Destination filesystem is read-only");
    EXPECT_EQ(host.messages().size(), before);
}

} // namespace
