/*
 * Builds one small accessibility tree with nested pushes and pops, then checks its text dump, its
 * lookups, a parent link, scaled bounds and the abort on one pop too many. Nodes are numbered in
 * push order: dialog 0, search input 1, slider 2, tree item 3, checkbox 4.
 */
#include <gtest/gtest.h>

#include "gui/accessibility.hpp"

namespace {

using gui::AccessibleRole;
using gui::px;

TEST(Accessibility, TreeOfOneFrame)
{
    gui::AccessibilityTree tree;
    tree.push_node(AccessibleRole::Dialog, { { px(10), px(10) }, { px(300), px(200) } });
    tree.current().name = "Copy";
    tree.push_node(AccessibleRole::SearchInput, {});
    tree.current().name = "Search settings";
    tree.current().placeholder = "Search";
    tree.current().focused = true;
    tree.pop_node();
    tree.push_node(AccessibleRole::Slider, {});
    auto& slider = tree.current();
    slider.numeric_value = 3;
    slider.min_value = 0;
    slider.max_value = 10;
    slider.step = 1;
    slider.value = "3";
    slider.actions = { gui::AccessibleAction::Increment, gui::AccessibleAction::Decrement };
    tree.pop_node();
    tree.push_node(AccessibleRole::TreeItem, {});
    tree.current().name = "src";
    tree.current().expanded = true;
    tree.current().selected = true;
    tree.pop_node();
    tree.push_node(AccessibleRole::Checkbox, {});
    tree.current().toggled = gui::Toggled::Mixed;
    tree.pop_node();
    // Closes the dialog, the outermost node, which is what makes `building()` false.
    tree.pop_node();
    EXPECT_FALSE(tree.building());

    // Indentation shows the nesting. The placeholder and the slider's range, step and actions
    // leave no trace in the dump.
    EXPECT_EQ(tree.dump(), "dialog \"Copy\"\n"
                           "  search input \"Search settings\" [focused]\n"
                           "  slider = 3\n"
                           "  tree item \"src\" [selected] [expanded]\n"
                           "  checkbox [mixed]\n");
    EXPECT_EQ(tree.find_by_name("src"), 3u);
    EXPECT_EQ(tree.node(3).parent, 0u);
    EXPECT_EQ(tree.find(AccessibleRole::Slider), std::vector<std::size_t> { 2 });
    // Node 0 at scale 2: origin 10 becomes 20, and 300 by 200 becomes 600 by 400.
    EXPECT_EQ(tree.device_bounds(0, 2), (gui::Bounds<gui::Pixels> { { px(20), px(20) }, { px(600), px(400) } }));
    EXPECT_DEATH(tree.pop_node(), "popped more nodes");
}

} // namespace
