/*
 * Checks repository discovery, status and branch reading by building real repositories with git
 * commands in a GitSandbox, then comparing the app's answer with hand-written lists or with git's
 * own porcelain text. A status is a snapshot, so the tests edit files or run git first and read
 * again after each step. The larger work-tree builders serve one test that reads each tree with
 * several thread counts. For its comparison with git, both answers are turned into the same kind
 * of sorted strings by two helpers that must agree on wording.
 */
#include <algorithm>
#include <fstream>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/git/repository.hpp"
#include "app/git/tests/git_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using app::git::ChangeGroup;
using app::git::ChangeKind;
using app::git::GitChange;
using app::git::testing::GitSandbox;

// The last field stays 0 for a row that names a single entry. A row that stands for a whole folder
// carries a file count there, so the test for huge folders builds its GitChange by hand.
GitChange change(std::string path, ChangeGroup group, ChangeKind kind, std::optional<std::string> old_path = {})
{
    return GitChange { std::move(path), std::move(old_path), group, kind, 0 };
}

// One tracked file lies at the root and one in src, so tests can ask about a subfolder and about
// its decoration. The name parameter lets one sandbox hold two such repositories, as the submodule
// test needs.
fs::path committed_repo(const GitSandbox& box, const std::string& name = "repo")
{
    fs::path repo = box.init(name);
    box.write(repo / "a.txt", "one\n");
    box.write(repo / "src/b.txt", "two\n");
    box.git(repo, { "add", "." });
    box.git(repo, { "commit", "-q", "-m", "first" });
    return repo;
}

TEST(GitDiscovery, FindsTheNearestWorkTreeAndStopsBelowTheHomeFolder)
{
    GitSandbox box;
    fs::path repo = committed_repo(box);
    // A linked work tree needs a commit to check out, so this has to come after committed_repo.
    box.git(repo, { "worktree", "add", "-q", (box / "linked").string() });
    fs::path home = box / "home";
    box.git(home, { "init", "-q" }); // a dotfiles repository
    fs::create_directories(home / "notes/deep");
    // This repository lies below the home folder but has its own root, so the walk from inner/x
    // meets it before it gets near home.
    fs::path inner = box.init("home/projects/inner");
    fs::create_directories(inner / "x");
    fs::create_directories(box / "plain/sub");

    // An empty root means that the walk must find nothing.
    struct Case {
        fs::path folder;
        std::optional<fs::path> root;
    } cases[] = {
        { repo, repo },
        { repo / "src", repo },
        { box / "linked", box / "linked" }, // ".git" is a link file
        { box / "plain/sub", std::nullopt },
        { home, home },                      // the home folder's own repository
        { home / "notes/deep", std::nullopt }, // but not for every folder under it
        { inner / "x", inner },
    };
    // The home folder counts only when it is the starting folder. From home/notes/deep the walk
    // passes notes and gives up at home, although a repository is there.
    for (const Case& c : cases)
        EXPECT_EQ(app::git::find_git_dir(c.folder, home), c.root) << c.folder;
    // Without a home folder the walk goes up to the root.
    EXPECT_EQ(app::git::find_git_dir(home / "notes/deep", std::nullopt), home);
}

TEST(GitStatus, ReadsOnlyTheExactRootOfAWorkTree)
{
    GitSandbox box;
    fs::path repo = committed_repo(box);
    // Unlike discovery, opening a status doesn't walk upwards: src lies inside the work tree but
    // isn't its root, so the call fails instead of reporting on the parent.
    auto sub = app::git::open_repository_status(repo / "src");
    ASSERT_FALSE(sub);
    EXPECT_EQ(sub.error().message(), "Git work tree differs from requested folder");
    auto bare = box / "bare.git";
    // A bare repository has no work tree at all, and it is turned down with the same message as a
    // subfolder.
    box.git(box.path(), { "init", "-q", "--bare", bare.string() });
    auto bare_status = app::git::open_repository_status(bare);
    ASSERT_FALSE(bare_status);
    EXPECT_EQ(bare_status.error().message(), "Git work tree differs from requested folder");
    // Reading branches keeps the same rule about the exact root but words its error differently,
    // so the two messages can't be swapped in these checks.
    auto overview = app::git::branch_upstream_state(repo / "src");
    ASSERT_FALSE(overview);
    EXPECT_EQ(overview.error().message(), "Git work tree changed");
    EXPECT_FALSE(app::git::open_repository_status(box / "plain"));
}

