// The webview process (`ostrel --extension-webview`) as its host drives it: a configuration
// line, then command lines on standard input; event lines on standard output. Start failures
// need no display; the page itself runs under Xvfb and is skipped without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <poll.h>

#include "base/json.hpp"
#include "base/spawn.hpp"
#include "base/testing/process.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using base::testing::ProcessOptions;
using base::testing::run_process;

const fs::path ostrel_exe = OSTREL_EXE;
const std::string host = "00112233445566778899aabbccddeeff";

// Merges extra over the two default members, so a key given there replaces the default. For
// example, { "html": "<p>static</p>" } gives one compact line with host, roots and html. The
// closing newline ends the configuration for the process's line reader.
std::string config_line(const Value& extra)
{
    Value config = { { "host", host }, { "roots", Value::array() } };
    config.update(extra);
    return *base::json::write(config, base::json::Style::Compact) + "\n";
}

TEST(WebviewProcess, BadStartsPrintTheirErrorAndExitWithOne)
{
    ProcessOptions options;
    // The configuration is parsed before the display is opened, so the malformed inputs still
    // report their own errors. Only the last case, which parses, gets as far as the display.
    options.env["DISPLAY"] = "";
    options.env["WAYLAND_DISPLAY"] = "";
    // Taken from the parser the program itself calls, so the case does not depend on the parser's
    // wording.
    std::string not_json = base::json::parse_document("not json").error().message();
    struct Case {
        std::string input;
        std::string err;
    } cases[] = {
        { "", "Missing panel\n" },
        { "{\"host\":\"abc\",\"roots\":[]}\n", "Invalid panel identifier\n" },
        { "\xff\xfe\n", "stream did not contain valid UTF-8\n" },
        { "not json\n", not_json + "\n" },
        { "{\"host\":\"" + host + "\"}\n", "missing field `roots` at line 1 column 1\n" },
        // A first line without its newline is still the configuration.
        { "{\"host\":\"" + host + "\",\"roots\":[]}", "Could not open the display\n" },
    };
    for (const auto& c : cases) {
        auto r = run_process(ostrel_exe, { "--extension-webview" }, [&] {
            auto o = options;
            o.input = c.input;
            return o;
        }());
        EXPECT_EQ(r.exit_code, 1) << c.input;
        // Errors belong on standard error alone: the host reads standard output as event lines.
        EXPECT_EQ(r.out, "") << c.input;
        EXPECT_EQ(r.err, c.err) << c.input;
    }
}

// One running webview process with its window hidden.
class WebviewProcessRun : public ::testing::Test {
protected:
    // An unset and an empty DISPLAY both count as no display. Skipping here keeps the test body
    // from running.
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "needs a display (run under xvfb-run -a)";
    }

    void start(const std::string& config)
    {
        base::SpawnOptions options;
        options.program = ostrel_exe;
        options.args = { "--extension-webview" };
        // The process tests only whether this variable exists, so an empty value hides the window.
        // It also makes "reveal" return early.
        options.env["OSTREL_TEST_HIDE_WEBVIEWS"] = "";
        options.env["NO_AT_BRIDGE"] = "1";
        options.err = base::Stdio::null();
        auto spawned = base::spawn(options);
        ASSERT_TRUE(spawned) << spawned.error().message();
        child = std::move(*spawned);
        send(config);
    }

    void send(const std::string& line) { ASSERT_TRUE(base::write_all(child.stdin_fd().get(), line)); }

    // The next output line, or an empty string when none came within 30 s or the output ended.
    std::string next_line()
    {
        // One deadline covers the whole call, so a line that arrives in pieces does not get a new
        // 30 s with each piece.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            // The buffer is searched before polling because one read may bring several lines. With
            // "a\nb\n" this call returns "a" and leaves "b\n" for the next; polling first could
            // wait for output that has already been read.
            if (auto end = buffer.find('\n'); end != std::string::npos) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd fd { child.stdout_fd().get(), POLLIN, 0 };
            // The remaining time is checked first because poll takes a negative timeout as no
            // limit and would block for good.
            if (left.count() <= 0 || poll(&fd, 1, int(left.count())) <= 0)
                return "";
            char chunk[4096];
            auto n = base::read_some(fd.fd, chunk, sizeof chunk);
            if (!n || *n == 0)
                return "";
            buffer.append(chunk, *n);
        }
    }

    base::Child child;
    std::string buffer;
};

