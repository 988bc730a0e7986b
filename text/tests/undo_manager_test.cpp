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

namespace {

text::Selection caret(std::uint64_t at) { return text::Selection { .id = 0, .start = ByteCount(at), .end = ByteCount(at) }; }

// Two changes merged into one group: one undo reverts both (in reverse order, back to the
// selections before the first), redo ends with the selections the merge was given, and the
// text's identity goes back and forth with them. One group alone, or a transaction still
// open, is left as it is.
TEST(UndoManager, MergingTheLastGroupUndoesBothChangesAtOnce)
{
    using text::EditKind;
    text::UndoManager undo;
    undo.note_change();
    undo.push_edits({ insert(0, "ab") }, EditKind::Isolated);
    undo.record_selections({ caret(0) }, { caret(2) });
    undo.merge_last_group({ caret(7) });
    ASSERT_EQ(undo.undo_stack().size(), 1u) << "one group: nothing to merge into";
    EXPECT_EQ(undo.undo_stack()[0].selections_after, std::vector { caret(2) });

    undo.note_change();
    undo.push_edits({ insert(2, "cd") }, EditKind::Isolated);
    undo.record_selections({ caret(2) }, { caret(4) });
    undo.begin_transaction(EditKind::Isolated);
    undo.merge_last_group({ caret(9) });
    undo.end_transaction();
    ASSERT_EQ(undo.undo_stack().size(), 2u) << "not while a transaction is open";

    std::uint64_t after_both = undo.content();
    undo.merge_last_group({ caret(9) });
    ASSERT_EQ(undo.undo_stack().size(), 1u);
    EXPECT_TRUE(undo.sealed());
    EXPECT_EQ(undo.undo_stack()[0].pushed_total, 2u);

    auto step = undo.pop_undo();
    ASSERT_TRUE(step);
    ASSERT_EQ(step->edits.size(), 2u);
    EXPECT_EQ(step->edits[0].new_text, "cd") << "the later change is undone first";
    EXPECT_EQ(step->edits[1].new_text, "ab");
    EXPECT_EQ(step->selections, std::vector { caret(0) });
    EXPECT_EQ(undo.content(), 0u);
    EXPECT_TRUE(undo.undo_stack().empty());

    auto again = undo.pop_redo();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->edits.size(), 2u);
    EXPECT_EQ(again->selections, std::vector { caret(9) });
    EXPECT_EQ(undo.content(), after_both);
}

} // namespace