TEST(GitStatus, AFreshRepositoryListsItsFilesAsUntrackedOnItsUnbornBranch)
{
    GitSandbox box;
    fs::path repo = box.init("fresh");
    box.write(repo / "new.txt", "x\n");
    box.write(repo / "dir/inner.txt", "y\n");
    auto status = app::git::open_repository_status(repo);
    ASSERT_TRUE(status) << status.error().chain();
    EXPECT_EQ(status->head_label, "main");
    // Without a commit or an upstream there is nothing to count against, so the pair is absent
    // rather than (0, 0).
    EXPECT_FALSE(status->ahead_behind);
    EXPECT_FALSE(status->has_remotes);
    EXPECT_EQ(status->root, repo);
    // An untracked folder of ordinary size is listed file by file: the row is dir/inner.txt, not
    // dir/.
    std::vector<GitChange> expected { change("dir/inner.txt", ChangeGroup::Untracked, ChangeKind::Untracked),
        change("new.txt", ChangeGroup::Untracked, ChangeKind::Untracked) };
    EXPECT_EQ(status->changes, expected);
    EXPECT_EQ(status->decorations.at("dir"), ChangeKind::Untracked);
    // The three are dir/inner.txt, its folder dir, and new.txt. The root itself gets no entry.
    EXPECT_EQ(status->decorations.size(), 3u);
}

TEST(GitStatus, SortsChangesIntoGroupsAndDecoratesEveryAncestor)
{
    GitSandbox box;
    fs::path repo = committed_repo(box);
    // The ignore file is committed before the other edits, otherwise it would show up as a change
    // of its own in the expected list.
    box.write(repo / ".gitignore", "*.log\n");
    box.git(repo, { "add", ".gitignore" });
    box.git(repo, { "commit", "-q", "-m", "ignore" });
    box.write(repo / "src/added.txt", "new\n");
    box.git(repo, { "add", "src/added.txt" });
    // The index now holds the first text and the work tree the second, so this one path gives two
    // rows: Added in the index and Modified in the working tree.
    box.write(repo / "src/added.txt", "new, then edited\n"); // staged as new, then changed
    box.write(repo / "src/b.txt", "two changed\n");            // modified in the working tree
    box.git(repo, { "mv", "a.txt", "renamed.txt" });           // a staged rename
    box.write(repo / "debug.log", "ignored\n");
    // The regular file must go first because create_symlink fails on a path that exists. What git
    // finds in the end is a link in place of a file, not the text written above.
    fs::remove(repo / "src/b.txt");
    // The target is relative to src, where no renamed.txt exists, so the link dangles. That
    // doesn't matter here, as git stores a link's target text and doesn't follow it.
    fs::create_symlink("renamed.txt", repo / "src/b.txt"); // a type change reads as a modification

    auto status = app::git::open_repository_status(repo);
    ASSERT_TRUE(status) << status.error().chain();
    // Rows are ordered by path, and for a path with two rows the index side comes first. A rename
    // is placed under its new name.
    std::vector<GitChange> expected {
        change("renamed.txt", ChangeGroup::Index, ChangeKind::Renamed, "a.txt"),
        change("src/added.txt", ChangeGroup::Index, ChangeKind::Added),
        change("src/added.txt", ChangeGroup::WorkingTree, ChangeKind::Modified),
        change("src/b.txt", ChangeGroup::WorkingTree, ChangeKind::Modified),
    };
    EXPECT_EQ(status->changes, expected);
    EXPECT_EQ(status->decorations.at("src/added.txt"), ChangeKind::Added) << "one kind over all of its flags";
    // src holds one Added and one Modified file, and two different kinds below a folder give
    // Mixed.
    EXPECT_EQ(status->decorations.at("src"), ChangeKind::Mixed);
    EXPECT_FALSE(status->decorations.contains("debug.log"));
    EXPECT_FALSE(status->decorations.contains(""));
    // This counts paths, not rows: src/added.txt has two rows but is one entry, so four changes
    // make three entries.
    EXPECT_EQ(status->entry_count, 3u);

    // git agrees on what changed: one line per entry of ours.
    std::string v2 = app::git::testing::porcelain(box, repo);
    // In each pair of letters the first is the staged side and the second the unstaged side, with
    // a dot for no change. The three modes are those of HEAD, the index and the work tree, which
    // is why the new file starts with 000000 and the link ends with 120000.
    EXPECT_NE(v2.find("R. N... 100644 100644 100644"), std::string::npos) << v2;
    EXPECT_NE(v2.find("AM N... 000000 100644 100644"), std::string::npos) << v2;
    EXPECT_NE(v2.find(".T N... 100644 100644 120000"), std::string::npos) << v2;
    EXPECT_EQ(std::count(v2.begin(), v2.end(), '\n'), 3);
}

