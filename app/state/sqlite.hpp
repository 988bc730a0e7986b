// A small RAII layer over SQLite for the state database: connections, prepared
// statements with positional parameters, a statement cache and transactions.
// Used by every module of app/state; nothing else in the program talks to SQLite.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace app::state {

struct Bytes {
    std::vector<unsigned char> data;
};

// UTF-8 text that the caller keeps alive until the statement is done: bound without a
// copy, for drafts that can be many megabytes.
struct TextRef {
    std::string_view text;
};

// One parameter value: NULL, a 64-bit integer, a double, UTF-8 text or bytes.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, Bytes, TextRef>;

// Values bigger than this cannot be bound (SQLite's lengths are signed 32-bit).
inline constexpr std::size_t max_bound_length = 0x7fffffff - 1;

// The error every "exactly one row" query returns when there was none.
inline constexpr std::string_view no_rows_message = "Query returned no rows";

bool is_no_rows(const base::Error& error);

// A prepared statement; finalised when it goes away.
class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Binds every declared parameter; too few or too many values is an error.
    base::Result<void> bind(std::span<const SqlValue> values);
    // Steps once: true when a row is available, false when the statement is done.
    base::Result<bool> step();
    // Runs to completion, ignoring rows.
    base::Result<void> run();
    void reset();

    int column_count() const;
    // Column `index` of the current row as UTF-8 text; an index outside the row, a
    // value that is not text, or text that is not valid UTF-8 is an error.
    base::Result<std::string> column_text(int index) const;
    base::Result<std::int64_t> column_int64(int index) const;

private:
    friend class Database;
    Statement(sqlite3_stmt* stmt, sqlite3* db)
        : m_stmt(stmt)
        , m_db(db)
    { }
    base::Error last_error() const;

    sqlite3_stmt* m_stmt { nullptr };
    sqlite3* m_db { nullptr };
};

class Database;

// A statement lent by the connection's cache; goes back, reset, when it goes away.
class CachedStatement {
public:
    CachedStatement(CachedStatement&& other) noexcept;
    CachedStatement& operator=(CachedStatement&&) = delete;
    CachedStatement(const CachedStatement&) = delete;
    ~CachedStatement();

    Statement* operator->() { return &m_statement; }
    Statement& operator*() { return m_statement; }

private:
    friend class Database;
    CachedStatement(Database* owner, std::string sql, Statement statement)
        : m_owner(owner)
        , m_sql(std::move(sql))
        , m_statement(std::move(statement))
    { }

    Database* m_owner { nullptr };
    std::string m_sql;
    Statement m_statement;
};

// One connection. Opened read-write, created when missing, with URI names, without
// SQLite's per-connection mutex and with extended result codes: it must stay on
// the thread that opened it.
class Database {
public:
    static base::Result<Database> open(const std::string& name);

    Database() = default;
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    bool is_open() const { return m_db != nullptr; }
    void close();

    base::Result<void> set_busy_timeout(int milliseconds);
    // Runs statements separated by semicolons; rows they return are ignored.
    base::Result<void> execute_batch(std::string_view sql);
    // Runs one statement with its parameters; returns the number of changed rows.
    base::Result<std::int64_t> execute(std::string_view sql, std::span<const SqlValue> values = {});
    // As execute, through the statement cache.
    base::Result<std::int64_t> execute_cached(std::string_view sql, std::span<const SqlValue> values = {});

    base::Result<Statement> prepare(std::string_view sql);
    base::Result<CachedStatement> prepare_cached(std::string_view sql);

    // Runs a query that must give at least one row and reads column 0 of its first
    // row as text; no row is the error "Query returned no rows".
    base::Result<std::string> query_text(std::string_view sql, std::span<const SqlValue> values = {});
    // As query_text, with no row giving none.
    base::Result<std::optional<std::string>> query_optional_text(
        std::string_view sql, std::span<const SqlValue> values = {});

    std::int64_t last_insert_rowid() const;
    // The main database's file name; empty for an in-memory database.
    std::string filename() const;

    sqlite3* handle() const { return m_db; }

private:
    friend class CachedStatement;
    explicit Database(sqlite3* db)
        : m_db(db)
    { }
    void give_back(std::string sql, Statement statement);

    sqlite3* m_db { nullptr };
    // Prepared statements kept for reuse, keyed by their text; small and bounded.
    std::map<std::string, Statement, std::less<>> m_cache;
};

enum class TransactionKind { Deferred, Immediate };

// A transaction that rolls back unless committed; also after a failed COMMIT.
class Transaction {
public:
    static base::Result<Transaction> begin(Database& db, TransactionKind kind);

    Transaction(Transaction&& other) noexcept
        : m_db(std::exchange(other.m_db, nullptr))
    { }
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();

    base::Result<void> commit();

private:
    explicit Transaction(Database* db)
        : m_db(db)
    { }
    void rollback();

    Database* m_db { nullptr };
};

} // namespace app::state
