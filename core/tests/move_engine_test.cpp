/*
 * Moves real files with core::move_entries and checks the result, the reported events and what is
 * left on both sides. MoveRun makes most of the calls: it records events, lets a test act in the
 * middle of a move and answers conflict questions from a queue. Failures come from FaultSys hooks,
 * active while a SysOverride is in scope: a hook that returns an errno value makes that system
 * call fail, one that returns 0 lets it go ahead. The first tests stay within one temporary
 * directory, where a rename works; those on CrossDevice use a second one in /dev/shm, where the
 * data must be copied and the source removed afterwards.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unprivileged.hpp"
#include "core/move_engine.hpp"
#include "core/tests/fault_sys.hpp"
#include "core/tests/test_files.hpp"

namespace {

namespace fs = std::filesystem;
using base::testing::TempDir;
using core::ConflictAnswer;
using core::ConflictPolicy;
using core::CopyOptions;
using core::testing::FaultSys;
using core::testing::slurp;
using core::testing::spit;
using core::testing::temp_folders_left;

// Nothing is cleared between calls: a second move on the same object would append to the events,
// go on with the answers left over and meet a cancel flag that is already set. The tests therefore
// make a new MoveRun for each move.
struct MoveRun {
    std::vector<core::CopyEvent> events;
    // Optional. Runs inside the engine's event callback, so whatever it does to the disk or to the
    // cancel flag happens while the move is still under way.
    std::function<void(const core::CopyEvent&)> on_event;
    // Used up front to back, one for each conflict question.
    std::vector<ConflictAnswer> answers;
    core::CancelFlag cancel;

    // The outer result holds the error. The inner optional is empty when the move succeeded
    // without placing anything, as after a skip or a cancellation; otherwise the tests find in it
    // the new path of the first source.
    core::FsResult<std::optional<fs::path>> move(const std::vector<fs::path>& sources, const fs::path& to,
                                                 const CopyOptions& options = {})
    {
        // The nullopt is the place of a new name for the moved entry; without one, entries keep
        // their own names.
        return core::move_entries(
            sources, to, std::nullopt, options, cancel,
            [&](const core::CopyEvent& e) {
                // Stored before the hook runs, so a hook that looks at events finds the current
                // one last.
                events.push_back(e);
                if (on_event)
                    on_event(e);
            },
            [&](const fs::path&, const fs::path&) {
                // A question no test prepared for cancels the move; front() on an empty vector
                // would be undefined.
                if (answers.empty())
                    return ConflictAnswer::cancel();
                auto a = answers.front();
                answers.erase(answers.begin());
                return a;
            });
    }
    // Flattens the outcome to one string for comparing. Success without a path also gives "ok", so
    // this cannot tell a skipped entry from a moved one.
    std::string error(const std::vector<fs::path>& sources, const fs::path& to, const CopyOptions& options = {})
    {
        auto r = move(sources, to, options);
        return r ? std::string("ok") : r.error().text();
    }
    // T is one alternative of the event variant, for example core::Relocated.
    template <typename T>
    int count() const
    {
        return int(std::count_if(events.begin(), events.end(), [](auto& e) { return std::holds_alternative<T>(e); }));
    }
};

// Uses lstat, so a symbolic link gives its own number and not that of its target. The structure
// starts zeroed and the call's result is not looked at, so a missing path gives 0.
ino_t inode(const fs::path& p)
{
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_ino;
}

CopyOptions with_policy(ConflictPolicy policy)
{
    CopyOptions options;
    options.conflict = policy;
    return options;
}

TEST(MoveEngine, RenamesWithinADeviceAndTellsTheWindowAboutEachEntry)
{
    TempDir dir;
    spit(dir / "src/tree/a", "aaa");
    spit(dir / "src/file", "12345");
    // Taken before the move, as the path is gone afterwards. The same number at the destination
    // proves that the folder was renamed and not copied.
    auto tree_inode = inode(dir / "src/tree");
    MoveRun run;
    // dst does not exist yet; the move has to create it.
    auto result = run.move({ dir / "src/tree", dir / "src/file" }, dir / "dst");
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(*result, dir / "dst/tree");
    EXPECT_EQ(inode(dir / "dst/tree"), tree_inode);
    EXPECT_EQ(slurp(dir / "dst/file"), "12345");
    EXPECT_FALSE(fs::exists(dir / "src/tree"));
    // One event for each source given, not for each file below it: tree and file make 2.
    EXPECT_EQ(run.count<core::WillRelocate>(), 2);
    EXPECT_EQ(run.count<core::Relocated>(), 2);
    auto done = std::get<core::CopyDone>(run.events.back());
    EXPECT_EQ(done.files_done, 2u);
    // A renamed folder counts with its contents: 3 bytes in tree/a and 5 in file make 8.
    EXPECT_EQ(done.bytes_done, 8u);
}

TEST(MoveEngine, RefusalsLeaveEverythingInPlace)
{
    TempDir dir;
    spit(dir / "src/tree/sub/a", "a");
    spit(dir / "src/f", "f");
    spit(dir / "dst/f", "existing");
    spit(dir / "dst/folder/keep", "kept");
    spit(dir / "src/folder", "a file named like the folder");
    // In order: a destination inside the source, a file moved to where it already is, two policies
    // that need a local copy while dst/f exists, and a file that would replace a folder.
    struct Case {
        std::vector<fs::path> sources;
        fs::path to;
        CopyOptions options;
        std::string expected;
    } cases[] = {
        { { dir / "src/tree" }, dir / "src/tree/sub",
          {},
          "Cannot move '" + (dir / "src/tree").string() + "' into itself ('" + (dir / "src/tree/sub").string() + "')" },
        { { dir / "src/f" }, dir / "src", {}, "EINVAL" },
        { { dir / "src/f" }, dir / "dst", with_policy(ConflictPolicy::Resume), "Resume is available for local copies only" },
        { { dir / "src/f" }, dir / "dst", with_policy(ConflictPolicy::Append), "Append is available for local copies only" },
        { { dir / "src/folder" }, dir / "dst", with_policy(ConflictPolicy::Overwrite),
          "Cannot replace directory '" + (dir / "dst/folder").string() + "' with a file" },
    };
    // The cases share one tree, which works because each of them is refused: a case that moved
    // something would change what the next one finds.
    for (const auto& c : cases) {
        MoveRun run;
        EXPECT_EQ(run.error(c.sources, c.to, c.options), c.expected);
    }
    EXPECT_EQ(slurp(dir / "src/tree/sub/a"), "a");
    EXPECT_EQ(slurp(dir / "src/f"), "f");
    EXPECT_EQ(slurp(dir / "dst/f"), "existing");
    EXPECT_EQ(slurp(dir / "dst/folder/keep"), "kept");

    // Resume without a conflict simply moves.
    MoveRun resume;
    ASSERT_TRUE(resume.move({ dir / "src/tree" }, dir / "dst", with_policy(ConflictPolicy::Resume)));
    EXPECT_EQ(slurp(dir / "dst/tree/sub/a"), "a");
}

TEST(MoveEngine, OverwriteReplacesFilesAtomicallyAndFoldersWhole)
{
    TempDir dir;
    spit(dir / "src/f", "new");
    spit(dir / "dst/f", "old");
    spit(dir / "src/tree/new", "n");
    spit(dir / "dst/tree/old", "o");
    MoveRun run;
    ASSERT_TRUE(run.move({ dir / "src/f", dir / "src/tree" }, dir / "dst", with_policy(ConflictPolicy::Overwrite)));
    EXPECT_EQ(slurp(dir / "dst/f"), "new");
    EXPECT_TRUE(fs::exists(dir / "dst/tree/new"));
    EXPECT_FALSE(fs::exists(dir / "dst/tree/old")); // replaced, not merged
    // A replaced folder is set aside in a temporary folder first; that must be gone once the move
    // has succeeded.
    EXPECT_FALSE(temp_folders_left(dir.path()));

    // Replacing the folder that holds the source fails.
    spit(dir / "box/box/y", "y");
    MoveRun holder;
    // The target would be box, the parent of the source: setting it aside or removing it would
    // take the source along.
    EXPECT_EQ(holder.error({ dir / "box/box" }, dir.path(), with_policy(ConflictPolicy::Overwrite)), "EINVAL");
    EXPECT_EQ(slurp(dir / "box/box/y"), "y");
}

TEST(MoveEngine, AFailedReplacementKeepsTheDestination)
{
    // Files and folders are both tried, because a folder with contents cannot be replaced by a
    // plain rename and has to be set aside first.
    for (bool folders : { false, true }) {
        TempDir dir;
        auto source = dir / "src/e";
        if (folders) {
            spit(dir / "src/e/new", "n");
            spit(dir / "dst/e/old", "o");
        } else {
            spit(dir / "src/e", "new");
            spit(dir / "dst/e", "old");
        }
        FaultSys faults;
        // The rename of the source onto the destination fails.
        auto fail_source = [&](const char* from, const char*) {
            // Fails renames that start at the source and no others, so setting the old folder
            // aside and putting it back still work.
            return std::string(from) == source.string() ? EIO : 0;
        };
        // Both rename calls get the fault, so the test does not depend on which one the engine
        // uses for a file or a folder.
        faults.on_rename = fail_source;
        faults.on_renameat2 = [&](const char* from, const char* to, unsigned) { return fail_source(from, to); };
        // Declared after faults and so destroyed before it: the hooks outlive their use. It stays
        // active for both runs of this round.
        core::SysOverride installed(faults);
        MoveRun run;
        EXPECT_EQ(run.error({ source }, dir / "dst", with_policy(ConflictPolicy::Overwrite)), base::os_error(EIO));
        // For the window the error says which entry it met.
        MoveRun again;
        // The second run meets the same fault on the same entries, which also shows that the first
        // failure left them ready for another attempt.
        auto r = again.move({ source }, dir / "dst", with_policy(ConflictPolicy::Overwrite));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_error().message(),
                  base::os_error(EIO) + " (moving '" + source.string() + "' to '" + (dir / "dst").string() + "')");
        if (folders)
            EXPECT_EQ(slurp(dir / "dst/e/old"), "o");
        else
            EXPECT_EQ(slurp(dir / "dst/e"), "old");
        EXPECT_TRUE(fs::exists(source));
        EXPECT_FALSE(temp_folders_left(dir.path()));
    }
}

TEST(MoveEngine, AReplacedFolderThatCannotBePutBackIsKeptAndNamed)
{
    // Another program takes the name while the folder is set aside (a real mkdir), or the
    // put-back itself fails.
    for (bool racing_mkdir : { true, false }) {
        TempDir dir;
        auto source = dir / "src/e";
        auto target = dir / "dst/e";
        spit(source / "new", "n");
        spit(target / "old", "mine");
        FaultSys faults;
        // The put-back has to go through renameat2 as well, as this is the one hook set here.
        faults.on_renameat2 = [&](const char* from, const char* to, unsigned) {
            // The source is about to take the freed name. With racing_mkdir the hook creates a
            // folder there and returns 0, so the real rename runs and meets EEXIST; the put-back
            // then finds the name taken too.
            if (std::string(from) == source.string() && std::string(to) == target.string()) {
                if (!racing_mkdir)
                    return EIO;
                ::mkdir(target.c_str(), 0755);
            }
            // Reached by the put-back: the old folder has left its name and may not return to it.
            if (!racing_mkdir && std::string(to) == target.string())
                return EIO;
            return 0;
        };
        core::SysOverride installed(faults);
        MoveRun run;
        std::string error = run.error({ source }, dir / "dst", with_policy(ConflictPolicy::Overwrite));
        auto kept_at = error.rfind("was kept at '");
        ASSERT_NE(kept_at, std::string::npos) << error;
        // The path stands between quotes at the end of the message. The searched text is 13
        // characters long and the closing quote is one more: for "was kept at '/t/x'" at position
        // 0 the size is 18, and 18 - 0 - 14 = 4 characters, "/t/x".
        fs::path kept = error.substr(kept_at + 13, error.size() - kept_at - 14);
        EXPECT_EQ(slurp(kept / "old"), "mine") << error;
        // rfind with position 0 can match at the very start only, so this tests how the message
        // begins; the place of the kept folder follows later in it.
        EXPECT_EQ(error.rfind("Could not move '" + source.string() + "' to '" + target.string() + "' ("
                                  + (racing_mkdir ? "EEXIST" : base::os_error(EIO)) + ")",
                              0),
                  0u)
            << error;
        EXPECT_EQ(slurp(source / "new"), "n");
    }
}

TEST(MoveEngine, DestinationCreatedWhileTheWindowIsAsked)
{
    TempDir dir;
    spit(dir / "src/f", "mine");
    MoveRun run;
    // WillRelocate is sent after the check for conflicts and before the rename. A file that
    // appears in between must stop the move, not be replaced.
    run.on_event = [&](const core::CopyEvent& e) {
        if (std::holds_alternative<core::WillRelocate>(e))
            spit(dir / "dst/f", "theirs");
    };
    EXPECT_EQ(run.error({ dir / "src/f" }, dir / "dst"),
              "Destination changed while preparing move: " + (dir / "dst/f").string());
    EXPECT_EQ(slurp(dir / "dst/f"), "theirs");
    EXPECT_EQ(slurp(dir / "src/f"), "mine");
}

TEST(MoveEngine, SkippedEntriesGiveNoPathAndRenameAnswersNeverReplace)
{
    TempDir dir;
    spit(dir / "src/f", "new");
    spit(dir / "dst/f", "old");
    spit(dir / "dst/g", "other");
    MoveRun skipped;
    // The skipped source stays in place, and the two runs below use it again.
    auto r = skipped.move({ dir / "src/f" }, dir / "dst", with_policy(ConflictPolicy::Skip));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());
    // The end of the run names what it left alone.
    EXPECT_EQ(std::get<core::CopyDone>(skipped.events.back()).skipped, std::vector<fs::path> { dir / "src/f" });

    MoveRun renamed;
    // The conflict on f is answered with a name that is taken as well. That ends the move with an
    // error, and g keeps its contents.
    renamed.answers = { ConflictAnswer::rename("g") };
    EXPECT_EQ(renamed.error({ dir / "src/f" }, dir / "dst"),
              "Rename destination already exists: " + (dir / "dst/g").string());
    EXPECT_EQ(slurp(dir / "dst/g"), "other");

    MoveRun automatic;
    // The policy picks a free name by itself: f is taken, so the file becomes f_copy.
    auto a = automatic.move({ dir / "src/f" }, dir / "dst", with_policy(ConflictPolicy::Rename));
    ASSERT_TRUE(a);
    // The first star opens the result, the second the optional path in it.
    EXPECT_EQ(**a, dir / "dst/f_copy");
    EXPECT_EQ(slurp(dir / "dst/f_copy"), "new");
}

// Across devices: the work disk and /dev/shm.
class CrossDevice : public ::testing::Test {
protected:
    TempDir disk;
    // A rename between the two directories fails with EXDEV, which sends the engine down its
    // copying path. Each test gets a fresh pair.
    TempDir shm { "/dev/shm" };
};

TEST_F(CrossDevice, MovesFilesLinksAndFoldersAndFlushesBeforeRemovingTheSource)
{
    spit(disk / "src/tree/a", "alpha");
    spit(disk / "src/tree/sub/b", std::string(700000, 'b'));
    // Holds no file, so it arrives only if folders are created for their own sake.
    fs::create_directories(disk / "src/tree/empty");
    fs::create_symlink("a", disk / "src/tree/link");
    spit(disk / "src/file", "file");
    spit(shm / "file", "old");
    // No hook is set: this one just counts the fsync calls.
    FaultSys faults;
    core::SysOverride installed(faults);
    MoveRun run;
    auto r = run.move({ disk / "src/tree", disk / "src/file" }, shm.path(), with_policy(ConflictPolicy::Overwrite));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(**r, shm / "tree");
    EXPECT_EQ(slurp(shm / "tree/a"), "alpha");
    EXPECT_EQ(slurp(shm / "tree/sub/b"), std::string(700000, 'b'));
    EXPECT_TRUE(fs::is_directory(shm / "tree/empty"));
    // The link keeps its relative text "a"; it is neither followed nor rewritten.
    EXPECT_EQ(fs::read_symlink(shm / "tree/link"), "a");
    EXPECT_EQ(slurp(shm / "file"), "file");
    EXPECT_FALSE(fs::exists(disk / "src/tree"));
    EXPECT_FALSE(fs::exists(disk / "src/file"));
    EXPECT_GE(faults.fsyncs.load(), 4);
    EXPECT_FALSE(temp_folders_left(shm.path()));
    auto done = std::get<core::CopyDone>(run.events.back());
    // tree/a, tree/sub/b, the link and file make 4; folders are not counted. The bytes are those
    // of the three regular files, the link adds none.
    EXPECT_EQ(done.files_done, 4u);
    EXPECT_EQ(done.bytes_done, 5u + 700000u + 4u);
}

// A move between file systems leaves every entry with the times it had, as a rename does:
// files, links, an empty folder and the folders whose contents were written into them.
TEST_F(CrossDevice, MovedEntriesKeepTheirModificationAndAccessTimes)
{
    struct Case {
        const char* what;
        bool rename_refused; // the same disk, the rename answering as across devices
    };
    for (const Case& c : { Case { "to another file system", false }, Case { "a rename refused across devices", true } }) {
        SCOPED_TRACE(c.what);
        // The case's text doubles as a folder name, which keeps the two rounds apart.
        const fs::path from = disk / c.what / "src", to = c.rename_refused ? disk / c.what / "dst" : shm / c.what;
        fs::create_directories(to);
        spit(from / "tree/a", "alpha");
        spit(from / "tree/sub/b", std::string(300000, 'b'));
        fs::create_directories(from / "tree/empty");
        fs::create_symlink("a", from / "tree/link");
        spit(from / "file", "file");
        const std::vector<std::string> entries = { "tree/a", "tree/sub/b", "tree/sub", "tree/empty", "tree/link", "tree",
                                                   "file" };
        // 2020-02-02 (modified) and a day later (read); the folders last, after their contents.
        const struct timespec times[2] = { { 1580688000, 250 }, { 1580601600, 125000000 } };
        // utimensat takes the access time first and the modification time second, hence times[0]
        // for st_atim below. AT_SYMLINK_NOFOLLOW dates the link itself and not the file it points
        // to.
        for (const auto& entry : entries)
            ASSERT_EQ(::utimensat(AT_FDCWD, (from / entry).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << entry;
        FaultSys faults;
        // Refuses the entries directly in from, which are the two sources. Renames that start
        // elsewhere, such as a finished copy leaving its temporary folder, must work or the copy
        // could not take its name.
        faults.on_renameat2 = [&](const char* source, const char*, unsigned) {
            bool original = fs::path(source).parent_path() == from;
            return c.rename_refused && original ? EXDEV : 0;
        };
        faults.on_rename = [&](const char* source, const char*) {
            return c.rename_refused && fs::path(source).parent_path() == from ? EXDEV : 0;
        };
        core::SysOverride installed(faults);
        MoveRun run;
        auto r = run.move({ from / "tree", from / "file" }, to);
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_FALSE(fs::exists(from / "tree"));
        for (const auto& entry : entries) {
            struct stat st {};
            ASSERT_EQ(::lstat((to / entry).c_str(), &st), 0) << entry;
            EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec) << entry;
            EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec) << entry;
            EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec) << entry;
            // 250 nanoseconds is less than a microsecond, so times carried over in microseconds
            // would give 0 here.
            EXPECT_EQ(st.st_atim.tv_nsec, times[0].tv_nsec) << entry;
        }
        // Read after the times were checked, because reading can itself change an access time.
        EXPECT_EQ(slurp(to / "tree/sub/b"), std::string(300000, 'b'));
    }
}

TEST_F(CrossDevice, OverwriteReplacesFoldersWholeAndKeepsTheirModes)
{
    spit(disk / "src/tree/new", "n");
    spit(disk / "src/private/key", "k");
    ::chmod((disk / "src/private").c_str(), 0700);
    spit(shm / "tree/old", "o");
    spit(shm / "private/other", "x");
    MoveRun run;
    auto r = run.move({ disk / "src/tree", disk / "src/private" }, shm.path(), with_policy(ConflictPolicy::Overwrite));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(slurp(shm / "tree/new"), "n");
    EXPECT_FALSE(fs::exists(shm / "tree/old"));
    EXPECT_EQ(slurp(shm / "private/key"), "k");
    EXPECT_FALSE(fs::exists(shm / "private/other"));
    // The mode comes from the source folder, not from the one that was replaced.
    EXPECT_EQ(core::testing::mode_of(shm / "private"), 0700u);
    EXPECT_FALSE(fs::exists(disk / "src/tree"));
    EXPECT_FALSE(fs::exists(disk / "src/private"));
    EXPECT_FALSE(temp_folders_left(shm.path()));
    EXPECT_FALSE(temp_folders_left(disk.path()));
}

// The rename cannot work across devices: the folder being replaced is set aside once, for
// the copy's own replacement, never before a rename that fails (while it was aside another
// program could take its name, and the move would end in an error it did not need).
TEST_F(CrossDevice, AReplacedFolderIsSetAsideOnlyForTheCopy)
{
    spit(disk / "src/tree/new", "n");
    spit(shm / "tree/old", "o");
    const fs::path source = disk / "src/tree", target = shm / "tree";
    FaultSys faults;
    int set_aside = 0;
    faults.on_rename = [&](const char* from, const char*) {
        // Adds 1 for each rename that takes the old folder away from its name.
        set_aside += from == target.string();
        return 0;
    };
    faults.on_renameat2 = [&](const char* from, const char* to, unsigned) {
        // Catches a direct rename of the source onto the target. If the old folder is still there,
        // create_directory changes nothing; had it been set aside already, the new folder would
        // take its name and disturb the move.
        if (from == source.string() && to == target.string())
            fs::create_directory(target); // another program takes the name meanwhile
        return 0;
    };
    core::SysOverride installed(faults);
    MoveRun run;
    auto r = run.move({ source }, shm.path(), with_policy(ConflictPolicy::Overwrite));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(slurp(target / "new"), "n");
    EXPECT_FALSE(fs::exists(target / "old"));
    EXPECT_FALSE(fs::exists(source));
    // 2 would mean that the folder was also set aside for the rename that cannot work.
    EXPECT_EQ(set_aside, 1);
    EXPECT_FALSE(temp_folders_left(shm.path()));
}

TEST_F(CrossDevice, AFolderReplacesAFileWithOverwrite)
{
    spit(disk / "src/box/in", "i");
    spit(shm / "box", "a file");
    MoveRun run;
    // The opposite case, a file onto a folder, is refused even with Overwrite.
    auto r = run.move({ disk / "src/box" }, shm.path(), with_policy(ConflictPolicy::Overwrite));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(slurp(shm / "box/in"), "i");
    EXPECT_FALSE(fs::exists(disk / "src/box"));
    EXPECT_FALSE(temp_folders_left(shm.path()));
}

TEST_F(CrossDevice, ASourceThatCannotBeRemovedNamesTheEntryInTheSystemsWords)
{
    // The inner folder becomes 0555 next: f can still be read and copied, but deleting it needs
    // write permission on its folder. The copy succeeds and the removal fails.
    spit(disk / "src/tree/inner/f", "x");
    ::chmod((disk / "src/tree/inner").c_str(), 0555);
    ::chmod(shm.path().c_str(), 0777);
    {
        // Permission bits do not stop root, so the move runs without privileges until the end of
        // this block.
        base::testing::Unprivileged nobody(disk.path());
        if (!nobody.effective())
            GTEST_SKIP() << "permission checks do not apply";
        MoveRun run;
        auto r = run.move({ disk / "src/tree" }, shm.path());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_error().message(),
                  base::os_error(EACCES) + " (removing '" + (disk / "src/tree/inner/f").string() + "')");
    }
    EXPECT_EQ(slurp(disk / "src/tree/inner/f"), "x");
    ::chmod((disk / "src/tree/inner").c_str(), 0755);
}

TEST_F(CrossDevice, SpecialFilesAreRefusedBeforeAnythingIsWritten)
{
    // An ordinary file beside the pipe: it must not reach the destination either, so the whole
    // tree has to be examined before copying starts.
    spit(disk / "src/tree/a", "alpha");
    ::mkfifo((disk / "src/tree/pipe").c_str(), 0600);
    MoveRun run;
    EXPECT_EQ(run.error({ disk / "src/tree" }, shm.path()),
              "Unsupported file type: " + (disk / "src/tree/pipe").string());
    EXPECT_FALSE(fs::exists(shm / "tree"));
    EXPECT_EQ(slurp(disk / "src/tree/a"), "alpha");
    EXPECT_FALSE(temp_folders_left(shm.path()));
}

TEST_F(CrossDevice, EntriesAddedOrChangedMeanwhileStayInTheSource)
{
    spit(disk / "src/tree/a", "alpha");
    spit(disk / "src/tree/b", "beta");
    MoveRun run;
    // While b is being copied the tree has already been listed, so the new file is not part of the
    // move. The move still succeeds, and the source folder stays because late is in it.
    run.on_event = [&](const core::CopyEvent& e) {
        if (auto* p = std::get_if<core::CopyProgress>(&e); p && p->name == "b")
            spit(disk / "src/tree/late", "added meanwhile");
    };
    ASSERT_TRUE(run.move({ disk / "src/tree" }, shm.path()));
    EXPECT_EQ(slurp(shm / "tree/a"), "alpha");
    EXPECT_FALSE(fs::exists(shm / "tree/late"));
    EXPECT_EQ(slurp(disk / "src/tree/late"), "added meanwhile");
    EXPECT_FALSE(fs::exists(disk / "src/tree/a"));

    // A source file edited after it was copied is not removed.
    spit(disk / "src2/tree/a", "alpha");
    FaultSys faults;
    // Acts on a renameat2 onto shm/tree2, the name the finished copy is to take, and edits the
    // source then. Returning 0 lets the rename go on, so the change has to be noticed before the
    // source is removed.
    faults.on_renameat2 = [&](const char*, const char* to, unsigned) {
        if (std::string(to) == (shm / "tree").string() + "2")
            spit(disk / "src2/tree/a", "edited after the copy");
        return 0;
    };
    core::SysOverride installed(faults);
    // Called directly, because MoveRun does not pass a new name.
    auto r = core::move_entries({ disk / "src2/tree" }, shm.path(), std::string("tree2"), {},
                                core::new_cancel_flag(), {}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Source changed during the operation: " + (disk / "src2/tree/a").string());
    EXPECT_EQ(slurp(disk / "src2/tree/a"), "edited after the copy");
}

TEST_F(CrossDevice, CancellationHalfWayKeepsTheSourceAndLeavesNoPartialCopy)
{
    for (int i = 0; i < 8; ++i)
        spit(disk / "src/tree" / std::to_string(i), std::string(300000, char('0' + i)));
    MoveRun run;
    run.on_event = [&](const core::CopyEvent& e) {
        // Cancels after at least 3 of the 8 files, with part of the tree already written.
        if (auto* p = std::get_if<core::CopyProgress>(&e); p && p->files_done >= 3)
            run.cancel.set();
    };
    auto r = run.move({ disk / "src/tree" }, shm.path());
    ASSERT_TRUE(r) << r.error().text();
    // Cancelling is no error: the move succeeds without a path.
    EXPECT_FALSE(r->has_value());
    EXPECT_FALSE(fs::exists(shm / "tree"));
    EXPECT_FALSE(temp_folders_left(shm.path()));
    // Files already copied are still in the source too, since removal waits until the whole tree
    // has arrived.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(fs::exists(disk / "src/tree" / std::to_string(i)));
}

} // namespace
