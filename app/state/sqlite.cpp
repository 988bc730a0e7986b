/*
 * Wraps the SQLite C interface in owning types that report failures as results. A Database
 * prepares statements, and a cached one returns to its Database when its handle is destroyed; a
 * Transaction rolls back unless it was committed. Cached handles and transactions keep the address
 * of their Database, so it must neither move nor go away while one is in use. The usual path is
 * prepare, bind, step, then read columns while a row is current.
 */
#include "app/state/sqlite.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace app::state {

namespace {

constexpr std::size_t cache_capacity = 16;

base::Error db_error(sqlite3* db, int code)
{
    // The connection's message describes its latest failure, so it is used only when the code
    // matches; otherwise the general text for the code is given.
    if (db != nullptr && sqlite3_errcode(db) == code)
        return base::Error(sqlite3_errmsg(db));
    return base::Error(sqlite3_errstr(code));
}

} // namespace

// Recognised by its text and by being the single message: once context has been added to the
// error, it no longer counts as "no rows".
bool is_no_rows(const base::Error& error) { return error.messages().size() == 1 && error.message() == no_rows_message; }

// ---- Statement

Statement::Statement(Statement&& other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr))
    , m_db(std::exchange(other.m_db, nullptr))
{ }

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        // The statement held so far is finalised first, or it would leak and keep the connection
        // from closing.
        sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

// Finalising null does nothing, so a moved-from statement needs no check.
Statement::~Statement() { sqlite3_finalize(m_stmt); }

base::Error Statement::last_error() const { return base::Error(sqlite3_errmsg(m_db)); }

// Needs a fresh or reset statement, as SQLite refuses to bind one that is being stepped. The
// values must match the parameter count exactly; ?1 used twice counts as one parameter.
base::Result<void> Statement::bind(std::span<const SqlValue> values)
{
    int expected = sqlite3_bind_parameter_count(m_stmt);
    if (static_cast<std::size_t>(expected) != values.size())
        return base::fail(
            fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", values.size(), expected));
    for (int i = 0; i < expected; ++i) {
        const SqlValue& value = values[static_cast<std::size_t>(i)];
        // Parameters are numbered from 1, columns from 0.
        int index = i + 1;
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::nullptr_t>(value)) {
            rc = sqlite3_bind_null(m_stmt, index);
        } else if (const auto* n = std::get_if<std::int64_t>(&value)) {
            rc = sqlite3_bind_int64(m_stmt, index, *n);
        } else if (const auto* d = std::get_if<double>(&value)) {
            rc = sqlite3_bind_double(m_stmt, index, *d);
        } else if (const auto* s = std::get_if<std::string>(&value)) {
            if (s->size() >= max_bound_length + 1)
                return base::fail(fmt::format("Parameter {} is too long to bind ({} bytes)", index, s->size()));
            // SQLITE_TRANSIENT makes SQLite take its own copy, so `values` may go away after the
            // call. The length was checked before it is narrowed to int.
            rc = sqlite3_bind_text(m_stmt, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        } else if (const auto* r = std::get_if<TextRef>(&value)) {
            if (r->text.size() >= max_bound_length + 1)
                return base::fail(fmt::format("Parameter {} is too long to bind ({} bytes)", index, r->text.size()));
            // SQLITE_STATIC takes no copy: the text behind a TextRef must stay alive and unchanged
            // until the statement is finalised or its bindings are cleared.
            rc = sqlite3_bind_text(m_stmt, index, r->text.data(), static_cast<int>(r->text.size()), SQLITE_STATIC);
        } else if (const auto* b = std::get_if<Bytes>(&value)) {
            if (b->data.size() >= max_bound_length + 1)
                return base::fail(fmt::format("Parameter {} is too long to bind ({} bytes)", index, b->data.size()));
            rc = sqlite3_bind_blob(m_stmt, index, b->data.data(), static_cast<int>(b->data.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            return base::fail(db_error(m_db, rc));
    }
    return {};
}

// True means a row is ready for the column readers, false that the statement has finished.
base::Result<bool> Statement::step()
{
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return base::fail(db_error(m_db, rc));
}

base::Result<void> Statement::run()
{
    // Rows are stepped over and dropped, so a statement that returns rows also runs to its end.
    while (TRY(step())) { }
    return {};
}

void Statement::reset()
{
    // The result is ignored because it only repeats the error of the last step. Reset alone keeps
    // the bound values; clearing them also lets go of uncopied texts.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

// Counts the columns of the current row, which is 0 before the first step and after the last row.
// Reading a column then fails as an invalid index.
int Statement::column_count() const { return sqlite3_data_count(m_stmt); }

base::Result<std::string> Statement::column_text(int index) const
{
    if (index < 0 || index >= column_count())
        return base::fail(fmt::format("Invalid column index: {}", index));
    // Checked before the read, since SQLite would otherwise convert: an integer 5 is an error
    // here, not "5", and so is NULL.
    if (sqlite3_column_type(m_stmt, index) != SQLITE_TEXT)
        return base::fail(fmt::format("Invalid column type at index {}: expected text", index));
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
    // The size is asked for after the text, as fetching the text may convert the value. Using it
    // instead of the terminator keeps embedded NULs.
    std::string text(data == nullptr ? "" : data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, index)));
    if (!base::utf8::is_valid(text))
        return base::fail(fmt::format("Column {} is not valid UTF-8", index));
    return text;
}

base::Result<std::int64_t> Statement::column_int64(int index) const
{
    if (index < 0 || index >= column_count())
        return base::fail(fmt::format("Invalid column index: {}", index));
    // Text such as "5" is refused rather than converted.
    if (sqlite3_column_type(m_stmt, index) != SQLITE_INTEGER)
        return base::fail(fmt::format("Invalid column type at index {}: expected an integer", index));
    return static_cast<std::int64_t>(sqlite3_column_int64(m_stmt, index));
}

// ---- CachedStatement

CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr))
    , m_sql(std::move(other.m_sql))
    , m_statement(std::move(other.m_statement))
{ }

CachedStatement::~CachedStatement()
{
    // A moved-from handle has no owner and returns nothing. Otherwise the owner is read here, so
    // it must still exist.
    if (m_owner != nullptr && m_owner->is_open())
        m_owner->give_back(std::move(m_sql), std::move(m_statement));
}

// ---- Database

base::Result<Database> Database::open(const std::string& name)
{
    // c_str() would end at the NUL and a different file would be opened.
    if (name.find('\0') != std::string::npos)
        return base::fail("path contains a NUL byte");
    sqlite3* db = nullptr;
    // Names starting with "file:" are read as URIs. NOMUTEX leaves out the connection's lock, so
    // two threads must not use it at the same time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The message belongs to the connection and must be copied before the close. A failed open
        // usually still yields a handle, which has to be closed.
        base::Error error = db == nullptr ? base::Error(sqlite3_errstr(rc)) : base::Error(sqlite3_errmsg(db));
        sqlite3_close(db);
        return base::fail(std::move(error));
    }
    sqlite3_extended_result_codes(db, 1);
    return Database(db);
}

