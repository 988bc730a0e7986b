// The sweep of temporary folders that interrupted copies left behind: only our own, only
// when nobody uses them, never one that keeps a replaced entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/io.hpp"
#include "base/testing/temp_dir.hpp"
#include "core/copy_engine.hpp"
#include "core/file_data.hpp"
#include "core/move_engine.hpp"
#include "core/tests/fault_sys.hpp"
#include "core/tests/test_files.hpp"

namespace {

namespace fs = std::filesystem;
using core::testing::slurp;
using core::testing::spit;

void age(const fs::path& path, std::chrono::seconds by) { ASSERT_TRUE(core::testing::age(path, by)) << path; }

TEST(TempFolderSweep, TakesOnlyIdleLeftoversOfOurOwn)
{
    using namespace std::chrono_literals;
    base::testing::TempDir tmp;
    const auto hour = std::chrono::seconds(3600);
    struct Case {
        const char* name;
        bool swept;
        std::function<void(const fs::path&)> make;
    };
    // What an interrupted copy of ours leaves: the ownership marker and partial data.
    auto ours = [&](const fs::path& p) {
        spit(p / core::temp_folder_owner_marker, std::string(core::temp_folder_owner_text));
        age(p / core::temp_folder_owner_marker, hour);
    };
    auto old_folder_with_data = [&](const fs::path& p) {
        ours(p);
        spit(p / "data", "partial");
        age(p / "data", hour);
        age(p, hour);
    };
    base::Fd held;
    std::vector<Case> cases {
        { ".ostrel-copy-AbC123", true, old_folder_with_data },
        { ".ostrel-copy-empty1", true, [&](const fs::path& p) { ours(p); age(p, hour); } },
        // A folder of the user's that merely fits the name pattern.
        { ".ostrel-copy-Backup", false,
          [&](const fs::path& p) {
              spit(p / "photo.jpg", "a photo");
              age(p / "photo.jpg", hour);
              age(p, hour);
          } },
        { ".ostrel-copy-Other1", false,
          [&](const fs::path& p) {
              spit(p / core::temp_folder_owner_marker, "something else");
              age(p / core::temp_folder_owner_marker, hour);
              age(p, hour);
          } },
        { ".ostrel-copy-Linked", false,
          [&](const fs::path& p) {
              spit(tmp / "marker-elsewhere", std::string(core::temp_folder_owner_text));
              fs::create_directories(p);
              fs::create_symlink(tmp / "marker-elsewhere", p / core::temp_folder_owner_marker);
              age(p / core::temp_folder_owner_marker, hour);
              age(p, hour);
          } },
        { ".ostrel-copy-Kept12", false,
          [&](const fs::path& p) {
              ours(p);
              spit(p / "data", "the entry the user was told about");
              spit(p / "kept", "");
              age(p / "data", hour);
              age(p / "kept", hour);
              age(p, hour);
          } },
        // An entry set aside whose record names a place outside the folder stays where it is.
        { ".ostrel-copy-Escape", false,
          [&](const fs::path& p) {
              spit(p / core::temp_folder_owner_marker,
                   std::string(core::temp_folder_aside_text) + "replaced-by 1 2\nname ../outside");
              spit(p / "data", "set aside");
              age(p / core::temp_folder_owner_marker, hour);
              age(p / "data", hour);
              age(p, hour);
          } },
        // A record of an older version names its replacement by numbers only: the entry at
        // the name cannot be proven to be it, so what was set aside stays.
        { ".ostrel-copy-OldRec", false,
          [&](const fs::path& p) {
              spit(tmp / "dest/taken", "at the name");
              struct stat there {};
              ASSERT_EQ(::lstat((tmp / "dest/taken").c_str(), &there), 0);
              spit(p / core::temp_folder_owner_marker,
                   std::string(core::temp_folder_aside_text) + "replaced-by " + std::to_string(there.st_dev) + " "
                       + std::to_string(there.st_ino) + "\nname taken");
              spit(p / "data", "set aside earlier");
              age(p / core::temp_folder_owner_marker, hour);
              age(p / "data", hour);
              age(p, hour);
          } },
        { ".ostrel-copy-New123", false, [&](const fs::path& p) { ours(p); spit(p / "data", "now"); } },
        // A copy still writing: the folder is old, its data is not.
        { ".ostrel-copy-Busy12", false,
          [&](const fs::path& p) {
              ours(p);
              spit(p / "data", "growing");
              age(p, hour);
          } },
        // Another process's copy holds its folder.
        { ".ostrel-copy-Lock12", false,
          [&](const fs::path& p) {
              old_folder_with_data(p);
              held = base::Fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY));
              ASSERT_EQ(::flock(held.get(), LOCK_SH), 0);
          } },
        { ".ostrel-copy-TooLong", false, old_folder_with_data },
        { ".ostrel-copy-ab_d12", false, old_folder_with_data },
        { "ostrel-copy-abcdef", false, old_folder_with_data },
        { ".ostrel-copy-File12", false,
          [&](const fs::path& p) {
              spit(p, "a file of the user's");
              age(p, hour);
          } },
        { ".ostrel-copy-Link12", false,
          [&](const fs::path& p) {
              old_folder_with_data(tmp / "target");
              fs::create_directory_symlink(tmp / "target", p);
              age(p, hour);
          } },
    };
    fs::create_directories(tmp / "dest");
    for (const Case& c : cases)
        c.make(tmp / "dest" / c.name);
    (void)core::take_kept_asides(); // what earlier tests of this process kept
    EXPECT_EQ(core::sweep_temp_folder_leftovers(tmp / "dest", std::chrono::system_clock::now() - 10min), 2u);
    // Only the entry that could not go back is reported kept; the others were never ours to settle.
    auto kept = core::take_kept_asides();
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(kept,
        (std::vector<core::KeptAside> { { tmp / "dest/.ostrel-copy-Escape/data", "../outside" },
                                        { tmp / "dest/.ostrel-copy-OldRec/data", "taken" } }));
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(tmp / "dest" / c.name)), !c.swept) << c.name;
    EXPECT_EQ(slurp(tmp / "target/data"), "partial");
    EXPECT_EQ(slurp(tmp / "dest/.ostrel-copy-Kept12/data"), "the entry the user was told about");
    EXPECT_EQ(slurp(tmp / "dest/.ostrel-copy-Backup/photo.jpg"), "a photo");
    EXPECT_EQ(slurp(tmp / "dest/.ostrel-copy-Escape/data"), "set aside");
    EXPECT_FALSE(fs::exists(tmp / "outside"));
    EXPECT_EQ(slurp(tmp / "dest/.ostrel-copy-OldRec/data"), "set aside earlier");
    EXPECT_EQ(slurp(tmp / "dest/taken"), "at the name");
}

