// The line diff: minimal results against a reference LCS, the records of the usual edits, and
// the deadline's coarse but complete answer.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/line_diff.hpp"

namespace {

using text::LineDiffKind;
using text::LineDiffOp;
using Clock = std::chrono::steady_clock;

// The default deadline is worked out anew at each call, so every diff gets its own ten seconds.
std::vector<LineDiffOp> diff(std::string_view a, std::string_view b, Clock::time_point deadline = Clock::now() + std::chrono::seconds(10))
{
    return text::diff_lines(text::split_diff_lines(a), text::split_diff_lines(b), deadline);
}

std::vector<LineDiffOp> changes(std::string_view a, std::string_view b)
{
    auto ops = diff(a, b);
    std::erase_if(ops, [](const LineDiffOp& op) { return op.kind == LineDiffKind::Equal; });
    return ops;
}

TEST(LineDiff, SplitsAtLineFeedsKeepingTheLastLine)
{
    EXPECT_EQ(text::split_diff_lines(""), std::vector<std::string_view> { "" });
    EXPECT_EQ(text::split_diff_lines("a\n"), (std::vector<std::string_view> { "a", "" }));
    EXPECT_EQ(text::split_diff_lines("a\nb"), (std::vector<std::string_view> { "a", "b" }));
}

TEST(LineDiff, UsualEditsGiveTheirBlocks)
{
    struct Case {
        const char* what;
        std::string_view a, b;
        std::vector<LineDiffOp> expected;
    } cases[] = {
        { "same text", "a\nb\nc", "a\nb\nc", {} },
        { "append a line", "a\nb\nc", "a\nb\nc\nd", { { LineDiffKind::Insert, 3, 3, 3, 4 } } },
        { "delete the first line", "a\nb\nc", "b\nc", { { LineDiffKind::Delete, 0, 1, 0, 0 } } },
        { "replace the middle", "a\nb\nc", "a\nx\ny\nc", { { LineDiffKind::Replace, 1, 2, 1, 3 } } },
        { "two apart", "a\nb\nc\nd\ne", "a\nB\nc\nd\nE", { { LineDiffKind::Replace, 1, 2, 1, 2 }, { LineDiffKind::Replace, 4, 5, 4, 5 } } },
        { "everything from nothing", "", "x\ny", { { LineDiffKind::Replace, 0, 1, 0, 2 } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(changes(c.a, c.b), c.expected) << c.what;
}

// t[i][j] is the longest common subsequence of the lines from i in `a` and from j in `b`. Filling
// from the end means the three neighbours are ready, and the extra row and column stay 0 for an
// exhausted side.
std::size_t lcs(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b)
{
    std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;)
            t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
    return t[0][0];
}

// The operations rebuild the new lines from the old ones, and keep as many lines as a longest
// common subsequence does.
TEST(LineDiff, RandomTextsGetAMinimalCompleteDiff)
{
    // The fixed seed makes a failing round repeat on the next run.
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        auto make = [&] {
            std::string text;
            int lines = static_cast<int>(random() % 14);
            // Four different letters over at most 13 lines give many repeated lines, and so many
            // competing alignments.
            for (int i = 0; i < lines; ++i)
                text += std::string(1, static_cast<char>('a' + random() % 4)) + (i + 1 < lines ? "\n" : "");
            return text;
        };
        std::string a = make(), b = make();
        auto old_lines = text::split_diff_lines(a), new_lines = text::split_diff_lines(b);
        auto ops = text::diff_lines(old_lines, new_lines, Clock::now() + std::chrono::seconds(10));
        std::vector<std::string_view> rebuilt;
        std::size_t kept = 0, next_old = 0, next_new = 0;
        for (const LineDiffOp& op : ops) {
            // Each operation must begin where the last one ended on both sides, so no line is
            // skipped or covered twice.
            ASSERT_EQ(op.old_start, next_old);
            ASSERT_EQ(op.new_start, next_new);
            next_old = op.old_end;
            next_new = op.new_end;
            if (op.kind == LineDiffKind::Equal) {
                kept += op.old_end - op.old_start;
                for (std::size_t i = op.old_start; i < op.old_end; ++i)
                    rebuilt.push_back(old_lines[i]);
            } else {
                for (std::size_t j = op.new_start; j < op.new_end; ++j)
                    rebuilt.push_back(new_lines[j]);
            }
        }
        ASSERT_EQ(next_old, old_lines.size());
        ASSERT_EQ(rebuilt, new_lines) << a << " | " << b;
        ASSERT_EQ(kept, lcs(old_lines, new_lines)) << a << " | " << b;
    }
}

TEST(LineDiff, APassedDeadlineStillCoversEveryLine)
{
    std::string a = "same\n", b = "same\n";
    // As 7 and 2000 share no factor, `b` holds the same 2000 numbers in another order, so a full
    // diff would find lines to keep.
    for (int i = 0; i < 2000; ++i) {
        a += std::to_string(i) + "\n";
        b += std::to_string((i * 7 + 1) % 2000) + "\n";
    }
    // The deadline has passed before the diff starts. The last shared line is the empty one after
    // the final line feed.
    auto ops = diff(a, b, Clock::now() - std::chrono::seconds(1));
    ASSERT_EQ(ops.size(), 3u); // the shared first and last lines, one replacement between
    EXPECT_EQ(ops[1], (LineDiffOp { LineDiffKind::Replace, 1, 2001, 1, 2001 }));
}

} // namespace
