#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "base/testing/temp_dir.hpp"
#include "base/testing/unprivileged.hpp"
#include "search/walker.hpp"

using namespace search;
namespace fs = std::filesystem;

namespace {

// Relative paths of every entry below the root, in walk order.
std::vector<std::string> walk_names(const fs::path& root, WalkOptions options, std::vector<std::string>* errors = nullptr)
{
    std::vector<std::string> out;
    std::string root_text = root.string();
    if (!options.global_ignore_file)
        options.global_ignore = GlobalIgnore::Off;
    walk(
        root_text, options,
        [&](const WalkEntry& e) {
            if (e.depth > 0)
                out.push_back(e.path.substr(root_text.size() + 1) + (e.type == WalkEntryType::Directory ? "/" : ""));
            return WalkStep::Continue;
        },
        [&](const std::string& path, const base::Error&) {
            if (errors)
                errors->push_back(path.substr(root_text.size() + 1));
            return WalkStep::Continue;
        });
    return out;
}

using Names = std::vector<std::string>;

} // namespace

TEST(Walker, IgnoreRuleTable)
{
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files; // path -> content
        Names expected;
    };
    const Row rows[] = {
        { "nested gitignore with negation",
          { { ".gitignore", "*.log\n" }, { "a.log", "" }, { "sub/.gitignore", "!keep.log\n" }, { "sub/keep.log", "" },
            { "sub/drop.log", "" }, { "b.txt", "" } },
          { "b.txt", "sub/", "sub/keep.log" } },
        { "anchored and folder-only",
          { { ".gitignore", "/top.txt\nbuild/\n" }, { "top.txt", "" }, { "sub/top.txt", "" }, { "build/x", "" },
            { "sub/build", "file named build" } },
          { "sub/", "sub/build", "sub/top.txt" } },
        { "double star",
          { { ".gitignore", "a/**/gen\n" }, { "a/gen/x", "" }, { "a/b/c/gen/y", "" }, { "a/b/keep", "" } },
          { "a/", "a/b/", "a/b/c/", "a/b/keep" } },
        { ".ignore wins over .gitignore",
          { { ".gitignore", "*.md\n" }, { ".ignore", "!README.md\n" }, { "README.md", "" }, { "other.md", "" } },
          { "README.md" } },
        { "an ignored folder is not entered, so negation inside it cannot help",
          { { ".gitignore", "out/\n!out/keep\n" }, { "out/keep", "" }, { "z", "" } },
          { "z" } },
    };
    for (const auto& row : rows) {
        base::testing::TempDir dir;
        for (const auto& [path, content] : row.files)
            dir.write(path, content);
        EXPECT_EQ(walk_names(dir.path(), {}), row.expected) << row.name;
    }
}

TEST(Walker, ParentIgnoreFilesExcludeFileAndGlobalFile)
{
    base::testing::TempDir dir;
    dir.write(".git/info/exclude", "excluded.txt\n");
    dir.write(".gitignore", "from-parent.txt\n");
    dir.write("global-ignore", "*.global\n");
    dir.write("work/from-parent.txt", "");
    dir.write("work/excluded.txt", "");
    dir.write("work/x.global", "");
    dir.write("work/kept.txt", "");
    WalkOptions options;
    options.global_ignore_file = dir / "global-ignore";
    EXPECT_EQ(walk_names(dir / "work", options), Names { "kept.txt" });

    options.parent_ignore_files = false;
    EXPECT_EQ(walk_names(dir / "work", options), (Names { "from-parent.txt", "kept.txt" }));

    options.ignore_files = false;
    EXPECT_EQ(walk_names(dir / "work", options), (Names { "excluded.txt", "from-parent.txt", "kept.txt", "x.global" }));
}

TEST(Walker, HiddenLinksDepthAndSkippedFolders)
{
    base::testing::TempDir dir;
    dir.write(".env", "");
    dir.write("a/deep/deeper/file", "");
    dir.write("node_modules/pkg/index.js", "");
    dir.write("z.txt", "");
    fs::create_directory_symlink(dir / "a", dir / "link-to-a");

    WalkOptions options;
    options.keep = [](const WalkEntry& entry) { return entry.name != "node_modules" && entry.name != "deeper"; };
    EXPECT_EQ(walk_names(dir.path(), options), (Names { "a/", "a/deep/", "link-to-a", "z.txt" }));

    options.keep = nullptr;
    options.skip_hidden = false;
    options.max_depth = 2;
    EXPECT_EQ(walk_names(dir.path(), options),
              (Names { ".env", "a/", "a/deep/", "link-to-a", "node_modules/", "node_modules/pkg/", "z.txt" }));
}

TEST(Walker, UnreadableFolderIsReportedAndTheWalkGoesOn)
{
    base::testing::TempDir dir;
    dir.write("locked/secret", "");
    dir.write("open/file", "");
    base::testing::Unprivileged nobody(dir.path());
    if (!nobody.effective())
        GTEST_SKIP() << "cannot drop root rights";
    ::chmod((dir / "locked").c_str(), 0);
    std::vector<std::string> errors;
    auto names = walk_names(dir.path(), {}, &errors);
    ::chmod((dir / "locked").c_str(), 0755);
    EXPECT_EQ(names, (Names { "locked/", "open/", "open/file" }));
    EXPECT_EQ(errors, Names { "locked" });
}

TEST(Walker, StopsWhenCancelled)
{
    base::testing::TempDir dir;
    for (int i = 0; i < 20; ++i)
        dir.write("f" + std::to_string(i), "");
    std::atomic<bool> cancel { false };
    WalkOptions options;
    options.global_ignore = GlobalIgnore::Off;
    options.cancelled = [&] { return cancel.load(); };
    int seen = 0;
    walk(
        dir.path().string(), options,
        [&](const WalkEntry&) {
            if (++seen == 3)
                cancel = true;
            return WalkStep::Continue;
        },
        [](const std::string&, const base::Error&) { return WalkStep::Continue; });
    EXPECT_EQ(seen, 3);
}
