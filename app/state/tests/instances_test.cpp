// Several instances of the program on one profile, as real processes; and the state
// database's guards for what a later start could not read back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "app/state/schema.hpp"
#include "app/state/workspace.hpp"
#include "base/testing/process.hpp"
#include "base/testing/temp_dir.hpp"

using namespace app::state;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Set for a child process: the settings path of the profile it works on.
constexpr const char* child_profile_env = "OSTREL_TEST_CHILD_PROFILE";

// The target path follows from the id, so draft 1 belongs to "/doc1". The text is moved into
// shared ownership, so copying the draft or its session later copies a pointer and not the text.
// The large-draft test depends on that.
TextDraft draft(std::uint64_t id, std::string text)
{
    TextDraft d;
    d.id = id;
    d.target = LocalTarget { "/doc" + std::to_string(id) };
    d.text = std::make_shared<const std::string>(std::move(text));
    return d;
}

// Only the left pane varies. The right one holds a directory tab, so a session made with an empty
// `left` has no drafts but still has a tab.
WindowSession session_with(std::uint64_t id, std::vector<SavedTab> left)
{
    WindowSession session;
    session.id = id;
    session.panes[0].tabs = std::move(left);
    session.panes[1].tabs = { DirectoryTab { SavedLocation::local_path("/"), {}, 0.0f } };
    return session;
}

// Marker files are the signals between the processes here. The deadline makes a partner that never
// answers a failed assertion instead of a hang.
bool wait_for(const fs::path& path)
{
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
        if (fs::exists(path))
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// Linux reports ru_maxrss in KiB, hence the factor. It is a high-water mark that does not fall
// when memory is freed, so a difference of two readings also catches a buffer that lived only
// briefly in between.
std::size_t peak_rss_bytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return std::size_t(usage.ru_maxrss) * 1024;
}

// Starts this same test binary again, filtered down to one test. The environment variable is what
// keeps that test from skipping itself. The call returns only when the child has ended.
base::testing::ProcessResult run_child(const std::string& test, const fs::path& settings)
{
    base::testing::ProcessOptions options;
    options.env[child_profile_env] = settings.string();
    options.timeout = std::chrono::seconds(60);
    return base::testing::run_process("/proc/self/exe", { "--gtest_filter=" + test }, options);
}

} // namespace

// The children of the tests below; each does nothing unless it is such a child.
TEST(InstanceChild, OpensANewWindowWithADraft)
{
    const char* settings = std::getenv(child_profile_env);
    if (!settings)
        GTEST_SKIP() << "runs as a child process only";
    fs::path path = settings;
    auto handle = open_state_db(path);
    auto workspace = handle.borrow_mut();
    // Both instances have read the profile before either takes an id.
    std::ofstream(path.parent_path() / ("ready-" + std::to_string(::getpid())));
    ASSERT_TRUE(wait_for(path.parent_path() / "go"));
    // Taken only after "go", when both children have already loaded the same highest id. An id
    // worked out from the loaded state alone would be the same in both.
    std::uint64_t id = workspace->next_window_id();
    ASSERT_TRUE(workspace->save_window_session(session_with(id, { draft(1, "draft of " + std::to_string(id)) }), {}));
    // The parent picks the id out of this output. The draft text holds the id too, so the parent
    // can check that each window got its own draft.
    std::printf("window=%llu\n", static_cast<unsigned long long>(id));
}

TEST(InstanceChild, SavesALargeDraft)
{
    const char* settings = std::getenv(child_profile_env);
    if (!settings)
        GTEST_SKIP() << "runs as a child process only";
    auto handle = open_state_db(settings);
    auto workspace = handle.borrow_mut();
    // 64 MiB of text, built before the first reading so that its own memory is part of the
    // baseline and not of the growth.
    WindowSession session = session_with(1, { draft(1, std::string(64u << 20, 'x')) });
    std::size_t before = peak_rss_bytes();
    ASSERT_TRUE(workspace->save_window_session(session, {}));
    std::printf("grew=%zu\n", peak_rss_bytes() - before);
}

