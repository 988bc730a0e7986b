// The copy engine's data paths under failing system calls, through the replaceable layer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "core/copy_engine.hpp"
#include "core/file_data.hpp"
#include "core/file_state.hpp"
#include "core/removal.hpp"
#include "core/tests/fault_sys.hpp"
#include "core/tests/test_files.hpp"

namespace {

namespace fs = std::filesystem;
using base::testing::TempDir;
using core::testing::before_first_write;
using core::testing::FaultSys;
using core::testing::refuse_unnamed_files;
using core::testing::slurp;
using core::testing::spit;
using core::testing::temp_folders_left;

// Copies one source with the event and conflict callbacks left empty, so a test can compare the
// outcome as one string: "ok", or the text of the error. With no conflict callback there is nobody
// to ask, and a clash has to come back as an error.
std::string copy_error(const fs::path& source, const fs::path& folder, core::CopyOptions options = {})
{
    auto r = core::copy_entries({ source }, { folder }, std::nullopt, options, core::new_cancel_flag(), {}, {});
    return r ? std::string("ok") : r.error().text();
}

// The letters run from a to w and start again every 23 bytes. No power of two is a multiple of 23,
// so a block written at the wrong offset shows up: 4096 % 23 is 2, and data shifted by one such
// block reads two letters off.
const std::string big = [] {
    std::string s(600000, '\0');
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = char('a' + i % 23);
    return s;
}();

TEST(Faults, KernelCopyRefusalsAndShortResultsFallBackToReadWrite)
{
    struct Case {
        const char* what;
        int clone_errno;
        int copy_errno; // -2: answers 0 bytes
        int after_calls; // copy_file_range calls that work first
    } cases[] = {
        { "clone unsupported", EOPNOTSUPP, 0, 0 },
        { "kernel copy across devices", EOPNOTSUPP, EXDEV, 0 },
        { "kernel copy unsupported", EOPNOTSUPP, EOPNOTSUPP, 0 },
        { "kernel copy stops early", EOPNOTSUPP, -2, 1 },
        { "kernel copy fails half way", EOPNOTSUPP, EINVAL, 1 },
    };
    for (const auto& c : cases) {
        TempDir dir;
        spit(dir / "src/f", big);
        FaultSys faults;
        int calls = 0;
        faults.on_ficlone = [&] { return c.clone_errno; };
        // The counter lets the first after_calls calls reach the real copy_file_range and fails
        // those after it. With after_calls 1 and copy_errno -2, call 0 copies for real and call 1
        // answers 0 bytes, so the rest of the file must be finished another way. With copy_errno 0
        // each call works.
        faults.on_copy_file_range = [&] { return calls++ < c.after_calls ? 0 : c.copy_errno; };
        // Declared after the table and its hooks, so it is destroyed before them; the engine must
        // not reach the table once the hooks and the locals they capture are gone.
        core::SysOverride installed(faults);
        core::CopyOptions options;
        options.copy_on_write = true;
        std::uint64_t reported = 0;
        auto r = core::copy_entries(
            { dir / "src/f" }, { dir / "dst" }, std::nullopt, options, core::new_cancel_flag(),
            [&](const core::CopyEvent& e) {
                // Events of other kinds are passed over; the total comes from the closing event.
                // Bytes moved before the kernel copy gave up and bytes moved by the fallback must
                // add up to 600000 there.
                if (auto* d = std::get_if<core::CopyDone>(&e))
                    reported = d->bytes_done;
            },
            {});
        ASSERT_TRUE(r) << c.what << ": " << r.error().text();
        EXPECT_EQ(slurp(dir / "dst/f"), big) << c.what;
        EXPECT_EQ(reported, big.size()) << c.what; // nothing counted twice
    }
}

// A file from a megabyte up has its blocks reserved before its data is written: whether
// that is refused or not, the copy has every byte and keeps no block past them.
TEST(Faults, ReservingTheBlocksOfABigCopyIsOnlyAHint)
{
    // Four times 600000 is 2400000 bytes, which is past the megabyte from which blocks are
    // reserved; one `big` alone would stay below it.
    const std::string data = big + big + big + big;
    struct Case {
        const char* what;
        int reserve_errno;
        int copy_errno; // the kernel copy's: the read/write loop writes instead
    } cases[] = {
        { "reserved", 0, 0 },
        { "reserved, kernel copy refused", 0, EXDEV },
        { "file system without it", EOPNOTSUPP, 0 },
        { "refused for room", ENOSPC, 0 },
        { "refused, kernel copy refused", EOPNOTSUPP, EXDEV },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        spit(dir / "src/f", data);
        FaultSys faults;
        // An errno of 0 hands the call on to the real fallocate, so the first two cases do reserve
        // blocks and the other three are refused before the kernel sees the call.
        faults.on_fallocate = [&] { return c.reserve_errno; };
        faults.on_copy_file_range = [&] { return c.copy_errno; };
        core::SysOverride installed(faults);
        ASSERT_EQ(copy_error(dir / "src/f", dir / "dst"), "ok");
        EXPECT_EQ(slurp(dir / "dst/f"), data);
        // The size alone would not show blocks reserved past the end of the data, so the allocated
        // blocks are compared too. st_blocks counts units of 512 bytes, so the 8 allowed below are
        // 4096 bytes.
        struct stat source {}, copy {};
        ASSERT_EQ(::stat((dir / "src/f").c_str(), &source), 0);
        ASSERT_EQ(::stat((dir / "dst/f").c_str(), &copy), 0);
        EXPECT_EQ(copy.st_size, source.st_size);
        EXPECT_LE(copy.st_blocks, source.st_blocks + 8); // one block of extent tree at most
    }
}

TEST(Faults, WriteErrorsFailWithoutLeavingAnything)
{
    // No case joins when_naming with a refused unnamed file: naming is made to fail in linkat,
    // which is the step that gives an unnamed file its name.
    struct Case {
        int error;
        bool when_naming; // else while writing the data
        bool unnamed;     // else under a temporary name
    } cases[] = {
        { ENOSPC, false, true }, { EIO, false, true },  { ENOSPC, true, true },
        { EIO, true, true },     { ENOSPC, false, false }, { EIO, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << base::os_error(c.error) << (c.when_naming ? " naming" : " writing")
                                        << (c.unnamed ? "" : ", no files without a name"));
        TempDir dir;
        spit(dir / "src/f", big);
        FaultSys faults;
        if (!c.unnamed)
            refuse_unnamed_files(faults);
        if (c.when_naming) {
            // This fails after the data has been written, so the finished but nameless file must
            // vanish along with the error.
            faults.on_linkat = [&](const char*, int) { return c.error; };
        } else {
            // Both ways of moving data fail with the same errno. Whichever the engine tries first,
            // and whether or not it falls back to the other, the error it reports is the one
            // expected.
            faults.on_write = [&](int) { return c.error; };
            faults.on_copy_file_range = [&] { return c.error; };
        }
        core::SysOverride installed(faults);
        EXPECT_EQ(copy_error(dir / "src/f", dir / "dst"), base::os_error(c.error));
        EXPECT_FALSE(fs::exists(dir / "dst/f"));
        // fs::is_empty throws for a missing path, so this also expects the destination folder
        // itself to have been made and to remain.
        EXPECT_TRUE(fs::is_empty(dir / "dst"));
        EXPECT_FALSE(temp_folders_left(dir.path()));
    }
}

TEST(Faults, WhereFilesWithoutANameCannotBeMadeOrNamedNewFilesGoThroughTemporaryNames)
{
    // A case with open_errno fails before any data is written; one with link_errno fails when the
    // written file is to be named, so its data has to be written a second time under a temporary
    // name.
    struct Case {
        const char* what;
        int open_errno;
        int link_errno;
    } cases[] = {
        { "file system without them", EOPNOTSUPP, 0 },
        { "kernel without them", EISDIR, 0 },
        { "no hard links", 0, EPERM },
        { "no way to name a descriptor", 0, ENOENT },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (int i = 0; i < 40; ++i)
            spit(dir / "src/t" / ("f" + std::to_string(i)), "file " + std::to_string(i));
        spit(dir / "src/t/big", big);
        spit(dir / "src/one", "one");
        // The 40 small files hold 10 texts of 6 bytes and 30 of 7, which is 270; with 600000 for
        // big and 3 for one, the copy must report 600273.
        std::uint64_t expected_bytes = big.size() + 3;
        for (int i = 0; i < 40; ++i)
            expected_bytes += ("file " + std::to_string(i)).size();
        FaultSys faults;
        // O_TMPFILE is made of several bits and shares one with O_DIRECTORY, so the whole mask is
        // compared. A plain `flags & O_TMPFILE` would also fail the opening of ordinary folders.
        faults.on_open = [&](const char*, int flags) { return (flags & O_TMPFILE) == O_TMPFILE ? c.open_errno : 0; };
        faults.on_linkat = [&](const char*, int) { return c.link_errno; };
        // Atomic in case the engine renames from more than one thread. The hook just counts and
        // returns 0, so the real rename still takes place.
        std::atomic<int> renamed { 0 };
        faults.on_renameat2 = [&](const char*, const char*, unsigned) {
            ++renamed;
            return 0;
        };
        core::SysOverride installed(faults);
        std::uint64_t reported = 0;
        auto r = core::copy_entries(
            { dir / "src/t", dir / "src/one" }, { dir / "dst" }, std::nullopt, {}, core::new_cancel_flag(),
            [&](const core::CopyEvent& e) {
                if (auto* d = std::get_if<core::CopyDone>(&e))
                    reported = d->bytes_done;
            },
            {});
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->files_done, 42u);
        EXPECT_EQ(reported, expected_bytes); // a file written again is not counted twice
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(slurp(dir / "dst/t" / ("f" + std::to_string(i))), "file " + std::to_string(i));
        EXPECT_EQ(slurp(dir / "dst/t/big"), big);
        EXPECT_EQ(slurp(dir / "dst/one"), "one");
        // The 40 small files, big and one each reach their final name by exactly one renameat2,
        // also where an unnamed file was tried first.
        EXPECT_EQ(renamed.load(), 42);
        EXPECT_FALSE(temp_folders_left(dir.path()));
    }
}

