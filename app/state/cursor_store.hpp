// Storage of editor cursor memory in the `cursors` table: the restore that also
// marks a document as most recently used, the upsert that takes the next recency
// value, and pruning to the most recent documents. Keys and values are the JSON
// texts of a location and a cursor position. Used by the editor open and release
// paths and by the session save.
#pragma once

#include <optional>
#include <string>

#include "app/state/cursor_position.hpp"
#include "app/state/log_store.hpp"
#include "app/state/sqlite.hpp"

namespace app::state {

inline constexpr std::int64_t cursor_retention = 256;

// Marks the document as the most recently used and returns its stored position
// text; none when the document has no memory (nothing is written then).
base::Result<std::optional<std::string>> restore_cursor_text(Database& db, const std::string& key);

// Stores the position; true when a row changed (a new document, or a position that
// differs from the stored text). An unchanged position keeps its recency.
base::Result<bool> upsert_cursor(Database& db, const std::string& key, const std::string& position);

// Deletes every row but the `keep` most recent ones.
base::Result<void> prune_cursors(Database& db, std::int64_t keep = cursor_retention);

// The release of one editor: upsert and, when it changed a row, prune, in one
// immediate transaction.
base::Result<void> save_released_cursor(Database& db, const std::string& key, const std::string& position);

// The restore of an editor being opened: its remembered position, or none. A
// failure (database, a value that is not text, malformed JSON) is logged as
// "Restoring cursor: …" and the editor opens without one.
std::optional<CursorPosition> restore_cursor(Database& db, const std::string& key, const LogChannel& log);

// The save of a released editor; a failure is logged as "Saving cursor: …".
void save_cursor(Database& db, const std::string& key, const CursorPosition& position, const LogChannel& log);

} // namespace app::state
