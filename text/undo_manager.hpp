// The undo history of one input: transactions collect edits into groups, typing and
// deleting of one kind merge into the previous group, and undo and redo hand a group's
// edits back for replay together with the selections (and the code editor's auto-closed
// pairs) as they were. The input state's replacement path records into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/inline_tokens.hpp"
#include "text/selection.hpp"

namespace text {

enum class EditKind : std::uint8_t { Insert = 0, DeleteBackward = 1, DeleteForward = 2, Isolated = 3 };

// A bracket pair the code editor inserted itself: where its opening and closing parts are.
struct AutoClosedPair {
    std::uint64_t open_start { 0 };
    std::uint64_t open_end { 0 };
    std::uint64_t close_start { 0 };
    std::uint64_t close_end { 0 };
    bool operator==(const AutoClosedPair&) const = default;
};
using AutoPairList = std::vector<AutoClosedPair>;

struct UndoEdit {
    std::string old_text;
    std::string new_text;
    std::optional<TokenChange> tokens {};
    ByteRange old_range;
    ByteRange new_range; // from old_range.start, new_text long
    bool operator==(const UndoEdit&) const = default;
};

struct UndoGroup {
    std::vector<UndoEdit> edits {};
    std::optional<std::vector<Selection>> selections_before {};
    std::optional<std::vector<Selection>> selections_after {};
    std::optional<AutoPairList> auto_pairs_before {};
    std::optional<AutoPairList> auto_pairs_after {};
    std::uint64_t last_push_len { 0 };
    std::uint64_t pushed_total { 0 };
    EditKind kind { EditKind::Isolated };
    // The text's content identity before the group's first edit and after its last one.
    std::uint64_t content_before { 0 };
    std::uint64_t content_after { 0 };
};

// What undo or redo hands back: the edits in replay order and the lists to restore.
struct UndoStep {
    std::vector<UndoEdit> edits;
    std::optional<std::vector<Selection>> selections;
    std::optional<AutoPairList> auto_pairs;
};

class UndoManager {
public:
    static constexpr std::size_t max_groups = 1000;
    static constexpr std::uint64_t max_group_edits = 1000;

    void begin_transaction(EditKind kind);
    void begin_isolated_transaction() { begin_transaction(EditKind::Isolated); }
    void end_transaction();
    void end_all_transactions();
    // False when the edit was dropped (replaying, or it changes nothing).
    bool record_edit(UndoEdit edit, EditKind kind);
    void push_edits(std::vector<UndoEdit> edits, EditKind kind);
    void record_selections(std::vector<Selection> before, std::vector<Selection> after);
    void record_auto_pairs(AutoPairList before, AutoPairList after);
    void seal_group() { m_sealed = true; }
    // Folds the newest group into the one before it, so that one undo reverts both and redo
    // ends with `selections_after`; nothing with fewer than two groups or inside a transaction.
    // The history is sealed afterwards.
    void merge_last_group(std::vector<Selection> selections_after);
    std::optional<UndoStep> pop_undo();
    std::optional<UndoStep> pop_redo();
    void clear();

    // An identity of the text as it stands: every change makes a new one, and undo and redo
    // give back the one the text had at that point of the history, so an editor that kept the
    // identity of its saved text knows when undo has brought that text back.
    std::uint64_t content() const { return m_content; }
    // Called by the document for every change of its text (replays excepted).
    void note_change();

    void set_replaying(bool replaying) { m_replaying = replaying; }
    bool replaying() const { return m_replaying; }
    void set_merge_next(bool merge) { m_merge_next = merge; }
    bool merge_next() const { return m_merge_next; }
    bool sealed() const { return m_sealed; }
    std::uint32_t depth() const { return m_depth; }
    bool in_transaction() const { return m_depth > 0; }

    std::optional<EditKind> pending_edit_kind {};

    const std::vector<UndoGroup>& undo_stack() const { return m_undo; }
    const std::vector<UndoGroup>& redo_stack() const { return m_redo; }

private:
    UndoGroup* target_group();

    std::vector<UndoGroup> m_undo;
    std::vector<UndoGroup> m_redo;
    std::optional<UndoGroup> m_open;
    std::uint32_t m_depth { 0 };
    bool m_replaying { false };
    bool m_merge_next { false };
    bool m_sealed { false };
    std::uint64_t m_content { 0 };
    std::uint64_t m_next_content { 0 };
    // The identity a group pushed next starts from: before its transaction, or before its edit.
    std::uint64_t m_group_before { 0 };
};

} // namespace text
