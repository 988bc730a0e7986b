// The sweep of temporary folders that interrupted copies left behind: only our own, only
// when nobody uses them, never one that keeps a replaced entry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/io.hpp"
#include "base/testing/temp_dir.hpp"
#include "core/file_data.hpp"
#include "core/tests/test_files.hpp"

namespace {

namespace fs = std::filesystem;
using core::testing::slurp;
using core::testing::spit;

// Sets the modification time of `path` (not following a link) `age` into the past.
void age(const fs::path& path, std::chrono::seconds by)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= by.count();
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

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
    EXPECT_EQ(core::sweep_temp_folder_leftovers(tmp / "dest", std::chrono::system_clock::now() - 10min), 2u);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(tmp / "dest" / c.name)), !c.swept) << c.name;
    EXPECT_EQ(slurp(tmp / "target/data"), "partial");
    EXPECT_EQ(slurp(tmp / "dest/.ostrel-copy-Kept12/data"), "the entry the user was told about");
    EXPECT_EQ(slurp(tmp / "dest/.ostrel-copy-Backup/photo.jpg"), "a photo");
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

} // namespace
