#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include "base/testing/temp_dir.hpp"
#include "search/cpu.hpp"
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

#if defined(__x86_64__)
// The vector search is chosen from the processor's own answer: it agrees with the compiler
// runtime's, which also checks that the system saves the wide registers.
TEST(Processor, Avx2IsWhatTheCompilerRuntimeFinds)
{
    __builtin_cpu_init();
    EXPECT_EQ(have_avx2(), __builtin_cpu_supports("avx2") != 0);
}
#endif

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

// Reads end wherever they fall: a file searched read by read reports exactly what a search
// of its whole text reports, with and without the literal prefilter, for lines that cross
// read boundaries at every offset and lines longer than several reads.
TEST(LineSearcher, FileSearchEqualsWholeTextSearch)
{
    base::testing::TempDir dir;
    std::string content;
    for (int i = 0; content.size() < 3 * 1024 * 1024; ++i) {
        content.append(static_cast<std::size_t>(i * 7919 % 301), i % 3 ? 'a' : 'b');
        content += i % 37 == 0 ? " needle_7(x)" : " hay_x(y)";
        if (i % 1500 == 0)
            content += std::string(200000 + i, 'c') + "needle_8(";
        content += '\n';
    }
    auto path = dir.write("many-reads.txt", content);
    for (const char* pattern : { "needle", "needle_\\d\\(", "\\w+_\\d+\\(", "x\\)$" }) {
        auto re = regex(pattern);
        LineSearcher searcher(re);
        std::vector<Hit> in_text;
        searcher.search_text(content, [&](std::uint64_t n, std::string_view line, MatchRange first) {
            in_text.push_back({ n, std::string(line), first.start });
            return LineStep::Continue;
        });
        EXPECT_GT(in_text.size(), 100u) << pattern;
        EXPECT_EQ(collect(searcher, path), in_text) << pattern;
    }
}

