/*
 * Claims windows by write-locking one byte per window id in a shared lock file, with m_held
 * recording the locks taken so that a repeated claim needs no system call and release unlocks only
 * what was locked.
 */
#include "app/state/window_claims.hpp"

#include <cerrno>
#include <climits>
#include <fcntl.h>

namespace app::state {

namespace {

bool lock_byte(int fd, std::uint64_t window, short type)
{
    // The empty braces zero l_pid, which open-file-description locks require.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(window);
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace

WindowClaims::WindowClaims(const std::filesystem::path& lock_file)
    : m_file(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
{
}

bool WindowClaims::claim(std::uint64_t window)
{
    if (m_held.contains(window))
        return true;
    // An id past LLONG_MAX has no valid file offset, so it is granted without a lock and not
    // recorded.
    if (!m_file || window > std::uint64_t(LLONG_MAX))
        return true;
    if (!lock_byte(m_file.get(), window, F_WRLCK)) {
        // Only a lock held elsewhere refuses; a file system without such locks grants.
        if (errno == EAGAIN || errno == EACCES)
            return false;
        return true;
    }
    m_held.insert(window);
    return true;
}

void WindowClaims::release(std::uint64_t window)
{
    if (m_held.erase(window) > 0 && m_file)
        lock_byte(m_file.get(), window, F_UNLCK);
}

std::filesystem::path window_claims_path(const std::filesystem::path& settings_path)
{
    return settings_path.parent_path() / "window-claims.lock";
}

} // namespace app::state
