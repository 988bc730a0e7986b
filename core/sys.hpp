// The system calls of the copy, move and removal code, behind one replaceable table.
//
// The engines call `sys()` for every file-system call they make. Production code never
// replaces it; tests install a subclass (SysOverride) that forwards to the real calls and
// makes chosen ones fail, so EXDEV, EOPNOTSUPP, ENOSPC, EIO and races can be tested on a
// real file system. Every call keeps the libc convention: -1 (or null) and errno.
#pragma once

#include <cstddef>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include "base/io.hpp"

namespace core {

class Sys {
public:
    virtual ~Sys() = default;

    virtual int open(const char* path, int flags, mode_t mode);
    virtual int openat(int dirfd, const char* path, int flags, mode_t mode);
    virtual int close(int fd);
    virtual ssize_t read(int fd, void* buffer, std::size_t count);
    virtual ssize_t write(int fd, const void* buffer, std::size_t count);
    virtual off_t lseek(int fd, off_t offset, int whence);
    virtual int ftruncate(int fd, off_t length);
    virtual int fallocate(int fd, int mode, off_t offset, off_t length);
    virtual int fsync(int fd);
    virtual int fdatasync(int fd);
    // statx with AT_SYMLINK_NOFOLLOW for lstat, 0 for stat, AT_EMPTY_PATH for fstat.
    virtual int statx(int dirfd, const char* path, int flags, unsigned mask, struct ::statx* out);
    virtual int mkdir(const char* path, mode_t mode);
    virtual char* mkdtemp(char* name_template);
    virtual int rmdir(const char* path);
    virtual int unlink(const char* path);
    virtual int unlinkat(int dirfd, const char* name, int flags);
    virtual int link(const char* from, const char* to);
    virtual int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags);
    virtual int rename(const char* from, const char* to);
    virtual int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
    virtual int symlink(const char* target, const char* link_path);
    virtual ssize_t readlink(const char* path, char* buffer, std::size_t size);
    // The FICLONE request: makes `dest` share `source`'s data.
    virtual int ficlone(int dest, int source);
    virtual ssize_t copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset, std::size_t length,
                                    unsigned flags);
    virtual int fchmod(int fd, mode_t mode);
    virtual int chmod(const char* path, mode_t mode);
    virtual int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags);
    virtual ssize_t llistxattr(const char* path, char* list, std::size_t size);
    virtual ssize_t lgetxattr(const char* path, const char* name, void* value, std::size_t size);
    virtual int lsetxattr(const char* path, const char* name, const void* value, std::size_t size, int flags);
    virtual ssize_t flistxattr(int fd, char* list, std::size_t size);
    virtual ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size);
    virtual int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags);
    // The names in the folder open as `dirfd` (which stays open), "." and ".." left out,
    // in the system's order. 0 on success, else -1 and errno.
    virtual int list_dir(int dirfd, std::vector<std::string>& names);
};

// The table in force: the real calls unless a test installed another.
Sys& sys();

// The read, write and close of the table in force, in the form that base's descriptor
// loops and `base::Fd` take: an engine's descriptor is `base::Fd(fd, sys_close)`.
ssize_t sys_read(int fd, void* buffer, std::size_t count);
ssize_t sys_write(int fd, const void* buffer, std::size_t count);
int sys_close(int fd);

// Installs `replacement` for the lifetime of this object (tests only; not thread-safe
// against engines already running).
class SysOverride {
public:
    explicit SysOverride(Sys& replacement);
    ~SysOverride();
    SysOverride(const SysOverride&) = delete;
    SysOverride& operator=(const SysOverride&) = delete;

private:
    Sys* m_previous;
};

} // namespace core
