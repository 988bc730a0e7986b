#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "remote/api/curl_transfer.hpp"

namespace {

using namespace remote_api;
using namespace std::chrono_literals;

// A listener on 127.0.0.1; with `answer` set it answers each request with it, else it takes
// connections and never says a word.
class LoopbackServer {
public:
    explicit LoopbackServer(std::string answer = {})
        : m_answer(std::move(answer))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_fd, 8), 0);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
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
            if (m_answer.empty()) {
                silent.push_back(client);
                continue;
            }
            char request[4096];
            (void)!::read(client, request, sizeof request);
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
    std::thread m_thread;
};

TEST(CurlTransfer, ARequestRunsOnTheRuntimeAndKeepsItsBodyAndStatus)
{
    LoopbackServer server("HTTP/1.1 207 Multi-Status\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    core::CancelFlag cancel;
    for (int i = 0; i < 3; ++i) {
        auto transfer = CurlTransfer::make();
        ASSERT_TRUE(transfer);
        curl_easy_setopt((*transfer)->easy(), CURLOPT_URL, server.url("/a").c_str());
        auto ran = run_curl(*transfer, cancel);
        ASSERT_TRUE(ran) << ran.error().message();
        EXPECT_EQ((*transfer)->response_code(), 207);
        EXPECT_EQ((*transfer)->body, "hello");
    }
}

TEST(CurlTransfer, FailuresTheDeadlineAndTheFlagEachEndTheTransferWithTheirMessage)
{
    core::CancelFlag cancel;
    {
        // Nothing listens on a port taken and released again.
        std::string url;
        {
            LoopbackServer gone("x");
            url = gone.url("/");
        }
        auto transfer = CurlTransfer::make();
        curl_easy_setopt((*transfer)->easy(), CURLOPT_URL, url.c_str());
        auto ran = run_curl(*transfer, cancel);
        ASSERT_FALSE(ran);
        EXPECT_FALSE(ran.error().message().empty());
    }
    LoopbackServer silent;
    {
        auto transfer = CurlTransfer::make();
        curl_easy_setopt((*transfer)->easy(), CURLOPT_URL, silent.url("/slow").c_str());
        auto ran = run_curl(*transfer, cancel, 300ms);
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().message(), "Remote server timed out");
    }
    {
        auto transfer = CurlTransfer::make();
        curl_easy_setopt((*transfer)->easy(), CURLOPT_URL, silent.url("/slow").c_str());
        std::thread setter([cancel] {
            std::this_thread::sleep_for(100ms);
            cancel.set();
        });
        auto began = std::chrono::steady_clock::now();
        auto ran = run_curl(*transfer, cancel, 60s);
        setter.join();
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().message(), "Remote operation cancelled");
        EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    }
    // The runtime carries on after transfers it stopped.
    LoopbackServer after("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    auto transfer = CurlTransfer::make();
    curl_easy_setopt((*transfer)->easy(), CURLOPT_URL, after.url("/").c_str());
    core::CancelFlag fresh;
    auto ran = run_curl(*transfer, fresh);
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_EQ((*transfer)->body, "ok");
}

} // namespace