TEST(Faults, ASourceThatChangesDuringTheCopyIsNotPublished)
{
    TempDir dir;
    auto source = dir / "src/f";
    spit(source, big);
    FaultSys faults;
    bool grown = false;
    // The source grows from 600000 to 600004 bytes just before the first kernel copy, after the
    // engine has begun with it. The flag keeps later calls from appending again. Plain ::open and
    // ::write go round the installed table, so no hook runs for them.
    faults.on_copy_file_range = [&] {
        if (!grown) {
            grown = true;
            int fd = ::open(source.c_str(), O_WRONLY | O_APPEND);
            (void)!::write(fd, "more", 4);
            ::close(fd);
        }
        return 0;
    };
    core::SysOverride installed(faults);
    EXPECT_EQ(copy_error(source, dir / "dst"), "Source changed during the operation: " + source.string());
    EXPECT_FALSE(fs::exists(dir / "dst/f"));
    EXPECT_FALSE(temp_folders_left(dir.path()));
}

// A small file's data goes through one read and one write: a failure of either, or a source
// that grows or shrinks under the read, leaves no copy, alone or among others of its folder.
TEST(Faults, ASmallFileThatFailsOrChangesWhileReadIsNotPublished)
{
    // At most one of the two errnos is set in a case. Where `error` is null the expected text is
    // made from that errno; otherwise {S} stands for the source path, which is not known until the
    // temporary folder exists.
    struct Case {
        const char* what;
        int read_errno;
        int write_errno;
        off_t resize_to; // -1: left alone
        const char* error;
    } cases[] = {
        { "read fails", EIO, 0, -1, nullptr },
        { "write fails", 0, ENOSPC, -1, nullptr },
        { "source shrinks", 0, 0, 100, "Source changed during the operation: {S}" },
        { "source grows", 0, 0, 9000, "Source changed during the operation: {S}" },
    };
    for (const auto& c : cases) {
        for (bool among_others : { false, true }) {
            SCOPED_TRACE(testing::Message() << c.what << (among_others ? ", among others" : ""));
            TempDir dir;
            auto source = dir / "src/t/m";
            for (int i = 0; among_others && i < 20; ++i)
                spit(dir / "src/t" / ("f" + std::to_string(i)), std::string(3000, char('a' + i)));
            spit(source, std::string(5000, 'x'));
            FaultSys faults;
            std::atomic<bool> hit { false };
            // The hooks get a bare descriptor number, which is reused from file to file, so the
            // source is recognised by device and inode instead.
            auto is_source = [&](int fd) {
                struct stat open {}, file {};
                return ::fstat(fd, &open) == 0 && ::stat(source.c_str(), &file) == 0 && open.st_ino == file.st_ino
                    && open.st_dev == file.st_dev;
            };
            faults.on_read = [&](int fd) {
                // The order matters: hit is set only once the descriptor is known to be the
                // source, so reads of the other files do not use up the one fault. Later reads of
                // the source go through untouched.
                if (!is_source(fd) || hit.exchange(true))
                    return 0;
                // From 5000 bytes, 100 cuts the file short and 9000 extends it with zeros, in both
                // cases after it was opened and before its first read. If the resize itself fails,
                // EPERM makes the error text differ from the expected one and the test fails.
                if (c.resize_to >= 0 && ::truncate(source.c_str(), c.resize_to) != 0)
                    return EPERM;
                return c.read_errno;
            };
            // Writes work until the source has been read, so other files copied before it are not
            // hit by the fault.
            faults.on_write = [&](int) { return hit.load() ? c.write_errno : 0; };
            core::SysOverride installed(faults);
            // One side of the | is 0 in the cases that get here, so it yields the other errno: EIO
            // | 0 is EIO.
            std::string expected = c.error ? std::string(c.error) : base::os_error(c.read_errno | c.write_errno);
            if (auto at = expected.find("{S}"); at != std::string::npos)
                expected.replace(at, 3, source.string());
            EXPECT_EQ(copy_error(dir / "src/t", dir / "dst"), expected);
            // Shows that the source was really read through the hook; without this, a case could
            // end without its fault ever being tried.
            EXPECT_TRUE(hit.load());
            EXPECT_FALSE(fs::exists(dir / "dst/t/m"));
            EXPECT_FALSE(temp_folders_left(dir.path()));
        }
    }
}

