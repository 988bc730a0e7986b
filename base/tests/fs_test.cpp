#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/fs.hpp"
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
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Fs, FailuresNameThePathAndKeepTheTarget)
{
    base::testing::TempDir dir;
    auto missing = base::read_file(dir / "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain(),
              "Could not read '" + (dir / "nope").string() + "': No such file or directory (os error 2)");

    // A folder in the way of the rename: the write fails and nothing is left behind.
    fs::create_directories(dir / "taken" / "child");
    auto blocked = base::write_file_atomic(dir / "taken", "x");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "Could not write '" + (dir / "taken").string() + "'");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Fs, CreateDirsMakesParentsWithMode)
{
    base::testing::TempDir dir;
    auto deep = dir / "a" / "b" / "c";
    ASSERT_TRUE(base::create_dirs(deep, 0700));
    ASSERT_TRUE(base::create_dirs(deep, 0700));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    dir.write("file", "x");
    EXPECT_FALSE(base::create_dirs(dir / "file" / "sub"));
}

} // namespace
