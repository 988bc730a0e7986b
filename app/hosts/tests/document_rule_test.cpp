/*
 * Checks two separate yes-or-no decisions: whether a host's rule admits a document, and whether
 * the activation walk accepts an entry. The first works on plain values, while the second needs
 * real folders, since a nested repository is recognised by the ".git" inside it and not by its own
 * name.
 */
#include "app/hosts/document_rule.hpp"

#include <gtest/gtest.h>

#include "base/testing/temp_dir.hpp"

namespace app::hosts {
namespace {

namespace fs = std::filesystem;

TEST(HostDocumentRule, ExplicitIdsFollowedFlagsOrTheRootFolderDecide)
{
    HostDocumentRule explicit_rule { std::nullopt, { "file:///a" }, true, true };
    // Differs from the rootless rule only in its last flag, which makes the document's own flag
    // decide.
    HostDocumentRule follow { std::nullopt, {}, false, true };
    HostDocumentRule rooted { fs::path("/w"), {}, false, false };
    HostDocumentRule rootless { std::nullopt, {}, false, false };
    struct Case {
        const HostDocumentRule* rule;
        const char* uri;
        std::optional<fs::path> folder;
        bool flag;
        bool admitted;
    };
    const Case cases[] = {
        { &explicit_rule, "file:///a", std::nullopt, false, true },
        { &explicit_rule, "file:///A", fs::path("/w"), true, false }, // exact text only
        { &follow, "x", std::nullopt, true, true },
        { &follow, "x", fs::path("/w"), false, false },
        { &rooted, "x", fs::path("/w/p"), false, true },
        { &rooted, "x", fs::path("/w/p"), true, false },
        { &rooted, "x", fs::path("/wx"), false, false }, // by components, not by text
        { &rooted, "x", std::nullopt, false, false },
        { &rootless, "x", fs::path("/w/p"), false, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rule->admits(c.uri, c.folder, c.flag), c.admitted) << c.uri << " " << c.folder.value_or("-");
}

TEST(ActivationWalk, NestedRepositoriesAndGitEntriesAreSkippedButTheRootIsScanned)
{
    base::testing::TempDir dir;
    dir.write(".git/HEAD", "ref: main\n");
    dir.write("nested/.git/HEAD", "ref: main\n");
    dir.write("worktree/.git", "gitdir: ../.git\n");
    dir.write("plain/a.txt", "a");
    // A folder whose name merely starts with ".git", to show that the name is matched as a whole.
    fs::create_directories(dir / ".gitignore");
    using T = fs::file_type;
    struct Case {
        WalkEntry entry;
        bool accepted;
    };
    // The first number is the depth. The root holds a ".git" just as "nested" does, and only its
    // depth of 0 lets it through. A ".git" entry is refused as a folder and as a regular file.
    const Case cases[] = {
        { { 0, "root", T::directory, dir.path() }, true },
        { { 1, ".git", T::directory, dir / ".git" }, false },
        { { 2, ".git", T::regular, dir / "worktree/.git" }, false },
        { { 1, "nested", T::directory, dir / "nested" }, false },
        { { 1, "worktree", T::directory, dir / "worktree" }, false },
        { { 1, "plain", T::directory, dir / "plain" }, true },
        { { 2, "a.txt", T::regular, dir / "plain/a.txt" }, true },
        { { 1, ".gitignore", T::directory, dir / ".gitignore" }, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(activation_walk_filter(c.entry), c.accepted) << c.entry.path;
}

} // namespace
} // namespace app::hosts
