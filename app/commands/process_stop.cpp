#include "app/commands/process_stop.hpp"

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fs.hpp"

namespace app::commands {

namespace {

constexpr const char* process_ended = "The process has already ended";

class PidFd {
public:
    explicit PidFd(int fd) : m_fd(fd) { }
    ~PidFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PidFd(const PidFd&) = delete;
    PidFd& operator=(const PidFd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

bool process_may_be_stopped(const ProcessIdentity& process)
{
    return process.pid >= 2 && process.start_time && process.pid != static_cast<std::uint32_t>(::getpid());
}

std::optional<std::uint64_t> process_start_time(std::uint32_t pid)
{
    auto text = base::read_file(fmt::format("/proc/{}/stat", pid));
    if (!text)
        return std::nullopt;
    // The name in parentheses may hold spaces and parentheses: fields count from the last ")".
    std::size_t close = text->rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::size_t at = close + 1;
    // After ")" come fields 3, 4, …; the start time is field 22.
    for (int field = 3; field < 22; ++field) {
        at = text->find(' ', at + 1);
        if (at == std::string::npos)
            return std::nullopt;
    }
    try {
        return std::stoull(text->substr(at + 1));
    } catch (...) {
        return std::nullopt;
    }
}

base::Result<void> stop_process(const ProcessIdentity& process, StopForce force)
{
    if (!process_may_be_stopped(process))
        return base::fail("This process cannot be stopped");
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(process.pid), 0));
    if (fd < 0)
        return base::fail(errno == ESRCH ? std::string(process_ended) : base::os_error(errno));
    PidFd pidfd(fd);
    // The pidfd pins the process it was opened for; its start time tells whether that is
    // still the one the panel listed.
    if (process_start_time(process.pid) != process.start_time)
        return base::fail(process_ended);
    int signal = force == StopForce::Yes ? SIGKILL : SIGTERM;
    if (::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0) != 0)
        return base::fail(errno == ESRCH ? std::string(process_ended) : base::os_error(errno));
    return {};
}

} // namespace app::commands