TEST(Faults, PublishingNeverReplacesAnEntryCreatedMeanwhile)
{
    // (link errno, renameat2 errno): no-replace rename, then a hard link, then the
    // exclusive placeholder.
    std::pair<int, int> paths[] = { { 0, 0 }, { 0, EINVAL }, { EPERM, EINVAL }, { EOPNOTSUPP, ENOSYS } };
    // An errno of 0 leaves the real call in place. So { 0, 0 } publishes by the rename, { 0,
    // EINVAL } has to go on to the hard link, and the last two pairs refuse both and leave the
    // placeholder.
    for (auto [link_errno, rename_errno] : paths) {
        SCOPED_TRACE(testing::Message() << "link " << link_errno << ", renameat2 " << rename_errno);
        {
            TempDir dir;
            spit(dir / "src/f", "mine");
            FaultSys faults;
            refuse_unnamed_files(faults);
            faults.on_link = [&](const char*, const char*) { return link_errno; };
            faults.on_renameat2 = [&](const char*, const char*, unsigned) { return rename_errno; };
            core::SysOverride installed(faults);
            EXPECT_EQ(copy_error(dir / "src/f", dir / "dst"), "ok");
            EXPECT_EQ(slurp(dir / "dst/f"), "mine");
            EXPECT_FALSE(temp_folders_left(dir.path()));
        }
        {
            // Another program creates the destination while the data is being written.
            TempDir dir;
            spit(dir / "src/f", "mine");
            fs::create_directories(dir / "dst");
            FaultSys faults;
            refuse_unnamed_files(faults);
            faults.on_link = [&](const char*, const char*) { return link_errno; };
            faults.on_renameat2 = [&](const char*, const char*, unsigned) { return rename_errno; };
            // Making the temporary folder comes after planning found dst/f free and before
            // publishing, so the other program's file appears just in that gap. The hook depends
            // on unnamed files being refused above, since otherwise no temporary folder would be
            // needed.
            faults.on_mkdtemp = [&](const char*) {
                spit(dir / "dst/f", "theirs");
                return 0;
            };
            core::SysOverride installed(faults);
            EXPECT_EQ(copy_error(dir / "src/f", dir / "dst"), "EEXIST");
            EXPECT_EQ(slurp(dir / "dst/f"), "theirs");
            EXPECT_FALSE(temp_folders_left(dir.path()));
        }
    }
}

