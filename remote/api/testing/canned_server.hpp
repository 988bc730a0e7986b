// A canned HTTP peer for tests that need a server to misbehave in one exact way.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace remote_testing {

// A socket listening on 127.0.0.1 on a port of the system's choice, which `port` tells.
inline int listen_on_loopback(int& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// A listener on 127.0.0.1; with `answer` set it answers each request with it, else it takes
// connections and never says a word. It counts the connections it took.
class CannedServer {
public:
    explicit CannedServer(std::string answer = {})
        : m_answer(std::move(answer))
    {
        m_fd = listen_on_loopback(m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~CannedServer()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }
    int connections() const { return m_connections; }
    // The first read of each answered request, in order.
    std::vector<std::string> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path); }

private:
    void serve()
    {
        std::vector<int> silent;
        while (!m_stop) {
            int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                break;
            ++m_connections;
            if (m_answer.empty()) {
                silent.push_back(client);
                continue;
            }
            char request[4096];
            ssize_t got = ::read(client, request, sizeof request);
            {
                std::lock_guard lock(m_mutex);
                m_requests.emplace_back(request, got > 0 ? std::size_t(got) : 0);
            }
            (void)!::write(client, m_answer.data(), m_answer.size());
            ::close(client);
        }
        for (int fd : silent)
            ::close(fd);
    }
    std::string m_answer;
    int m_fd { -1 };
    int m_port { 0 };
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_connections { 0 };
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

} // namespace remote_testing
