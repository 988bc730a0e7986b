/*
 * Exercises the SQLite wrapper on real database files in a temporary directory, so locking and
 * reopening behave as they do in use. Tests share one small table, made by the helper, and read
 * results back as text through query_text. Lock tests need a second connection to the same file,
 * and their order matters: the other side must hold its lock before the tested call starts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/state/sqlite.hpp"
#include "base/testing/temp_dir.hpp"

using namespace app::state;

namespace {

// Opens or reopens the file; IF NOT EXISTS lets a second connection call this on the same path.
// Column v has no declared type, so SQLite stores integers, blobs and text in it without
// converting them.
Database open_test_db(const std::filesystem::path& path)
{
    auto db = Database::open(path.string());
    EXPECT_TRUE(db) << db.error().chain();
    EXPECT_TRUE(db->execute_batch("CREATE TABLE IF NOT EXISTS t (k TEXT PRIMARY KEY, v);"));
    return std::move(*db);
}

} // namespace

TEST(Sqlite, ParametersMustMatchTheStatement)
{
    base::testing::TempDir dir;
    Database db = open_test_db(dir / "a.sqlite3");
    SqlValue one[] = { std::string("k") };
    SqlValue three[] = { std::string("k"), std::int64_t { 1 }, nullptr };
    // Two placeholders are given one, three and then no values. Too many is refused just like too
    // few.
    EXPECT_FALSE(db.execute("INSERT INTO t VALUES (?,?)", one));
    EXPECT_FALSE(db.execute("INSERT INTO t VALUES (?,?)", three));
    EXPECT_FALSE(db.execute("INSERT INTO t VALUES (?1,?2)"));
    // Nothing was partly bound and run.
    EXPECT_EQ(*db.query_text("SELECT CAST(count(*) AS TEXT) FROM t"), "0");

    SqlValue two[] = { std::string("k"), 2.5 };
    // The value returned is the number of rows changed.
    EXPECT_EQ(*db.execute("INSERT INTO t VALUES (?1,?2)", two), 1);
}

TEST(Sqlite, TextColumnsAreChecked)
{
    base::testing::TempDir dir;
    Database db = open_test_db(dir / "a.sqlite3");
    SqlValue rows[][2] = {
        { std::string("int"), std::int64_t { 7 } },
        { std::string("null"), nullptr },
        { std::string("bytes"), Bytes { { 'a', 'b' } } },
        { std::string("text"), std::string("héllo") },
    };
    for (auto& row : rows)
        ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?,?)", row));
    // The cast relabels the bytes as text without checking them, which leaves a text value that is
    // not valid UTF-8.
    ASSERT_TRUE(db.execute_batch("INSERT INTO t VALUES ('bad', CAST(x'ff41' AS TEXT));"));

    auto read = [&](const char* key) {
        SqlValue params[] = { std::string(key) };
        return db.query_text("SELECT v FROM t WHERE k=?", params);
    };
    EXPECT_EQ(*read("text"), "héllo");
    // An integer, a null, a blob and malformed text are errors here; none is converted to a
    // string.
    for (const char* key : { "int", "null", "bytes", "bad" })
        EXPECT_FALSE(read(key)) << key;

    // A missing row is told apart from a bad value by its own error, which callers can test with
    // is_no_rows.
    auto missing = read("nothing");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(is_no_rows(missing.error()));
    EXPECT_EQ(missing.error().message(), "Query returned no rows");

    auto statement = db.prepare("SELECT v FROM t WHERE k='text'");
    ASSERT_TRUE(statement && statement->bind({}) && *statement->step());
    // The result has one column, index 0, so 1 is just past the end and -1 just before the start.
    EXPECT_FALSE(statement->column_text(1));
    EXPECT_FALSE(statement->column_text(-1));
}

TEST(Sqlite, BatchesIgnoreRowsAndStopAtTheFirstError)
{
    base::testing::TempDir dir;
    Database db = open_test_db(dir / "a.sqlite3");
    EXPECT_TRUE(db.execute_batch("PRAGMA journal_mode=WAL; SELECT 1; INSERT INTO t VALUES ('a', 1);"));
    // Outside a transaction each statement commits by itself: 'b' stays, the unknown table stops
    // the batch, and 'c' is not reached.
    EXPECT_FALSE(db.execute_batch("INSERT INTO t VALUES ('b', 1); INSERT INTO nope VALUES (1); INSERT INTO t "
                                  "VALUES ('c', 1);"));
    EXPECT_EQ(*db.query_text("SELECT group_concat(k) FROM t"), "a,b");
    // A prepared statement covers one SQL statement, so trailing SQL is refused rather than
    // dropped.
    EXPECT_FALSE(db.prepare("SELECT 1; SELECT 2"));
}

TEST(Sqlite, TransactionsRollBackUnlessCommitted)
{
    base::testing::TempDir dir;
    Database db = open_test_db(dir / "a.sqlite3");
    {
        auto transaction = Transaction::begin(db, TransactionKind::Immediate);
        ASSERT_TRUE(transaction);
        // The scope ends without a commit, so the destructor has to roll this row back.
        ASSERT_TRUE(db.execute_batch("INSERT INTO t VALUES ('dropped', 1);"));
    }
    {
        auto transaction = Transaction::begin(db, TransactionKind::Deferred);
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(db.execute_batch("INSERT INTO t VALUES ('kept', 1);"));
        ASSERT_TRUE(transaction->commit());
    }
    EXPECT_EQ(*db.query_text("SELECT group_concat(k) FROM t"), "kept");
    // A new transaction can begin: none was left open.
    EXPECT_TRUE(Transaction::begin(db, TransactionKind::Immediate));
}

TEST(Sqlite, CachedStatementsAreReused)
{
    base::testing::TempDir dir;
    Database db = open_test_db(dir / "a.sqlite3");
    // Keys cycle through k0, k1 and k2, and the last writes are 39 (39 % 3 = 0), 37 and 38. In key
    // order that is 39,37,38; a binding left over from an earlier run would change it.
    for (int i = 0; i < 40; ++i) {
        SqlValue params[] = { std::string("k") + std::to_string(i % 3), std::int64_t { i } };
        ASSERT_TRUE(db.execute_cached("INSERT OR REPLACE INTO t VALUES (?,?)", params));
    }
    EXPECT_EQ(*db.query_text("SELECT group_concat(v) FROM (SELECT v FROM t ORDER BY k)"), "39,37,38");
    // A cached statement left reset does not hold the database: another connection can write.
    Database other = open_test_db(dir / "a.sqlite3");
    EXPECT_TRUE(other.execute_batch("BEGIN IMMEDIATE; INSERT INTO t VALUES ('x', 1); COMMIT;"));
}

TEST(Sqlite, BusyTimeoutWaitsForAnotherConnection)
{
    base::testing::TempDir dir;
    Database db = open_test_db(dir / "a.sqlite3");
    ASSERT_TRUE(db.set_busy_timeout(2000));

    // The other connection takes the lock at once and keeps it for about 300 ms. The tested call
    // starts 100 ms in, so it has to wait out roughly the remaining 200 ms, well under its 2000 ms
    // timeout.
    std::thread holder([path = dir / "a.sqlite3"] {
        auto other = Database::open(path.string());
        ASSERT_TRUE(other);
        ASSERT_TRUE(other->execute_batch("BEGIN EXCLUSIVE; INSERT INTO t VALUES ('held', 1);"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(other->execute_batch("COMMIT;"));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto started = std::chrono::steady_clock::now();
    auto result = db.execute_batch("BEGIN IMMEDIATE; INSERT INTO t VALUES ('mine', 1); COMMIT;");
    holder.join();
    EXPECT_TRUE(result) << result.error().chain();
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));

    // Without a timeout the lock is an error at once.
    ASSERT_TRUE(db.set_busy_timeout(0));
    // This connection stays open with its transaction unfinished, so the lock lasts until the end
    // of the test.
    auto other = Database::open((dir / "a.sqlite3").string());
    ASSERT_TRUE(other->execute_batch("BEGIN EXCLUSIVE;"));
    auto locked = db.execute_batch("BEGIN IMMEDIATE;");
    ASSERT_FALSE(locked);
    EXPECT_NE(locked.error().message().find("locked"), std::string::npos) << locked.error().message();
}

TEST(Sqlite, InMemoryHasNoFileName)
{
    base::testing::TempDir dir;
    auto memory = Database::open(":memory:");
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->filename(), "");
    Database file = open_test_db(dir / "a.sqlite3");
    EXPECT_NE(file.filename(), "");
    // The explicit length keeps the embedded zero byte in the string. SQLite takes a
    // zero-terminated name and would see just "a", so such a path is refused.
    EXPECT_FALSE(Database::open(std::string("a\0b", 3)));
}