TEST(Faults, WithoutTheRightToNameADescriptorAFileIsNamedThroughItsEntryInProc)
{
    TempDir dir;
    for (int i = 0; i < 20; ++i)
        spit(dir / "src/t" / ("f" + std::to_string(i)), "file " + std::to_string(i));
    FaultSys faults;
    // As for a user without CAP_DAC_READ_SEARCH.
    std::atomic<int> through_proc { 0 };
    // Naming a descriptor directly takes linkat with AT_EMPTY_PATH, which the kernel answers with
    // ENOENT when the right is lacking. The second attempt, without that flag, is counted and let
    // through.
    faults.on_linkat = [&](const char*, int flags) {
        if (flags & AT_EMPTY_PATH)
            return ENOENT;
        ++through_proc;
        return 0;
    };
    faults.on_mkdtemp = [&](const char*) {
        // ASSERT macros return nothing and so cannot be used in a hook that returns int;
        // ADD_FAILURE records the failure and lets the copy go on.
        ADD_FAILURE() << "no temporary folder is needed";
        return 0;
    };
    core::SysOverride installed(faults);
    EXPECT_EQ(copy_error(dir / "src/t", dir / "dst"), "ok");
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(slurp(dir / "dst/t" / ("f" + std::to_string(i))), "file " + std::to_string(i));
    EXPECT_EQ(through_proc.load(), 20);
}

