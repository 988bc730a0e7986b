/*
 * Runs the folder walker over temporary trees and compares what it reports, in order, with
 * expected lists. Small trees are written by hand, and walk_names gives their paths relative to
 * the root. Larger ones come from grow_tree with a fixed seed; for these, reference_walk works out
 * the events on one thread and walk_events records the walker's own in the same text form, so that
 * the two lists can be compared. LockedTree takes rights away from some of the folders and must be
 * told to give them back at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "base/testing/temp_dir.hpp"
#include "base/testing/unprivileged.hpp"
#include "search/ignore.hpp"
#include "search/walker.hpp"

using namespace search;
namespace fs = std::filesystem;

namespace {

// Relative paths of every entry below the root, in walk order.
std::vector<std::string> walk_names(const fs::path& root, WalkOptions options, std::vector<std::string>* errors = nullptr)
{
    std::vector<std::string> out;
    std::string root_text = root.string();
    // A test that names no global ignore file switches the global rules off, so that its expected
    // names do not depend on such a file outside the tree.
    if (!options.global_ignore_file)
        options.global_ignore = GlobalIgnore::Off;
    walk(
        root_text, options,
        [&](const WalkEntry& e) {
            // The root comes with depth 0 and must be left out: its path ends where root_text
            // does, and substr from one byte further would throw. The added slash tells folders
            // from files and links.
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
    // In the first row "*.log" drops a.log and sub/drop.log, but the deeper "!keep.log" brings
    // sub/keep.log back. In the second, "/top.txt" applies beside its .gitignore alone, so
    // sub/top.txt stays, and "build/" spares sub/build because that is a file. The ignore files
    // themselves are missing from the expected names because hidden entries are skipped by
    // default.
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

    // This brings back from-parent.txt alone. The rules in .git/info/exclude also lie above work/,
    // yet they still apply, as does the global file.
    options.parent_ignore_files = false;
    EXPECT_EQ(walk_names(dir / "work", options), (Names { "from-parent.txt", "kept.txt" }));

    // parent_ignore_files is still false from the step before; with this switch off as well,
    // neither the exclude file nor the global file has a say.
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
    // Entries at the depth limit are reported but not entered: node_modules/pkg/ is at depth 2,
    // its index.js at 3. The link carries no slash and nothing below it is listed, as links are
    // not followed.
    EXPECT_EQ(walk_names(dir.path(), options),
              (Names { ".env", "a/", "a/deep/", "link-to-a", "node_modules/", "node_modules/pkg/", "z.txt" }));
}

TEST(Walker, UnreadableFolderIsReportedAndTheWalkGoesOn)
{
    base::testing::TempDir dir;
    dir.write("locked/secret", "");
    dir.write("open/file", "");
    base::testing::Unprivileged nobody(dir.path());
    // Root may list a folder whatever its mode bits say, so without dropping rights the chmod
    // below would cause no error to test.
    if (!nobody.effective())
        GTEST_SKIP() << "cannot drop root rights";
    ::chmod((dir / "locked").c_str(), 0);
    std::vector<std::string> errors;
    auto names = walk_names(dir.path(), {}, &errors);
    ::chmod((dir / "locked").c_str(), 0755);
    // The locked folder is itself still an entry, because its parent can be listed; what is
    // missing is its content, for which the error stands.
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
            // The root counts as the first entry, so the flag goes up at the second file. If the
            // walk reported one more entry before looking at the flag, `seen` would be 4.
            if (++seen == 3)
                cancel = true;
            return WalkStep::Continue;
        },
        [](const std::string&, const base::Error&) { return WalkStep::Continue; });
    EXPECT_EQ(seen, 3);
}

namespace {

// A tree of a few hundred folders from a fixed seed: ignore files at several levels, hidden
// entries, folders the walk must not enter, symbolic links (one of them a loop) and, when
// `locked` is given, folders that cannot be listed or whose ignore files cannot be read.
void grow_tree(const fs::path& folder, std::mt19937& random, int depth, std::vector<fs::path>* locked)
{
    static const char* file_names[] = { "a.log", "keep.log", "x.txt", ".hidden", "B", "_z", "\xc3\xa9.txt", "gen.c" };
    static const char* folder_names[] = { "sub0", "sub1", "sub2", "gen", "skip", ".dot", "out", "Z" };
    fs::create_directories(folder);
    // The tree depends on the order of the draws: a new name or condition shifts the numbers for
    // whatever is grown after it. The standard fixes the output of mt19937 for a given seed, and
    // plain remainders keep the result the same across libraries.
    for (const char* name : file_names)
        if (random() % 3 == 0)
            std::ofstream(folder / name) << name;
    switch (random() % 5) {
    case 0:
        std::ofstream(folder / ".gitignore") << "*.log\n!keep.log\nout/\n";
        break;
    // The two files disagree about sub1/, so the folder shows up only if .ignore is asked before
    // .gitignore. Draws 3 and 4 write no ignore file.
    case 1:
        std::ofstream(folder / ".gitignore") << "/x.txt\nsub1/\n";
        std::ofstream(folder / ".ignore") << "!sub1/\n*.c\n";
        break;
    case 2:
        std::ofstream(folder / ".ignore") << "!*.log\nZ\n";
        break;
    }
    if (random() % 6 == 0)
        fs::create_directory_symlink("..", folder / "up");
    if (random() % 6 == 0)
        fs::create_symlink("missing", folder / "dangling");
    // Folders are just noted here, since closing one now would stop the tree from growing below
    // it. The root is never noted, so a walk can get past its first folder. Without a list no
    // number is drawn, which gives a different tree for the same seed.
    if (locked && depth > 0 && random() % 12 == 0)
        locked->push_back(folder);
    if (depth >= 6)
        return;
    for (const char* name : folder_names)
        if (random() % (depth < 2 ? 2 : 3) == 0)
            grow_tree(folder / name, random, depth + 1, locked);
}

struct Rules {
    std::string base;
    IgnoreRules dot, git;
};

// The walk as its documentation states it, on one thread: depth-first, each folder's
// entries in byte order of name; hidden entries, then ignored ones, then those `keep`
// refuses are left out; the deepest rules decide, .ignore before .gitignore; links are not
// followed; a folder that cannot be listed is reported where it would have been entered.
void reference_walk(const std::string& folder, std::size_t depth, const WalkOptions& options,
    std::vector<Rules>& levels, std::vector<std::string>& events)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        events.push_back("error " + folder);
        return;
    }
    std::vector<std::pair<std::string, WalkEntryType>> children;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        // The listing's own types: a folder without search rights still lists them.
        ASSERT_NE(e->d_type, DT_UNKNOWN) << "the test needs a file system that lists types";
        children.emplace_back(name,
            e->d_type == DT_DIR       ? WalkEntryType::Directory
                : e->d_type == DT_LNK ? WalkEntryType::Symlink
                                      : WalkEntryType::File);
    }
    ::closedir(dir);
    // std::string compares bytes as unsigned, so "B" comes before "_z", "_z" before "a.log", and
    // the name starting with 0xc3 after "x.txt". Names are unique within a folder, so the type
    // never decides.
    std::sort(children.begin(), children.end());
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return IgnoreRules::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    };
    // `levels` is a stack of the folders from the root down to this one, popped at the end. A
    // missing or unreadable ignore file reads as empty text, so the level is pushed in that case
    // too.
    levels.push_back({ folder, read(folder + "/.ignore"), read(folder + "/.gitignore") });
    for (const auto& [name, type] : children) {
        std::string path = folder + "/" + name;
        if (options.skip_hidden && name[0] == '.')
            continue;
        IgnoreMatch decided = IgnoreMatch::None;
        // Goes from the deepest level up and stops at the first verdict other than None. Patterns
        // are matched relative to their own folder: with base "/r" the path "/r/sub/a.log" is
        // tried as "sub/a.log", with base "/r/sub" as "a.log".
        for (auto it = levels.rbegin(); it != levels.rend() && decided == IgnoreMatch::None; ++it)
            for (const IgnoreRules* rules : { &it->dot, &it->git })
                if (decided == IgnoreMatch::None)
                    decided = rules->match(path.substr(it->base.size() + 1),
                        type == WalkEntryType::Directory ? EntryKind::Directory : EntryKind::File);
        if (decided == IgnoreMatch::Ignore)
            continue;
        WalkEntry entry { path, std::string_view(path).substr(folder.size() + 1), type, depth + 1 };
        if (options.keep && !options.keep(entry))
            continue;
        events.push_back(path + " " + std::to_string(static_cast<int>(type)) + " " + std::to_string(depth + 1));
        // With max_depth 3 a folder at depth 3 has its event but is not opened, so it cannot give
        // an error either.
        if (type == WalkEntryType::Directory && !(options.max_depth && depth + 1 >= *options.max_depth))
            reference_walk(path, depth + 1, options, levels, events);
    }
    levels.pop_back();
}

// Entries and errors in the order the walker reports them; `stop_after` events end the walk.
std::vector<std::string> walk_events(
    const std::string& root, const WalkOptions& options, std::size_t stop_after = SIZE_MAX)
{
    std::vector<std::string> events;
    // Asked after the event has been added, so the call that brings the list to `stop_after`
    // events is the one that answers Stop. The root adds no event, and the default SIZE_MAX is out
    // of reach.
    auto step = [&] { return events.size() >= stop_after ? WalkStep::Stop : WalkStep::Continue; };
    walk(
        root, options,
        [&](const WalkEntry& e) {
            if (e.depth > 0)
                events.push_back(
                    e.path + " " + std::to_string(static_cast<int>(e.type)) + " " + std::to_string(e.depth));
            return step();
        },
        [&](const std::string& path, const base::Error&) {
            events.push_back("error " + path);
            return step();
        });
    return events;
}

std::size_t thread_count()
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// A joined thread leaves /proc a moment after the join returns.
bool threads_back_to(std::size_t count)
{
    for (int i = 0; i < 5000 && thread_count() != count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return thread_count() == count;
}

struct LockedTree {
    base::testing::TempDir dir;
    std::vector<fs::path> locked;
    LockedTree()
    {
        // The fixed seed gives both tests that use this type the same tree, which their minimum
        // event counts rely on.
        std::mt19937 random(72);
        grow_tree(dir / "root", random, 0, &locked);
    }
    std::string root() const { return (dir / "root").string(); }
    // grow_tree notes a folder before its subfolders, and unlocking depends on that order: a
    // parent must be open again before chmod can reach a locked folder inside it.
    void lock(bool on) const
    {
        // Alternately no rights at all, and listing without access to the entries (the
        // folder's ignore files cannot be read then).
        for (std::size_t i = 0; i < locked.size(); ++i)
            ::chmod(locked[i].c_str(), on ? (i % 2 ? 0444 : 0) : 0755);
    }
};

WalkOptions plain_options()
{
    WalkOptions options;
    options.global_ignore = GlobalIgnore::Off;
    options.parent_ignore_files = false;
    return options;
}

} // namespace

TEST(Walker, ManyFoldersComeInTheDocumentedOrderEveryTime)
{
    LockedTree tree;
    base::testing::Unprivileged nobody(tree.dir.path());
    bool locking = nobody.effective();
    // If rights cannot be dropped, the folders stay open and the order is still checked, just
    // without error events.
    tree.lock(locking);
    struct Variant {
        const char* name;
        WalkOptions options;
    };
    std::vector<Variant> variants { { "default", plain_options() } };
    variants.push_back({ "hidden too", plain_options() });
    variants.back().options.skip_hidden = false;
    variants.push_back({ "max depth 3", plain_options() });
    variants.back().options.max_depth = 3;
    variants.push_back({ "keep refuses folders named skip", plain_options() });
    variants.back().options.keep
        = [](const WalkEntry& e) { return e.type != WalkEntryType::Directory || e.name != "skip"; };
    for (const auto& variant : variants) {
        std::vector<std::string> expected;
        std::vector<Rules> levels;
        reference_walk(tree.root(), 0, variant.options, levels, expected);
        // Two long lists must be compared for the runs to mean much, so a tree that came out too
        // small fails here; the depth limit leaves fewer events, hence the lower bound.
        ASSERT_GT(expected.size(), variant.options.max_depth ? 20u : 200u) << variant.name;
        if (locking) {
            ASSERT_GE(
                std::count_if(expected.begin(), expected.end(), [](auto& e) { return e.starts_with("error "); }), 1)
                << variant.name;
        }
        // Helpers read ahead at their own pace; repeated runs meet them at different points.
        for (int run = 0; run < 10; ++run) {
            auto events = walk_events(tree.root(), variant.options);
            // The form with four iterators copes with lists of unequal length; they are equal when
            // both results are at the end. Otherwise the message shows the first difference
            // instead of two long lists.
            auto [ours, theirs] = std::mismatch(events.begin(), events.end(), expected.begin(), expected.end());
            ASSERT_TRUE(ours == events.end() && theirs == expected.end())
                << variant.name << ", run " << run << ", at event " << (ours - events.begin()) << ": "
                << (ours == events.end() ? "(end)" : *ours) << " instead of "
                << (theirs == expected.end() ? "(end)" : *theirs);
        }
    }
    tree.lock(false);
}

TEST(Walker, StopInTheMiddleEndsTheWalkAndItsHelpers)
{
    LockedTree tree;
    base::testing::Unprivileged nobody(tree.dir.path());
    tree.lock(nobody.effective());
    // Counted before any walk: a helper of the whole walk below may still be leaving /proc when
    // it returns, and a count taken then would wait for that thread to come back.
    std::size_t threads = thread_count();
    std::vector<std::string> all = walk_events(tree.root(), plain_options());
    ASSERT_GT(all.size(), 300u);
    for (std::size_t stop_after : { std::size_t { 1 }, std::size_t { 7 }, all.size() / 3, all.size() - 1 }) {
        // By a visitor's answer (an entry's or an error's)…
        auto events = walk_events(tree.root(), plain_options(), stop_after);
        // The walk must deliver exactly the first `stop_after` events of the full walk, with
        // nothing added after the answer Stop.
        EXPECT_EQ(events, std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(stop_after)));
        // …and by the cancel flag.
        std::size_t seen = 0;
        WalkOptions options = plain_options();
        // Unlike walk_events, `seen` counts the root as well as entries and errors below it, so
        // with stop_after 1 the walk ends right after the root.
        options.cancelled = [&] { return seen >= stop_after; };
        walk(
            tree.root(), options,
            [&](const WalkEntry&) {
                ++seen;
                return WalkStep::Continue;
            },
            [&](const std::string&, const base::Error&) {
                ++seen;
                return WalkStep::Continue;
            });
        EXPECT_EQ(seen, stop_after); // the root is seen, one entry fewer below it
        // A helper that outlives its walk would keep the count above `threads` until
        // threads_back_to gives up after 5000 waits of at least a millisecond.
        EXPECT_TRUE(threads_back_to(threads)) << "after stopping at " << stop_after;
    }
    tree.lock(false);
}
