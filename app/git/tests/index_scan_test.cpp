#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/git/index_scan.hpp"
#include "app/git/tests/git_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using app::git::IndexFile;
using app::git::testing::GitSandbox;

std::string hex(const app::git::ObjectId& id)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : id) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The index as `git ls-files --stage -z` prints it: mode, id, stage and path per entry.
std::string listed(const IndexFile& index)
{
    std::ostringstream out;
    for (const auto& e : index.entries)
        out << std::oct << e.mode << std::dec << " " << hex(e.id) << " " << e.stage() << "\t" << e.path << '\0';
    return out.str();
}

// Files dated a day back, so that no entry is as new as the index written after them.
void date_back(const fs::path& file)
{
    timespec times[2] { { ::time(nullptr) - 86400, 0 }, { ::time(nullptr) - 86400, 0 } };
    ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TEST(GitIndexFile, ReadsTheEntriesOfEveryIndexVersionAsGitListsThem)
{
    GitSandbox box;
    fs::path repo = box.init("repo");
    box.write(repo / "a.txt", "a\n");
    box.write(repo / "dir/sub/b.txt", "b\n");
    box.write(repo / "dir/sub/b-longer-name.txt", "b\n");
    box.write(repo / "dir/c.txt", "c\n");
    box.write(repo / "naïve/ü.txt", "u\n");
    box.git(repo, { "add", "." });
    box.git(repo, { "commit", "-q", "-m", "first" });
    auto committed = app::git::read_index_file(repo / ".git/index");
    ASSERT_TRUE(committed && committed->cache_tree && committed->cache_tree->id);
    EXPECT_EQ(hex(*committed->cache_tree->id), box.git(repo, { "rev-parse", "HEAD^{tree}" }).substr(0, 40));
    ASSERT_EQ(committed->cache_tree->children.size(), 2u); // dir and naïve
    EXPECT_EQ(hex(*committed->cache_tree->children[0].id), box.git(repo, { "rev-parse", "HEAD:dir" }).substr(0, 40));
    box.write(repo / "later.txt", "later\n");
    box.git(repo, { "add", "-N", "later.txt" }); // an extended entry: version 3 at least
    for (const char* version : { "3", "4", "2" }) {
        SCOPED_TRACE(version);
        if (std::string(version) == "2")
            box.git(repo, { "rm", "-q", "--cached", "later.txt" });
        box.git(repo, { "update-index", "--index-version", version });
        auto index = app::git::read_index_file(repo / ".git/index");
        ASSERT_TRUE(index);
        EXPECT_EQ(listed(*index), box.git(repo, { "ls-files", "--stage", "-z" }));
        EXPECT_EQ(index->intent_to_add, std::string(version) != "2");
    }
}

TEST(GitIndexFile, LeavesDamagedSplitAndMissingIndexesToLibgit2)
{
    GitSandbox box;
    fs::path repo = box.init("repo");
    box.write(repo / "a.txt", "a\n");
    box.git(repo, { "add", "." });
    std::string bytes = box.read(repo / ".git/index");
    box.write(box / "truncated", bytes.substr(0, bytes.size() - 30));
    EXPECT_FALSE(app::git::read_index_file(box / "truncated"));
    EXPECT_FALSE(app::git::read_index_file(box / "missing"));
    box.git(repo, { "update-index", "--split-index" });
    EXPECT_FALSE(app::git::read_index_file(repo / ".git/index"));
}

TEST(GitIndexFile, TheScanNamesChangedFilesForSureAndLeavesTheRestOfTheChangesOpen)
{
    GitSandbox box;
    fs::path repo = box.init("repo");
    for (const char* file : { "same.txt", "grown.txt", "touched.txt", "gone.txt", "d/same.txt", "d/e/grown.txt" }) {
        box.write(repo / file, "text\n");
        date_back(repo / file);
    }
    box.git(repo, { "add", "." });
    box.git(repo, { "commit", "-q", "-m", "first" });
    box.write(repo / "grown.txt", "more text\n");
    box.write(repo / "d/e/grown.txt", "more text\n");
    box.write(repo / "touched.txt", "TEXT\n"); // the same size: only its content tells
    fs::remove(repo / "gone.txt");
    box.write(repo / "new.txt", "new\n");
    box.write(repo / "d/e/new/deep.txt", "new\n");
    auto index = app::git::read_index_file(repo / ".git/index");
    ASSERT_TRUE(index);
    for (std::size_t threads : { 1, 4 }) {
        auto scan = app::git::scan_work_tree(repo, *index, threads);
        EXPECT_TRUE(scan.complete);
        EXPECT_EQ(scan.modified, (std::vector<std::string> { "d/e/grown.txt", "grown.txt" })) << threads;
        EXPECT_EQ(scan.candidates, (std::vector<std::string> { "gone.txt", "touched.txt" })) << threads;
        EXPECT_EQ(scan.untracked, (std::vector<std::string> { "d/e/new", "new.txt" })) << threads;
    }
}

} // namespace
