#include "core/file_data.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <variant>
#include <vector>

#include "core/paths.hpp"
#include "core/removal.hpp"
#include "core/sys.hpp"

namespace core {

namespace fs = std::filesystem;

namespace {

bool kernel_copy_refused(int e) { return e == EXDEV || e == EINVAL || e == ENOSYS || e == EOPNOTSUPP; }

bool all_zero(const char* p, std::size_t n)
{
    // Compare against the first byte in one sweep rather than byte by byte.
    return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

// Created with the source's permission bits, so that the umask can only narrow them: a
// copy never grants more than the source did, as `cp` without `-p`.
FsResult<int> create_exclusive(const fs::path& path, mode_t source_mode)
{
    int fd = sys().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, source_mode & 0777);
    if (fd < 0)
        return fs_fail_errno(errno);
    return fd;
}

// Copies the data ranges of a source with holes (a disk image) and leaves the holes as
// holes, so the copy takes no more disk than the source. Both descriptors start at 0.
FsResult<std::uint64_t> copy_data_ranges(int in, int out, std::uint64_t size, const CancelFlag& cancel,
                                         const DataProgress& progress)
{
    auto buffer = std::make_unique_for_overwrite<char[]>(copy_block_size);
    std::uint64_t at = 0;
    while (at < size) {
        FS_TRY(check_cancelled(cancel));
        off_t data = sys().lseek(in, off_t(at), SEEK_DATA);
        if (data < 0) {
            if (errno != ENXIO)
                return fs_fail_errno(errno);
            data = off_t(size); // only a hole is left
        }
        std::uint64_t data_at = std::min<std::uint64_t>(std::uint64_t(data), size);
        if (data_at > at && progress)
            progress(data_at - at);
        if (data_at >= size)
            break;
        off_t hole = sys().lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            return fs_fail_errno(errno);
        std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(hole), size);
        if (sys().lseek(in, data, SEEK_SET) < 0 || sys().lseek(out, data, SEEK_SET) < 0)
            return fs_fail_errno(errno);
        for (std::uint64_t pos = data_at; pos < end;) {
            FS_TRY(check_cancelled(cancel));
            std::size_t want = std::size_t(std::min<std::uint64_t>(end - pos, copy_block_size));
            std::size_t n = FS_TRY(fs_result(base::read_some(in, buffer.get(), want, sys_read)));
            if (n == 0)
                return pos; // the source shrank; the caller's size check tells
            FS_TRY(fs_result(base::write_all(out, { buffer.get(), n }, sys_write)));
            pos += std::uint64_t(n);
            if (progress)
                progress(std::uint64_t(n));
        }
        at = end;
    }
    if (sys().ftruncate(out, off_t(size)) != 0)
        return fs_fail_errno(errno);
    return size;
}

// Whether the open file has a hole before its end. A file whose allocated blocks cover its
// size has none worth keeping, and is not asked (two seeks per file saved on small files).
bool has_holes(int fd, std::uint64_t size, std::uint64_t blocks)
{
    if (size == 0 || blocks * 512 >= size)
        return false;
    off_t hole = sys().lseek(fd, 0, SEEK_HOLE);
    bool holes = hole >= 0 && std::uint64_t(hole) < size;
    (void)sys().lseek(fd, 0, SEEK_SET);
    return holes;
}

} // namespace