TEST(GitStatus, AConflictIsOneMergeChangeAndMarksEveryAncestorConflicted)
{
    GitSandbox box;
    fs::path repo = committed_repo(box);
    box.git(repo, { "switch", "-q", "-c", "topic" });
    // Both branches rewrite the only line of the same file, so the merge can't combine them.
    box.write(repo / "src/b.txt", "topic\n");
    box.git(repo, { "commit", "-q", "-am", "topic" });
    box.git(repo, { "switch", "-q", "main" });
    box.write(repo / "src/b.txt", "main\n");
    box.git(repo, { "commit", "-q", "-am", "main" });
    // This gives src a second kind below it. The later check on src therefore shows that Conflict
    // wins over Mixed.
    box.write(repo / "src/other.txt", "untracked\n");
    // The merge is meant to stop, so it runs through git_result, which hands back the exit code
    // for the test to check.
    EXPECT_NE(box.git_result(repo, { "merge", "-q", "topic" }).exit_code, 0);
    EXPECT_NE(app::git::testing::porcelain(box, repo).find("u UU"), std::string::npos);

    auto status = app::git::open_repository_status(repo);
    ASSERT_TRUE(status) << status.error().chain();
    std::vector<GitChange> expected { change("src/b.txt", ChangeGroup::Merge, ChangeKind::Conflict),
        change("src/other.txt", ChangeGroup::Untracked, ChangeKind::Untracked) };
    EXPECT_EQ(status->changes, expected);
    EXPECT_EQ(status->decorations.at("src"), ChangeKind::Conflict);
}

TEST(GitStatus, LabelsADetachedHeadByItsShortIdAndCountsAheadAndBehind)
{
    GitSandbox box;
    fs::path remote = box / "remote.git";
    box.git(box.path(), { "init", "-q", "--bare", "-b", "main", remote.string() });
    fs::path repo = committed_repo(box);
    box.git(repo, { "remote", "add", "origin", remote.string() });
    // The -u option records origin/main as the upstream of main. Without it there would be no
    // ahead and behind counts to read below.
    box.git(repo, { "push", "-q", "-u", "origin", "main" });
    box.write(repo / "a.txt", "ahead\n");
    box.git(repo, { "commit", "-q", "-am", "one ahead" });
    box.write(repo / "a.txt", "ahead again\n");
    box.git(repo, { "commit", "-q", "-am", "two ahead" });

    auto status = app::git::open_repository_status(repo);
    ASSERT_TRUE(status) << status.error().chain();
    EXPECT_EQ(status->head_label, "main");
    // The first number is ahead and the second behind: two commits were made after the push and
    // the remote gained none.
    EXPECT_EQ(status->ahead_behind, (std::pair<std::uint64_t, std::uint64_t>(2, 0)));
    EXPECT_TRUE(status->has_remotes);

    // rev-parse ends its output with a newline, and taking 40 characters leaves just the id. The
    // id is read before the switch because HEAD~1 would name an older commit afterwards.
    std::string id = box.git(repo, { "rev-parse", "HEAD~1" }).substr(0, 40);
    box.git(repo, { "switch", "-q", "--detach", "HEAD~1" });
    status = app::git::open_repository_status(repo);
    ASSERT_TRUE(status) << status.error().chain();
    EXPECT_EQ(status->head_label, id.substr(0, 8) + " (detached)");
    // A detached HEAD is on no branch and so has no upstream, even though main still has one.
    EXPECT_FALSE(status->ahead_behind);
}

