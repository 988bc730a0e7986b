/*
 * Ties a bus daemon's life to an object: the constructor forks it and blocks until its address
 * line arrives, the destructor ends and reaps it.
 */
#include "base/testing/session_bus.hpp"

#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace base::testing {

PrivateSessionBus::PrivateSessionBus()
{
    int out[2];
    if (pipe(out) != 0)
        return;
    m_pid = fork();
    if (m_pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1", nullptr);
        _exit(127);
    }
    close(out[1]);
    if (m_pid < 0) {
        close(out[0]);
        return;
    }
    // The daemon prints its address on one line once it listens.
    char c;
    // If the exec fails, the pipe closes without a byte and the address stays empty.
    while (read(out[0], &c, 1) == 1 && c != '\n')
        m_address += c;
    close(out[0]);
}

PrivateSessionBus::~PrivateSessionBus()
{
    // After a failed pipe or fork m_pid is -1, which kill would take as every process it may
    // signal.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

} // namespace base::testing
