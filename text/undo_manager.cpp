/*
 * Collects text edits into groups and moves those groups between an undo and a redo stack. Edits
 * arrive through record_edit, wait in the open group while a transaction runs, and then pass
 * through push_edits, which joins them to the newest group or starts another. Selections and
 * auto-closed pairs are attached afterwards to the group that target_group picks. Outside a
 * transaction, note_change has to run before the edit is recorded, because push_edits stores the
 * current content identity as the group's end state.
 */
#include "text/undo_manager.hpp"

#include <algorithm>

namespace text {

namespace {

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// `edits` must not be empty. An edit has to replace exactly the range its predecessor produced,
// and the last must leave the first one's old text. Inserting "a" at 2 turns [2,2) into [2,3) and
// deleting it turns [2,3) into [2,2), so the two cancel out. A token change counts as a change
// without being compared.
bool changes_nothing(const std::vector<UndoEdit>& edits)
{
    for (const auto& e : edits)
        if (e.tokens)
            return false;
    for (std::size_t i = 0; i + 1 < edits.size(); ++i)
        if (edits[i].new_range != edits[i + 1].old_range)
            return false;
    return edits.front().old_range == edits.back().new_range && edits.front().old_text == edits.back().new_text;
}

// Stops at 0 instead of wrapping round: shifted(3, -5) is 0, shifted(3, 2) is 5.
std::uint64_t shifted(std::uint64_t v, std::int64_t by)
{
    if (by < 0 && static_cast<std::uint64_t>(-by) > v)
        return 0;
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(v) + by);
}

} // namespace

void UndoManager::begin_transaction(EditKind kind)
{
    // The outermost call opens the group and sets its kind; a nested call just counts, and its
    // kind is ignored.
    if (m_depth++ == 0) {
        m_open = UndoGroup { .kind = kind };
        m_group_before = m_content;
    }
}

void UndoManager::note_change()
{
    if (m_replaying)
        return;
    if (m_depth == 0)
        m_group_before = m_content;
    // Counts on from m_next_content, not from m_content, which undo sets back. Otherwise an edit
    // made after an undo would get the identity of a text that was undone.
    m_content = ++m_next_content;
}

void UndoManager::end_transaction()
{
    if (m_depth == 0)
        return;
    if (--m_depth > 0)
        return;
    std::optional<UndoGroup> group = std::move(m_open);
    // A moved-from optional still holds a value, so without the reset record_edit would go on
    // collecting into the emptied group.
    m_open.reset();
    if (!group || group->edits.empty())
        return;
    if (changes_nothing(group->edits)) {
        m_content = m_group_before; // the text is what it was before the transaction
        return;
    }
    push_edits(std::move(group->edits), group->kind);
    if (m_undo.empty())
        return;
    // push_edits may have joined the edits to an older group, so that group's state before is kept
    // while the state after is replaced.
    UndoGroup& last = m_undo.back();
    if (!last.selections_before)
        last.selections_before = std::move(group->selections_before);
    if (group->selections_after)
        last.selections_after = std::move(group->selections_after);
    if (!last.auto_pairs_before)
        last.auto_pairs_before = std::move(group->auto_pairs_before);
    if (group->auto_pairs_after)
        last.auto_pairs_after = std::move(group->auto_pairs_after);
}

void UndoManager::end_all_transactions()
{
    if (m_depth != 0) {
        // Cuts the nesting to one level, so that a single end_transaction closes the group at
        // whatever depth.
        m_depth = 1;
        end_transaction();
    }
}

bool UndoManager::record_edit(UndoEdit edit, EditKind kind)
{
    if (m_replaying)
        return false;
    if (!edit.tokens && edit.old_range == edit.new_range && edit.old_text == edit.new_text) {
        // An edit without effect still ends the run, so the next typed text does not merge by
        // itself into the previous group.
        m_sealed = true;
        return false;
    }
    if (!m_open) {
        std::vector<UndoEdit> one;
        one.push_back(std::move(edit));
        push_edits(std::move(one), kind);
    } else {
        m_open->edits.push_back(std::move(edit));
    }
    return true;
}

