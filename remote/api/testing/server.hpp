// A server a test starts on 127.0.0.1: a child process in a group of its own that prints
// "port N" once it listens; stopped (with everything it started) when the object goes.
#pragma once

#include <chrono>
#include <string>

#include "base/result.hpp"
#include "base/spawn.hpp"

namespace remote_testing {

class ServerProcess {
public:
    // Starts it and waits up to `startup` for its "port N" line.
    static base::Result<ServerProcess> start(base::SpawnOptions options,
                                             std::chrono::milliseconds startup = std::chrono::seconds(30));
    // Starts a server that says nothing and waits up to `startup` until it takes connections
    // on 127.0.0.1:`port`.
    static base::Result<ServerProcess> start_on_port(base::SpawnOptions options, int port,
                                                     std::chrono::milliseconds startup = std::chrono::seconds(30));
    int port() const { return m_port; }
    // Kills it at once, as a crash would.
    void kill();
    // Sends `signal` to it and everything it started (SIGSTOP: a server gone silent).
    void signal_all(int signal);

private:
    base::Child m_child;
    int m_port { 0 };
};

// A port of 127.0.0.1 free a moment ago, for a server that must be told its port (below the
// range the system hands out for port 0).
int free_loopback_port();

// The Node.js of the npm packages, or empty when it is not installed.
std::string node_program(const std::string& node_modules);

} // namespace remote_testing