TEST(GitStatus, CountsAHugeUntrackedFolderInsteadOfListingEachFile)
{
    GitSandbox box;
    fs::path repo = committed_repo(box);
    fs::create_directories(repo / "build/objects");
    // The bound is inclusive, so this makes 10'001 files, f0 to f10000.
    for (int i = 0; i <= 10'000; ++i)
        std::ofstream(repo / "build/objects" / ("f" + std::to_string(i))) << "x";
    box.write(repo / "src/loose.txt", "x\n"); // an untracked file in a tracked folder stays a row
    box.write(repo / "small/one.txt", "x\n"); // and so does a small untracked folder

    auto status = app::git::open_repository_status(repo);
    ASSERT_TRUE(status) << status.error().chain();
    // The row names the topmost untracked folder, build/, although all of its files lie one level
    // deeper in build/objects. The trailing slash and the count tell it from a file row.
    std::vector<GitChange> expected { GitChange { "build/", std::nullopt, ChangeGroup::Untracked,
                                          ChangeKind::Untracked, 10'001 },
        change("small/one.txt", ChangeGroup::Untracked, ChangeKind::Untracked),
        change("src/loose.txt", ChangeGroup::Untracked, ChangeKind::Untracked) };
    EXPECT_EQ(status->changes, expected);
    // The total still counts the files behind the folded row: 10'001 in build plus the two loose
    // ones.
    EXPECT_EQ(status->entry_count, 10'003u);
    EXPECT_EQ(status->decorations.at("build/objects/f7"), ChangeKind::Untracked) << "panels inside still mark files";
}

TEST(GitStatus, ASubmoduleIsChangedByNewCommitsOrContentAndStagedByItsIndexEntry)
{
    GitSandbox box;
    fs::path lib = committed_repo(box, "lib");
    fs::path repo = committed_repo(box);
    // Git refuses by default to clone a submodule over the file protocol, so it is allowed here,
    // for this one command.
    box.git(repo, { "-c", "protocol.file.allow=always", "submodule", "add", "-q", lib.string(), "deps/lib" });
    box.git(repo, { "commit", "-q", "-m", "submodule" });
    auto clean = app::git::open_repository_status(repo);
    ASSERT_TRUE(clean) << clean.error().chain();
    // An untouched submodule must give no row, so the rows further down come from the edits alone.
    EXPECT_TRUE(clean->changes.empty());

    fs::path sub = repo / "deps/lib";
    // The edit is inside the submodule's own repository. The outer one sees a single change on
    // deps/lib and never a row for a.txt within it.
    box.write(sub / "a.txt", "edited inside\n");
    auto dirty = app::git::open_repository_status(repo);
    ASSERT_TRUE(dirty) << dirty.error().chain();
    EXPECT_EQ(dirty->changes,
        (std::vector<GitChange> { change("deps/lib", ChangeGroup::WorkingTree, ChangeKind::Modified) }));
    EXPECT_EQ(dirty->decorations.at("deps"), ChangeKind::Modified);

    // The commit moves the submodule to a new commit, and the add then records that commit in the
    // outer index. Both are needed for the change to pass from the working tree side to the index
    // side.
    box.git(sub, { "commit", "-q", "-am", "inside" });
    box.git(repo, { "add", "deps/lib" });
    box.write(repo / "a.txt", "also changed\n");
    auto staged = app::git::open_repository_status(repo);
    ASSERT_TRUE(staged) << staged.error().chain();
    // Path order goes before group here: the unstaged a.txt stands above the staged deps/lib.
    EXPECT_EQ(staged->changes,
        (std::vector<GitChange> { change("a.txt", ChangeGroup::WorkingTree, ChangeKind::Modified),
            change("deps/lib", ChangeGroup::Index, ChangeKind::Modified) }));
    std::string v2 = app::git::testing::porcelain(box, repo);
    // Mode 160000 marks a submodule entry. The dots after S mean that the submodule matches what
    // the index records, so only the staged side is left.
    EXPECT_NE(v2.find("1 M. S... 160000 160000 160000"), std::string::npos) << v2;
}

TEST(GitOverview, ReadsBranchesRemotesWithTheirPullBranchesAndStashes)
{
    GitSandbox box;
    fs::path remote = box / "remote.git";
    box.git(box.path(), { "init", "-q", "--bare", "-b", "main", remote.string() });
    fs::path repo = committed_repo(box);
    box.git(repo, { "remote", "add", "origin", remote.string() });
    // Both remotes point at one bare repository, so the push to origin further down also gives the
    // fetch from backup a main branch to find.
    box.git(repo, { "remote", "add", "backup", remote.string() });
    box.git(repo, { "branch", "zeta" });
    box.git(repo, { "branch", "alpha" });

    // No upstream yet: every remote publishes the current branch.
    auto overview = app::git::branch_upstream_state(repo);
    ASSERT_TRUE(overview) << overview.error().chain();
    // Names come back sorted, not in order of creation: zeta was made before alpha. The remotes
    // are sorted too, with backup ahead of the earlier origin.
    EXPECT_EQ(overview->local_branches, (std::vector<std::string> { "alpha", "main", "zeta" }));
    EXPECT_EQ(overview->current_branch, "main");
    ASSERT_EQ(overview->remotes.size(), 2u);
    EXPECT_EQ(overview->remotes[0], (app::git::RepositoryRemote { "backup", "main", true }));
    EXPECT_EQ(overview->remotes[1], (app::git::RepositoryRemote { "origin", "main", true }));

    box.git(repo, { "push", "-q", "-u", "origin", "main" });
    // The push creates origin/main and this fetch creates backup/main. With both known, neither
    // remote is marked for publishing any more.
    box.git(repo, { "fetch", "-q", "backup" });
    box.write(repo / "a.txt", "stashed once\n");
    // Stashing puts a.txt back to its committed text, so the next write is a new change and makes
    // a second stash.
    box.git(repo, { "stash", "push", "-q", "-m", "first stash" });
    box.write(repo / "a.txt", "stashed twice\n");
    box.git(repo, { "stash", "push", "-q", "-m", "second stash" });
    overview = app::git::branch_upstream_state(repo);
    ASSERT_TRUE(overview) << overview.error().chain();
    EXPECT_EQ(overview->remote_branches, (std::vector<std::string> { "backup/main", "origin/main" }));
    EXPECT_EQ(overview->remotes[0], (app::git::RepositoryRemote { "backup", "main", false }));
    EXPECT_EQ(overview->remotes[1], (app::git::RepositoryRemote { "origin", "main", false }));
    ASSERT_EQ(overview->stashes.size(), 2u);
    // Stashes are listed newest first, so index 0 is the second one. The messages are searched
    // rather than compared because git puts the branch name in front of the text.
    EXPECT_EQ(overview->stashes[0].index, 0u);
    EXPECT_NE(overview->stashes[0].message.find("second stash"), std::string::npos);
    EXPECT_NE(overview->stashes[1].message.find("first stash"), std::string::npos);

    box.git(repo, { "switch", "-q", "--detach" });
    overview = app::git::branch_upstream_state(repo);
    ASSERT_TRUE(overview) << overview.error().chain();
    // Without a current branch there is no name to pull, so each remote has an empty branch and
    // keeps its publish flag set.
    EXPECT_FALSE(overview->current_branch);
    for (const auto& r : overview->remotes) {
        EXPECT_TRUE(r.publish);
        EXPECT_FALSE(r.branch);
    }
}

// What `git status --porcelain=v2` says, as our changes: one per side of each line.
std::vector<std::string> porcelain_changes(const std::string& v2)
{
    // A type change, letter T, falls into the default and reads as Modified, just as the app
    // reports it.
    auto kind = [](char c) {
        switch (c) {
        case 'A': return "Added";
        case 'D': return "Deleted";
        case 'R': return "Renamed";
        default: return "Modified";
        }
    };
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < v2.size()) {
        // If the last line has no newline, end is npos. The length then exceeds the text and
        // substr cuts it at the end, while the line below moves at to the size and so ends the
        // loop.
        std::size_t end = v2.find('\n', at);
        std::string line = v2.substr(at, end - at);
        at = end == std::string::npos ? v2.size() : end + 1;
        // Returns everything after the given number of spaces, so a path that contains spaces
        // stays whole. The line must hold at least that many spaces.
        auto field_after = [&](int spaces) {
            std::size_t p = 0;
            for (int i = 0; i < spaces; ++i)
                p = line.find(' ', p) + 1;
            return line.substr(p);
        };
        // Lines with any other beginning match no branch and are dropped.
        if (line.starts_with("? ")) {
            out.push_back("untracked Untracked " + line.substr(2));
        } else if (line.starts_with("u ")) {
            out.push_back("merge Conflict " + field_after(10));
        } else if (line.starts_with("1 ") || line.starts_with("2 ")) {
            // An ordinary line has eight fields before the path: the type, the letters, the
            // submodule state, three modes and two ids. A rename line adds a similarity score,
            // which makes nine, and an unmerged line has ten.
            std::string path = field_after(line[0] == '1' ? 8 : 9);
            std::optional<std::string> old_path;
            if (line[0] == '2') {
                // The field reads new path, tab, old path. The old one has to be taken out first,
                // because the next statement cuts it off.
                old_path = path.substr(path.find('\t') + 1);
                path = path.substr(0, path.find('\t'));
            }
            // Each side that isn't a dot gives its own string, so a line starting "1 AM" becomes
            // "index Added" and "tree Modified" for the same path. The old path goes with the
            // index side.
            if (line[2] != '.')
                out.push_back(std::string("index ") + kind(line[2]) + " " + path + (old_path ? " <- " + *old_path : ""));
            if (line[3] != '.')
                out.push_back(std::string("tree ") + kind(line[3]) + " " + path);
        }
    }
    // Git prints tracked changes before untracked ones while the app orders by path. Sorting both
    // leaves a comparison of content, duplicates included, but not of order.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> our_changes(const std::vector<GitChange>& changes)
{
    // Indexed by the number of the ChangeGroup value, so this order must follow the enum. A group
    // added in front would shift the names.
    static const char* groups[] = { "merge", "index", "tree", "untracked" };
    // Mixed belongs to folder decorations and has no entry, so a change row carrying it would make
    // at() throw.
    static const std::map<ChangeKind, const char*> kinds { { ChangeKind::Added, "Added" },
        { ChangeKind::Deleted, "Deleted" }, { ChangeKind::Renamed, "Renamed" }, { ChangeKind::Modified, "Modified" },
        { ChangeKind::Untracked, "Untracked" }, { ChangeKind::Conflict, "Conflict" } };
    std::vector<std::string> out;
    for (const GitChange& c : changes)
        out.push_back(std::string(groups[static_cast<int>(c.group)]) + " " + kinds.at(c.kind) + " " + c.path
            + (c.old_path ? " <- " + *c.old_path : ""));
    std::sort(out.begin(), out.end());
    return out;
}

// A work tree with every kind of change spread over the root, folders and nested folders.
fs::path mixed_work_tree(const GitSandbox& box)
{
    fs::path repo = box.init("mixed");
    box.write(repo / ".gitignore", "*.log\n");
    box.write(repo / "top.txt", "top\n");
    box.write(repo / "gone.txt", "gone\n");
    // Six folders with four files each, every file with its own text, so a moved file can be
    // matched to its source alone.
    for (std::string dir : { "a", "a/deep", "a/deep/er", "b", "c", "link-me" })
        for (int i = 0; i < 4; ++i)
            box.write(repo / dir / ("f" + std::to_string(i) + ".txt"), dir + " " + std::to_string(i) + "\n");
    box.write(repo / "b/.gitignore", "*.tmp\n");
    box.write(repo / "c/.gitattributes", "*.txt text eol=lf\n");
    box.write(repo / "b/we*ird [x].txt", "odd name\n");
    // Names that mean something in a pattern: a negation, a comment, a glob, an escape.
    for (std::string name : { "!bang", "#hash", "*star", "\\slash" })
        box.write(repo / name / "f.txt", name + "\n");
    box.write(repo / "!loose.txt", "negated name\n");
    box.git(repo, { "add", "." });
    box.git(repo, { "commit", "-q", "-m", "first" });
    box.write(repo / "top.txt", "top changed\n");
    fs::remove(repo / "gone.txt");
    box.write(repo / "a/deep/er/f1.txt", "changed deep\n");
    box.git(repo, { "rm", "-q", "a/deep/f2.txt" });
    // The rename is staged here and the file is edited afterwards, so c/moved.txt has both an
    // index row with an old path and a working tree row.
    box.git(repo, { "mv", "a/f0.txt", "c/moved.txt" });
    box.write(repo / "c/moved.txt", "moved, then edited\n");
    box.write(repo / "b/staged.txt", "new\n");
    box.git(repo, { "add", "b/staged.txt" });
    box.write(repo / "b/staged.txt", "new, then edited\n");
    box.write(repo / "b/we*ird [x].txt", "odd name changed\n");
    // The pattern *.tmp applies below b only, while *.log comes from the root. Neither file may
    // appear in the result, which checks ignore rules at both levels.
    box.write(repo / "b/scratch.tmp", "ignored below b\n");
    box.write(repo / "root.log", "ignored at the root\n");
    box.write(repo / "loose.txt", "untracked at the root\n");
    box.write(repo / "!bang/f.txt", "changed\n");
    box.write(repo / "*star/new.txt", "untracked\n");
    box.write(repo / "!new/one.txt", "untracked folder\n");
    box.write(repo / "a/deep/new.txt", "untracked in a tracked folder\n");
    box.write(repo / "fresh/one/two/three.txt", "untracked folders\n");
    box.write(repo / "fresh/four.txt", "untracked folders\n");
    box.init("mixed/nested"); // a repository of its own inside: one untracked folder
    box.write(repo / "nested/inner.txt", "inner\n");
    // The folder has to be removed before a link can take its name. Its four tracked files are
    // then missing from disk.
    fs::remove_all(repo / "link-me");
    fs::create_symlink("top.txt", repo / "link-me"); // a tracked folder became a link
    return repo;
}

fs::path conflicted_work_tree(const GitSandbox& box)
{
    fs::path repo = committed_repo(box, "conflict");
    box.git(repo, { "switch", "-q", "-c", "topic" });
    box.write(repo / "src/b.txt", "topic\n");
    // Only topic touches a.txt, so the merge takes it over and stages it. The tree thus has an
    // index change next to the conflict.
    box.write(repo / "a.txt", "topic a\n");
    box.git(repo, { "commit", "-q", "-am", "topic" });
    box.git(repo, { "switch", "-q", "main" });
    box.write(repo / "src/b.txt", "main\n");
    box.git(repo, { "commit", "-q", "-am", "main" });
    box.git_result(repo, { "merge", "-q", "topic" });
    box.write(repo / "src/other.txt", "untracked\n");
    return repo;
}

// A file rewritten in place with the same size and times as its index entry, in an index
// file no older than the entry: only its content tells that it changed.
fs::path racy_work_tree(const GitSandbox& box)
{
    fs::path repo = box.init("racy");
    // A program can set a file's access and modification times but not its change time. Git has to
    // leave that one out, or the rewrite would show without any look at the content.
    box.git(repo, { "config", "core.trustctime", "false" });
    box.write(repo / "a/r.txt", "aaaa\n");
    box.write(repo / "b/s.txt", "same\n");
    box.write(repo / "b/.gitattributes", "*.txt text\n");
    box.git(repo, { "add", "." });
    box.git(repo, { "commit", "-q", "-m", "first" });
    // Read after the commit, so these are the times that the index entry holds for the file.
    struct stat before {};
    ::stat((repo / "a/r.txt").c_str(), &before);
    { std::ofstream(repo / "a/r.txt", std::ios::binary | std::ios::in | std::ios::out) << "bbbb\n"; }
    // The stream above is closed by its own block before the times are put back, as a later flush
    // would move them again. Opening for both reading and writing keeps the file in place, and
    // both texts are five bytes long.
    timespec times[2] { before.st_atim, before.st_mtim };
    ::utimensat(AT_FDCWD, (repo / "a/r.txt").c_str(), times, 0);
    // The index file is made older than the entry it holds. Matching times then prove nothing,
    // because the file could have changed after the index was written, and the content must be
    // compared.
    timespec old[2] { { 946684800, 0 }, { 946684800, 0 } };
    ::utimensat(AT_FDCWD, (repo / ".git/index").c_str(), old, 0);
    return repo;
}

fs::path unborn_work_tree(const GitSandbox& box)
{
    fs::path repo = box.init("unborn");
    box.write(repo / "x/y.txt", "y\n");
    box.write(repo / "z.txt", "z\n");
    // Only x is staged. With no commit to compare with, x/y.txt counts as added and z.txt stays
    // untracked.
    box.git(repo, { "add", "x" });
    return repo;
}

// An index whose cache of tree ids is whole but names another commit than HEAD, then staged
// changes deep down that break it in places: new, removed and retyped folders.
fs::path moved_head_work_tree(const GitSandbox& box)
{
    fs::path repo = box.init("moved-head");
    for (std::string dir : { "a/b/c", "a/b/d", "a/e", "f", "g/h" })
        for (int i = 0; i < 3; ++i)
            box.write(repo / dir / ("f" + std::to_string(i) + ".txt"), dir + " " + std::to_string(i) + "\n");
    box.git(repo, { "add", "." });
    box.git(repo, { "commit", "-q", "-m", "first" });
    box.write(repo / "a/b/c/f1.txt", "second commit\n");
    box.write(repo / "a/e/new.txt", "second commit\n");
    box.git(repo, { "rm", "-q", "-r", "g" });
    box.git(repo, { "add", "." });
    box.git(repo, { "commit", "-q", "-m", "second" });
    // A soft reset moves the branch but leaves the index and the files alone, so all that the
    // second commit did now reads as staged against the first.
    box.git(repo, { "reset", "-q", "--soft", "HEAD~1" }); // HEAD is "first", the index "second"
    box.write(repo / "a/b/d/f0.txt", "staged\n");
    box.write(repo / "fresh/x/y.txt", "staged in a new folder\n");
    box.git(repo, { "add", "a/b/d/f0.txt", "fresh" });
    // This removes the folder from the index and from disk, which frees the name f for the file
    // written next.
    box.git(repo, { "rm", "-q", "-r", "f" });
    box.write(repo / "f", "a file where a folder was\n");
    box.git(repo, { "add", "f" });
    box.write(repo / "a/b/c/f2.txt", "unstaged\n");
    return repo;
}

// Changes that only libgit2 can judge: an executable bit, a link pointing elsewhere with a
// target of the same length, files recorded empty or emptied, a folder where a file was, all
// in an index of version 4 (paths stored as differences).
fs::path file_kinds_work_tree(const GitSandbox& box)
{
    fs::path repo = box.init("kinds");
    box.write(repo / "run.sh", "echo run\n");
    box.write(repo / "empty.txt", "");
    box.write(repo / "full.txt", "full\n");
    box.write(repo / "d/to-folder.txt", "a file\n");
    box.write(repo / "d/same.txt", "same\n");
    fs::create_symlink("aaa", repo / "d/link");
    box.git(repo, { "add", "." });
    box.git(repo, { "commit", "-q", "-m", "first" });
    box.git(repo, { "update-index", "--index-version", "4" });
    // The text stays the same and only the mode differs, so a comparison of content alone would
    // miss it.
    fs::permissions(repo / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
    box.write(repo / "empty.txt", "now with content\n");
    box.write(repo / "full.txt", "");
    fs::remove(repo / "d/to-folder.txt");
    // The tracked path is now a folder, so the old file counts as missing and the file inside it
    // is a new path.
    box.write(repo / "d/to-folder.txt/inside.txt", "a folder now\n");
    fs::remove(repo / "d/link");
    fs::create_symlink("bbb", repo / "d/link");
    return repo;
}

TEST(GitStatus, AComparisonSplitOverThreadsGivesTheAnswersOfOneThreadAndOfGit)
{
    struct Case {
        const char* name;
        fs::path (*make)(const GitSandbox&);
    } cases[] = { { "mixed", mixed_work_tree }, { "conflict", conflicted_work_tree }, { "racy", racy_work_tree },
        { "unborn", unborn_work_tree }, { "moved head", moved_head_work_tree }, { "file kinds", file_kinds_work_tree } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sandbox for each case keeps the trees apart.
        GitSandbox box;
        fs::path repo = c.make(box);
        // The single-threaded answer is the baseline. Both options are given in each run, so the
        // thread count is all that differs.
        auto one = app::git::open_repository_status(repo, { .threads = 1, .parallel_from = 0 });
        ASSERT_TRUE(one) << one.error().chain();
        for (std::size_t threads : { 2, 3, 8 }) {
            auto split = app::git::open_repository_status(repo, { .threads = threads, .parallel_from = 0 });
            ASSERT_TRUE(split) << split.error().chain();
            // Here the lists are compared unsorted, so splitting the work may not change even the
            // order of the rows.
            EXPECT_EQ(split->changes, one->changes) << threads << " threads";
            EXPECT_EQ(split->decorations, one->decorations) << threads << " threads";
            EXPECT_EQ(split->entry_count, one->entry_count) << threads << " threads";
        }
        // Last: git's status may write the index again.
        EXPECT_EQ(our_changes(one->changes), porcelain_changes(app::git::testing::porcelain(box, repo)));
    }
}

TEST(GitStatus, ChangeKindsFollowTheFlagsInTheirOrder)
{
    // Pairs of flags show which one wins: 0x4 alone is Deleted but becomes Conflict together with
    // 0x8000, and 0x1 gives way to 0x200 but not to 0x100. No flags at all falls through to
    // Modified.
    struct Case {
        unsigned flags;
        ChangeKind kind;
    } cases[] = {
        { 0x8000 | 0x4, ChangeKind::Conflict }, { 0x200 | 0x1, ChangeKind::Deleted }, { 0x4, ChangeKind::Deleted },
        { 0x808, ChangeKind::Renamed },         { 0x1 | 0x100, ChangeKind::Added },   { 0x80, ChangeKind::Untracked },
        { 0x2, ChangeKind::Modified },          { 0x400, ChangeKind::Modified },      { 0, ChangeKind::Modified },
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::git::change_kind_of_flags(c.flags), c.kind) << std::hex << c.flags;
}

} // namespace
