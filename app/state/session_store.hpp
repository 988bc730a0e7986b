// Storage of window sessions and their text drafts: the session save transaction,
// draft synchronisation and the deletion when a window closes. Works on the JSON
// texts and shared draft texts that the session records produce. Used by the
// profile workspace's session save and close.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/state/sqlite.hpp"

namespace app::state {

// Unsaved text, shared without copying between an editor, the session being written
// and the session the profile keeps; replaced, never changed.
using SharedText = std::shared_ptr<const std::string>;

struct DraftRow {
    std::uint64_t document { 0 };
    SharedText text;
};

struct EditorCursor {
    std::string location_key; // JSON text of the document's saved location
    std::string position; // JSON text of its cursor position
};

// Window and document ids go into signed 64-bit columns; 2^63 and above cannot.
base::Result<std::int64_t> to_sql_id(std::uint64_t id);

// Brings the window's `text_drafts` rows in line with `drafts`. A draft whose text is
// the very same shared value as in `previous` (the last written session) and whose
// row exists is left alone; rows of documents no longer drafted are deleted.
base::Result<void> sync_text_drafts(
    Database& db, std::uint64_t window, std::span<const DraftRow> drafts, std::span<const DraftRow> previous);

// The session save, in one immediate transaction: drafts, the `windows` upsert (an
// unchanged row is not rewritten), the cursor upserts in order and, when any of them
// changed a row, the prune. Any failure rolls everything back.
base::Result<void> write_session_rows(Database& db, std::uint64_t window, const std::string& session_json,
    std::span<const DraftRow> drafts, std::span<const DraftRow> previous, std::span<const EditorCursor> editors);

// A window id that no instance on this profile has used or taken: above every stored
// window and every id taken before, and at least `at_least`. Taken in one immediate
// transaction, so that instances started together never share one.
base::Result<std::uint64_t> allocate_window_id(Database& db, std::uint64_t at_least);

// Deletes the window's drafts and its session row in one deferred transaction.
base::Result<void> delete_window_rows(Database& db, std::uint64_t window);

} // namespace app::state