// A thread with a descriptor table of its own (as the search workers take) names its file
// through its own entry in /proc: the process's first thread holds other files under the
// same numbers.
TEST(Faults, AThreadWithItsOwnDescriptorTableNamesItsOwnFileThroughProc)
{
    TempDir dir;
    spit(dir / "src/f", "mine");
    spit(dir / "other", "other");
    // These take up the low descriptor numbers in the first thread's table. If the copier's number
    // were looked up there instead of in its own table, it could lead to this file, and dst/f
    // would read "other" rather than "mine".
    std::vector<int> held;
    for (int i = 0; i < 64; ++i)
        held.push_back(::open((dir / "other").c_str(), O_RDONLY | O_CLOEXEC));
    FaultSys faults;
    faults.on_linkat = [&](const char*, int flags) { return (flags & AT_EMPTY_PATH) ? ENOENT : 0; };
    std::string result;
    {
        core::SysOverride installed(faults);
        // A failed ASSERT in here leaves just the thread's function; result then stays empty and
        // the check for "ok" fails below. The join comes before the override goes out of scope, so
        // the copier never runs without the hooks, and result is read without a race.
        std::thread copier([&] {
            ASSERT_TRUE(base::use_own_descriptor_table());
            result = copy_error(dir / "src/f", dir / "dst");
        });
        copier.join();
    }
    for (int fd : held)
        ::close(fd);
    EXPECT_EQ(result, "ok");
    EXPECT_EQ(slurp(dir / "dst/f"), "mine");
    EXPECT_EQ(slurp(dir / "other"), "other");
}

