/*
 * Passes shell output to scan_integration in one or more reads and checks the events that
 * take_integration_events then returns. The state carries everything between calls: the marker to
 * look for, the bytes of an unfinished sequence and the queued events. A start sequence opens a
 * command, output after it is queued as data, and a status with a folder closes it. Taking the
 * events empties the queue and lets it fill again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/terminal/integration.hpp"

namespace {

using namespace app::terminal;
using nlohmann::json;

const std::string key(64, 'a');
// Built from key, which must stay above it: globals in one source file are initialised in the
// order they are written.
const std::string mark = integration_marker(key);

// One complete sequence as the shell sends it. The BEL ends it; without one the scanner keeps
// waiting.
std::string seq(const std::string& payload) { return mark + payload + "\x07"; }

TEST(ShellIntegration, SequencesBecomeEventsAndTheRunningCommandsOutputIsQueued)
{
    struct Case {
        std::string name;
        std::vector<std::string> reads;
        std::vector<json> events;
        std::optional<std::string> cwd;
    };
    const std::string other = integration_marker(std::string(64, 'b'));
    // A folder reported before a start is remembered: "0;/a" queues nothing, but the following
    // start event carries "/a". With another key's marker, the ESC comes out as data by itself and
    // the rest as a second piece, so no byte of ordinary output is lost.
    const std::vector<Case> cases {
        { "a start split inside the marker", { mark.substr(0, 9), mark.substr(9) + "start;ls\x07" },
          { { { "line", "ls" }, { "cwd", nullptr } } }, std::nullopt },
        { "another key is ordinary output", { seq("start;x"), other + "start;y\x07" },
          { { { "line", "x" }, { "cwd", nullptr } }, { { "data", "\x1b" } }, { { "data", other.substr(1) + "start;y\x07" } } },
          std::nullopt },
        { "an empty command", { seq("start;") }, { { { "line", "" }, { "cwd", nullptr } } }, std::nullopt },
        { "a finish after a start", { seq("0;/a") + seq("start;false") + "out\n" + seq("130;/home/u") },
          { { { "line", "false" }, { "cwd", "/a" } }, { { "data", "out\n" } }, { { "code", 130 } } }, "/home/u" },
        { "a status that is no number", { seq("start;x") + seq("x;/tmp") },
          { { { "line", "x" }, { "cwd", nullptr } }, { { "code", nullptr } } }, "/tmp" },
        { "a finish without a start only sets the folder", { "prompt$ " + seq("0;/srv") }, {}, "/srv" },
        { "a finish without a folder is dropped", { seq("start;x") + seq("7") }, { { { "line", "x" }, { "cwd", nullptr } } },
          std::nullopt },
        { "output between commands is not queued", { "motd\n" + seq("0;/") + "$ " }, {}, "/" },
    };
    for (const auto& c : cases) {
        // One state for all reads of a case, so a marker cut in two between reads is still
        // recognised.
        ShellIntegrationState state { mark };
        for (const auto& r : c.reads)
            scan_integration(state, r);
        auto sync = take_integration_events(state);
        EXPECT_EQ(json(sync.events), json(c.events)) << c.name;
        EXPECT_EQ(sync.cwd, c.cwd) << c.name;
    }
}

TEST(ShellIntegration, QueuedOutputStopsAtFourMebibytesUntilTheHostTakesIt)
{
    ShellIntegrationState state { mark };
    scan_integration(state, seq("start;cat big"));
    const std::string chunk(1 << 20, 'x');
    // Offers five pieces of 1 MiB. The start event and four pieces are queued and the fifth is
    // dropped; it doesn't turn up after the take either, where "more" is the single event.
    for (int i = 0; i < 5; ++i)
        scan_integration(state, chunk);
    auto first = take_integration_events(state);
    EXPECT_EQ(first.events.size(), 1u + 4u);
    scan_integration(state, "more");
    auto second = take_integration_events(state);
    ASSERT_EQ(second.events.size(), 1u);
    EXPECT_EQ(second.events[0]["data"], "more");
}

TEST(ShellIntegration, ASequenceWithoutBellIsGivenUpAfterSixtyFourKibibytes)
{
    ShellIntegrationState state { mark };
    scan_integration(state, seq("start;x"));
    // Marker and filler together are exactly pending_sequence_limit bytes, the longest unfinished
    // sequence that is still held back. One byte more, the "z" below, releases it all as output.
    scan_integration(state, mark + std::string(pending_sequence_limit - mark.size(), 'y'));
    EXPECT_EQ(take_integration_events(state).events.size(), 1u); // still waiting
    scan_integration(state, "z");
    auto sync = take_integration_events(state);
    ASSERT_GE(sync.events.size(), 2u);
    EXPECT_EQ(sync.events.front()["data"], "\x1b");
    EXPECT_TRUE(state.pending.empty());

    // Without a marker the scanner is off: it queues nothing and holds nothing back.
    ShellIntegrationState none;
    scan_integration(none, seq("start;x"));
    EXPECT_TRUE(none.events.empty());
    EXPECT_TRUE(none.pending.empty());
}

TEST(ShellIntegration, ExitStatusesAreSigned32BitDecimals)
{
    // The whole text must be a number: a lone sign, a space or trailing letters give no value, and
    // so does anything outside 32 bits. The smallest value is written as -2147483647 - 1 because
    // 2147483648 does not fit an int.
    const std::vector<std::pair<std::string, std::optional<int>>> cases {
        { "0", 0 }, { "130", 130 }, { "+5", 5 }, { "-1", -1 }, { "2147483647", 2147483647 },
        { "-2147483648", -2147483647 - 1 }, { "2147483648", std::nullopt }, { "-", std::nullopt },
        { "+", std::nullopt }, { "", std::nullopt }, { "+-5", std::nullopt }, { "1x", std::nullopt },
        { " 1", std::nullopt }, { "99999999999999999999", std::nullopt },
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(parse_exit_status(text), value) << text;
}

} // namespace
