/*
 * Runs the profile database code against real files in a temporary folder, and checks the draft
 * recovery rules as plain function calls. The database tests mostly take one path: open_state_db
 * returns a shared handle, borrow_mut opens it for changes, save_window_session stores a session,
 * and the outcome is checked in the saved_sessions map and, where rows matter, by SQL on the
 * workspace's own connection. Failures are provoked through the environment, with a folder
 * standing where a file belongs or a second connection holding the write lock. A changing borrow
 * must end before the next borrow of the same state begins.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/state/recovery.hpp"
#include "app/state/schema.hpp"
#include "app/state/workspace.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"

using namespace app::state;

namespace {

// The mask drops the file type bits, so a regular file with owner-only access compares equal to
// 0600. EXPECT_EQ does not leave the function when stat fails, which is why st starts zeroed.
mode_t mode_of(const std::filesystem::path& path)
{
    struct stat st { };
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Puts the query in parentheses as a scalar subquery, so sql must be one SELECT with one column
// and no closing semicolon. The cast turns counts into text, hence comparisons such as "2" instead
// of 2.
std::string scalar(Database& db, const std::string& sql)
{
    return *db.query_text("SELECT CAST((" + sql + ") AS TEXT)");
}

// Counts every write that reaches the draft and window rows.
void count_writes(Database& db)
{
    // The triggers run inside the transaction of the write they count, so a rolled back save would
    // also take back its count. A draft replaced by INSERT OR REPLACE counts once, because SQLite
    // fires delete triggers for the replaced row only when recursive_triggers is on.
    ASSERT_TRUE(db.execute_batch("CREATE TABLE writes (n INTEGER); INSERT INTO writes VALUES (0);"
                                 "CREATE TRIGGER d_ins AFTER INSERT ON text_drafts BEGIN UPDATE writes SET n=n+1; END;"
                                 "CREATE TRIGGER d_del AFTER DELETE ON text_drafts BEGIN UPDATE writes SET n=n+1; END;"
                                 "CREATE TRIGGER w_ins AFTER INSERT ON windows BEGIN UPDATE writes SET n=n+1; END;"
                                 "CREATE TRIGGER w_upd AFTER UPDATE ON windows BEGIN UPDATE writes SET n=n+1; END;"));
}

// The path follows from the id, so draft(4, text) targets /doc4. The text is a shared pointer that
// is moved in, not copied, so two drafts can hold the very same string object.
TextDraft draft(std::uint64_t id, SharedText text)
{
    TextDraft d;
    d.id = id;
    d.target = LocalTarget { "/doc" + std::to_string(id) };
    d.text = std::move(text);
    return d;
}

// Only the id and the left pane vary. The right pane gets one tab at the root and the rest keeps
// its defaults, so two calls with the same id and no left tabs differ only in what a test then
// changes.
WindowSession session_with(std::uint64_t id, std::vector<SavedTab> left)
{
    WindowSession session;
    session.id = id;
    session.panes[0].tabs = std::move(left);
    session.panes[1].tabs = { DirectoryTab { SavedLocation::local_path("/"), {}, 0.0f } };
    return session;
}

} // namespace

TEST(Workspace, StartOnAnEmptyFolder)
{
    base::testing::TempDir dir;
    // The cfg folder does not exist yet, so opening has to create it along with the log and the
    // database.
    auto settings_path = dir / "cfg" / "settings.json";
    auto handle = open_state_db(settings_path);
    auto workspace = handle.borrow_mut();
    EXPECT_EQ(mode_of(dir / "cfg" / "ostrel.log"), 0600u);
    EXPECT_EQ(mode_of(dir / "cfg" / "state.sqlite3"), 0600u);
    // A missing settings file is neither created by the start nor reported as a load problem.
    EXPECT_FALSE(std::filesystem::exists(settings_path));
    EXPECT_TRUE(workspace->logs()->has_file());
    EXPECT_FALSE(workspace->settings().load_problem);
    ASSERT_EQ(workspace->saved_sessions().size(), 1u);
    const WindowSession& session = workspace->saved_sessions().at(1);
    EXPECT_EQ(session.layout.presentations[0], Presentation::Brief);
    EXPECT_EQ(session.layout.presentations[1], Presentation::Brief);
    EXPECT_EQ(session.panes[0].tabs.size(), 1u); // the home folder
    EXPECT_FALSE(session.placement);
    EXPECT_TRUE(session.layout.panels_visible);
    EXPECT_FALSE(session.layout.terminal_visible);
    // The default session takes id 1, so the first free id is 2. Each call uses up an id even if
    // no window is saved under it, hence 3 on the second call.
    EXPECT_EQ(workspace->next_window_id(), 2u);
    EXPECT_EQ(workspace->next_window_id(), 3u);

    auto identity = host_identity();
    ASSERT_TRUE(identity);
    auto parsed = base::json::parse(*identity);
    ASSERT_TRUE(parsed);
    // The values differ between runs, so only their lengths can be checked.
    EXPECT_EQ((*parsed)["machineId"].get<std::string>().size(), 64u);
    EXPECT_EQ((*parsed)["sessionId"].get<std::string>().size(), 32u);
    // Set once per process: a later start keeps the first value.
    set_host_identity("{}");
    EXPECT_EQ(host_identity(), identity);
}

TEST(Workspace, TheDefaultSessionComesFromNormalisedSettings)
{
    base::testing::TempDir dir;
    const std::string text = R"({
  "font_size": 30,
  "panel_split": 1.5,
  "terminal_height": 50,
  "active_pane": 3,
  "brief": false,
  "show_hidden": false,
  "left": ["/home", "/tmp"],
  "left_active": 1,
  "right": ["/"]
})";
    auto settings_path = dir.write("settings.json", text);
    auto handle = open_state_db(settings_path);
    auto workspace = handle.borrow_mut();
    ASSERT_FALSE(workspace->settings().load_problem) << workspace->settings().load_problem->chain();
    const WindowSession& session = workspace->saved_sessions().at(1);
    // Numbers outside their range move to the nearest limit and do not make the file fail to load:
    // font_size 30 becomes 24, panel_split 1.5 becomes 1, terminal_height 50 rises to 100, and
    // active_pane 3 becomes 1, the index of the second of two panes.
    EXPECT_EQ(session.layout.font_size, 24.0f);
    EXPECT_EQ(session.layout.split, 1.0f);
    EXPECT_EQ(session.layout.terminal_height, 100.0f);
    EXPECT_EQ(session.layout.active_pane, 1u);
    EXPECT_FALSE(session.layout.show_hidden);
    // The single "brief" setting covers both panes, so false turns each of them to Details.
    EXPECT_EQ(session.layout.presentations[0], Presentation::Details);
    EXPECT_EQ(session.layout.presentations[1], Presentation::Details);
    ASSERT_EQ(session.panes[0].tabs.size(), 2u);
    EXPECT_EQ(std::get<DirectoryTab>(session.panes[0].tabs[1]).path, SavedLocation::local_path("/tmp"));
    EXPECT_EQ(session.panes[0].active, 1u);
    EXPECT_EQ(std::get<DirectoryTab>(session.panes[1].tabs[0]).path, SavedLocation::local_path("/"));
    // The normalisation is for memory only.
    EXPECT_EQ(*base::read_file(settings_path), text);
}

TEST(Workspace, SavedSessionsSetTheNextWindowIdAndTheLogCanStayInMemory)
{
    base::testing::TempDir dir;
    auto settings_path = dir / "settings.json";
    {
        // The handle and the borrow end with this block, so the second open below has to read the
        // sessions back from disk and cannot reuse the state in memory.
        auto handle = open_state_db(settings_path);
        auto workspace = handle.borrow_mut();
        ASSERT_TRUE(workspace->save_window_session(session_with(3, {}), {}));
        ASSERT_TRUE(workspace->save_window_session(session_with(7, {}), {}));
    }
    // The log file cannot be opened (a folder stands in its place): memory only.
    std::filesystem::remove(dir / "ostrel.log");
    std::filesystem::create_directories(dir / "ostrel.log");
    auto handle = open_state_db(settings_path);
    auto workspace = handle.borrow_mut();
    EXPECT_FALSE(workspace->logs()->has_file());
    auto entries = workspace->logs()->entries();
    ASSERT_EQ(entries.size(), 1u);
    // rfind with position 0 tests for a prefix. What follows the colon is the reason for the
    // failure, whose wording depends on the system.
    EXPECT_EQ(entries[0].text.rfind("Could not open " + (dir / "ostrel.log").string() + ": ", 0), 0u);
    std::vector<std::uint64_t> ids;
    for (const auto& [id, s] : workspace->saved_sessions())
        ids.push_back(id);
    // The default session 1 was never saved, so it does not come back beside 3 and 7. The next id
    // is the largest saved one plus one, 7 + 1 = 8; gaps such as 4 are not filled.
    EXPECT_EQ(ids, (std::vector<std::uint64_t> { 3, 7 }));
    EXPECT_EQ(workspace->next_window_id(), 8u);
}

TEST(Workspace, IdentityIsStablePerFileAndFreshPerStart)
{
    base::testing::TempDir dir;
    // Opening a database this way does not create the identity table, as the CREATE TABLE on the
    // second fresh file below shows. The first call therefore has to set up the table and the
    // machine id, and the second call finds them.
    auto db = *Database::open((dir / "s.sqlite3").string());
    auto first = establish_app_identity(db);
    auto second = establish_app_identity(db);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->is_new_app_install);
    EXPECT_FALSE(second->is_new_app_install);
    EXPECT_EQ(first->machine_id, second->machine_id);
    EXPECT_NE(first->session_id, second->session_id);
    EXPECT_EQ(app_identity_json(AppIdentity { "m", "s", true }),
        R"({"machineId":"m","sessionId":"s","isNewAppInstall":true})");

    auto broken = *Database::open((dir / "b.sqlite3").string());
    // The table exists but has only an id column, so there is nowhere to keep a machine id. The
    // call must return an error and not an identity that would change at the next start.
    ASSERT_TRUE(broken.execute_batch("CREATE TABLE app_identity (id INTEGER PRIMARY KEY);"));
    EXPECT_FALSE(establish_app_identity(broken));
}

TEST(Workspace, SessionSaveWritesOnlyWhatChanged)
{
    base::testing::TempDir dir;
    auto handle = open_state_db(dir / "settings.json");
    auto workspace = handle.borrow_mut();
    // This is the workspace's own connection, so the queries below need no second one that could
    // compete for locks.
    Database& db = workspace->state_db().db();
    count_writes(db);
    auto text = std::make_shared<const std::string>(std::string(16 * 1024 * 1024, 'z'));
    WindowSession session = session_with(1, { draft(4, text) });

    ASSERT_TRUE(workspace->save_window_session(session, {}));
    EXPECT_EQ(scalar(db, "SELECT n FROM writes"), "2"); // the draft and the window row
    EXPECT_EQ(scalar(db, "SELECT length(text) FROM text_drafts WHERE window=1 AND document=4"),
        std::to_string(16 * 1024 * 1024));

    // Same shared text, same session: nothing is written.
    ASSERT_TRUE(workspace->save_window_session(session, {}));
    EXPECT_EQ(scalar(db, "SELECT n FROM writes"), "2");

    // Equal text in a new value is written again; that is the editor's new revision.
    session.panes[0].tabs = { draft(4, std::make_shared<const std::string>(*text)) };
    // The count rises by one, not two: the draft text is not part of the window row, whose content
    // is unchanged, so only the draft row is written.
    ASSERT_TRUE(workspace->save_window_session(session, {}));
    EXPECT_EQ(scalar(db, "SELECT n FROM writes"), "3");

    // The file was saved: the draft becomes a file tab and its row goes.
    session.panes[0].tabs = { FileTab { SavedLocation::local_path("/doc4"), false, std::nullopt } };
    ASSERT_TRUE(workspace->save_window_session(session, {}));
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM text_drafts"), "0");
    // The map in memory must follow a successful save, since it holds what the next save is
    // compared with.
    EXPECT_EQ(workspace->saved_sessions().at(1), session);
}

TEST(Workspace, CursorsOfOpenEditorsTheActiveOneLast)
{
    base::testing::TempDir dir;
    auto handle = open_state_db(dir / "settings.json");
    auto workspace = handle.borrow_mut();
    Database& db = workspace->state_db().db();
    // The order of this list carries meaning: the active editor comes last and must end up with
    // the highest recent value. The locations are JSON strings, so their quotes belong to the key
    // and appear again inside the SQL literals.
    std::vector<EditorCursor> editors = { { "\"/a\"", cursor_position_json({ 1, 0, 0.0, 0.0f }) },
        { "\"/active\"", cursor_position_json({ 2, 0, 0.0, 0.0f }) } };
    ASSERT_TRUE(workspace->save_window_session(session_with(1, {}), editors));
    // New positions give the second save a reason to write both rows again, so the order is
    // checked on updated rows as well as on fresh ones.
    editors[0].position = cursor_position_json({ 5, 0, 0.0, 0.0f });
    editors[1].position = cursor_position_json({ 6, 0, 0.0, 0.0f });
    ASSERT_TRUE(workspace->save_window_session(session_with(1, {}), editors));
    // Converted to numbers because scalar returns text, and as text "10" would sort before "9".
    EXPECT_GT(std::stoi(scalar(db, "SELECT recent FROM cursors WHERE location='\"/active\"'")),
        std::stoi(scalar(db, "SELECT recent FROM cursors WHERE location='\"/a\"'")));
}

TEST(Workspace, FailedSavesChangeNothing)
{
    base::testing::TempDir dir;
    auto handle = open_state_db(dir / "settings.json");
    auto workspace = handle.borrow_mut();
    Database& db = workspace->state_db().db();
    WindowSession first = session_with(1, {});
    ASSERT_TRUE(workspace->save_window_session(first, {}));

    // A document id that does not fit the database: the whole save is rolled back.
    WindowSession huge
        = session_with(1, { draft(std::uint64_t { 1 } << 63, std::make_shared<const std::string>("x")) });
    // A second difference from the first session, valid in itself, shows that no part of the
    // refused save gets through to the row or to memory.
    huge.layout.font_size = 20.0f;
    auto failed = workspace->save_window_session(huge, {});
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message().find("out of range"), std::string::npos);
    EXPECT_EQ(workspace->saved_sessions().at(1), first);
    EXPECT_EQ(*read_window_session(*db.query_text("SELECT session FROM windows WHERE id=1")), first);

    // Another connection holds the write lock longer than the timeout.
    ASSERT_TRUE(db.set_busy_timeout(50));
    auto other = *Database::open((dir / "state.sqlite3").string());
    // IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first write and
    // leave the save below free to succeed.
    ASSERT_TRUE(other.execute_batch("BEGIN IMMEDIATE;"));
    WindowSession changed = session_with(1, {});
    changed.layout.split = 0.75f;
    auto locked = workspace->save_window_session(changed, {});
    ASSERT_FALSE(locked);
    EXPECT_NE(locked.error().message().find("locked"), std::string::npos) << locked.error().message();
    EXPECT_EQ(workspace->saved_sessions().at(1), first);
    ASSERT_TRUE(other.execute_batch("ROLLBACK;"));
    // The same session goes through once the lock is gone, so the failed attempt left no open
    // transaction behind and did not mark the change as saved.
    EXPECT_TRUE(workspace->save_window_session(changed, {}));
}

TEST(Workspace, InMemoryProfileRefusesDrafts)
{
    base::testing::TempDir dir;
    // A folder in place of the database file makes it impossible to open, and the profile falls
    // back to memory.
    std::filesystem::create_directories(dir / "state.sqlite3");
    auto handle = open_state_db(dir / "settings.json");
    auto workspace = handle.borrow_mut();
    ASSERT_TRUE(workspace->state_db().is_in_memory());
    EXPECT_TRUE(workspace->save_window_session(session_with(1, {}), {}));
    // A layout may be lost with the process, but unsaved text may not. The save is therefore
    // refused as a whole, and the session from the save before it stays in the map.
    auto refused
        = workspace->save_window_session(session_with(1, { draft(2, std::make_shared<const std::string>("x")) }), {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "The profile database is unavailable. Save your changes before closing.");
    EXPECT_TRUE(workspace->saved_sessions().at(1).panes[0].tabs.empty());
}

TEST(Workspace, ClosingKeepsRowsOnlyForTheLastWindowOrKeptDrafts)
{
    struct Case {
        const char* name;
        std::size_t windows;
        HotExitMode mode;
        bool has_draft;
        bool rows_stay;
    };
    // Rows stay if window 1 is the last one open, or if its drafts are to be kept and it has one.
    // The last two cases pass the same values to hot_exit_keeps_window, so there the draft alone
    // decides.
    const Case cases[] = {
        { "only window, off", 1, HotExitMode::Off, true, true },
        { "one of two, onExit", 2, HotExitMode::OnExit, true, false },
        { "one of two, onExitAndWindowClose, draft", 2, HotExitMode::OnExitAndWindowClose, true, true },
        { "one of two, onExitAndWindowClose, no draft", 2, HotExitMode::OnExitAndWindowClose, false, false },
    };
    for (const Case& c : cases) {
        base::testing::TempDir dir;
        auto handle = open_state_db(dir / "settings.json");
        auto workspace = handle.borrow_mut();
        // Windows must be registered before the close, which has to know whether others remain
        // open. With two windows only the first is ever saved, so the row count below is 1 or 0.
        for (std::uint64_t id = 1; id <= c.windows; ++id)
            workspace->window_opened(id);
        std::vector<SavedTab> tabs;
        if (c.has_draft)
            tabs.push_back(draft(9, std::make_shared<const std::string>("unsaved")));
        ASSERT_TRUE(workspace->save_window_session(session_with(1, tabs), {})) << c.name;
        bool keeps = hot_exit_keeps_window(c.mode, c.windows > 1);
        ASSERT_TRUE(workspace->close_window_session(1, keeps)) << c.name;
        Database& db = workspace->state_db().db();
        EXPECT_EQ(scalar(db, "SELECT count(*) FROM windows") == "1", c.rows_stay) << c.name;
        // The count matches the number of drafts saved if the rows stay or if there was no draft.
        // In the second case one draft was saved and 0 rows are left, so the comparison is false,
        // as expected.
        EXPECT_EQ(
            scalar(db, "SELECT count(*) FROM text_drafts") == (c.has_draft ? "1" : "0"), c.rows_stay || !c.has_draft)
            << c.name;
        EXPECT_EQ(workspace->saved_sessions().contains(1), c.rows_stay) << c.name;
        EXPECT_FALSE(workspace->open_windows().contains(1)) << c.name;
    }
}

TEST(Recovery, DraftRulesAndSnapshots)
{
    base::json::Value off = "off", both = "onExitAndWindowClose", odd = "sometimes", number = 3;
    // A null pointer stands for an absent setting. Absent, unknown and wrongly typed values all
    // fall back to OnExit.
    EXPECT_EQ(hot_exit_mode(nullptr), HotExitMode::OnExit);
    EXPECT_EQ(hot_exit_mode(&off), HotExitMode::Off);
    EXPECT_EQ(hot_exit_mode(&both), HotExitMode::OnExitAndWindowClose);
    EXPECT_EQ(hot_exit_mode(&odd), HotExitMode::OnExit);
    EXPECT_EQ(hot_exit_mode(&number), HotExitMode::OnExit);
    EXPECT_TRUE(hot_exit_keeps_window(HotExitMode::OnExit, false));
    EXPECT_FALSE(hot_exit_keeps_window(HotExitMode::OnExit, true));

    EditorFacts unsaved { true, false, 5, 4, DocumentKind::LocalFile };
    EXPECT_TRUE(editor_qualifies_for_draft(unsaved, HotExitMode::OnExit));
    EXPECT_FALSE(editor_qualifies_for_draft(unsaved, HotExitMode::Off));
    // Each entry differs from unsaved in exactly one field, so each condition is shown to be
    // enough to rule a draft out. In the third, the two numbers are equal (4, 4 and not 5, 4).
    for (EditorFacts no : { EditorFacts { false, false, 5, 4, DocumentKind::LocalFile },
             EditorFacts { true, true, 5, 4, DocumentKind::LocalFile },
             EditorFacts { true, false, 4, 4, DocumentKind::LocalFile },
             EditorFacts { true, false, 5, 4, DocumentKind::Other } })
        EXPECT_FALSE(editor_qualifies_for_draft(no, HotExitMode::OnExit));

    HotExitText snapshot;
    int copies = 0;
    auto copy = [&] {
        ++copies;
        return std::string("text");
    };
    auto a = hot_exit_text(snapshot, 1, copy);
    auto b = hot_exit_text(snapshot, 1, copy);
    auto c = hot_exit_text(snapshot, 2, copy);
    // The second call with 1 reuses the stored text and only the change to 2 copies again. a and c
    // differ although both read "text", so the results compare by pointer, the same identity that
    // lets a session save skip unchanged drafts.
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);

    auto tab = [](const char* path) { return SavedTab { DirectoryTab { SavedLocation::local_path(path), {}, 0.0f } }; };
    auto home = SavedLocation::local_path("/home");
    // A, P (preview, active), B: A and B are kept and A is active.
    auto pane = snapshot_pane({ { tab("/a"), false }, { tab("/p"), true }, { tab("/b"), false } }, 1, home);
    EXPECT_EQ(pane.tabs.size(), 2u);
    EXPECT_EQ(pane.active, 0u);
    // A lone preview tab: one folder tab at the pane's location.
    auto lone = snapshot_pane({ { tab("/p"), true } }, 0, home);
    ASSERT_EQ(lone.tabs.size(), 1u);
    EXPECT_EQ(std::get<DirectoryTab>(lone.tabs[0]).path, home);
    // A tab the conversion leaves out before the active one moves the index back.
    auto skipped = snapshot_pane({ { tab("/a"), false }, { std::nullopt, false }, { tab("/c"), false } }, 2, home);
    // The active index 2 loses one for the tab left out before it, 2 - 1 = 1, so /c stays active.
    EXPECT_EQ(skipped.active, 1u);
}

TEST(Workspace, BorrowsAreChecked)
{
    base::testing::TempDir dir;
    auto handle = open_state_db(dir / "settings.json");
    // A copied handle refers to the same state, so the borrow rules must hold across copies and
    // not just within one handle.
    auto copy = handle;
    EXPECT_EQ(handle.use_count(), 2);
    {
        auto a = handle.borrow();
        auto b = copy.borrow();
        EXPECT_EQ(&*a, &*b);
        // EXPECT_DEATH runs the statement in a child process, so a and b remain valid here after
        // the abort.
        EXPECT_DEATH((void)copy.borrow_mut(), "already borrowed");
    }
    {
        auto change = copy.borrow_mut();
        EXPECT_DEATH((void)handle.borrow(), "already borrowed for changing");
    }
    // Both scopes have ended, so a new changing borrow is allowed again; it lasts only for this
    // statement.
    EXPECT_EQ(handle.borrow_mut()->next_window_id(), 2u);
}

TEST(Recovery, SaveDeadline)
{
    using namespace std::chrono_literals;
    // Time is passed in as a value, so the test can step through seconds without waiting.
    base::Instant t0 {};
    SessionSaveDeadline deadline;
    EXPECT_FALSE(deadline.take_due(t0));
    deadline.on_edit(t0);
    deadline.on_edit(t0 + 500ms); // later edits of the burst do not move it
    EXPECT_FALSE(deadline.take_due(t0 + 999ms));
    // The first edit sets the deadline at t0 + 1 s, and reaching it exactly counts as due. Taking
    // it clears it, so the check at 2 s finds nothing.
    EXPECT_TRUE(deadline.take_due(t0 + 1s));
    EXPECT_FALSE(deadline.take_due(t0 + 2s));
    deadline.on_failed_save(t0 + 2s);
    EXPECT_FALSE(deadline.take_due(t0 + 16s));
    // After the failed save the retry is still not due at 16 s. A hot exit change replaces that
    // wait and is due at its own time, 3 s.
    deadline.on_hot_exit_change(t0 + 3s);
    EXPECT_TRUE(deadline.take_due(t0 + 3s));
    EXPECT_EQ(draft_recovery_status(base::Error(std::string(drafts_unavailable_message))),
        "Draft recovery unavailable: The profile database is unavailable. Save your changes before closing.");
}
