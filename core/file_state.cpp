/*
 * Reads file metadata through statx and compares it, so that a copy can tell whether its source is
 * still the same file. The lookups, by path, by name in an open folder or by descriptor, request
 * the same fields and convert them in one place, so their results can be compared. A fingerprint
 * is the smaller part of a state that the source checks compare.
 */
#include "core/file_state.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/sysmacros.h>

#include "core/sys.hpp"

namespace core {

namespace fs = std::filesystem;

namespace {

constexpr unsigned state_mask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_ATIME
    | STATX_CTIME | STATX_BTIME | STATX_BLOCKS;

// Signed, so times before 1970 work: -1 s with 500,000,000 ns gives -500,000,000.
std::int64_t nanos(const struct statx_timestamp& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

FileState from_statx(const struct ::statx& s)
{
    FileState st;
    st.device = makedev(s.stx_dev_major, s.stx_dev_minor);
    st.inode = s.stx_ino;
    st.mode = s.stx_mode;
    st.size = s.stx_size;
    st.mtime_ns = nanos(s.stx_mtime);
    st.atime_ns = nanos(s.stx_atime);
    st.ctime_ns = nanos(s.stx_ctime);
    st.blocks = s.stx_blocks;
    // Without this test, a file system that keeps no birth time would seem to report one of 1970.
    if (s.stx_mask & STATX_BTIME)
        st.btime_ns = nanos(s.stx_btime);
    return st;
}

} // namespace

FsResult<std::optional<FileState>> snapshot(const fs::path& path, FollowLinks follow)
{
    struct ::statx s {};
    int flags = follow == FollowLinks::No ? AT_SYMLINK_NOFOLLOW : 0;
    if (sys().statx(AT_FDCWD, path.c_str(), flags, state_mask, &s) != 0) {
        // ENOTDIR means a parent in the path is no folder, so nothing can exist there either.
        // Other errors, such as EACCES, leave existence unknown and stay failures.
        if (errno == ENOENT || errno == ENOTDIR)
            return std::optional<FileState>();
        return fs_fail_errno(errno);
    }
    return std::optional<FileState>(from_statx(s));
}

FsResult<FileState> file_state(const fs::path& path, FollowLinks follow)
{
    struct ::statx s {};
    int flags = follow == FollowLinks::No ? AT_SYMLINK_NOFOLLOW : 0;
    if (sys().statx(AT_FDCWD, path.c_str(), flags, state_mask, &s) != 0)
        return fs_fail_errno(errno);
    return from_statx(s);
}

FsResult<FileState> file_state_at(int dirfd, const char* name)
{
    struct ::statx s {};
    if (sys().statx(dirfd, name, AT_SYMLINK_NOFOLLOW, state_mask, &s) != 0)
        return fs_fail_errno(errno);
    return from_statx(s);
}

FsResult<FileState> file_state_of_fd(int fd)
{
    struct ::statx s {};
    // AT_EMPTY_PATH asks about the descriptor itself, so this also works once the file has been
    // renamed or has no name.
    if (sys().statx(fd, "", AT_EMPTY_PATH, state_mask, &s) != 0)
        return fs_fail_errno(errno);
    return from_statx(s);
}

// Two missing entries are equal; a missing and a present one differ. Access time is not compared,
// since merely reading a file can move it.
bool same_file_state(const std::optional<FileState>& a, const std::optional<FileState>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->device == b->device && a->inode == b->inode && a->mode == b->mode && a->size == b->size
        && a->mtime_ns == b->mtime_ns && a->ctime_ns == b->ctime_ns && a->btime_ns == b->btime_ns;
}

FileFingerprint FileFingerprint::of(const FileState& state)
{
    // Mode and ctime are left out, so a chmod or a new hard link does not count as changed
    // content.
    return { state.device, state.inode, state.size, state.mtime_ns, state.btime_ns };
}

std::string source_changed_message(const fs::path& path)
{
    return "Source changed during the operation: " + path.string();
}

FsResult<void> verify_source_fd(const FileFingerprint& expected, int fd, const fs::path& path)
{
    auto state = FS_TRY(file_state_of_fd(fd));
    if (FileFingerprint::of(state) != expected)
        return fs_fail_message(source_changed_message(path));
    return {};
}

base::Result<void> ensure_source_unchanged(const FileFingerprint& expected, const fs::path& path)
{
    // O_NONBLOCK keeps the open from hanging if a FIFO without a writer now has this name.
    int fd = sys().open(path.c_str(), O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0)
        return base::fail(FsError::from_errno(errno).to_error());
    auto checked = verify_source_fd(expected, fd, path);
    // Closed before the result is examined, so both outcomes release the descriptor.
    sys().close(fd);
    if (!checked)
        return base::fail(checked.error().to_error());
    return {};
}

} // namespace core
