#include "app/state/state_db.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/state/schema.hpp"
#include "base/fatal.hpp"
#include "base/fs.hpp"

namespace app::state {

namespace {

// Runs before SQLite opens the path, because SQLite would otherwise create the file with its own
// default mode. An existing file keeps its content and its mode: there is no O_TRUNC, and the mode
// argument counts only on creation.
base::Result<void> ensure_file(const std::filesystem::path& path)
{
    TRY(base::create_dirs(path.parent_path(), 0700));
    // Drafts are the user's unsaved text: a file made here is for this account only.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return base::fail(base::os_error(errno));
    ::close(fd);
    return {};
}

base::Result<Database> open_file_database(const std::filesystem::path& path)
{
    TRY(ensure_file(path));
    // The connection accepts URI names; a relative path must never read as one.
    std::string name = path.is_relative() ? "./" + path.string() : path.string();
    // For example "file:x/state.sqlite3" has become "./file:x/state.sqlite3" here, which no longer
    // begins with the URI scheme.
    auto opened = Database::open(name);
    if (!opened)
        return base::fail(std::move(opened).error().context(fmt::format("Opening {}", path.string())));
    Database db = std::move(*opened);
    // The timeout comes first so that the switch to WAL and the schema work wait for a lock held
    // by another process instead of failing at once.
    TRY(db.set_busy_timeout(state_busy_timeout_ms));
    TRY(db.execute_batch("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"));
    return create_state_schema(std::move(db));
}

base::Result<void> fill_draft(Database& db, std::uint64_t window, TextDraft& draft)
{
    // The lambda gives TRY a place to return to, so a bad id, a failed query and an absent row all
    // get the same context below. The draft is assigned only after success.
    auto read = [&]() -> base::Result<std::string> {
        SqlValue params[] = { TRY(to_sql_id(window)), TRY(to_sql_id(draft.id)) };
        return db.query_text("SELECT text FROM text_drafts WHERE window=? AND document=?", params);
    };
    auto text = read();
    if (!text)
        return base::fail(std::move(text).error().context("Missing text draft"));
    draft.text = std::make_shared<const std::string>(std::move(*text));
    return {};
}

} // namespace

base::Result<StateDb> StateDb::open_in_memory()
{
    auto db = TRY(Database::open(":memory:"));
    return StateDb(TRY(create_state_schema(std::move(db))));
}

std::filesystem::path state_db_path(const std::filesystem::path& settings_path)
{
    return settings_path.parent_path() / "state.sqlite3";
}

base::Result<SavedSessions> read_saved_sessions(Database& db, const LogChannel& log)
{
    SavedSessions sessions;
    auto statement = TRY(db.prepare("SELECT session FROM windows ORDER BY id"));
    TRY(statement.bind({}));
    std::size_t row = 0;
    while (TRY(statement.step())) {
        ++row;
        // One damaged row must not cost the user every other window and all later
        // saves, so it is reported and skipped; the row itself stays as it is.
        auto session = [&]() -> base::Result<WindowSession> {
            auto text = TRY(statement.column_text(0));
            auto session = TRY(read_window_session(text));
            // These pointers lead into `session`, so the texts are filled in place before it is
            // returned.
            for (TextDraft* draft : session_drafts(session))
                TRY(fill_draft(db, session.id, *draft));
            return session;
        }();
        if (!session) {
            log_channel_line(log, fmt::format("Skipping saved window session {}: {}", row, session.error().chain()));
            continue;
        }
        // The key is the id inside the session, not the row's id. If two rows hold the same one,
        // the row with the higher row id wins, as it is read later.
        std::uint64_t id = session->id;
        sessions.insert_or_assign(id, std::move(*session));
    }
    return sessions;
}

// Takes the larger of the highest row id and the highest id inside a session. With rows 3 and 7,
// where row 3's session says 9, the result is 9; if that session is damaged, it is 7. An empty
// table gives NULL, which is not text, and so 0.
std::uint64_t highest_stored_window_id(Database& db)
{
    // json_valid keeps a damaged row from failing the query; its row id still counts.
    auto text = db.query_optional_text(
        "SELECT CAST(MAX(MAX(id), COALESCE(MAX(CASE WHEN json_valid(session) THEN json_extract(session, '$.id') END), "
        "0)) AS TEXT) FROM windows");
    if (!text || !*text)
        return 0;
    try {
        return std::stoull(**text);
    } catch (...) {
        return 0;
    }
}

ProfileState open_profile_state(const std::filesystem::path& settings_path, const LogChannel& log)
{
    auto path = state_db_path(settings_path);
    auto opened = [&]() -> base::Result<ProfileState> {
        Database db = TRY(open_file_database(path));
        SavedSessions sessions = TRY(read_saved_sessions(db, log));
        std::uint64_t highest = highest_stored_window_id(db);
        // `highest` is read beforehand because the first initialiser here moves the connection out
        // of `db`.
        return ProfileState { StateDb(std::move(db)), std::move(sessions), highest };
    };
    auto file = opened();
    if (file)
        return std::move(*file);
    log_channel_line(
        log, fmt::format("Opening profile state: {}. This session will use memory.", file.error().chain()));
    auto memory = StateDb::open_in_memory();
    if (!memory)
        base::fatal("create in-memory state database", memory.error().chain());
    return ProfileState { std::move(*memory), {} };
}

} // namespace app::state
