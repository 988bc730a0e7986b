#include <gtest/gtest.h>

#include <regex>

#include "app/state/log_store.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"

using namespace app::state;

TEST(LogStore, FileLinesRingAndCuts)
{
    base::testing::TempDir dir;
    auto logs = std::make_shared<ExtensionLogs>();
    auto path = dir / "new" / "ostrel.log";
    ASSERT_TRUE(logs->attach_file(path));
    auto channel = ostrel_log_channel(logs);
    log_channel_line(channel, "first\nsecond");
    log_memory_line(channel, "memory only");
    logs->report("Workspace Trust", "reported");
    log_channel_line(channel, std::string(3000, 'y'));

    auto text = *base::read_file(path);
    std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} ERROR \[ostrel\] \[Ostrel\] first\n)"
                    R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} ERROR \[ostrel\] \[Ostrel\] second\n.*)");
    EXPECT_TRUE(std::regex_match(text.substr(0, 200), line)) << text.substr(0, 200);
    EXPECT_EQ(text.find("memory only"), std::string::npos);
    EXPECT_EQ(text.find("reported"), std::string::npos);

    auto entries = logs->entries();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[3].channel, "Workspace Trust");
    EXPECT_EQ(entries[4].text, std::string(log_line_limit, 'y') + "…");
    EXPECT_TRUE(std::regex_match(entries[0].time_of_day, std::regex(R"(\d{2}:\d{2}:\d{2})")));

    for (int i = 0; i < 250; ++i)
        log_memory_line(channel, std::to_string(i));
    entries = logs->entries();
    ASSERT_EQ(entries.size(), log_ring_capacity);
    EXPECT_EQ(entries.front().text, "50");
    EXPECT_EQ(entries.back().text, "249");

    ExtensionLogs no_file;
    std::filesystem::create_directories(dir / "a-folder");
    EXPECT_FALSE(no_file.attach_file(dir / "a-folder"));
    EXPECT_FALSE(no_file.has_file());
}

TEST(LogStore, ALongLineIsCutAtTheLimitOnACharacterStart)
{
    auto logs = std::make_shared<ExtensionLogs>();
    auto channel = ostrel_log_channel(logs);
    const std::string two = "\xC3\xA9"; // é
    struct Case {
        std::string line;
        std::string kept;
    };
    const Case cases[] = {
        { std::string(log_line_limit, 'a'), std::string(log_line_limit, 'a') },
        { std::string(3000, 'a'), std::string(log_line_limit, 'a') + "…" },
        // Byte 2047 starts a two-byte character that the limit would split.
        { std::string(log_line_limit - 1, 'a') + two, std::string(log_line_limit - 1, 'a') + "…" },
        // A three-byte character at 2046 ends past the limit: back two bytes.
        { std::string(log_line_limit - 2, 'a') + "\xE2\x82\xAC" + "b", std::string(log_line_limit - 2, 'a') + "…" },
    };
    for (const auto& c : cases) {
        log_memory_line(channel, c.line);
        EXPECT_EQ(logs->entries().back().text, c.kept) << c.line.size();
    }
}

TEST(LogStore, AddressesKeepNoPasswordInTheFileOrTheRing)
{
    base::testing::TempDir dir;
    auto logs = std::make_shared<ExtensionLogs>();
    auto path = dir / "ostrel.log";
    ASSERT_TRUE(logs->attach_file(path));
    auto channel = ostrel_log_channel(logs);
    log_channel_line(channel, "Cannot open smb://ann:s3cret@nas/share: timed out");
    log_memory_line(channel, "token in https://api.example/x?access_token=abc123");
    auto text = *base::read_file(path);
    EXPECT_NE(text.find("smb://ann:***@nas/share: timed out"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    for (const auto& entry : logs->entries()) {
        EXPECT_EQ(entry.text.find("s3cret"), std::string::npos) << entry.text;
        EXPECT_EQ(entry.text.find("abc123"), std::string::npos) << entry.text;
    }
}

// Lines are kept by source: each source that wrote or was registered has a text of its own
// lines, a source whose lines left the ring an empty one, and a source never seen none.
TEST(LogStore, SourcesKeepTheirOwnLines)
{
    auto logs = std::make_shared<ExtensionLogs>();
    auto memo = open_log_channel(logs, "memo", "Memo");
    log_channel_line(ostrel_log_channel(logs), "program line");
    log_channel_line(memo, "one\r\ntwo\n");
    logs->register_source("quiet");
    EXPECT_EQ(logs->sources(), (std::vector<std::string> { "memo", "ostrel", "quiet" }));
    auto memo_text = logs->source_text("memo");
    ASSERT_TRUE(memo_text);
    EXPECT_TRUE(std::regex_match(*memo_text, std::regex(R"(\d{2}:\d{2}:\d{2} \[Memo\] one\n\d{2}:\d{2}:\d{2} \[Memo\] two)"))) << *memo_text;
    EXPECT_EQ(logs->source_text("quiet"), std::string());
    EXPECT_FALSE(logs->source_text("never"));
    EXPECT_EQ(logs->revision(), 3u);
    EXPECT_NE(logs->all_text().find("[Ostrel] program line\n"), std::string::npos) << logs->all_text();

    for (std::size_t i = 0; i < log_ring_capacity; ++i)
        log_memory_line(ostrel_log_channel(logs), "filler");
    EXPECT_EQ(logs->source_text("memo"), std::string()) << "its lines left the ring; its folder stays";
}

// A log file that refuses a write is closed for good; the refusal is said once, in memory.
TEST(LogStore, AFullDiskClosesTheFileAndSaysSoOnce)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    auto logs = std::make_shared<ExtensionLogs>();
    ASSERT_TRUE(logs->attach_file("/dev/full"));
    auto channel = ostrel_log_channel(logs);
    log_channel_line(channel, "first");
    log_channel_line(channel, "second");
    EXPECT_FALSE(logs->has_file());
    std::size_t reports = 0;
    for (const auto& entry : logs->entries())
        reports += entry.text.starts_with("Could not write the Ostrel error log: ");
    EXPECT_EQ(reports, 1u);
    EXPECT_EQ(logs->entries().size(), 3u) << "both lines and the report stay in memory";
}
