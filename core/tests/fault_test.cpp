// The copy engine's data paths under failing system calls, through the replaceable layer.
#include <gtest/gtest.h>

#include <fcntl.h>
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
using core::testing::FaultSys;
using core::testing::slurp;
using core::testing::spit;
using core::testing::temp_folders_left;

std::string copy_error(const fs::path& source, const fs::path& folder, core::CopyOptions options = {})
{
    auto r = core::copy_entries({ source }, { folder }, std::nullopt, options, core::new_cancel_flag(), {}, {});
    return r ? std::string("ok") : r.error().text();
}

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
        faults.on_copy_file_range = [&] { return calls++ < c.after_calls ? 0 : c.copy_errno; };
        core::SysOverride installed(faults);
        core::CopyOptions options;
        options.copy_on_write = true;
        std::uint64_t reported = 0;
        auto r = core::copy_entries(
            { dir / "src/f" }, { dir / "dst" }, std::nullopt, options, core::new_cancel_flag(),
            [&](const core::CopyEvent& e) {
                if (auto* d = std::get_if<core::CopyDone>(&e))
                    reported = d->bytes_done;
            },
            {});
        ASSERT_TRUE(r) << c.what << ": " << r.error().text();
        EXPECT_EQ(slurp(dir / "dst/f"), big) << c.what;
        EXPECT_EQ(reported, big.size()) << c.what; // nothing counted twice
    }
}

TEST(Faults, WriteErrorsFailWithoutLeavingAnything)
{
    for (int e : { ENOSPC, EIO }) {
        TempDir dir;
        spit(dir / "src/f", big);
        FaultSys faults;
        faults.on_write = [&](int) { return e; };
        faults.on_copy_file_range = [&] { return e; };
        core::SysOverride installed(faults);
        EXPECT_EQ(copy_error(dir / "src/f", dir / "dst"), base::os_error(e));
        EXPECT_FALSE(fs::exists(dir / "dst/f"));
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

TEST(Faults, PublishingNeverReplacesAnEntryCreatedMeanwhile)
{
    // (link errno, renameat2 errno): no-replace rename, then a hard link, then the
    // exclusive placeholder.
    std::pair<int, int> paths[] = { { 0, 0 }, { 0, EINVAL }, { EPERM, EINVAL }, { EOPNOTSUPP, ENOSYS } };
    for (auto [link_errno, rename_errno] : paths) {
        SCOPED_TRACE(testing::Message() << "link " << link_errno << ", renameat2 " << rename_errno);
        {
            TempDir dir;
            spit(dir / "src/f", "mine");
            FaultSys faults;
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
            faults.on_link = [&](const char*, const char*) { return link_errno; };
            faults.on_renameat2 = [&](const char*, const char*, unsigned) { return rename_errno; };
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

TEST(Faults, OverwriteFailsWhenTheDestinationChangesDuringTheCopy)
{
    TempDir dir;
    spit(dir / "src/f", "mine");
    spit(dir / "dst/f", "old");
    FaultSys faults;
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
    faults.on_openat = [&](int, const char* name) {
        // Another program replaces the folder by a link just before the walk opens it.
        if (std::string(name) == "inner" && fs::is_directory(dir / "tree/inner")
            && !fs::is_symlink(dir / "tree/inner")) {
            fs::remove_all(dir / "tree/inner");
            fs::create_directory_symlink(outside.path(), dir / "tree/inner");
        }
        return 0;
    };
    core::SysOverride installed(faults);
    ASSERT_TRUE(core::remove_entry(dir / "tree"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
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
    spit(path, "version two");
    auto changed = core::ensure_source_unchanged(expected, path);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(), "Source changed during the operation: " + path.string());
    EXPECT_EQ(core::ensure_source_unchanged(expected, dir / "gone").error().message(), base::os_error(ENOENT));
}

} // namespace