TEST(InstanceChild, RestoresTheSavedWindowsAndKeepsThemOpen)
{
    const char* settings = std::getenv(child_profile_env);
    if (!settings)
        GTEST_SKIP() << "runs as a child process only";
    fs::path path = settings;
    auto handle = open_state_db(path);
    auto restored = handle.borrow_mut()->claim_saved_sessions();
    ASSERT_EQ(restored.size(), 1u);
    std::printf("restored=%llu\n", static_cast<unsigned long long>(restored[0].id));
    // Output to a pipe is buffered in blocks; flushing now gets the line out before the long wait,
    // even if the process is killed during it.
    std::fflush(stdout);
    // Written only after the claim, so whoever sees the marker knows that the window is already
    // held.
    std::ofstream(path.parent_path() / "restored");
    // The process has to stay alive with `handle` open, because its window becomes available to
    // others once it ends.
    ASSERT_TRUE(wait_for(path.parent_path() / "done"));
}

TEST(Instances, ASecondProcessOpensANewWindowAndNeverSavesOverTheFirstsDraft)
{
    base::testing::TempDir dir;
    auto settings = dir / "profile" / "settings.json";
    fs::create_directories(settings.parent_path());
    {
        // The block closes this handle before the child starts, so that window 1 is free for the
        // child to claim.
        auto handle = open_state_db(settings);
        ASSERT_TRUE(handle.borrow_mut()->save_window_session(session_with(1, { draft(1, "first's draft") }), {}));
    }
    // run_child blocks until the child exits, and the child waits for "done" from this thread, so
    // it has to run on another one.
    auto first = std::async(std::launch::async,
                            [&] { return run_child("InstanceChild.RestoresTheSavedWindowsAndKeepsThemOpen", settings); });
    // If this fails, the future's destructor still waits for the child. `dir` is declared earlier
    // and so destroyed later, which keeps the folder in place until then.
    ASSERT_TRUE(wait_for(settings.parent_path() / "restored"));
    {
        auto handle = open_state_db(settings);
        auto workspace = handle.borrow_mut();
        // With window 1 taken, the claim still gives one session: a new window with another id and
        // no drafts.
        auto restored = workspace->claim_saved_sessions();
        ASSERT_EQ(restored.size(), 1u);
        EXPECT_NE(restored[0].id, 1u);
        EXPECT_TRUE(session_drafts(restored[0]).empty());
        // Window 1 is the first process's: a save of it is refused and its draft stays.
        auto refused = workspace->save_window_session(session_with(1, {}), {});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "Window 1 is open in another Ostrel process");
        // This adds a second stored window, which is why the last claim below finds two.
        ASSERT_TRUE(workspace->save_window_session(restored[0], {}));
    }
    std::ofstream(settings.parent_path() / "done");
    // Waits for the child's exit, so window 1 is no longer held when the profile is opened again.
    auto child = first.get();
    ASSERT_EQ(child.exit_code, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("restored=1\n"), std::string::npos) << child.out;

    // Once the first process has ended, its window is restored again, draft and all.
    auto handle = open_state_db(settings);
    auto workspace = handle.borrow_mut();
    auto restored = workspace->claim_saved_sessions();
    ASSERT_EQ(restored.size(), 2u);
    EXPECT_EQ(restored[0].id, 1u);
    auto drafts = session_drafts(restored[0]);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(*drafts[0]->text, "first's draft");
}

