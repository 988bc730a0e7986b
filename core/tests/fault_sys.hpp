// A system-call table for tests: forwards to the real calls, and lets a test make single
// calls fail or run a hook first (another program acting in the middle of an operation).
#pragma once

#include <atomic>
#include <cerrno>
#include <functional>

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
    std::function<int(int)> on_write;
    std::function<int(const char*)> on_mkdtemp;
    std::function<int(int, const char*)> on_openat;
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
    ssize_t write(int fd, const void* buffer, std::size_t count) override
    {
        if (int e = on_write ? on_write(fd) : 0)
            return fail(e);
        return Sys::write(fd, buffer, count);
    }
    int openat(int dirfd, const char* path, int flags, mode_t mode) override
    {
        if (int e = on_openat ? on_openat(dirfd, path) : 0)
            return fail(e);
        return Sys::openat(dirfd, path, flags, mode);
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
};

} // namespace core::testing
