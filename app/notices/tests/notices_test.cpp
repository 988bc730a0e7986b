// Notices: the 400-byte rule, de-duplication while queued, and the log line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/notices/notices.hpp"

namespace {

using app::notices::build_error_notice;
using app::notices::Notice;
using app::notices::NoticeBoard;

base::Error chain(std::string outer, std::string cause) { return base::Error(std::move(cause)).context(std::move(outer)); }

TEST(ErrorNotice, ShowsTheWholeChainUpTo400BytesOnOneLine)
{
    struct Case {
        base::Error error;
        std::string text;
    };
    std::string outer = "Could not copy";
    std::string fits(400 - outer.size() - 2, 'x');
    std::string too_long(401 - outer.size() - 2, 'x');
    std::vector<Case> cases {
        { chain("A", "B"), "A: B" },
        { chain(outer, fits), outer + ": " + fits },
        { chain(outer, too_long), outer },
        { chain(outer, "line one\nline two"), outer },
    };
    for (const Case& c : cases) {
        auto built = build_error_notice("Title", c.error);
        EXPECT_EQ(built.notice.title, "Title");
        EXPECT_EQ(built.notice.text, c.text);
        EXPECT_EQ(built.long_form, c.error.chain());
    }
}

TEST(NoticeBoard, LogsEveryReportAndQueuesEqualNoticesOnce)
{
    std::vector<std::string> log;
    NoticeBoard board([&](std::string_view line) { log.emplace_back(line); });
    board.set_status_text("Operation completed");
    board.show_error("Could Not List Folder", chain("Outer", std::string(500, 'y')));
    EXPECT_EQ(board.status_text(), "");
    board.show_error_string("M");
    board.show_error_string("M");
    ASSERT_EQ(board.queue().size(), 2u);
    EXPECT_EQ(board.queue()[0], (Notice { "Could Not List Folder", "Outer" }));
    EXPECT_EQ(board.queue()[1], (Notice { "Error", "M" }));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "Outer: " + std::string(500, 'y'));
    EXPECT_EQ(log[1], "M");
}

TEST(NoticeBoard, ShownNoticesStayQueuedUntilDismissed)
{
    NoticeBoard board;
    board.show_error_string("first");
    EXPECT_EQ(board.take_unshown().size(), 1u);
    board.show_error_string("first"); // still on screen: not again
    board.show_error_string("second");
    auto fresh = board.take_unshown();
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].text, "second");
    board.dismiss({ "Error", "first" });
    EXPECT_EQ(board.queue().size(), 1u);
    EXPECT_TRUE(board.take_unshown().empty());
    board.show_error_string("first");
    EXPECT_EQ(board.take_unshown().size(), 1u);
}

// A card is logged like a notice but never joins the queue the window holds until its OK.
TEST(NoticeBoard, CardsAreLoggedAndHandedOnOnceWithoutHoldingTheWindow)
{
    std::vector<std::string> log;
    NoticeBoard board([&](std::string_view line) { log.emplace_back(line); });
    board.set_status_text("Searching…");
    board.show_error_card("Find References", base::Error("Document changed. Run the command again."));
    board.show_error_card("Find References", base::Error("Document changed. Run the command again."));
    EXPECT_TRUE(board.queue().empty());
    EXPECT_TRUE(board.take_unshown().empty());
    EXPECT_EQ(board.status_text(), "");
    EXPECT_EQ(log.size(), 2u);
    auto cards = board.take_cards();
    ASSERT_EQ(cards.size(), 1u) << "the same card waiting once";
    EXPECT_EQ(cards[0], (Notice { "Find References", "Document changed. Run the command again." }));
    EXPECT_TRUE(board.take_cards().empty());
}

} // namespace

TEST(NoticeBoard, ConnectionErrorsNeverShowOrLogTheirSecrets)
{
    std::vector<std::string> log;
    NoticeBoard board([&](std::string_view line) { log.emplace_back(line); });
    board.show_error("Could Not Connect",
                     chain("Cannot open ftp://bob:hunter2@files.example/docs", "Login incorrect"));
    board.show_error_string("GET https://b.s3.example/k?X-Amz-Signature=deadbeef failed");
    board.log_line("retrying webdav://me:pw1@dav.example/");
    ASSERT_EQ(board.queue().size(), 2u);
    EXPECT_EQ(board.queue()[0].text, "Cannot open ftp://bob:***@files.example/docs: Login incorrect");
    EXPECT_EQ(board.queue()[1].text, "GET https://b.s3.example/k?X-Amz-Signature=*** failed");
    for (const std::string& line : log)
        for (const char* secret : { "hunter2", "deadbeef", "pw1" })
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    EXPECT_EQ(log.size(), 3u);
}
