/*
 * Runs the copy engine on real files in a temporary folder and compares the resulting tree, the
 * error texts, the events and the totals. Most tests go through CopyRun, which records events and
 * conflict questions and feeds prepared answers; two call copy_entries directly because their
 * callbacks must act during the copy. Source trees are made with spit, and slurp reads the copies
 * back. The umask is process-wide, and two tests change it around their copies. Small tests of
 * path names and of the cancellation error stand beside these.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unprivileged.hpp"
#include "core/copy_engine.hpp"
#include "core/file_data.hpp"
#include "core/paths.hpp"
#include "core/tests/fault_sys.hpp"
#include "core/tests/test_files.hpp"

namespace {

namespace fs = std::filesystem;
using base::testing::TempDir;
using core::ConflictAnswer;
using core::ConflictPolicy;
using core::CopyOptions;
using core::testing::slurp;
using core::testing::spit;
using core::testing::temp_folders_left;

// One copy with its callbacks recorded. A run whose events or questions are checked needs a fresh
// object, because nothing is cleared between calls.
struct CopyRun {
    std::vector<core::CopyEvent> events;
    std::vector<std::pair<fs::path, fs::path>> asked;
    std::vector<ConflictAnswer> answers;
    core::CancelFlag cancel;

    core::FsResult<core::CopyTotals> copy(const std::vector<fs::path>& sources, const std::vector<fs::path>& to,
                                          const CopyOptions& options = {})
    {
        return core::copy_entries(
            sources, to, std::nullopt, options, cancel, [&](const core::CopyEvent& e) { events.push_back(e); },
            [&](const fs::path& s, const fs::path& d) {
                asked.emplace_back(s, d);
                // With no answer left the run is cancelled, so a question the test did not expect
                // shows up as a "cancelled" error instead of passing unnoticed.
                if (answers.empty())
                    return ConflictAnswer::cancel();
                auto a = answers.front();
                answers.erase(answers.begin());
                return a;
            });
    }
    // Folds the outcome into one string, "ok" for success, so that tables can list successes and
    // failures in one column.
    std::string error(const std::vector<fs::path>& sources, const std::vector<fs::path>& to,
                      const CopyOptions& options = {})
    {
        auto r = copy(sources, to, options);
        return r ? std::string("ok") : r.error().text();
    }
};

// The copy plan names every entry by the last plain component of its path.
TEST(Paths, AnEntrysNameIsTheLastComponentThatIsNeitherEmptyNorADot)
{
    struct Case {
        const char* path;
        std::optional<std::string> name;
    };
    // A last component of ".." gives no name, while "..y" is an ordinary one. "a/./" loses both
    // its slash and its dot and gives "a".
    const Case cases[] = {
        { "/a/b", "b" },      { "b", "b" },       { "a/b/", "b" },         { "/a//b//", "b" },
        { "/a/b/.", "b" },    { "a/./", "a" },    { "/", std::nullopt },   { "", std::nullopt },
        { ".", std::nullopt }, { "a/..", std::nullopt }, { "../", std::nullopt }, { "/x/..y", "..y" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::file_name_of(c.path), c.name) << c.path;
}

TEST(CopyEngine, CopiesATreeWithLinksThroughPrivateTemporaryFolders)
{
    TempDir dir;
    spit(dir / "src/a.txt", "alpha");
    spit(dir / "src/sub/b.bin", std::string(300000, 'b'));
    fs::create_directories(dir / "src/empty");
    spit(dir / "outside.txt", "outside");
    fs::create_symlink("a.txt", dir / "src/inner-link");
    // This link leaves src, while the one above stays inside and the one below has no target:
    // three cases the default policy has to tell apart.
    fs::create_symlink(dir / "outside.txt", dir / "src/outer-link");
    fs::create_symlink("missing", dir / "src/dangling");

    CopyRun run;
    auto totals = run.copy({ dir / "src" }, { dir / "dst" });
    ASSERT_TRUE(totals) << totals.error().text();

    EXPECT_EQ(slurp(dir / "dst/src/a.txt"), "alpha");
    EXPECT_EQ(slurp(dir / "dst/src/sub/b.bin"), std::string(300000, 'b'));
    EXPECT_TRUE(fs::is_directory(dir / "dst/src/empty"));
    // Smart: a link into the selection stays a link, one pointing out is copied as its target.
    EXPECT_EQ(fs::read_symlink(dir / "dst/src/inner-link"), "a.txt");
    EXPECT_FALSE(fs::is_symlink(dir / "dst/src/outer-link"));
    EXPECT_EQ(slurp(dir / "dst/src/outer-link"), "outside");
    EXPECT_EQ(fs::read_symlink(dir / "dst/src/dangling"), "missing");
    EXPECT_FALSE(temp_folders_left(dir.path()));

    // Two files and three links make five; the folders src, sub and empty are not counted. The
    // followed link adds the 7 bytes of "outside", the two kept links add none.
    EXPECT_EQ(totals->files_done, 5u);
    EXPECT_EQ(totals->bytes_done, 5u + 300000u + 7u);
    ASSERT_TRUE(std::holds_alternative<core::CopyDone>(run.events.back()));
    // Progress must not run backwards, and each progress event must already carry the final
    // totals, so these have to be known before the first one is sent.
    std::uint64_t last = 0;
    for (const auto& e : run.events) {
        if (auto* p = std::get_if<core::CopyProgress>(&e)) {
            EXPECT_GE(p->bytes_done, last);
            last = p->bytes_done;
            EXPECT_EQ(p->total_bytes, totals->bytes_done);
            EXPECT_EQ(p->total_files, 5u);
        }
    }
}

TEST(CopyEngine, SymlinkPoliciesAndCycles)
{
    TempDir dir;
    spit(dir / "src/a.txt", "alpha");
    spit(dir / "target.txt", "target");
    fs::create_symlink(dir / "target.txt", dir / "src/link");

    CopyRun keep;
    CopyOptions links;
    links.symlinks = core::SymlinkPolicy::AlwaysCopyLink;
    ASSERT_TRUE(keep.copy({ dir / "src" }, { dir / "keep" }, links));
    EXPECT_TRUE(fs::is_symlink(dir / "keep/src/link"));

    CopyOptions targets;
    targets.symlinks = core::SymlinkPolicy::AlwaysCopyTarget;
    fs::create_directories(dir / "loop/inner");
    // This link leads to its own ancestor, so following targets would descend through
    // loop/inner/back/inner/back without end.
    fs::create_symlink(dir / "loop", dir / "loop/inner/back");
    CopyRun cycle;
    EXPECT_EQ(cycle.error({ dir / "loop" }, { dir / "out" }, targets),
              "Circular symlink at '" + (dir / "loop/inner/back").string() + "'");
    EXPECT_FALSE(fs::exists(dir / "out/loop"));
}

TEST(CopyEngine, PlanningFailuresHappenBeforeAnythingIsWritten)
{
    TempDir dir;
    spit(dir / "src/a.txt", "a");
    ::mkfifo((dir / "src/pipe").c_str(), 0600);
    fs::create_directories(dir / "plain/sub");

    CopyOptions filter_none;
    filter_none.filter = "*.none";
    CopyOptions bad_filter;
    bad_filter.filter = "[abc";
    CopyOptions txt_only;
    txt_only.filter = "*.txt";

    struct Case {
        std::vector<fs::path> sources;
        fs::path destination;
        CopyOptions options;
        std::string expected;
    } cases[] = {
        { { "/" }, dir / "d1", {}, "Filesystem roots cannot be copied" },
        { { dir / "plain" }, dir / "plain/sub", {}, "Cannot copy '" + (dir / "plain").string() + "' into itself" },
        { { dir / "plain" }, dir / "d2", filter_none, "No files match the copy filter" },
        { { dir / "plain" }, dir / "d3", bad_filter, "Invalid copy filter: unclosed character class; missing ']'" },
        { { dir / "src" }, dir / "d4", {}, "Unsupported file type: " + (dir / "src/pipe").string() },
        { { dir / "src" }, dir / "d5", txt_only, "ok" }, // the filter drops the FIFO first
    };
    for (const auto& c : cases) {
        CopyRun run;
        EXPECT_EQ(run.error(c.sources, { c.destination }, c.options), c.expected) << c.destination;
        if (c.expected != "ok") {
            // plain/sub exists before the run, so for that case an empty folder stands for nothing
            // written.
            EXPECT_TRUE(!fs::exists(c.destination) || fs::is_empty(c.destination)) << c.destination;
        }
    }
    EXPECT_EQ(slurp(dir / "d5/src/a.txt"), "a");
}

TEST(CopyEngine, FilterMatchesRelativePathOrNameAndDropsEmptyFolders)
{
    TempDir dir;
    spit(dir / "src/keep.txt", "1");
    spit(dir / "src/docs/deep.txt", "2");
    spit(dir / "src/docs/skip.md", "3");
    spit(dir / "src/only-md/x.md", "4");
    fs::create_directories(dir / "src/empty");

    CopyOptions options;
    // The pattern is matched against the path from the source's own name down. "src/docs/skip.md"
    // fits, "src/only-md/x.md" does not, and its folder then has nothing to hold and is left out.
    options.filter = "src/docs/*.md";
    CopyRun by_path;
    ASSERT_TRUE(by_path.copy({ dir / "src" }, { dir / "a" }, options));
    EXPECT_TRUE(fs::exists(dir / "a/src/docs/skip.md"));
    EXPECT_FALSE(fs::exists(dir / "a/src/only-md"));
    EXPECT_FALSE(fs::exists(dir / "a/src/keep.txt"));

    // A pattern without a slash matches the name at any depth, so docs/deep.txt is taken along
    // with the top-level keep.txt.
    options.filter = "*.txt";
    CopyRun by_name;
    ASSERT_TRUE(by_name.copy({ dir / "src" }, { dir / "b" }, options));
    EXPECT_TRUE(fs::exists(dir / "b/src/keep.txt"));
    EXPECT_TRUE(fs::exists(dir / "b/src/docs/deep.txt"));
    EXPECT_FALSE(fs::exists(dir / "b/src/docs/skip.md"));
    EXPECT_FALSE(fs::exists(dir / "b/src/empty"));

    CopyRun no_filter;
    ASSERT_TRUE(no_filter.copy({ dir / "src/empty" }, { dir / "c" }));
    EXPECT_TRUE(fs::is_directory(dir / "c/empty"));
}

TEST(CopyEngine, ConflictPolicies)
{
    // The source holds "new". Append adds it whole; Resume over "ne" finds two matching bytes and
    // ends with the missing "w" added. "newer" has 5 bytes against 3, and "nx" differs at the
    // second byte, so both are refused with the destination intact.
    struct Case {
        ConflictPolicy policy;
        std::string existing;
        std::string expected_destination;
        std::string expected_error;
    } cases[] = {
        { ConflictPolicy::Skip, "old", "old", "ok" },
        { ConflictPolicy::Overwrite, "old", "new", "ok" },
        { ConflictPolicy::Append, "12345", "12345new", "ok" },
        { ConflictPolicy::Resume, "ne", "new", "ok" },
        { ConflictPolicy::Resume, "newer", "newer", "Cannot resume '{D}': destination is larger than the source" },
        { ConflictPolicy::Resume, "nx", "nx", "Cannot resume '{D}': existing contents do not match the source" },
    };
    for (const auto& c : cases) {
        TempDir dir;
        spit(dir / "src/f.txt", "new");
        spit(dir / "dst/f.txt", c.existing);
        ::chmod((dir / "dst/f.txt").c_str(), 0640);
        CopyOptions options;
        options.conflict = c.policy;
        CopyRun run;
        // The temporary folder differs per case, so "{D}" stands for the destination path until
        // here; 3 is the length of that mark.
        std::string expected = c.expected_error;
        if (auto at = expected.find("{D}"); at != std::string::npos)
            expected.replace(at, 3, (dir / "dst/f.txt").string());
        EXPECT_EQ(run.error({ dir / "src/f.txt" }, { dir / "dst" }, options), expected)
            << core::conflict_policy_label(c.policy);
        EXPECT_EQ(slurp(dir / "dst/f.txt"), c.expected_destination) << core::conflict_policy_label(c.policy);
        // Without "Copy permissions" the replaced file's bits are kept.
        EXPECT_EQ(core::testing::mode_of(dir / "dst/f.txt"), 0640u);
        // These policies settle the conflict without consulting the callback.
        EXPECT_TRUE(run.asked.empty());
        EXPECT_FALSE(temp_folders_left(dir.path()));
    }
}

TEST(CopyEngine, RenameAndOnlyNewerPolicies)
{
    TempDir dir;
    spit(dir / "src/notes.txt", "new");
    spit(dir / "dst/notes.txt", "old");
    spit(dir / "dst/notes_copy.txt", "older");
    CopyOptions options;
    options.conflict = ConflictPolicy::Rename;
    CopyRun rename;
    ASSERT_TRUE(rename.copy({ dir / "src/notes.txt" }, { dir / "dst" }, options));
    // notes_copy.txt is taken, so the next name tried carries a number, starting at 2.
    EXPECT_EQ(slurp(dir / "dst/notes_copy2.txt"), "new");
    EXPECT_EQ(slurp(dir / "dst/notes.txt"), "old");
    // The suffix goes before the last extension, and a name that merely begins with a dot counts
    // as having none.
    EXPECT_EQ(core::auto_rename_destination("/x/archive.tar.gz"), "/x/archive.tar_copy.gz");
    EXPECT_EQ(core::auto_rename_destination("/x/.bashrc"), "/x/.bashrc_copy");

    options.conflict = ConflictPolicy::OnlyNewer;
    // Equal times are not newer, so the file is skipped and the destination keeps "old".
    fs::last_write_time(dir / "src/notes.txt", fs::last_write_time(dir / "dst/notes.txt"));
    CopyRun equal;
    ASSERT_TRUE(equal.copy({ dir / "src/notes.txt" }, { dir / "dst" }, options));
    EXPECT_EQ(slurp(dir / "dst/notes.txt"), "old");
    // The end of the run names the file it left alone; the copy that wrote names none.
    EXPECT_EQ(std::get<core::CopyDone>(equal.events.back()).skipped, std::vector<fs::path> { dir / "src/notes.txt" });
    EXPECT_TRUE(std::get<core::CopyDone>(rename.events.back()).skipped.empty());
    fs::last_write_time(dir / "src/notes.txt", fs::last_write_time(dir / "dst/notes.txt") + std::chrono::seconds(5));
    CopyRun newer;
    ASSERT_TRUE(newer.copy({ dir / "src/notes.txt" }, { dir / "dst" }, options));
    EXPECT_EQ(slurp(dir / "dst/notes.txt"), "new");
}

TEST(CopyEngine, AskRemembersAnswersSeparatelyForReadOnlyDestinations)
{
    TempDir dir;
    // Each pair conflicts. After this loop r1 and r2 in dst are made read-only, which gives two
    // groups of two.
    for (auto name : { "a", "b", "r1", "r2" }) {
        spit(dir / "src" / name, std::string("new ") + name);
        spit(dir / "dst" / name, "old");
    }
    ::chmod((dir / "dst/r1").c_str(), 0444);
    ::chmod((dir / "dst/r2").c_str(), 0444);
    CopyOptions options;
    options.ask_read_only = true;
    CopyRun run;
    // The first answer is meant for a and carries over to b; the second is meant for r1 and
    // carries over to r2. If overwrite-all reached the read-only files, r1 would be replaced
    // without a question.
    run.answers = { ConflictAnswer::overwrite_all(), ConflictAnswer::skip_all() };
    // The order of the sources decides the order of the questions.
    ASSERT_TRUE(run.copy({ dir / "src/a", dir / "src/r1", dir / "src/b", dir / "src/r2" }, { dir / "dst" }, options));
    // A third question would have found the queue empty and cancelled the run.
    ASSERT_EQ(run.asked.size(), 2u);
    EXPECT_EQ(run.asked[0].second, dir / "dst/a");
    EXPECT_EQ(run.asked[1].second, dir / "dst/r1");
    EXPECT_EQ(slurp(dir / "dst/a"), "new a");
    EXPECT_EQ(slurp(dir / "dst/b"), "new b");
    EXPECT_EQ(slurp(dir / "dst/r1"), "old");
    EXPECT_EQ(slurp(dir / "dst/r2"), "old");
}

TEST(CopyEngine, AnswersRenameCancelAndInvalidNames)
{
    TempDir dir;
    spit(dir / "src/f", "new");
    spit(dir / "dst/f", "old");
    spit(dir / "dst/taken", "taken");

    CopyRun renamed;
    renamed.answers = { ConflictAnswer::rename("g") };
    ASSERT_TRUE(renamed.copy({ dir / "src/f" }, { dir / "dst" }));
    EXPECT_EQ(slurp(dir / "dst/g"), "new");

    // None of these answers may lead to a write, so the cases can share one folder. An answered
    // name must be a single plain component: "../escape" would otherwise leave dst, and ".." and
    // the empty name denote no new entry.
    struct Case {
        ConflictAnswer answer;
        std::string expected;
    } cases[] = {
        { ConflictAnswer::rename("../escape"), "EINVAL" },
        { ConflictAnswer::rename(".."), "EINVAL" },
        { ConflictAnswer::rename(""), "EINVAL" },
        { ConflictAnswer::rename("taken"), "Rename destination already exists: " + (dir / "dst/taken").string() },
        // The name of the very entry asked about replaces nothing either.
        { ConflictAnswer::rename("f"), "Rename destination already exists: " + (dir / "dst/f").string() },
        { ConflictAnswer::cancel(), "cancelled" },
    };
    for (const auto& c : cases) {
        CopyRun run;
        run.answers = { c.answer };
        EXPECT_EQ(run.error({ dir / "src/f" }, { dir / "dst" }), c.expected) << c.answer.name;
        EXPECT_EQ(slurp(dir / "dst/f"), "old");
        EXPECT_EQ(slurp(dir / "dst/taken"), "taken");
        // A cancel answer also sets the run's own flag, while a refused name is an ordinary error
        // and leaves it clear.
        EXPECT_EQ(run.cancel.is_set(), c.answer.kind == ConflictAnswer::Kind::Cancel);
    }
    EXPECT_FALSE(fs::exists(dir / "escape"));
}

TEST(CopyEngine, RefusesReplacingAcrossKindsAndCopyingOntoItself)
{
    TempDir dir;
    spit(dir / "src/entry", "file");
    spit(dir / "dst/entry/keep", "kept");
    spit(dir / "folder/x", "x");
    spit(dir / "dst/folder", "a file");
    CopyOptions overwrite;
    // Overwrite permits replacing a file, so the first two refusals come from the mismatch of
    // kinds and not from the conflict policy.
    overwrite.conflict = ConflictPolicy::Overwrite;

    CopyRun file_over_folder;
    EXPECT_EQ(file_over_folder.error({ dir / "src/entry" }, { dir / "dst" }, overwrite),
              "Cannot replace directory '" + (dir / "dst/entry").string() + "' with a file");
    EXPECT_EQ(slurp(dir / "dst/entry/keep"), "kept");

    CopyRun folder_over_file;
    EXPECT_EQ(folder_over_file.error({ dir / "folder" }, { dir / "dst" }, overwrite),
              "Cannot replace '" + (dir / "dst/folder").string() + "' with a directory");
    EXPECT_EQ(slurp(dir / "dst/folder"), "a file");

    CopyRun onto_itself;
    // Copying into the folder that already holds the source makes source and destination the same
    // file, and overwriting it could destroy the only copy.
    EXPECT_EQ(onto_itself.error({ dir / "src/entry" }, { dir / "src" }, overwrite),
              "Cannot copy '" + (dir / "src/entry").string() + "' onto itself");
    EXPECT_EQ(slurp(dir / "src/entry"), "file");
}

TEST(CopyEngine, DestinationChangedWhileTheQuestionIsOpen)
{
    TempDir dir;
    spit(dir / "src/f", "new");
    spit(dir / "dst/f", "old");
    auto result = core::copy_entries(
        { dir / "src/f" }, { dir / "dst" }, std::nullopt, {}, core::new_cancel_flag(), {},
        [&](const fs::path&, const fs::path& d) {
            // The overwrite answer concerns the file that held "old". Once the contents differ,
            // the engine must refuse instead of discarding data that the question was not about.
            spit(d, "changed by another program");
            return ConflictAnswer::overwrite();
        });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "Destination changed while resolving the conflict: " + (dir / "dst/f").string());
    EXPECT_EQ(slurp(dir / "dst/f"), "changed by another program");
}

TEST(CopyEngine, SparseCopyKeepsLengthAndHoles)
{
    TempDir dir;
    std::string data = std::string(8192, 'x') + std::string(1 << 20, '\0');
    spit(dir / "src/sparse", data);
    CopyOptions options;
    options.sparse = true;
    CopyRun run;
    ASSERT_TRUE(run.copy({ dir / "src/sparse" }, { dir / "dst" }, options));
    EXPECT_EQ(slurp(dir / "dst/sparse"), data);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "dst/sparse").c_str(), &st), 0);
    // st_blocks counts units of 512 bytes. Less than 512 KiB allocated means that more than half
    // of the 1 MiB of zeros was left as a hole, while the comparison above covers length and
    // contents.
    EXPECT_LT(st.st_blocks * 512, 512 * 1024);
}

TEST(CopyEngine, KeptPermissionsAreExactWhateverTheUmaskTookAtCreation)
{
    // Bits the umask removes when the copy is created must come back; the others are there already.
    mode_t previous = ::umask(022);
    // Under 022 a file created with 0666 comes out as 0644 and one with 0777 as 0755, so those two
    // need a correction afterwards; 0644 and 0750 lose nothing. 04755 and 02711 add the
    // set-user-ID and set-group-ID bits.
    const mode_t modes[] = { 0644, 0666, 0750, 0777, 04755, 02711 };
    // A single source and six at once must give the same modes.
    for (bool one_at_a_time : { true, false }) {
        SCOPED_TRACE(one_at_a_time ? "one file" : "a run of files");
        TempDir dir;
        std::vector<fs::path> sources;
        for (mode_t mode : modes) {
            auto source = dir / "src" / fmt::format("m{:o}", mode);
            spit(source, "data");
            ASSERT_EQ(::chmod(source.c_str(), mode), 0);
            sources.push_back(source);
        }
        CopyOptions options;
        options.copy_permissions = true;
        if (one_at_a_time) {
            for (const auto& source : sources)
                ASSERT_TRUE(CopyRun().copy({ source }, { dir / "dst" }, options));
        } else {
            ASSERT_TRUE(CopyRun().copy(sources, { dir / "dst" }, options));
        }
        for (mode_t mode : modes)
            EXPECT_EQ(core::testing::mode_of(dir / "dst" / fmt::format("m{:o}", mode)), mode) << std::oct << mode;
    }
    ::umask(previous);
}

TEST(CopyEngine, PermissionsAndExtendedAttributes)
{
    TempDir dir;
    auto source = dir / "src/run.sh";
    spit(source, "#!/bin/sh");
    ::chmod(source.c_str(), 0750);
    // User attributes depend on the file system, so the attribute checks run only if both could be
    // set; the mode is checked either way.
    bool xattrs = ::setxattr(source.c_str(), "user.kept", "v", 1, 0) == 0
        && ::setxattr(source.c_str(), "user.com.apple.quarantine", "q", 1, 0) == 0;
    // The name never copied is the bare one; a user.* variant must still come along.
    ::setxattr(source.c_str(), "com.apple.quarantine", "q", 1, 0);
    CopyOptions options;
    options.copy_permissions = true;
    options.copy_xattrs = true;
    CopyRun run;
    ASSERT_TRUE(run.copy({ source }, { dir / "dst" }, options));
    EXPECT_EQ(core::testing::mode_of(dir / "dst/run.sh"), 0750u);
    if (xattrs) {
        char value[8] = {};
        EXPECT_EQ(::getxattr((dir / "dst/run.sh").c_str(), "user.kept", value, sizeof value), 1);
        EXPECT_EQ(::getxattr((dir / "dst/run.sh").c_str(), "user.com.apple.quarantine", value, sizeof value), 1);
    }
}

TEST(CopyEngine, SeveralDestinationsMultiplyTotalsAndDropDuplicates)
{
    TempDir dir;
    spit(dir / "src/f", "12345");
    CopyRun run;
    // The folder one is named twice and counts once: two destinations with 5 bytes each give 2
    // files and 10 bytes.
    auto totals = run.copy({ dir / "src/f" }, { dir / "one", dir / "two", dir / "one" });
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->files_done, 2u);
    EXPECT_EQ(totals->bytes_done, 10u);
    EXPECT_EQ(slurp(dir / "two/f"), "12345");
    EXPECT_EQ(std::get<core::CopyProgress>(run.events.front()).total_files, 2u);
}

TEST(CopyEngine, CancellationLeavesNoTrace)
{
    TempDir dir;
    spit(dir / "src/big", std::string(4 << 20, 'z'));
    core::CancelFlag cancel;
    auto result = core::copy_entries(
        { dir / "src/big" }, { dir / "dst" }, std::nullopt, {}, cancel,
        [&](const core::CopyEvent& e) {
            // Waiting for a non-zero byte count puts the cancellation after copying has begun,
            // when there is something to clean up.
            if (auto* p = std::get_if<core::CopyProgress>(&e); p && p->bytes_done > 0)
                cancel.set();
        },
        {});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is_cancelled());
    EXPECT_FALSE(fs::exists(dir / "dst/big"));
    EXPECT_FALSE(temp_folders_left(dir.path()));
}

TEST(CopyEngine, CopiesNeverGrantMoreThanTheSourceHad)
{
    TempDir dir;
    spit(dir / "src/private", "p");
    spit(dir / "src/script", "s");
    spit(dir / "src/secrets/key", "k");
    spit(dir / "src/sealed/inside", "i");
    ::chmod((dir / "src/private").c_str(), 0600);
    ::chmod((dir / "src/script").c_str(), 0755);
    ::chmod((dir / "src/secrets").c_str(), 0700);
    ::chmod((dir / "src/sealed").c_str(), 0555);
    // Permissions are not copied here, so the expected mode is the source's with the umask bits
    // removed: script has 0755, and without the bits of 077 that is 0700. private at 0600 must not
    // widen to 0644 under the looser umask.
    struct Case {
        const char* name;
        mode_t under_022;
        mode_t under_077;
    } cases[] = {
        { "private", 0600, 0600 },
        { "script", 0755, 0700 },
        { "secrets", 0700, 0700 },
        { "secrets/key", 0644, 0600 },
        { "sealed", 0555, 0500 },
        { "sealed/inside", 0644, 0600 },
    };
    for (mode_t mask : { mode_t(022), mode_t(077) }) {
        // The umask is set around the copy alone and restored before an assertion can leave the
        // test.
        mode_t previous = ::umask(mask);
        // to_string writes decimal, so the folders are dst18 for 022 and dst63 for 077; the last
        // loop of the test builds the same names.
        auto to = dir / ("dst" + std::to_string(mask));
        CopyRun run;
        auto copied = run.copy({ dir / "src/private", dir / "src/script", dir / "src/secrets", dir / "src/sealed" },
                               { to });
        ::umask(previous);
        ASSERT_TRUE(copied) << copied.error().text();
        for (const Case& c : cases)
            EXPECT_EQ(core::testing::mode_of(to / c.name), mask == 022 ? c.under_022 : c.under_077)
                << c.name << " under umask " << std::oct << mask;
        // sealed has no write bit for its owner, so an unprivileged copy must put the contents in
        // place before the folder gets its final mode.
        EXPECT_EQ(slurp(to / "sealed/inside"), "i");
    }
    ::chmod((dir / "src/sealed").c_str(), 0755);
    // An unprivileged user cannot delete entries from a folder without write permission, so the
    // bits are given back to let the temporary folders be removed.
    for (mode_t mask : { mode_t(022), mode_t(077) })
        ::chmod((dir / ("dst" + std::to_string(mask)) / "sealed").c_str(), 0755);
}

TEST(CopyEngine, HolesOfTheSourceStayHolesByDefault)
{
    TempDir dir;
    auto image = dir / "src/disk.img";
    spit(image, "");
    // 64 MiB long, with 36 KiB of data at the start and again at 32 MiB; the rest is not written.
    constexpr off_t size = 64 << 20;
    {
        int fd = ::open(image.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        std::string data(36 << 10, 'd');
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 0), ssize_t(data.size()));
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), size / 2), ssize_t(data.size()));
        ::close(fd);
    }
    struct stat source {};
    ASSERT_EQ(::stat(image.c_str(), &source), 0);
    // Where the file system allocated the full length, the source has no holes to preserve and the
    // size check below would not apply.
    if (source.st_blocks * 512 >= size)
        GTEST_SKIP() << "this file system keeps no holes";

    for (bool sparse_option : { false, true }) {
        CopyOptions options;
        options.sparse = sparse_option;
        auto to = dir / (sparse_option ? "sparse" : "plain");
        CopyRun run;
        auto copied = run.copy({ image }, { to }, options);
        ASSERT_TRUE(copied) << copied.error().text();
        // Holes count as copied bytes, so the total reaches the full length.
        EXPECT_EQ(copied->bytes_done, std::uint64_t(size));
        EXPECT_EQ(slurp(to / "disk.img"), slurp(image));
        struct stat st {};
        ASSERT_EQ(::stat((to / "disk.img").c_str(), &st), 0);
        EXPECT_EQ(st.st_size, size);
        // The 72 KiB of data leave ample room under the 1 MiB limit for block rounding, but not
        // for a filled hole.
        EXPECT_LT(st.st_blocks * 512, 1 << 20) << (sparse_option ? "sparse" : "plain");
    }
}

TEST(CopyEngine, IntoItselfThroughALinkAndErrorsNameTheirEntry)
{
    TempDir dir;
    spit(dir / "src/tree/a", "a");
    fs::create_symlink(dir / "src/tree", dir / "shortcut");
    CopyRun into_itself;
    // shortcut/sub resolves to src/tree/sub, inside the source, though the path as written does
    // not show it. The check has to follow the link, and has to do so for a folder that does not
    // exist yet.
    EXPECT_EQ(into_itself.error({ dir / "src/tree" }, { dir / "shortcut" / "sub" }),
              "Cannot copy '" + (dir / "src/tree").string() + "' into itself");
    EXPECT_FALSE(fs::exists(dir / "src/tree/sub"));

    spit(dir / "src/locked", "secret");
    ::chmod((dir / "src/locked").c_str(), 0);
    // Root reads a file of mode 0 regardless, so the denial can be tested only while the process
    // runs without that privilege.
    base::testing::Unprivileged nobody(dir.path());
    if (!nobody.effective())
        GTEST_SKIP() << "permission checks do not apply";
    CopyRun denied;
    auto r = denied.copy({ dir / "src/locked" }, { dir / "dst" });
    ASSERT_FALSE(r);
    // The system's text comes first and the step with both paths follows in parentheses, so the
    // failure can be traced to its entry.
    EXPECT_EQ(r.error().to_error().message(), base::os_error(EACCES) + " (copying '" + (dir / "src/locked").string()
                                                  + "' to '" + (dir / "dst/locked").string() + "')");
}

} // namespace

namespace {

// Cancellation is a kind of error and not a text: an ordinary message that happens to read
// "cancelled" must not pass for one.
TEST(FsErrorKinds, ACancelledStepStaysACancellationForTheWindow)
{
    EXPECT_TRUE(core::FsError::cancelled().to_error().is_cancelled());
    EXPECT_EQ(core::FsError::cancelled().to_error().message(), "cancelled");
    EXPECT_FALSE(core::FsError::message("cancelled").to_error().is_cancelled());
}

} // namespace