void UndoManager::push_edits(std::vector<UndoEdit> edits, EditKind kind)
{
    if (edits.empty())
        return;
    m_redo.clear();
    const std::uint64_t n = edits.size();
    bool forced = m_merge_next;
    // The request is used up by this push, even when there is no group to join.
    m_merge_next = false;
    if (forced && !m_undo.empty()) {
        UndoGroup& g = m_undo.back();
        for (auto& e : edits)
            g.edits.push_back(std::move(e));
        g.last_push_len = n;
        g.pushed_total += n;
        g.kind = kind;
        g.content_after = m_content;
        m_sealed = true;
        return;
    }
    bool merges = false;
    if (kind != EditKind::Isolated && !m_sealed && !m_undo.empty()) {
        UndoGroup& g = m_undo.back();
        // Edit i of this push is compared with edit i of the previous push, so both need the same
        // number of edits, as when the same set of cursors types again.
        merges = g.kind == kind && g.last_push_len == n && g.edits.size() >= n && g.pushed_total + n <= max_group_edits;
        for (std::uint64_t i = 0; merges && i < n; ++i) {
            const UndoEdit& prev = g.edits[g.edits.size() - n + i];
            const UndoEdit& next = edits[i];
            if (prev.tokens || next.tokens) {
                merges = false;
                break;
            }
            // The pushes list their edits from the highest range down, so the edits after
            // `prev` lie before it and shift it by their length changes.
            std::int64_t change = 0;
            // After insertions of "a" at 10 and at 4, the second has moved the first from [10,11)
            // to [11,12). The next push then begins with an insertion at 12, which meets that end.
            for (std::uint64_t j = i + 1; j < n; ++j) {
                const UndoEdit& later = g.edits[g.edits.size() - n + j];
                change += static_cast<std::int64_t>(later.new_text.size()) - static_cast<std::int64_t>(later.old_text.size());
            }
            ByteRange old_r { ByteCount(shifted(prev.old_range.start.value, change)), ByteCount(shifted(prev.old_range.end.value, change)) };
            ByteRange new_r { ByteCount(shifted(prev.new_range.start.value, change)), ByteCount(shifted(prev.new_range.end.value, change)) };
            switch (kind) {
            case EditKind::Insert:
                // The next insertion may also overwrite the tail of the inserted text, provided it
                // ends where that text ends.
                merges = old_r.empty() && !has_line_break(prev.new_text) && !has_line_break(next.new_text)
                    && new_r.start <= next.old_range.start && new_r.end == next.old_range.end;
                break;
            case EditKind::DeleteBackward:
                // Deleting backwards walks left: [4,5) is followed by [3,4).
                merges = prev.new_text.empty() && next.new_text.empty() && next.old_range.end == old_r.start;
                break;
            case EditKind::DeleteForward:
                // Deleting forwards stays in place: [4,5) is followed by another range that starts
                // at 4.
                merges = prev.new_text.empty() && next.new_text.empty() && next.old_range.start == old_r.start;
                break;
            case EditKind::Isolated:
                merges = false;
                break;
            }
        }
    }
    if (merges) {
        UndoGroup& g = m_undo.back();
        g.content_after = m_content;
        g.last_push_len = n;
        g.pushed_total += n;
        // One insertion is folded into the stored edit. With "ab" at [5,7) and "cd" put over
        // [6,7), keep is 1, the text becomes "acd" and the range [5,8). pushed_total still counts
        // it, so the limit on a group holds.
        if (kind == EditKind::Insert && n == 1) {
            UndoEdit& last = g.edits.back();
            const UndoEdit& next = edits.front();
            auto keep = (next.old_range.start - last.new_range.start).value;
            last.new_text.resize(std::min<std::size_t>(keep, last.new_text.size()));
            last.new_text += next.new_text;
            last.new_range.end = next.new_range.end;
        } else {
            for (auto& e : edits)
                g.edits.push_back(std::move(e));
        }
        return;
    }
    if (m_undo.size() >= max_groups)
        m_undo.erase(m_undo.begin());
    m_undo.push_back(UndoGroup { .edits = std::move(edits),
                                 .last_push_len = n,
                                 .pushed_total = n,
                                 .kind = kind,
                                 .content_before = m_group_before,
                                 .content_after = m_content });
    // Starting a group lifts an earlier seal, unless the group is isolated.
    m_sealed = kind == EditKind::Isolated;
}

