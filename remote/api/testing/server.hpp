// A server a test starts on 127.0.0.1: a child process in a group of its own that prints
// "port N" once it listens; stopped (with everything it started) when the object goes.
#pragma once

#include <chrono>
#include <string>

#include "base/result.hpp"
#include "base/spawn.hpp"

namespace remote_api::testing {

class ServerProcess {
public:
    // Starts it and waits up to `startup` for its "port N" line.
    static base::Result<ServerProcess> start(base::SpawnOptions options,
                                             std::chrono::milliseconds startup = std::chrono::seconds(30));
    int port() const { return m_port; }
    // Kills it at once, as a crash would.
    void kill();

private:
    base::Child m_child;
    int m_port { 0 };
};

// The Node.js of the npm packages, or empty when it is not installed.
std::string node_program(const std::string& node_modules);

} // namespace remote_api::testing
