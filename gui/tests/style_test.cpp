/*
 * Checks how partly filled styles are laid over one another and how lengths become pixels. A
 * refinement's unset fields leave the value beneath them alone and its set fields replace it,
 * first between refinements and then on a full Style or TextStyle. Relative and rem lengths stay
 * symbolic through the merging and are resolved at the end against a base the caller supplies.
 */
#include <gtest/gtest.h>

#include "gui/style.hpp"

namespace {

using namespace gui;

TEST(Style, RefinementsMergeInOrderAndLaterSetFieldsWin)
{
    StyleRefinement a;
    a.size.width = px(100);
    a.padding.left = rems(1);
    a.background = Fill(rgb(0xff0000));
    a.text.font_size = px(12);
    a.text.color = rgb(0x111111);

    // Overlaps a in width and font size, where b must win; a's padding, background and colour are
    // unset here and must survive.
    StyleRefinement b;
    b.size.width = relative(0.5f);
    b.max_size.height = px(40);
    b.text.font_size = px(14);

    StyleRefinement merged = a;
    merged.refine(b);
    EXPECT_EQ(merged.size.width, relative(0.5f));
    EXPECT_EQ(merged.padding.left, Length(rems(1)));
    EXPECT_FALSE(merged.padding.right);
    EXPECT_EQ(merged.text.font_size, Length(px(14)));
    EXPECT_EQ(merged.text.color, rgb(0x111111));

    // A cleared field no longer overrides.
    merged.max_size.height.reset();
    Style base;
    base.max_size.height = px(10);
    Style s = base.refined(merged);
    EXPECT_EQ(s.max_size.height, Length(px(10)));
    EXPECT_EQ(s.size.width, relative(0.5f));
    EXPECT_EQ(s.padding.left, Length(rems(1)));
    EXPECT_EQ(s.padding.right, Length(px(0)));
    EXPECT_EQ(s.background, Fill(rgb(0xff0000)));
    EXPECT_TRUE(StyleRefinement {}.is_empty());
    EXPECT_FALSE(merged.is_empty());
}

TEST(Style, TextStyleCascadesAndResolvesLineHeight)
{
    TextStyle root;
    TextStyleRefinement parent;
    parent.font_family = "DejaVu Sans Mono";
    parent.font_size = rems(0.75f);
    TextStyleRefinement child;
    child.font_weight = FontWeight::bold();
    child.line_height = relative(1.5f);
    TextStyle t = root.refined(parent).refined(child);
    EXPECT_EQ(t.font_family, "DejaVu Sans Mono");
    EXPECT_EQ(t.font_weight, FontWeight::bold());
    // 0.75 rem of a 16 px root is 12 px. The line height is relative to that font size, not to the
    // root: 1.5 x 12 = 18.
    EXPECT_EQ(t.font_size_in_pixels(px(16)), px(12));
    EXPECT_EQ(t.line_height_in_pixels(px(16)), px(18));
    t.line_height = px(20.3f);
    EXPECT_EQ(t.line_height_in_pixels(px(16)), px(20.3f));
    // A line height in rems goes by the root size instead: 1.25 x 16 = 20, whatever the font size.
    t.line_height = rems(1.25f);
    EXPECT_EQ(t.line_height_in_pixels(px(16)), px(20));
    EXPECT_NE(root.refined(parent), root);
}

TEST(Style, LengthsResolve)
{
    EXPECT_EQ(Length(px(3)).resolve(px(16), std::nullopt), 3.0f);
    EXPECT_EQ(Length(rems(2)).resolve(px(10), std::nullopt), 20.0f);
    EXPECT_EQ(percent(50).resolve(px(16), 300.0f), 150.0f);
    // A percentage without a base has no value, and neither has auto even with one; callers must
    // handle the empty result.
    EXPECT_EQ(percent(50).resolve(px(16), std::nullopt), std::nullopt);
    EXPECT_EQ(auto_length().resolve(px(16), 10.0f), std::nullopt);
}

} // namespace