FsResult<std::string> read_link(const fs::path& path)
{
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t n = sys().readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return fs_fail_errno(errno);
        if (std::size_t(n) < buffer.size()) {
            buffer.resize(std::size_t(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

FsResult<std::vector<std::string>> read_folder(const fs::path& path, FollowLinks follow)
{
    int flags = O_RDONLY | O_DIRECTORY | (follow == FollowLinks::No ? O_NOFOLLOW : 0);
    base::Fd fd(sys().open(path.c_str(), flags, 0), sys_close);
    if (!fd)
        return fs_fail_errno(errno);
    std::vector<std::string> names;
    if (sys().list_dir(fd.get(), names) != 0)
        return fs_fail_errno(errno);
    return names;
}

FsResult<std::vector<FolderEntry>> read_folder_states(const fs::path& path)
{
    base::Fd fd(sys().open(path.c_str(), O_RDONLY | O_DIRECTORY, 0), sys_close);
    if (!fd)
        return fs_fail_errno(errno);
    std::vector<std::string> names;
    if (sys().list_dir(fd.get(), names) != 0)
        return fs_fail_errno(errno);
    std::vector<FolderEntry> entries;
    entries.reserve(names.size());
    for (auto& name : names) {
        auto state = file_state_at(fd.get(), name.c_str());
        entries.push_back({ std::move(name), state ? std::optional<FileState>(*state) : std::nullopt });
    }
    return entries;
}

FsResult<std::uint64_t> copy_data_stream(int reader, int writer, bool sparse, const CancelFlag& cancel,
                                         const DataProgress& progress)
{
    off_t start = sys().lseek(writer, 0, SEEK_CUR);
    if (start < 0)
        return fs_fail_errno(errno);
    auto buffer = std::make_unique_for_overwrite<char[]>(copy_block_size);
    std::uint64_t handled = 0;
    for (;;) {
        FS_TRY(check_cancelled(cancel));
        std::size_t n = FS_TRY(fs_result(base::read_some(reader, buffer.get(), copy_block_size, sys_read)));
        if (n == 0) {
            if (sparse && sys().ftruncate(writer, off_t(start + handled)) != 0)
                return fs_fail_errno(errno);
            return handled;
        }
        std::size_t len = n;
        if (!sparse) {
            FS_TRY(fs_result(base::write_all(writer, { buffer.get(), len }, sys_write)));
        } else {
            for (std::size_t at = 0; at < len; at += sparse_piece_size) {
                std::size_t piece = std::min(sparse_piece_size, len - at);
                if (all_zero(buffer.get() + at, piece)) {
                    if (sys().lseek(writer, off_t(piece), SEEK_CUR) < 0)
                        return fs_fail_errno(errno);
                } else {
                    FS_TRY(fs_result(base::write_all(writer, { buffer.get() + at, piece }, sys_write)));
                }
            }
        }
        handled += len;
        if (progress)
            progress(len);
    }
}

namespace {

// On ext4 the blocks of a file are reserved one by one as its data is written; reserving
// the whole length first leaves the copy only the copying (about a fifth less time for a
// big file). The reserved blocks lie past the end until written, so the length, and what a
// crash before write-back leaves, stay as without it; under a megabyte it gains nothing.
// Only a hint: where it is refused, the writes meet whatever refused it.
void reserve_blocks(int out, std::uint64_t size)
{
    if (size < (1u << 20))
        return;
    struct statfs on {};
    if (::fstatfs(out, &on) != 0 || static_cast<unsigned long>(on.f_type) != EXT4_SUPER_MAGIC)
        return;
    (void)sys().fallocate(out, FALLOC_FL_KEEP_SIZE, 0, off_t(size));
}

// Whether a refused clone says the two file systems never clone, rather than something of
// one file.
bool clone_never_works(int e) { return e == EOPNOTSUPP || e == EXDEV || e == ENOTTY || e == ENOSYS; }

// The source's data onto the new file `out`; the bytes copied.
FsResult<std::uint64_t> copy_open_data(int in, const FileState& state, int out, const CopyOptions& options,
                                       const CancelFlag& cancel, const DataProgress& progress, CloneMemo* clones)
{
    std::uint64_t size = state.size;
    // The kernel copy below writes a source's holes out as zeros; "Produce sparse files"
    // finds them anyway, as runs of zeros.
    if (!options.sparse && has_holes(in, size, state.blocks))
        return copy_data_ranges(in, out, size, cancel, progress);
    if (options.sparse)
        return copy_data_stream(in, out, true, cancel, progress);
    if (options.copy_on_write && !options.no_write_cache && !(clones && clones->refused_from == state.device)) {
        if (sys().ficlone(out, in) == 0) {
            if (progress)
                progress(size);
            return size;
        }
        if (clones && clone_never_works(errno))
            clones->refused_from = state.device;
    }
    // A small file goes through one read and one write: the kernel's copy sets up a transfer
    // of its own for every call, which for a file of a few KiB costs more than copying its
    // bytes through memory twice.
    if (size <= small_file_copy_size) {
        thread_local std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(small_file_copy_size);
        FS_TRY(check_cancelled(cancel));
        std::size_t got = FS_TRY(fs_result(base::read_full(in, buffer.get(), std::size_t(size), sys_read)));
        FS_TRY(fs_result(base::write_all(out, { buffer.get(), got }, sys_write)));
        if (progress && got)
            progress(got);
        // Short of the size when the source shrank; one that grew reads as far as it was
        // planned, and its new size shows in the look at it after the copy.
        return got;
    }
    reserve_blocks(out, size);
    std::uint64_t copied = 0;
    if (!options.no_write_cache) {
        // Each call sets up the kernel's copy anew: the calls grow to 16 MiB, a few
        // milliseconds of work, so that a cancel and the progress still come often.
        std::size_t step = copy_block_size;
        for (;; step = std::min<std::size_t>(step * 2, 16u << 20)) {
            FS_TRY(check_cancelled(cancel));
            if (copied >= size)
                return copied;
            std::size_t chunk = std::size_t(std::min<std::uint64_t>(size - copied, step));
            ssize_t n = sys().copy_file_range(in, nullptr, out, nullptr, chunk, 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (kernel_copy_refused(errno))
                    break;
                return fs_fail_errno(errno);
            }
            // Zero before the expected size: either the source shrank or the file system
            // does not really support the call; the read/write loop below tells them apart.
            if (n == 0)
                break;
            copied += std::uint64_t(n);
            if (progress)
                progress(std::uint64_t(n));
        }
    }
    // Both descriptors stand at `copied`, so the loop carries on where the kernel copy
    // stopped and nothing is counted twice.
    return copied + FS_TRY(copy_data_stream(in, out, false, cancel, progress));
}

// The source's data, then its attributes and permission bits, onto the new file `out`.
// `state` is the source's as read through `in`, or with `planned` as the plan read it
// before the source was opened: the check after the data then also says whether its
// permission bits are still those, and false (with only the data written) when not.
FsResult<bool> copy_open_file(int in, const FileState& state, int out, const fs::path& source,
                              const CopyOptions& options, const CancelFlag& cancel, const DataProgress& progress,
                              const FileFingerprint* expected, std::optional<FileState>* written = nullptr,
                              bool planned = false, CloneMemo* clones = nullptr)
{
    auto copied = copy_open_data(in, state, out, options, cancel, progress, clones);
    if (!copied) {
        // Unlooked at before, the source may have been replaced by something that cannot be
        // read as a file: that is a changed source, not the error its data gave.
        if (planned && expected && !copied.error().is_cancelled())
            FS_TRY(verify_source_fd(*expected, in, source));
        return fs_fail(copied.error());
    }
    if (expected) {
        if (*copied != state.size)
            return fs_fail_message(source_changed_message(source));
        auto now = FS_TRY(file_state_of_fd(in));
        if (FileFingerprint::of(now) != *expected)
            return fs_fail_message(source_changed_message(source));
        if (planned && (now.mode & 07777) != (state.mode & 07777))
            return false;
    }
    // Attributes, then permission bits, through the open descriptors: the same as by path,
    // without the path lookups of both files per file.
    std::size_t attributes = options.copy_xattrs ? copy_extended_attributes_fd(in, out) : 0;
    // With `written`, the new file's own state, looked at after the attributes (an access
    // list among them sets permission bits): a change of mode to what it already has would
    // only cost the journal a write. Where the memo knows what a file made alike got, and no
    // attribute was set, that is its mode, and the file is not looked at.
    std::optional<mode_t> mode;
    if (written) {
        mode_t asked = state.mode & 0777;
        bool alike = clones && clones->modes_settled && attributes == 0;
        if (alike)
            for (const auto& made : clones->made)
                if (made.asked == asked)
                    mode = made.got;
        if (!mode) {
            *written = FS_TRY(file_state_of_fd(out));
            mode = (*written)->mode & 07777;
            if (alike)
                clones->made.push_back({ asked, *mode });
        } else {
            written->reset();
        }
    }
    if (options.copy_permissions && (!mode || *mode != (state.mode & 07777)))
        (void)sys().fchmod(out, state.mode & 07777);
    return true;
}

// The open source, checked against `expected`; `at` names it within a folder held open
// (`source` by path when none is).
FsResult<std::pair<base::Fd, FileState>> open_source(const fs::path& source, const FileFingerprint* expected,
                                                     const OpenFolder* at = nullptr)
{
    base::Fd in(at ? sys().openat(at->fd, at->name, O_RDONLY, 0) : sys().open(source.c_str(), O_RDONLY, 0),
                sys_close);
    if (!in)
        return fs_fail_errno(errno);
    auto state = FS_TRY(file_state_of_fd(in.get()));
    if (expected && FileFingerprint::of(state) != *expected)
        return fs_fail_message(source_changed_message(source));
    return std::pair { std::move(in), state };
}

// How this process names a file made without one: through the descriptor itself where the
// kernel lets it, else through its entry in /proc; the first that works is kept.
enum class Naming : int { Unknown, EmptyPath, ProcEntry };
std::atomic<Naming> unnamed_naming { Naming::Unknown };

int link_by(Naming naming, int fd, const OpenFolder& to)
{
    if (naming == Naming::EmptyPath)
        return sys().linkat(fd, "", to.fd, to.name, AT_EMPTY_PATH);
    // The calling thread's entry: /proc/self shows the table of the process's first
    // thread, which a thread with a table of its own does not share.
    char entry[56];
    std::snprintf(entry, sizeof entry, "/proc/thread-self/fd/%d", fd);
    return sys().linkat(AT_FDCWD, entry, to.fd, to.name, AT_SYMLINK_FOLLOW);
}

// The new file without a name in `folder`, with the data of the open source `in`; none where
// the folder cannot hold such a file, and one without a descriptor where `planned` state
// was stale (see `copy_open_file`).
FsResult<std::optional<UnnamedFile>> write_open_unnamed(int in, const FileState& state, const fs::path& source,
                                                        const OpenFolder& folder, const CopyOptions& options,
                                                        const CancelFlag& cancel, const DataProgress& progress,
                                                        const FileFingerprint* expected, bool planned,
                                                        CloneMemo* clones)
{
    // The source's permission bits, as a named copy is created with.
    base::Fd out(sys().openat(folder.fd, folder.name, O_TMPFILE | O_WRONLY, state.mode & 0777), sys_close);
    if (!out) {
        // The file system cannot make files without a name (EOPNOTSUPP), or the kernel does
        // not know the flag (EISDIR, EINVAL).
        int e = errno;
        if (e == EOPNOTSUPP || e == EISDIR || e == EINVAL)
            return std::optional<UnnamedFile>();
        return fs_fail_errno(e);
    }
    std::optional<FileState> written;
    if (!FS_TRY(copy_open_file(in, state, out.get(), source, options, cancel, progress, expected, &written, planned,
                               clones)))
        return std::optional<UnnamedFile>(UnnamedFile {});
    return std::optional<UnnamedFile>(UnnamedFile { std::move(out), written });
}

} // namespace

FsResult<void> write_file_contents(const fs::path& source, const fs::path& temp, const CopyOptions& options,
                                   const CancelFlag& cancel, const DataProgress& progress,
                                   const FileFingerprint* expected, Durability durability)
{
    auto [in, state] = FS_TRY(open_source(source, expected));
    base::Fd out(FS_TRY(create_exclusive(temp, state.mode)), sys_close);
    FS_TRY(copy_open_file(in.get(), state, out.get(), source, options, cancel, progress, expected));
    if (durability == Durability::Synced && sys().fsync(out.get()) != 0)
        return fs_fail_errno(errno);
    FS_TRY(fs_result(out.close_checked()));
    return {};
}

FsResult<std::optional<UnnamedFile>> write_unnamed_file(const fs::path& source, const fs::path& folder,
                                                        const CopyOptions& options, const CancelFlag& cancel,
                                                        const DataProgress& progress, const FileFingerprint* expected)
{
    return write_unnamed_file_at(source, nullptr, OpenFolder { AT_FDCWD, folder.c_str() }, options, cancel, progress,
                                 expected);
}

FsResult<std::optional<UnnamedFile>> write_unnamed_file_at(const fs::path& source, const OpenFolder* source_at,
                                                           const OpenFolder& folder, const CopyOptions& options,
                                                           const CancelFlag& cancel, const DataProgress& progress,
                                                           const FileFingerprint* expected,
                                                           const FileState* planned, CloneMemo* clones)
{
    // A file without a name is seen by nobody until it is named: one written from the plan's
    // look at its source is dropped unseen when that look turns out stale. Without progress,
    // which would count its data twice.
    if (planned && expected && !progress) {
        base::Fd in(source_at ? sys().openat(source_at->fd, source_at->name, O_RDONLY, 0)
                              : sys().open(source.c_str(), O_RDONLY, 0),
                    sys_close);
        if (!in)
            return fs_fail_errno(errno);
        auto made = FS_TRY(write_open_unnamed(in.get(), *planned, source, folder, options, cancel, progress,
                                              expected, true, clones));
        if (!made || made->file)
            return made;
    }
    auto [in, state] = FS_TRY(open_source(source, expected, source_at));
    return write_open_unnamed(in.get(), state, source, folder, options, cancel, progress, expected, false, clones);
}

bool modes_settled_at(int fd)
{
    struct statfs on {};
    if (::fstatfs(fd, &on) != 0)
        return false;
    switch (static_cast<unsigned long>(on.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

FsResult<bool> link_unnamed_file(UnnamedFile unnamed, const fs::path& destination)
{
    return link_unnamed_file_at(std::move(unnamed), OpenFolder { AT_FDCWD, destination.c_str() }, destination);
}

FsResult<bool> link_unnamed_file_at(UnnamedFile unnamed, const OpenFolder& to, const fs::path& destination)
{
    // Known before the name exists, so that a close that fails afterwards takes back only
    // the entry this call made. Unknown only on file systems whose close reports nothing.
    const std::optional<FileState>& ours = unnamed.state;
    base::Fd& file = unnamed.file;
    Naming naming = unnamed_naming.load(std::memory_order_relaxed);
    Naming first = naming == Naming::ProcEntry ? Naming::ProcEntry : Naming::EmptyPath;
    int linked = link_by(first, file.get(), to);
    if (linked != 0 && errno == ENOENT && first == Naming::EmptyPath) {
        // Without the right to name a descriptor the kernel says ENOENT, as it does for a
        // folder that is gone: the entry in /proc tells them apart.
        linked = link_by(Naming::ProcEntry, file.get(), to);
        if (linked == 0)
            unnamed_naming.store(Naming::ProcEntry, std::memory_order_relaxed);
    } else if (linked == 0 && naming == Naming::Unknown) {
        unnamed_naming.store(Naming::EmptyPath, std::memory_order_relaxed);
    }
    if (linked != 0) {
        int e = errno;
        if (e == ENOENT) {
            // The folder is there: this process cannot name the file (no /proc).
            auto parent = parent_of(destination);
            auto folder = parent ? snapshot(*parent) : FsResult<std::optional<FileState>>();
            if (folder && *folder && (*folder)->is_dir())
                return false;
        }
        if (e == EPERM || e == EOPNOTSUPP || e == ENOSYS)
            return false; // no hard links here
        return fs_fail_errno(e);
    }
    if (auto closed = file.close_checked(); !closed) {
        auto now = snapshot(destination);
        if (now && *now && ours && (*now)->same_file(*ours))
            sys().unlink(destination.c_str());
        return fs_fail_errno(closed.error().code);
    }
    return true;
}

namespace {

// The attributes of one entry onto another, through `list`, `get` and `set` (by path or by
// descriptor).
template <typename List, typename Get, typename Set>
std::size_t copy_attributes_through(const List& list, const Get& get, const Set& set)
{
    // Most files have no attributes: the first listing goes to the stack.
    char first[1024];
    std::vector<char> names;
    char* listing = first;
    std::size_t room = sizeof first;
    ssize_t listed;
    for (;;) {
        listed = list(listing, room);
        if (listed >= 0)
            break;
        if (errno != ERANGE)
            return 0;
        room *= 2;
        if (room > (1u << 24))
            return 0;
        names.resize(room);
        listing = names.data();
    }
    if (listed == 0)
        return 0;
    std::size_t tried = 0; // set or not: any of them may have set permission bits
    std::vector<char> value(4096);
    for (ssize_t at = 0; at < listed;) {
        std::string name(listing + at);
        at += ssize_t(name.size()) + 1;
        if (name.empty() || name == "com.apple.quarantine")
            continue;
        ssize_t got;
        for (;;) {
            got = get(name.c_str(), value.data(), value.size());
            if (got >= 0 || errno != ERANGE || value.size() > (1u << 24))
                break;
            value.resize(value.size() * 2);
        }
        if (got < 0)
            continue; // vanished since the listing, or unreadable
        (void)set(name.c_str(), value.data(), std::size_t(got));
        ++tried;
    }
    return tried;
}

} // namespace

void copy_extended_attributes(const fs::path& from, const fs::path& to)
{
    (void)copy_attributes_through(
        [&](char* list, std::size_t size) { return sys().llistxattr(from.c_str(), list, size); },
        [&](const char* name, void* value, std::size_t size) { return sys().lgetxattr(from.c_str(), name, value, size); },
        [&](const char* name, const void* value, std::size_t size) {
            return sys().lsetxattr(to.c_str(), name, value, size, 0);
        });
}

std::size_t copy_extended_attributes_fd(int from, int to)
{
    return copy_attributes_through(
        [&](char* list, std::size_t size) { return sys().flistxattr(from, list, size); },
        [&](const char* name, void* value, std::size_t size) { return sys().fgetxattr(from, name, value, size); },
        [&](const char* name, const void* value, std::size_t size) {
            return sys().fsetxattr(to, name, value, size, 0);
        });
}

FsResult<void> create_copied_folder(const fs::path& path, mode_t source_mode)
{
    // The owner may always write it while the entries are copied in.
    if (sys().mkdir(path.c_str(), (source_mode & 0777) | S_IRWXU) != 0)
        return fs_fail_errno(errno);
    return {};
}

FsResult<void> settle_copied_folder(const fs::path& path, mode_t source_mode)
{
    if ((source_mode & S_IRWXU) == S_IRWXU)
        return {};
    struct ::statx s {};
    if (sys().statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MODE, &s) != 0)
        return fs_fail_errno(errno);
    // What the umask left, less the owner rights the source did not have.
    mode_t mode = mode_t(s.stx_mode & 0777) & (mode_t(source_mode) | ~mode_t(S_IRWXU));
    if (sys().chmod(path.c_str(), mode) != 0)
        return fs_fail_errno(errno);
    return {};
}

FsResult<void> apply_source_permissions(const fs::path& from, const fs::path& to)
{
    auto state = FS_TRY(file_state(from, FollowLinks::Yes));
    if (sys().chmod(to.c_str(), state.mode & 07777) != 0)
        return fs_fail_errno(errno);
    return {};
}

namespace {

// Taken while the program's code starts, before any copy can begin.
const std::chrono::system_clock::time_point process_start_time = std::chrono::system_clock::now();

constexpr std::string_view temp_folder_prefix = ".ostrel-copy-";

// Writes the ownership marker into a folder just made; false when it could not be written whole.
bool write_owner_marker(const fs::path& folder, std::string_view text)
{
    base::Fd fd(::open((folder / temp_folder_owner_marker).c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return false;
    return ::write(fd.get(), text.data(), text.size()) == ssize_t(text.size());
}

// The record after the aside text: "replaced-by {device} {inode}\nborn {nanoseconds}\nname
// {name}", the birth line only where the file system keeps one (and older versions wrote none).
std::string aside_marker_text(const AsideOf& aside)
{
    std::string text = std::string(temp_folder_aside_text) + "replaced-by " + std::to_string(aside.device) + " "
        + std::to_string(aside.inode);
    if (aside.born_ns)
        text += "\nborn " + std::to_string(*aside.born_ns);
    return text + "\nname " + aside.name;
}

std::optional<AsideOf> parse_aside_record(std::string_view record)
{
    auto number = [&](auto& out) {
        auto [end, ec] = std::from_chars(record.data(), record.data() + record.size(), out);
        if (ec != std::errc() || end == record.data())
            return false;
        record.remove_prefix(std::size_t(end - record.data()));
        return true;
    };
    auto word = [&](std::string_view w) {
        if (!record.starts_with(w))
            return false;
        record.remove_prefix(w.size());
        return true;
    };
    AsideOf aside;
    if (!word("replaced-by ") || !number(aside.device) || !word(" ") || !number(aside.inode))
        return std::nullopt;
    if (word("\nborn ")) {
        std::int64_t born = 0;
        if (!number(born))
            return std::nullopt;
        aside.born_ns = born;
    }
    if (!word("\nname "))
        return std::nullopt;
    aside.name = std::string(record);
    return aside;
}

// What a temporary folder of ours is for, as its marker says.
struct Staging { };
using TempFolderMarker = std::variant<Staging, AsideOf>;

// The ownership marker of the folder open at `dirfd`: a regular file of this user with one
// of the marker texts; none for anything else.
std::optional<TempFolderMarker> read_owner_marker(int dirfd)
{
    base::Fd fd(::openat(dirfd, std::string(temp_folder_owner_marker).c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    struct stat st {};
    constexpr off_t longest = 8192; // the aside text with a name of any length the system allows
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size > longest)
        return std::nullopt;
    std::string text(std::size_t(st.st_size), '\0');
    if (::pread(fd.get(), text.data(), text.size(), 0) != ssize_t(text.size()))
        return std::nullopt;
    if (text == temp_folder_owner_text)
        return Staging {};
    if (text.starts_with(temp_folder_aside_text))
        if (auto aside = parse_aside_record(std::string_view(text).substr(temp_folder_aside_text.size())))
            return *aside;
    return std::nullopt;
}

// Our temporary folders hold a shared lock while they are in use, so a sweep in another
// process never takes a folder whose copy is still running; the folders already swept
// by this process are not read again.
struct TempFolders {
    std::mutex mutex;
    std::map<std::string, base::Fd> locks;
    std::set<std::string> swept;
    std::vector<KeptAside> kept; // not taken yet
};

TempFolders& temp_folders()
{
    static TempFolders folders;
    return folders;
}

std::chrono::system_clock::time_point as_time_point(const struct timespec& t)
{
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

// A leftover of ours: a folder of our name pattern that holds our ownership marker, owned
// by this user, not locked by a running copy, not marked as keeping a replaced entry, and
// untouched (the folder and what it holds) since before `older_than`. What its marker says
// it is for, with the folder held locked against other sweeps.
struct Leftover {
    base::Fd locked;
    TempFolderMarker marker;
};
std::optional<Leftover> sweepable_leftover(const fs::path& path, std::chrono::system_clock::time_point older_than)
{
    base::Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return std::nullopt;
    if (as_time_point(st.st_mtim) >= older_than)
        return std::nullopt;
    auto marker = read_owner_marker(fd.get());
    if (!marker)
        return std::nullopt;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return std::nullopt;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == temp_folder_keep_marker)
            return std::nullopt;
        struct stat entry {};
        if (::lstat(it->path().c_str(), &entry) != 0 || as_time_point(entry.st_mtim) >= older_than)
            return std::nullopt;
    }
    if (ec)
        return std::nullopt;
    return Leftover { std::move(fd), std::move(*marker) };
}

bool is_bare_name(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

// An entry set aside by a move that was cut short. Back under its name while that is free;
// once the entry that replaced it (proven by its birth time too) holds the name, the move had done what the user asked
// and the old entry goes as it would have; anything else there keeps it set aside, marked
// so that no sweep looks at it again, and listed for `take_kept_asides`. True when the
// folder went.
bool settle_aside(const fs::path& folder, const AsideOf& aside)
{
    fs::path data = folder / "data";
    auto held = snapshot(data);
    if (!held)
        return false;
    if (!*held) // killed before anything was set aside
        return remove_entry(folder).has_value();
    if (is_bare_name(aside.name)) {
        fs::path home = folder.parent_path() / aside.name;
        if (publish_without_replace(data, home))
            return remove_entry(folder).has_value();
        // The numbers alone prove nothing: a freed inode number goes to the next new entry.
        auto there = snapshot(home);
        if (there && *there && (*there)->device == aside.device && (*there)->inode == aside.inode && aside.born_ns
            && (*there)->btime_ns == aside.born_ns)
            return remove_entry(folder).has_value();
    }
    keep_temp_folder(folder);
    auto& folders = temp_folders();
    std::lock_guard lock(folders.mutex);
    folders.kept.push_back({ data, aside.name });
    return false;
}

} // namespace

bool is_temp_folder_name(std::string_view name)
{
    if (name.size() != temp_folder_prefix.size() + 6 || name.substr(0, temp_folder_prefix.size()) != temp_folder_prefix)
        return false;
    return std::all_of(name.begin() + std::ptrdiff_t(temp_folder_prefix.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

std::chrono::system_clock::time_point process_start() { return process_start_time; }

std::vector<KeptAside> take_kept_asides()
{
    auto& folders = temp_folders();
    std::lock_guard lock(folders.mutex);
    return std::exchange(folders.kept, {});
}

std::size_t sweep_temp_folder_leftovers(const fs::path& folder, std::chrono::system_clock::time_point older_than)
{
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_temp_folder_name(it->path().filename().string()))
            continue;
        auto leftover = sweepable_leftover(it->path(), older_than);
        if (!leftover)
            continue;
        bool went = std::visit(
            [&](const auto& marker) {
                if constexpr (std::is_same_v<std::decay_t<decltype(marker)>, AsideOf>)
                    return settle_aside(it->path(), marker);
                else
                    return remove_entry(it->path()).has_value();
            },
            leftover->marker);
        if (went)
            ++removed;
    }
    return removed;
}

void sweep_leftovers_once(const fs::path& folder)
{
    auto& folders = temp_folders();
    bool sweep = false;
    {
        std::lock_guard lock(folders.mutex);
        sweep = folders.swept.insert(folder.string()).second;
    }
    if (sweep)
        sweep_temp_folder_leftovers(folder, process_start_time);
}

namespace {

FsResult<fs::path> create_marked_folder(const fs::path& parent, std::string_view marker_text)
{
    auto& folders = temp_folders();
    sweep_leftovers_once(parent);
    std::string pattern = (parent / ".ostrel-copy-XXXXXX").string();
    if (!sys().mkdtemp(pattern.data()))
        return fs_fail_errno(errno);
    errno = 0;
    if (!write_owner_marker(pattern, marker_text)) {
        int e = errno != 0 ? errno : EIO;
        (void)remove_entry(pattern);
        return fs_fail_errno(e);
    }
    base::Fd fd(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd && ::flock(fd.get(), LOCK_SH | LOCK_NB) == 0) {
        std::lock_guard lock(folders.mutex);
        folders.locks[pattern] = std::move(fd);
    }
    return fs::path(pattern);
}

} // namespace

FsResult<fs::path> create_temp_folder(const fs::path& parent)
{
    return create_marked_folder(parent, temp_folder_owner_text);
}

FsResult<fs::path> create_aside_folder(const fs::path& parent, const AsideOf& aside)
{
    if (!is_bare_name(aside.name))
        return fs_fail(FsError::code(FsCode::Einval));
    return create_marked_folder(parent, aside_marker_text(aside));
}

FsResult<void> remove_temp_folder_checked(const fs::path& folder)
{
    auto removed = remove_entry(folder);
    auto& folders = temp_folders();
    std::lock_guard lock(folders.mutex);
    folders.locks.erase(folder.string());
    return removed;
}

void remove_temp_folder(const fs::path& folder) { (void)remove_temp_folder_checked(folder); }

void keep_temp_folder(const fs::path& folder)
{
    base::Fd marker(::open((folder / temp_folder_keep_marker).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    auto& folders = temp_folders();
    std::lock_guard lock(folders.mutex);
    folders.locks.erase(folder.string());
}

FsResult<void> publish_without_replace(const fs::path& temp, const fs::path& destination)
{
    // A no-replace rename is one folder operation where a link and an unlink are two.
    if (sys().renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    int e = errno;
    if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP)
        return fs_fail_errno(e);

    if (sys().link(temp.c_str(), destination.c_str()) == 0) {
        sys().unlink(temp.c_str());
        return {};
    }
    e = errno;
    bool no_hard_links = e == EPERM || e == EOPNOTSUPP || e == ENOSYS;
    if (!no_hard_links)
        return fs_fail_errno(e);

    // Neither facility: take the name exclusively first, so that only a placeholder of our
    // own can be replaced by the rename.
    auto temp_state = FS_TRY(file_state(temp));
    int made;
    if (temp_state.is_dir()) {
        made = sys().mkdir(destination.c_str(), 0700);
    } else {
        made = sys().open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (made >= 0)
            made = sys().close(made);
    }
    if (made < 0)
        return fs_fail_errno(errno);
    auto placeholder = FS_TRY(file_state(destination));
    if (sys().rename(temp.c_str(), destination.c_str()) != 0) {
        int rename_error = errno;
        auto now = snapshot(destination);
        if (now && *now && (*now)->same_file(placeholder)) {
            if (placeholder.is_dir())
                sys().rmdir(destination.c_str());
            else
                sys().unlink(destination.c_str());
        }
        return fs_fail_errno(rename_error);
    }
    return {};
}

fs::path auto_rename_destination(const fs::path& destination)
{
    std::string name = file_name_of(destination).value_or("");
    std::string stem = name;
    std::optional<std::string> extension;
    auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot + 1);
    }
    fs::path folder = parent_of(destination).value_or(destination);
    for (unsigned n = 1;; ++n) {
        std::string candidate = stem + "_copy";
        if (n > 1)
            candidate += std::to_string(n);
        if (extension)
            candidate += "." + *extension;
        fs::path path = folder / candidate;
        struct ::statx s {};
        if (sys().statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &s) != 0)
            return path;
    }
}

FsResult<void> rename_no_replace(const fs::path& from, const fs::path& to)
{
    if (from.native().find('\0') != std::string::npos || to.native().find('\0') != std::string::npos)
        return fs_fail_message("path contains a NUL byte");
    if (sys().renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        return fs_fail_errno(errno);
    return {};
}

} // namespace core
