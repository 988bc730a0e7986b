#include <gtest/gtest.h>

#include "remote/ftp/listing.hpp"

namespace {

using remote_ftp::parse_list;
using remote_ftp::parse_list_line;

// 2026-12-28 15:10:00 UTC.
constexpr std::int64_t now = 1'798'470'600;

TEST(FtpListing, UnixLinesGiveNameKindSizeAndTime)
{
    struct Case {
        const char* line;
        const char* name;
        bool is_dir;
        std::uint64_t size;
        std::int64_t modified;
    };
    const Case cases[] = {
        // This year's time, to the minute.
        { "-rw-r--r--    1 102      105        300000 Dec 28 15:04 a.bin", "a.bin", false, 300000, 1'798'470'240'000 },
        // A folder's size is no size of its contents.
        { "drwxrwxrwx    2 0        0            4096 Jan 02  2025 sub dir", "sub dir", true, 0, 1'735'776'000'000 },
        // A date ahead of now without a year is last year's.
        { "-rw-r--r--    1 ftp      ftp             5 Dec 30 10:00 late", "late", false, 5, 1'767'088'800'000 },
        // Blanks inside and at the end of a name stay; a link is named without its target.
        { "-rw-r--r--    1 u        g               1 Jun 10  2025   two  lead ", "  two  lead ", false, 1, 1'749'513'600'000 },
        { "lrwxrwxrwx    1 u        g               7 Jun 10  2025 link -> target", "link", false, 7, 1'749'513'600'000 },
        { "-rw-r--r--    1 u        g               1 Jun 10  2025 crlf\r", "crlf", false, 1, 1'749'513'600'000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto entry = parse_list_line(c.line, now);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->name, c.name);
        EXPECT_EQ(entry->is_dir, c.is_dir);
        EXPECT_EQ(entry->size, c.size);
        EXPECT_EQ(entry->modified, c.modified);
    }
}

TEST(FtpListing, LinesThatAreNoEntryAreLeftOut)
{
    auto entries = parse_list("total 8\r\n"
                              "drwxr-xr-x    2 0 0 4096 Dec 28 15:04 .\r\n"
                              "drwxr-xr-x    2 0 0 4096 Dec 28 15:04 ..\r\n"
                              "-rw-r--r--    1 0 0 12 Feb 30 15:04 bad-day\r\n"
                              "-rw-r--r--    1 0 0 xx Dec 28 15:04 bad-size\r\n"
                              "-rw-r--r--    1 0 0 12 Dec 28 15:04 kept\r\n"
                              "garbage\r\n",
                              now);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "kept");
}

} // namespace
