// Carets and their list: normalisation, the primary, moving a head past a kept range; and
// inline tokens following edits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/inline_tokens.hpp"
#include "text/selections.hpp"

namespace {

using text::ByteCount;
using text::ByteRange;
using text::Selection;

ByteRange r(std::uint64_t a, std::uint64_t b) { return { ByteCount(a), ByteCount(b) }; }
Selection sel(std::uint64_t id, std::uint64_t a, std::uint64_t b) { return { .id = id, .start = ByteCount(a), .end = ByteCount(b) }; }

TEST(Selections, NormalizeMergesTouchingRangesAndSwapsThePrimaryToTheFront)
{
    text::Selections s;
    // The first entry, id 7, is the primary. 1..3 and 2..5 overlap, and the caret at 5 touches
    // their end, so the three become 1..5 under the primary's id, while 9..9 stays apart.
    s.set_if_nonempty({ sel(7, 5, 5), sel(1, 2, 5), sel(2, 9, 9), sel(3, 1, 3) });
    s.normalize();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s.all()[0].range(), r(1, 5));
    EXPECT_EQ(s.all()[0].id, 7u);
    EXPECT_EQ(s.all()[1].range(), r(9, 9));

    // Sorted by start the ids are 1, 2, 10, 3. Exchanging the primary with the front entry gives
    // 10, 2, 1, 3, whereas a rotation would give 10, 1, 2, 3.
    s.set_if_nonempty({ sel(10, 10, 11), sel(1, 0, 2), sel(2, 5, 6), sel(3, 20, 21) });
    s.normalize();
    std::vector<std::uint64_t> ids;
    for (const auto& x : s.all())
        ids.push_back(x.id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t> { 10, 2, 1, 3 })); // a swap, not a rotation

    Selection head = sel(0, 10, 20);
    // The kept range 12..15 must stay covered. The new head at 5 lies before it, so the far end
    // becomes 15 and the selection is reversed.
    head.set_head(ByteCount(5), sel(0, 12, 15));
    EXPECT_EQ(head.range(), r(5, 15));
    EXPECT_TRUE(head.reversed);
}

TEST(InlineTokens, EditsMoveRemoveAndRecordTokens)
{
    using text::InlineToken;
    using text::InlineTokens;
    text::TokenList tokens { { { "a", "", "" }, ByteCount(2), ByteCount(6) }, { { "b", "", "" }, ByteCount(10), ByteCount(12) } };
    // Offset 4 is inside the token 2..6 and goes to the edge the bias names. Offset 6 is already
    // an edge and stays, even with a left bias.
    EXPECT_EQ(InlineTokens::snap_offset(&tokens, ByteCount(4), text::Bias::Left), ByteCount(2));
    EXPECT_EQ(InlineTokens::snap_offset(&tokens, ByteCount(4), text::Bias::Right), ByteCount(6));
    EXPECT_EQ(InlineTokens::snap_offset(&tokens, ByteCount(6), text::Bias::Left), ByteCount(6));
    auto change = InlineTokens::apply_edit(tokens, r(1, 7), ByteCount(1), {});
    ASSERT_TRUE(change);
    ASSERT_EQ(change->removed.size(), 1u);
    EXPECT_EQ(change->removed[0].start, ByteCount(1));
    ASSERT_EQ(tokens.size(), 1u);
    // The second token moves by the change in length, 10 - 6 + 1 = 5, and now spans 5..7, so the
    // edit at 6..9 below cuts into it.
    EXPECT_EQ(tokens[0].start, ByteCount(5));
    // A range that cuts into a token removes it without a record.
    EXPECT_FALSE(InlineTokens::apply_edit(tokens, r(6, 9), ByteCount(0), {}));
    EXPECT_TRUE(tokens.empty());
}

} // namespace
