#include "app/prompts/process_stop.hpp"

#include "app/panels/processes.hpp"

#include <csignal>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace app::prompts {

namespace {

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

bool process_may_be_stopped(const ListedProcess& process, std::uint32_t own_pid)
{
    std::uint32_t own = own_pid ? own_pid : static_cast<std::uint32_t>(::getpid());
    return process.pid >= 2 && process.start_time != 0 && process.pid != own;
}

std::optional<std::uint64_t> process_start_time(std::uint32_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!file || !std::getline(file, line))
        return std::nullopt;
    auto stat = panels::parse_proc_stat(line);
    if (!stat || stat->state == 'Z')
        return std::nullopt; // exited, not yet reaped
    return stat->start_ticks;
}

base::Result<void> stop_listed_process(const ListedProcess& process, bool force, std::uint32_t own_pid)
{
    if (!process_may_be_stopped(process, own_pid))
        return base::fail("This process cannot be stopped from Ostrel");
    // Hold the process before checking its start time, so the signal cannot reach a
    // process that took over the id after the check.
    PidFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(process.pid), 0)));
    auto started = process_start_time(process.pid);
    if (!started)
        return base::fail("The process has already exited");
    if (*started != process.start_time)
        return base::fail("The process has changed. Refresh the list and try again.");
    int signal = force ? SIGKILL : SIGTERM;
    // Without pidfds (an old kernel) the check above is the best there is.
    int sent = pidfd.get() >= 0 ? static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0))
                                : ::kill(static_cast<pid_t>(process.pid), signal);
    if (sent != 0)
        return base::fail("Could not stop the process. It may have exited or require additional permissions.");
    return {};
}

} // namespace app::prompts