Database::Database(Database&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_cache(std::move(other.m_cache))
{
    // A moved-from container has no guaranteed content, so it is emptied explicitly.
    other.m_cache.clear();
}

Database& Database::operator=(Database&& other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_cache = std::move(other.m_cache);
        other.m_cache.clear();
    }
    return *this;
}

Database::~Database() { close(); }

void Database::close()
{
    m_cache.clear();
    if (m_db != nullptr) {
        // Every statement is finalised by now, so close cannot be refused as busy.
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

base::Result<void> Database::set_busy_timeout(int milliseconds)
{
    int rc = sqlite3_busy_timeout(m_db, milliseconds);
    if (rc != SQLITE_OK)
        return base::fail(db_error(m_db, rc));
    return {};
}

// Each statement is prepared only after the one before has run, so a later one may use a table
// created earlier in the batch. A failure leaves the earlier statements in effect unless a
// transaction surrounds them. Empty text succeeds.
base::Result<void> Database::execute_batch(std::string_view sql)
{
    const char* tail = sql.data();
    const char* end = sql.data() + sql.size();
    while (tail < end) {
        sqlite3_stmt* raw = nullptr;
        const char* next = nullptr;
        int rc = sqlite3_prepare_v2(m_db, tail, static_cast<int>(end - tail), &raw, &next);
        if (rc != SQLITE_OK)
            return base::fail(db_error(m_db, rc));
        if (raw == nullptr) // only white space or a comment was left
            break;
        Statement statement(raw, m_db);
        TRY(statement.run());
        tail = next;
    }
    return {};
}

base::Result<Statement> Database::prepare(std::string_view sql)
{
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
    if (rc != SQLITE_OK)
        return base::fail(db_error(m_db, rc));
    if (raw == nullptr)
        return base::fail("The statement is empty");
    Statement statement(raw, m_db);
    // Only white space and semicolons may follow the first statement: "SELECT 1;" passes, "SELECT
    // 1; SELECT 2" fails, and so does a trailing comment.
    for (const char* p = tail; p < sql.data() + sql.size(); ++p) {
        if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r' && *p != ';')
            return base::fail("Multiple statements provided");
    }
    return statement;
}

base::Result<CachedStatement> Database::prepare_cached(std::string_view sql)
{
    if (auto it = m_cache.find(sql); it != m_cache.end()) {
        // Taken out of the cache while in use, so a nested use of the same SQL gets a statement of
        // its own instead of disturbing this one.
        Statement statement = std::move(it->second);
        m_cache.erase(it);
        return CachedStatement(this, std::string(sql), std::move(statement));
    }
    Statement statement = TRY(prepare(sql));
    return CachedStatement(this, std::string(sql), std::move(statement));
}

void Database::give_back(std::string sql, Statement statement)
{
    // Reset before storing, so that an idle statement keeps no read open and no bound values.
    statement.reset();
    // Makes room by dropping whichever entry the container puts first; age and use are not
    // considered.
    if (m_cache.size() >= cache_capacity)
        m_cache.erase(m_cache.begin());
    // When two handles for the same SQL come back, the later one replaces the earlier, which is
    // finalised.
    m_cache.insert_or_assign(std::move(sql), std::move(statement));
}

base::Result<std::int64_t> Database::execute(std::string_view sql, std::span<const SqlValue> values)
{
    Statement statement = TRY(prepare(sql));
    TRY(statement.bind(values));
    TRY(statement.run());
    // SQLite updates this count for INSERT, UPDATE and DELETE only; after other statements it
    // still holds an older number.
    return static_cast<std::int64_t>(sqlite3_changes64(m_db));
}

base::Result<std::int64_t> Database::execute_cached(std::string_view sql, std::span<const SqlValue> values)
{
    // The statement goes back to the cache on every return from here on, also when binding or
    // running fails.
    CachedStatement statement = TRY(prepare_cached(sql));
    TRY(statement->bind(values));
    TRY(statement->run());
    return static_cast<std::int64_t>(sqlite3_changes64(m_db));
}

base::Result<std::optional<std::string>> Database::query_optional_text(
    std::string_view sql, std::span<const SqlValue> values)
{
    Statement statement = TRY(prepare(sql));
    TRY(statement.bind(values));
    // No row gives an empty optional, but a row whose first column is NULL is an error. Rows after
    // the first are not read.
    if (!TRY(statement.step()))
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(statement.column_text(0)));
}

base::Result<std::string> Database::query_text(std::string_view sql, std::span<const SqlValue> values)
{
    auto text = TRY(query_optional_text(sql, values));
    if (!text)
        return base::fail(std::string(no_rows_message));
    return std::move(*text);
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(m_db); }

std::string Database::filename() const
{
    // Temporary and in-memory databases have no file name and give an empty string.
    const char* name = sqlite3_db_filename(m_db, "main");
    return name == nullptr ? std::string() : std::string(name);
}

// ---- Transaction

base::Result<Transaction> Transaction::begin(Database& db, TransactionKind kind)
{
    // IMMEDIATE takes the write lock now, so a busy database shows up here and not midway;
    // DEFERRED waits until the first access.
    TRY(db.execute_batch(kind == TransactionKind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
    return Transaction(&db);
}

Transaction::~Transaction() { rollback(); }

base::Result<void> Transaction::commit()
{
    // Gives up the pointer first, so the destructor does nothing afterwards, whatever the outcome.
    // A transaction can therefore be committed only once.
    Database* db = std::exchange(m_db, nullptr);
    auto result = db->execute_batch("COMMIT");
    if (!result) {
        // A failed COMMIT can leave the transaction open; never leave it so.
        if (sqlite3_get_autocommit(db->handle()) == 0)
            (void)db->execute_batch("ROLLBACK");
        return result;
    }
    return {};
}

void Transaction::rollback()
{
    Database* db = std::exchange(m_db, nullptr);
    // SQLite ends the transaction by itself after some errors, such as a full disk; autocommit is
    // then on again and a ROLLBACK would fail.
    if (db != nullptr && db->is_open() && sqlite3_get_autocommit(db->handle()) == 0)
        (void)db->execute_batch("ROLLBACK");
}

} // namespace app::state
