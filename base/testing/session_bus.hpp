// A private D-Bus session bus for a test: `dbus-daemon --session` started as a child
// process, its address read from what it prints, stopped when the object goes. Tests of the
// program's D-Bus clients put their own fake services on it; nothing reaches the user's bus.
#pragma once

#include <string>

#include <sys/types.h>

namespace base::testing {

class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when dbus-daemon could not be started.
    const std::string& address() const { return m_address; }

private:
    pid_t m_pid { -1 };
    std::string m_address;
};

} // namespace base::testing
