// How the text view splits its source into paragraphs, headings and fenced code.
#include "ui-base/text/text_view.hpp"

#include <gtest/gtest.h>

namespace ui_base::text {
namespace {

using K = TextBlock::Kind;

TEST(TextView, SplitsParagraphsHeadingsAndFences)
{
    struct Case {
        std::string source;
        std::vector<TextBlock> blocks;
    };
    // A lone line break joins lines with a space, while an empty line ends the paragraph. Seven
    // hashes or a missing space make no heading, so both lines of that row merge into one
    // paragraph. A fence keeps its empty line, and an unclosed one runs to the end without the
    // final line break.
    const Case cases[] = {
        { "", {} },
        { "one\ntwo\n\nthree", { { K::Paragraph, 0, "one two", "" }, { K::Paragraph, 0, "three", "" } } },
        { "# Title\ntext\n#### Four",
            { { K::Heading, 1, "Title", "" }, { K::Paragraph, 0, "text", "" }, { K::Heading, 4, "Four", "" } } },
        { "#nospace\n####### seven", { { K::Paragraph, 0, "#nospace ####### seven", "" } } },
        { "```ts\nlet a = 1;\n\nlet b;\n```\nafter",
            { { K::Code, 0, "let a = 1;\n\nlet b;", "ts" }, { K::Paragraph, 0, "after", "" } } },
        { "```\nunclosed\r\n", { { K::Code, 0, "unclosed", "" } } },
    };
    // The source is printed on failure because it tells which row broke.
    for (const auto& c : cases)
        EXPECT_EQ(split_blocks(c.source), c.blocks) << c.source;
}

} // namespace
} // namespace ui_base::text
