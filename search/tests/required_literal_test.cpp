/*
 * Checks the literal prefilter by comparing its results with slower ways to the same answer. A
 * table of patterns is searched twice over the fixture, once as compiled and once in a form that
 * gets no prefilter, and hits_of turns both searches into lists that must be equal. A second table
 * sets LiteralFinder::find against std::string::find. The last test lets eight threads search one
 * shared Regex and compares their lists with one made beforehand on a single thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <thread>

#include "search/line_searcher.hpp"
#include "search/required_literal.hpp"

using namespace search;

namespace {

struct Hit {
    std::uint64_t line;
    std::size_t start, end;
    bool operator==(const Hit&) const = default;
};

// Builds a new LineSearcher on each call, so threads that call it together share the Regex and the
// text but no searcher.
std::vector<Hit> hits_of(const Regex& regex, std::string_view text)
{
    std::vector<Hit> hits;
    LineSearcher(regex).search_text(text, [&](std::uint64_t n, std::string_view, MatchRange first) {
        hits.push_back({ n, first.start, first.end });
        return LineStep::Continue;
    });
    return hits;
}

// Lines that a prefilter reading the pattern wrongly would drop.
const std::string fixture = "plain text without anything\n"
                            "bar alone\n"
                            "foobar together\n"
                            "xfooy and xbary\n"
                            "cat dog\n"
                            "a table_init (x);\n"
                            "b queue_init\n"
                            "(y);\n"
                            "c stream_INIT(z)\n"
                            "HELLO World\n"
                            "\u212Aelvin and kelvin\n"
                            "\u017Ftop sign\n"
                            "caf\u00E9 cr\u00E8me CAF\u00C9\n"
                            "abcabcabc\n"
                            "color colour\n"
                            "  indented foo\n"
                            "foo at start\r\n"
                            "line with x foo\n"
                            "\tfoo after a tab\n"
                            "entry_2(next);\n"
                            "(x_1 (y) z_2\n"
                            "e xfooy, ezfooq, e zfoo\n"
                            "e XFoo\n"
                            "A  bXyZ\n"
                            "a_b  Q, x_y\tq\n"
                            "tail foo";

} // namespace

TEST(RequiredLiteral, PrefilteredLinesAreThoseThatPcre2AloneFinds)
{
    struct Row {
        const char* pattern;
        RegexCase case_mode;
        const char* literal; // "" when the lines cannot be searched one by one
        // What the line searcher scans for, when not `literal`: one common byte is left out
        // for another literal the pattern requires.
        const char* scanned = nullptr;
    };
    // The literal must occur in whatever the pattern can match. In "x(foo|fob)" the branches share
    // the beginning "fo", giving "xfo"; in "(cat|cut) (dog|dig)" the shared end "t", the space and
    // the shared beginning "d" join to "t d". Ignoring case, "kelvin" loses its k and "stop" its
    // s, because U+212A and U+017F fold to those letters but have other bytes; the fixture has a
    // line with each sign.
    const Row rows[] = {
        { "foobar", RegexCase::Sensitive, "foobar" },
        { "(foo)?bar", RegexCase::Sensitive, "bar" },
        { "(?:foo)*bar", RegexCase::Sensitive, "bar" },
        { "foo|bar", RegexCase::Sensitive, "" },
        { "x(foo|bar)y", RegexCase::Sensitive, "x" },
        { "x(foo|fob)", RegexCase::Sensitive, "xfo" },
        { "(cat|cut) (dog|dig)", RegexCase::Sensitive, "t d" },
        { "\\w+_init\\s*\\(", RegexCase::Sensitive, "_init" },
        { "\\w+_init\\s*\\(", RegexCase::Insensitive, "_init" },
        { "(?i)hello world", RegexCase::Sensitive, "hello world" },
        { "HELLO (?i:world)", RegexCase::Sensitive, "HELLO world" },
        { "hello(?-i) World", RegexCase::Insensitive, "hello World" },
        { "kelvin", RegexCase::Insensitive, "elvin" },
        { "stop", RegexCase::Insensitive, "top" },
        { "caf\u00E9", RegexCase::Sensitive, "caf\u00E9" },
        { "caf\u00E9", RegexCase::Insensitive, "caf" },
        { "(abc){3}", RegexCase::Sensitive, "abcabcabc" },
        { "(abc){2,}", RegexCase::Sensitive, "abc" },
        { "colou?r", RegexCase::Sensitive, "colo" },
        { "^foo", RegexCase::Sensitive, "foo" },
        { "foo$", RegexCase::Sensitive, "foo" },
        { "\\bfoo\\b", RegexCase::Sensitive, "foo" },
        { "\\tfoo", RegexCase::Sensitive, "\tfoo" },
        { "x\\s+foo", RegexCase::Sensitive, "foo" },
        { "queue_init\\n\\(y", RegexCase::Sensitive, "queue_init" },
        { "foo.*\\r", RegexCase::Sensitive, "foo" },
        { "[fo]oo|b[a]r", RegexCase::Sensitive, "" },
        { "a[]x]?(?#note)b", RegexCase::Sensitive, "a", "b" },
        { "\\w+_\\d+\\(", RegexCase::Sensitive, "_", "(" },
        { "\\w+_\\d+\\(", RegexCase::Insensitive, "_", "(" },
        { "e (xfooy|zfooq)|ezfooq", RegexCase::Sensitive, "e", "foo" },
        { "(?i)_\\w*\\s+Q", RegexCase::Sensitive, "_", "q" },
        { "(?i)a\\s+bxyz", RegexCase::Sensitive, "bxyz" },
        { "(?<n>foo)\\k<n>?bar", RegexCase::Sensitive, "foo" },
        // Around a line, in the subject, or atomic: the prefilter must stay out of the way.
        { "(?<=\\s)foo", RegexCase::Sensitive, "" },
        { "foo(?=\\n)", RegexCase::Sensitive, "" },
        { "(?<!x)bar", RegexCase::Sensitive, "" },
        { "foo(?!bar)", RegexCase::Sensitive, "" },
        { "\\Afoo", RegexCase::Sensitive, "" },
        { "foo\\z", RegexCase::Sensitive, "" },
        { "(?>foo\\s*)$", RegexCase::Sensitive, "" },
        { "foo\\s*+$", RegexCase::Sensitive, "" },
        { "foo\\Kbar", RegexCase::Sensitive, "" },
        { "(?-m)foo$", RegexCase::Sensitive, "" },
        // Syntax the parser does not read: no literal at all.
        { "(*COMMIT)foo", RegexCase::Sensitive, "" },
        { "(?x) f o o", RegexCase::Sensitive, "" },
        { "\\Qfoo\\E", RegexCase::Sensitive, "" },
        { "(foo)(?1)", RegexCase::Sensitive, "" },
    };
    for (const auto& row : rows) {
        RegexOptions options { row.case_mode, RegexText::Utf, true };
        auto literal = required_literal(row.pattern, options);
        // A literal without line_by_line counts as none here, and such rows expect "". The left
        // operand keeps a missing literal from being dereferenced.
        bool prefiltered = literal && literal->line_by_line;
        EXPECT_EQ(prefiltered ? literal->text : "", row.literal) << row.pattern;
        auto fast = *Regex::compile(row.pattern, options);
        // A finder must scan for `scanned` where the row gives one, else for `literal`. Having no
        // finder passes too if the row has no line-by-line literal or one of a single byte: for
        // "a", literal[1] is the terminating zero.
        if (const LiteralFinder* finder = fast.line_prefilter())
            EXPECT_EQ(finder->literal().text, row.scanned ? row.scanned : row.literal) << row.pattern;
        else
            EXPECT_TRUE(!prefiltered || row.literal[1] == '\0') << row.pattern; // only a common byte is left out
        // The same pattern behind a callout, which the prefilter does not read: PCRE2 alone.
        auto plain = *Regex::compile(std::string("(?C)(?:") + row.pattern + ")", options);
        // With a prefilter on both sides, both could drop the same line and the comparison below
        // would prove nothing. The group around the pattern keeps alternations whole; without it
        // the callout in "foo|bar" would belong to the first branch alone.
        ASSERT_EQ(plain.line_prefilter(), nullptr);
        EXPECT_EQ(hits_of(fast, fixture), hits_of(plain, fixture)) << row.pattern;
    }
}

TEST(RequiredLiteral, FinderFindsEveryOccurrenceUpToTheLastByte)
{
    struct Row {
        std::string literal;
        bool fold;
        std::string text;
    };
    std::string long_text;
    // Chunks of six bytes, 1200 in total: "Needle" at i = 0, 37, 74, 111, 148 and 185, "eedle " at
    // the other multiples of five, "needlx" elsewhere. With case respected, "needle" first occurs
    // in the copy appended at offset 1200, after many near misses.
    for (int i = 0; i < 200; ++i)
        long_text += i % 37 == 0 ? "Needle" : (i % 5 ? "needlx" : "eedle ");
    // Several hits end on the last byte: 31 times "a" and then "B" hold "ab" at offset 30 and
    // nowhere else. A literal longer than the text must give npos.
    const Row rows[] = {
        { "needle", false, long_text + "needle" },
        { "needle", true, long_text + "NEEDLE" },
        { "_init", false, "a_ini_init_init" + std::string(40, '_') + "x_init" },
        { "ab", true, std::string(31, 'a') + "B" },
        { "z", false, std::string(100, 'y') + "z" },
        { "Q", true, std::string(17, 'x') + "q" },
        { "caf\u00E9", false, "caf caf\u00C9 caf\u00E9" },
        { "long literal", false, "long" },
        // Repeated bytes: the pair scanned is two different ones, or the same where all are.
        { "fprintf", false, "offset flags ff fprint f_printf" + std::string(40, ' ') + "fprintf" },
        { "FpF", true, "fff pf fPp ffpf FPF" },
        { "aaa", true, std::string(33, 'a') + "A" },
    };
    for (const auto& row : rows) {
        LiteralFinder finder(RequiredLiteral { row.literal, row.fold, true });
        // The copies are lowered byte for byte, so their offsets are also offsets in row.text. The
        // finder gets the unchanged strings, capitals in the literal included ("Q", "FpF"). The
        // cast is needed because tolower is undefined for negative values other than EOF.
        std::string haystack = row.text, needle = row.literal;
        if (row.fold) {
            for (auto& c : haystack)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (auto& c : needle)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // Every start offset, so that the vector loop and the byte-wise tail both end on a hit.
        for (std::size_t from = 0; from <= row.text.size() + 1; ++from)
            ASSERT_EQ(
                finder.find(row.text, from), from > haystack.size() ? std::string::npos : haystack.find(needle, from))
                << row.literal << " from " << from;
    }
}

TEST(Regex, ConcurrentSearchesOnOnePatternAgree)
{
    auto regex = *Regex::compile("(\\w+)_init\\s*\\(", { RegexCase::Sensitive, RegexText::Utf, true });
    std::string text;
    // The multiples of seven below 2000 run from 0 to 1995: 286 lines such as "x0_init (".
    // Asserting that count keeps the threads from agreeing on an empty list.
    for (int i = 0; i < 2000; ++i)
        text += i % 7 ? "nothing here at all\n" : "x" + std::to_string(i) + "_init (\n";
    auto want = hits_of(regex, text);
    ASSERT_EQ(want.size(), 286u);
    std::vector<std::thread> threads;
    std::atomic<int> agreeing { 0 };
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // After a first mismatch `&&` skips the remaining searches and the thread adds 0 to
            // the counter, so a sum of 8 means that 20 rounds matched in eight threads.
            bool same = true;
            for (int round = 0; round < 20; ++round)
                same = same && hits_of(regex, text) == want;
            agreeing += same;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(agreeing.load(), 8);
}
