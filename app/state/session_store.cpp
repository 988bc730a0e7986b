/*
 * Writes a window's session, drafts and cursor positions to the state database, and hands out
 * window ids from a counter row kept there. Whole operations run in a transaction that is undone
 * when any step returns early, because its destructor rolls back. Ids are converted to the signed
 * column type before they reach SQL.
 */
#include "app/state/session_store.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include <fmt/format.h>

#include "app/state/cursor_store.hpp"
#include "app/state/state_db.hpp"
#include "base/utf8.hpp"

namespace app::state {

namespace {

constexpr std::string_view windows_upsert_sql
    = "INSERT INTO windows (id, session) VALUES (?1, ?2)\n"
      "                    ON CONFLICT(id) DO UPDATE SET session=excluded.session WHERE session<>excluded.session";

const DraftRow* find_draft(std::span<const DraftRow> drafts, std::uint64_t document)
{
    for (const DraftRow& draft : drafts) {
        if (draft.document == document)
            return &draft;
    }
    return nullptr;
}

} // namespace

base::Result<std::int64_t> to_sql_id(std::uint64_t id)
{
    if (id > static_cast<std::uint64_t>(INT64_MAX))
        return base::fail(fmt::format("out of range integral type conversion attempted: {} does not fit a signed "
                                      "64-bit integer",
            id));
    return static_cast<std::int64_t>(id);
}

// Opens no transaction of its own: a failure part way leaves the rows written so far, so the
// caller must roll back, as write_session_rows does.
base::Result<void> sync_text_drafts(
    Database& db, std::uint64_t window, std::span<const DraftRow> drafts, std::span<const DraftRow> previous)
{
    std::int64_t window_id = TRY(to_sql_id(window));
    // Starts as the ids of the window's rows; each draft takes its own out, and what is left gets
    // deleted. With rows 1, 2, 3 and drafts 2 and 4, row 2 is kept or rewritten, 4 is inserted, 1
    // and 3 go.
    std::set<std::int64_t> stored;
    {
        SqlValue params[] = { window_id };
        auto statement = TRY(db.prepare("SELECT document FROM text_drafts WHERE window=?"));
        TRY(statement.bind(params));
        while (TRY(statement.step())) {
            auto document = TRY(statement.column_int64(0));
            if (document < 0)
                return base::fail(fmt::format("Invalid draft document id {}", document));
            stored.insert(document);
        }
    }
    for (const DraftRow& draft : drafts) {
        std::int64_t document = TRY(to_sql_id(draft.document));
        bool existed = stored.erase(document) > 0;
        const DraftRow* before = find_draft(previous, draft.document);
        // Compares the pointers, not the characters, which is cheap for large drafts; equal text
        // in another string object is written again. The row must exist too, since `previous`
        // tells what was written once, not what the table holds now.
        if (existed && before != nullptr && before->text == draft.text)
            continue;
        std::string_view text = draft.text ? std::string_view(*draft.text) : std::string_view();
        // The reader refuses such text, which would cost the whole window at the next
        // start; the save is refused instead, while the text is still in the editor.
        if (!base::utf8::is_valid(text))
            return base::fail(fmt::format("The unsaved text of document {} is not valid UTF-8 and cannot be kept",
                                          draft.document));
        // Bound from the shared snapshot itself: a large draft is never copied.
        SqlValue params[] = { window_id, document, TextRef { text } };
        TRY(db.execute("INSERT OR REPLACE INTO text_drafts (window, document, text) VALUES (?,?,?)", params));
    }
    for (std::int64_t document : stored) {
        SqlValue params[] = { window_id, document };
        TRY(db.execute("DELETE FROM text_drafts WHERE window=? AND document=?", params));
    }
    return {};
}

base::Result<void> write_session_rows(Database& db, std::uint64_t window, const std::string& session_json,
    std::span<const DraftRow> drafts, std::span<const DraftRow> previous, std::span<const EditorCursor> editors)
{
    std::int64_t window_id = TRY(to_sql_id(window));
    auto transaction = TRY(Transaction::begin(db, TransactionKind::Immediate));
    TRY(sync_text_drafts(db, window, drafts, previous));
    {
        SqlValue params[] = { window_id, session_json };
        TRY(db.execute(windows_upsert_sql, params));
    }
    bool any_changed = false;
    for (const EditorCursor& editor : editors)
        any_changed = TRY(upsert_cursor(db, editor.location_key, editor.position)) || any_changed;
    if (any_changed)
        TRY(prune_cursors(db));
    return transaction.commit();
}

base::Result<std::uint64_t> allocate_window_id(Database& db, std::uint64_t at_least)
{
    // One write transaction: two instances on one profile never read the same counter.
    auto transaction = TRY(Transaction::begin(db, TransactionKind::Immediate));
    // The largest of three candidates wins: with `at_least` 3, highest stored window 7 and counter
    // 12, the candidates are 3, 8 and 12, so 12 is returned and 13 stored.
    std::uint64_t next = std::max<std::uint64_t>(at_least, highest_stored_window_id(db) + 1);
    // Cast to text because query_optional_text refuses a column of any other type.
    auto stored = TRY(db.query_optional_text("SELECT CAST(next AS TEXT) FROM window_ids WHERE id=1"));
    if (stored) {
        std::uint64_t counter = 0;
        auto [end, ec] = std::from_chars(stored->data(), stored->data() + stored->size(), counter);
        // The whole text must be a number: "12x" stops at the "x" and is refused.
        if (ec != std::errc() || end != stored->data() + stored->size())
            return base::fail(fmt::format("Invalid window id counter {}", *stored));
        next = std::max(next, counter);
    }
    SqlValue params[] = { TRY(to_sql_id(next + 1)) };
    TRY(db.execute("INSERT OR REPLACE INTO window_ids (id, next) VALUES (1, ?1)", params));
    // The id is given out only after the commit succeeded; otherwise the counter would not cover
    // it.
    TRY(transaction.commit());
    return next;
}

base::Result<void> delete_window_rows(Database& db, std::uint64_t window)
{
    // A window without rows deletes nothing and still succeeds.
    SqlValue params[] = { TRY(to_sql_id(window)) };
    auto transaction = TRY(Transaction::begin(db, TransactionKind::Deferred));
    TRY(db.execute("DELETE FROM text_drafts WHERE window=?1", params));
    TRY(db.execute("DELETE FROM windows WHERE id=?1", params));
    return transaction.commit();
}

} // namespace app::state
