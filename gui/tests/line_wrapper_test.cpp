#include <gtest/gtest.h>

#include "gui/line_wrapper.hpp"

namespace {

using namespace gui;
using B = LineWrapper::Boundary;

class LineWrapperTest : public ::testing::Test {
protected:
    TextSystem text { FontSet::Pinned };
    // The monospace cell is about 7.83 px at 13 px, so widths below count in cells.
    LineWrapper wrapper { text, text.resolve_font({ .family = "DejaVu Sans Mono" }), px(13) };
    Pixels cells(float n) { return wrapper.width_of('a') * n; }
};

TEST_F(LineWrapperTest, BreaksAtWordsThenInsideLongWordsAndKeepsTheIndent)
{
    struct Case {
        const char* line;
        float width_cells;
        std::vector<size_t> boundaries;
        float indent_cells;
    } cases[] = {
        { "aaaa bbbb cccc", 9.5f, { 10 }, 0 }, // the space hangs past the edge
        { "aaaa bbbb cccc", 7.5f, { 5, 10 }, 0 },
        { "aaaa bbbb cccc", 20, {}, 0 },
        { "abcdefghijklmnop", 5.5f, { 5, 10, 15 }, 0 },
        { "    foo bar baz", 10.5f, { 8, 12 }, 4 },
        { "x = call(argument)", 12.5f, { 8 }, 0 },
        { "", 5, {}, 0 },
    };
    for (const auto& c : cases) {
        auto got = wrapper.wrap_line(c.line, cells(c.width_cells));
        std::vector<size_t> indices;
        for (const auto& b : got) {
            indices.push_back(b.index);
            EXPECT_NEAR(b.next_indent.value, cells(c.indent_cells).value, 0.01f) << c.line;
        }
        EXPECT_EQ(indices, c.boundaries) << c.line;
    }
}

TEST_F(LineWrapperTest, FixedWidthFragmentsAndMultibyteText)
{
    std::vector<LineWrapper::Fragment> fragments { LineWrapper::Fragment::from_text("abc "),
        LineWrapper::Fragment::element(cells(3), 2), LineWrapper::Fragment::from_text(" def") };
    // "abc " is 4 cells, the element 3: the element goes on the next line.
    auto got = wrapper.wrap_line(fragments, cells(6.5f));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().index, 4u);

    // "é" is two bytes: offsets stay byte offsets.
    auto accents = wrapper.wrap_line("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", cells(2.5f));
    EXPECT_EQ(accents, (std::vector<B> { { 4, {} } }));
}

} // namespace