TEST_F(WebviewProcessRun, ThePageTalksInJsonLinesAndClosingTheInputEndsIt)
{
    // The page reports its saved state on loading, then echoes every message except "state", which
    // makes it store a new state instead.
    std::string html = R"(<!doctype html><script>
const api = acquireVsCodeApi();
window.ipc.postMessage('{"event":"activate"}');
api.postMessage({ hello: api.getState() });
window.addEventListener("message", (event) => {
  if (event.data === "state") api.setState([1, "two"]);
  else api.postMessage({ echo: event.data });
});
</script>)";
    start(config_line({ { "scripts", true }, { "html", html }, { "title", "Panel" }, { "savedState", 7 } }));
    // The input event is not the process form's: it never shows up.
    EXPECT_EQ(next_line(), R"({"event":"message","value":{"hello":7}})");
    EXPECT_EQ(next_line(), R"({"event":"ready"})");
    // None of the next four lines may produce an event: the first is not JSON, the second has a
    // kind that is not a string, and title and reveal act only on the window. The next line read
    // must therefore be the echo.
    send("hello\n");
    send("{\"kind\":5}\n");
    send("{\"kind\":\"title\",\"value\":\"Renamed\"}\n");
    send("{\"kind\":\"reveal\"}\n");
    // The newline inside the value travels as the escape \n in both directions; a raw one would
    // split the command or the event into two lines.
    send("{\"kind\":\"post\",\"value\":{\"a\":\"b\\n\"}}\n");
    EXPECT_EQ(next_line(), R"({"event":"message","value":{"echo":{"a":"b\n"}}})");
    send("{\"kind\":\"post\",\"value\":\"state\"}\n");
    EXPECT_EQ(next_line(), R"({"event":"saveState","value":[1,"two"]})");
    // Writing the page as a JSON string escapes its quotes and newlines, which keeps the command
    // on one line. The reloaded page must then see the state stored by setState, not the 7 from
    // the configuration.
    send("{\"kind\":\"html\",\"value\":" + *base::json::write(Value(html), base::json::Style::Compact) + "}\n");
    EXPECT_EQ(next_line(), R"({"event":"message","value":{"hello":[1,"two"]}})");
    EXPECT_EQ(next_line(), R"({"event":"ready"})");
    // At the end of input the reader thread hands over a "close" command of its own, so the
    // process leaves its event loop and exits with 0.
    child.stdin_fd().reset();
    auto status = child.wait_for(std::chrono::seconds(30));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(next_line(), "");
}

TEST_F(WebviewProcessRun, ACloseCommandEndsItAndPostsWithoutScriptsSayNothing)
{
    start(config_line({ { "html", "<p>static</p>" } }));
    EXPECT_EQ(next_line(), R"({"event":"ready"})");
    // Without scripts this post has no listener. The second "ready" must be the very next line,
    // which shows that the post wrote nothing.
    send("{\"kind\":\"post\",\"value\":1}\n");
    send("{\"kind\":\"html\",\"value\":\"<p>again</p>\"}\n");
    EXPECT_EQ(next_line(), R"({"event":"ready"})");
    // Standard input stays open here, so the exit comes from the command and not from the end of
    // input.
    send("{\"kind\":\"close\"}\n");
    auto status = child.wait_for(std::chrono::seconds(30));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(next_line(), "");
}

} // namespace
