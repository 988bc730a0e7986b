// TextDocument: one text that no view owns. It keeps the rope, a version counted up by
// every edit, the undo history with its grouping, and a log of recent changes so that a
// view, a language client or a background job that saw version v can learn what changed
// since. Several views share one document through a shared handle; each keeps its own
// selections and follows the others' edits through the log.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "text/rope.hpp"
#include "text/rope_ext.hpp"
#include "text/undo_manager.hpp"

namespace text {

// One change of the log: the range it replaced, in the text as it was just before, and the
// length of what replaced it.
struct TextChange {
    std::uint64_t version { 0 }; // the version this change produced
    ByteRange old_range {};
    ByteCount new_len {};
    bool operator==(const TextChange&) const = default;
};

class TextDocument {
public:
    // How many changes the log keeps; a reader further behind rereads the whole text.
    static constexpr std::size_t max_logged_changes = 4096;

    TextDocument() = default;
    explicit TextDocument(std::string_view text)
        : m_rope(text)
    {
    }

    const Rope& rope() const { return m_rope; }
    std::uint64_t version() const { return m_version; }

    // Replaces `range` (its start clipped left and its end right to character boundaries)
    // by `text`, counts a version and logs the change; no undo step. Answers the range
    // that was replaced.
    ByteRange replace(ByteRange range, std::string_view text);
    // Replaces the whole text as one change, without an undo step.
    void set_text(std::string_view text) { replace({ ByteCount(), m_rope.len() }, text); }

    // An edit that the history records: `replace` and an undo edit of `kind`.
    void edit(ByteRange range, std::string_view text, EditKind kind);
    // Replays the last group of the history backwards or forwards; false when there is none.
    bool undo();
    bool redo();

    // The changes made after version `since`, oldest first (empty when nothing changed);
    // none when the log no longer reaches back that far or `since` is in the future.
    std::optional<std::vector<TextChange>> changes_since(std::uint64_t since) const;
    // The same changes as one (`merge_changes`), without copying the log: none when nothing
    // changed or the log does not reach back that far.
    std::optional<TextChange> merged_changes_since(std::uint64_t since) const;

    UndoManager& history() { return m_history; }
    const UndoManager& history() const { return m_history; }

private:
    void replay(const UndoStep& step, bool backwards);

    Rope m_rope;
    std::uint64_t m_version { 0 };
    std::deque<TextChange> m_log;
    UndoManager m_history;
};

using SharedTextDocument = std::shared_ptr<TextDocument>;

// One change that does what `first` and then `second` did (`second`'s range in the text
// `first` made): the smallest span of the original text they touched, and the length of what
// stands there now. Its version is `second`'s.
TextChange compose_changes(const TextChange& first, const TextChange& second);
// All of `changes` (oldest first) as one such change; none for none.
std::optional<TextChange> merge_changes(const std::vector<TextChange>& changes);

// Where an offset lands after `changes` (oldest first). An offset inside a replaced range
// moves to the replacement's start; one at an insertion stays before the inserted text
// (Left) or moves after it (Right).
ByteCount follow_changes(ByteCount offset, const std::vector<TextChange>& changes, Bias bias);

} // namespace text
