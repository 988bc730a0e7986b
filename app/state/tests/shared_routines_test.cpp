/*
 * Checks small stateless helpers and two log-copying routines against literal inputs. Pipe bytes
 * pass through a copier into an ExtensionLogs, whose entries are then compared with the expected
 * lines. The copier runs either on the test's own thread, where it returns at end of input, or
 * detached, where the test polls for its result. The remaining tests call name, navigation, path
 * and watch-filter functions directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

#include "app/state/shared_routines.hpp"

using namespace app::state;

namespace {

std::vector<std::string> copy_through_pipe(const std::string& bytes)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // Writing happens on a second thread because a pipe has limited capacity: a large write blocks
    // until the copier on this thread drains it. Closing the write end gives the copier its end of
    // input.
    std::thread writer([&] {
        EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fds[1]);
    });
    auto logs = std::make_shared<ExtensionLogs>();
    copy_stderr_lines(open_log_channel(logs, "child", "child"), fds[0]);
    writer.join();
    ::close(fds[0]);
    std::vector<std::string> out;
    for (const auto& entry : logs->entries()) {
        EXPECT_EQ(entry.channel, "child");
        out.push_back(entry.text);
    }
    return out;
}

} // namespace

TEST(SharedRoutines, StderrLinesAreCutAndDecoded)
{
    auto lines = copy_through_pipe(std::string(5000, 'x') + "\nshort\n\xff tail");
    // Two newlines give three entries, so the last piece counts even without a newline of its own.
    ASSERT_EQ(lines.size(), 3u);
    // The ellipsis that marks a cut line comes on top of the limit and takes three bytes in UTF-8.
    EXPECT_LE(lines[0].size(), log_line_limit + std::string_view("…").size());
    EXPECT_EQ(lines[0].substr(0, 100), std::string(100, 'x'));
    EXPECT_EQ(lines[1], "short");
    // 0xff cannot occur in UTF-8, so it turns into U+FFFD, the three bytes ef bf bd.
    EXPECT_EQ(lines[2], "\xef\xbf\xbd tail");
    EXPECT_TRUE(copy_through_pipe("").empty());

    // The detached copier owns and closes the descriptor.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto logs = std::make_shared<ExtensionLogs>();
    log_child_stderr(logs, "VS Code commands", fds[0]);
    ASSERT_EQ(::write(fds[1], "hello\n", 6), 6);
    ::close(fds[1]);
    // The copier runs detached and cannot be joined, so poll for up to 200 × 10 ms, about two
    // seconds.
    for (int i = 0; i < 200 && logs->entries().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(logs->entries().size(), 1u);
    EXPECT_EQ(logs->entries()[0].channel, "VS Code commands");
}

TEST(SharedRoutines, NameReaders)
{
    EXPECT_EQ(*read_viewer_presentation_name("archive"), ViewerPresentation::Archive);
    auto capital = read_viewer_presentation_name("Hex");
    ASSERT_FALSE(capital);
    EXPECT_NE(
        capital.error().message().find(
            "unknown variant `Hex`, expected one of `auto`, `text`, `hex`, `dump`, `media`, `extension`, `archive`"),
        std::string::npos);

    auto decision = [](const char* text) { return read_runtime_decision(*base::json::parse_document(text)); };
    EXPECT_EQ(*decision(R"("allow")"), RuntimeDecision::Allow);
    EXPECT_EQ(*decision(R"({"keep":null})"), RuntimeDecision::Keep);
    // These are well-formed JSON, so the refusal comes from the decision reader: two keys, a
    // non-null value, an array, an unknown name.
    for (const char* bad : { R"({"keep":null,"ask":null})", R"({"keep":1})", R"(["ask"])", R"("never")" })
        EXPECT_FALSE(decision(bad)) << bad;
    EXPECT_NE(read_runtime_decision_name("Ask").error().message().find("expected one of `ask`, `allow`, `keep`"),
        std::string::npos);
}

TEST(SharedRoutines, NavigationContextMediaAndWatchFilter)
{
    const std::string page = "ostrel://0123456789abcdef0123456789abcdef/index.html";
    EXPECT_TRUE(webview_navigation_allowed(page, page));
    EXPECT_TRUE(webview_navigation_allowed(page, page + "?a=1#x"));
    EXPECT_TRUE(webview_navigation_allowed(page, page + "#top"));
    // Starting with the page address is not enough; only a query or a fragment may follow it.
    EXPECT_FALSE(webview_navigation_allowed(page, page + "/more"));
    EXPECT_FALSE(webview_navigation_allowed(page, "https://example.invalid/"));

    std::map<std::string, base::json::Value, std::less<>> context { { "a", 1 } };
    EXPECT_EQ(context_value_or_null(context, "a"), 1);
    EXPECT_TRUE(context_value_or_null(context, "b").is_null());

    EXPECT_EQ(image_format_for_path("/x/PHOTO.JPG"), ImageFormat::Jpeg);
    EXPECT_FALSE(image_format_for_path("/x/README"));
    EXPECT_FALSE(image_format_for_path("/x/a.\xff"));
    auto videos = [](const std::filesystem::path& p) { return p.extension() == ".mkv"; };
    EXPECT_TRUE(is_media_location("/x/a.mkv", videos));
    EXPECT_FALSE(is_media_location("/x/a.txt", videos));

    std::vector<std::uint64_t> sent;
    WatchEventFilter filter([&](std::uint64_t id) { sent.push_back(id); }, 7, "/w/a.zip", false);
    filter.on_event({ WatchEvent::Kind::Access, {}, false });
    filter.on_event({ WatchEvent::Kind::Other, { "/w/other.zip" }, false });
    EXPECT_TRUE(sent.empty());
    // The doubled slash still matches, so paths are not compared as raw strings. This event and
    // the error after it give one 7 between them.
    filter.on_event({ WatchEvent::Kind::Other, { "/w//a.zip" }, false });
    filter.on_error();
    EXPECT_EQ(sent, std::vector<std::uint64_t> { 7 });
}
