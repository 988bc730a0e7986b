/*
 * Checks how stored cursor texts gain recency and how the oldest are dropped, each test on its own
 * database file in a temporary folder. Recency is a growing number in the `recent` column: a
 * changed save or a successful restore takes the current maximum plus one. The helpers read the
 * table with plain SQL, so the tests see what was really written and not only what the store's
 * functions return.
 */
#include <gtest/gtest.h>

#include "app/state/cursor_store.hpp"
#include "app/state/schema.hpp"
#include "base/testing/temp_dir.hpp"

using namespace app::state;

namespace {

Database state_db(const std::filesystem::path& path)
{
    auto db = Database::open(path.string());
    EXPECT_TRUE(db);
    auto schema = create_state_schema(std::move(*db));
    EXPECT_TRUE(schema) << schema.error().chain();
    return std::move(*schema);
}

// Gives -1 when no row matches. The numbers in these tests start at 1, so -1 can stand for a
// pruned row. The cast is needed because query_text accepts only text values.
std::int64_t recent_of(Database& db, const std::string& key)
{
    SqlValue params[] = { key };
    auto text = db.query_text("SELECT CAST(recent AS TEXT) FROM cursors WHERE location=?", params);
    return text ? std::stoll(*text) : -1;
}

std::int64_t row_count(Database& db)
{
    return std::stoll(*db.query_text("SELECT CAST(count(*) AS TEXT) FROM cursors"));
}

} // namespace

TEST(CursorStore, RestoreMarksMostRecentAndUnchangedSavesWriteNothing)
{
    base::testing::TempDir dir;
    Database db = state_db(dir / "state.sqlite3");

    // Restoring an unknown location must not leave a row behind.
    EXPECT_EQ(*restore_cursor_text(db, "\"/a\""), std::nullopt);
    EXPECT_EQ(row_count(db), 0);

    ASSERT_TRUE(*upsert_cursor(db, "\"/a\"", "A1"));
    ASSERT_TRUE(*upsert_cursor(db, "\"/b\"", "B1"));
    EXPECT_EQ(recent_of(db, "\"/a\""), 1);
    EXPECT_EQ(recent_of(db, "\"/b\""), 2);

    EXPECT_EQ(*restore_cursor_text(db, "\"/a\""), "A1");
    // The maximum was 2, held by "/b", so the restore moved "/a" from 1 to 3.
    EXPECT_EQ(recent_of(db, "\"/a\""), 3);

    // Same text: no change, recency kept.
    EXPECT_FALSE(*upsert_cursor(db, "\"/a\"", "A1"));
    EXPECT_EQ(recent_of(db, "\"/a\""), 3);
    // A new position takes a fresh maximum.
    EXPECT_TRUE(*upsert_cursor(db, "\"/b\"", "B2"));
    EXPECT_EQ(recent_of(db, "\"/b\""), 4);
}

TEST(CursorStore, ReleasingManyDocumentsKeepsTheMostRecent256)
{
    base::testing::TempDir dir;
    Database db = state_db(dir / "state.sqlite3");
    for (int i = 0; i < 257; ++i)
        ASSERT_TRUE(save_released_cursor(db, "\"/f" + std::to_string(i) + "\"", "P"));
    // The saves take recency 1 to 257. The last one makes 257 rows, so "/f0", with recency 1, is
    // dropped.
    EXPECT_EQ(row_count(db), 256);
    EXPECT_EQ(recent_of(db, "\"/f0\""), -1);
    EXPECT_EQ(recent_of(db, "\"/f1\""), 2);
    EXPECT_EQ(recent_of(db, "\"/f256\""), 257);

    // Touching the oldest one by opening it saves it from the next prune.
    ASSERT_TRUE(restore_cursor_text(db, "\"/f1\""));
    // The restore gave "/f1" recency 258 and this save takes 259. Of the 257 rows, "/f2" with
    // recency 3 is now the oldest and goes.
    ASSERT_TRUE(save_released_cursor(db, "\"/new\"", "P"));
    EXPECT_EQ(row_count(db), 256);
    EXPECT_NE(recent_of(db, "\"/f1\""), -1);
    EXPECT_EQ(recent_of(db, "\"/f2\""), -1);
}

TEST(CursorStore, RecordsAndTheirFailuresAreLogged)
{
    base::testing::TempDir dir;
    Database db = state_db(dir / "state.sqlite3");
    auto logs = std::make_shared<ExtensionLogs>();
    auto log = ostrel_log_channel(logs);
    CursorPosition position { 5, 2, 10.0, 0.0f };
    save_cursor(db, "\"/a\"", position, log);
    EXPECT_EQ(restore_cursor(db, "\"/a\"", log), position);

    // Rows written past the store's own functions: "/b" is valid JSON that lacks the scroll
    // fields, "/c" holds a bare number where an object belongs.
    ASSERT_TRUE(
        db.execute_batch("INSERT INTO cursors VALUES ('\"/b\"', '{\"position\":{\"line\":5,\"character\":2}}', 1);"
                         "INSERT INTO cursors VALUES ('\"/c\"', 12, 2);"));
    EXPECT_EQ(restore_cursor(db, "\"/b\"", log), std::nullopt);
    EXPECT_EQ(restore_cursor(db, "\"/c\"", log), std::nullopt);
    // Exactly two entries also shows that the successful save and restore above logged nothing.
    auto entries = logs->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text.rfind("Restoring cursor: missing field `scroll_x`", 0), 0u) << entries[0].text;
    EXPECT_EQ(entries[1].text.rfind("Restoring cursor: ", 0), 0u);

    // Without its table the next save must fail, and the failure is looked for in the newest log
    // entry.
    ASSERT_TRUE(db.execute_batch("DROP TABLE cursors;"));
    save_cursor(db, "\"/a\"", position, log);
    EXPECT_EQ(logs->entries().back().text.rfind("Saving cursor: ", 0), 0u);
}
