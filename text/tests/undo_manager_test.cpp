// The undo history's merging and limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/undo_manager.hpp"

namespace {

using text::ByteCount;
using text::ByteRange;

ByteRange r(std::uint64_t a, std::uint64_t b) { return { ByteCount(a), ByteCount(b) }; }

text::UndoEdit insert(std::uint64_t at, std::string text)
{
    return { "", text, std::nullopt, r(at, at), r(at, at + text.size()) };
}

TEST(UndoManager, AThousandEditsFillAGroupAndCancellingEditsLeaveNone)
{
    using text::EditKind;
    text::UndoManager undo;
    for (std::uint64_t i = 0; i < 1001; ++i)
        undo.push_edits({ insert(i, "a") }, EditKind::Insert);
    ASSERT_EQ(undo.undo_stack().size(), 2u);
    EXPECT_EQ(undo.undo_stack()[0].edits[0].new_text.size(), 1000u);

    text::UndoManager empty;
    empty.begin_transaction(EditKind::Insert);
    empty.record_edit(insert(0, "x"), EditKind::Insert);
    empty.record_edit({ "x", "", std::nullopt, r(0, 1), r(0, 0) }, EditKind::Isolated);
    empty.end_transaction();
    EXPECT_TRUE(empty.undo_stack().empty());

    // Undo with an open transaction closes it first, so its edits go with it.
    text::UndoManager open;
    open.begin_transaction(EditKind::Isolated);
    open.record_edit(insert(0, "ab"), EditKind::Isolated);
    auto step = open.pop_undo();
    ASSERT_TRUE(step);
    EXPECT_EQ(step->edits.size(), 1u);
    EXPECT_EQ(open.redo_stack().size(), 1u);
    EXPECT_FALSE(open.pop_undo());
}

TEST(UndoManager, TheMergeFlagJoinsASealedGroupOnce)
{
    using text::EditKind;
    text::UndoManager undo;
    undo.push_edits({ insert(0, "snip") }, EditKind::Isolated);
    undo.set_merge_next(true);
    undo.push_edits({ insert(4, "x") }, EditKind::Insert);
    undo.push_edits({ insert(5, "y") }, EditKind::Insert);
    ASSERT_EQ(undo.undo_stack().size(), 2u);
    EXPECT_EQ(undo.undo_stack()[0].edits.size(), 2u);
}

} // namespace
