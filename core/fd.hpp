// Fd: an owned descriptor of the engines, closed through the system-call layer on every
// path out; `close_checked` reports a failed close of written data.
#pragma once

#include <cerrno>

#include "core/fs_error.hpp"
#include "core/sys.hpp"

namespace core {

class Fd {
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            sys().close(m_fd);
        m_fd = -1;
    }
    FsResult<void> close_checked()
    {
        int fd = m_fd;
        m_fd = -1;
        if (fd >= 0 && sys().close(fd) != 0 && errno != EINTR)
            return fs_fail_errno(errno);
        return {};
    }

private:
    int m_fd;
};

} // namespace core
