/*
 * Remembers cursor positions per document, ordered by a recency number that grows with each use.
 * Opening an editor reads the position and raises its number in one statement; releasing one
 * stores the position and prunes old rows in the same transaction. The outer two functions turn
 * errors into log lines, so their callers go on without a position.
 */
#include "app/state/cursor_store.hpp"

namespace app::state {

namespace {

// With recency values 3, 7 and 9, restoring the row at 3 gives it 10. A key without a row updates
// nothing and returns no row.
constexpr std::string_view restore_sql
    = "UPDATE cursors SET recent=(SELECT MAX(recent)+1 FROM cursors) WHERE location=?1 RETURNING position";

// The first row of an empty table gets recency 1 through COALESCE. The final WHERE turns a save of
// the same text into zero changed rows, which upsert_cursor reports as false.
constexpr std::string_view upsert_sql
    = "INSERT INTO cursors (location, position, recent)\n"
      "                    VALUES (?1, ?2, (SELECT COALESCE(MAX(recent), 0)+1 FROM cursors))\n"
      "                    ON CONFLICT(location) DO UPDATE SET position=excluded.position, recent=excluded.recent\n"
      "                    WHERE position<>excluded.position";

// Sorted newest first, the offset skips the rows to keep and LIMIT -1 takes all the rest. With 258
// rows and 256 to keep, the two oldest go.
constexpr std::string_view prune_sql
    = "DELETE FROM cursors WHERE location IN\n"
      "                    (SELECT location FROM cursors ORDER BY recent DESC LIMIT -1 OFFSET ?1)";

} // namespace

base::Result<std::optional<std::string>> restore_cursor_text(Database& db, const std::string& key)
{
    SqlValue params[] = { key };
    auto statement = TRY(db.prepare(restore_sql));
    TRY(statement.bind(params));
    if (!TRY(statement.step()))
        return std::optional<std::string>();
    auto text = TRY(statement.column_text(0));
    // Finish the UPDATE so its change is kept even when nothing else runs.
    TRY(statement.run());
    return std::optional<std::string>(std::move(text));
}

base::Result<bool> upsert_cursor(Database& db, const std::string& key, const std::string& position)
{
    SqlValue params[] = { key, position };
    auto changed = TRY(db.execute_cached(upsert_sql, params));
    return changed > 0;
}

base::Result<void> prune_cursors(Database& db, std::int64_t keep)
{
    SqlValue params[] = { keep };
    TRY(db.execute(prune_sql, params));
    return {};
}

base::Result<void> save_released_cursor(Database& db, const std::string& key, const std::string& position)
{
    auto transaction = TRY(Transaction::begin(db, TransactionKind::Immediate));
    // Pruning is needed only after a change, since an unchanged save adds no row. An error in
    // either step returns before the commit.
    if (TRY(upsert_cursor(db, key, position)))
        TRY(prune_cursors(db));
    return transaction.commit();
}

std::optional<CursorPosition> restore_cursor(Database& db, const std::string& key, const LogChannel& log)
{
    auto result = [&]() -> base::Result<std::optional<CursorPosition>> {
        // The recency is raised before the text is parsed, so a malformed position still counts as
        // used.
        auto text = TRY(restore_cursor_text(db, key));
        if (!text)
            return std::optional<CursorPosition>();
        return std::optional<CursorPosition>(TRY(read_cursor_position(*text)));
    }();
    if (!result) {
        log_channel_line(log, "Restoring cursor: " + result.error().chain());
        return std::nullopt;
    }
    return *result;
}

void save_cursor(Database& db, const std::string& key, const CursorPosition& position, const LogChannel& log)
{
    if (auto result = save_released_cursor(db, key, cursor_position_json(position)); !result)
        log_channel_line(log, "Saving cursor: " + result.error().chain());
}

} // namespace app::state
