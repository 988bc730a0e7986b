// The one connection to the profile's state database `state.sqlite3`, and the
// opening of the profile state at start-up: the file database with its saved window
// sessions and drafts, or an in-memory database for the whole run when the file
// cannot be used. Owned by the profile workspace; used on the UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>

#include "app/state/log_store.hpp"
#include "app/state/sqlite.hpp"
#include "app/state/window_session.hpp"

namespace app::state {

inline constexpr int state_busy_timeout_ms = 5000;

class StateDb {
public:
    // ":memory:" with the schema.
    static base::Result<StateDb> open_in_memory();
    explicit StateDb(Database db)
        : m_db(std::move(db))
    { }

    // True for the in-memory fallback (its main database has no file name).
    bool is_in_memory() const { return m_db.filename().empty(); }

    Database& db() { return m_db; }

private:
    Database m_db;
};

using SavedSessions = std::map<std::uint64_t, WindowSession>;

struct ProfileState {
    StateDb db;
    SavedSessions sessions;
    // The largest window id that rows of the file use, skipped rows included: new
    // windows take ids above it, so they never overwrite a row that did not read.
    std::uint64_t highest_stored_window_id { 0 };
};

// `state.sqlite3` beside `settings.json`.
std::filesystem::path state_db_path(const std::filesystem::path& settings_path);

// Opens the file database (creating its folder 0700 and the file 0600 when they are
// missing), applies the busy timeout, WAL and the schema, and reads the saved
// sessions. A session row that cannot be read, or whose draft is missing, is logged
// and skipped; the rest of the file is used. When the file cannot be opened, given
// its schema or queried for sessions, the failure is logged once and an in-memory database is used.
// Stops the program when not even that can be made.
ProfileState open_profile_state(const std::filesystem::path& settings_path, const LogChannel& log);

// The sessions stored in `db`, drafts filled in from `text_drafts`; a row that does
// not read, or whose draft is missing, is logged on `log` and left out. Fails when
// the table itself cannot be queried.
base::Result<SavedSessions> read_saved_sessions(Database& db, const LogChannel& log);

// The largest id among the `windows` rows and inside the sessions they hold.
std::uint64_t highest_stored_window_id(Database& db);

} // namespace app::state