TEST(Instances, TwoStartedTogetherNeverShareAWindowId)
{
    base::testing::TempDir dir;
    auto settings = dir / "profile" / "settings.json";
    fs::create_directories(settings.parent_path());
    {
        // One window saved by an earlier run.
        auto handle = open_state_db(settings);
        // With window 1 stored, both children start from the same highest id.
        ASSERT_TRUE(handle.borrow_mut()->save_window_session(session_with(1, {}), {}));
    }
    auto first = std::async(std::launch::async, [&] { return run_child("InstanceChild.OpensANewWindowWithADraft", settings); });
    auto second = std::async(std::launch::async, [&] { return run_child("InstanceChild.OpensANewWindowWithADraft", settings); });
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        std::size_t ready = 0;
        // Each child names its marker after its process id, so two children give two files. The
        // comparison adds 1 for a match and 0 for other entries, such as the database file.
        for (const auto& entry : fs::directory_iterator(settings.parent_path()))
            ready += entry.path().filename().string().starts_with("ready-");
        if (ready == 2)
            break;
        std::this_thread::sleep_for(5ms);
    }
    // Releases both children at the same moment, so that they compete for the next id.
    std::ofstream(settings.parent_path() / "go");
    auto a = first.get();
    auto b = second.get();
    ASSERT_EQ(a.exit_code, 0) << a.out << a.err;
    ASSERT_EQ(b.exit_code, 0) << b.out << b.err;
    // Cuts the digits out of the child's output, which also holds the test framework's own lines.
    // For "window=12\n" `at` is 0 and the newline is at 9, so 9 - 0 - 7 = 2 characters are taken,
    // "12". Without the marker the result is empty, and two empty results fail the comparison
    // below.
    auto id_of = [](const std::string& out) {
        auto at = out.find("window=");
        return at == std::string::npos ? std::string() : out.substr(at + 7, out.find('\n', at) - at - 7);
    };
    EXPECT_NE(id_of(a.out), id_of(b.out));

    // The next start restores both windows with their drafts.
    auto handle = open_state_db(settings);
    auto workspace = handle.borrow_mut();
    const auto& sessions = workspace->saved_sessions();
    // The window stored at the beginning and one from each child.
    ASSERT_EQ(sessions.size(), 3u);
    for (const std::string& id : { id_of(a.out), id_of(b.out) }) {
        auto found = sessions.find(std::stoull(id));
        ASSERT_NE(found, sessions.end()) << id;
        auto drafts = session_drafts(found->second);
        ASSERT_EQ(drafts.size(), 1u);
        EXPECT_EQ(*drafts[0]->text, "draft of " + id);
    }
    // And a window opened now takes an id neither instance used.
    EXPECT_GT(workspace->next_window_id(), std::max(std::stoull(id_of(a.out)), std::stoull(id_of(b.out))));
}

TEST(Instances, ALargeDraftIsSavedWithoutCopies)
{
    base::testing::TempDir dir;
    auto settings = dir / "profile" / "settings.json";
    // The measurement needs a process of its own: in this one, earlier tests could already have
    // raised the peak and hidden the growth.
    auto child = run_child("InstanceChild.SavesALargeDraft", settings);
    ASSERT_EQ(child.exit_code, 0) << child.out << child.err;
    auto at = child.out.find("grew=");
    ASSERT_NE(at, std::string::npos) << child.out;
    // The limit of 96 MiB lies between one copy's 64 MiB and two copies' 128 MiB, which leaves 32
    // MiB for everything else a save allocates.
    std::size_t grew = std::stoull(child.out.substr(at + 5));
    // SQLite builds the row once (64 MiB); any copy of ours would add another 64 MiB.
    EXPECT_LT(grew, std::size_t(96u << 20)) << grew;
}

TEST(StateGuards, ADraftTableOfAnotherShapeIsAForeignSchema)
{
    base::testing::TempDir dir;
    auto settings = dir / "profile" / "settings.json";
    fs::create_directories(settings.parent_path());
    {
        auto db = Database::open((settings.parent_path() / "state.sqlite3").string());
        ASSERT_TRUE(db);
        // The right number of columns with the right key, but `body` where `text` is expected, so
        // only a check of the column names can tell the difference.
        ASSERT_TRUE(db->execute_batch("CREATE TABLE text_drafts (window INTEGER, document INTEGER, body TEXT, "
                                      "PRIMARY KEY(window, document));"));
    }
    auto logs = std::make_shared<ExtensionLogs>();
    // The call still returns a usable state. The refusal shows in the in-memory database and in
    // the single log entry, which must name the table and both column lists.
    auto state = open_profile_state(settings, ostrel_log_channel(logs));
    EXPECT_TRUE(state.db.is_in_memory());
    ASSERT_EQ(logs->entries().size(), 1u);
    EXPECT_NE(logs->entries()[0].text.find("The state database has a foreign schema: table text_drafts has the "
                                           "columns (window,document,body), expected (window,document,text)"),
              std::string::npos)
        << logs->entries()[0].text;
}

