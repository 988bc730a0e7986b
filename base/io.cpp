/*
 * Runs read, write and send calls to their end, repeating one that a signal interrupted and
 * handing back the errno of any other failure. The two writers share `write_loop` and differ only
 * in the system call; the longer reads are built on `read_some`. Descriptors passed in stay the
 * caller's and are not closed here.
 */
#include "base/io.hpp"

#include <cerrno>
#include <sys/socket.h>

#include "base/fs.hpp"

namespace base {

OsError::operator Error() const { return Error(os_error(code)); }

OsResult<void> Fd::close_checked()
{
    // Released before the close, so the destructor cannot close the same number a second time.
    int fd = release();
    if (fd >= 0 && m_close(fd) != 0 && errno != EINTR)
        return tl::unexpected(OsError { errno });
    return {};
}

namespace {

template <typename Step>
OsResult<void> write_loop(std::string_view bytes, Step step)
{
    while (!bytes.empty()) {
        ssize_t n = step(bytes);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return tl::unexpected(OsError { errno });
        }
        // Nothing was taken, so `bytes` would stay as it is and the loop might never end.
        if (n == 0)
            return tl::unexpected(OsError { EIO });
        bytes.remove_prefix(std::size_t(n));
    }
    return {};
}

} // namespace

OsResult<void> write_all(int fd, std::string_view bytes, WriteCall write)
{
    return write_loop(bytes, [&](std::string_view rest) { return write(fd, rest.data(), rest.size()); });
}

OsResult<void> send_all(int socket, std::string_view bytes)
{
    return write_loop(bytes,
                      [&](std::string_view rest) { return ::send(socket, rest.data(), rest.size(), MSG_NOSIGNAL); });
}

OsResult<std::size_t> read_some(int fd, char* buffer, std::size_t size, ReadCall read)
{
    for (;;) {
        ssize_t n = read(fd, buffer, size);
        if (n >= 0)
            return std::size_t(n);
        if (errno != EINTR)
            return tl::unexpected(OsError { errno });
    }
}

OsResult<std::size_t> read_full(int fd, char* buffer, std::size_t size, ReadCall read)
{
    std::size_t got = 0;
    while (got < size) {
        auto n = read_some(fd, buffer + got, size - got, read);
        if (!n)
            return n;
        // The data ended early: the caller sees a count below `size`, not an error.
        if (*n == 0)
            break;
        got += *n;
    }
    return got;
}

OsResult<std::string> read_all(int fd)
{
    std::string out;
    char buffer[65536];
    for (;;) {
        auto n = read_some(fd, buffer, sizeof buffer);
        if (!n)
            return tl::unexpected(n.error());
        if (*n == 0)
            return out;
        out.append(buffer, *n);
    }
}

} // namespace base