UndoGroup* UndoManager::target_group()
{
    if (m_open)
        return &*m_open;
    return m_undo.empty() ? nullptr : &m_undo.back();
}

void UndoManager::record_selections(std::vector<Selection> before, std::vector<Selection> after)
{
    if (m_replaying)
        return;
    // Outside a transaction this reaches the newest finished group, so it must follow the edit it
    // belongs to. The first `before` stays and the latest `after` wins.
    if (UndoGroup* g = target_group()) {
        if (!g->selections_before)
            g->selections_before = std::move(before);
        g->selections_after = std::move(after);
    }
}

void UndoManager::record_auto_pairs(AutoPairList before, AutoPairList after)
{
    if (m_replaying)
        return;
    if (UndoGroup* g = target_group()) {
        if (!g->auto_pairs_before)
            g->auto_pairs_before = std::move(before);
        g->auto_pairs_after = std::move(after);
    }
}

void UndoManager::merge_last_group(std::vector<Selection> selections_after)
{
    if (m_undo.size() < 2 || m_depth > 0)
        return;
    UndoGroup last = std::move(m_undo.back());
    m_undo.pop_back();
    UndoGroup& into = m_undo.back();
    for (auto& e : last.edits)
        into.edits.push_back(std::move(e));
    into.pushed_total += last.pushed_total;
    into.last_push_len = last.last_push_len;
    into.selections_after = std::move(selections_after);
    into.auto_pairs_after = std::move(last.auto_pairs_after);
    into.content_after = last.content_after;
    m_sealed = true;
}

std::optional<UndoStep> UndoManager::pop_undo()
{
    // An open transaction is closed first, so that its edits form the group being undone.
    end_all_transactions();
    m_merge_next = false;
    if (m_undo.empty())
        return std::nullopt;
    UndoGroup group = std::move(m_undo.back());
    m_undo.pop_back();
    // A later edit's ranges refer to the text the earlier ones left, so the edits go out last
    // first, their old and new sides as recorded. They are copied because the group itself moves
    // to the redo stack.
    UndoStep step { { group.edits.rbegin(), group.edits.rend() }, group.selections_before, group.auto_pairs_before };
    m_content = group.content_before;
    m_redo.push_back(std::move(group));
    m_sealed = true;
    return step;
}

std::optional<UndoStep> UndoManager::pop_redo()
{
    // If this pushes the edits of an open transaction, the redo stack is cleared and there is
    // nothing left to redo.
    end_all_transactions();
    if (m_redo.empty())
        return std::nullopt;
    UndoGroup group = std::move(m_redo.back());
    m_redo.pop_back();
    UndoStep step { group.edits, group.selections_after, group.auto_pairs_after };
    m_content = group.content_after;
    m_undo.push_back(std::move(group));
    m_sealed = true;
    return step;
}

void UndoManager::clear()
{
    // The content counters are left alone, so an identity given out before does not come up again
    // for a later change.
    m_undo.clear();
    m_redo.clear();
    m_open.reset();
    m_depth = 0;
    m_merge_next = false;
    m_sealed = false;
    pending_edit_kind.reset();
}

} // namespace text
