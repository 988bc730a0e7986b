/*
 * Tests the file and folder helpers on real files: atomic writes and replacements, creation of
 * private folders, removal at exit, and a descriptor table of a thread's own. All but the
 * descriptor test work in a temporary folder, and several count its entries to prove that no
 * temporary file stays behind. The fsync defined here stands in for the system's in the whole
 * binary, and g_fail_folder_sync makes it fail for folders. Cases that need a second user give
 * files away with chown, which takes root. The flag and the environment variables are shared by
 * the process, so the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/fs.hpp"
#include "base/testing/process.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

TEST(Fs, AtomicWriteReplacesWholeWithModeAndLeavesNoTemporary)
{
    base::testing::TempDir dir;
    auto target = dir.write("settings.json", "old");
    ASSERT_TRUE(base::write_file_atomic(target, "new text", 0600));
    EXPECT_EQ(base::read_file(target).value(), "new text");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The one entry is the target itself, so the temporary file is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Fs, FailuresNameThePathAndKeepTheTarget)
{
    base::testing::TempDir dir;
    auto missing = base::read_file(dir / "nope");
    ASSERT_FALSE(missing);
    // chain() joins the message and its cause with a colon, while message() further down gives the
    // outermost part alone.
    EXPECT_EQ(missing.error().chain(),
              "Could not read '" + (dir / "nope").string() + "': No such file or directory (os error 2)");

    // A folder in the way of the rename: the write fails and nothing is left behind.
    fs::create_directories(dir / "taken" / "child");
    // A regular file cannot be renamed over a folder, so the failure comes however well the
    // writing went.
    auto blocked = base::write_file_atomic(dir / "taken", "x");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "Could not write '" + (dir / "taken").string() + "'");
    // Only "taken" may remain here.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Fs, CreateDirsMakesParentsWithMode)
{
    base::testing::TempDir dir;
    auto deep = dir / "a" / "b" / "c";
    ASSERT_TRUE(base::create_dirs(deep, 0700));
    // The second call finds the whole path in place and must succeed as well.
    ASSERT_TRUE(base::create_dirs(deep, 0700));
    struct stat st {};
    // The mode is read from the topmost new folder, because parents made on the way must be as
    // private as the last one.
    ASSERT_EQ(::stat((dir / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    dir.write("file", "x");
    // "file" is a regular file, so nothing can be created below it.
    EXPECT_FALSE(base::create_dirs(dir / "file" / "sub"));
}

// A private folder asked for where one is already: only one of this user's will do (the
// callers narrow its mode); a link to one of ours (a dotfiles setup) is fine.
TEST(Fs, CreateDirsTakesNoPrivateFolderSomeoneElseMade)
{
    base::testing::TempDir dir;
    const bool root = ::geteuid() == 0;
    std::filesystem::create_directories(dir / "mine");
    ::chmod((dir / "mine").c_str(), 0755);
    std::filesystem::create_directory_symlink(dir / "mine", dir / "link");
    std::filesystem::create_directories(dir / "open");
    ::chmod((dir / "open").c_str(), 0777);
    std::filesystem::create_directories(dir / "theirs");
    if (root) {
        ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
    }
    ::chmod((dir / "theirs").c_str(), 0777);
    EXPECT_TRUE(base::create_dirs(dir / "mine", 0700));
    EXPECT_TRUE(base::create_dirs(dir / "link", 0700));
    EXPECT_TRUE(base::create_dirs(dir / "open", 0700));
    EXPECT_FALSE(base::create_dirs(dir / "theirs", 0700));
    // Folders not asked for as private are taken as they are.
    EXPECT_TRUE(base::create_dirs(dir / "theirs", 0755));
    if (!root)
        GTEST_SKIP() << "a folder of another user needs root to be made";
}

} // namespace

// ---- Replacing the user's files ----------------------------------------------------

#include <atomic>
#include <fcntl.h>
#include <future>
#include <thread>
#include <tuple>
#include <cerrno>
#include <dlfcn.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Folder syncs fail while set, as on a disk that reports an I/O error.
std::atomic<bool> g_fail_folder_sync { false };

} // namespace

// Injected for this test binary: every fsync goes to the real call unless a test makes
// folder syncs fail.
extern "C" int fsync(int fd)
{
    using Real = int (*)(int);
    // RTLD_NEXT finds the next definition after this one. Calling fsync by name here would call
    // this function again without end. The static makes the lookup happen once.
    static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat st {};
    // Only descriptors of folders fail, so the sync of the file's own contents still goes through
    // and a test reaches the later folder sync.
    if (g_fail_folder_sync && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        // Set after fstat, which may itself change errno.
        errno = EIO;
        return -1;
    }
    return real(fd);
}

namespace {

// Follows links, and keeps the setuid, setgid and sticky bits besides the permissions. If stat
// fails, the test is marked as failed and the zeroed struct gives mode 0.
mode_t mode_of(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(Fs, ReplaceKeepsTheModeAndOwnerAndCreatesPrivateFiles)
{
    base::testing::TempDir dir;
    auto narrow = dir.write("narrow.json", "old");
    ::chmod(narrow.c_str(), 0600);
    // Under a common umask of 022 a file created with 0664 comes out as 0644, so this mode
    // survives only if it is set again explicitly on the new file.
    auto wide = dir.write("wide.json", "old");
    ::chmod(wide.c_str(), 0664);
    for (const fs::path& path : { narrow, wide }) {
        mode_t before = mode_of(path);
        ASSERT_TRUE(base::replace_file_atomic(path, "new"));
        EXPECT_EQ(base::read_file(path).value(), "new");
        EXPECT_EQ(mode_of(path), before) << path;
    }
    ASSERT_TRUE(base::replace_file_atomic(dir / "fresh.json", "new"));
    // With no earlier file to copy a mode from, the new one is readable by its owner alone.
    EXPECT_EQ(mode_of(dir / "fresh.json"), 0600u);

    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(wide.c_str(), 65534, 65534), 0);
        // Root writes the replacement, so it would belong to uid 0 unless it is handed to the
        // former owner.
        ASSERT_TRUE(base::replace_file_atomic(wide, "again"));
        struct stat st {};
        ASSERT_EQ(::stat(wide.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    // The three entries are narrow, wide and fresh.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(Fs, ReplaceWritesTheFileALinkLeadsTo)
{
    base::testing::TempDir dir;
    // The chain is config/settings.json to config/hop to the real file.
    auto real = dir.write("dotfiles/ostrel/settings.json", "old");
    fs::create_directories(dir / "config");
    // A relative link is resolved from the folder that holds it, here config, and not from the
    // working directory.
    fs::create_symlink("../dotfiles/ostrel/settings.json", dir / "config" / "hop");
    fs::create_symlink(dir / "config" / "hop", dir / "config" / "settings.json");

    ASSERT_TRUE(base::replace_file_atomic(dir / "config" / "settings.json", "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "config" / "settings.json"));
    EXPECT_TRUE(fs::is_symlink(dir / "config" / "hop"));
    EXPECT_EQ(base::read_file(real).value(), "new");
    // The two entries are the links. A temporary left beside them, or beside the real file, would
    // raise one of these counts.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "config"), fs::directory_iterator()), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(real.parent_path()), fs::directory_iterator()), 1);

    // A link to a file that is not there yet: the file is made where the link points.
    fs::create_symlink("later.json", dir / "config" / "dangling");
    ASSERT_TRUE(base::replace_file_atomic(dir / "config" / "dangling", "made"));
    EXPECT_TRUE(fs::is_symlink(dir / "config" / "dangling"));
    EXPECT_EQ(base::read_file(dir / "config" / "later.json").value(), "made");

    // This link points to itself, so following it never reaches a file; the call must give up with
    // an error.
    fs::create_symlink("loop", dir / "config" / "loop");
    EXPECT_FALSE(base::replace_file_atomic(dir / "config" / "loop", "x"));
}

TEST(Fs, ReplaceStopsWhenTheLastCheckFails)
{
    base::testing::TempDir dir;
    auto path = dir.write("settings.json", "theirs");
    base::ReplaceOptions options;
    // Runs after the temporary is written and before it takes the target's name. An error returned
    // here cancels the rename and becomes the cause in the reported chain.
    options.before_rename = [&]() -> base::Result<void> {
        // The new text is complete on disk by now, beside the untouched target.
        EXPECT_EQ(base::read_file(path).value(), "theirs");
        // The two entries are the target and the finished temporary.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
        return base::fail("changed meanwhile");
    };
    auto r = base::replace_file_atomic(path, "ours", options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), "Could not write '" + path.string() + "': changed meanwhile");
    EXPECT_EQ(base::read_file(path).value(), "theirs");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Fs, AtomicWriteRemovesItsStaleTemporariesAndReportsAFailedFolderSync)
{
    base::testing::TempDir dir;
    auto path = dir.write("settings.json", "old");
    // A leftover is recognised by a dot, the target's name, ".tmp" and six letters or digits.
    // "-mine" does not fit that form, and the temporary of other.json belongs to a different
    // target.
    auto stale = dir.write(".settings.json.tmpAbC123", "left by a crash");
    auto busy = dir.write(".settings.json.tmpXyZ789", "another writer's");
    auto other = dir.write(".settings.json.tmp-mine", "not ours");
    auto older = dir.write(".other.json.tmpAbC123", "another file's");
    // utimes takes the access time first and the modification time second; both are moved back by
    // 3600 seconds.
    struct timeval hour_ago[2] {};
    ::gettimeofday(&hour_ago[0], nullptr);
    hour_ago[0].tv_sec -= 3600;
    hour_ago[1] = hour_ago[0];
    // busy is not in this list. Its name fits, so its fresh time alone is what saves it from
    // removal: another writer may still be using it.
    for (const fs::path& p : { stale, other, older })
        ASSERT_EQ(::utimes(p.c_str(), hour_ago), 0);

    ASSERT_TRUE(base::write_file_atomic(path, "new"));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(busy));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(older));

    g_fail_folder_sync = true;
    auto r = base::write_file_atomic(path, "newer");
    // Reset before the first ASSERT, which returns from the test on failure and would leave folder
    // syncs failing for the tests after it.
    g_fail_folder_sync = false;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), "Wrote '" + path.string()
                                     + "' but could not sync its folder, so the change may not survive a crash: "
                                     + base::os_error(EIO));
    // The folder is synced after the rename, so the call reports an error although the new text is
    // already in place.
    EXPECT_EQ(base::read_file(path).value(), "newer");
}

} // namespace

// ---- Folders only this user can change ----------------------------------------------

namespace {

namespace fs = std::filesystem;

// Another user who can rename a folder, or who made it first, can put their files in it.
TEST(Fs, APrivateFolderIsRefusedWhereAnotherUserCouldChangeIt)
{
    base::testing::TempDir dir;
    const bool root = ::geteuid() == 0;
    // Each setup builds its layout under the folder it is given and returns the path that must be
    // refused. Those with needs_root rely on chown to another user and are passed over otherwise.
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path&)> setup; // returns the folder to prepare
        bool needs_root;
    } cases[] = {
        { "a link in its place", [](const fs::path& at) {
              fs::create_directories(at / "real");
              fs::create_directory_symlink(at / "real", at / "cache");
              return at / "cache";
          }, false },
        { "a folder above writable by anyone", [](const fs::path& at) {
              fs::create_directories(at / "open" / "cache");
              ::chmod((at / "open").c_str(), 0777);
              return at / "open" / "cache";
          }, false },
        { "the folder is another user's", [](const fs::path& at) {
              fs::create_directories(at / "cache");
              [[maybe_unused]] int r = ::chown((at / "cache").c_str(), 65534, 65534);
              return at / "cache";
          }, true },
        { "a folder above is another user's", [](const fs::path& at) {
              fs::create_directories(at / "theirs" / "cache");
              [[maybe_unused]] int r = ::chown((at / "theirs").c_str(), 65534, 65534);
              return at / "theirs" / "cache";
          }, true },
    };
    int index = 0;
    for (const auto& c : cases) {
        if (c.needs_root && !root)
            continue;
        // A numbered folder for each case keeps the layouts apart, since several use the same
        // names.
        fs::path at = dir / std::to_string(index++);
        fs::path folder = c.setup(at);
        EXPECT_FALSE(base::prepare_private_folder(folder)) << c.what;
    }

    // Made fresh, or made earlier with a wider mode, below a sticky shared folder: ours, 0700.
    fs::create_directories(dir / "shared");
    ::chmod((dir / "shared").c_str(), 01777);
    // In a sticky folder only an entry's owner, the folder's owner or root may rename or delete
    // the entry. That is why this shared parent is accepted while the plain 0777 one above is not.
    fs::path fresh = dir / "shared" / "mine" / "cache";
    ASSERT_TRUE(base::prepare_private_folder(fresh));
    ::chmod(fresh.c_str(), 0755);
    // The folder now has mode 0755, and the second call must narrow it again instead of refusing
    // it.
    ASSERT_TRUE(base::prepare_private_folder(fresh));
    struct stat st {};
    // lstat does not follow links, so these values describe the entry itself.
    ASSERT_EQ(::lstat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

// A folder the process made for itself alone goes when it ends, and only then: a forked
// child that ends leaves its parent's folders alone.
TEST(Fs, AFolderOfTheRunGoesWhenTheProcessEnds)
{
    base::testing::TempDir dir;
    auto parents = base::make_private_temporary_folder(dir.path(), "parent-");
    ASSERT_TRUE(parents);
    // Registered before the child starts, so the child inherits the entry and must not act on it
    // when it ends.
    base::remove_at_exit(*parents);
    std::string path = base::testing::output_of_child([&] {
        auto folder = base::make_private_temporary_folder(dir.path(), "child-");
        if (folder) {
            // A file inside means the removal has to clear the contents too, as a folder that is
            // not empty cannot simply be unlinked.
            std::ofstream(*folder / "inside") << "x";
            base::remove_at_exit(*folder);
        }
        // The path comes back as the child's output; an empty one tells the parent that no folder
        // was made.
        return folder ? folder->string() : std::string();
    });
    ASSERT_FALSE(path.empty());
    EXPECT_FALSE(fs::exists(path));
    // This process is still running, so its own folder must still be there.
    EXPECT_TRUE(fs::exists(*parents));
}

// Without HOME the cache is a new private folder in TMPDIR, never the fixed name someone
// else may have made there first.
TEST(Fs, WithoutAHomeTheCacheFolderIsPrivateToTheProcess)
{
    base::testing::TempDir dir;
    fs::create_directories(dir / "io.ostrel.native");
    ::chmod((dir / "io.ostrel.native").c_str(), 0777);
    // An empty optional means the variable was not set, which restore turns into unsetenv and not
    // into an empty value.
    std::optional<std::string> home, cache, tmp;
    auto keep = [](const char* name, std::optional<std::string>& out) {
        if (const char* value = std::getenv(name))
            out = value;
    };
    keep("HOME", home);
    keep("XDG_CACHE_HOME", cache);
    keep("TMPDIR", tmp);
    ::unsetenv("HOME");
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    auto folder = base::program_cache_folder();
    // Asked twice under the same environment, to see that the process keeps to one folder.
    auto again = base::program_cache_folder();
    auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    };
    restore("HOME", home);
    restore("XDG_CACHE_HOME", cache);
    restore("TMPDIR", tmp);
    // The checks wait until the environment is restored, because a failing ASSERT returns at once
    // and would leave later tests without HOME.
    ASSERT_TRUE(folder) << folder.error().chain();
    EXPECT_EQ(folder->parent_path(), dir.path());
    EXPECT_TRUE(folder->filename().string().starts_with("io.ostrel.native-")) << *folder;
    EXPECT_EQ(*again, *folder);
    struct stat st {};
    ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The folder that was there first, open to anyone, must not have been used.
    EXPECT_TRUE(fs::is_empty(dir / "io.ostrel.native"));
}

TEST(Fs, OwnDescriptorTableHoldsNoOtherDescriptorOfTheProcess)
{
    int ends[2];
    // With O_NONBLOCK the read below fails at once if a write end is still open somewhere, where a
    // blocking read would hang the test.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    std::promise<std::tuple<bool, int, int, bool>> seen;
    // Holds the worker, and with it its descriptor table, until the read below is done.
    std::promise<void> release;
    std::thread worker([&] {
        bool own = base::use_own_descriptor_table();
        // F_GETFD fails with EBADF when the number is not open in the calling thread's table.
        int pipe_errno = ::fcntl(ends[1], F_GETFD) == -1 ? errno : 0;
        // open returns the lowest free number, so with 0, 1 and 2 in use it gives 3; a higher one
        // would reveal another descriptor carried over.
        int file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        bool standard = ::fcntl(2, F_GETFD) != -1;
        seen.set_value({ own, pipe_errno, file, standard });
        release.get_future().wait();
        ::close(file);
    });
    // Blocks until the worker has switched tables and measured; closing the write end earlier
    // would prove nothing.
    auto [own, pipe_errno, file, standard] = seen.get_future().get();
    // With the worker still running, closing the write end here is the last close of it.
    ::close(ends[1]);
    char byte;
    // A read gives 0, the end of the data, only when no table holds the write end any longer.
    ssize_t got = ::read(ends[0], &byte, 1);
    release.set_value();
    worker.join();
    ::close(ends[0]);
    // Checked after the join, since leaving the test with the thread still joinable would end the
    // program.
    ASSERT_TRUE(own);
    EXPECT_EQ(pipe_errno, EBADF);
    EXPECT_LE(file, 3) << "the thread's table holds only the standard descriptors";
    // Compared with this thread's own state, as the tests may be run with descriptor 2 closed.
    EXPECT_EQ(standard, ::fcntl(2, F_GETFD) != -1);
    EXPECT_EQ(got, 0) << "the pipe's write end is open elsewhere";
}

} // namespace
