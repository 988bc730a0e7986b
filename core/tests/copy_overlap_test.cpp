// Runs of many small files, whose data the engine writes ahead on its pool: the order in
// which entries appear, and what a failure, a conflict or a cancellation in the middle of
// the run leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <sys/xattr.h>

#include "base/testing/temp_dir.hpp"
#include "core/copy_engine.hpp"
#include "core/file_data.hpp"
#include "core/tests/fault_sys.hpp"
#include "core/tests/test_files.hpp"

namespace {

namespace fs = std::filesystem;
using base::testing::TempDir;
using core::testing::before_first_write;
using core::testing::FaultSys;
using core::testing::slurp;
using core::testing::spit;
using core::testing::temp_folders_left;

// A folder of small files with a subfolder, a link and a file too big for the pool among them.
void write_tree(const fs::path& root)
{
    for (int i = 0; i < 40; ++i)
        spit(root / ("f" + std::to_string(i)), "file " + std::to_string(i));
    for (int i = 0; i < 5; ++i)
        spit(root / "sub" / ("g" + std::to_string(i)), "inner " + std::to_string(i));
    spit(root / "big", std::string(3 << 20, 'b'));
    fs::create_symlink("f1", root / "ln");
}

// The files and links below `folder` in the order a copy of one entry at a time publishes
// them: the system's listing order, depth first.
void publication_order(const fs::path& folder, const fs::path& relative, std::vector<std::string>& out)
{
    auto names = core::read_folder(folder);
    ASSERT_TRUE(names);
    for (const auto& name : *names) {
        if (fs::is_directory(fs::symlink_status(folder / name)))
            publication_order(folder / name, relative / name, out);
        else
            out.push_back((relative / name).string());
    }
}

// Records each publication (a new file is published by naming it, a link by a no-replace
// rename).
struct Publications {
    std::mutex mutex;
    std::vector<std::string> names;
    fs::path below;

