// The pane tab bar's dividers and descriptions.
#include <gtest/gtest.h>

#include "app/chrome/pane_tabs.hpp"

namespace {

using namespace app::chrome;

TEST(PaneTabs, DividersStandOnlyBetweenInactiveNeighbours)
{
    // Five tabs, the middle one active: a divider after tab 0 only... and after tab 3.
    std::vector<bool> seen;
    for (std::size_t i = 0; i < 5; ++i)
        seen.push_back(divider_after(i, 5, 2));
    EXPECT_EQ(seen, (std::vector<bool> { true, false, false, true, false }));
    EXPECT_FALSE(divider_after(0, 1, 0));
}

TEST(PaneTabs, DescriptionsSayWhatKindOfTabItIs)
{
    TabInfo tab;
    EXPECT_EQ(tab_description(tab), "Permanent tab");
    tab.preview = true;
    EXPECT_EQ(tab_description(tab), "Preview tab; double-click to keep");
    tab.unsaved = true;
    EXPECT_EQ(tab_description(tab), "Unsaved changes");
}

} // namespace
