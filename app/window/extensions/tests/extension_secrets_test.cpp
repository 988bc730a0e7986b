// Extension secrets against a real Secret Service (gnome-keyring on a private bus, never the
// user's): the answers a host gets, the entries two extensions use, the catalog's permission.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <condition_variable>
#include <mutex>

#include "app/hosts/command_host.hpp"
#include "app/remote/tests/test_keyring.hpp"
#include "app/window/extensions/extension_secrets.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/language/language.hpp"
#include "app/window/extensions/vscode_extensions.hpp"

namespace {

using app::window::SecretJob;
using base::json::Value;

// A host whose answers (its documentResponse events) may come from the worker thread.
struct AnsweringHost {
    // The sink's lambda locks this mutex, so it guards answers against a post from another thread
    // while the test thread waits.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Value> answers;
    // The lambda captures this, so the struct must stay where it was built and outlive whatever
    // may still post to the sink. It is declared last because it uses the three members above it.
    std::shared_ptr<app::hosts::HostSink> sink = std::make_shared<app::hosts::HostSink>([this](Value event) {
        std::lock_guard lock(mutex);
        // Other kinds of event wake the waiter too, but they are not counted, so wait() sees
        // document responses alone.
        if (event["kind"] == "documentResponse")
            answers.push_back(std::move(event));
        changed.notify_all();
    });
    Value wait(std::size_t count)
    {
        // count is one-based and must be at least 1: wait(2) returns answers[1]. The predicate
        // also covers an answer that came before the wait began. After 20 seconds without enough
        // answers the result is a null Value, which then fails the caller's comparison.
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return answers.size() >= count; });
        return answers.size() >= count ? answers[count - 1] : Value();
    }
};

class ExtensionSecrets : public testing::Test {
protected:
    // The keyring starts once for the whole suite. The error is kept so that SetUp can fail before
    // each test body runs.
    static void SetUpTestSuite() { keyring_error = keyring.start(); }
    void SetUp() override { ASSERT_EQ(keyring_error, ""); }

    Value run(AnsweringHost& host, std::string extension, std::string key, std::string action, std::optional<std::string> value = {},
              bool permitted = true)
    {
        // The count is taken before the request goes out, since the answer may arrive while the
        // call is still running. With two answers already there, the test waits for the third.
        std::size_t before = host.answers.size();
        app::window::handle_secret_request(SecretJob { ++id, std::move(extension), std::move(key), std::move(action), std::move(value),
            host.sink, permitted, {} });
        Value answer = host.wait(before + 1);
        EXPECT_EQ(answer["id"], id);
        return answer;
    }

    // run() raises this before it builds the job, so after run() it holds the id of the request
    // just answered, and the tests build their expected answers from it. It starts again from 0 in
    // each test.
    std::uint64_t id { 0 };
    // One keyring serves all tests of the suite, and an entry that a test leaves behind stays. The
    // steps that expect nothing under "token" therefore need the other tests to use other keys.
    static inline app::remote::testing::TestKeyring keyring;
    static inline std::string keyring_error;
};

// The tests compare whole objects with this, so an extra field in an answer fails them, and a null
// value must be present as a field, not left out.
Value value_answer(std::uint64_t id, Value value) { return Value { { "kind", "documentResponse" }, { "id", id }, { "value", std::move(value) } }; }

TEST_F(ExtensionSecrets, SecretsAreKeptPerExtensionAndKeyAndDeletedOnce)
{
    AnsweringHost host;
    // The steps build on each other and must keep their order: the second store replaces "s3cr3t
    // ✓" with "second", the first delete finds that entry and answers true, the next finds nothing
    // and answers false.
    struct Step {
        const char* extension;
        const char* key;
        const char* action;
        std::optional<std::string> value;
        Value expected;
    } steps[] = {
        { "pub.one", "token", "get", {}, nullptr },
        { "pub.one", "token", "store", "s3cr3t ✓", nullptr },
        { "pub.one", "token", "get", {}, "s3cr3t ✓" },
        { "pub.two", "token", "get", {}, nullptr },
        // "pub.on" + "etoken" reads as the same text as "pub.one" + "token": another entry.
        { "pub.on", "etoken", "get", {}, nullptr },
        { "pub.one", "token", "store", "second", nullptr },
        { "pub.one", "token", "get", {}, "second" },
        { "pub.one", "token", "delete", {}, true },
        { "pub.one", "token", "delete", {}, false },
        { "pub.one", "token", "get", {}, nullptr },
    };
    for (const Step& step : steps) {
        Value answer = run(host, step.extension, step.key, step.action, step.value);
        EXPECT_EQ(answer, value_answer(id, step.expected)) << step.extension << " " << step.key << " " << step.action;
    }
    EXPECT_NE(app::window::extension_secret_account("pub.one", "token"), app::window::extension_secret_account("pub.on", "etoken"));
    // Two one-letter names still give 64 characters, so the account is not just the names joined.
    EXPECT_EQ(app::window::extension_secret_account("a", "b").size(), 64u);
}

