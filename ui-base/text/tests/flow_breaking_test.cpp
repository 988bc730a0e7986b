// Visual lines of a hard line: word wrapping, punctuation kept on the line before, wide
// elements, and progress when nothing fits.
#include <gtest/gtest.h>

#include "ui-base/text/flow_breaking.hpp"

using namespace ui_base::text;

namespace {

// A monospace flow: every byte is 10 px wide except "#", an element of 50 px. The wrapper
// wraps after the last space that fits, else before the first byte that does not fit (so
// a first byte wider than the line gives a fit of nothing, as a real wrapper may).
struct Mono {
    std::string text;
    static float w(char c) { return c == '#' ? 50.f : 10.f; }
    FlowMeasures measures() const
    {
        FlowMeasures m;
        m.wrap = [this](size_t from, size_t limit, float width) {
            float x = 0;
            size_t after_space = from;
            for (size_t i = from; i < limit; ++i) {
                x += w(text[i]);
                if (x > width)
                    return after_space > from ? after_space : i;
                if (text[i] == ' ')
                    after_space = i + 1;
            }
            return limit;
        };
        m.width = [this](size_t from, size_t to) {
            float x = 0;
            for (size_t i = from; i < to; ++i)
                x += w(text[i]);
            return x;
        };
        m.next_boundary = [](size_t at) { return at + 1; };
        return m;
    }
};

std::vector<std::string> lines(const std::string& text, float width)
{
    Mono mono { text };
    FlowText flow { mono.text, [](size_t at) { return at == 0; } };
    std::vector<std::string> out;
    for (auto [s, e] : break_hard_line(0, text.size(), width, mono.measures(), flow))
        out.push_back(text.substr(s, e - s));
    return out;
}

} // namespace

TEST(FlowBreaking, HardLinesBreakIntoVisualLines)
{
    struct Case {
        std::string text;
        float width;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        { "hello world foo", 60, { "hello ", "world ", "foo" } },
        { "hello world", 200, { "hello world" } },
        // Nothing fits: each line still takes one character.
        { "abc", 5, { "a", "b", "c" } },
        // A break before "." keeps the period and the space after it on the line before.
        { "abcd. ef", 40, { "abcd. ", "ef" } },
        { "abcd.x", 40, { "abcd", ".x" } },
        // An element wider than the line stands on a line of its own.
        { "ab#cd", 30, { "ab", "#", "cd" } },
        { "#", 10, { "#" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(lines(c.text, c.width), c.lines) << c.text << " at " << c.width;
}

TEST(FlowBreaking, BreakOpportunitiesFollowWordsAndIdeographs)
{
    EXPECT_EQ(break_opportunities("ab cd", 10), (std::vector<size_t> { 13 }));
    // Two ideographs in a row: a break may follow the second.
    EXPECT_EQ(break_opportunities("\xE4\xB8\xAD\xE6\x96\x87", 0), (std::vector<size_t> { 6 }));
    EXPECT_TRUE(break_opportunities(". x", 0).empty());
}