// Line numbers count every feed, also where feeds fill whole vector steps for longer than a
// byte counter holds, and where a run ends at any offset of a step.
TEST(LineSearcher, LineNumbersAfterDenseLineFeeds)
{
    base::testing::TempDir dir;
    const std::string rows[] = {
        std::string(70000, '\n'),
        std::string(255 * 64, '\n'),
        std::string(255 * 64 + 1, '\n'),
        [] {
            std::string text;
            for (int i = 0; i < 40000; ++i)
                text += i % 3 ? "a\n" : "\n";
            return text;
        }(),
        std::string(63, '\n') + "x" + std::string(100, '\n'),
    };
    auto re = regex("needle");
    int file = 0;
    for (const auto& before : rows) {
        std::string content = before + "needle\n" + std::string(321, '\n') + "needle";
        auto first = static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n')) + 1;
        std::vector<std::uint64_t> want = { first, first + 322 };
        LineSearcher searcher(re);
        std::vector<std::uint64_t> in_text;
        searcher.search_text(content, [&](std::uint64_t n, std::string_view, MatchRange) {
            in_text.push_back(n);
            return LineStep::Continue;
        });
        EXPECT_EQ(in_text, want) << before.size();
        std::vector<std::uint64_t> in_file;
        for (const auto& hit : collect(searcher, dir.write("dense" + std::to_string(file++), content)))
            in_file.push_back(hit.line);
        EXPECT_EQ(in_file, want) << before.size();
    }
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

TEST(LineSearcher, MatchLimitOnOneLineSkipsOnlyThatLine)
{
    base::testing::TempDir dir;
    std::string text = std::string(30, 'a') + "b\naaaa\nzz aaa\n";
    auto path = dir.write("limit.txt", text);
    auto re = regex("(a+)+$");
    LineSearcher searcher(re);
    SearchSummary summary;
    auto hits = collect(searcher, path, &summary);
    std::vector<Hit> want = { { 2, "aaaa\n", 0 }, { 3, "zz aaa\n", 3 } };
    EXPECT_EQ(hits, want);
    EXPECT_EQ(summary.limit_lines, 1u);
    auto in_text = searcher.search_text(text, [](std::uint64_t, std::string_view, MatchRange) { return LineStep::Continue; });
    EXPECT_EQ(in_text.limit_lines, 1u);
}

TEST(LineSearcher, EmptyMatchesReportNoLineAfterTheLast)
{
    base::testing::TempDir dir;
    struct Row {
        const char* pattern;
        std::string content;
        std::vector<std::uint64_t> lines;
    };
    const Row rows[] = {
        { "^", "a\nb\n", { 1, 2 } },
        { "^$", "a\n\nb\n", { 2 } },
        { "x*", "a\nb", { 1, 2 } },
        { "x*", "", {} },
        { "^", "\n", { 1 } },
    };
    for (const auto& row : rows) {
        auto path = dir.write("empty.txt", row.content);
        auto re = regex(row.pattern);
        LineSearcher searcher(re);
        std::vector<std::uint64_t> from_file, from_text;
        for (const auto& hit : collect(searcher, path))
            from_file.push_back(hit.line);
        searcher.search_text(row.content, [&](std::uint64_t n, std::string_view, MatchRange) {
            from_text.push_back(n);
            return LineStep::Continue;
        });
        EXPECT_EQ(from_file, row.lines) << row.pattern << " in " << row.content;
        EXPECT_EQ(from_text, row.lines) << row.pattern << " in " << row.content;
    }
}

TEST(LineSearcher, BinaryDecisionIsTheSameWhateverCameBefore)
{
    base::testing::TempDir dir;
    // A match early, a NUL past the first 64 KiB: its line and those after are not searched.
    std::string late_nul = "needle 1\n" + std::string(100000, 'h') + "\nneedle 3\n" + std::string("x\0y", 3)
                           + " needle\nneedle 5\n";
    auto late = dir.write("late_nul", late_nul);
    // A NUL inside the first 64 KiB after a match: binary, nothing reported.
    std::string early_nul = "needle 1\n" + std::string(30000, 'h') + std::string("\n\0\n", 3);
    auto early = dir.write("early_nul", early_nul);
    // A long line first grows the read buffer of a reused searcher.
    auto long_line = dir.write("long", std::string(3 * 1024 * 1024, 'l') + "\n");
    auto re = regex("needle");
    for (bool reused : { false, true }) {
        LineSearcher searcher(re);
        if (reused)
            collect(searcher, long_line);
        SearchSummary summary;
        auto hits = collect(searcher, late, &summary);
        EXPECT_TRUE(summary.binary);
        ASSERT_EQ(hits.size(), 2u) << reused;
        EXPECT_EQ(hits[0].line, 1u);
        EXPECT_EQ(hits[1].line, 3u);
        EXPECT_TRUE(collect(searcher, early, &summary).empty()) << reused;
        EXPECT_TRUE(summary.binary);
    }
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

TEST(Regex, LiteralSearchFindsWhatThePatternFinds)
{
    struct Row {
        const char* text;
        std::string subject;
        RegexCase case_mode;
    };
    const Row rows[] = {
        { "PTHREAD_MUTEX", "x\npthread_mutex y\nPTHREAD_MUTEX\n", RegexCase::Insensitive },
        { "PTHREAD_MUTEX", "x\npthread_mutex y\nPTHREAD_MUTEX\n", RegexCase::Sensitive },
        { "zig", "ZIG\nzag zig", RegexCase::Sensitive },
        { "kit", "\u212Ait\nkit", RegexCase::Insensitive }, // the Kelvin sign folds to k
        { "ask", "A\u017Fk", RegexCase::Insensitive },       // and the long s to s
        { "stra\u00DFe", "STRA\u00DFE", RegexCase::Insensitive },
        { "a.b", "axb\na.b", RegexCase::Sensitive },
        { "none", "nothing here\n", RegexCase::Insensitive },
        { "x y", std::string(5000, 'x') + "\nx y", RegexCase::Sensitive },
    };
    for (const auto& row : rows) {
        RegexOptions options { row.case_mode, RegexText::Utf, true };
        auto plain = *Regex::compile(Regex::escape(row.text), options);
        auto fast = *Regex::literal(row.text, options);
        for (std::size_t from = 0; from <= row.subject.size(); from += 3) {
            auto want = plain.find(row.subject, from);
            auto got = fast.find(row.subject, from);
            ASSERT_EQ(want.has_value(), got.has_value()) << row.text << " from " << from;
            if (want) {
                EXPECT_EQ(want->start, got->start) << row.text << " from " << from;
                EXPECT_EQ(want->end, got->end) << row.text << " from " << from;
            }
        }
    }
}

// The ASCII form of a pattern finds on ASCII text exactly what its Unicode form finds, at
// every start offset; patterns where the two could differ have no ASCII form.
TEST(Regex, AsciiFormMatchesAsTheUnicodeFormOnAsciiText)
{
    struct Row {
        const char* pattern;
        RegexCase case_mode;
    };
    const Row rows[] = {
        { "\\w+_\\d+\\(", RegexCase::Sensitive },
        { "fprintf\\s*\\(\\s*stderr", RegexCase::Sensitive },
        { "\\w+_init\\s*\\(", RegexCase::Insensitive },
        { "\\bint\\b", RegexCase::Sensitive },
        { "\\W\\D\\S+", RegexCase::Sensitive },
        { "(?<=\\s)\\S+\\B", RegexCase::Insensitive },
        { "K\\w*s\\b", RegexCase::Insensitive },
    };
    const std::string subject = "int x_12(a);\tfprintf ( stderr, \"%d\\n\", 7);\n  KEYS table_INIT (k) "
                                "\v9 print_int(int_3)\nks, Kiss_0( \x7f\x01 end";
    for (const auto& row : rows) {
        auto re = *Regex::compile(row.pattern, { row.case_mode, RegexText::Utf, true });
        ASSERT_TRUE(re.has_ascii_form()) << row.pattern;
        std::size_t found = 0;
        for (std::size_t from = 0; from <= subject.size(); ++from) {
            auto unicode = *re.try_find(subject, from, false);
            auto ascii = *re.try_find(subject, from, true);
            ASSERT_EQ(unicode.has_value(), ascii.has_value()) << row.pattern << " from " << from;
            if (unicode) {
                ++found;
                EXPECT_EQ(unicode->start, ascii->start) << row.pattern << " from " << from;
                EXPECT_EQ(unicode->end, ascii->end) << row.pattern << " from " << from;
            }
        }
        EXPECT_GT(found, 0u) << row.pattern;
    }
    for (const char* pattern : { "needle", "[[:alpha:]]+\\d", "(*UCP)\\w+", "caf\u00E9\\w", "(?C)\\w+" })
        EXPECT_FALSE(Regex::compile(pattern, { RegexCase::Sensitive, RegexText::Utf, true })->has_ascii_form())
            << pattern;
}

// Lines with other than ASCII keep Unicode classes, both where a whole read is searched at
// once and where only the lines holding a literal are: a file whose first reads are ASCII and
// whose later lines are not reports what each line searched alone by the Unicode form reports.
TEST(LineSearcher, NonAsciiLinesKeepUnicodeClasses)
{
    base::testing::TempDir dir;
    std::string content;
    for (int i = 0; content.size() < 200 * 1024; ++i)
        content += i % 50 == 0 ? "a1 x_2( fprintf (stderr\n" : "plain line " + std::to_string(i) + "\n";
    for (int i = 0; i < 300; ++i)
        content += i % 2 ? "\u00E91 caf\u00E9_2( fprintf\u00A0(stderr\n" : "x \u00E9 y_3(\n";
    auto path = dir.write("mixed.txt", content);
    for (const char* pattern : { "\\b\\w\\d\\b", "\\w+_\\d+\\(", "fprintf\\s*\\(\\s*stderr" }) {
        auto re = regex(pattern);
        ASSERT_TRUE(re.has_ascii_form()) << pattern;
        std::vector<Hit> want;
        std::uint64_t number = 0;
        for (std::size_t at = 0; at < content.size();) {
            std::size_t end = content.find('\n', at);
            std::string_view body(content.data() + at, end - at);
            ++number;
            if (auto m = *re.try_find(body))
                want.push_back({ number, std::string(body) + "\n", m->start });
            at = end + 1;
        }
        EXPECT_GT(want.size(), 350u) << pattern;
        LineSearcher searcher(re);
        EXPECT_EQ(collect(searcher, path), want) << pattern;
    }
}

// A pattern that turns UTF on itself, without taking invalid UTF, still has its subject
// checked: invalid UTF-8 is an error, not a match run over it.
TEST(Regex, PatternThatSetsUtfItselfRejectsInvalidSubjects)
{
    auto re = *Regex::compile("(*UTF)a.", { RegexCase::Sensitive, RegexText::Bytes });
    auto valid = re.try_find("xa\u00E9");
    ASSERT_TRUE(valid && *valid);
    EXPECT_EQ((*valid)->start, 1u);
    EXPECT_EQ((*valid)->end, 4u);
    EXPECT_FALSE(re.try_find("xa\xff\xfe"));
}

// A NUL past the first reads, at every offset of a vector step: the lines before its line
// are reported with their numbers, counted as the reads went, and nothing from its line on.
TEST(LineSearcher, LateNulAtAnyOffsetKeepsTheLinesBefore)
{
    base::testing::TempDir dir;
    std::string lines;
    for (int i = 0; i < 30000; ++i)
        lines += "needle\n";
    auto re = regex("needle");
    LineSearcher searcher(re);
    for (std::size_t at = 150000; at < 150000 + 70; ++at) {
        std::string content = lines;
        content[at] = '\0';
        SearchSummary summary;
        auto hits = collect(searcher, dir.write("late", content), &summary);
        EXPECT_TRUE(summary.binary);
        auto before = static_cast<std::uint64_t>(at / 7); // the lines that end before the NUL's
        ASSERT_EQ(hits.size(), before) << at;
        EXPECT_EQ(hits.back().line, before) << at;
    }
}
