/*
 * Forwards each method of the call table to the libc function or ioctl behind it and keeps track
 * of which table is in force. Callers reach a method through sys(), which reads one process-wide
 * atomic pointer; SysOverride swaps that pointer and puts the old one back on destruction. Most
 * methods pass their arguments and errno through untouched, but open and openat add a flag and
 * list_dir is built from several calls.
 */
#include "core/sys.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace core {

// O_CLOEXEC is added to what the caller asked for, so the descriptor is not inherited by a program
// that another thread starts in the meantime.
int Sys::open(const char* path, int flags, mode_t mode) { return ::open(path, flags | O_CLOEXEC, mode); }
int Sys::openat(int dirfd, const char* path, int flags, mode_t mode)
{
    return ::openat(dirfd, path, flags | O_CLOEXEC, mode);
}
int Sys::close(int fd) { return ::close(fd); }
// These three look up the table at call time, so a descriptor opened earlier still follows an
// override installed later.
ssize_t sys_read(int fd, void* buffer, std::size_t count) { return sys().read(fd, buffer, count); }
ssize_t sys_write(int fd, const void* buffer, std::size_t count) { return sys().write(fd, buffer, count); }
int sys_close(int fd) { return sys().close(fd); }
ssize_t Sys::read(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
ssize_t Sys::write(int fd, const void* buffer, std::size_t count) { return ::write(fd, buffer, count); }
off_t Sys::lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int Sys::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int Sys::fallocate(int fd, int mode, off_t offset, off_t length) { return ::fallocate(fd, mode, offset, length); }
int Sys::fsync(int fd) { return ::fsync(fd); }
int Sys::fdatasync(int fd) { return ::fdatasync(fd); }
int Sys::statx(int dirfd, const char* path, int flags, unsigned mask, struct ::statx* out)
{
    return ::statx(dirfd, path, flags, mask, out);
}
int Sys::mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
char* Sys::mkdtemp(char* name_template) { return ::mkdtemp(name_template); }
int Sys::rmdir(const char* path) { return ::rmdir(path); }
int Sys::unlink(const char* path) { return ::unlink(path); }
int Sys::unlinkat(int dirfd, const char* name, int flags) { return ::unlinkat(dirfd, name, flags); }
int Sys::link(const char* from, const char* to) { return ::link(from, to); }
int Sys::linkat(int from_dir, const char* from, int to_dir, const char* to, int flags)
{
    return ::linkat(from_dir, from, to_dir, to, flags);
}
int Sys::rename(const char* from, const char* to) { return ::rename(from, to); }
int Sys::renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags)
{
    return ::renameat2(from_dir, from, to_dir, to, flags);
}
int Sys::symlink(const char* target, const char* link_path) { return ::symlink(target, link_path); }
ssize_t Sys::readlink(const char* path, char* buffer, std::size_t size) { return ::readlink(path, buffer, size); }
// The ioctl is issued on the destination, with the source descriptor as its argument.
int Sys::ficlone(int dest, int source) { return ::ioctl(dest, FICLONE, source); }
ssize_t Sys::copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset, std::size_t length,
                             unsigned flags)
{
    return ::copy_file_range(in, in_offset, out, out_offset, length, flags);
}
int Sys::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int Sys::chmod(const char* path, mode_t mode) { return ::chmod(path, mode); }
int Sys::utimensat(int dirfd, const char* path, const struct timespec times[2], int flags)
{
    return ::utimensat(dirfd, path, times, flags);
}
ssize_t Sys::llistxattr(const char* path, char* list, std::size_t size) { return ::llistxattr(path, list, size); }
ssize_t Sys::lgetxattr(const char* path, const char* name, void* value, std::size_t size)
{
    return ::lgetxattr(path, name, value, size);
}
int Sys::lsetxattr(const char* path, const char* name, const void* value, std::size_t size, int flags)
{
    return ::lsetxattr(path, name, value, size, flags);
}
ssize_t Sys::flistxattr(int fd, char* list, std::size_t size) { return ::flistxattr(fd, list, size); }
ssize_t Sys::fgetxattr(int fd, const char* name, void* value, std::size_t size)
{
    return ::fgetxattr(fd, name, value, size);
}
int Sys::fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags)
{
    return ::fsetxattr(fd, name, value, size, flags);
}

// Appends to names without clearing it, and after a read failure the names found so far remain.
// The duplicate shares its read position with dirfd, hence the rewind: without it a second listing
// of the same descriptor would start where the first one ended.
int Sys::list_dir(int dirfd, std::vector<std::string>& names)
{
    // fdopendir takes the descriptor over, so read through a duplicate.
    int copy = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return -1;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        // close may overwrite errno, so the reason fdopendir failed is kept across it.
        int e = errno;
        ::close(copy);
        errno = e;
        return -1;
    }
    ::rewinddir(dir);
    for (;;) {
        // readdir returns null both at the end and on failure; a cleared errno is what tells them
        // apart.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            int e = errno;
            ::closedir(dir);
            if (e != 0) {
                errno = e;
                return -1;
            }
            return 0;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // The text is copied here because the next readdir may overwrite d_name.
        names.emplace_back(name);
    }
}

namespace {

Sys g_real;
std::atomic<Sys*> g_current { &g_real };

} // namespace

Sys& sys() { return *g_current.load(std::memory_order_acquire); }

// exchange installs the replacement and fetches the old table in one step. Overrides can nest but
// must end in reverse order, since each restores the table it found, and the replacement has to
// outlive this object.
SysOverride::SysOverride(Sys& replacement)
    : m_previous(g_current.exchange(&replacement, std::memory_order_acq_rel))
{
}

SysOverride::~SysOverride() { g_current.store(m_previous, std::memory_order_release); }

} // namespace core
