/*
 * Runs a real `QuickJsHost` against extension folders written into a temporary directory and
 * checks what comes back over its reply channels. The tests cover loading and calling, refused
 * manifests and entries, the compiled cache, ownership of ids, time and size limits, the script
 * API, and the end of pending calls. Scripts are embedded as raw strings, and the fixture's
 * helpers write the folder, send a request and wait for its answer. Tests that need calls in
 * flight together use `request_call` directly and keep the receivers.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "quickjs-host/host.hpp"

namespace {

using namespace quickjs_host;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A ceiling, not a delay: a reply is taken as soon as it arrives. It has to stay well above the
// time limits the tests provoke.
constexpr auto reply_wait = 30s;

// GoogleTest builds a new fixture for each test, so each starts with its own directory and an
// empty cache.
class QuickJsHostTest : public ::testing::Test {
protected:
    // Writes an extension folder named `id` whose entry module is `source`.
    fs::path extension(const std::string& id, const std::string& source, const std::string& main = "main.js")
    {
        // Doubled braces are literal ones to fmt. `id` and `main` go into the JSON unescaped, so
        // they must not contain quotes or backslashes. Tests that need another manifest overwrite
        // this one afterwards.
        dir.write(id + "/extension.json",
                  fmt::format(R"({{"id":"{}","name":"N","version":"1","api_version":1,"main":"{}"}})", id, main));
        dir.write(id + "/" + main, source);
        return dir / id;
    }

    LoadReply load(const QuickJsHost& host, const fs::path& folder)
    {
        // An empty receive becomes an ordinary error, so a silent host shows up as a failed load
        // rather than a dereferenced empty optional.
        auto reply = host.request_load(folder).recv_for(reply_wait);
        if (!reply)
            return base::fail("no reply");
        return std::move(*reply);
    }

    // By default the script sees an empty object as its context and null as its event.
    CallReply call(const QuickJsHost& host, const std::string& id, const std::string& command,
                   base::json::Value context = base::json::Value::object(), base::json::Value event = nullptr)
    {
        auto reply = host.request_call(id, command, std::move(context), std::move(event)).recv_for(reply_wait);
        if (!reply)
            return base::fail("no reply");
        return std::move(*reply);
    }

    // A success gives a fixed text instead of touching `error()`, so a comparison against an
    // expected message fails readably.
    std::string error_of(const CallReply& reply) { return reply ? std::string("(a reply)") : reply.error().chain(); }

    base::testing::TempDir dir;
    // Initialised from `dir`, so it must stay declared after it.
    fs::path cache = dir / "cache" / "quickjs";
};

TEST_F(QuickJsHostTest, LoadsAnExtensionAndAnswersItsCommandsInOrder)
{
    auto host = QuickJsHost::start(cache);
    // `count` is module state: it lives on between calls and starts again when the module is
    // loaded anew. Both halves of the test rely on that.
    auto folder = extension("hello", R"(
        let count = 0;
        ostrel.registerCommand("hello.count", "Count", (context, event) => {
            count += 1;
            return { message: `${context.name} ${count} ${event}` };
        });
        ostrel.registerPanel("hello.panel", "Panel", () => ({ panel: { type: "text", text: "hi" } }));
        ostrel.registerViewer("hello.view", "View", { renderer: "media", patterns: ["*.xyz"] });
    )");
    auto loaded = load(host, folder);
    ASSERT_TRUE(loaded) << loaded.error().chain();
    EXPECT_EQ(loaded->manifest.id, "hello");
    EXPECT_FALSE(loaded->from_cache);
    ASSERT_EQ(loaded->contributions.size(), 3u);
    // Contributions arrive in the order of registration: command, panel, viewer.
    EXPECT_FALSE(loaded->contributions[0].panel);
    EXPECT_TRUE(loaded->contributions[1].panel);
    ASSERT_TRUE(loaded->contributions[2].viewer);
    EXPECT_EQ(loaded->contributions[2].viewer->patterns, std::vector<std::string> { "*.xyz" });
    // The cache folder must be open to its owner alone; the mask leaves out the special mode bits.
    EXPECT_EQ(fs::status(cache).permissions() & fs::perms::all, fs::perms::owner_all);

    // Three calls queued at once are answered in the order they were asked.
    std::vector<base::Receiver<CallReply>> pending;
    // All three are queued before any reply is read, with `i` as the event.
    for (int i = 0; i < 3; ++i)
        pending.push_back(host.request_call("hello", "hello.count", { { "name", "n" } }, i));
    for (int i = 0; i < 3; ++i) {
        auto reply = pending[i].recv_for(reply_wait);
        ASSERT_TRUE(reply && *reply);
        // The expected messages are "n 1 0", "n 2 1" and "n 3 2": the counter follows the order of
        // asking, and the event shows which call each reply belongs to.
        EXPECT_EQ((*reply)->message, fmt::format("n {} {}", i + 1, i));
        EXPECT_TRUE((*reply)->refresh.empty());
    }
    auto panel = call(host, "hello", "hello.panel");
    ASSERT_TRUE(panel) << panel.error().chain();
    EXPECT_TRUE(panel->panel);

    // A viewer is a contribution but not something to call. The comparison stops after 30
    // characters, inside the id, and so ignores whatever the error chain adds.
    EXPECT_EQ(error_of(call(host, "hello", "hello.view")).substr(0, 30), "Error: Unknown command: hello.");
    EXPECT_EQ(error_of(call(host, "nobody", "x")), "Extension is not loaded");

    // The same source again comes from the compiled cache.
    auto again = load(host, folder);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->from_cache);
    auto answered = call(host, "hello", "hello.count", { { "name", "m" } });
    ASSERT_TRUE(answered);
    // The count is back at 1 because a load from the cache still runs the module afresh. The event
    // was left out, so the template prints "null".
    EXPECT_EQ(answered->message, "m 1 null");
}

TEST_F(QuickJsHostTest, RefusesManifestsAndEntriesOutsideTheirRules)
{
    auto host = QuickJsHost::start(cache);
    // A valid script, so the cases pointing to it are refused for its location and not for its
    // content.
    dir.write("other/x.js", "ostrel.registerCommand('a', 'A', () => ({}));");
    auto escaping = extension("escaping", "", "main.js");
    dir.write("escaping/extension.json",
              R"({"id":"escaping","name":"N","version":"1","api_version":1,"main":"../other/x.js"})");
    // Here the manifest names a plain "main.js", and it is the symbolic link that leads out of the
    // folder.
    auto linked = extension("linked", "");
    fs::remove(linked / "main.js");
    fs::create_symlink(dir / "other" / "x.js", linked / "main.js");
    // An absolute path is accepted as long as it ends up inside the extension's own folder.
    auto absolute = extension("absolute", "ostrel.registerCommand('a', 'A', () => ({}));");
    dir.write("absolute/extension.json",
              fmt::format(R"({{"id":"absolute","name":"N","version":"1","api_version":1,"main":"{}"}})",
                          (absolute / "main.js").string()));
    // The named "m.js" does not exist, yet the version error is the one expected: the version is
    // judged before the entry is looked for.
    auto version = extension("version", "");
    dir.write("version/extension.json", R"({"id":"version","name":"N","version":"1","api_version":2,"main":"m.js"})");
    auto missing = extension("missing", "");
    fs::remove(missing / "main.js");
    // An entry of exactly the limit loads; one byte more does not.
    std::string limit_source = "//" + std::string(max_source_bytes - 2, 'x');
    // The leading "//" makes the whole source one comment, so size is the only thing tested:
    // 2,097,152 bytes here and 2,097,153 for `large`.
    auto exact = extension("exact", limit_source);
    auto large = extension("large", limit_source + "x");
    auto syntax = extension("syntax", "this is not javascript");
    auto throws = extension("throws", "throw new Error('top');");
    auto endless = extension("endless", "for (;;) {}");
    auto importing = extension("importing", "import x from './other.js';");
    // The slash breaks the file-name rule of `check_viewer`. The unclosed brace in the next folder
    // gets as far as the glob compiler, whose message is checked apart from the table.
    auto viewer = extension("viewer", "ostrel.registerViewer('v', 'V', { renderer: 'media', patterns: ['a/b'] });");
    auto glob = extension("glob", "ostrel.registerViewer('v', 'V', { renderer: 'media', patterns: ['*.{png'] });");

    struct Case {
        fs::path folder;
        std::string error; // empty: loads
    };
    const Case cases[] = {
        { escaping, "Extension entry escapes its directory" },
        { linked, "Extension entry escapes its directory" },
        { absolute, "" },
        { version, "Unsupported extension API 2" },
        { missing, "No such file or directory" },
        { exact, "" },
        { large, "Extension source is too large" },
        { syntax, "Loading JavaScript extension: Exception generated by QuickJS" },
        { throws, "Loading JavaScript extension: Exception generated by QuickJS" },
        { endless, "Loading JavaScript extension: Exception generated by QuickJS" },
        { importing, "Loading JavaScript extension: Exception generated by QuickJS" },
        { viewer, "Invalid native viewer contribution" },
    };
    // One host serves all cases, so each load also shows that the failures before it left the host
    // working.
    for (const auto& c : cases) {
        const auto began = Clock::now();
        auto loaded = load(host, c.folder);
        if (c.error.empty()) {
            // GoogleTest evaluates the streamed text only when the expectation fails, so `error()`
            // is not called on a successful load.
            EXPECT_TRUE(loaded) << c.folder << ": " << loaded.error().chain();
        } else {
            // Has to be an ASSERT, since the next line reads the error. The chain is searched
            // rather than compared because other context may surround the expected text.
            ASSERT_FALSE(loaded) << c.folder;
            EXPECT_NE(loaded.error().chain().find(c.error), std::string::npos)
                << c.folder << ": " << loaded.error().chain();
        }
        if (c.folder == endless) {
            // The lower bound shows that the loop ran until a limit cut it off, and the upper
            // bound that the cut came well before `reply_wait`.
            EXPECT_GE(Clock::now() - began, 1900ms);
            EXPECT_LT(Clock::now() - began, 10s);
        }
    }
    auto bad_glob = load(host, glob);
    ASSERT_FALSE(bad_glob);
    EXPECT_NE(bad_glob.error().message(), "Invalid native viewer contribution");
    // A failed load leaves no entry behind to call.
    EXPECT_EQ(error_of(call(host, "syntax", "a")), "Extension is not loaded");
}

TEST_F(QuickJsHostTest, CompiledModulesAreCheckedBeforeTheyAreUsed)
{
    auto host = QuickJsHost::start(cache);
    // Both extensions share this text, so any difference between their cache files comes from the
    // id.
    const std::string source = "ostrel.registerCommand('c', 'C', () => ({ message: 'ok' }));";
    auto first = extension("first", source);
    auto second = extension("second", source);
    ASSERT_FALSE(load(host, first)->from_cache);
    // Byte-identical entries of two extensions get a compiled file each.
    EXPECT_FALSE(load(host, second)->from_cache);
    EXPECT_NE(cache_file_name("first", source), cache_file_name("second", source));
    EXPECT_TRUE(load(host, first)->from_cache);
    const fs::path file = cache / (cache_file_name("first", source) + ".qbc");
    ASSERT_TRUE(fs::exists(file));
    // Kept as the reference for the repaired file in each round below.
    auto whole = *base::read_file(file);

    // Three kinds of damage: all but the first 32 bytes gone, only the last byte gone, and an
    // empty file.
    for (const std::string& damaged : { whole.substr(0, 32), whole.substr(0, whole.size() - 1), std::string() }) {
        ASSERT_TRUE(base::write_file_atomic(file, damaged));
        auto loaded = load(host, first);
        ASSERT_TRUE(loaded) << loaded.error().chain();
        EXPECT_FALSE(loaded->from_cache);
        // A rejected file is compiled again and written back byte for byte. That also gives the
        // next round an intact cache to start from.
        EXPECT_EQ(*base::read_file(file), whole);
        auto answered = call(host, "first", "c");
        ASSERT_TRUE(answered) << answered.error().chain();
        EXPECT_EQ(answered->message, "ok");
    }

    // A folder above the cache that anyone can write to lets anyone swap the cache folder:
    // its compiled code is not read, and read again once that is mended.
    ASSERT_TRUE(load(host, first)->from_cache);
    ::chmod(cache.parent_path().c_str(), 0777);
    {
        // The load still succeeds by compiling the source; only the cached code is passed over.
        auto loaded = load(host, first);
        ASSERT_TRUE(loaded) << loaded.error().chain();
        EXPECT_FALSE(loaded->from_cache);
    }
    ::chmod(cache.parent_path().c_str(), 0755);
    EXPECT_TRUE(load(host, first)->from_cache);

    // A folder of someone else's is not trusted with compiled code (only root can show it).
    if (::geteuid() == 0 && ::chown(cache.c_str(), 65534, 65534) == 0) {
        // Comes last because the change of owner is not undone. Without root the block is skipped.
        auto loaded = load(host, first);
        ASSERT_TRUE(loaded) << loaded.error().chain();
        EXPECT_FALSE(loaded->from_cache);
    }
}

TEST_F(QuickJsHostTest, AnIdLoadedFromOneFolderIsNotTakenOverByAnother)
{
    auto host = QuickJsHost::start(cache);
    auto original = extension("same", "ostrel.registerCommand('c', 'C', () => ({ message: 'original' }));");
    ASSERT_TRUE(load(host, original));
    // The folder is called "copy" but its manifest says "same": the id counts, not the folder
    // name.
    dir.write("copy/extension.json", R"({"id":"same","name":"N","version":"1","api_version":1,"main":"main.js"})");
    dir.write("copy/main.js", "ostrel.registerCommand('c', 'C', () => ({ message: 'copy' }));");
    auto refused = load(host, dir / "copy");
    ASSERT_FALSE(refused);
    // The first 37 characters end just before the folder, which differs from run to run.
    EXPECT_EQ(refused.error().message().substr(0, 37), "Extension same is already loaded from");
    // The refused load must leave the running entry as it was.
    EXPECT_EQ(call(host, "same", "c")->message, "original");
    // The same folder again replaces the loaded entry.
    dir.write("same/main.js", "ostrel.registerCommand('c', 'C', () => ({ message: 'changed' }));");
    // The trailing "." spells the same folder differently, so the host has to compare the
    // locations and not the text of the paths.
    ASSERT_TRUE(load(host, dir / "same" / "." ));
    EXPECT_EQ(call(host, "same", "c")->message, "changed");
}

TEST_F(QuickJsHostTest, CallbacksKeepTheirTimeLimits)
{
    HostLimits limits;
    // Wide enough for a loaded machine, short enough for a quick test.
    limits.call_budget = 400ms;
    // The two limits are told apart by the script: "spin" keeps the processor busy for 1000 ms and
    // passes the 400 ms budget, while "twice" mostly sleeps, 3000 ms in all, and passes the
    // deadline although each sleep of 1500 ms would fit.
    limits.call_deadline = 2500ms;
    auto host = QuickJsHost::start(cache, limits);
    auto folder = extension("timed", R"(
        ostrel.registerCommand("sleep", "S", async (context) => { await ostrel.sleep(context.ms); return { message: "slept" }; });
        ostrel.registerCommand("twice", "T", async () => { await ostrel.sleep(1500); await ostrel.sleep(1500); return {}; });
        ostrel.registerCommand("spin", "S", () => { const end = Date.now() + 1000; while (Date.now() < end) {} return {}; });
        ostrel.registerCommand("yield", "Y", async () => { for (;;) await ostrel.sleep(0); });
        ostrel.registerCommand("never", "N", () => new Promise(() => {}));
        ostrel.registerCommand("boom", "B", () => { throw new Error("boom"); });
        ostrel.registerCommand("value", "V", () => { throw 42; });
        ostrel.registerCommand("large", "L", (context) => ({ message: "x".repeat(context.n) }));
        ostrel.registerCommand("both", "B", () => ({ panel: { type: "text", text: "a" },
            listing: { columns: [{ label: "N" }], rows: [] } }));
    )");
    auto other = extension("other", R"(ostrel.registerCommand("quick", "Q", () => ({ message: "quick" }));)");
    ASSERT_TRUE(load(host, folder));
    ASSERT_TRUE(load(host, other));

    // A long sleep waits without holding up another extension; a second call of the same
    // extension waits for the first.
    const auto began = Clock::now();
    auto sleeping = host.request_call("timed", "sleep", { { "ms", 700 } }, nullptr);
    auto behind = host.request_call("timed", "sleep", { { "ms", 0 } }, nullptr);
    auto quick = call(host, "other", "quick");
    ASSERT_TRUE(quick);
    // Must stay below the 700 ms of the sleeping call, otherwise a host that made "quick" wait for
    // it would pass as well.
    EXPECT_LT(Clock::now() - began, 500ms);
    auto slept = sleeping.recv_for(reply_wait);
    ASSERT_TRUE(slept && *slept) << (slept ? slept->error().chain() : "no reply");
    // Leaves 10 ms of tolerance under the 700 ms sleep.
    EXPECT_GE(Clock::now() - began, 690ms);
    auto after = behind.recv_for(reply_wait);
    ASSERT_TRUE(after && *after);

    struct Case {
        const char* command;
        base::json::Value context;
        std::string error;
    };
    // The JSON around an empty message takes 27 bytes, which leaves 2,097,125 for the text. Each
    // "x" is one byte in JSON, so the reply is exactly as long as the limit.
    const std::string exact_size_message(max_result_bytes - std::string(R"({"message":"","refresh":[]})").size(), 'x');
    const Case cases[] = {
        { "twice", base::json::Value::object(), "Extension callback timed out" },
        { "spin", base::json::Value::object(), "" }, // interrupted: an error of some kind
        { "yield", base::json::Value::object(), "Extension callback timed out" },
        // Right after the endless yield: what that call left running must not live on in this one.
        { "never", base::json::Value::object(), "Extension promise has no remaining work" },
        { "boom", base::json::Value::object(), "Error: boom\n" },
        { "value", base::json::Value::object(), "Exception generated by quickjs: 42\n" },
        { "large", { { "n", exact_size_message.size() + 1 } }, "Extension result is too large" },
        { "both", base::json::Value::object(), "Return either a panel or a listing" },
    };
    for (const auto& c : cases) {
        auto reply = call(host, "timed", c.command, c.context);
        ASSERT_FALSE(reply) << c.command;
        // Compares only the beginning, as the chain may go on with a stack trace. The empty text
        // of "spin" matches any error, but the ASSERT above still demands one.
        EXPECT_EQ(reply.error().chain().substr(0, c.error.size()), c.error) << c.command << ": " << reply.error().chain();
    }
    // The counterpart of the "large" case, which asks for one byte more and is refused.
    auto exact = call(host, "timed", "large", { { "n", exact_size_message.size() } });
    ASSERT_TRUE(exact) << exact.error().chain();
    EXPECT_EQ(exact->message->size(), exact_size_message.size());
    // An error ends only its own call.
    auto still = call(host, "timed", "sleep", { { "ms", 1 } });
    EXPECT_TRUE(still) << still.error().chain();
}

TEST_F(QuickJsHostTest, ThePreludeHoldsExtensionsToItsApi)
{
    auto host = QuickJsHost::start(cache);
    // `thrown` turns an exception into text, so a refused registration does not end the load. The
    // outcomes gather in `results` while the module loads, and "api.results" hands them out later.
    auto folder = extension("api", R"(
        const thrown = (f) => { try { f(); return "no error"; } catch (e) { return `${e.name}: ${e.message}`; } };
        const results = {
            sleeps: [10000, 10001, -1, 1.5].map((ms) => thrown(() => ostrel.sleep(ms))),
            frozen: thrown(() => { ostrel.apiVersion = 2; }),
        };
        ostrel.registerCommand("api.cmd", "Command", () => ({}));
        results.duplicates = [
            thrown(() => ostrel.registerViewer("api.cmd", "V", { patterns: [] })),
            thrown(() => ostrel.registerCommand("", "E", () => {})),
            thrown(() => ostrel.registerCommand("api.x", "E", 5)),
            thrown(() => ostrel.registerVirtualPanel("api.cmd", "P", {})),
            thrown(() => ostrel.registerViewer("api.v", "V", {})),
            thrown(() => ostrel.refreshVirtualPanel("api.cmd")),
        ];
        const detached = ostrel.registerPanel;
        results.detached = thrown(() => detached("api.d", "D", () => {}));
        ostrel.registerCommand("api.results", "Results", () => ({ message: JSON.stringify(results) }));
        ostrel.registerVirtualPanel("api.virtual", "Virtual", {
            provideRows: (context, event) => event.type === "none" ? null : ({
                columns: [{ label: "Type" }], rows: [{ id: "r", cells: [event.type] }] }),
        });
        ostrel.registerCommand("api.refresh", "Refresh", () => {
            ostrel.refreshVirtualPanel("api.virtual");
            return { refresh: ["ignored"] };
        });
        ostrel.registerCommand("api.nothing", "Nothing", () => undefined);
    )");
    auto loaded = load(host, folder);
    ASSERT_TRUE(loaded) << loaded.error().chain();
    // Five registrations succeed: api.cmd, api.results, api.virtual, api.refresh and api.nothing.
    // The refused ones add nothing, which is why the virtual panel sits at index 2.
    ASSERT_EQ(loaded->contributions.size(), 5u);
    EXPECT_EQ(loaded->contributions[2].id, "api.virtual");
    EXPECT_TRUE(loaded->contributions[2].panel);

    auto results = call(host, "api", "api.results");
    ASSERT_TRUE(results) << results.error().chain();
    // The message is itself JSON text made by the script, so it needs a parse of its own.
    auto parsed = base::json::parse(*results->message);
    ASSERT_TRUE(parsed);
    // Delays are whole milliseconds up to 10000: 10001, -1 and 1.5 are refused. The accepted sleep
    // is not awaited, so it does not slow the load.
    EXPECT_EQ((*parsed)["sleeps"], base::json::Value::parse(
        R"(["no error","RangeError: Invalid delay","RangeError: Invalid delay","RangeError: Invalid delay"])"));
    // Only the error's name is compared; the wording after it belongs to the engine.
    EXPECT_EQ((*parsed)["frozen"].get<std::string>().substr(0, 9), "TypeError");
    // In the order of the calls in the script. The first one shows that ids are shared between
    // kinds: a viewer cannot take the id of a command.
    EXPECT_EQ((*parsed)["duplicates"], base::json::Value::parse(R"([
        "Error: Invalid or duplicate viewer: api.cmd",
        "Error: Invalid or duplicate command: ",
        "Error: Invalid or duplicate command: api.x",
        "Error: Expected provideRows",
        "Error: Invalid native viewer options",
        "Error: Unknown virtual panel: api.cmd"])"));
    // The method was called without `ostrel` as its `this`.
    EXPECT_EQ((*parsed)["detached"].get<std::string>().substr(0, 9), "TypeError");

    auto opened = call(host, "api", "api.virtual", base::json::Value::object(), nullptr);
    ASSERT_TRUE(opened) << opened.error().chain();
    ASSERT_TRUE(opened->listing);
    // A null event reaches `provideRows` as one of type "open". An event that is given, as in the
    // next call, arrives with its own type.
    EXPECT_EQ(opened->listing->rows[0].cells[0], "open");
    auto refreshed = call(host, "api", "api.virtual", base::json::Value::object(), { { "type", "refresh" } });
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->listing->rows[0].cells[0], "refresh");
    // For the event "none" the provider returns null, which is an error for a virtual panel
    // although a command may return nothing.
    EXPECT_EQ(error_of(call(host, "api", "api.virtual", base::json::Value::object(), { { "type", "none" } }))
                  .substr(0, 38),
              "Error: Expected a virtual panel result");

    auto refresh = call(host, "api", "api.refresh");
    ASSERT_TRUE(refresh);
    // The list comes from the `refreshVirtualPanel` calls made during the callback; the `refresh`
    // field the script returns is dropped.
    EXPECT_EQ(refresh->refresh, std::vector<std::string> { "api.virtual" });
    // Returning undefined counts as an empty reply, not as a failure.
    auto nothing = call(host, "api", "api.nothing");
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->refresh.empty());
    EXPECT_FALSE(nothing->message);
}

TEST_F(QuickJsHostTest, ALoadOfTheSameIdReplacesTheOldEntryAndEndingTheHostDropsItsCalls)
{
    // Declared outside the block so that the receiver outlives the host.
    std::optional<base::Receiver<CallReply>> dropped;
    {
        auto host = QuickJsHost::start(cache);
        auto folder = extension("swap", R"(ostrel.registerCommand("wait", "W", async () => { await ostrel.sleep(5000); return {}; });)");
        ASSERT_TRUE(load(host, folder));
        // The 5000 ms sleep keeps this call unfinished while the same folder is loaded again.
        auto waiting = host.request_call("swap", "wait", base::json::Value::object(), nullptr);
        ASSERT_TRUE(load(host, folder));
        // The replaced entry's call goes unanswered: its channel closes.
        EXPECT_FALSE(waiting.recv_for(reply_wait));
        // Tells a closed channel from a wait that merely ran out, since both give an empty
        // receive.
        EXPECT_TRUE(waiting.disconnected());
        // Sent to the new entry and still pending when the host is destroyed at the end of the
        // block.
        dropped = host.request_call("swap", "wait", base::json::Value::object(), nullptr);
    }
    EXPECT_FALSE(dropped->recv_for(reply_wait));
    EXPECT_TRUE(dropped->disconnected());
}

} // namespace
