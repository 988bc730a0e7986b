// A system-call table for tests: forwards to the real calls, and lets a test make single
// calls fail or run a hook first (another program acting in the middle of an operation).
#pragma once

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/sys.hpp"

namespace core::testing {

class FaultSys : public Sys {
public:
    // Each hook runs before the real call; returning a non-zero errno fails the call.
    std::function<int(const char*, const char*)> on_link;
    std::function<int(const char*, const char*, unsigned)> on_renameat2;
    std::function<int(const char*, const char*)> on_rename;
    std::function<int()> on_ficlone;
    // May also return -2 to make the call answer 0 (no bytes) without copying.
    std::function<int()> on_copy_file_range;
    std::function<int(int)> on_read;
    std::function<int(int)> on_write;
    std::function<int()> on_fallocate;
    std::function<int(const char*)> on_mkdtemp;
    std::function<int(int, const char*)> on_openat;
    // Opening by path or in a folder held open, with the full path and the flags as given
    // (a file without a name: O_TMPFILE, its folder's path).
    std::function<int(const char*, int)> on_open;
    // The name made, by its full path also where it is made in a folder held open.
    std::function<int(const char* to, int flags)> on_linkat;
    // Runs after a successful statx with the path as given and the answer, which it may
    // change (another entry that happens to show the same numbers).
    std::function<void(const char*, struct ::statx&)> after_statx;
    std::atomic<int> fsyncs { 0 };

    int link(const char* from, const char* to) override
    {
        if (int e = on_link ? on_link(from, to) : 0)
            return fail(e);
        return Sys::link(from, to);
    }
    int renameat2(int fd, const char* from, int td, const char* to, unsigned flags) override
    {
        if (int e = on_renameat2 ? on_renameat2(from, to, flags) : 0)
            return fail(e);
        return Sys::renameat2(fd, from, td, to, flags);
    }
    int rename(const char* from, const char* to) override
    {
        if (int e = on_rename ? on_rename(from, to) : 0)
            return fail(e);
        return Sys::rename(from, to);
    }
    int ficlone(int dest, int source) override
    {
        if (int e = on_ficlone ? on_ficlone() : 0)
            return fail(e);
        return Sys::ficlone(dest, source);
    }
    ssize_t copy_file_range(int in, off_t* io, int out, off_t* oo, std::size_t n, unsigned flags) override
    {
        if (int e = on_copy_file_range ? on_copy_file_range() : 0)
            return e == -2 ? 0 : fail(e);
        return Sys::copy_file_range(in, io, out, oo, n, flags);
    }
    ssize_t read(int fd, void* buffer, std::size_t count) override
    {
        if (int e = on_read ? on_read(fd) : 0)
            return fail(e);
        return Sys::read(fd, buffer, count);
    }
    ssize_t write(int fd, const void* buffer, std::size_t count) override
    {
        if (int e = on_write ? on_write(fd) : 0)
            return fail(e);
        return Sys::write(fd, buffer, count);
    }
    int fallocate(int fd, int mode, off_t offset, off_t length) override
    {
        if (int e = on_fallocate ? on_fallocate() : 0)
            return fail(e);
        return Sys::fallocate(fd, mode, offset, length);
    }
    int open(const char* path, int flags, mode_t mode) override
    {
        if (int e = on_open ? on_open(path, flags) : 0)
            return fail(e);
        return Sys::open(path, flags, mode);
    }
    int linkat(int fd, const char* from, int td, const char* to, int flags) override
    {
        if (int e = on_linkat ? on_linkat(full_path(td, to).c_str(), flags) : 0)
            return fail(e);
        return Sys::linkat(fd, from, td, to, flags);
    }
    int openat(int dirfd, const char* path, int flags, mode_t mode) override
    {
        if (int e = on_openat ? on_openat(dirfd, path) : 0)
            return fail(e);
        if (int e = on_open ? on_open(full_path(dirfd, path).c_str(), flags) : 0)
            return fail(e);
        return Sys::openat(dirfd, path, flags, mode);
    }
    int statx(int dirfd, const char* path, int flags, unsigned mask, struct ::statx* out) override
    {
        int r = Sys::statx(dirfd, path, flags, mask, out);
        if (r == 0 && after_statx)
            after_statx(path, *out);
        return r;
    }
    char* mkdtemp(char* name_template) override
    {
        if (int e = on_mkdtemp ? on_mkdtemp(name_template) : 0) {
            errno = e;
            return nullptr;
        }
        return Sys::mkdtemp(name_template);
    }
    int fsync(int fd) override
    {
        ++fsyncs;
        return Sys::fsync(fd);
    }

private:
    static int fail(int e)
    {
        errno = e;
        return -1;
    }
    // `name` in the folder open as `dirfd` in the calling thread's table, as a path.
    static std::string full_path(int dirfd, const char* name)
    {
        if (dirfd == AT_FDCWD || name[0] == '/')
            return name;
        std::error_code ec;
        std::string folder
            = std::filesystem::read_symlink("/proc/thread-self/fd/" + std::to_string(dirfd), ec).string();
        return std::string_view(name) == "." ? folder : folder + "/" + name;
    }
};

// Runs `act` once after planning, before any file's data is written: as the first file
// without a name or the first temporary folder is made; writers wait until it is done.
inline void before_first_write(FaultSys& faults, std::function<void()> act)
{
    auto once = std::make_shared<std::once_flag>();
    auto run = [once, act = std::move(act)] {
        std::call_once(*once, act);
        return 0;
    };
    faults.on_open = [run](const char*, int flags) { return (flags & O_TMPFILE) == O_TMPFILE ? run() : 0; };
    faults.on_mkdtemp = [run](const char*) { return run(); };
}

// Makes the file system refuse files without a name, as some do.
inline void refuse_unnamed_files(FaultSys& faults)
{
    faults.on_open = [](const char*, int flags) { return (flags & O_TMPFILE) == O_TMPFILE ? EOPNOTSUPP : 0; };
}

} // namespace core::testing