TEST(Faults, NamingAFileWrittenWithoutANameNeverReplacesAnEntryCreatedMeanwhile)
{
    // One file is copied by itself into an existing folder, 40 as a whole folder; the two take a
    // clash at naming time differently.
    for (int files : { 1, 40 }) {
        SCOPED_TRACE(files);
        TempDir dir;
        for (int i = 0; i < files; ++i)
            spit(dir / "src/t" / ("f" + std::to_string(i)), "mine");
        // One file goes into dst/t; the run makes dst/t itself, where nothing is looked at
        // before the data is written.
        if (files == 1)
            fs::create_directories(dir / "dst/t");
        const fs::path taken = dir / "dst/t/f0";
        FaultSys faults;
        // Another program takes the first name while the data is written.
        before_first_write(faults, [&] { spit(taken, "theirs"); });
        core::SysOverride installed(faults);
        std::vector<fs::path> asked;
        auto r = core::copy_entries(files == 1 ? std::vector { dir / "src/t/f0" } : std::vector { dir / "src/t" },
                                    { files == 1 ? dir / "dst/t" : dir / "dst" }, std::nullopt, {},
                                    core::new_cancel_flag(), {},
                                    [&](const fs::path&, const fs::path& d) {
                                        // Keeps each destination asked about, so the test can show
                                        // that f0 was asked about once and no other file was.
                                        // Skipping leaves the other program's file in place.
                                        asked.push_back(d);
                                        return core::ConflictAnswer::skip();
                                    });
        if (files == 1) {
            // Planned as free, so there was nothing to ask: the copy stops rather than replace.
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), "EEXIST");
        } else {
            // In a run, the name taken is asked about in its turn, as any other.
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ(asked, std::vector<fs::path> { taken });
            EXPECT_EQ(slurp(dir / "dst/t/f1"), "mine");
        }
        EXPECT_EQ(slurp(taken), "theirs");
        EXPECT_FALSE(temp_folders_left(dir.path()));
    }
}

TEST(Faults, OverwriteFailsWhenTheDestinationChangesDuringTheCopy)
{
    TempDir dir;
    spit(dir / "src/f", "mine");
    spit(dir / "dst/f", "old");
    FaultSys faults;
    // The temporary folder is made after the old destination was looked at and before it is
    // replaced. The edit takes the file from 3 to 16 bytes, so it differs in size whatever the
    // clock's resolution.
    faults.on_mkdtemp = [&](const char*) {
        spit(dir / "dst/f", "edited meanwhile");
        return 0;
    };
    core::SysOverride installed(faults);
    core::CopyOptions options;
    options.conflict = core::ConflictPolicy::Overwrite;
    EXPECT_EQ(copy_error(dir / "src/f", dir / "dst", options),
              "Destination changed during copy: " + (dir / "dst/f").string());
    EXPECT_EQ(slurp(dir / "dst/f"), "edited meanwhile");
    EXPECT_FALSE(temp_folders_left(dir.path()));
}

TEST(Faults, ALinkSwappedInDuringADeletionIsRemovedNotFollowed)
{
    TempDir dir;
    TempDir outside;
    spit(outside / "precious", "keep");
    spit(dir / "tree/inner/x", "x");
    spit(dir / "tree/y", "y");
    FaultSys faults;
    // is_directory follows links and stays true after the swap, so the is_symlink test is what
    // keeps a second opening of "inner" from swapping again.
    faults.on_openat = [&](int, const char* name) {
        // Another program replaces the folder by a link just before the walk opens it.
        if (std::string(name) == "inner" && fs::is_directory(dir / "tree/inner")
            && !fs::is_symlink(dir / "tree/inner")) {
            // std::filesystem does not go through the replaceable table, so deleting here does not
            // call this hook again.
            fs::remove_all(dir / "tree/inner");
            fs::create_directory_symlink(outside.path(), dir / "tree/inner");
        }
        return 0;
    };
    core::SysOverride installed(faults);
    ASSERT_TRUE(core::remove_entry(dir / "tree"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    // Had the walk followed the link, this file in the other folder would have been deleted with
    // the tree.
    EXPECT_EQ(slurp(outside / "precious"), "keep");
}

TEST(Faults, EnsureSourceUnchangedComparesTheOpenFile)
{
    TempDir dir;
    auto path = dir.write("doc.txt", "v1");
    auto state = core::file_state(path, core::FollowLinks::Yes);
    ASSERT_TRUE(state);
    auto expected = core::FileFingerprint::of(*state);
    EXPECT_TRUE(core::ensure_source_unchanged(expected, path));
    // The text grows from 2 to 11 bytes, so the change shows in the size even if both writes get
    // the same time stamp.
    spit(path, "version two");
    auto changed = core::ensure_source_unchanged(expected, path);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(), "Source changed during the operation: " + path.string());
    // A missing source gives the system's own error and not the "changed" message, so a caller can
    // tell the two apart.
    EXPECT_EQ(core::ensure_source_unchanged(expected, dir / "gone").error().message(), base::os_error(ENOENT));
}

} // namespace
