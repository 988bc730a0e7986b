// Owned descriptors and the read and write loops around them, again after a signal.
// Every folder that reads or writes a descriptor uses these; the copy engine passes its
// replaceable system calls so that its tests can still inject faults.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

#include <tl/expected.hpp>

#include "base/result.hpp"

namespace base {

// The errno of a failed system call. It converts to the Error "… (os error N)", so that
// TRY carries it into a Result; callers that tell errors apart read `code`.
struct OsError {
    int code { 0 };
    operator Error() const; // NOLINT(google-explicit-constructor)
};

template <typename T = void>
using OsResult = tl::expected<T, OsError>;

using ReadCall = ssize_t (*)(int fd, void* buffer, std::size_t count);
using WriteCall = ssize_t (*)(int fd, const void* buffer, std::size_t count);
using CloseCall = int (*)(int fd);

// An owned descriptor, closed on every path out (through `close`, the system's unless
// the owner passes its own).
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd, CloseCall close = &::close) noexcept
        : m_fd(fd)
        , m_close(close)
    {
    }
    Fd(Fd&& other) noexcept
        : m_fd(other.release())
        , m_close(other.m_close)
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_close = other.m_close;
            m_fd = other.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset() noexcept
    {
        if (m_fd >= 0)
            m_close(m_fd);
        m_fd = -1;
    }
    // Closes now and reports a failed close, which can be the first sign that written
    // data did not reach the disk. An interrupted close counts as done: Linux has
    // released the descriptor either way.
    OsResult<void> close_checked();

private:
    int m_fd { -1 };
    CloseCall m_close { &::close };
};

// Writes every byte; a write that takes nothing fails with EIO.
OsResult<void> write_all(int fd, std::string_view bytes, WriteCall write = &::write);

// The same on a socket, where a peer that went away fails with EPIPE instead of raising
// SIGPIPE.
OsResult<void> send_all(int socket, std::string_view bytes);

// One read: how many bytes arrived, 0 at the end of the data.
OsResult<std::size_t> read_some(int fd, char* buffer, std::size_t size, ReadCall read = &::read);

// Reads until `size` bytes arrived or the data ended: how many arrived.
OsResult<std::size_t> read_full(int fd, char* buffer, std::size_t size, ReadCall read = &::read);

// Reads to the end of the data, handing each chunk to `take` (a callable that returns
// Result<void> for a std::string_view); the first failure of `take` stops the reading.
template <typename Take>
Result<void> read_chunks(int fd, Take&& take)
{
    char buffer[65536];
    for (;;) {
        std::size_t n = TRY(read_some(fd, buffer, sizeof buffer));
        if (n == 0)
            return {};
        TRY(take(std::string_view(buffer, n)));
    }
}

// Everything from the current position to the end of the data.
OsResult<std::string> read_all(int fd);

} // namespace base