    void add(const char* to)
    {
        std::lock_guard lock(mutex);
        names.push_back(fs::path(to).lexically_relative(below).string());
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return names.size();
    }
};

// With copy on write the engine tries a clone first, which the tests use as a hook.
core::CopyOptions cloning()
{
    core::CopyOptions options;
    options.copy_on_write = true;
    return options;
}

TEST(CopyOverlap, EntriesAppearInTheOrderOfACopyOfOneFileAtATime)
{
    TempDir dir;
    write_tree(dir / "src/t");
    std::vector<std::string> expected;
    publication_order(dir / "src/t", "t", expected);

    FaultSys faults;
    Publications published;
    published.below = dir / "dst";
    std::mutex jitter_mutex;
    unsigned jitter = 1;
    // Writers finish out of order: some files take a little longer than the next ones.
    faults.on_ficlone = [&] {
        unsigned wait;
        {
            std::lock_guard lock(jitter_mutex);
            jitter = jitter * 1103515245u + 12345u;
            wait = (jitter >> 16) % 3;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        return EOPNOTSUPP;
    };
    faults.on_renameat2 = [&](const char*, const char* to, unsigned) {
        published.add(to);
        return 0;
    };
    faults.on_linkat = [&](const char* to, int) {
        published.add(to);
        return 0;
    };
    core::SysOverride installed(faults);
    std::vector<std::string> reported;
    auto r = core::copy_entries(
        { dir / "src/t" }, { dir / "dst" }, std::nullopt, cloning(), core::new_cancel_flag(),
        [&](const core::CopyEvent& e) {
            if (auto* p = std::get_if<core::CopyProgress>(&e); p && (reported.empty() || reported.back() != p->name))
                reported.push_back(p->name);
        },
        {});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(published.names, expected);
    EXPECT_EQ(r->files_done, expected.size());
    EXPECT_EQ(slurp(dir / "dst/t/f7"), "file 7");
    EXPECT_EQ(slurp(dir / "dst/t/sub/g3"), "inner 3");
    EXPECT_EQ(slurp(dir / "dst/t/big"), std::string(3 << 20, 'b'));
    EXPECT_EQ(fs::read_symlink(dir / "dst/t/ln"), "f1");
    // Progress names the files in the same order.
    std::vector<std::string> names;
    for (const auto& path : expected)
        names.push_back(fs::path(path).filename().string());
    EXPECT_EQ(reported, names);
    EXPECT_FALSE(temp_folders_left(dir.path()));
}

TEST(CopyOverlap, AFailingFileStopsTheRunAtItsPlace)
{
    struct Case {
        const char* what;
        bool source_changes; // else its publication fails
        std::string error;   // {S}: the failing file's source, {D}: its destination
    } cases[] = {
        { "its source changes after planning", true, "Source changed during the operation: {S}" },
        { "its publication fails", false, "Input/output error (os error 5) (copying '{S}' to '{D}')" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_tree(dir / "src/t");
        std::vector<std::string> order;
        publication_order(dir / "src/t", "t", order);
        // A small file well inside the run, before any folder or big file.
        std::size_t at = 0;
        while (!fs::path(order[at]).filename().string().starts_with("f") || at < 6)
            ++at;
        fs::path source = dir / "src" / order[at];
        fs::path target = dir / "dst" / order[at];

        FaultSys faults;
        if (c.source_changes) {
            before_first_write(faults, [&] { spit(source, "edited after planning, before it was copied"); });
        } else {
            faults.on_renameat2 = [&](const char*, const char* to, unsigned) { return to == target ? EIO : 0; };
            faults.on_linkat = [&](const char* to, int) { return to == target ? EIO : 0; };
        }
        core::SysOverride installed(faults);
        auto r = core::copy_entries({ dir / "src/t" }, { dir / "dst" }, std::nullopt, cloning(),
                                    core::new_cancel_flag(), {}, {});
        ASSERT_FALSE(r);
        std::string expected = c.error;
        expected.replace(expected.find("{S}"), 3, source.string());
        if (auto d = expected.find("{D}"); d != std::string::npos)
            expected.replace(d, 3, target.string());
        EXPECT_EQ(r.error().to_error().message(), expected);
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(fs::exists(fs::symlink_status(dir / "dst" / order[i])), i < at) << order[i];
        EXPECT_FALSE(temp_folders_left(dir.path()));
    }
}

TEST(CopyOverlap, ANameTakenBeforeItsTurnIsAConflictLikeAnyOther)
{
    {
        // Two selected files of one name: the second meets the first.
        TempDir dir;
        spit(dir / "a/x", "first");
        spit(dir / "b/x", "second");
        spit(dir / "b/y", "y");
        std::vector<fs::path> asked;
        auto r = core::copy_entries({ dir / "a/x", dir / "b/x", dir / "b/y" }, { dir / "dst" }, std::nullopt, {},
                                    core::new_cancel_flag(), {}, [&](const fs::path&, const fs::path& d) {
                                        asked.push_back(d);
                                        return core::ConflictAnswer::skip();
                                    });
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(asked, std::vector<fs::path> { dir / "dst/x" });
        EXPECT_EQ(slurp(dir / "dst/x"), "first");
        EXPECT_EQ(slurp(dir / "dst/y"), "y");
        EXPECT_FALSE(temp_folders_left(dir.path()));
    }
    {
        // Two selected folders of one name: the second merges into the folder the first
        // made, and its files meet the first one's there.
        TempDir dir;
        for (const char* side : { "a", "b" })
            for (int i = 0; i < 6; ++i)
                spit(dir / side / "d" / ("f" + std::to_string(i)), std::string(side) + std::to_string(i));
        spit(dir / "b/d/only", "only");
        std::vector<fs::path> asked;
        auto r = core::copy_entries({ dir / "a/d", dir / "b/d" }, { dir / "dst" }, std::nullopt, {},
                                    core::new_cancel_flag(), {}, [&](const fs::path&, const fs::path& d) {
                                        asked.push_back(d);
                                        return core::ConflictAnswer::skip();
                                    });
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(asked.size(), 6u);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(slurp(dir / "dst/d" / ("f" + std::to_string(i))), "a" + std::to_string(i));
        EXPECT_EQ(slurp(dir / "dst/d/only"), "only");
        EXPECT_FALSE(temp_folders_left(dir.path()));
    }
    {
        // Another program creates a destination while the files before it are published.
        TempDir dir;
        write_tree(dir / "src/t");
        std::vector<std::string> order;
        publication_order(dir / "src/t", "t", order);
        fs::path late = dir / "dst" / order.back();
        std::string theirs_name = order.back();
        for (const auto& name : order)
            if (fs::path(name).filename().string().starts_with("f") && name != order.front()) {
                late = dir / "dst" / name;
                theirs_name = name;
            }
        FaultSys faults;
        faults.on_renameat2 = [&](const char*, const char*, unsigned) {
            if (!fs::exists(late))
                spit(late, "theirs");
            return 0;
        };
        faults.on_linkat = [&](const char*, int) {
            if (!fs::exists(late))
                spit(late, "theirs");
            return 0;
        };
        core::SysOverride installed(faults);
        std::vector<fs::path> asked;
        auto r = core::copy_entries({ dir / "src/t" }, { dir / "dst" }, std::nullopt, cloning(),
                                    core::new_cancel_flag(), {}, [&](const fs::path&, const fs::path& d) {
                                        asked.push_back(d);
                                        return core::ConflictAnswer::overwrite();
                                    });
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(asked, std::vector<fs::path> { late });
        EXPECT_EQ(slurp(late), slurp(dir / "src" / theirs_name));
        EXPECT_EQ(r->files_done, order.size());
        EXPECT_FALSE(temp_folders_left(dir.path()));
    }
}

// Forty (or `count`) small files of one folder: the pool takes them in batches, and what
// happens at a batch's edge or inside one must look the same as in a copy of one file at a time.
std::vector<std::string> write_flat_tree(const fs::path& root, int count = 40)
{
    for (int i = 0; i < count; ++i)
        spit(root / ("f" + std::to_string(i)), "file " + std::to_string(i));
    std::vector<std::string> order;
    publication_order(root, root.filename(), order);
    return order;
}

TEST(CopyOverlap, AFailureAtOrNextToABatchEdgeKeepsExactlyTheFilesBeforeIt)
{
    for (std::size_t at : { 0u, 15u, 16u, 17u, 31u, 39u }) {
        SCOPED_TRACE(at);
        TempDir dir;
        auto order = write_flat_tree(dir / "src/t");
        fs::path source = dir / "src" / order[at];
        FaultSys faults;
        before_first_write(faults, [&] { spit(source, "edited after planning, before it was copied"); });
        core::SysOverride installed(faults);
        std::vector<std::string> reported;
        auto r = core::copy_entries(
            { dir / "src/t" }, { dir / "dst" }, std::nullopt, {}, core::new_cancel_flag(),
            [&](const core::CopyEvent& e) {
                if (auto* p = std::get_if<core::CopyProgress>(&e))
                    reported.push_back(p->name);
            },
            {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_error().message(), "Source changed during the operation: " + source.string());
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(fs::exists(dir / "dst" / order[i]), i < at) << order[i];
        ASSERT_EQ(reported.size(), at);
        for (std::size_t i = 0; i < at; ++i)
            EXPECT_EQ(reported[i], fs::path(order[i]).filename().string());
        EXPECT_FALSE(temp_folders_left(dir.path()));
    }
}

// More files than the pool holds at once, so that the engine waits for several batches at a
// time: it still names every file in order, and a failure late in the run keeps exactly the
// files before it.
TEST(CopyOverlap, ARunLongerThanThePoolKeepsItsOrderAndStopsAtItsFailure)
{
    for (std::size_t at : { std::size_t(300), std::size_t(250) }) {
        SCOPED_TRACE(at);
        TempDir dir;
        auto order = write_flat_tree(dir / "src/t", 300);
        FaultSys faults;
        if (at < order.size()) {
            fs::path source = dir / "src" / order[at];
            before_first_write(faults, [source] { spit(source, "edited after planning, before it was copied"); });
        }
        Publications published;
        published.below = dir / "dst";
        faults.on_linkat = [&](const char* to, int) {
            published.add(to);
            return 0;
        };
        core::SysOverride installed(faults);
        std::uint32_t files_done = 0;
        auto r = core::copy_entries(
            { dir / "src/t" }, { dir / "dst" }, std::nullopt, {}, core::new_cancel_flag(),
            [&](const core::CopyEvent& e) {
                if (auto* p = std::get_if<core::CopyProgress>(&e))
                    files_done = p->files_done;
            },
            {});
        std::vector<std::string> kept(order.begin(), order.begin() + std::ptrdiff_t(at));
        EXPECT_EQ(published.names, kept);
        EXPECT_EQ(files_done, at);
        EXPECT_EQ(r.has_value(), at == order.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(fs::exists(dir / "dst" / order[i]), i < at) << order[i];
        EXPECT_EQ(slurp(dir / "dst" / order[at - 1]), slurp(dir / "src" / order[at - 1]));
        EXPECT_FALSE(temp_folders_left(dir.path()));
    }
}

// Sets the default access list "user::rwx, group::r-x, other::---" on `folder`, in the form
// the kernel keeps it; false where the file system keeps none.
bool set_default_access_list(const fs::path& folder)
{
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    struct {
        std::uint32_t version = 2;
        Entry entries[3] = { { 0x01, 7, ~0u }, { 0x04, 5, ~0u }, { 0x20, 0, ~0u } };
    } list;
    return ::setxattr(folder.c_str(), "system.posix_acl_default", &list, sizeof list, 0) == 0;
}

// Many files of the same few modes in one folder, as the writer makes them one after the
// other: each gets its own source's bits with "Copy permissions", and without it what its
// creation gave it (the umask, or the folder's default access list, taking its share).
TEST(CopyOverlap, FilesMadeAlikeGetTheBitsOfTheirOwnSources)
{
    const mode_t modes[] = { 0777, 0644, 0600, 04755, 0640, 0755 };
    mode_t previous = ::umask(022);
    for (bool access_list : { false, true })
        for (bool keep : { true, false }) {
            SCOPED_TRACE(::testing::Message() << (access_list ? "default access list" : "umask")
                                              << (keep ? ", permissions kept" : ""));
            TempDir dir;
            std::vector<fs::path> sources;
            for (int i = 0; i < 30; ++i) {
                auto source = dir / "src" / ("f" + std::to_string(i));
                spit(source, "file " + std::to_string(i));
                ASSERT_EQ(::chmod(source.c_str(), modes[i % 6]), 0);
                sources.push_back(source);
            }
            fs::create_directories(dir / "dst");
            if (access_list && !set_default_access_list(dir / "dst"))
                continue; // no access lists here
            core::CopyOptions options;
            options.copy_permissions = keep;
            auto r = core::copy_entries(sources, { dir / "dst" }, std::nullopt, options, core::new_cancel_flag(), {},
                                        {});
            ASSERT_TRUE(r) << r.error().text();
            for (int i = 0; i < 30; ++i) {
                mode_t mode = modes[i % 6];
                mode_t made = mode & (access_list ? 0750 : 0755);
                EXPECT_EQ(core::testing::mode_of(dir / "dst" / ("f" + std::to_string(i))), keep ? mode : made)
                    << "f" << i << " from " << std::oct << mode;
            }
        }
    ::umask(previous);
}

// The pool's writers open a small file's source on the plan's look at it and look again only
// after its data: what happened to the source in between still decides the copy.
TEST(CopyOverlap, ASourceChangedAfterPlanningIsCopiedAsItIsNowOrNotAtAll)
{
    mode_t umask = ::umask(022);
    ::umask(umask);
    struct Case {
        const char* what;
        bool copy_permissions;
        bool becomes_folder; // else its permission bits narrow to 0600
    } cases[] = {
        { "permission bits narrowed, new copies take the source's bits less the umask", false, false },
        { "permission bits narrowed, the source's bits copied", true, false },
        { "replaced by a folder", false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto order = write_flat_tree(dir / "src/t");
        std::size_t at = 20;
        fs::path source = dir / "src" / order[at];
        fs::permissions(source, fs::perms(0644));
        FaultSys faults;
        before_first_write(faults, [&] {
            if (c.becomes_folder) {
                fs::remove(source);
                fs::create_directory(source);
            } else {
                fs::permissions(source, fs::perms(0600));
            }
        });
        core::SysOverride installed(faults);
        core::CopyOptions options = cloning();
        options.copy_permissions = c.copy_permissions;
        auto r = core::copy_entries({ dir / "src/t" }, { dir / "dst" }, std::nullopt, options,
                                    core::new_cancel_flag(), {}, {});
        if (c.becomes_folder) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().to_error().message(), "Source changed during the operation: " + source.string());
            for (std::size_t i = 0; i < order.size(); ++i)
                EXPECT_EQ(fs::exists(dir / "dst" / order[i]), i < at) << order[i];
        } else {
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ(core::testing::mode_of(dir / "dst" / order[at]), c.copy_permissions ? 0600 : 0600 & ~umask);
            EXPECT_EQ(slurp(dir / "dst" / order[at]), slurp(source));
            EXPECT_EQ(r->files_done, order.size());
        }
        EXPECT_FALSE(temp_folders_left(dir.path()));
    }
}

// Where the file systems cannot clone at all, the writers stop asking, for the rest of the
// folder and not only for the rest of a batch; where one file's clone failed, the next file's
// is still asked for.
TEST(CopyOverlap, AClonesRefusalForTheFileSystemIsRememberedOneForAFileIsNot)
{
    for (int refusal : { EOPNOTSUPP, EINVAL }) {
        SCOPED_TRACE(refusal);
        TempDir dir;
        auto order = write_flat_tree(dir / "src/t");
        FaultSys faults;
        std::atomic<std::size_t> asked { 0 };
        faults.on_ficlone = [&] {
            ++asked;
            return refusal;
        };
        core::SysOverride installed(faults);
        auto r = core::copy_entries({ dir / "src/t" }, { dir / "dst" }, std::nullopt, cloning(),
                                    core::new_cancel_flag(), {}, {});
        ASSERT_TRUE(r) << r.error().text();
        for (const auto& name : order)
            EXPECT_EQ(slurp(dir / "dst" / name), slurp(dir / "src" / name)) << name;
        if (refusal == EINVAL)
            EXPECT_EQ(asked, order.size());
        else
            EXPECT_EQ(asked, 1u); // the forty files go to the writer in three batches
    }
}

TEST(CopyOverlap, NamesTakenInsideAndAtTheEdgeOfABatchAreAskedInOrder)
{
    TempDir dir;
    auto order = write_flat_tree(dir / "src/t");
    // The destination folder is there already, with four of the names taken.
    std::vector<std::size_t> taken { 3, 15, 16, 31 };
    for (std::size_t i : taken)
        spit(dir / "dst" / order[i], "theirs");
    FaultSys faults;
    Publications published;
    published.below = dir / "dst";
    // New names come by naming a file written without one, replaced ones by a plain rename.
    faults.on_linkat = [&](const char* to, int) {
        published.add(to);
        return 0;
    };
    faults.on_rename = [&](const char*, const char* to) {
        published.add(to);
        return 0;
    };
    core::SysOverride installed(faults);
    std::vector<fs::path> asked;
    core::CopyOptions options;
    auto r = core::copy_entries({ dir / "src/t" }, { dir / "dst" }, std::nullopt, options, core::new_cancel_flag(), {},
                                [&](const fs::path&, const fs::path& d) {
                                    asked.push_back(d);
                                    // Every other one is replaced, the rest kept.
                                    return asked.size() % 2 == 1 ? core::ConflictAnswer::overwrite()
                                                                 : core::ConflictAnswer::skip();
                                });
    ASSERT_TRUE(r) << r.error().text();
    std::vector<fs::path> expected_asked;
    std::vector<std::string> expected_published;
    for (std::size_t i : taken)
        expected_asked.push_back(dir / "dst" / order[i]);
    EXPECT_EQ(asked, expected_asked);
    for (std::size_t i = 0; i < order.size(); ++i) {
        auto k = std::find(taken.begin(), taken.end(), i);
        bool kept = k != taken.end() && (k - taken.begin()) % 2 == 1;
        EXPECT_EQ(slurp(dir / "dst" / order[i]), kept ? "theirs" : slurp(dir / "src" / order[i])) << order[i];
        if (!kept)
            expected_published.push_back(order[i]);
    }
    EXPECT_EQ(published.names, expected_published);
    EXPECT_EQ(r->files_done, order.size() - 2);
    EXPECT_FALSE(temp_folders_left(dir.path()));
}

TEST(CopyOverlap, CancellingPublishesNothingAfterTheFlag)
{
    TempDir dir;
    for (int i = 0; i < 60; ++i)
        spit(dir / "src/t" / ("f" + std::to_string(i)), "file");
    auto cancel = core::new_cancel_flag();
    FaultSys faults;
    Publications published;
    published.below = dir / "dst";
    faults.on_linkat = [&](const char* to, int) {
        published.add(to);
        if (published.count() == 5)
            cancel.set();
        return 0;
    };
    core::SysOverride installed(faults);
    auto r = core::copy_entries({ dir / "src/t" }, { dir / "dst" }, std::nullopt, {}, cancel, {}, {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_cancelled());
    EXPECT_EQ(published.count(), 5u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "dst/t"), fs::directory_iterator()), 5);
    EXPECT_FALSE(temp_folders_left(dir.path()));
}

} // namespace