TEST(StateGuards, ColumnsALaterVersionAddedAreReadPast)
{
    // Each table has one column more than this program uses. `monitor` has a default and
    // `encoding` and `origin` allow NULL, so an insert that does not mention them can succeed.
    const char* tables[] = {
        "CREATE TABLE windows (id INTEGER PRIMARY KEY, session TEXT NOT NULL, monitor TEXT NOT NULL DEFAULT '');",
        "CREATE TABLE text_drafts (window INTEGER NOT NULL, document INTEGER NOT NULL, text TEXT NOT NULL, "
        "encoding TEXT, PRIMARY KEY(window,document));",
        "CREATE TABLE window_ids (id INTEGER PRIMARY KEY CHECK(id=1), next INTEGER NOT NULL, origin TEXT);",
    };
    // One altered table at a time, each in a fresh folder, so a failure points to the table
    // printed with it.
    for (const char* table : tables) {
        base::testing::TempDir dir;
        auto settings = dir / "profile" / "settings.json";
        fs::create_directories(settings.parent_path());
        {
            auto db = Database::open((settings.parent_path() / "state.sqlite3").string());
            ASSERT_TRUE(db);
            ASSERT_TRUE(db->execute_batch(table));
        }
        {
            auto handle = open_state_db(settings);
            auto workspace = handle.borrow_mut();
            // A refused schema would fall back to memory, where the save below would succeed and
            // prove nothing about the file.
            ASSERT_FALSE(workspace->state_db().is_in_memory()) << table;
            std::uint64_t id = workspace->next_window_id();
            auto saved = workspace->save_window_session(session_with(id, { draft(1, "kept across versions") }), {});
            ASSERT_TRUE(saved) << table << saved.error().chain();
        }
        // The first handle was closed with its block, so the draft checked here has come back from
        // the file.
        auto reopened = open_state_db(settings);
        auto workspace = reopened.borrow_mut();
        const auto& sessions = workspace->saved_sessions();
        ASSERT_EQ(sessions.size(), 1u) << table;
        auto drafts = session_drafts(sessions.begin()->second);
        ASSERT_EQ(drafts.size(), 1u) << table;
        EXPECT_EQ(*drafts[0]->text, "kept across versions") << table;
    }
}

TEST(StateGuards, DraftTextThatCouldNotBeReadBackIsRefusedAtSave)
{
    base::testing::TempDir dir;
    auto settings = dir / "settings.json";
    auto handle = open_state_db(settings);
    {
        auto workspace = handle.borrow_mut();
        ASSERT_TRUE(workspace->save_window_session(session_with(1, { draft(1, "kept") }), {}));
        // The byte 0xE9 is "é" in Latin-1. In UTF-8 it opens a three-byte sequence, and here
        // nothing follows it, so the text is invalid.
        auto refused = workspace->save_window_session(session_with(1, { draft(1, "caf\xe9") }), {});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "The unsaved text of document 1 is not valid UTF-8 and cannot be kept");
    }
    // Reads the profile afresh to show that the refused save left both the session and its earlier
    // draft as they were. A save that removed the old draft before checking the new text would
    // fail here.
    auto reopened = open_state_db(settings);
    auto workspace = reopened.borrow_mut();
    ASSERT_EQ(workspace->saved_sessions().size(), 1u);
    auto drafts = session_drafts(workspace->saved_sessions().at(1));
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(*drafts[0]->text, "kept");
}
