// Heading sizes by level: factors of the base size, the owner's function, and nothing at the
// default size.
#include <gtest/gtest.h>

#include "ui-base/text/heading_size.hpp"

using namespace ui_base::text;

namespace {

std::optional<gui::Length> size_of(const HeadingRule& rule, std::uint8_t level)
{
    return rule.size_for_level(level).text.font_size;
}

} // namespace

TEST(HeadingSize, FactorsOfTheBaseSizeOrTheOwnersFunction)
{
    auto rule = heading_size_rule({}, 16);
    struct Case {
        std::uint8_t level;
        float size;
    };
    for (auto c : { Case { 1, 32 }, Case { 2, 24 }, Case { 3, 20 }, Case { 4, 18 }, Case { 5, 16 }, Case { 0, 16 } })
        EXPECT_EQ(size_of(*rule, c.level), gui::Length(gui::px(c.size))) << int(c.level);
    // At the default size and without a function, headings keep the sizes they have.
    EXPECT_FALSE(size_of(*heading_size_rule({}, default_rich_text_size), 1));
    auto custom = heading_size_rule([](std::uint8_t level, float base) { return base + level; }, 14);
    EXPECT_EQ(size_of(*custom, 2), gui::Length(gui::px(16)));
}
