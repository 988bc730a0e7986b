#include "app/language/selection_ranges.hpp"

#include <gtest/gtest.h>

namespace app::language {
namespace {

using text::bytes;

text::ByteRange range(std::uint64_t a, std::uint64_t b) { return { bytes(a), bytes(b) }; }

// A range on the first line, in UTF-16 columns.
Json on_line(std::uint32_t a, std::uint32_t b)
{
    return Json { { "start", { { "line", 0 }, { "character", a } } }, { "end", { { "line", 0 }, { "character", b } } } };
}

Json json_range_past_end()
{
    return Json { { "start", { { "line", 0 }, { "character", 0 } } }, { "end", { { "line", 5 }, { "character", 0 } } } };
}

TEST(SelectionRanges, AReplyGrowsTheChainOnlyWithRangesThatContainItAndAreLarger)
{
    // x = foo(bar) + é(q)
    text::Rope text("x = foo(bar) + \xC3\xA9(q)");
    struct Case {
        const char* name;
        text::ByteRange selection;
        Json reply;
        std::vector<text::ByteRange> chain;
    } cases[] = {
        { "word, arguments, call", range(9, 9), Json::array({ on_line(8, 11), on_line(7, 12), on_line(4, 12) }),
            { range(9, 9), range(8, 11), range(7, 12), range(4, 12) } },
        { "a first range equal to the selection", range(8, 11), Json::array({ on_line(8, 11), on_line(7, 12) }),
            { range(8, 11), range(7, 12) } },
        { "a sibling is skipped", range(8, 11), Json::array({ on_line(15, 19), on_line(4, 12) }), { range(8, 11), range(4, 12) } },
        // Column 17 is after the two-byte é: byte 18; a line past the text does not convert.
        { "columns count UTF-16", range(18, 18), Json::array({ on_line(17, 18), json_range_past_end() }), { range(18, 18), range(18, 19) } },
        { "not an array of ranges", range(9, 9), Json { { "start", 1 } }, { range(9, 9) } },
        { "an empty answer", range(9, 9), Json::array(), { range(9, 9) } },
    };
    for (auto& c : cases) {
        std::vector<text::ByteRange> chain { c.selection };
        extend_selection_chain(chain, c.reply, text);
        EXPECT_EQ(chain, c.chain) << c.name;
    }
}

TEST(SelectionRanges, PressesWalkTheChainWhileEditorTextAndSelectionStay)
{
    SelectionChain chain { { range(9, 9), range(8, 11), range(7, 12), range(4, 12) }, 3, 10, 1 };
    using Step = SelectionStep;
    // Expand twice out to the call, then at the end it stays.
    EXPECT_EQ(step_selection_chain(chain, 3, 10, range(8, 11), Step::Expand), 2u);
    chain.index = 3;
    EXPECT_EQ(step_selection_chain(chain, 3, 10, range(4, 12), Step::Expand), 3u);
    // Shrink walks back to the caret, and stays there.
    EXPECT_EQ(step_selection_chain(chain, 3, 10, range(4, 12), Step::Shrink), 2u);
    chain.index = 0;
    EXPECT_EQ(step_selection_chain(chain, 3, 10, range(9, 9), Step::Shrink), 0u);
    // Typing (another revision), another editor or another selection ends the chain.
    EXPECT_EQ(step_selection_chain(chain, 3, 11, range(9, 9), Step::Expand), std::nullopt);
    EXPECT_EQ(step_selection_chain(chain, 4, 10, range(9, 9), Step::Expand), std::nullopt);
    EXPECT_EQ(step_selection_chain(chain, 3, 10, range(8, 9), Step::Expand), std::nullopt);
    EXPECT_EQ(step_selection_chain(SelectionChain {}, 0, 0, range(0, 0), Step::Expand), std::nullopt);
}

} // namespace
} // namespace app::language
