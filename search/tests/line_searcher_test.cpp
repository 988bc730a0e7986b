#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "base/testing/temp_dir.hpp"
#include "search/line_searcher.hpp"

using namespace search;

namespace {

struct Hit {
    std::uint64_t line;
    std::string text;
    std::size_t start;
    bool operator==(const Hit&) const = default;
};

std::vector<Hit> collect(LineSearcher& searcher, const std::string& path, SearchSummary* summary = nullptr)
{
    std::vector<Hit> hits;
    auto result = searcher.search_file(path, [&](std::uint64_t n, std::string_view line, MatchRange first) {
        hits.push_back({ n, std::string(line), first.start });
        return LineStep::Continue;
    });
    EXPECT_TRUE(result);
    if (summary && result)
        *summary = *result;
    return hits;
}

Regex regex(const std::string& pattern, RegexCase c = RegexCase::Sensitive)
{
    return std::move(*Regex::compile(pattern, { c, RegexText::Utf, true }));
}

} // namespace

TEST(LineSearcher, ReportsLineNumbersAndFirstMatch)
{
    base::testing::TempDir dir;
    auto path = dir.write("a.txt", "alpha\nbeta gamma\n\nGamma ray\nlast gamma");
    auto re = regex("gamma", RegexCase::Insensitive);
    LineSearcher searcher(re);
    auto hits = collect(searcher, path);
    std::vector<Hit> want = { { 2, "beta gamma\n", 5 }, { 4, "Gamma ray\n", 0 }, { 5, "last gamma", 5 } };
    EXPECT_EQ(hits, want);
}

TEST(LineSearcher, LinesAcrossBufferBoundariesAndLongLines)
{
    base::testing::TempDir dir;
    std::string content;
    for (int i = 0; i < 50000; ++i)
        content += (i % 9973 == 0 ? "needle here " : "hay hay hay ") + std::to_string(i) + "\n";
    content += std::string(600000, 'x') + "needle" + "\n"; // a line longer than one read
    auto path = dir.write("big.txt", content);
    auto re = regex("needle");
    LineSearcher searcher(re);
    auto hits = collect(searcher, path);
    ASSERT_EQ(hits.size(), 7u);
    EXPECT_EQ(hits[0].line, 1u);
    EXPECT_EQ(hits[1].line, 9974u);
    EXPECT_EQ(hits.back().line, 50001u);
    EXPECT_EQ(hits.back().start, 600000u);
}

TEST(LineSearcher, BinaryContentStops)
{
    base::testing::TempDir dir;
    auto path = dir.write("bin", std::string("needle\0needle\n", 14));
    auto re = regex("needle");
    LineSearcher searcher(re);
    SearchSummary summary;
    auto hits = collect(searcher, path, &summary);
    EXPECT_TRUE(summary.binary);
    EXPECT_TRUE(hits.empty());
}

TEST(LineSearcher, MatchesNeverSpanLines)
{
    auto re = regex("a\\s+b");
    LineSearcher searcher(re);
    std::vector<Hit> hits;
    searcher.search_text("xa\nb\na  b\n", [&](std::uint64_t n, std::string_view line, MatchRange first) {
        hits.push_back({ n, std::string(line), first.start });
        return LineStep::Continue;
    });
    std::vector<Hit> want = { { 3, "a  b\n", 0 } };
    EXPECT_EQ(hits, want);
}

TEST(LineSearcher, StopsWhenAsked)
{
    auto re = regex("x");
    LineSearcher searcher(re);
    int calls = 0;
    auto summary = searcher.search_text("x\nx\nx\n", [&](std::uint64_t, std::string_view, MatchRange) {
        ++calls;
        return calls == 2 ? LineStep::Stop : LineStep::Continue;
    });
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(calls, 2);
}

TEST(LineSearcher, OverlongLineIsAnError)
{
    base::testing::TempDir dir;
    auto path = dir.write("long", std::string(300000, 'y'));
    auto re = regex("z");
    LineSearcher searcher(re, 256 * 1024);
    auto result = searcher.search_file(path, [](std::uint64_t, std::string_view, MatchRange) { return LineStep::Continue; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "A line is longer than 262144 bytes");
}