TEST_F(ExtensionSecrets, RefusalsAnswerWithOneTextAndAGoneHostHearsNothing)
{
    AnsweringHost host;
    Value stored = run(host, "pub.one", "kept", "store", "value");
    ASSERT_EQ(stored, value_answer(id, nullptr));
    // The id is filled in for each case below. Comparing the whole object also shows that a
    // refusal carries no value beside its error.
    Value refused { { "kind", "documentResponse" }, { "id", 0 }, { "error", std::string(app::window::secret_storage_refused) } };
    const std::tuple<const char*, std::optional<std::string>, bool> cases[] = {
        { "get", std::nullopt, false }, // not this host's extension, though the secret exists
        { "store", std::nullopt, true }, // no value
        { "rename", std::nullopt, true },
    };
    for (const auto& [action, value, permitted] : cases) {
        Value answer = run(host, "pub.one", "kept", action, value, permitted);
        refused["id"] = id;
        EXPECT_EQ(answer, refused) << action;
    }
    std::weak_ptr<app::hosts::HostSink> gone;
    {
        // This local pointer is the sink's sole owner, so the sink is gone at the closing brace
        // and the job below starts with an expired weak pointer.
        auto sink = std::make_shared<app::hosts::HostSink>([](Value) { ADD_FAILURE() << "a gone host was answered"; });
        gone = sink;
    }
    app::window::handle_secret_request(SecretJob { 99, "pub.one", "kept", "get", {}, gone, true, {} });
}

TEST_F(ExtensionSecrets, AHostGetsSecretsOnlyForTheExtensionsItsCatalogLists)
{
    app::window::fixtures::OpenWindow w;
    AnsweringHost host;
    Value catalog { { "kind", "catalog" }, { "catalog", { { "extensions", Value::array({ "pub.listed" }) }, { "commands", Value::array() },
        { "documents", Value::array() }, { "language", false }, { "trusted", true } } } };
    w.in_window([&](app::window::Ostrel& o, gui::Window& window, gui::Context<app::window::Ostrel>& c) {
        // The catalog goes first, as it names the extensions this host may ask for. Both requests
        // after it carry id 7, so the test tells them apart by order: the first answer belongs to
        // pub.listed, the second to pub.other.
        app::window::dispatch_host_window_event(o, 1, host.sink, catalog, window, c);
        for (const char* extension : { "pub.listed", "pub.other" })
            app::window::dispatch_host_window_event(o, 1, host.sink,
                Value { { "kind", "secret" }, { "id", 7 }, { "extension", extension }, { "key", "k" }, { "action", "store" }, { "value", "v" } },
                window, c);
    });
    EXPECT_EQ(host.wait(1), value_answer(7, nullptr));
    EXPECT_EQ(host.wait(2)["error"], std::string(app::window::secret_storage_refused));
}

// While a language host's secret is looked up (the store may wait for the user to unlock it),
// the host's requests do not time out: its busy counter is up until the answer has gone.
TEST_F(ExtensionSecrets, ALanguageHostStaysBusyUntilItsSecretIsAnswered)
{
    app::window::fixtures::OpenWindow w;
    std::shared_ptr<app::language::HostSharedState> state;
    // -1 means that no answer came yet, which neither a raised nor a lowered counter would give.
    std::atomic<int> busy_when_answered { -1 };
    AnsweringHost host;
    // The counter is sampled before the event is passed on, so once host.wait() returns, the
    // sample is already there to check.
    auto sink = std::make_shared<app::hosts::HostSink>([&](Value event) {
        if (state)
            busy_when_answered = static_cast<int>(state->busy.load());
        host.sink->post(std::move(event));
    });
    w.in_window([&](app::window::Ostrel& o, gui::Window& window, gui::Context<app::window::Ostrel>& c) {
        o.language.registry = std::make_unique<app::language::LanguageServerRegistry>(app::language::LogSink {}, app::language::EventSink {});
        auto connection = o.language.registry->start_server("ext.one", { w.place.path(), std::nullopt, true }, [] {
            app::language::ServerCommand command { OSTREL_FAKE_LANGUAGE_SERVER, {}, { { "FAKE_MODE", "normal" } } };
            app::language::ServerLaunch launch { "Host", [command] { return base::Result<app::language::ServerCommand>(command); } };
            launch.is_language_host = true;
            return launch;
        });
        ASSERT_TRUE(connection && connection->host_state);
        state = connection->host_state;
        // The sink is entered under the connection's own generation, and the request is dispatched
        // with the same number, which ties it to this language host and its busy counter.
        o.language.host_window.routing[connection->generation()] = sink;
        app::window::dispatch_host_window_event(o, connection->generation(), sink,
            Value { { "kind", "secret" }, { "id", 3 }, { "extension", "pub.unlisted" }, { "key", "k" }, { "action", "get" } }, window, c);
    });
    EXPECT_EQ(host.wait(1)["error"], std::string(app::window::secret_storage_refused));
    EXPECT_EQ(busy_when_answered.load(), 1) << "raised while the window worked for the host";
    // The counter may go down a moment after the answer was posted, so this polls for up to 400
    // times 5 ms, about two seconds, before the check.
    for (int i = 0; i < 400 && state->busy.load() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(state->busy.load(), 0u) << "lowered once the answer went";
    w.in_window([&](app::window::Ostrel& o, gui::Window&, gui::Context<app::window::Ostrel>&) { app::window::stop_language_servers(o); });
}

} // namespace
