/*
 * Opens profile databases in temporary folders and checks what a start finds, creates, skips or
 * logs. Most tests write rows in an inner scope, let that state close, then open again to imitate
 * the next start. Sessions are stored as JSON in windows, with draft text in separate text_drafts
 * rows, and loading has to join the two. When the file cannot be used, the state lives in memory
 * and one log line says so.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>

#include "app/state/state_db.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"

using namespace app::state;

namespace {

// One profile in its own temporary folder. Member order matters: settings is built from dir, and
// log from logs. The profile folder does not exist at first, so open() has to create it unless a
// test does.
struct Fixture {
    base::testing::TempDir dir;
    std::filesystem::path settings = dir / "profile" / "settings.json";
    std::shared_ptr<ExtensionLogs> logs = std::make_shared<ExtensionLogs>();
    LogChannel log = ostrel_log_channel(logs);

    // Can be called repeatedly on the same path; log lines from every call collect in the same
    // logs.
    ProfileState open() { return open_profile_state(settings, log); }

    std::vector<std::string> log_lines() const
    {
        std::vector<std::string> out;
        for (const auto& entry : logs->entries())
            out.push_back(entry.text);
        return out;
    }
};

mode_t mode_of(const std::filesystem::path& path)
{
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits, so
    // results compare directly with values such as 0600.
    struct stat st { };
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Both panes show the same folder, so sessions that differ in id or path compare as unequal.
WindowSession simple_session(std::uint64_t id, const std::string& path)
{
    WindowSession session;
    session.id = id;
    session.panes[0].tabs = { DirectoryTab { SavedLocation::local_path(path), {}, 0.0f } };
    session.panes[1].tabs = { DirectoryTab { SavedLocation::local_path(path), {}, 0.0f } };
    return session;
}

// Writes a session the way loading expects it: JSON for the window, and separate rows for its
// drafts. It returns void because ASSERT macros return from the function they are in; a failure
// here leaves this helper but not the calling test.
void store(Database& db, const WindowSession& session)
{
    auto json = window_session_json(session);
    ASSERT_TRUE(json);
    auto rows = session_draft_rows(session);
    ASSERT_TRUE(write_session_rows(db, session.id, *json, rows, {}, {}));
}

// The cast is needed because query_text refuses integer columns. Since sql is placed inside a
// scalar subquery, it must be a single SELECT of one column.
std::string count(Database& db, const std::string& sql) { return *db.query_text("SELECT CAST((" + sql + ") AS TEXT)"); }

} // namespace

TEST(StateDb, FirstStartCreatesAPrivateFileWithTheSchema)
{
    Fixture f;
    auto state = f.open();
    EXPECT_FALSE(state.db.is_in_memory());
    EXPECT_TRUE(state.sessions.empty());
    auto path = f.dir / "profile" / "state.sqlite3";
    // Only the owner may read or write the file, and only the owner may enter its folder.
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(path.parent_path()), 0700u);
    EXPECT_EQ(count(state.db.db(),
                  "SELECT count(*) FROM sqlite_master WHERE name IN ('collections','panel_layouts',"
                  "'git_fetch_prompt','extension_updates','text_drafts','windows','cursors',"
                  "'cursors_recent','path_history')"),
        "9");
    EXPECT_EQ(count(state.db.db(), "SELECT journal_mode FROM pragma_journal_mode"), "wal");
    EXPECT_TRUE(f.log_lines().empty());
}

TEST(StateDb, LaterStartsKeepRowsPermissionsAndAddMissingTables)
{
    Fixture f;
    auto path = f.dir / "profile" / "state.sqlite3";
    {
        auto state = f.open();
        store(state.db.db(), simple_session(3, "/a"));
        store(state.db.db(), simple_session(7, "/b"));
        // Imitates a file written before this table existed; the next open must add it and leave
        // the two window rows alone.
        ASSERT_TRUE(state.db.db().execute_batch("DROP TABLE path_history;"));
    }
    // Private permissions are given at creation only. A mode changed afterwards survives the next
    // start.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    auto state = f.open();
    EXPECT_EQ(mode_of(path), 0644u);
    ASSERT_EQ(state.sessions.size(), 2u);
    EXPECT_EQ(state.sessions.begin()->first, 3u);
    EXPECT_EQ(state.sessions.at(7), simple_session(7, "/b"));
    EXPECT_EQ(count(state.db.db(), "SELECT count(*) FROM sqlite_master WHERE name='path_history'"), "1");
}

TEST(StateDb, AnOlderTableKeepsItsColumnsAndOnlyItsStatementsFail)
{
    Fixture f;
    {
        std::filesystem::create_directories(f.dir / "profile");
        auto db = Database::open((f.dir / "profile" / "state.sqlite3").string());
        ASSERT_TRUE(db);
        // This collections table lacks the entries column. Opening does not alter a table that
        // already exists, so the insert below fails while the windows table is created and works.
        ASSERT_TRUE(db->execute_batch("CREATE TABLE collections (id INTEGER PRIMARY KEY, name TEXT);"));
    }
    auto state = f.open();
    EXPECT_FALSE(state.db.is_in_memory());
    SqlValue params[] = { std::string("n"), std::string("[]") };
    EXPECT_FALSE(state.db.db().execute("INSERT INTO collections(name,entries) VALUES (?,?)", params));
    store(state.db.db(), simple_session(1, "/still/works"));
    EXPECT_EQ(count(state.db.db(), "SELECT count(*) FROM windows"), "1");
}

TEST(StateDb, AFileThatCannotBeUsedFallsBackToMemoryOnce)
{
    Fixture f;
    // A directory at the database path cannot be opened as a file, and it must still be there
    // afterwards.
    std::filesystem::create_directories(f.dir / "profile" / "state.sqlite3");
    auto state = f.open();
    EXPECT_TRUE(state.db.is_in_memory());
    EXPECT_TRUE(std::filesystem::is_directory(f.dir / "profile" / "state.sqlite3"));
    auto lines = f.log_lines();
    ASSERT_EQ(lines.size(), 1u);
    // Finding the text at position 0 means the line starts with it.
    EXPECT_EQ(lines[0].rfind("Opening profile state: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(". This session will use memory."), std::string::npos);
    // The in-memory database works like the file.
    store(state.db.db(), simple_session(1, "/m"));
    EXPECT_EQ(count(state.db.db(), "SELECT count(*) FROM windows"), "1");

    Fixture garbage;
    // These 4096 bytes lack the SQLite header, so the file is not a database. It must be left byte
    // for byte as it was, not replaced with a new one.
    garbage.dir.write("profile/state.sqlite3", std::string(4096, 'x'));
    auto other = garbage.open();
    EXPECT_TRUE(other.db.is_in_memory());
    EXPECT_EQ(*base::read_file(garbage.dir / "profile" / "state.sqlite3"), std::string(4096, 'x'));
}

TEST(StateDb, BadRowsAndMissingDraftsAreSkippedNotTheWholeFile)
{
    Fixture f;
    {
        auto state = f.open();
        Database& db = state.db.db();
        store(db, simple_session(1, "/one"));
        WindowSession with_draft = simple_session(2, "/two");
        TextDraft draft;
        draft.id = 5;
        draft.target = LocalTarget { "/two/file.txt" };
        draft.text = std::make_shared<const std::string>("unsaved");
        with_draft.panes[1].tabs.push_back(draft);
        store(db, with_draft);
        store(db, simple_session(4, "/four"));
        // Row 3 no longer parses, and the session in row 2 still names draft 5, whose text row is
        // now gone.
        ASSERT_TRUE(db.execute_batch("INSERT INTO windows VALUES (3, 'not json');"
                                     "DELETE FROM text_drafts WHERE window=2;"));
        // A row whose session carries a larger window id than the row's own.
        with_draft.id = 12;
        // Row 5 holds a session with id 12, whose draft has no stored text either, so this row is
        // skipped as well.
        SqlValue params[] = { std::int64_t { 5 }, *window_session_json(with_draft) };
        ASSERT_TRUE(db.execute("INSERT INTO windows VALUES (?,?)", params));
    }
    auto state = f.open();
    EXPECT_FALSE(state.db.is_in_memory());
    std::vector<std::uint64_t> ids;
    for (const auto& [id, session] : state.sessions)
        ids.push_back(id);
    // Rows 2, 3 and 5 are skipped with one log line each, in row order; 1 and 4 load normally.
    EXPECT_EQ(ids, (std::vector<std::uint64_t> { 1, 4 }));
    auto lines = f.log_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("Missing text draft: Query returned no rows"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("expected"), std::string::npos) << lines[1];
    // The damaged rows stay as they are, and new windows take ids above them.
    EXPECT_EQ(count(state.db.db(), "SELECT count(*) FROM windows"), "5");
    // The highest row id is 5, so 12 can only come from the JSON of the skipped row. Counting it
    // keeps a new window from taking an id that stored data already uses.
    EXPECT_EQ(state.highest_stored_window_id, 12u);
}

TEST(StateDb, DraftsComeBackWithTheirTextAndTheHighestRowWins)
{
    Fixture f;
    // A 16 MiB text shows that large drafts come back whole; the newline checks that they are not
    // cut at a line end.
    std::string big(16 * 1024 * 1024, 'a');
    big[123] = '\n';
    {
        auto state = f.open();
        WindowSession session = simple_session(2, "/two");
        TextDraft draft;
        draft.id = 9;
        draft.target = UntitledTarget { "untitled://Untitled-1", "untitled:Untitled-1", "plaintext" };
        draft.text = std::make_shared<const std::string>(big);
        session.panes[0].tabs.push_back(draft);
        store(state.db.db(), session);
        // A second row carrying the same window id in its JSON: the higher row id wins.
        auto json = *window_session_json(simple_session(2, "/later"));
        // Rows 2 and 10 now both hold a session with id 2. The map has room for one, and the later
        // row takes it.
        SqlValue params[] = { std::int64_t { 10 }, json };
        ASSERT_TRUE(state.db.db().execute("INSERT INTO windows VALUES (?,?)", params));
    }
    {
        auto state = f.open();
        EXPECT_EQ(state.sessions.at(2), simple_session(2, "/later"));
        // With row 10 gone, row 2 counts again. Its draft must still be there, so loading the
        // other row did not clean it up.
        ASSERT_TRUE(state.db.db().execute_batch("DELETE FROM windows WHERE id=10;"));
    }
    auto state = f.open();
    auto drafts = session_drafts(state.sessions.at(2));
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(*drafts[0]->text, big);
}

TEST(StateDb, WaitsForAShortLockByAnotherConnection)
{
    Fixture f;
    {
        // Opened and closed once so that the file and the path_history table exist before the
        // other connection writes to it.
        auto state = f.open();
    }
    std::atomic<bool> locked { false };
    std::thread holder([&] {
        auto other = Database::open((f.dir / "profile" / "state.sqlite3").string());
        ASSERT_TRUE(other);
        ASSERT_TRUE(other->execute_batch("BEGIN EXCLUSIVE; INSERT INTO path_history VALUES (1, '[]');"));
        // Set only after the exclusive transaction has begun, so the open below meets a held lock.
        // It has to wait about 500 ms instead of falling back to memory.
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(other->execute_batch("COMMIT;"));
    });
    while (!locked)
        std::this_thread::yield();
    auto state = f.open();
    holder.join();
    EXPECT_FALSE(state.db.is_in_memory());
    EXPECT_TRUE(f.log_lines().empty());
}

TEST(StateDb, AFolderThatCannotBeCreatedFallsBackToMemory)
{
    Fixture f;
    // A file where a folder should be refuses the folder even to root.
    f.dir.write("blocked", "");
    auto state = open_profile_state(f.dir / "blocked" / "profile" / "settings.json", f.log);
    EXPECT_TRUE(state.db.is_in_memory());
    ASSERT_EQ(f.log_lines().size(), 1u);
}