TEST(TempFolderSweep, TheFirstTemporaryFolderInADestinationSweepsItAndIsItselfSafe)
{
    base::testing::TempDir tmp;
    fs::path left = tmp / ".ostrel-copy-Left12";
    spit(left / core::temp_folder_owner_marker, std::string(core::temp_folder_owner_text));
    age(left / core::temp_folder_owner_marker, std::chrono::seconds(3600));
    spit(left / "data", "from a crash");
    age(left / "data", std::chrono::seconds(3600));
    age(left, std::chrono::seconds(3600));
    auto mine = core::create_temp_folder(tmp.path());
    ASSERT_TRUE(mine);
    EXPECT_FALSE(fs::exists(left));
    // A sweep of another process meanwhile leaves the folder in use alone, however old.
    EXPECT_EQ(slurp(*mine / core::temp_folder_owner_marker), core::temp_folder_owner_text);
    spit(*mine / "data", "in flight");
    age(*mine / "data", std::chrono::seconds(3600));
    age(*mine / core::temp_folder_owner_marker, std::chrono::seconds(3600));
    age(*mine, std::chrono::seconds(3600));
    EXPECT_EQ(core::sweep_temp_folder_leftovers(tmp.path(), std::chrono::system_clock::now()), 0u);
    EXPECT_EQ(slurp(*mine / "data"), "in flight");
    core::remove_temp_folder(*mine);
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// The temporary folders directly inside `folder`.
std::vector<fs::path> temp_folders_in(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (auto& entry : fs::directory_iterator(folder))
        if (core::is_temp_folder_name(entry.path().filename().string()))
            found.push_back(entry.path());
    return found;
}

// A Move/Overwrite of a folder killed once the old destination was set aside: the next
// copy into that folder finds the old folder again, whatever became of its name meanwhile.
TEST(TempFolderSweep, AFolderSetAsideByAKilledMoveIsPutBackNotSwept)
{
    // NumberReused: the user removed the source and made a new folder at the name, which
    // the file system gave the freed inode number of the source (ext4 does).
    enum class Then { Nothing, SourceWasPutInPlace, UserTookTheName, NumberReused };
    for (Then then : { Then::Nothing, Then::SourceWasPutInPlace, Then::UserTookTheName, Then::NumberReused }) {
        SCOPED_TRACE(int(then));
        base::testing::TempDir tmp;
        const fs::path source = tmp / "src/e", target = tmp / "dst/e";
        spit(source / "new", "new");
        spit(target / "old", "mine");
        spit(tmp / "more/f", "f");
        struct stat source_stat {};
        ASSERT_EQ(::lstat(source.c_str(), &source_stat), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Killed as the source is about to take the old folder's name, or just after.
            core::testing::FaultSys faults;
            faults.on_renameat2 = [&](const char* from, const char* to, unsigned flags) {
                if (from == source.string() && to == target.string()) {
                    if (then == Then::SourceWasPutInPlace)
                        ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
                    ::raise(SIGKILL);
                }
                return 0;
            };
            core::SysOverride installed(faults);
            core::CopyOptions options;
            options.conflict = core::ConflictPolicy::Overwrite;
            (void)core::move_entries({ source }, tmp / "dst", std::nullopt, options, core::new_cancel_flag(), {}, {});
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        auto asides = temp_folders_in(tmp / "dst");
        ASSERT_EQ(asides.size(), 1u);
        // The program is started again later.
        const auto hour = std::chrono::seconds(3600);
        for (auto& entry : fs::directory_iterator(asides[0]))
            age(entry.path(), hour);
        age(asides[0], hour);
        if (then == Then::UserTookTheName)
            spit(target, "a file of the user's");
        core::testing::FaultSys reuse;
        std::optional<core::SysOverride> reusing;
        if (then == Then::NumberReused) {
            fs::remove_all(source);
            fs::create_directory(target);
            spit(target / "made later", "later");
            // Where this file system did not hand out the same number, it answers as if it had.
            struct stat now {};
            ASSERT_EQ(::lstat(target.c_str(), &now), 0);
            if (now.st_ino != source_stat.st_ino || now.st_dev != source_stat.st_dev) {
                reuse.after_statx = [&](const char* path, struct ::statx& s) {
                    if (path == target.string()) {
                        s.stx_ino = source_stat.st_ino;
                        s.stx_dev_major = major(source_stat.st_dev);
                        s.stx_dev_minor = minor(source_stat.st_dev);
                    }
                };
                reusing.emplace(reuse);
            }
        }

        (void)core::take_kept_asides(); // what earlier tests of this process kept
        ASSERT_TRUE(core::copy_entries({ tmp / "more/f" }, { tmp / "dst" }, std::nullopt, {}, core::new_cancel_flag(), {}, {}));
        reusing.reset();
        EXPECT_EQ(slurp(tmp / "dst/f"), "f");
        const auto kept = core::take_kept_asides();
        switch (then) {
        case Then::Nothing:
            EXPECT_EQ(slurp(target / "old"), "mine");
            EXPECT_EQ(slurp(source / "new"), "new");
            EXPECT_TRUE(temp_folders_in(tmp / "dst").empty());
            EXPECT_TRUE(kept.empty());
            break;
        case Then::SourceWasPutInPlace:
            // The replacement had happened: what was set aside for it goes, as the move would have done.
            EXPECT_EQ(slurp(target / "new"), "new");
            EXPECT_FALSE(fs::exists(target / "old"));
            EXPECT_TRUE(temp_folders_in(tmp / "dst").empty());
            EXPECT_TRUE(kept.empty());
            break;
        case Then::NumberReused:
            // The same number is no proof that the entry there is the one the move put in place.
            EXPECT_EQ(slurp(target / "made later"), "later");
            ASSERT_EQ(temp_folders_in(tmp / "dst"), asides);
            EXPECT_EQ(slurp(asides[0] / "data/old"), "mine");
            EXPECT_TRUE(fs::exists(asides[0] / core::temp_folder_keep_marker));
            EXPECT_EQ(kept, (std::vector<core::KeptAside> { { asides[0] / "data", "e" } }));
            break;
        case Then::UserTookTheName:
            EXPECT_EQ(slurp(target), "a file of the user's");
            ASSERT_EQ(temp_folders_in(tmp / "dst"), asides);
            EXPECT_EQ(slurp(asides[0] / "data/old"), "mine");
            EXPECT_TRUE(fs::exists(asides[0] / core::temp_folder_keep_marker));
            // Reported once, with where the old folder is and the name it had; a later sweep
            // leaves the kept folder alone and does not report it again.
            EXPECT_EQ(kept, (std::vector<core::KeptAside> { { asides[0] / "data", "e" } }));
            EXPECT_EQ(core::sweep_temp_folder_leftovers(tmp / "dst", std::chrono::system_clock::now()), 0u);
            EXPECT_TRUE(core::take_kept_asides().empty());
            EXPECT_EQ(slurp(asides[0] / "data/old"), "mine");
            break;
        }
    }
}

} // namespace
